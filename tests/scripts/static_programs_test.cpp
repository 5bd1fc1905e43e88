// What the static programs are made of: the C++ run-time's default
// terminate handler, with the symbol demangler it brings (text paged in at
// every start), is left out of each.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "support/command_run.h"

namespace {

TEST(StaticPrograms, CarryNoSymbolDemangler) {
    const char* build = std::getenv("TOLVANE_BUILD_DIR");
    if (!TOLVANE_PROGRAMS_STATIC || !build) GTEST_SKIP() << "programs linked dynamically";
    for (const char* program : {"tvm", "tolvan", "tolvan-check"}) {
        CommandResult r = runCommand({"/usr/bin/nm", std::string(build) + "/" + program},
                                     {"PATH=/usr/bin:/bin", "LC_ALL=C"});
        ASSERT_EQ(r.status, 0) << program << ": " << r.output.substr(0, 300);
        EXPECT_NE(r.output.find(" main\n"), std::string::npos) << program << ": no symbols read";
        for (const char* symbol : {"__cxa_demangle", "__verbose_terminate_handler"})
            EXPECT_EQ(r.output.find(symbol), std::string::npos) << program << " holds " << symbol;
    }
}

} // namespace

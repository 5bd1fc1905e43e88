// scripts/check_startup_order on the build's own link of tvm: every line of
// launcher/startup_order.ld places something, and a line that matches no
// section is named with its line number.
#include <gtest/gtest.h>

#include <string>

#include "scripts/stand_in_machine.h"

namespace {

// The interpreter is named by its full path because runCommand hands argv[0] straight to execve,
// which does not search PATH. Extra arguments follow the build directory, and the final false
// drops standard error, so the result's output holds standard output alone.
CommandResult checkOrder(const std::vector<std::string>& args) {
    std::vector<std::string> argv{"/usr/bin/python3", sourceDir() + "/scripts/check_startup_order",
                                  TOLVANE_BINARY_DIR};
    argv.insert(argv.end(), args.begin(), args.end());
    return runCommand(argv, {"PATH=/usr/bin:/bin"}, sourceDir(), false);
}

TEST(StartupOrder, EveryLineOfTheListPlacesASection) {
    if (!TOLVANE_PROGRAMS_STATIC) GTEST_SKIP() << "the programs are not linked with the list";
    CommandResult r = checkOrder({});
    EXPECT_EQ(r.status, 0) << "the list is stale; write it anew (needs valgrind and gdb):\n"
                              "  cmake -S . -B build-bench -DTOLVANE_BENCH=ON && "
                              "cmake --build build-bench -j\n"
                              "  bench/startup_order.py build-bench\n"
                           << r.output;
    EXPECT_EQ(r.output, "");
}

TEST(StartupOrder, AStaleLineIsNamed) {
    if (!TOLVANE_PROGRAMS_STATIC) GTEST_SKIP() << "the programs are not linked with the list";
    std::string list = readFile(sourceDir() + "/launcher/startup_order.ld").value_or("");
    std::string opening = ".text.first :\n  {\n";
    size_t at = list.find(opening);
    // Must hold before the next step: adding to npos would wrap round to a small offset, and the
    // stale line would land in the wrong place.
    ASSERT_NE(at, std::string::npos);
    at += opening.size();
    std::string stale = "*libtolvane_launcher.a:login.cpp.o(.text._Z15noSuchFunctionv)";
    list.insert(at, "    " + stale + "\n");
    int line = 1;
    for (size_t i = 0; i < at; ++i)
        line += list[i] == '\n';
    TempDir dir{"tolvane-order"};
    writeFile(dir / "order.ld", list);
    CommandResult r = checkOrder({dir / "order.ld"});
    EXPECT_EQ(r.status, 1);
    std::string named =
        dir / "order.ld" + ":" + std::to_string(line) + ": matches nothing: " + stale + "\n";
    EXPECT_NE(r.output.find(named), std::string::npos) << r.output;
}

} // namespace

// What scripts/test and scripts/demo install before they configure, decided
// against stand-in package tools: nothing when all is there, the missing
// packages as root with apt-get (the index updated once), otherwise one
// message naming them and the command that installs them, a non-zero status
// and no CMake.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scripts/stand_in_machine.h"
#include "support/case_name.h"

namespace {

using Lines = std::vector<std::string>;

// A row names only what differs from the defaults: a root user, apt-get and dpkg at hand, nothing
// missing, and a script that exits with 0 after reaching CMake. The rows use designated
// initializers, which must follow the order of declaration here.
struct InstallCase {
    const char* name;
    const char* script;
    Lines missing = {};
    bool root = true;
    bool apt = true;
    bool aptFails = false;
    bool dpkg = true;
    const char* flags = "";
    // Expected:
    int status = 0;
    // Compared whole and in order, so a row that leaves it empty asserts that apt-get was never
    // called.
    Lines aptCalls = {};
    bool cmakeReached = true;
    // Looked for anywhere in the output; the empty default is found at position 0 and so asks for
    // nothing.
    const char* message = "";
};

// The package order in aptCalls is the script's own, not that of `missing`: libvterm-dev and
// libgtest-dev marked in that order are expected as "libgtest-dev libvterm-dev".
const InstallCase installCases[] = {
    {.name = "AllPresentInstallsNothing", .script = "scripts/test", .missing = {}},
    {.name = "OneMissingAsRootIsInstalled",
     .script = "scripts/test",
     .missing = {"libvterm-dev"},
     .aptCalls = {"apt-get update -qq", "apt-get install -y -qq libvterm-dev"},
     .message = "scripts/test: installing libvterm-dev"},
    {.name = "TwoMissingTakeOneUpdateAndOneInstall",
     .script = "scripts/test",
     .missing = {"libvterm-dev", "libgtest-dev"},
     .aptCalls = {"apt-get update -qq", "apt-get install -y -qq libgtest-dev libvterm-dev"}},
    {.name = "OneMissingWithoutRootStops",
     .script = "scripts/test",
     .missing = {"libvterm-dev"},
     .root = false,
     .status = 1,
     .cmakeReached = false,
     .message = "scripts/test: missing packages: libvterm-dev. Install them as root: sudo apt-get "
                "install libvterm-dev\n"},
    {.name = "OneMissingWithoutAptStops",
     .script = "scripts/test",
     .missing = {"libgmock-dev"},
     .apt = false,
     .status = 1,
     .cmakeReached = false,
     .message = "scripts/test: missing packages: libgmock-dev. Install them with the system's "
                "package manager"},
    {.name = "FailedInstallStops",
     .script = "scripts/test",
     .missing = {"cmake"},
     .aptFails = true,
     .status = 1,
     .aptCalls = {"apt-get update -qq", "apt-get install -y -qq cmake"},
     .cmakeReached = false,
     .message = "scripts/test: apt-get install failed; still missing: cmake"},
    {.name = "EitherPkgConfigWillDo", .script = "scripts/test", .missing = {"pkg-config"}},
    {.name = "BothPkgConfigsMissingInstallsTheFirst",
     .script = "scripts/test",
     .missing = {"pkg-config", "pkgconf"},
     .aptCalls = {"apt-get update -qq", "apt-get install -y -qq pkg-config"}},
    {.name = "BenchmarksAddTheirLibrary",
     .script = "scripts/test",
     .missing = {"libbenchmark-dev"},
     .flags = "-DTOLVANE_BENCH=ON",
     .aptCalls = {"apt-get update -qq", "apt-get install -y -qq libbenchmark-dev"}},
    {.name = "WithoutBenchmarksTheirLibraryIsNotAsked",
     .script = "scripts/test",
     .missing = {"libbenchmark-dev"},
     .root = false},
    {.name = "WithoutDpkgCMakeJudges",
     .script = "scripts/test",
     .missing = {"libvterm-dev"},
     .dpkg = false},
    {.name = "DemoAsksNothingOfTheTests",
     .script = "scripts/demo",
     .missing = {"libvterm-dev", "libgtest-dev", "libgmock-dev", "libbenchmark-dev"},
     .root = false},
    {.name = "DemoWithoutNcursesStops",
     .script = "scripts/demo",
     .missing = {"libncurses-dev"},
     .root = false,
     .status = 1,
     .cmakeReached = false,
     .message = "scripts/demo: missing packages: libncurses-dev. Install them as root: sudo "
                "apt-get install libncurses-dev\n"},
    {.name = "DemoInstallsAsRoot",
     .script = "scripts/demo",
     .missing = {"g++", "libvterm-dev"},
     .aptCalls = {"apt-get update -qq", "apt-get install -y -qq g++"}},
};

class InstallStep : public ::testing::TestWithParam<InstallCase> {};

TEST_P(InstallStep, InstallsWhatIsMissingOrStopsBeforeCMake) {
    const InstallCase& c = GetParam();
    StandInMachine m;
    for (const std::string& p : c.missing)
        m.markMissing(p);
    m.setRoot(c.root);
    // A failing apt-get still succeeds at "update" and exits with 100 only for "install", which is
    // why FailedInstallStops expects both calls but status 1.
    m.setApt(c.apt, c.aptFails);
    if (!c.dpkg) m.removeTool("dpkg");
    // The demo ends by starting tvm from its build directory: a stand-in.
    std::string build = m.dir / "build";
    ASSERT_EQ(mkdir(build.c_str(), 0755), 0);
    writeFile(build + "/tvm", "#!/bin/bash\necho \"tvm $*\" >>" + m.logPath + "\n", 0755);

    // Both build variables are set whichever script runs, so one call serves all rows.
    CommandResult r =
        m.run(c.script, {"TOLVANE_BUILD_DIR=" + build, "TOLVANE_DEMO_BUILD_DIR=" + build,
                         std::string("TOLVANE_CMAKE_FLAGS=") + c.flags});

    EXPECT_EQ(r.status, c.status) << r.output;
    EXPECT_EQ(m.calls("apt-get"), c.aptCalls);
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    Lines configure;
    // Only calls that begin this way count as configuring; other uses of cmake are passed over.
    for (const std::string& call : m.calls("cmake"))
        if (call.rfind("cmake -S . -B ", 0) == 0) configure.push_back(call);
    // A row that stops must show no cmake call of any kind, not just no configuring. The checks
    // after this need a configure line, hence the return.
    if (!c.cmakeReached) {
        EXPECT_EQ(m.calls("cmake"), Lines{});
        return;
    }
    // Fatal, because configure[0] is read below.
    ASSERT_EQ(configure.size(), 1u) << r.output;
    // The log keeps the calls of all tools in one sequence, so the number of apt-get calls is also
    // the index where configuring must stand: 2 after an update and an install, 0 when nothing was
    // installed.
    Lines log = m.log();
    // Installing comes before configuring.
    EXPECT_EQ(log[c.aptCalls.size()], configure[0]);
    // Turned into a string to compare the text; two const char* would compare addresses.
    if (std::string(c.script) == "scripts/demo") {
        EXPECT_NE(configure[0].find("-DTOLVANE_TESTS=OFF -DTOLVANE_BENCH=OFF"), std::string::npos)
            << configure[0];
        // The blank at the end stays because "tvm $*" without arguments expands to "tvm ".
        EXPECT_EQ(m.calls("tvm"), Lines{"tvm "});
    } else {
        EXPECT_EQ(m.calls("ctest").size(), 1u);
    }
}

// CaseName lists each row under its `name`, which must therefore be unique in the table.
INSTANTIATE_TEST_SUITE_P(Scripts, InstallStep, ::testing::ValuesIn(installCases), CaseName());

} // namespace

// scripts/demo's run directory: a fresh copy of the demo's files for each
// run, the copies of demos still running left alone, those of ended ones
// removed; and the environment tvm starts in.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "scripts/stand_in_machine.h"

namespace {

using Lines = std::vector<std::string>;

bool exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

TEST(DemoRun, EachRunHasAFreshCopyAndLeavesRunningDemosAlone) {
    StandInMachine m;
    std::string build = m.dir / "build-demo";
    ASSERT_EQ(mkdir(build.c_str(), 0755), 0);
    // tvm stands in: it notes its process id, where it runs and what it got.
    std::string where = m.dir / "where";
    writeFile(
        build + "/tvm",
        "#!/bin/bash\necho \"tvm $*\" >>" + m.logPath + "\n" +
            "printf '%s\\n' \"$PWD\" \"$$\" \"$CONFIG_FILE\" \"${CONF-unset}\" \"${PATH%%:*}\" "
            "\"${TOLVANE_SCRIPT-unset}\" \"${TOLVANE_USERFILE-unset}\" "
            ">" +
            where + "\n",
        0755);
    // A demo that is still running (this test's process) and one that ended.
    std::string running = build + "/run-" + std::to_string(getpid());
    std::string ended = build + "/run-2147483647";
    for (const std::string& d : {running, ended}) {
        ASSERT_EQ(mkdir(d.c_str(), 0755), 0);
        writeFile(d + "/toluser.scr", "Mine,M,u,mine\n");
    }

    // Files of the user's own, which the demo must neither show nor change.
    CommandResult r = m.run("scripts/demo",
                            {"TOLVANE_DEMO_BUILD_DIR=" + build, "CONF=elsewhere.znt",
                             "TOLVANE_SCRIPT=/etc/mine.scr", "TOLVANE_USERFILE=/etc/mine-user.scr"},
                            {"scott/tiger@sales"});
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(r.output.find("scripts/demo: building tvm"), std::string::npos) << r.output;
    EXPECT_EQ(m.calls("tvm"), Lines{"tvm scott/tiger@sales"});

    std::string text = readFile(where).value_or("");
    std::vector<std::string> got;
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1)
        got.push_back(text.substr(start, end - start));
    ASSERT_EQ(got.size(), 7u) << text;
    // The run directory is named after the process, which tvm keeps.
    EXPECT_EQ(got[0], build + "/run-" + got[1]);
    EXPECT_EQ(got[2], got[0] + "/config.znt");
    EXPECT_EQ(got[3], "unset") << "an abbreviation of CONFIG_FILE would win over it";
    EXPECT_EQ(got[4], sourceDir() + "/examples/demo/tools");
    // Named outright: otherwise a ~/.config/tolvane/toluser.scr of the user's
    // would be read and written instead of the run's copy.
    EXPECT_EQ(got[5], got[0] + "/tolvan.scr");
    EXPECT_EQ(got[6], got[0] + "/toluser.scr");
    for (const char* f : {"tolvan.scr", "toluser.scr", "config.znt"})
        EXPECT_EQ(readFile(got[0] + "/" + f), readFile(sourceDir() + "/examples/demo/" + f)) << f;

    EXPECT_EQ(readFile(running + "/toluser.scr"), "Mine,M,u,mine\n");
    EXPECT_FALSE(exists(ended));
}

} // namespace

// A pull-down longer than the terminal, on a real terminal: the user's 40
// programs under one heading, the last one reached from the top with Up.
#include <gtest/gtest.h>

#include <cstdio>

#include "e2e/e2e_support.h"

namespace {

TEST(LongMenu, UpFromTheTopShowsTheLastOfFortyProgramsAndRunsIt) {
    E2eRun run;
    run.recordingTool("lister");
    std::string programs;
    for (int i = 1; i <= 40; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "Prog %02d,,u,lister %02d\n", i, i);
        programs += line;
    }
    writeFile(run.dir / "toluser.scr", programs);
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.toMainScreen()) << describeScreen(run.session);
    PtySession& s = run.session;

    // The User heading starts in column 20: frame from 19, labels 20..30.
    s.send(keys::alt('u'));
    ASSERT_TRUE(s.waitForRow(2, "\u2502Add program\u2502")) << describeScreen(s);
    EXPECT_EQ(s.rowText(24, 19, 31), "\u2502Prog 22    \u2193");
    std::string bottomEdge = "\u2514";
    for (int i = 0; i < 11; ++i)
        bottomEdge += "\u2500";
    EXPECT_EQ(s.rowText(25, 19, 31), bottomEdge + "\u2518") << "the last row of the terminal";

    s.send(keys::up);
    ASSERT_TRUE(s.waitForRow(24, "\u2502Prog 40    \u2502")) << describeScreen(s);
    ASSERT_TRUE(s.settle());
    EXPECT_EQ(s.rowText(2, 19, 31), "\u2502Prog 18    \u2191");
    EXPECT_EQ(s.pcAttr(20, 24), 0x3F) << "highlighted";
    EXPECT_EQ(s.pcAttr(20, 23), 0x1F);

    s.send(keys::enter);
    ASSERT_TRUE(s.waitUntil([&] { return run.runs().size() == 1; })) << describeScreen(s);
    EXPECT_EQ(run.runs()[0].args, (std::vector<std::string>{run.runs()[0].args[0], "40"}));
    ASSERT_TRUE(s.waitForText("Alt and a highlighted letter"));
    EXPECT_FALSE(s.screenContains("Prog 40")) << "closed, the screen drawn again";
}

} // namespace

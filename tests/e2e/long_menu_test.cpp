// A pull-down longer than the terminal, on a real terminal: the user's 40
// programs under one heading, the last one reached from the top with Up, on
// a terminal of the grid's size and on one a row short of it.
#include <gtest/gtest.h>

#include <cstdio>

#include "e2e/e2e_support.h"

namespace {

// Forty user programs, each running the recording tool with its number.
void writeFortyPrograms(E2eRun& run) {
    run.recordingTool("lister");
    std::string programs;
    for (int i = 1; i <= 40; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "Prog %02d,,u,lister %02d\n", i, i);
        programs += line;
    }
    writeFile(run.dir / "toluser.scr", programs);
}

std::string bottomEdge() {
    std::string edge = "\u2514";
    for (int i = 0; i < 11; ++i)
        edge += "\u2500";
    return edge + "\u2518";
}

TEST(LongMenu, UpFromTheTopShowsTheLastOfFortyProgramsAndRunsIt) {
    E2eRun run;
    writeFortyPrograms(run);
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.toMainScreen()) << describeScreen(run.session);
    PtySession& s = run.session;

    // The User heading starts in column 20: frame from 19, labels 20..30.
    s.send(keys::alt('u'));
    ASSERT_TRUE(s.waitForRow(2, "\u2502Add program\u2502")) << describeScreen(s);
    EXPECT_EQ(s.rowText(24, 19, 31), "\u2502Prog 22    \u2193");
    EXPECT_EQ(s.rowText(25, 19, 31), bottomEdge()) << "the last row of the terminal";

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

// At 80x24 the terminal's last row holds the notice: the list scrolls
// within rows 2..22 with its bottom edge on row 23, so the highlighted last
// program and the marks are seen above the notice.
TEST(LongMenu, OnATerminalARowShortTheLastProgramShowsAboveTheNotice) {
    E2eRun run;
    run.options.rows = 24;
    writeFortyPrograms(run);
    ASSERT_TRUE(run.start());
    PtySession& s = run.session;
    // The main screen's key-help line is row 25, under the notice.
    ASSERT_TRUE(s.waitForText("Logged in")) << describeScreen(s);
    s.send(keys::enter);
    ASSERT_TRUE(s.waitUntil([&] { return !s.screenContains("Logged in"); })) << describeScreen(s);
    ASSERT_TRUE(s.waitForRow(24, "Tolvane needs 80\u00d725; this terminal is 80\u00d724"))
        << describeScreen(s);

    s.send(keys::alt('u'));
    ASSERT_TRUE(s.waitForRow(2, "\u2502Add program\u2502")) << describeScreen(s);
    EXPECT_EQ(s.rowText(22, 19, 31), "\u2502Prog 20    \u2193");
    EXPECT_EQ(s.rowText(23, 19, 31), bottomEdge());

    s.send(keys::up);
    ASSERT_TRUE(s.waitForRow(22, "\u2502Prog 40    \u2502")) << describeScreen(s);
    ASSERT_TRUE(s.settle());
    EXPECT_EQ(s.rowText(2, 19, 31), "\u2502Prog 20    \u2191");
    EXPECT_EQ(s.rowText(23, 19, 31), bottomEdge());
    EXPECT_EQ(s.pcAttr(20, 22), 0x3F) << "highlighted";
    EXPECT_EQ(s.pcAttr(20, 21), 0x1F);
    EXPECT_EQ(s.row(24).rfind("Tolvane needs 80\u00d725", 0), 0u) << "the notice stays";

    s.send(keys::enter);
    ASSERT_TRUE(s.waitUntil([&] { return run.runs().size() == 1; })) << describeScreen(s);
    EXPECT_EQ(run.runs()[0].args, (std::vector<std::string>{run.runs()[0].args[0], "40"}));
}

} // namespace

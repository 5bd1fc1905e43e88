// A missing or faulty screen script, before any terminal is set up.
#include <gtest/gtest.h>

#include "e2e/e2e_support.h"

namespace {

TEST(ScriptLoading, MissingScriptPrintsItsLineAndEndsWithStatus1) {
    E2eRun run("");
    ASSERT_TRUE(run.start());
    PtySession& s = run.session;
    EXPECT_EQ(s.finish(), 1);
    EXPECT_EQ(s.row(1).substr(0, 25), "Unable to open tolvan.scr");
    expectModesGivenBack(s);
}

TEST(ScriptLoading, ScriptErrorsPrintTheirLinesAndEndWithStatus2) {
    {
        E2eRun run("screen mainScreen\nend screen\n");
        ASSERT_TRUE(run.start());
        PtySession& s = run.session;
        EXPECT_EQ(s.finish(), 2);
        EXPECT_EQ(s.row(1).substr(0, 23), "scrrd: Error 5 in line:");
        EXPECT_EQ(s.row(2).substr(0, 18), "screen mainScreen ");
        EXPECT_TRUE(s.screenContains("Error 5 reading tolvan.scr")) << describeScreen(s);
        expectModesGivenBack(s);
    }
    {
        E2eRun run("screen mainScreen, x\nbogus line\n");
        ASSERT_TRUE(run.start());
        PtySession& s = run.session;
        EXPECT_EQ(s.finish(), 2);
        EXPECT_EQ(s.row(1).substr(0, 26), "Error 3 reading tolvan.scr");
        EXPECT_FALSE(s.screenContains("scrrd")) << describeScreen(s);
    }
}

} // namespace

// A pull-down longer than the terminal, on a real terminal: the user's 40
// programs under one heading, the last one reached from the top with Up, on
// a terminal of the grid's size and on one a row short of it; Home, End,
// the page keys and the marks' clicks over a list with separators; keys
// typed ahead in one write.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "e2e/e2e_support.h"

namespace {

// `count` user programs, each running the recording tool with its number,
// a separator after the one numbered `separatorAfter` (0: none) and, with
// `trailingSeparator`, one at the end.
void writePrograms(E2eRun& run, int count, int separatorAfter = 0, bool trailingSeparator = false) {
    run.recordingTool("lister");
    std::string programs;
    for (int i = 1; i <= count; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, "Prog %02d,,u,lister %02d\n", i, i);
        programs += line;
        if (i == separatorAfter) programs += "-,,u,lister\n";
    }
    if (trailingSeparator) programs += "-,,u,lister\n";
    writeFile(run.dir / "toluser.scr", programs);
}

void writeFortyPrograms(E2eRun& run) {
    writePrograms(run, 40);
}

std::string bottomEdge() {
    std::string edge = "\u2514";
    for (int i = 0; i < 11; ++i)
        edge += "\u2500";
    return edge + "\u2518";
}

// Starts the program, logs in and opens the User heading's pull-down.
::testing::AssertionResult openUserMenu(E2eRun& run) {
    if (!run.start()) return ::testing::AssertionFailure() << "no start";
    PtySession& s = run.session;
    if (!run.toMainScreen()) return ::testing::AssertionFailure() << describeScreen(s);
    s.send(keys::alt('u'));
    if (!s.waitForRow(2, "\u2502Add program\u2502") || !s.settle())
        return ::testing::AssertionFailure() << describeScreen(s);
    return ::testing::AssertionSuccess();
}

TEST(LongMenu, UpFromTheTopShowsTheLastOfFortyProgramsAndRunsIt) {
    E2eRun run;
    writeFortyPrograms(run);
    // The User heading starts in column 20: frame from 19, labels 20..30.
    ASSERT_TRUE(openUserMenu(run));
    PtySession& s = run.session;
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

// Fifty programs with a separator after the 22nd and one at the end: the
// menu's items are "Add program" (0), Prog 01..22 (1..22), the separator
// (23) and Prog 23..50 (24..51); the trailing separator takes no row.
void writeFiftyProgramsWithSeparators(E2eRun& run) {
    writePrograms(run, 50, 22, true);
}

// The pull-down's label column (20..30), as "label|mark" with the frame's
// right column, for checking one row.
std::string labelAndMark(const PtySession& s, int row) {
    return s.rowText(row, 20, 30) + "|" + s.rowText(row, 31, 31);
}

// Every cell's text and PC attribute, row by row.
std::string screenWithAttributes(const PtySession& s) {
    std::string out;
    for (int row = 1; row <= s.rowCount(); ++row) {
        out += s.row(row) + "\n";
        for (int col = 1; col <= 80; ++col)
            out += std::to_string(s.pcAttr(col, row)) + " ";
        out += "\n";
    }
    return out;
}

TEST(LongMenu, HomeEndPagesAndMarksWalkAListWithSeparators) {
    E2eRun run;
    writeFiftyProgramsWithSeparators(run);
    ASSERT_TRUE(openUserMenu(run));
    PtySession& s = run.session;

    // Each step: the input, then the first row's label and mark, the
    // highlighted row and its label, the last row's label and mark.
    struct Step {
        const char* what;
        std::string input;
        int clickRow; // a click on the frame's right column there instead, or 0
        const char* first;
        int highlightedRow;
        const char* highlighted;
        const char* last;
    };
    const Step steps[] = {
        {"End", std::string(keys::end), 0, "Prog 28    |\u2191", 24, "Prog 50    ",
         "Prog 50    |\u2502"},
        {"PgUp keeps the row", std::string(keys::pgUp), 0, "Prog 06    |\u2191", 24, "Prog 27    ",
         "Prog 27    |\u2193"},
        {"PgUp to the top", std::string(keys::pgUp), 0, "Add program|\u2502", 7, "Prog 05    ",
         "Prog 22    |\u2193"},
        {"Home", std::string(keys::home), 0, "Add program|\u2502", 2, "Add program",
         "Prog 22    |\u2193"},
        {"PgDn passes over the separator", std::string(keys::pgDn), 0, "Prog 23    |\u2191", 2,
         "Prog 23    ", "Prog 45    |\u2193"},
        {"a click on the lower mark", "", 24, "Prog 28    |\u2191", 2, "Prog 28    ",
         "Prog 50    |\u2502"},
        {"a click on the upper mark", "", 2, "Prog 06    |\u2191", 24, "Prog 27    ",
         "Prog 27    |\u2193"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        std::string before = screenWithAttributes(s);
        if (step.clickRow)
            s.click(31, step.clickRow);
        else
            s.send(step.input);
        ASSERT_TRUE(s.waitUntil([&] { return screenWithAttributes(s) != before; }))
            << describeScreen(s);
        ASSERT_TRUE(s.settle());
        EXPECT_EQ(labelAndMark(s, 2), step.first) << describeScreen(s);
        EXPECT_EQ(labelAndMark(s, 24), step.last);
        EXPECT_EQ(s.rowText(step.highlightedRow, 20, 30), step.highlighted);
        for (int row = 2; row <= 24; ++row)
            EXPECT_EQ(s.pcAttr(20, row), row == step.highlightedRow ? 0x3F : 0x1F) << row;
        EXPECT_EQ(s.rowText(25, 19, 31), bottomEdge());
    }
    // At the ends the page keys do nothing: no byte goes out.
    s.send(keys::end);
    ASSERT_TRUE(s.waitForRow(24, "\u2502Prog 50    \u2502")) << describeScreen(s);
    ASSERT_TRUE(s.settle());
    std::string atEnd = screenWithAttributes(s);
    s.send(keys::pgDn);
    ASSERT_TRUE(s.settle());
    EXPECT_EQ(screenWithAttributes(s), atEnd);

    s.send(keys::enter);
    ASSERT_TRUE(s.waitUntil([&] { return run.runs().size() == 1; })) << describeScreen(s);
    EXPECT_EQ(run.runs()[0].args, (std::vector<std::string>{run.runs()[0].args[0], "50"}));
}

// Ten Downs in one write end where ten Downs written one by one end, and
// so do ten mixed keys; the keys typed ahead are drawn as their net change,
// not key by key.
TEST(LongMenu, KeysTypedAheadInOneWriteLeaveTheScreenOfKeysWrittenApart) {
    std::string tenDowns, mixed;
    for (int i = 0; i < 10; ++i)
        tenDowns += keys::down;
    mixed = std::string(keys::pgDn) + std::string(keys::down) + std::string(keys::down) +
            std::string(keys::pgDn) + std::string(keys::up) + std::string(keys::end) +
            std::string(keys::pgUp) + std::string(keys::up) + std::string(keys::pgUp) +
            std::string(keys::down);
    for (const std::string& input : {tenDowns, mixed}) {
        std::string screens[2];
        size_t bytes[2] = {};
        for (int apart = 0; apart < 2; ++apart) {
            SCOPED_TRACE(apart ? "written apart" : "in one write");
            E2eRun run;
            writeFiftyProgramsWithSeparators(run);
            ASSERT_TRUE(openUserMenu(run));
            PtySession& s = run.session;
            const size_t before = s.transcript().size();
            if (apart) {
                for (size_t at = 0; at < input.size();) {
                    size_t next = input.find('\x1b', at + 1);
                    if (next == std::string::npos) next = input.size();
                    s.send(input.substr(at, next - at));
                    ASSERT_TRUE(s.settle());
                    at = next;
                }
            } else {
                s.send(input);
            }
            ASSERT_TRUE(s.settle());
            screens[apart] = screenWithAttributes(s);
            bytes[apart] = s.transcript().size() - before;
        }
        EXPECT_EQ(screens[0], screens[1]);
        EXPECT_LT(2 * bytes[0], bytes[1])
            << "in one write " << bytes[0] << " bytes, apart " << bytes[1];
    }
}

} // namespace

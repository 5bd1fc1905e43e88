// The mouse on a real terminal: the emulator sends its reports once the
// program asks for them; clicks open menus, start tools, press buttons and
// place the cursor in fields; the mouse is off while a child runs and after
// the end, and never asked for with TOLVANE_MOUSE=0.
#include <gtest/gtest.h>

#include <vterm.h>

#include <optional>
#include <utility>

#include "e2e/e2e_support.h"

namespace {

// The first cell (1-based column, row) where `text` stands on the screen.
std::optional<std::pair<int, int>> findOnScreen(const PtySession& s, std::string_view text) {
    for (int row = 1; row <= 25; ++row)
        for (int col = 1; col + static_cast<int>(text.size()) - 1 <= 80; ++col) {
            bool same = true;
            for (size_t i = 0; same && i < text.size(); ++i)
                same = s.cell(col + static_cast<int>(i), row).text == std::string(1, text[i]);
            if (same) return std::make_pair(col, row);
        }
    return std::nullopt;
}

// Clicks the first character of `text` on the screen.
bool clickOn(PtySession& s, std::string_view text) {
    auto at = findOnScreen(s, text);
    EXPECT_TRUE(at.has_value()) << "no \"" << text << "\" on the screen\n" << describeScreen(s);
    if (!at) return false;
    s.click(at->first, at->second);
    return true;
}

bool mouseOn(const PtySession& s) {
    return s.mouseMode() == VTERM_PROP_MOUSE_CLICK;
}

TEST(Mouse, ClicksOnAHeadingAndAnItemStartTheToolWithTheMouseOffWhileItRuns) {
    E2eRun run;
    run.scriptTool("quillet", "echo \"quillet runs\"\nread line\n");
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.toMainScreen()) << describeScreen(run.session);
    PtySession& s = run.session;
    ASSERT_TRUE(s.waitUntil([&] { return mouseOn(s); })) << "the program asks for the mouse";
    EXPECT_NE(s.transcript().find("\x1b[?1006h"), std::string::npos) << "in the SGR form";

    ASSERT_TRUE(clickOn(s, "Tools"));
    ASSERT_TRUE(s.waitForText("Run Report")) << describeScreen(s);
    ASSERT_TRUE(clickOn(s, "Quillet"));
    ASSERT_TRUE(s.waitForRow(3, "quillet runs")) << describeScreen(s);
    EXPECT_FALSE(mouseOn(s)) << "no mouse reports while the child runs";
    s.send(keys::enter);
    ASSERT_TRUE(s.waitUntil([&] {
        return s.screenContains("Alt and a highlighted letter") &&
               !s.screenContains("Run Report") && mouseOn(s);
    })) << describeScreen(s);

    // A click outside an open pull-down only closes it.
    ASSERT_TRUE(clickOn(s, "Options"));
    ASSERT_TRUE(s.waitForText("Network alias")) << describeScreen(s);
    s.click(60, 15);
    ASSERT_TRUE(s.waitUntil([&] { return !s.screenContains("Network alias"); }));
    EXPECT_EQ(run.runs().size(), 0u);

    s.send(keys::alt('x'));
    ASSERT_TRUE(s.waitForText("Quit now?")) << describeScreen(s);
    ASSERT_TRUE(clickOn(s, "Yes"));
    EXPECT_EQ(s.finish(), 0);
    EXPECT_FALSE(mouseOn(s)) << "the mouse is off after the end";
    expectModesGivenBack(s);
}

TEST(Mouse, TheWheelMovesThroughAnOpenPullDown) {
    E2eRun run;
    run.recordingTool("brisel");
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.toMainScreen()) << describeScreen(run.session);
    PtySession& s = run.session;
    ASSERT_TRUE(s.waitUntil([&] { return mouseOn(s); }));
    s.wheel(40, 12, false); // no pull-down open: nothing
    ASSERT_TRUE(clickOn(s, "Tools"));
    ASSERT_TRUE(s.waitForText("Run Report")) << describeScreen(s);
    s.wheel(40, 12, false);
    s.wheel(40, 12, false);
    s.wheel(40, 12, true);
    s.wheel(40, 12, false); // Quillet, Brisel, Quillet, Brisel
    s.send(keys::enter);
    ASSERT_TRUE(s.waitUntil([&] { return run.runs().size() == 1; })) << describeScreen(s);
    EXPECT_NE(run.runs()[0].args[0].find("brisel"), std::string::npos);
    ASSERT_TRUE(s.waitForText("Alt and a highlighted letter")) << describeScreen(s);
    s.send(keys::alt('x'));
    ASSERT_TRUE(s.waitForText("Quit now?"));
    s.send(keys::alt('y'));
    EXPECT_EQ(s.finish(), 0);
}

TEST(Mouse, ClicksInTheLoginPopupPlaceTheCursorAndReportsTypeNothing) {
    E2eRun run;
    ASSERT_TRUE(run.start({}));
    PtySession& s = run.session;
    ASSERT_TRUE(s.waitForText("Log in")) << describeScreen(s);
    ASSERT_TRUE(s.waitUntil([&] { return mouseOn(s); }));
    s.send("scott");
    ASSERT_TRUE(s.waitForText("scott"));
    auto user = findOnScreen(s, "scott");
    ASSERT_TRUE(user);

    // Reports of every form, whole and split, reach no field.
    s.send("\x1b[<0;1;1M\x1b[<0;1;1m");
    s.send("\x1b[M !!");
    s.send("\x1b[<64;");
    s.send("2;2M");
    s.send("\x1b[32;1;1M");
    s.send("x");
    ASSERT_TRUE(s.waitForText("scottx")) << describeScreen(s);

    // A click on the "o" puts the cursor there; typing overwrites it.
    s.click(user->first + 2, user->second);
    ASSERT_TRUE(s.waitUntil([&] { return s.cursorCol() == user->first + 2; })) << describeScreen(s);
    EXPECT_EQ(s.cursorRow(), user->second);
    s.send("a");
    ASSERT_TRUE(s.waitForText("scatt")) << describeScreen(s);

    // A click past the text stops after its end.
    s.click(user->first + 12, user->second);
    ASSERT_TRUE(s.waitUntil([&] { return s.cursorCol() == user->first + 6; })) << describeScreen(s);

    // The Cancel button ends the program as Esc does.
    ASSERT_TRUE(clickOn(s, "Cancel"));
    EXPECT_EQ(s.finish(), 0);
    EXPECT_FALSE(mouseOn(s));
    expectModesGivenBack(s);
}

TEST(Mouse, TolvaneMouseZeroAsksForNoMouseReports) {
    E2eRun run;
    run.recordingTool("quillet");
    run.options.env["TOLVANE_MOUSE"] = "0";
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.toMainScreen()) << describeScreen(run.session);
    PtySession& s = run.session;
    EXPECT_FALSE(mouseOn(s));
    s.click(5, 1); // the emulator sends nothing
    // Reports sent all the same are swallowed.
    s.send("\x1b[<0;5;1M\x1b[<0;5;1m");
    s.send(keys::alt('x'));
    ASSERT_TRUE(s.waitForText("Quit now?")) << describeScreen(s);
    EXPECT_FALSE(s.screenContains("Run Report")) << "no pull-down opened";
    s.send(keys::alt('y'));
    EXPECT_EQ(s.finish(), 0);
    for (const char* on : {"\x1b[?1000h", "\x1b[?1002h", "\x1b[?1003h", "\x1b[?1006h"})
        EXPECT_EQ(s.transcript().find(on), std::string::npos) << "no mouse mode turned on";
}

} // namespace

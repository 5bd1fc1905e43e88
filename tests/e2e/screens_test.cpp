// The launcher on the terminal's alternate screen and the programs on the
// normal one: what a tool printed stays to be seen with Ctrl-O and after
// the launcher has ended; a terminal without an alternate screen keeps the
// one screen.
#include <gtest/gtest.h>

#include <vterm.h>

#include "e2e/e2e_support.h"

namespace {

constexpr char ctrlO[] = "\x0f";

bool mainScreenShown(const PtySession& s) {
    return s.row(1).find("Tools  Options") != std::string::npos &&
           s.screenContains("Alt and a highlighted letter") && s.cell(1, 2).text == "░";
}

// A failing import: its line, its popup, OK, and the main screen back.
void runFailingImport(PtySession& s) {
    s.send(keys::alt('t'));
    ASSERT_TRUE(s.waitForText("Run Report"));
    s.send(keys::alt('i'));
    ASSERT_TRUE(s.waitForText("Import failed")) << describeScreen(s);
    // The popup over the tool's output, under the title bar.
    EXPECT_NE(s.row(3).find("zin: bad input file"), std::string::npos) << describeScreen(s);
    EXPECT_EQ(s.rowText(1, 37, 42), "Import");
    s.send(keys::alt('o'));
    ASSERT_TRUE(s.waitUntil([&] { return mainScreenShown(s); })) << describeScreen(s);
}

TEST(Screens, ToolOutputStaysOnTheNormalScreen) {
    E2eRun run;
    run.scriptTool("zin", "echo 'zin: bad input file'\nexit 3\n");
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.toMainScreen()) << describeScreen(run.session);
    PtySession& s = run.session;
    EXPECT_TRUE(s.altScreen()) << "the launcher draws on a screen of its own";
    runFailingImport(s);
    EXPECT_TRUE(s.altScreen());
    EXPECT_FALSE(s.screenContains("zin: bad input file"));
    std::string mainScreen = s.screenText();

    // Ctrl-O: the normal screen with the tool's line, until any key; that
    // key does nothing else (here Alt-T would open a pull-down).
    // The mouse is the terminal's own there (selecting, scrolling back):
    // no reports are asked for until the launcher's screen is back.
    EXPECT_EQ(s.mouseMode(), VTERM_PROP_MOUSE_CLICK);
    s.send(ctrlO);
    ASSERT_TRUE(s.waitForText("zin: bad input file")) << describeScreen(s);
    EXPECT_FALSE(s.altScreen());
    EXPECT_EQ(s.mouseMode(), VTERM_PROP_MOUSE_NONE);
    EXPECT_FALSE(s.screenContains("Import failed")) << "the popup is gone from there";
    EXPECT_FALSE(s.screenContains("Alt and a highlighted letter"));
    s.click(5, 3);
    s.wheel(5, 3, true);
    EXPECT_TRUE(s.settle());
    EXPECT_FALSE(s.altScreen()) << "neither a click nor the wheel ends the view";
    s.send(keys::alt('t'));
    ASSERT_TRUE(s.waitUntil([&] { return s.altScreen() && mainScreenShown(s); }))
        << describeScreen(s);
    EXPECT_EQ(s.screenText(), mainScreen) << "the main screen as it was";
    EXPECT_EQ(s.mouseMode(), VTERM_PROP_MOUSE_CLICK);

    // Ctrl-O inside a popup comes back to the popup.
    s.send(keys::alt('o'));
    ASSERT_TRUE(s.waitForText("New login"));
    s.send(keys::alt('b'));
    ASSERT_TRUE(s.waitForText("About Tolvane")) << describeScreen(s);
    std::string about = s.screenText();
    s.send(ctrlO);
    ASSERT_TRUE(s.waitForText("zin: bad input file")) << describeScreen(s);
    s.send(keys::down);
    ASSERT_TRUE(s.waitUntil([&] { return s.screenText() == about; })) << describeScreen(s);
    s.send(keys::alt('o'));
    ASSERT_TRUE(s.waitUntil([&] { return !s.screenContains("About Tolvane"); }));

    s.send(keys::alt('x'));
    ASSERT_TRUE(s.waitForText("Quit now?"));
    s.send(keys::alt('y'));
    EXPECT_EQ(s.finish(), 0);
    // The user's own screen: the tool's line, nothing of the launcher.
    EXPECT_FALSE(s.altScreen());
    EXPECT_TRUE(s.screenContains("zin: bad input file")) << describeScreen(s);
    EXPECT_FALSE(s.screenContains("Import failed")) << describeScreen(s);
    EXPECT_FALSE(s.screenContains("Tools  Options")) << describeScreen(s);
    EXPECT_FALSE(s.screenContains("Alt and a highlighted letter")) << describeScreen(s);
    expectModesGivenBack(s);
}

TEST(Screens, ComingBackIsOneSwitchAndOneFrame) {
    E2eRun run;
    run.scriptTool("quillet", "echo 'quillet ran'\n");
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.toMainScreen()) << describeScreen(run.session);
    PtySession& s = run.session;
    s.send(keys::alt('t'));
    ASSERT_TRUE(s.waitForText("Run Report"));
    size_t before = s.transcript().size();
    s.send(keys::alt('q'));
    ASSERT_TRUE(s.waitUntil([&] {
        return s.transcript().find("quillet ran", before) != std::string::npos &&
               mainScreenShown(s);
    })) << describeScreen(s);
    std::string wire = s.transcript().substr(s.transcript().find("quillet ran", before));
    auto count = [&](std::string_view what) {
        size_t n = 0;
        for (size_t at = wire.find(what); at != std::string::npos; at = wire.find(what, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("\x1b[?1049h"), 1u) << "one switch to the launcher's screen";
    EXPECT_EQ(count("\x1b[?1049l"), 0u);
    EXPECT_LE(count("\x1b[2J"), 1u) << "at most one frame";
    s.send(keys::ctrlC);
    EXPECT_EQ(s.finish(), 2);
}

TEST(Screens, UsageLineStaysInSightAfterTheEnd) {
    E2eRun run;
    ASSERT_TRUE(run.start({"scott"}));
    PtySession& s = run.session;
    EXPECT_EQ(s.finish(), 1);
    EXPECT_FALSE(s.altScreen());
    EXPECT_TRUE(s.screenContains("usage:  tvm [username/password[@host]]")) << describeScreen(s);
    size_t first = s.transcript().find("usage:");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(s.transcript().find("usage:", first + 1), std::string::npos)
        << "written on the launcher's screen and again after it";
}

TEST(Screens, TerminalWithoutAlternateScreenKeepsOneScreen) {
    E2eRun run;
    run.options.env["TERM"] = "linux"; // terminfo has no smcup
    run.scriptTool("zin", "echo 'zin: bad input file'\nexit 3\n");
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.toMainScreen()) << describeScreen(run.session);
    PtySession& s = run.session;
    EXPECT_FALSE(s.altScreen());
    runFailingImport(s);
    EXPECT_FALSE(s.screenContains("zin: bad input file")) << "drawn over, as the design has it";
    std::string mainScreen = s.screenText();
    s.send(ctrlO); // a control key without a use: swallowed
    s.send(keys::alt('t'));
    ASSERT_TRUE(s.waitForText("Run Report")) << describeScreen(s);
    EXPECT_FALSE(s.screenContains("zin: bad input file"));
    s.sendLoneEsc();
    ASSERT_TRUE(s.waitUntil([&] { return s.screenText() == mainScreen; })) << describeScreen(s);
    s.send(keys::alt('x'));
    ASSERT_TRUE(s.waitForText("Quit now?"));
    s.send(keys::alt('y'));
    EXPECT_EQ(s.finish(), 0);
    EXPECT_TRUE(screenBlank(s)) << describeScreen(s);
    expectModesGivenBack(s);
}

} // namespace

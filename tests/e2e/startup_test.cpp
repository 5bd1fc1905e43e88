// Start-up, login and every way the program ends, on a real terminal.
#include <gtest/gtest.h>

#include "e2e/e2e_support.h"

namespace {

constexpr const char* usageLine = "usage:  tvm [username/password[@host]]";

TEST(Startup, DrawsTheMainScreenInColourAndQuitsThroughPopQuit) {
    E2eRun run;
    ASSERT_TRUE(run.start());
    PtySession& s = run.session;
    ASSERT_TRUE(s.waitForText("Logged in")) << describeScreen(s);

    // Menu bar on row 1 in style 2 (bright white on green), headings from
    // column 4, two blanks apart.
    EXPECT_EQ(s.rowText(1, 1, 25), "   Tools  Options  User  ");
    // pcAttr and cell take the column first and then the row; rowText takes the row first, then
    // the first and last column. The attribute has the background in its high digit and the
    // foreground in its low one, so 0x2F is 2 (green) behind 15 (bright white).
    EXPECT_EQ(s.pcAttr(4, 1), 0x2F);
    EXPECT_EQ(s.pcAttr(80, 1), 0x2F);
    // Background: light shade in cyan on black; texts in style 0.
    EXPECT_EQ(s.cell(1, 2).text, "░");
    EXPECT_EQ(s.pcAttr(1, 2), 0x03);
    EXPECT_EQ(s.cell(80, 25).text, "░");
    // popLoginOK in the default popup style (bright white on blue) with a
    // double frame.
    EXPECT_EQ(s.cell(25, 10).text, "╔");
    EXPECT_EQ(s.pcAttr(25, 10), 0x1F);
    EXPECT_FALSE(s.cursorVisible()) << "the cursor is hidden while menus are shown";

    ASSERT_TRUE(run.toMainScreen()) << describeScreen(s);
    EXPECT_EQ(s.cell(25, 10).text, "░") << "popLoginOK put back what it covered";
    EXPECT_EQ(s.rowText(12, 34, 45), "Version 1.04");
    EXPECT_EQ(s.pcAttr(34, 12), 0x07);
    EXPECT_EQ(s.cell(33, 12).text, "░");

    s.send(keys::alt('x'));
    ASSERT_TRUE(s.waitForText("Quit now?")) << describeScreen(s);
    s.send(keys::alt('n'));
    // The refused popup must be gone before Alt-X is sent again. Otherwise the next wait for the
    // same text could match the old popup, and Alt-Y would go out too early.
    ASSERT_TRUE(s.waitUntil([&] { return !s.screenContains("Quit now?"); }));
    s.send(keys::alt('x'));
    ASSERT_TRUE(s.waitForText("Quit now?"));
    s.send(keys::alt('y'));
    EXPECT_EQ(s.finish(), 0);
    EXPECT_TRUE(screenBlank(s)) << describeScreen(s);
    EXPECT_EQ(s.cursorRow(), 1);
    EXPECT_EQ(s.cursorCol(), 1);
    expectModesGivenBack(s);
}

TEST(Startup, QuitFromTheMenu) {
    E2eRun run;
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.toMainScreen()) << describeScreen(run.session);
    PtySession& s = run.session;
    s.send(keys::alt('o'));
    ASSERT_TRUE(s.waitForText("Network alias")) << describeScreen(s);
    // Alt-X is sent while the Options pull-down is open, so the quit key has to work from inside a
    // menu as well as from the bare main screen.
    s.send(keys::alt('x'));
    ASSERT_TRUE(s.waitForText("Quit now?")) << describeScreen(s);
    s.send(keys::alt('y'));
    EXPECT_EQ(s.finish(), 0);
    expectModesGivenBack(s);
}

TEST(Startup, NoColourGivesTheMonochromePalette) {
    E2eRun run;
    // Options have to be set before start(), since the program gets its environment when it is
    // launched.
    run.options.env["NO_COLOR"] = "1";
    ASSERT_TRUE(run.start());
    PtySession& s = run.session;
    ASSERT_TRUE(s.waitForText("Logged in")) << describeScreen(s);
    EXPECT_EQ(s.pcAttr(4, 1), 0x70) << "menu bar in reverse";
    // 0x70 is 0x07 with its two digits exchanged. The flag is checked too, because black on light
    // grey sent as colours would look the same.
    EXPECT_TRUE(s.cell(4, 1).reverse);
    EXPECT_EQ(s.pcAttr(1, 2), 0x07) << "background in normal";
    EXPECT_EQ(s.cell(1, 2).fg, -1) << "no colours at all";
    EXPECT_EQ(s.pcAttr(25, 10), 0x70) << "popups in reverse";
    s.send(keys::ctrlC);
    EXPECT_EQ(s.finish(), 2);
}

TEST(Login, ThroughPopLoginTheToolsGetTheTypedLogin) {
    E2eRun run;
    run.recordingTool("quillet");
    // An empty argument list gives no login, so the login popup opens. start() without an argument
    // list passes one, and the program goes straight to "Logged in".
    ASSERT_TRUE(run.start({}));
    PtySession& s = run.session;
    ASSERT_TRUE(s.waitForText("Log in")) << describeScreen(s);
    s.send("scott");
    ASSERT_TRUE(s.waitForText("scott"));
    s.send(keys::tab);
    s.send("tiger");
    ASSERT_TRUE(s.waitForText("*****")) << "the password is not shown\n" << describeScreen(s);
    EXPECT_FALSE(s.screenContains("tiger"));
    s.send(keys::tab);
    s.send("prod");
    ASSERT_TRUE(s.waitForText("prod"));
    s.send(keys::alt('l'));
    ASSERT_TRUE(run.toMainScreen()) << describeScreen(s);

    s.send(keys::alt('t'));
    ASSERT_TRUE(s.waitForText("Quillet"));
    s.send(keys::alt('q'));
    ASSERT_TRUE(s.waitUntil([&] { return run.runs().size() == 1; })) << describeScreen(s);
    // The three fields become one argument, user/password@host, after the program name. at(1)
    // throws if that argument is missing, so the test fails instead of reading past the end.
    EXPECT_EQ(run.runs()[0].args.at(1), "scott/tiger@prod");
    EXPECT_EQ(run.runs()[0].args.size(), 2u);
    s.send(keys::ctrlC);
    EXPECT_EQ(s.finish(), 2);
}

TEST(Login, LeavingPopLoginEndsWithStatus0) {
    E2eRun run;
    ASSERT_TRUE(run.start({}));
    PtySession& s = run.session;
    ASSERT_TRUE(s.waitForText("Log in")) << describeScreen(s);
    // An ESC byte also begins the sequences that terminals send for Alt and function keys, so Esc
    // pressed by itself has its own helper.
    s.sendLoneEsc();
    EXPECT_EQ(s.finish(), 0);
    EXPECT_TRUE(screenBlank(s)) << describeScreen(s);
    expectModesGivenBack(s);
}

TEST(Login, WrongCommandLinesPrintTheUsageAndEndWithStatus1) {
    // On a terminal with an alternate screen the launcher's screen goes when
    // the program ends and the usage line is written again on the screen the
    // user is left with; without one, the line stays over the main screen.
    struct Terminal {
        const char* term;
        bool mainScreenStays;
    };
    // Two terminals with two argument lists each make four runs. "scott" lacks the slash and
    // password; "a/b" "c/d" is two logins where the usage allows one.
    for (const Terminal& t : {Terminal{"xterm-256color", false}, Terminal{"linux", true}})
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"scott"}, std::vector<std::string>{"a/b", "c/d"}}) {
            SCOPED_TRACE(std::string(t.term) + " " + args[0]);
            E2eRun run;
            run.options.env["TERM"] = t.term;
            ASSERT_TRUE(run.start(args));
            PtySession& s = run.session;
            EXPECT_EQ(s.finish(), 1);
            EXPECT_TRUE(s.screenContains(usageLine)) << describeScreen(s);
            // Comparing with the flag lets one line demand the main screen's text on linux and its
            // absence on xterm-256color.
            EXPECT_EQ(s.screenContains("Version 1.04"), t.mainScreenStays) << describeScreen(s);
            EXPECT_EQ(s.screenContains("Alt and a highlighted letter"), t.mainScreenStays);
            expectModesGivenBack(s);
        }
}

TEST(Login, TolvanTakesTheSameCommandLine) {
    E2eRun run;
    run.options.program = "tolvan";
    ASSERT_TRUE(run.start({"x"}));
    EXPECT_EQ(run.session.finish(), 1);
    // The constant is the same as for the other name, so the usage line says tvm even when the
    // program is started as tolvan.
    EXPECT_TRUE(run.session.screenContains(usageLine)) << describeScreen(run.session);
}

TEST(Interrupt, CtrlCOnTheMainScreenEndsWithStatus2) {
    E2eRun run;
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.toMainScreen()) << describeScreen(run.session);
    PtySession& s = run.session;
    s.send(keys::alt('t'));
    ASSERT_TRUE(s.waitForText("Quillet"));
    s.send(keys::ctrlC);
    EXPECT_EQ(s.finish(), 2);
    EXPECT_TRUE(screenBlank(s)) << describeScreen(s);
    expectModesGivenBack(s);
}

TEST(Interrupt, CtrlCInPopLoginEndsWithStatus2) {
    E2eRun run;
    ASSERT_TRUE(run.start({}));
    PtySession& s = run.session;
    ASSERT_TRUE(s.waitForText("Log in"));
    // A half-typed name is left in the field, so Ctrl-C must end the program in the middle of an
    // edit.
    s.send("sco");
    ASSERT_TRUE(s.waitForText("sco"));
    s.send(keys::ctrlC);
    EXPECT_EQ(s.finish(), 2);
    EXPECT_TRUE(screenBlank(s)) << describeScreen(s);
    expectModesGivenBack(s);
}

TEST(Commands, AboutAndNewLogin) {
    E2eRun run;
    run.recordingTool("quillet");
    ASSERT_TRUE(run.start({"scott/tiger@prod"}));
    ASSERT_TRUE(run.toMainScreen()) << describeScreen(run.session);
    PtySession& s = run.session;

    s.send(keys::alt('o'));
    ASSERT_TRUE(s.waitForText("About"));
    s.send(keys::alt('b'));
    ASSERT_TRUE(s.waitForText("About Tolvane 1.04")) << describeScreen(s);
    s.send(keys::enter);
    ASSERT_TRUE(s.waitUntil([&] { return !s.screenContains("About Tolvane"); }));

    // A new login, cancelled: the old one stays.
    s.send(keys::alt('o'));
    ASSERT_TRUE(s.waitForText("New login"));
    s.send(keys::alt('n'));
    // "New login" is also the menu item's text, so only its place on row 9 shows that the popup
    // itself is open.
    ASSERT_TRUE(s.waitForRow(9, "New login")) << describeScreen(s);
    EXPECT_NE(s.row(11).find("scott"), std::string::npos) << "current user filled in";
    EXPECT_EQ(s.row(12).find('*'), std::string::npos) << "password empty";
    EXPECT_NE(s.row(13).find("prod"), std::string::npos) << "current host filled in";
    s.sendLoneEsc();
    ASSERT_TRUE(s.waitUntil([&] { return !s.screenContains("Password:"); }));

    // Taken: a new password.
    s.send(keys::alt('o'));
    ASSERT_TRUE(s.waitForText("New login"));
    s.send(keys::alt('n'));
    ASSERT_TRUE(s.waitForText("Password:"));
    s.send(keys::tab);
    s.send("lion");
    ASSERT_TRUE(s.waitForText("****"));
    s.send(keys::alt('l'));
    ASSERT_TRUE(s.waitForText("Logged in")) << describeScreen(s);
    s.send(keys::enter);
    ASSERT_TRUE(s.waitUntil([&] { return !s.screenContains("Logged in"); }));

    s.send(keys::alt('t'));
    ASSERT_TRUE(s.waitForText("Quillet"));
    s.send(keys::alt('q'));
    ASSERT_TRUE(s.waitUntil([&] { return run.runs().size() == 1; })) << describeScreen(s);
    // Only the password was retyped: user and host come from the values the popup filled in, and
    // "lion" replaces "tiger".
    EXPECT_EQ(run.runs()[0].args.at(1), "scott/lion@prod");
    s.send(keys::ctrlC);
    EXPECT_EQ(s.finish(), 2);
}

} // namespace

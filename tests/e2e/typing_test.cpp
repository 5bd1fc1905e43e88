// What the user types and pastes on a real terminal: accented letters are
// letters, the terminal's replies never reach a field, a paste is text for
// the focused field and nothing else, a login given in UTF-8 stays intact,
// Ctrl-U and Ctrl-K clear a field.
#include <gtest/gtest.h>

#include "e2e/e2e_support.h"

namespace {

// Alt-T, then Alt-Q on Quillet: the login the tool is given.
std::string loginGivenToQuillet(E2eRun& run) {
    PtySession& s = run.session;
    size_t before = run.runs().size();
    s.send(keys::alt('t'));
    if (!s.waitForText("Quillet")) return "(no menu)";
    s.send(keys::alt('q'));
    if (!s.waitUntil([&] { return run.runs().size() == before + 1; })) return "(no run)";
    if (!s.waitForText("Alt and a highlighted letter")) return "(no main screen)";
    return run.runs().back().args.at(1);
}

TEST(Typing, AccentedLettersInPopLoginAreNoAltKeys) {
    E2eRun run;
    run.recordingTool("quillet");
    ASSERT_TRUE(run.start({}));
    PtySession& s = run.session;
    ASSERT_TRUE(s.waitForText("Log in")) << describeScreen(s);
    // ì, õ and ø once read as Alt-L (log in), Alt-U and Alt-X (quit).
    s.send("Gi");
    ASSERT_TRUE(s.waitForText("Gi"));
    s.send("\xc3\xac");
    s.send("\xc3\xb5");
    s.send("\xc3\xb8");
    s.send("o");
    ASSERT_TRUE(s.waitForText("Gio")) << describeScreen(s);
    EXPECT_TRUE(s.screenContains("Log in")) << "the popup stays open";
    s.send(keys::alt('l'));
    ASSERT_TRUE(run.toMainScreen()) << describeScreen(s);
    s.send("\xc3\xb8"); // not Alt-X on the main screen either
    EXPECT_EQ(loginGivenToQuillet(run), "Gio/");
    EXPECT_FALSE(s.screenContains("Quit now?"));
    s.send(keys::ctrlC);
    EXPECT_EQ(s.finish(), 2);
}

// Ctrl-U empties the field, Ctrl-K cuts it from the cursor on; what is
// typed next goes on at the cursor. The password field, shown as stars,
// alike.
TEST(Typing, CtrlUAndCtrlKClearAField) {
    E2eRun run;
    run.recordingTool("quillet");
    ASSERT_TRUE(run.start({}));
    PtySession& s = run.session;
    ASSERT_TRUE(s.waitForText("Log in")) << describeScreen(s);
    s.send("somebody");
    ASSERT_TRUE(s.waitForText("somebody"));
    s.send("\x15"); // Ctrl-U
    ASSERT_TRUE(s.waitUntil([&] { return !s.screenContains("somebody"); })) << describeScreen(s);
    s.send("scottish");
    ASSERT_TRUE(s.waitForText("scottish"));
    s.send(keys::left);
    s.send(keys::left);
    s.send(keys::left);
    s.send("\x0b"); // Ctrl-K
    ASSERT_TRUE(s.waitUntil([&] { return !s.screenContains("scottish"); })) << describeScreen(s);
    EXPECT_TRUE(s.screenContains("scott"));
    s.send(keys::tab);
    s.send("wrong");
    ASSERT_TRUE(s.waitForText("*****"));
    s.send("\x15");
    s.send("tiger");
    s.send(keys::home);
    s.send(keys::right);
    s.send(keys::right);
    s.send("\x0b");
    s.send("gris");
    ASSERT_TRUE(s.waitForText("******")) << describeScreen(s);
    s.send(keys::alt('l'));
    ASSERT_TRUE(run.toMainScreen()) << describeScreen(s);
    EXPECT_EQ(loginGivenToQuillet(run), "scott/tigris");
    s.send(keys::ctrlC);
    EXPECT_EQ(s.finish(), 2);
}

TEST(Typing, TerminalRepliesNeverReachAField) {
    E2eRun run;
    run.recordingTool("quillet");
    ASSERT_TRUE(run.start({}));
    PtySession& s = run.session;
    ASSERT_TRUE(s.waitForText("Log in")) << describeScreen(s);
    s.send("sc");
    ASSERT_TRUE(s.waitForText("sc"));
    s.send("\x1b]11;rgb:0000/0000/0000\x07");     // background colour reply
    s.send("\x1b]0;title\x1b\\");                 // title, ended by ST
    s.send("\x1bP1$r0m\x1b\\");                   // DECRQSS reply
    s.send("\x1b_Gi=1;OK\x1b\\");                 // graphics reply
    s.send("\x1b[?1;2c\x1b[200;1R\x1b[>0;95;0c"); // device attributes, cursor report
    s.send("ott");
    ASSERT_TRUE(s.waitForText("scott")) << describeScreen(s);
    for (const char* leak : {"rgb", "title", "$r", "Gi=", "95"})
        EXPECT_FALSE(s.screenContains(leak)) << leak << "\n" << describeScreen(s);
    s.send(keys::alt('l'));
    ASSERT_TRUE(run.toMainScreen()) << describeScreen(s);
    EXPECT_EQ(loginGivenToQuillet(run), "scott/");
    s.send(keys::ctrlC);
    EXPECT_EQ(s.finish(), 2);
}

// Keys that come in one read, the last of them one that gives no key (a
// character a field cannot take, a control, a key without a use, a
// terminal's reply): what the keys before it typed shows at once, not
// only when the next key comes.
TEST(Typing, WhatIsTypedShowsAlsoWhenItEndsWithInputThatGivesNoKey) {
    E2eRun run;
    ASSERT_TRUE(run.start({}));
    PtySession& s = run.session;
    ASSERT_TRUE(s.waitForText("Log in")) << describeScreen(s);
    const struct {
        const char* what;
        const char* tail;
    } cases[] = {
        {"a letter outside ASCII", "\xc3\xa4"},
        {"a control without a use", "\x06"},
        {"a key without a use (F12)", "\x1b[24~"},
        {"a terminal's reply", "\x1b]11;rgb:0000/0000/0000\x07"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string typed = "typed" + std::to_string(++n);
        s.send(typed + c.tail);
        EXPECT_TRUE(s.waitForText(typed, 3000)) << describeScreen(s);
        s.send("\x15"); // Ctrl-U
        ASSERT_TRUE(s.waitUntil([&] { return !s.screenContains(typed); })) << describeScreen(s);
    }
    s.send(keys::ctrlC);
    EXPECT_EQ(s.finish(), 2);
}

TEST(Typing, APasteGoesIntoTheFocusedFieldAndDoesNothingElsewhere) {
    E2eRun run;
    run.recordingTool("brisex");
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.toMainScreen()) << describeScreen(run.session);
    PtySession& s = run.session;

    // On the main screen no field has the focus: "x" would quit, Enter and
    // "t" would open menus; the paste does none of it.
    s.paste("x\rt\r");
    s.send(keys::alt('t'));
    ASSERT_TRUE(s.waitForText("Run Report")) << describeScreen(s);
    EXPECT_FALSE(s.screenContains("Quit now?"));

    // In Run Form's field the paste is text; its line break starts nothing.
    s.send(keys::alt('r'));
    ASSERT_TRUE(s.waitForText("Form to run:")) << describeScreen(s);
    s.paste("ord\r\ners");
    ASSERT_TRUE(s.waitForText("orders")) << describeScreen(s);
    EXPECT_TRUE(run.runs().empty()) << "nothing started";
    s.send(keys::alt('r'));
    ASSERT_TRUE(s.waitUntil([&] { return run.runs().size() == 1; })) << describeScreen(s);
    EXPECT_EQ(run.runs()[0].args.at(1), "orders");
    s.send(keys::ctrlC);
    EXPECT_EQ(s.finish(), 2);
    // Bracketed paste was asked for, and turned off again at the end.
    const std::string& out = s.transcript();
    size_t on = out.rfind("\x1b[?2004h");
    ASSERT_NE(on, std::string::npos);
    EXPECT_NE(out.find("\x1b[?2004l", on), std::string::npos);
}

TEST(Typing, ANonAsciiLoginOnTheCommandLineReachesTheToolAsGiven) {
    // ü, ä, ö and ô are in code page 437; € is not.
    const std::string login = "j\xc3\xbcrgen/p\xc3\xa4ssw\xc3\xb6rd@h\xe2\x82\xacst";
    E2eRun run;
    run.recordingTool("quillet");
    ASSERT_TRUE(run.start({login}));
    ASSERT_TRUE(run.toMainScreen()) << describeScreen(run.session);
    PtySession& s = run.session;
    EXPECT_EQ(loginGivenToQuillet(run), login);

    // The new login popup shows the name as the user wrote it; confirmed
    // with name and host untouched (and the password emptied, as always),
    // the tool still gets them byte for byte.
    s.send(keys::alt('o'));
    ASSERT_TRUE(s.waitForText("New login"));
    s.send(keys::alt('n'));
    ASSERT_TRUE(s.waitForText("User name:")) << describeScreen(s);
    EXPECT_TRUE(s.screenContains("j\xc3\xbcrgen")) << describeScreen(s);
    EXPECT_TRUE(s.screenContains("h?st")) << "drawn as the code page has it\n" << describeScreen(s);
    s.send(keys::alt('l'));
    ASSERT_TRUE(s.waitForText("Logged in"));
    s.send(keys::enter);
    EXPECT_EQ(loginGivenToQuillet(run), "j\xc3\xbcrgen/@h\xe2\x82\xacst");
    s.send(keys::ctrlC);
    EXPECT_EQ(s.finish(), 2);
}

} // namespace

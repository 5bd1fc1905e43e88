// The shipped demo: its screen script, user programs, network aliases and
// stand-in tools, driven as a user would.
#include <gtest/gtest.h>

#include <csignal>

#include "e2e/e2e_support.h"

namespace {

std::string sourceDir() {
#ifdef TOLVANE_SOURCE_DIR
    return TOLVANE_SOURCE_DIR;
#else
    return ".";
#endif
}

struct DemoRun : E2eRun {
    DemoRun() : E2eRun("") {
        std::string demo = sourceDir() + "/examples/demo";
        for (const char* name : {"tolvan.scr", "toluser.scr", "config.znt"}) {
            auto text = readFile(demo + "/" + name);
            EXPECT_TRUE(text.has_value()) << demo << "/" << name;
            writeFile(dir / name, text.value_or(""));
        }
        options.env["PATH"] = demo + "/tools:/usr/bin:/bin";
    }
};

TEST(Demo, LoginWithAnAliasRunATool) {
    DemoRun run;
    ASSERT_TRUE(run.start({}));
    PtySession& s = run.session;
    ASSERT_TRUE(s.waitForText("Log in to Tolvane")) << describeScreen(s);
    s.send("scott");
    s.send(keys::tab);
    s.send("tiger");
    // F1 in the dialog: help over it, and after Esc the dialog goes on
    // where it was.
    s.send(keys::f1);
    ASSERT_TRUE(s.waitForText("Alt-L logs in, Esc cancels.")) << describeScreen(s);
    s.sendLoneEsc();
    ASSERT_TRUE(s.waitUntil([&] { return !s.screenContains("Alt-L logs in"); }))
        << describeScreen(s);
    EXPECT_TRUE(s.screenContains("Log in to Tolvane")) << describeScreen(s);
    s.send(keys::tab);
    s.send("sales");
    ASSERT_TRUE(s.waitForText("sales"));
    s.send(keys::alt('l'));
    ASSERT_TRUE(s.waitForText("You are logged in.")) << describeScreen(s);
    s.sendLoneEsc();
    ASSERT_TRUE(s.waitUntil([&] { return !s.screenContains("You are logged in."); }));
    EXPECT_TRUE(s.screenContains("Tolvane 1.04")) << describeScreen(s);
    EXPECT_EQ(s.pcAttr(4, 1), 0x2F) << "menu bar";

    s.send(keys::alt('t'));
    ASSERT_TRUE(s.waitForText("Quillet query tool")) << describeScreen(s);
    s.send(keys::alt('q'));
    ASSERT_TRUE(s.waitForText("quillet - the query tool")) << describeScreen(s);
    // The alias "sales" reaches the tool as its definition.
    EXPECT_TRUE(s.screenContains("[scott/***@tcp:sales-db.example.com:5025/sales]"))
        << describeScreen(s);
    s.send(keys::enter);
    ASSERT_TRUE(s.waitUntil([&] { return s.screenContains("Tolvane 1.04"); })) << describeScreen(s);

    // A user program with a prompt: the default table, then the login.
    s.send(keys::alt('p'));
    ASSERT_TRUE(s.waitForText("Browse a table")) << describeScreen(s);
    s.send(keys::alt('b'));
    ASSERT_TRUE(s.waitForText("Table")) << describeScreen(s);
    ASSERT_TRUE(s.waitForText("emp"));
    s.send(keys::alt('o'));
    ASSERT_TRUE(s.waitForText("Started with 2 argument(s):")) << describeScreen(s);
    EXPECT_TRUE(s.screenContains("1: [emp]"));
    EXPECT_TRUE(s.screenContains("2: [scott/***@tcp:sales-db.example.com:5025/sales]"));
    s.send(keys::enter);
    ASSERT_TRUE(s.waitUntil([&] { return s.screenContains("Tolvane 1.04"); })) << describeScreen(s);

    s.send(keys::f10);
    ASSERT_TRUE(s.waitForText("Quit Tolvane?")) << describeScreen(s);
    s.send(keys::alt('y'));
    EXPECT_EQ(s.finish(), 0);
    // The user is back on the screen the programs ran on, with their output,
    // and the launcher's screen is gone.
    EXPECT_TRUE(s.screenContains("Started with 2 argument(s):")) << describeScreen(s);
    EXPECT_FALSE(s.screenContains("Tolvane 1.04")) << describeScreen(s);
    expectModesGivenBack(s);
}

// The demo's own programs: Ctrl-E edits one, Alt-D asks first, and only
// Alt-Y deletes it from toluser.scr; an entry without a command is refused.
TEST(Demo, DeletingAProgramAsksFirstAndAnEmptyCommandIsRefused) {
    DemoRun run;
    const std::string userFile = run.dir / "toluser.scr";
    const std::string shipped = readFile(userFile).value_or("");
    ASSERT_NE(shipped.find("Nightly export,N,u,"), std::string::npos);
    ASSERT_TRUE(run.start({"scott/tiger"}));
    PtySession& s = run.session;
    ASSERT_TRUE(s.waitForText("You are logged in.")) << describeScreen(s);
    s.sendLoneEsc();
    ASSERT_TRUE(s.waitUntil([&] { return !s.screenContains("You are logged in."); }));

    auto editNightly = [&] {
        s.send(keys::alt('p'));
        if (!s.waitForText("Nightly export")) return false;
        for (int i = 0; i < 3; ++i)
            s.send(keys::down);
        s.send("\x05"); // Ctrl-E
        return s.waitForText("Change a program");
    };
    ASSERT_TRUE(editNightly()) << describeScreen(s);
    s.send(keys::alt('d'));
    ASSERT_TRUE(s.waitForText("Delete this program?")) << describeScreen(s);
    EXPECT_TRUE(s.screenContains("Nightly export"));
    EXPECT_TRUE(s.screenContains("Change a program")) << "asked over the edit popup";
    s.sendLoneEsc();
    ASSERT_TRUE(s.waitUntil([&] { return !s.screenContains("Delete this program?"); }));
    EXPECT_TRUE(s.screenContains("Change a program")) << describeScreen(s);
    EXPECT_EQ(readFile(userFile).value_or(""), shipped);

    // Emptied with Ctrl-U, the command is refused and the popup comes back.
    s.send(keys::tab);
    s.send(keys::tab);
    s.send("\x15");
    s.send(keys::alt('u'));
    ASSERT_TRUE(s.waitForText("Please give the program a command.")) << describeScreen(s);
    s.sendLoneEsc();
    ASSERT_TRUE(s.waitUntil([&] { return !s.screenContains("give the program a command"); }));
    EXPECT_TRUE(s.screenContains("Change a program")) << describeScreen(s);
    EXPECT_EQ(readFile(userFile).value_or(""), shipped);

    s.send(keys::alt('d'));
    ASSERT_TRUE(s.waitForText("Delete this program?")) << describeScreen(s);
    s.send(keys::alt('y'));
    ASSERT_TRUE(s.waitUntil([&] { return !s.screenContains("Change a program"); }))
        << describeScreen(s);
    std::string expected = shipped;
    size_t at = expected.find("Nightly export,N,u,");
    expected.erase(at, expected.find('\n', at) + 1 - at);
    EXPECT_EQ(readFile(userFile).value_or(""), expected);
    s.send(keys::ctrlC);
    EXPECT_EQ(s.finish(), 2);
}

TEST(Demo, TerminationSignalGivesTheTerminalBack) {
    DemoRun run;
    ASSERT_TRUE(run.start({"scott/tiger"}));
    PtySession& s = run.session;
    ASSERT_TRUE(s.waitForText("You are logged in.")) << describeScreen(s);
    kill(s.pid(), SIGTERM);
    EXPECT_EQ(s.finish(), 128 + SIGTERM);
    expectModesGivenBack(s);
}

} // namespace

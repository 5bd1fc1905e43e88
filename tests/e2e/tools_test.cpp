// Starting the suite's tools and the shell from the menu, on a real
// terminal: command lines, title bar, error popups, and the main screen
// coming back.
#include <gtest/gtest.h>

#include "e2e/e2e_support.h"

namespace {

bool mainScreenBack(PtySession& s) {
    return s.waitUntil([&] {
        // Three places are tested because a tool's screen differs from the main screen in several:
        // its title bar replaces the menu bar on row 1, and row 2 is blank where the shade
        // belongs.
        return s.row(1).find("Tools  Options") != std::string::npos &&
               s.screenContains("Alt and a highlighted letter") && s.cell(1, 2).text == "░";
    });
}

// Pairs a letter in the Tools pull-down with the program it must start. The letter need not occur
// in the program's name: 'e' starts zot.
struct ToolCase {
    char hotKey;
    const char* program;
};

TEST(Tools, EachToolStartsWithTheConnectStringAndTheMainScreenComesBack) {
    const ToolCase tools[] = {{'q', "quillet"}, {'b', "brisel"}, {'c', "carteo"},
                              {'s', "scrivo"},  {'i', "zin"},    {'e', "zot"}};
    E2eRun run;
    for (const ToolCase& t : tools)
        run.recordingTool(t.program);
    ASSERT_TRUE(run.start({"scott/tiger@prod"}));
    ASSERT_TRUE(run.toMainScreen()) << describeScreen(run.session);
    PtySession& s = run.session;
    size_t n = 0;
    for (const ToolCase& t : tools) {
        SCOPED_TRACE(t.program);
        s.send(keys::alt('t'));
        // "Run Report" is an item of this pull-down, so its appearance shows that the menu is open
        // and will take the hot key.
        ASSERT_TRUE(s.waitForText("Run Report")) << describeScreen(s);
        s.send(keys::alt(t.hotKey));
        // Records add up over the whole run, so the count to wait for grows with each tool: the
        // third one waits for 3 records, and back() is then its own.
        ++n;
        ASSERT_TRUE(s.waitUntil([&] { return run.runs().size() == n; })) << describeScreen(s);
        ASSERT_TRUE(mainScreenBack(s)) << describeScreen(s);
        EXPECT_FALSE(s.screenContains("Run Report")) << "the pull-down closed";
        ChildRecord r = run.runs().back();
        // This has to be an ASSERT, because the lines below index args[0] and args[1] directly.
        ASSERT_EQ(r.args.size(), 2u);
        EXPECT_NE(r.args[0].find(t.program), std::string::npos) << r.args[0];
        EXPECT_EQ(r.args[1], "scott/tiger@prod");
        EXPECT_EQ(r.cwd, run.dir.path);
        EXPECT_EQ(r.facts["tty"], "yes");
        EXPECT_EQ(r.facts["canon"], "1") << "the child gets the terminal in its normal modes";
        EXPECT_EQ(r.facts["echo"], "1");
        // Ignored signals stay ignored across exec, so a launcher that ignores SIGINT while it
        // waits has to restore the default in the child, or Ctrl-C could not end the tool.
        EXPECT_EQ(r.facts["sigint"], "default");
    }
    s.send(keys::alt('x'));
    ASSERT_TRUE(s.waitForText("Quit now?"));
    s.send(keys::alt('y'));
    EXPECT_EQ(s.finish(), 0);
    expectModesGivenBack(s);
}

TEST(Tools, TitleBarAboveTheToolsOutputAndCtrlCInsideTheTool) {
    E2eRun run;
    // The read keeps the tool running while the screen is examined and Ctrl-C is sent; without it
    // the main screen could return before the checks.
    run.scriptTool("quillet", "echo \"quillet got $1\"\nread line\necho never\n");
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.toMainScreen()) << describeScreen(run.session);
    PtySession& s = run.session;
    s.send(keys::alt('t'));
    ASSERT_TRUE(s.waitForText("Run Report"));
    s.send(keys::alt('q'));
    ASSERT_TRUE(s.waitForRow(3, "quillet got scott/tiger")) << describeScreen(s);
    // The title bar: "Quillet" centred from column 37 in style 2.
    EXPECT_EQ(s.rowText(1, 37, 43), "Quillet");
    EXPECT_EQ(s.pcAttr(1, 1), 0x2F);
    EXPECT_EQ(s.pcAttr(80, 1), 0x2F);
    EXPECT_EQ(s.row(2).find_first_not_of(' '), std::string::npos);
    EXPECT_TRUE(s.cursorVisible()) << "the child gets a visible cursor";

    // Ctrl-C ends the tool, not the launcher.
    s.send(keys::ctrlC);
    ASSERT_TRUE(mainScreenBack(s)) << describeScreen(s);
    // On the main screen Ctrl-C ends the launcher with status 2. Here the same key goes to the
    // running tool, and the launcher must still be alive afterwards.
    EXPECT_FALSE(s.exited());
    EXPECT_FALSE(s.screenContains("Cannot start")) << "a tool without error popup";
    s.send(keys::alt('x'));
    ASSERT_TRUE(s.waitForText("Quit now?")) << describeScreen(s);
    s.send(keys::alt('y'));
    EXPECT_EQ(s.finish(), 0);
    expectModesGivenBack(s);
}

TEST(Tools, FailingImportShowsItsPopupOverTheToolsOutput) {
    E2eRun run;
    run.scriptTool("zin", "echo 'zin: bad input file'\nexit 3\n");
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.toMainScreen()) << describeScreen(run.session);
    PtySession& s = run.session;
    s.send(keys::alt('t'));
    ASSERT_TRUE(s.waitForText("Run Report"));
    s.send(keys::alt('i'));
    ASSERT_TRUE(s.waitForText("Import failed")) << describeScreen(s);
    // The popup is drawn over the tool's screen without clearing it, so the output on row 3 and
    // the title on row 1 can still be read behind it.
    EXPECT_NE(s.row(3).find("zin: bad input file"), std::string::npos) << describeScreen(s);
    EXPECT_EQ(s.rowText(1, 37, 42), "Import");
    s.sendLoneEsc();
    ASSERT_TRUE(mainScreenBack(s)) << describeScreen(s);
    EXPECT_FALSE(s.screenContains("zin: bad input file"));
    s.send(keys::ctrlC);
    EXPECT_EQ(s.finish(), 2);
}

TEST(Tools, MissingProgramShowsPopSpawnErr) {
    E2eRun run; // nothing called carteo anywhere on PATH
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.toMainScreen()) << describeScreen(run.session);
    PtySession& s = run.session;
    s.send(keys::alt('t'));
    ASSERT_TRUE(s.waitForText("Run Report"));
    s.send(keys::alt('c'));
    ASSERT_TRUE(s.waitForText("Cannot start the program")) << describeScreen(s);
    s.send(keys::alt('o'));
    ASSERT_TRUE(mainScreenBack(s)) << describeScreen(s);
    s.send(keys::ctrlC);
    EXPECT_EQ(s.finish(), 2);
    expectModesGivenBack(s);
}

TEST(Tools, RunFormAsksForTheFormAndReportsAFailedRun) {
    E2eRun run;
    run.recordingTool("brisex");
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.toMainScreen()) << describeScreen(run.session);
    PtySession& s = run.session;

    s.send(keys::alt('t'));
    ASSERT_TRUE(s.waitForText("Run Report"));
    s.send(keys::alt('r'));
    ASSERT_TRUE(s.waitForText("Form to run:")) << describeScreen(s);
    s.send("orders");
    ASSERT_TRUE(s.waitForText("orders"));
    // Alt-R means two things in turn: in the pull-down it picks Run Form, and in the popup it
    // confirms the form name.
    s.send(keys::alt('r'));
    ASSERT_TRUE(s.waitUntil([&] { return run.runs().size() == 1; })) << describeScreen(s);
    ASSERT_TRUE(mainScreenBack(s)) << describeScreen(s);
    ChildRecord r = run.runs()[0];
    // Run Form passes one argument more than the other tools: the form name comes first, then the
    // connect string.
    ASSERT_EQ(r.args.size(), 3u);
    EXPECT_EQ(r.args[1], "orders");
    EXPECT_EQ(r.args[2], "scott/tiger");

    // Cancelled: nothing starts. The field starts empty each time.
    s.send(keys::alt('t'));
    ASSERT_TRUE(s.waitForText("Run Report"));
    s.send(keys::alt('r'));
    ASSERT_TRUE(s.waitForText("Form to run:"));
    EXPECT_FALSE(s.screenContains("orders")) << describeScreen(s);
    s.sendLoneEsc();
    ASSERT_TRUE(s.waitUntil([&] { return !s.screenContains("Form to run:"); }));
    // Still 1, the record of the "orders" run, so the cancelled popup added none.
    EXPECT_EQ(run.runs().size(), 1u);

    // A form that fails: popBadFrm.
    run.scriptTool("brisex", "echo \"no form $1\"\nexit 1\n");
    s.send(keys::alt('t'));
    ASSERT_TRUE(s.waitForText("Run Report"));
    s.send(keys::alt('r'));
    ASSERT_TRUE(s.waitForText("Form to run:"));
    s.send("nosuch");
    s.send(keys::alt('r'));
    ASSERT_TRUE(s.waitForText("The form did not run")) << describeScreen(s);
    EXPECT_TRUE(s.screenContains("no form nosuch"));
    // Titles start at column 40 minus half their length, rounded down: the 8 characters of "Run
    // Form" give 40 - 4 = 36, the 7 of "Quillet" 40 - 3 = 37.
    EXPECT_EQ(s.rowText(1, 36, 43), "Run Form");
    s.send(keys::alt('o'));
    ASSERT_TRUE(mainScreenBack(s)) << describeScreen(s);
    s.send(keys::ctrlC);
    EXPECT_EQ(s.finish(), 2);
}

TEST(Tools, ShellShowsItsBannerAndReturns) {
    E2eRun run;
    run.scriptTool("myshell", "echo \"shell args: $#\"\nread line\necho \"shell read $line\"\n");
    run.options.env["SHELL"] = run.bin + "/myshell";
    // nullopt removes the variable, which leaves SHELL as the one setting that names an
    // interpreter.
    run.options.env["COMSPEC"] = std::nullopt;
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.toMainScreen()) << describeScreen(run.session);
    PtySession& s = run.session;
    s.send(keys::alt('t'));
    ASSERT_TRUE(s.waitForText("Run Report"));
    s.send(keys::alt('d'));
    // Unlike the tools, the shell is started without the connect string, so $# is 0.
    ASSERT_TRUE(s.waitForText("shell args: 0")) << describeScreen(s);
    EXPECT_EQ(s.rowText(1, 36, 44), "DOS Shell");
    EXPECT_EQ(s.row(5).substr(0, 38), "*** Type exit to return to Tolvane ***");
    EXPECT_EQ(s.row(6).substr(0, 13), "shell args: 0");
    // The Enter key sends a carriage return; the terminal's normal input mode turns it into the
    // newline that ends the script's read.
    s.send("exit\r");
    ASSERT_TRUE(mainScreenBack(s)) << describeScreen(s);
    s.send(keys::alt('x'));
    ASSERT_TRUE(s.waitForText("Quit now?"));
    s.send(keys::alt('y'));
    EXPECT_EQ(s.finish(), 0);
    expectModesGivenBack(s);
}

TEST(Tools, ShellWithoutAnInterpreterShowsPopComspecErr) {
    E2eRun run;
    run.options.env["SHELL"] = std::nullopt;
    run.options.env["COMSPEC"] = std::nullopt;
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.toMainScreen()) << describeScreen(run.session);
    PtySession& s = run.session;
    s.send(keys::alt('t'));
    ASSERT_TRUE(s.waitForText("Run Report"));
    s.send(keys::alt('d'));
    ASSERT_TRUE(s.waitForText("No command interpreter")) << describeScreen(s);
    EXPECT_TRUE(s.screenContains("Run Report")) << "no title bar: the pull-down is still there";
    s.send(keys::alt('o'));
    // No child took over the screen, so it is enough to wait for the popup to go.
    ASSERT_TRUE(s.waitUntil([&] { return !s.screenContains("No command interpreter"); }));
    s.send(keys::ctrlC);
    EXPECT_EQ(s.finish(), 2);
}

// A login whose connect string would be 157 characters: no tool, form or
// user program that would get it cut is started, each says it could not be
// started, and a program that does not get the login still runs.
TEST(Tools, LaunchesThatWouldCutTheLoginStartNothingAndSaySo) {
    E2eRun run;
    for (const char* tool : {"zin", "zot", "brisex", "quillet"})
        run.recordingTool(tool);
    // The alias turns the three-letter host into 124 characters, "tcp:" and 120 letters. The
    // command line itself stays short and is accepted; only the resolved connect string is too
    // long.
    writeFile(run.dir / "config.znt", "tunnex dbname big=tcp:" + std::string(120, 'h') + "\n");
    // The fields are name, hot key, mode and command. Mode o adds the login after the last word,
    // and mode u passes it only where %USERNAME% stands, so Plain never receives it.
    writeFile(run.dir / "toluser.scr", "Connect,k,o,quillet -x\n"
                                       "Named,n,u,quillet %USERNAME%\n"
                                       "Plain,l,u,quillet -y\n");
    ASSERT_TRUE(run.start({"abcdefghijklmno/pqrstuvwxyzABCD@big"}));
    ASSERT_TRUE(run.toMainScreen()) << describeScreen(run.session);
    PtySession& s = run.session;

    struct Launch {
        const char* what;
        char heading, hotKey;
        const char* formName; // typed into the form popup first, or null
    } refused[] = {
        {"Import", 't', 'i', nullptr},    {"Export", 't', 'e', nullptr},
        {"Run Form", 't', 'r', "orders"}, {"Quillet", 't', 'q', nullptr},
        {"mode o", 'u', 'k', nullptr},    {"%USERNAME%", 'u', 'n', nullptr},
    };
    for (const Launch& l : refused) {
        SCOPED_TRACE(l.what);
        s.send(keys::alt(l.heading));
        // Each heading has its own item to wait for, since "Run Report" is in the Tools pull-down
        // and "Add program" in the User one.
        ASSERT_TRUE(s.waitForText(l.heading == 't' ? "Run Report" : "Add program"))
            << describeScreen(s);
        s.send(keys::alt(l.hotKey));
        if (l.formName) {
            ASSERT_TRUE(s.waitForText("Form to run:")) << describeScreen(s);
            s.send(l.formName);
            ASSERT_TRUE(s.waitForText(l.formName));
            s.send(keys::alt('r'));
        }
        ASSERT_TRUE(s.waitForText("Cannot start the program")) << describeScreen(s);
        // "failed" and "did not run" belong to the popups for a child that ran and returned an
        // error. Seeing either here would mean that something had been started.
        EXPECT_FALSE(s.screenContains("failed")) << describeScreen(s);
        EXPECT_FALSE(s.screenContains("did not run")) << describeScreen(s);
        s.send(keys::alt('o'));
        ASSERT_TRUE(mainScreenBack(s)) << describeScreen(s);
    }
    EXPECT_TRUE(run.runs().empty());

    s.send(keys::alt('u'));
    ASSERT_TRUE(s.waitForText("Add program"));
    s.send(keys::alt('l'));
    // The six refused launches left no record, so the first one to appear must be Plain's.
    ASSERT_TRUE(s.waitUntil([&] { return run.runs().size() == 1; })) << describeScreen(s);
    ASSERT_TRUE(mainScreenBack(s)) << describeScreen(s);
    EXPECT_EQ(run.runs()[0].args.size(), 2u);
    EXPECT_EQ(run.runs()[0].args[1], "-y");
    s.send(keys::ctrlC);
    EXPECT_EQ(s.finish(), 2);
    expectModesGivenBack(s);
}

} // namespace

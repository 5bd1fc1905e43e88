// The user's own programs and network aliases, on a real terminal: what
// the menus do, what reaches the children, and what lands in the files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <csignal>
#include <poll.h>
#include <sys/inotify.h>

#include "e2e/e2e_support.h"

namespace {

bool popupGone(PtySession& s, const char* text) {
    return s.waitUntil([&] { return !s.screenContains(text); });
}

// Opens the User pull-down and highlights its `index`th item (1-based).
bool highlightUserItem(PtySession& s, int index, const char* label) {
    s.send(keys::alt('u'));
    if (!s.waitForText("Add program")) return false;
    for (int i = 0; i < index; ++i)
        s.send(keys::down);
    return s.waitForText(label);
}

TEST(UserPrograms, AddEditAndDeleteAreWrittenToTheFile) {
    E2eRun run;
    run.recordingTool("lister");
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.toMainScreen()) << describeScreen(run.session);
    PtySession& s = run.session;
    // With none anywhere, the file is made in the user's own folder.
    const std::string userFile = run.ownUserFile;

    // Add: name, letter, command; Alt-U stores it without the login.
    s.send(keys::alt('u'));
    ASSERT_TRUE(s.waitForText("Add program"));
    s.send(keys::alt('a'));
    ASSERT_TRUE(s.waitForText("Add a program")) << describeScreen(s);
    s.send("Lister");
    s.send(keys::tab);
    s.send("l");
    s.send(keys::tab);
    s.send("lister -l");
    ASSERT_TRUE(s.waitForText("lister -l"));
    s.send(keys::alt('u'));
    ASSERT_TRUE(popupGone(s, "Add a program")) << describeScreen(s);
    ASSERT_TRUE(s.waitUntil([&] { return readFile(userFile).has_value(); }));
    EXPECT_EQ(readFile(userFile).value_or(""), "Lister,L,u,lister -l\n");
    struct stat folder {};
    ASSERT_EQ(stat((run.home + "/.config/tolvane").c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u) << "the user's own folder";
    EXPECT_FALSE(readFile(run.dir / "toluser.scr")) << "nothing in the current directory";

    // The new entry runs from the menu by its letter.
    s.send(keys::alt('u'));
    ASSERT_TRUE(s.waitForText("Lister")) << describeScreen(s);
    s.send(keys::alt('l'));
    ASSERT_TRUE(s.waitUntil([&] { return run.runs().size() == 1; })) << describeScreen(s);
    EXPECT_EQ(run.runs()[0].args, (std::vector<std::string>{run.runs()[0].args[0], "-l"}));
    ASSERT_TRUE(s.waitForText("Alt and a highlighted letter"));

    // Edit (Alt-F1 on the highlighted entry): the fields come filled in;
    // Alt-O turns it into an entry that gets the login.
    ASSERT_TRUE(highlightUserItem(s, 2, "Lister"));
    s.send(keys::altF1);
    ASSERT_TRUE(s.waitForText("Change a program")) << describeScreen(s);
    EXPECT_TRUE(s.screenContains("lister -l"));
    s.send(keys::alt('o'));
    ASSERT_TRUE(popupGone(s, "Change a program")) << describeScreen(s);
    ASSERT_TRUE(s.waitUntil([&] { return readFile(userFile) == "Lister,L,o,lister -l\n"; }))
        << readFile(userFile).value_or("(none)");
    s.send(keys::alt('u'));
    ASSERT_TRUE(s.waitForText("Lister"));
    s.send(keys::alt('l'));
    ASSERT_TRUE(s.waitUntil([&] { return run.runs().size() == 2; })) << describeScreen(s);
    EXPECT_EQ(run.runs()[1].args.size(), 3u);
    EXPECT_EQ(run.runs()[1].args.back(), "scott/tiger");
    ASSERT_TRUE(s.waitForText("Alt and a highlighted letter"));

    // Delete: Alt-D in the edit popup takes it out of the menu and the file.
    ASSERT_TRUE(highlightUserItem(s, 2, "Lister"));
    s.send(keys::altF1);
    ASSERT_TRUE(s.waitForText("Change a program"));
    s.send(keys::alt('d'));
    ASSERT_TRUE(popupGone(s, "Change a program"));
    ASSERT_TRUE(s.waitUntil([&] { return readFile(userFile) == ""; }))
        << readFile(userFile).value_or("(none)");
    s.send(keys::alt('u'));
    ASSERT_TRUE(s.waitForText("Add program"));
    EXPECT_FALSE(s.screenContains("Lister")) << describeScreen(s);
    s.send(keys::ctrlC);
    EXPECT_EQ(s.finish(), 2);
}

// Ctrl-E, the edit key of terminals without Alt-F1: on a user program it
// opens the edit popup; on an item of the script, in the same pull-down or
// another, nothing happens and the pull-down stays open.
TEST(UserPrograms, CtrlEEditsAUserProgramAndNothingElse) {
    std::string script = launcherScript;
    script.replace(script.find("@userdefs"), 0, "item About us, W, tvmAbout\n");
    E2eRun run(script);
    writeFile(run.dir / "toluser.scr", "Lister,L,u,lister -l\n");
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.toMainScreen()) << describeScreen(run.session);
    PtySession& s = run.session;
    constexpr std::string_view ctrlE = "\x05";

    // On the script's item of the User pull-down: nothing; Enter then runs it.
    ASSERT_TRUE(highlightUserItem(s, 2, "About us"));
    s.send(ctrlE);
    s.send(keys::enter);
    ASSERT_TRUE(s.waitForText("About Tolvane")) << describeScreen(s);
    EXPECT_FALSE(s.screenContains("Change a program"));
    s.send(keys::alt('o'));
    ASSERT_TRUE(popupGone(s, "About Tolvane"));

    // On an item of another pull-down: the same.
    s.send(keys::alt('o'));
    ASSERT_TRUE(s.waitForText("Network alias"));
    s.send(keys::up);
    s.send(keys::up);
    s.send(ctrlE);
    s.send(keys::enter);
    ASSERT_TRUE(s.waitForText("About Tolvane")) << describeScreen(s);
    s.send(keys::alt('o'));
    ASSERT_TRUE(popupGone(s, "About Tolvane"));

    // On the user program: its edit popup, filled in, as with Alt-F1.
    ASSERT_TRUE(highlightUserItem(s, 3, "Lister"));
    s.send(ctrlE);
    ASSERT_TRUE(s.waitForText("Change a program")) << describeScreen(s);
    EXPECT_TRUE(s.screenContains("lister -l"));
    s.sendLoneEsc();
    ASSERT_TRUE(popupGone(s, "Change a program"));
    EXPECT_FALSE(s.screenContains("Add program")) << "the pull-down closed";
    EXPECT_EQ(readFile(run.dir / "toluser.scr").value_or(""), "Lister,L,u,lister -l\n");
    s.send(keys::ctrlC);
    EXPECT_EQ(s.finish(), 2);
}

TEST(UserPrograms, AddRefusesANameWithACommaAndComesBackAsTyped) {
    E2eRun run;
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.toMainScreen()) << describeScreen(run.session);
    PtySession& s = run.session;
    s.send(keys::alt('u'));
    ASSERT_TRUE(s.waitForText("Add program"));
    s.send(keys::alt('a'));
    ASSERT_TRUE(s.waitForText("Add a program"));
    s.send("a,b");
    s.send(keys::tab);
    s.send("k");
    s.send(keys::alt('u'));
    ASSERT_TRUE(s.waitForText("No commas in the name")) << describeScreen(s);
    s.sendLoneEsc();
    ASSERT_TRUE(s.waitForText("Add a program")) << describeScreen(s);
    EXPECT_TRUE(s.screenContains("a,b")) << "the fields as typed";
    s.sendLoneEsc();
    ASSERT_TRUE(popupGone(s, "Add a program"));
    EXPECT_FALSE(readFile(run.dir / "toluser.scr").has_value()) << "nothing stored";
    s.send(keys::ctrlC);
    EXPECT_EQ(s.finish(), 2);
}

TEST(UserPrograms, PromptsAreAskedAndExpanded) {
    E2eRun run;
    run.recordingTool("lister");
    writeFile(run.dir / "toluser.scr",
              "Query,y,u,lister %Table[emp]#10% %username%\nPlain,p,O,lister one  two\n");
    ASSERT_TRUE(run.start({"scott/tiger@prod"}));
    ASSERT_TRUE(run.toMainScreen()) << describeScreen(run.session);
    PtySession& s = run.session;

    s.send(keys::alt('u'));
    ASSERT_TRUE(s.waitForText("Query")) << describeScreen(s);
    EXPECT_TRUE(s.screenContains("Plain"));
    s.send(keys::alt('y'));
    // The prompt popup: label at row 11, column 10, the field with its
    // default at column 30, OK and Cancel on row 13.
    ASSERT_TRUE(s.waitForRow(11, "Table")) << describeScreen(s);
    EXPECT_EQ(s.rowText(11, 10, 14), "Table");
    EXPECT_EQ(s.rowText(11, 30, 32), "emp");
    EXPECT_EQ(s.rowText(13, 33, 34), "OK");
    EXPECT_EQ(s.rowText(13, 45, 50), "Cancel");
    EXPECT_EQ(s.cell(8, 9).text, "╔");
    EXPECT_EQ(s.pcAttr(8, 9), 0x5F) << "style 6";
    s.send(keys::alt('c'));
    ASSERT_TRUE(popupGone(s, "Cancel"));
    EXPECT_TRUE(run.runs().empty()) << "cancelled: nothing starts";

    s.send(keys::alt('u'));
    ASSERT_TRUE(s.waitForText("Query"));
    s.send(keys::alt('y'));
    ASSERT_TRUE(s.waitForRow(11, "Table"));
    s.send(keys::alt('o'));
    ASSERT_TRUE(s.waitUntil([&] { return run.runs().size() == 1; })) << describeScreen(s);
    EXPECT_EQ(run.runs()[0].args,
              (std::vector<std::string>{run.runs()[0].args[0], "emp", "scott/tiger@prod"}));
    ASSERT_TRUE(s.waitForText("Alt and a highlighted letter"));

    // Mode "O" without %USERNAME%: the connect string after the last word.
    s.send(keys::alt('u'));
    ASSERT_TRUE(s.waitForText("Plain"));
    s.send(keys::alt('p'));
    ASSERT_TRUE(s.waitUntil([&] { return run.runs().size() == 2; })) << describeScreen(s);
    EXPECT_EQ(run.runs()[1].args,
              (std::vector<std::string>{run.runs()[1].args[0], "one", "two", "scott/tiger@prod"}));
    ASSERT_TRUE(s.waitForText("Alt and a highlighted letter"));
    s.send(keys::ctrlC);
    EXPECT_EQ(s.finish(), 2);
}

TEST(UserPrograms, FailingUserProgramShowsPopUserprogErr) {
    E2eRun run;
    run.scriptTool("failer", "echo 'failer output'\nexit 4\n");
    writeFile(run.dir / "toluser.scr", "Failer,f,u,failer\n");
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.toMainScreen()) << describeScreen(run.session);
    PtySession& s = run.session;
    s.send(keys::alt('u'));
    ASSERT_TRUE(s.waitForText("Failer"));
    s.send(keys::alt('f'));
    ASSERT_TRUE(s.waitForText("The program failed")) << describeScreen(s);
    EXPECT_TRUE(s.screenContains("failer output"));
    EXPECT_EQ(s.rowText(1, 37, 42), "Failer");
    s.send(keys::alt('o'));
    ASSERT_TRUE(s.waitForText("Alt and a highlighted letter")) << describeScreen(s);
    s.send(keys::ctrlC);
    EXPECT_EQ(s.finish(), 2);
}

TEST(NetworkAliases, AddedAliasIsAppendedAndUsedByTheNextLaunch) {
    E2eRun run;
    run.recordingTool("quillet");
    const std::string config = run.dir / "config.znt";
    writeFile(config, "# network configuration\nTUNNEX  DBNAME  test = testhost:1\n");
    ASSERT_TRUE(run.start({"scott/tiger@prod"}));
    ASSERT_TRUE(run.toMainScreen()) << describeScreen(run.session);
    PtySession& s = run.session;

    s.send(keys::alt('o'));
    ASSERT_TRUE(s.waitForText("Network alias"));
    s.send(keys::alt('w'));
    ASSERT_TRUE(s.waitForRow(9, "Network alias")) << describeScreen(s);
    s.send("prod");
    s.send(keys::tab);
    s.send("  dbserver:1521");
    ASSERT_TRUE(s.waitForText("dbserver:1521"));
    s.send(keys::alt('o'));
    ASSERT_TRUE(s.waitUntil([&] { return !s.screenContains("Alias:"); })) << describeScreen(s);
    EXPECT_EQ(readFile(config).value_or(""),
              "# network configuration\nTUNNEX  DBNAME  test = testhost:1\n"
              "tunnex dbname prod=dbserver:1521\n");

    // The login's host names the alias now.
    s.send(keys::alt('t'));
    ASSERT_TRUE(s.waitForText("Run Report"));
    s.send(keys::alt('q'));
    ASSERT_TRUE(s.waitUntil([&] { return run.runs().size() == 1; })) << describeScreen(s);
    EXPECT_EQ(run.runs()[0].args.at(1), "scott/tiger@dbserver:1521");
    ASSERT_TRUE(s.waitForText("Alt and a highlighted letter"));

    // An alias the file defines already, in another case: popDupAlias, and
    // the dialog comes back.
    s.send(keys::alt('o'));
    ASSERT_TRUE(s.waitForText("Network alias"));
    s.send(keys::alt('w'));
    ASSERT_TRUE(s.waitForText("Alias:"));
    s.send("TEST");
    s.send(keys::tab);
    s.send("elsewhere");
    s.send(keys::alt('o'));
    ASSERT_TRUE(s.waitForText("The alias exists already")) << describeScreen(s);
    s.sendLoneEsc();
    ASSERT_TRUE(s.waitForText("Alias:"));
    s.sendLoneEsc();
    ASSERT_TRUE(s.waitUntil([&] { return !s.screenContains("Alias:"); }));
    EXPECT_EQ(readFile(config).value_or("").find("elsewhere"), std::string::npos);
    s.send(keys::ctrlC);
    EXPECT_EQ(s.finish(), 2);
}

// With a configuration file that is no file of aliases: the launch gets
// the host "prod" as typed, and adding the alias prod says `failure`.
void launchAsTypedAndFailToAddProd(E2eRun& run, const char* failure) {
    PtySession& s = run.session;
    s.send(keys::alt('t'));
    ASSERT_TRUE(s.waitForText("Run Report"));
    s.send(keys::alt('q'));
    ASSERT_TRUE(s.waitUntil([&] { return run.runs().size() == 1; })) << describeScreen(s);
    EXPECT_EQ(run.runs()[0].args.at(1), "scott/tiger@prod");
    ASSERT_TRUE(s.waitForText("Alt and a highlighted letter"));

    s.send(keys::alt('o'));
    ASSERT_TRUE(s.waitForText("Network alias"));
    s.send(keys::alt('w'));
    ASSERT_TRUE(s.waitForText("Alias:"));
    s.send("prod");
    s.send(keys::tab);
    s.send("dbserver:1521");
    ASSERT_TRUE(s.waitForText("dbserver:1521"));
    s.send(keys::alt('o'));
    ASSERT_TRUE(s.waitForText(failure)) << describeScreen(s);
}

// A FIFO as the configuration file is no file of aliases: the launch goes
// ahead at once with the host as typed, Ctrl-C still ends the program, and
// an alias cannot be added there (the script has no popup for that, so the
// bottom row says it).
TEST(NetworkAliases, AFifoAsTheFileNeverHoldsTheLauncher) {
    E2eRun run;
    run.recordingTool("quillet");
    const std::string fifo = run.dir / "config.znt";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    ASSERT_TRUE(run.start({"scott/tiger@prod"}));
    ASSERT_TRUE(run.toMainScreen()) << describeScreen(run.session);
    PtySession& s = run.session;

    ASSERT_NO_FATAL_FAILURE(
        launchAsTypedAndFailToAddProd(run, "Alias not added: not a regular file"));
    s.send(keys::ctrlC);
    EXPECT_EQ(s.finish(), 2);
    struct stat st {};
    ASSERT_EQ(stat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A directory as the configuration file: the login says at once that its
// aliases are not read (a host that is no alias name gets no word), the
// launch goes ahead with the host as typed, and an alias added there says
// why it was not.
TEST(NetworkAliases, ADirectoryAsTheFileIsToldAtLoginAndRefusesTheAlias) {
    struct Case {
        const char* login;
        bool told;
    } cases[] = {{"scott/tiger@prod", true}, {"scott/tiger@t:srv", false}, {"scott/tiger", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.login);
        E2eRun run;
        run.recordingTool("quillet");
        const std::string dir = run.dir / "config.znt";
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
        ASSERT_TRUE(run.start({c.login}));
        ASSERT_TRUE(run.toMainScreen()) << describeScreen(run.session);
        PtySession& s = run.session;
        const std::string note = "Network aliases not read: Is a directory: " + dir;
        if (c.told) {
            ASSERT_TRUE(s.waitForText(note.substr(0, 80).c_str())) << describeScreen(s);
            EXPECT_EQ(s.row(25).rfind(note.substr(0, 80), 0), 0u) << describeScreen(s);
        } else {
            EXPECT_EQ(describeScreen(s).find("Network aliases"), std::string::npos)
                << describeScreen(s);
            s.send(keys::ctrlC);
            EXPECT_EQ(s.finish(), 2);
            continue;
        }
        ASSERT_NO_FATAL_FAILURE(
            launchAsTypedAndFailToAddProd(run, "Alias not added: Is a directory"));
        s.send(keys::ctrlC);
        EXPECT_EQ(s.finish(), 2);
        struct stat st {};
        ASSERT_EQ(stat(dir.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
    }
}

// Adds an entry through the add popup of a launcher on its main screen.
// Opens the add popup and fills in its fields.
bool typeIntoAddPopup(PtySession& s, const char* name, const char* letter, const char* command) {
    s.send(keys::alt('u'));
    if (!s.waitForText("Add program")) return false;
    s.send(keys::alt('a'));
    if (!s.waitForText("Add a program")) return false;
    s.send(name);
    s.send(keys::tab);
    s.send(letter);
    s.send(keys::tab);
    s.send(command);
    return s.waitForText(command);
}

bool addEntry(PtySession& s, const char* name, const char* letter, const char* command) {
    if (!typeIntoAddPopup(s, name, letter, command)) return false;
    s.send(keys::alt('u'));
    return popupGone(s, "Add a program");
}

bool fileBecomes(PtySession& s, const std::string& path, const std::string& text) {
    return s.waitUntil([&] { return readFile(path) == text; });
}

// A second launcher in the same directory as `run`, on its main screen.
bool startBeside(const E2eRun& run, PtySession& other) {
    PtyOptions options = run.options;
    options.args = {"scott/tiger"};
    if (!other.start(options) || !other.waitForText("Logged in")) return false;
    other.send(keys::enter);
    return other.waitUntil([&] {
        return !other.screenContains("Logged in") &&
               other.screenContains("Alt and a highlighted letter");
    });
}

TEST(UserPrograms, TwoLaunchersOnOneFileLoseNoChange) {
    E2eRun run;
    const std::string userFile = run.dir / "toluser.scr";
    writeFile(userFile, "# both\nOld,O,u,old\n");
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.toMainScreen()) << describeScreen(run.session);
    PtySession& a = run.session;
    PtySession b;
    ASSERT_TRUE(startBeside(run, b)) << describeScreen(b);

    ASSERT_TRUE(addEntry(a, "FromA", "f", "cmda")) << describeScreen(a);
    ASSERT_TRUE(fileBecomes(a, userFile, "# both\nOld,O,u,old\nFromA,F,u,cmda\n"));
    ASSERT_TRUE(addEntry(b, "FromB", "g", "cmdb")) << describeScreen(b);
    ASSERT_TRUE(fileBecomes(b, userFile, "# both\nOld,O,u,old\nFromA,F,u,cmda\nFromB,G,u,cmdb\n"))
        << readFile(userFile).value_or("(none)");

    // B's menu was rebuilt from the file: A's entry is there. B deletes it.
    ASSERT_TRUE(highlightUserItem(b, 3, "FromA")) << describeScreen(b);
    EXPECT_TRUE(b.screenContains("FromB"));
    b.send(keys::altF1);
    ASSERT_TRUE(b.waitForText("Change a program")) << describeScreen(b);
    ASSERT_TRUE(b.screenContains("FromA"));
    b.send(keys::alt('d'));
    ASSERT_TRUE(popupGone(b, "Change a program"));
    ASSERT_TRUE(fileBecomes(b, userFile, "# both\nOld,O,u,old\nFromB,G,u,cmdb\n"))
        << readFile(userFile).value_or("(none)");

    // A still shows FromA; changing it now finds it gone: an error, the
    // file stays as B left it, and A's menu keeps the change.
    ASSERT_TRUE(highlightUserItem(a, 3, "FromA")) << describeScreen(a);
    a.send(keys::altF1);
    ASSERT_TRUE(a.waitForText("Change a program")) << describeScreen(a);
    a.send("x");
    a.send(keys::alt('u'));
    ASSERT_TRUE(a.waitForText("Cannot write toluser.scr")) << describeScreen(a);
    a.sendLoneEsc();
    ASSERT_TRUE(popupGone(a, "Cannot write toluser.scr"));
    EXPECT_EQ(readFile(userFile), "# both\nOld,O,u,old\nFromB,G,u,cmdb\n");
    // A's menu now shows the file too.
    a.send(keys::alt('u'));
    ASSERT_TRUE(a.waitForText("FromB")) << describeScreen(a);
    EXPECT_TRUE(a.screenContains("xromA")) << describeScreen(a); // typed over the F

    a.send(keys::ctrlC);
    EXPECT_EQ(a.finish(), 2);
    b.send(keys::ctrlC);
    EXPECT_EQ(b.finish(), 2);
}

// A hot key that the other launcher gave an entry meanwhile is refused as
// one of the menu: the add popup comes back as typed, and the menu shows
// the other entry.
TEST(UserPrograms, TwoLaunchersCannotGiveTwoEntriesOneHotKey) {
    E2eRun run;
    run.recordingTool("lister");
    const std::string userFile = run.dir / "toluser.scr";
    writeFile(userFile, "");
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.toMainScreen()) << describeScreen(run.session);
    PtySession& a = run.session;
    PtySession b;
    ASSERT_TRUE(startBeside(run, b)) << describeScreen(b);

    ASSERT_TRUE(addEntry(a, "FromA", "k", "lister a")) << describeScreen(a);
    ASSERT_TRUE(fileBecomes(a, userFile, "FromA,K,u,lister a\n"));
    ASSERT_TRUE(typeIntoAddPopup(b, "FromB", "k", "lister b")) << describeScreen(b);
    b.send(keys::alt('u'));
    ASSERT_TRUE(b.waitForText("Same key as another entry")) << describeScreen(b);
    b.sendLoneEsc();
    ASSERT_TRUE(b.waitUntil([&] {
        return !b.screenContains("Same key as another entry") && b.screenContains("Add a program");
    })) << describeScreen(b);
    EXPECT_TRUE(b.screenContains("FromB")) << "the fields as typed";
    EXPECT_TRUE(b.screenContains("lister b"));
    EXPECT_EQ(readFile(userFile), "FromA,K,u,lister a\n");

    // Another letter goes in; Alt-K in B's menu is A's entry.
    b.send(keys::tab);
    b.send(keys::del);
    b.send("j");
    b.send(keys::alt('u'));
    ASSERT_TRUE(popupGone(b, "Add a program")) << describeScreen(b);
    ASSERT_TRUE(fileBecomes(b, userFile, "FromA,K,u,lister a\nFromB,J,u,lister b\n"))
        << readFile(userFile).value_or("(none)");
    b.send(keys::alt('u'));
    ASSERT_TRUE(b.waitForText("FromA")) << describeScreen(b);
    b.send(keys::alt('k'));
    ASSERT_TRUE(b.waitUntil([&] { return run.runs().size() == 1; })) << describeScreen(b);
    EXPECT_EQ(run.runs()[0].args.back(), "a");

    a.send(keys::ctrlC);
    EXPECT_EQ(a.finish(), 2);
    b.send(keys::ctrlC);
    EXPECT_EQ(b.finish(), 2);
}

// SIGTERM while a save writes its new file: the program ends by it, the file
// is whole (as it was, or with the new entry), and no temporary file is left
// beside it.
TEST(UserPrograms, EndedBySignalDuringASaveLeavesNoTemporaryFile) {
    E2eRun run;
    const std::string userFile = run.dir / "toluser.scr";
    std::string old = "Old,O,u,old\n"; // large, so that writing it takes a while
    for (int i = 0; i < 100000; ++i)
        old += "# comment line " + std::to_string(i) + "\n";
    writeFile(userFile, old);
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.toMainScreen()) << describeScreen(run.session);
    PtySession& s = run.session;
    ASSERT_TRUE(typeIntoAddPopup(s, "New", "n", "new")) << describeScreen(s);

    // The signal goes as soon as the temporary file appears.
    int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, run.dir.path.c_str(), IN_CREATE), 0);
    s.send(keys::alt('u'));
    pollfd p{watch, POLLIN, 0};
    bool signalled = false;
    while (!signalled && poll(&p, 1, 8000) == 1) {
        alignas(inotify_event) char buf[4096];
        ssize_t n = read(watch, buf, sizeof buf);
        for (ssize_t at = 0; at < n;) {
            auto* e = reinterpret_cast<inotify_event*>(buf + at);
            if (e->len && std::string(e->name).rfind("toluser.scr.", 0) == 0 && !signalled)
                signalled = kill(s.pid(), SIGTERM) == 0;
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
    close(watch);
    ASSERT_TRUE(signalled) << "no temporary file was made";
    EXPECT_EQ(s.finish(), 128 + SIGTERM);
    std::optional<std::string> now = readFile(userFile);
    EXPECT_TRUE(now == old || now == old + "New,N,u,new\n") << "the file is whole";
    EXPECT_EQ(filesIn(run.dir.path),
              (std::vector<std::string>{"bin", "toluser.scr", "tolvan.scr"}));
}

// TOLVANE_USERFILE naming what no program can be read from or written to (a
// directory, a fifo): the user is told so on the bottom row once the main
// screen is up, and a save fails with the file popup and the reason, the
// entry kept in the menu and the thing named left as it was.
TEST(UserPrograms, AUserFileThatCannotBeReadIsToldOfAndASaveIntoItFails) {
    struct Case {
        const char* what;
        const char* reason;
        bool directory; // else a fifo
    };
    const Case cases[] = {
        {"a directory", "Is a directory", true},
        {"a fifo", "not a regular file", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        E2eRun run;
        const std::string named = run.dir / "programs";
        if (c.directory) {
            ASSERT_EQ(mkdir(named.c_str(), 0755), 0);
            writeFile(named + "/keep", "kept\n");
        } else {
            ASSERT_EQ(mkfifo(named.c_str(), 0644), 0);
        }
        run.options.env["TOLVANE_USERFILE"] = named;
        ASSERT_TRUE(run.start());
        const std::string note = std::string("Your programs were not read: ") + c.reason + ": ";
        // The row shows as much of the path as fits.
        auto shownOnRow = [](const std::string& text) { return text.substr(0, 80); };
        ASSERT_TRUE(run.session.waitForRow(25, shownOnRow(note + named)))
            << describeScreen(run.session);
        ASSERT_TRUE(run.toMainScreen()) << describeScreen(run.session);
        PtySession& s = run.session;
        EXPECT_EQ(s.row(25).rfind(note, 0), 0u) << "the note stays under the login popup";

        ASSERT_TRUE(typeIntoAddPopup(s, "Lister", "l", "ls -l")) << describeScreen(s);
        s.send(keys::alt('u'));
        ASSERT_TRUE(s.waitForText("Cannot write toluser.scr")) << describeScreen(s);
        s.sendLoneEsc();
        ASSERT_TRUE(
            s.waitForRow(25, shownOnRow(std::string("Not written: ") + c.reason + ": " + named)))
            << describeScreen(s);
        // The menu has the entry for this session.
        s.send(keys::alt('u'));
        ASSERT_TRUE(s.waitForText("Lister")) << describeScreen(s);
        s.sendLoneEsc();

        s.send(keys::ctrlC);
        EXPECT_EQ(s.finish(), 2);
        struct stat st {};
        ASSERT_EQ(stat(named.c_str(), &st), 0);
        EXPECT_EQ(S_ISDIR(st.st_mode), c.directory);
        EXPECT_EQ(S_ISFIFO(st.st_mode), !c.directory);
        if (c.directory) {
            EXPECT_EQ(filesIn(named), std::vector<std::string>{"keep"});
        }
        EXPECT_EQ(filesIn(run.dir.path),
                  (std::vector<std::string>{"bin", "programs", "tolvan.scr"}));
    }
}

} // namespace

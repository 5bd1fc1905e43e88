// The built program started as a process before any terminal is involved:
// finding the screen script, and what a missing or faulty script prints and
// which status it ends with. Standard output goes through a pipe.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/command_run.h"
#include "support/files.h"
#include "support/test_scope.h"

namespace {

using RunResult = CommandResult;

std::string tvmPath() {
    const char* build = std::getenv("TOLVANE_BUILD_DIR");
    return build ? std::string(build) + "/tvm" : std::string();
}

// Runs tvm in `cwd` with exactly `env` as its environment, in a session of
// its own (so it has no controlling terminal), stdin from /dev/null.
RunResult runTvm(const std::string& cwd, const std::vector<std::string>& env,
                 const std::vector<std::string>& args = {}) {
    std::vector<std::string> argv{tvmPath()};
    argv.insert(argv.end(), args.begin(), args.end());
    return runCommand(argv, env, cwd, false);
}

const char* const goodScript = "screen mainScreen, Launcher\n"
                               "menu\n"
                               "heading Options, O\n"
                               "item Quit, X, tvmQuit\n"
                               "end menu\n"
                               "end screen\n"
                               "popup popLogin, 8, 20, 6, 40\n"
                               "field 3, 15, 15, fldUserName, 15\n"
                               "selection ALT-L, 0, 6, 10, Login\n"
                               "end popup\n";

class EntryProcessTest : public ::testing::Test {
  protected:
    TempDir dir{"tolvane-entry"};
    std::string work = dir / "work"; // the child's current directory
    std::string bin = dir / "bin";   // a PATH directory

    void SetUp() override {
        if (tvmPath().empty() || access(tvmPath().c_str(), X_OK) != 0)
            GTEST_SKIP() << "TOLVANE_BUILD_DIR/tvm not available";
        ASSERT_EQ(mkdir(work.c_str(), 0755), 0);
        ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
    }
    std::vector<std::string> pathEnv() const { return {"PATH=" + bin, "TERM=dumb"}; }
};

TEST_F(EntryProcessTest, MissingScript) {
    RunResult r = runTvm(work, pathEnv());
    EXPECT_EQ(r.output, "Unable to open tolvan.scr\n");
    EXPECT_EQ(r.status, 1);
    // Without PATH at all.
    r = runTvm(work, {"TERM=dumb"});
    EXPECT_EQ(r.output, "Unable to open tolvan.scr\n");
    EXPECT_EQ(r.status, 1);
}

// The messages of a script not found: the file TOLVANE_SCRIPT names, and
// another user's tolvan.scr in the current directory, which is not read.
TEST_F(EntryProcessTest, MissingScriptMessagesNameWhatWasLookedFor) {
    RunResult r = runTvm(work, {"PATH=" + bin, "TERM=dumb", "TOLVANE_SCRIPT=" + dir / "none.scr"});
    EXPECT_EQ(r.output, "Unable to open " + dir / "none.scr" + "\n");
    EXPECT_EQ(r.status, 1);
    if (geteuid() != 0) GTEST_SKIP() << "another user's file is made as root";
    writeFile(work + "/tolvan.scr", goodScript);
    ASSERT_EQ(chown((work + "/tolvan.scr").c_str(), 65534, 65534), 0);
    r = runTvm(work, pathEnv());
    EXPECT_EQ(r.output,
              "Unable to open tolvan.scr (skipped ./tolvan.scr: owned by another user)\n");
    EXPECT_EQ(r.status, 1);
}

// A script that is there but cannot be read is told apart from one that is
// not there: the reason follows the name.
TEST_F(EntryProcessTest, AScriptThatCannotBeReadSaysWhy) {
    const std::string named = dir / "named";
    struct Case {
        const char* what;
        std::vector<std::string> env;
        std::string make; // "dir" or "fifo" at `at`
        std::string at;
        std::string output;
    } cases[] = {
        {"the named file a directory",
         {"TOLVANE_SCRIPT=" + named},
         "dir",
         named,
         "Unable to open " + named + ": Is a directory\n"},
        {"the named file a fifo",
         {"TOLVANE_SCRIPT=" + named},
         "fifo",
         named,
         "Unable to open " + named + ": not a regular file\n"},
        {"the named file not there",
         {"TOLVANE_SCRIPT=" + named},
         "",
         named,
         "Unable to open " + named + "\n"},
        {"a directory here, nothing along PATH",
         {},
         "dir",
         work + "/tolvan.scr",
         "Unable to open tolvan.scr (skipped ./tolvan.scr: Is a directory)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.make == "dir") {
            ASSERT_EQ(mkdir(c.at.c_str(), 0755), 0);
        } else if (c.make == "fifo") {
            ASSERT_EQ(mkfifo(c.at.c_str(), 0644), 0);
        }
        std::vector<std::string> env = pathEnv();
        env.insert(env.end(), c.env.begin(), c.env.end());
        RunResult r = runTvm(work, env);
        EXPECT_EQ(r.output, c.output);
        EXPECT_EQ(r.status, 1);
        if (!c.make.empty()) {
            ASSERT_EQ(remove(c.at.c_str()), 0);
        }
    }
}

// A wrong command line gets the usage line and status 1 also where there is
// no terminal to draw the main screen on: the terminal would not mend it.
TEST_F(EntryProcessTest, AWrongCommandLineWithoutATerminalGetsTheUsageLine) {
    writeFile(work + "/tolvan.scr", goodScript);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"a", "b"}, {"scott/tiger", "extra"}, {"scott"}}) {
        SCOPED_TRACE(args[0]);
        RunResult r = runTvm(work, pathEnv(), args);
        EXPECT_EQ(r.output, "usage:  tvm [username/password[@host]]\n");
        EXPECT_EQ(r.status, 1);
    }
    // A right one goes on to the terminal, which this process has none of.
    RunResult r = runTvm(work, pathEnv(), {"scott/tiger"});
    EXPECT_EQ(r.output.find("usage"), std::string::npos) << r.output;
}

// A login shell's -c COMMAND (ssh host command, scp, sftp) gets one line on
// standard error and status 1, before anything else: nothing on standard
// output, no script looked for, no menu.
TEST_F(EntryProcessTest, ACommandAskedOfTheLoginShellIsRefused) {
    writeFile(work + "/tolvan.scr", goodScript);
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"-c", "scp -f x"}, {"-c"}, {"-c", "true", "extra"}}) {
        SCOPED_TRACE(args.size());
        std::vector<std::string> argv{tvmPath()};
        argv.insert(argv.end(), args.begin(), args.end());
        RunResult both = runCommand(argv, pathEnv(), work, true);
        EXPECT_EQ(both.output, "tvm: a menu, not a command shell: -c is refused\n");
        EXPECT_EQ(both.status, 1);
        RunResult out = runTvm(work, pathEnv(), args);
        EXPECT_EQ(out.output, "");
        EXPECT_EQ(out.status, 1);
    }
}

// --help and --version are answered before the script is looked for, so
// even where none is found, or a broken one would be read; any other
// command line finds the script first.
TEST_F(EntryProcessTest, HelpAndVersionComeBeforeTheScript) {
    struct Case {
        std::vector<std::string> args;
        const char* output;
        int status;
    } cases[] = {
        {{"--help"},
         "usage:  tvm [username/password[@host]]\n"
         "Keys, the screen script and the files it reads: man tvm\n",
         0},
        {{"--version"}, "tvm 1.04\n", 0},
        {{"--help", "scott/tiger"}, "Unable to open tolvan.scr\n", 1},
        {{"--versions"}, "Unable to open tolvan.scr\n", 1},
        {{"-h"}, "Unable to open tolvan.scr\n", 1},
    };
    for (const Case& c : cases) {
        RunResult r = runTvm(work, pathEnv(), c.args);
        EXPECT_EQ(r.output, c.output) << c.args[0];
        EXPECT_EQ(r.status, c.status) << c.args[0];
    }
    writeFile(work + "/tolvan.scr", "screen mainScreen\n");
    RunResult r = runTvm(work, pathEnv(), {"--version"});
    EXPECT_EQ(r.output, "tvm 1.04\n");
    EXPECT_EQ(r.status, 0);
}

// The closing line names the file to mend as it was found and its physical
// line; the line shows its control characters and never sends them.
TEST_F(EntryProcessTest, ScriptErrorsPrintTheLineAndEndWithStatus2) {
    struct Case {
        const char* title;
        std::string script;
        const char* userFile; // null: none
        std::string output;
    } cases[] = {
        {"missing comma", "screen mainScreen\n", nullptr,
         "scrrd: Error 5 in line:\nscreen mainScreen\n\nError 5 reading tolvan.scr, line 1\n"},
        {"tab shown in the line", "  screen s,\n\tfield 1, 1, 5, fldNope\n", nullptr,
         "scrrd: Error 9 in line:\n^Ifield 1, 1, 5, fldNope\n\nError 9 reading tolvan.scr, "
         "line 2\n"},
        {"end of file counts the last line", "screen s,\r\ntext 1, 1, x\r\n\r\n# end\r\n", nullptr,
         "scrrd: Error 1 in line:\n# end\n\nError 1 reading tolvan.scr, line 4\n"},
        {"unknown line without its report", "screen\tmainScreen, Launcher\n", nullptr,
         "Error 3 reading tolvan.scr, line 1\n"},
        {"unknown line after blank lines", "screen s,\n\n\nbogus line\n", nullptr,
         "Error 3 reading tolvan.scr, line 4\n"},
        // Code page 437 text comes back out as UTF-8.
        {"box drawing", "screen \u250C\u2500\u2510\n", nullptr,
         "scrrd: Error 5 in line:\nscreen \u250C\u2500\u2510\n\nError 5 reading tolvan.scr, "
         "line 1\n"},
        // What would set the window title, write the clipboard, ring and
        // erase the screen.
        {"terminal controls in the line",
         "screen s\x1b]0;owned\x07\x1b]52;c;eA==\x1b\\\x1b[2J\x7f\n", nullptr,
         "scrrd: Error 5 in line:\nscreen s^[]0;owned^G^[]52;c;eA==^[\\^[[2J^?\n\n"
         "Error 5 reading tolvan.scr, line 1\n"},
        // The rest of a line longer than 254 characters is the line it came
        // from.
        {"piece of a split line",
         "screen s,\n# one\ntext 1, 1, " + std::string(250, 'x') + "bad \n", nullptr,
         "Error 3 reading tolvan.scr, line 3\n"},
        {"line of the user-program file",
         "screen s,\nmenu\nheading P, P\nitem Add, A, tvmAdd\n@userdefs\nend menu\nend screen\n",
         "# mine\nEdit,E,o,vi\nBroken\x1b[5m,B\n",
         "scrrd: Error 5 in line:\nBroken^[[5m,B\n\nError 5 reading toluser.scr, line 3\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        writeFile(work + "/tolvan.scr", c.script);
        std::remove((work + "/toluser.scr").c_str());
        if (c.userFile) writeFile(work + "/toluser.scr", c.userFile);
        RunResult r = runTvm(work, pathEnv());
        EXPECT_EQ(r.output, c.output);
        EXPECT_EQ(r.status, 2);
    }
}

TEST_F(EntryProcessTest, ScriptAlongPathAndCurrentDirectoryFirst) {
    std::string empty = dir / "empty";
    ASSERT_EQ(mkdir(empty.c_str(), 0755), 0);
    writeFile(bin + "/tolvan.scr", "text 1, 1, outside\n");
    std::vector<std::string> env{"PATH= " + empty + " :" + bin + ":" + work, "TERM=dumb"};
    RunResult r = runTvm(work, env);
    // The message names the file where it was found.
    EXPECT_EQ(r.output, "scrrd: Error 6 in line:\ntext 1, 1, outside\n\nError 6 reading " + bin +
                            "/tolvan.scr, line 1\n");
    EXPECT_EQ(r.status, 2);

    writeFile(work + "/tolvan.scr", "screen here\n");
    r = runTvm(work, env);
    EXPECT_EQ(r.output,
              "scrrd: Error 5 in line:\nscreen here\n\nError 5 reading tolvan.scr, line 1\n");
    EXPECT_EQ(r.status, 2);
}

// A script without what the start needs is refused before any terminal is
// looked for: one line each, status 2. A login on the command line needs no
// login popup.
TEST_F(EntryProcessTest, ScriptWithoutTheMainScreenOrTheLoginPopupEndsWithStatus2) {
    const std::string withoutLogin = "screen mainScreen, Launcher\nend screen\n";
    const std::string typo = std::string(goodScript).replace(7, 10, "MainScreen");
    struct Case {
        const char* title;
        std::string script;
        std::vector<std::string> args;
        std::string output;
        int status;
    } cases[] = {
        {"no main screen",
         "popup popLogin, 1, 1, 1, 1\nend popup\n",
         {},
         "Can't find screen called \"mainScreen\"\n",
         2},
        {"main screen spelt otherwise", typo, {}, "Can't find screen called \"mainScreen\"\n", 2},
        {"no login popup", withoutLogin, {}, "Unable to find popup named \"popLogin\"\n", 2},
        {"neither",
         "screen s,\nend screen\n",
         {},
         "Can't find screen called \"mainScreen\"\nUnable to find popup named \"popLogin\"\n",
         2},
        {"no login popup, login on the command line", withoutLogin, {"scott/tiger"}, "", 1},
        {"no main screen, login on the command line",
         "screen s,\nend screen\n",
         {"scott/tiger"},
         "Can't find screen called \"mainScreen\"\n",
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        writeFile(work + "/tolvan.scr", c.script);
        RunResult r = runTvm(work, pathEnv(), c.args);
        EXPECT_EQ(r.status, c.status) << r.output;
        if (c.status == 2)
            EXPECT_EQ(r.output, c.output);
        else // on to the terminal, which this process has none of
            EXPECT_EQ(r.output.find("Unable to find"), std::string::npos) << r.output;
    }
}

TEST_F(EntryProcessTest, GoodScriptGoesOnToTheMainScreen) {
    writeFile(work + "/tolvan.scr", goodScript);
    RunResult r = runTvm(work, pathEnv());
    // Nothing about the script is printed. Without a terminal the main
    // screen cannot be shown: either the program ends there at once, or it
    // says it has no terminal and ends with status 1.
    EXPECT_EQ(r.output.find("tolvan.scr"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("scrrd"), std::string::npos) << r.output;
    if (r.output.empty())
        EXPECT_EQ(r.status, 0);
    else
        EXPECT_EQ(r.status, 1) << r.output;
}

} // namespace

// A missing or faulty screen script, before any terminal is set up.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "e2e/e2e_support.h"
#include "support/files.h"

namespace {

TEST(ScriptLoading, MissingScriptPrintsItsLineAndEndsWithStatus1) {
    E2eRun run("");
    ASSERT_TRUE(run.start());
    PtySession& s = run.session;
    EXPECT_EQ(s.finish(), 1);
    EXPECT_EQ(s.row(1).substr(0, 25), "Unable to open tolvan.scr");
    expectModesGivenBack(s);
}

// A FIFO under the name of a screen script is no script: the search goes on
// past it, and the program neither waits on it nor reads it.
TEST(ScriptLoading, AFifoUnderAScriptsNameNeverHoldsTheProgram) {
    {
        E2eRun run("");
        ASSERT_EQ(mkfifo((run.dir / "tolvan.scr").c_str(), 0666), 0);
        ASSERT_TRUE(run.start());
        PtySession& s = run.session;
        EXPECT_EQ(s.finish(), 1) << describeScreen(s);
        EXPECT_EQ(s.row(1).substr(0, 25), "Unable to open tolvan.scr");
    }
    {
        // The script from PATH; the user programs' file counts as absent.
        E2eRun run("");
        ASSERT_EQ(mkfifo((run.dir / "tolvan.scr").c_str(), 0666), 0);
        ASSERT_EQ(mkfifo((run.dir / "toluser.scr").c_str(), 0666), 0);
        writeFile(run.bin + "/tolvan.scr", launcherScript);
        ASSERT_TRUE(run.start());
        ASSERT_TRUE(run.toMainScreen()) << describeScreen(run.session);
        PtySession& s = run.session;
        s.send(keys::alt('x'));
        ASSERT_TRUE(s.waitForText("Quit now?")) << describeScreen(s);
        s.send(keys::alt('y'));
        EXPECT_EQ(s.finish(), 0);
    }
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

TEST(ScriptLoading, WithoutATerminalTheProgramSaysWhyAndEndsWithStatus1) {
    // A good script, but no terminal: standard input and output are pipes
    // and the process has no controlling terminal.
    E2eRun run;
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    std::string tvm = buildDir() + "/tvm";
    pid_t pid = fork();
    if (pid == 0) {
        setsid();
        int nul = open("/dev/null", O_RDONLY);
        dup2(nul, 0);
        dup2(out[1], 1);
        dup2(out[1], 2);
        close(out[0]);
        if (chdir(run.dir.path.c_str()) != 0) _exit(126);
        std::string term = "TERM=xterm-256color";
        char* envp[] = {term.data(), nullptr};
        char* argv[] = {tvm.data(), const_cast<char*>("scott/tiger"), nullptr};
        execve(tvm.c_str(), argv, envp);
        _exit(127);
    }
    close(out[1]);
    std::string text = readToEnd(out[0]);
    close(out[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    ASSERT_TRUE(WIFEXITED(st));
    EXPECT_EQ(WEXITSTATUS(st), 1);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.find('\n'), text.size() - 1) << "one line: " << text;
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << "no escape sequences: " << text;
}

} // namespace

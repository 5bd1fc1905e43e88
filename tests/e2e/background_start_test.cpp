// Started in the background of a shell with job control (`tvm &`), the
// launcher leaves the terminal alone, stopped, until the shell brings it to
// the foreground; then it takes the terminal and draws. The job_shell
// fixture plays the shell and writes nothing to the terminal, so every byte
// that arrives there is the launcher's.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <sstream>
#include <unistd.h>

#include "e2e/e2e_support.h"
#include "support/process_facts.h"

namespace {

struct BackgroundRun : E2eRun {
    std::string report = dir / "jobs.report";
    pid_t shell = -1; // the process that takes the fixture's commands
    pid_t job = -1;   // tvm

    // `flags` go to job_shell (--orphan, --foreground).
    bool startAsJob(std::vector<std::string> flags = {}) {
        options.program = fixtureDir() + "/job_shell";
        options.args = std::move(flags);
        for (std::string arg : {report, buildDir() + "/tvm", std::string("scott/tiger")})
            options.args.push_back(arg);
        if (!session.start(options)) return false;
        return session.waitUntilShown(
            [&] {
                readPids();
                return shell > 0 && job > 0;
            },
            5000);
    }

    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::istringstream in(readFile(report).value_or(""));
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }
    int timesReported(const std::string& line) const {
        int n = 0;
        for (const std::string& l : lines())
            n += l == line;
        return n;
    }
    // Waits until the fixture has reported `line` `times` times.
    bool reported(const std::string& line, int times = 1, int timeoutMs = 8000) {
        return session.waitUntilShown([&] { return timesReported(line) >= times; }, timeoutMs);
    }
    std::string reportText() const { return readFile(report).value_or("(no report)"); }

    void readPids() {
        for (const std::string& l : lines()) {
            if (l.rfind("shell ", 0) == 0) shell = std::atoi(l.c_str() + 6);
            if (l.rfind("job ", 0) == 0) job = std::atoi(l.c_str() + 4);
        }
    }
};

bool mainScreenShown(const PtySession& s) {
    return s.screenContains("Tools  Options") && s.screenContains("Alt and a highlighted letter");
}

// Stopped in the background, the terminal as it was and not a byte on it.
void expectStoppedAndUntouched(BackgroundRun& run) {
    PtySession& s = run.session;
    EXPECT_EQ(processState(run.job), 'T');
    s.settle(1000);
    EXPECT_EQ(s.transcript(), "") << "nothing written from the background";
    expectModesAsAtStart(s);
    EXPECT_FALSE(s.altScreen());
}

TEST(BackgroundStart, StopsUntouchedUntilTheShellBringsItToTheForeground) {
    struct ForegroundCase {
        const char* what;
        bool continuedInBackground; // `bg` first: it stops again
        bool resized;               // the terminal resized while it waited
    };
    const ForegroundCase cases[] = {
        {"fg", false, false},
        {"bg, then fg", true, false},
        {"resized while stopped, then fg", false, true},
    };
    for (const ForegroundCase& c : cases) {
        SCOPED_TRACE(c.what);
        BackgroundRun run;
        ASSERT_TRUE(run.startAsJob()) << run.reportText();
        PtySession& s = run.session;
        ASSERT_TRUE(run.reported("stopped TTOU")) << run.reportText();
        expectStoppedAndUntouched(run);

        if (c.continuedInBackground) {
            kill(run.job, SIGCONT);
            ASSERT_TRUE(run.reported("stopped TTOU", 2)) << run.reportText();
            expectStoppedAndUntouched(run);
        }
        if (c.resized) s.resize(100, 30);

        kill(run.shell, SIGUSR1);
        ASSERT_TRUE(run.reported("foreground")) << run.reportText();
        ASSERT_TRUE(run.toMainScreen()) << describeScreen(s);
        auto m = s.modes();
        ASSERT_TRUE(m.has_value());
        EXPECT_FALSE(m->c_lflag & (ICANON | ECHO | ISIG)) << "raw mode";
        EXPECT_TRUE(s.altScreen());
        // Drawn for the terminal's size when it came to the foreground: in
        // the middle of the larger one.
        int menuRow = c.resized ? 3 : 1;
        EXPECT_NE(s.row(menuRow).find("Tools  Options"), std::string::npos) << describeScreen(s);
        if (c.resized) {
            EXPECT_EQ(s.row(1).find_first_not_of(' '), std::string::npos) << describeScreen(s);
        }
        s.send(keys::alt('t'));
        ASSERT_TRUE(s.waitForText("Run Report")) << "keys reach it";

        s.send(keys::ctrlC);
        ASSERT_TRUE(run.reported("exited 2")) << run.reportText();
        EXPECT_EQ(s.finish(), 0);
        expectModesAsAtStart(s);
        EXPECT_FALSE(s.altScreen());
        EXPECT_TRUE(s.cursorVisible());
    }
}

// Asked to end while it waits (`kill %1`: the signal, then SIGCONT), it ends
// by the signal; it had nothing to give back.
TEST(BackgroundStart, EndsWhileStoppedLeavingTheTerminalAsItWas) {
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sigabbrev_np(sig));
        BackgroundRun run;
        ASSERT_TRUE(run.startAsJob()) << run.reportText();
        PtySession& s = run.session;
        ASSERT_TRUE(run.reported("stopped TTOU")) << run.reportText();
        kill(run.job, sig);
        kill(run.job, SIGCONT);
        ASSERT_TRUE(run.reported(std::string("killed ") + sigabbrev_np(sig))) << run.reportText();
        EXPECT_EQ(run.timesReported("stopped TTOU"), 1) << run.reportText();
        EXPECT_EQ(s.finish(), 0);
        EXPECT_EQ(s.transcript(), "");
        expectModesAsAtStart(s);
    }
}

// The shell ends while the job waits (`exit` twice): the job's group is
// orphaned with a member stopped, so the system hangs it up and continues
// it, and it ends, the terminal as it was.
TEST(BackgroundStart, EndsWhenTheShellEndsWhileItWaits) {
    BackgroundRun run;
    ASSERT_TRUE(run.startAsJob()) << run.reportText();
    PtySession& s = run.session;
    ASSERT_TRUE(run.reported("stopped TTOU")) << run.reportText();
    kill(run.shell, SIGKILL);
    // The terminal may close before it ends: polled, not waited on.
    auto gone = [&] {
        char state = processState(run.job);
        return state == 0 || state == 'Z';
    };
    for (int waited = 0; waited < 5000 && !gone(); waited += 10)
        usleep(10000);
    EXPECT_TRUE(gone()) << "the job still runs, state " << processState(run.job);
    s.finish();
    EXPECT_EQ(s.transcript(), "");
    expectModesAsAtStart(s);
}

// Stopped with a child (Ctrl-Z) and continued in the background (`bg`):
// when the child ends there, the launcher takes nothing back and stops
// until it is in the foreground again, then draws its screen.
TEST(BackgroundStart, ContinuedInTheBackgroundWithAChildTakesNothingBackThere) {
    BackgroundRun run;
    std::string go = run.dir / "go";
    run.scriptTool("quillet", "echo quillet runs\nwhile [ ! -e '" + go +
                                  "' ]; do sleep 0.05; done\necho quillet ends\n");
    ASSERT_TRUE(run.startAsJob({"--foreground"})) << run.reportText();
    PtySession& s = run.session;
    ASSERT_TRUE(run.toMainScreen()) << describeScreen(s);
    s.send(keys::alt('t'));
    ASSERT_TRUE(s.waitForText("Run Report"));
    s.send("q");
    ASSERT_TRUE(s.waitForText("quillet runs")) << describeScreen(s);

    s.send("\x1a"); // Ctrl-Z, to the child's cooked terminal
    ASSERT_TRUE(s.waitUntil([&] { return processState(run.job) == 'T'; })) << run.reportText();
    kill(run.shell, SIGUSR2);
    ASSERT_TRUE(run.reported("background")) << run.reportText();
    auto before = s.modes();
    ASSERT_TRUE(before.has_value());
    size_t mark = s.transcript().size();
    killpg(run.job, SIGCONT);
    writeFile(go, "");
    ASSERT_TRUE(run.reported("stopped TTOU")) << run.reportText();
    s.settle(1000);
    EXPECT_EQ(s.transcript().substr(mark), "quillet ends\r\n") << "only the child's output";
    auto after = s.modes();
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->c_lflag, before->c_lflag);
    EXPECT_EQ(after->c_iflag, before->c_iflag);

    kill(run.shell, SIGUSR1);
    ASSERT_TRUE(s.waitForText("Alt and a highlighted letter")) << describeScreen(s);
    auto m = s.modes();
    ASSERT_TRUE(m.has_value());
    EXPECT_FALSE(m->c_lflag & (ICANON | ECHO | ISIG)) << "raw mode";
    s.send(keys::ctrlC);
    ASSERT_TRUE(run.reported("exited 2")) << run.reportText();
    EXPECT_EQ(s.finish(), 0);
    expectModesAsAtStart(s);
}

// Stopped by SIGSTOP (which it cannot see) and continued in the background:
// it gives the screen back at once and stops until the foreground. The
// modes are put back only where they are still its own: a shell that set
// its line editor's meanwhile keeps them.
TEST(BackgroundStart, ContinuedInTheBackgroundAfterSigstopLeavesTheShellsModes) {
    for (bool lineEditor : {false, true}) {
        SCOPED_TRACE(lineEditor ? "the shell sets its modes" : "the shell sets none");
        BackgroundRun run;
        std::vector<std::string> flags = {"--foreground"};
        if (lineEditor) flags.push_back("--line-editor");
        ASSERT_TRUE(run.startAsJob(flags)) << run.reportText();
        PtySession& s = run.session;
        ASSERT_TRUE(run.toMainScreen()) << describeScreen(s);
        kill(run.job, SIGSTOP);
        ASSERT_TRUE(run.reported("stopped STOP")) << run.reportText();
        kill(run.shell, SIGUSR2);
        ASSERT_TRUE(run.reported("background")) << run.reportText();
        auto shells = s.modes();
        ASSERT_TRUE(shells.has_value());
        kill(run.job, SIGCONT);
        ASSERT_TRUE(run.reported("stopped TTOU")) << run.reportText();
        ASSERT_TRUE(s.waitUntil([&] { return !s.altScreen(); })) << "the screen given back";
        EXPECT_TRUE(s.cursorVisible());
        if (lineEditor) {
            auto now = s.modes();
            ASSERT_TRUE(now.has_value());
            EXPECT_EQ(now->c_lflag, shells->c_lflag);
            EXPECT_EQ(now->c_iflag, shells->c_iflag);
        } else {
            expectModesAsAtStart(s);
        }

        kill(run.shell, SIGUSR1);
        ASSERT_TRUE(s.waitUntil([&] { return s.altScreen() && mainScreenShown(s); }))
            << describeScreen(s);
        s.send(keys::ctrlC);
        ASSERT_TRUE(run.reported("exited 2")) << run.reportText();
        EXPECT_EQ(s.finish(), 0);
    }
}

// Where no shell could ever bring it to the foreground (its process group
// is orphaned), it does not wait: it says why and ends with status 1, the
// terminal as it was.
TEST(BackgroundStart, InAnOrphanedGroupEndsWithAReason) {
    BackgroundRun run;
    ASSERT_TRUE(run.startAsJob({"--orphan"})) << run.reportText();
    PtySession& s = run.session;
    ASSERT_TRUE(run.reported("exited 1")) << run.reportText();
    EXPECT_EQ(run.timesReported("stopped TTOU"), 0) << run.reportText();
    EXPECT_EQ(s.finish(), 0);
    EXPECT_NE(s.transcript().find("no terminal: in the background, and no shell can bring this "
                                  "program to the foreground\r\n"),
              std::string::npos)
        << s.transcript();
    EXPECT_EQ(s.transcript().find('\x1b'), std::string::npos) << "no escape sequence";
    expectModesAsAtStart(s);
}

// Running in the foreground of an orphaned group, stopped (SIGSTOP) and
// continued in the background: the terminal is given back, and as nothing
// can bring the launcher to the foreground again it says why and ends.
TEST(BackgroundStart, ContinuedInTheBackgroundOfAnOrphanedGroupEndsWithAReason) {
    BackgroundRun run;
    ASSERT_TRUE(run.startAsJob({"--orphan", "--foreground"})) << run.reportText();
    PtySession& s = run.session;
    ASSERT_TRUE(run.toMainScreen()) << describeScreen(s);
    kill(run.job, SIGSTOP);
    ASSERT_TRUE(run.reported("stopped STOP")) << run.reportText();
    kill(run.shell, SIGUSR2);
    ASSERT_TRUE(run.reported("background")) << run.reportText();
    size_t mark = s.transcript().size();
    kill(run.job, SIGCONT);
    ASSERT_TRUE(run.reported("exited 1")) << run.reportText();
    EXPECT_EQ(s.finish(), 0);
    EXPECT_NE(s.transcript().find("no terminal: in the background", mark), std::string::npos)
        << s.transcript().substr(mark);
    expectModesGivenBack(s);
    expectModesAsAtStart(s);
    EXPECT_FALSE(s.altScreen());
}

} // namespace

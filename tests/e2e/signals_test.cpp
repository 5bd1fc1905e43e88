// Signals sent to the real program from outside, and stops from a shell with
// job control: the terminal is always given back in its start-up modes, no
// child outlives the launcher, and after a stop the launcher takes the
// terminal again and draws its screen anew.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

#include "e2e/e2e_support.h"
#include "platform/host/file_rewrite.h"
#include "platform/host/signals.h"
#include "support/case_name.h"
#include "support/file_lock.h"
#include "support/process_facts.h"

namespace {

void expectStartupModes(const PtySession& s) {
    expectModesAsAtStart(s);
    EXPECT_TRUE(s.cursorVisible());
    EXPECT_FALSE(s.altScreen()) << "the normal screen";
}

bool processGone(pid_t pid) {
    char state = processState(pid);
    return state == 0 || state == 'Z';
}

// Polls (the terminal is closed by now, so no screen to wait on) until the
// process has gone or the deadline has passed.
bool goneWithin(pid_t pid, int ms) {
    for (int waited = 0; waited < ms; waited += 10) {
        if (processGone(pid)) return true;
        usleep(10000);
    }
    return processGone(pid);
}

// The first child of `parent`, -1 when none comes.
pid_t childOf(PtySession& s, pid_t parent) {
    pid_t found = -1;
    s.waitUntil([&] { return (found = firstChild(parent)) > 0; }, 5000);
    return found;
}

// The pid a stand-in tool wrote, once it has.
pid_t toolPid(PtySession& s, const std::string& file) {
    pid_t pid = -1;
    s.waitUntil([&] {
        auto text = readFile(file);
        pid = text ? std::atoi(text->c_str()) : -1;
        return pid > 0;
    });
    return pid;
}

bool mainScreenShown(const PtySession& s) {
    return s.row(1).find("Tools  Options") != std::string::npos &&
           s.screenContains("Alt and a highlighted letter");
}

// Where the launcher is when the signal comes.
enum class Place { MainScreen, Field, Child };

struct SignalCase {
    std::string name;
    int sig;
    bool exits;       // ends with status 128 + sig rather than by the signal
    bool duringChild; // SIGQUIT is ignored while a child runs, as system() does
};

std::vector<SignalCase> terminatingSignals() {
    std::vector<SignalCase> cases = {{"SIGHUP", SIGHUP, true, true},
                                     {"SIGTERM", SIGTERM, true, true}};
    for (int sig : {SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGPOLL, SIGPWR,
                    SIGSTKFLT, SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS})
        cases.push_back({std::string("SIG") + sigabbrev_np(sig), sig, false, true});
    cases.push_back({"SIGRTMIN", SIGRTMIN, false, true});
    cases.push_back({"SIGRTMAX", SIGRTMAX, false, true});
    cases.push_back({"SIGQUIT", SIGQUIT, false, false});
    return cases;
}

void PrintTo(const SignalCase& c, std::ostream* os) {
    *os << c.name;
}

class TerminatingSignal : public testing::TestWithParam<SignalCase> {};

TEST_P(TerminatingSignal, GivesTheTerminalBackAndEndsTheProgramAndItsChild) {
    const SignalCase& c = GetParam();
    // No core files from the signals that would write one (inherited by the
    // program and its child).
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    for (Place place : {Place::MainScreen, Place::Field, Place::Child}) {
        if (place == Place::Child && !c.duringChild) continue;
        SCOPED_TRACE(place == Place::MainScreen ? "main screen"
                     : place == Place::Field    ? "in a field"
                                                : "while a child runs");
        E2eRun run;
        std::string pidFile = run.dir / "tool.pid";
        // The child leaves the terminal as a full-screen program does while
        // it runs: raw input, its alternate screen, mouse reports.
        run.scriptTool("quillet", "stty raw -echo\nprintf '\\033[?1049h\\033[?1000h'\n"
                                  "echo $$ > '" + pidFile + "'\nexec sleep 30\n");
        ASSERT_TRUE(run.start());
        ASSERT_TRUE(run.toMainScreen()) << describeScreen(run.session);
        PtySession& s = run.session;
        pid_t child = -1;
        if (place == Place::Field) {
            s.send(keys::alt('o'));
            ASSERT_TRUE(s.waitForText("New login"));
            s.send(keys::alt('n'));
            ASSERT_TRUE(s.waitForText("User name:")) << describeScreen(s);
            s.send("x");
            ASSERT_TRUE(s.waitForText("xcott")) << describeScreen(s);
        } else if (place == Place::Child) {
            s.send(keys::alt('t'));
            ASSERT_TRUE(s.waitForText("Run Report"));
            s.send(keys::alt('q'));
            child = toolPid(s, pidFile);
            ASSERT_GT(child, 0);
        }
        kill(s.pid(), c.sig);
        s.finish();
        int st = s.waitStatus();
        if (c.exits) {
            ASSERT_TRUE(WIFEXITED(st)) << st;
            EXPECT_EQ(WEXITSTATUS(st), 128 + c.sig);
        } else {
            ASSERT_TRUE(WIFSIGNALED(st)) << st;
            EXPECT_EQ(WTERMSIG(st), c.sig);
        }
        expectStartupModes(s);
        EXPECT_EQ(s.mouseMode(), VTERM_PROP_MOUSE_NONE) << "mouse reports off";
        if (child > 0) {
            EXPECT_TRUE(goneWithin(child, 3000)) << "the child is left running";
            kill(child, SIGKILL);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminatingSignal, testing::ValuesIn(terminatingSignals()),
                         CaseName{});

// A signal that comes the moment the first frame shows, while the launcher
// may still be putting its handlers in place: none is lost, each acts as it
// does later.
TEST(Signals, ArrivingWithTheFirstFrameActAsEver) {
    struct Case {
        const char* what;
        int sig;
        int status; // finish()'s: the exit status, or 128 + the signal
    };
    const Case cases[] = {
        {"SIGTERM", SIGTERM, 128 + SIGTERM},
        {"SIGHUP", SIGHUP, 128 + SIGHUP},
        {"SIGUSR1", SIGUSR1, 128 + SIGUSR1},
        {"SIGQUIT", SIGQUIT, 128 + SIGQUIT},
        {"SIGINT", SIGINT, 2},
    };
    rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        E2eRun run;
        ASSERT_TRUE(run.start());
        PtySession& s = run.session;
        ASSERT_TRUE(s.waitUntilShown([&] { return s.screenContains("Tools"); }));
        kill(s.pid(), c.sig);
        EXPECT_EQ(s.finish(), c.status);
        expectModesGivenBack(s);
        EXPECT_FALSE(s.altScreen()) << "the normal screen";
    }
}

TEST(Signals, BrokenPipeAndFileSizeLimitAreIgnored) {
    E2eRun run;
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.toMainScreen()) << describeScreen(run.session);
    PtySession& s = run.session;
    kill(s.pid(), SIGPIPE);
    kill(s.pid(), SIGXFSZ);
    s.send(keys::alt('t'));
    ASSERT_TRUE(s.waitForText("Run Report")) << "still running";
    s.send(keys::ctrlC);
    EXPECT_EQ(s.finish(), 2);
}

TEST(Signals, ChildIgnoringHangUpDoesNotKeepTheLauncherAlive) {
    for (int sig : {SIGHUP, SIGTERM}) {
        SCOPED_TRACE(sig);
        E2eRun run;
        std::string pidFile = run.dir / "tool.pid";
        run.scriptTool("quillet", "trap '' HUP TERM\necho $$ > '" + pidFile +
                                      "'\nwhile :; do sleep 1; done\n");
        ASSERT_TRUE(run.start());
        ASSERT_TRUE(run.toMainScreen()) << describeScreen(run.session);
        PtySession& s = run.session;
        s.send(keys::alt('t'));
        ASSERT_TRUE(s.waitForText("Run Report"));
        s.send(keys::alt('q'));
        pid_t child = toolPid(s, pidFile);
        ASSERT_GT(child, 0);
        kill(s.pid(), sig);
        // The child would run for ever; the launcher ends after its grace
        // (a second), long before this deadline.
        EXPECT_TRUE(s.waitUntil([&] { return processState(s.pid()) == 'Z'; }, 4000))
            << "the launcher is still running";
        kill(child, SIGKILL); // it holds the terminal open
        EXPECT_EQ(s.finish(), 128 + sig);
        expectStartupModes(s);
    }
}

// tvm started from an interactive shell with job control, as a user does.
struct ShellRun : E2eRun {
    // `redirect` is added to the command line ("< /dev/null").
    bool startUnderShell(const std::string& redirect = "") {
        options.program = "/bin/bash";
        options.args = {"--norc", "--noprofile", "-i"};
        options.env["PS1"] = "$ ";
        if (!session.start(options)) return false;
        if (!session.waitForText("$ ")) return false;
        session.send(buildDir() + "/tvm scott/tiger " + redirect + "\r");
        return toMainScreen();
    }
};

TEST(Signals, StopAndFgTakeTheTerminalBackAndRepaint) {
    struct StopCase {
        const char* what;
        int sig;
        Place place;
    };
    const StopCase cases[] = {
        {"SIGTSTP at the main screen", SIGTSTP, Place::MainScreen},
        {"SIGTSTP in a field", SIGTSTP, Place::Field},
        {"SIGSTOP at the main screen", SIGSTOP, Place::MainScreen},
        {"SIGSTOP in a field", SIGSTOP, Place::Field},
        {"SIGTTIN at the main screen", SIGTTIN, Place::MainScreen},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.what);
        ShellRun run;
        ASSERT_TRUE(run.startUnderShell()) << describeScreen(run.session);
        PtySession& s = run.session;
        pid_t tvm = childOf(s, s.pid());
        ASSERT_GT(tvm, 0);
        if (c.place == Place::Field) {
            s.send(keys::alt('o'));
            ASSERT_TRUE(s.waitForText("New login"));
            s.send(keys::alt('n'));
            ASSERT_TRUE(s.waitForText("User name:")) << describeScreen(s);
        }
        std::string before = s.screenText();

        kill(tvm, c.sig);
        ASSERT_TRUE(s.waitUntil([&] { return processState(tvm) == 'T'; }));
        ASSERT_TRUE(s.waitForText("Stopped")) << describeScreen(s);
        if (c.sig != SIGSTOP) {
            EXPECT_FALSE(s.altScreen()) << "the shell's screen";
            EXPECT_TRUE(s.cursorVisible());
        }

        s.send("fg\r");
        ASSERT_TRUE(s.waitUntil([&] { return s.screenText() == before; }))
            << "the whole screen drawn again:\n"
            << describeScreen(s);
        auto m = s.modes();
        ASSERT_TRUE(m.has_value());
        EXPECT_FALSE(m->c_lflag & (ICANON | ECHO | ISIG)) << "raw again";
        if (c.place == Place::Field) {
            s.send("x");
            ASSERT_TRUE(s.waitForText("xcott")) << describeScreen(s);
            s.sendLoneEsc();
            ASSERT_TRUE(s.waitUntil([&] { return !s.screenContains("User name:"); }));
        }
        s.send(keys::alt('t'));
        ASSERT_TRUE(s.waitForText("Run Report")) << "Alt keys work again";
        s.send(keys::ctrlC);
        ASSERT_TRUE(s.waitUntil([&] { return processGone(tvm); }));
        ASSERT_TRUE(s.waitForText("$ "));
        s.send("exit\r");
        s.finish();
    }
}

// A stop while a save waits for another program's lock on the file: the
// terminal is given back and the process stops at once, not once the wait
// is over; stopped by SIGSTOP and continued in the background, it gives the
// terminal back and stops at once too. After fg the wait runs out and the
// save says so.
TEST(Signals, StopWhileASaveWaitsForALockGivesTheTerminalBackAtOnce) {
    struct StopCase {
        const char* what;
        int sig;
    };
    for (const StopCase& c :
         {StopCase{"SIGTSTP", SIGTSTP}, StopCase{"SIGSTOP, then bg", SIGSTOP}}) {
        SCOPED_TRACE(c.what);
        ShellRun run;
        const std::string file = run.dir / "toluser.scr";
        writeFile(file, "Old,O,u,old\n");
        ASSERT_TRUE(run.startUnderShell()) << describeScreen(run.session);
        PtySession& s = run.session;
        pid_t tvm = childOf(s, s.pid());
        ASSERT_GT(tvm, 0);
        LockHolder holder(file);
        ASSERT_TRUE(holder.locked);
        s.send(keys::alt('u'));
        ASSERT_TRUE(s.waitForText("Add program"));
        s.send(keys::alt('a'));
        ASSERT_TRUE(s.waitForText("Add a program"));
        s.send("New\tn\tnew");
        ASSERT_TRUE(s.waitForText("new"));
        s.send(keys::alt('u'));
        ASSERT_TRUE(s.waitUntil([&] { return hasFileOpen(tvm, file); })) << "the save waits";

        const long long sent = nowMs();
        kill(tvm, c.sig);
        if (c.sig == SIGSTOP) {
            ASSERT_TRUE(s.waitUntil([&] { return processState(tvm) == 'T'; }));
            kill(tvm, SIGCONT); // continued, but not in the foreground
        }
        ASSERT_TRUE(s.waitUntil([&] { return !s.altScreen() && processState(tvm) == 'T'; }))
            << describeScreen(s);
        EXPECT_LT(nowMs() - sent, lockWaitLimitMs / 2) << "before the wait was over";
        // The shell said "Stopped" for SIGSTOP while the launcher's screen
        // was still up; for SIGTSTP it says it now.
        if (c.sig == SIGTSTP) {
            ASSERT_TRUE(s.waitForText("Stopped")) << describeScreen(s);
        }

        s.send("fg\r");
        ASSERT_TRUE(s.waitForText("Cannot write toluser.scr", lockWaitLimitMs + 5000))
            << describeScreen(s);
        EXPECT_TRUE(s.altScreen());
        s.send(keys::ctrlC);
        ASSERT_TRUE(s.waitUntil([&] { return processGone(tvm); }));
        ASSERT_TRUE(s.waitForText("$ "));
        s.send("exit\r");
        s.finish();
        EXPECT_EQ(readFile(file), "Old,O,u,old\n");
    }
}

TEST(Signals, StopWhileAChildRunsStopsBothAndIsHarmless) {
    // Ctrl-Z typed to the child stops the whole job; a stop sent to the
    // launcher alone stops the child with it; fg continues both. (SIGSTOP
    // to the launcher alone cannot be seen: the child reads on meanwhile.)
    struct StopCase {
        const char* what;
        int sig; // 0: Ctrl-Z typed
    };
    for (const StopCase& c : {StopCase{"Ctrl-Z", 0}, StopCase{"SIGTSTP to tvm", SIGTSTP}}) {
        SCOPED_TRACE(c.what);
        ShellRun run;
        std::string pidFile = run.dir / "tool.pid";
        run.scriptTool("quillet", "echo $$ > '" + pidFile +
                                      "'\necho 'quillet waits'\nread line\n"
                                      "echo \"quillet got $line\"\nsleep 1\n");
        ASSERT_TRUE(run.startUnderShell()) << describeScreen(run.session);
        PtySession& s = run.session;
        pid_t tvm = childOf(s, s.pid());
        ASSERT_GT(tvm, 0);
        s.send(keys::alt('t'));
        ASSERT_TRUE(s.waitForText("Run Report"));
        s.send(keys::alt('q'));
        ASSERT_TRUE(s.waitForText("quillet waits")) << describeScreen(s);
        pid_t tool = toolPid(s, pidFile);
        ASSERT_GT(tool, 0);
        if (c.sig)
            kill(tvm, c.sig);
        else
            s.send("\x1a");
        ASSERT_TRUE(s.waitForText("Stopped")) << describeScreen(s);
        ASSERT_TRUE(s.waitUntil([&] { return processState(tool) == 'T'; }))
            << "the child stops too";
        s.send("fg\r");
        ASSERT_TRUE(s.waitUntil([&] {
            return processState(tool) != 'T' && processState(tvm) != 'T';
        })) << describeScreen(s);
        s.send("hello\r");
        ASSERT_TRUE(s.waitForText("quillet got hello")) << describeScreen(s);
        ASSERT_TRUE(s.waitUntil([&] { return mainScreenShown(s); })) << describeScreen(s);
        s.send(keys::alt('t'));
        ASSERT_TRUE(s.waitForText("Run Report")) << describeScreen(s);
        s.send(keys::ctrlC);
        ASSERT_TRUE(s.waitUntil([&] { return processGone(tvm); }));
        s.send("exit\r");
        s.finish();
    }
}

// A command shell that stops on its own: the own_job fixture takes the
// terminal for a process group of its own first, as an interactive shell's
// suspend does; the script stays in the launcher's group. Both say "own job
// stops", "own job continued..." and, after reading a line, "own job read".
void useStoppingShell(E2eRun& run, bool ownGroup) {
    std::string shell = fixtureDir() + "/own_job";
    if (!ownGroup) {
        shell = run.bin + "/stopper";
        run.scriptTool("stopper", "echo 'own job stops'\nkill -STOP $$\necho 'own job continued'\n"
                                  "read line\necho \"own job read $line\"\n");
    }
    run.options.env["SHELL"] = shell;
    run.options.env["COMSPEC"] = std::nullopt;
}

void startStoppingShell(PtySession& s) {
    s.send(keys::alt('t'));
    ASSERT_TRUE(s.waitForText("Run Report")) << describeScreen(s);
    s.send(keys::alt('d'));
    ASSERT_TRUE(s.waitForText("own job stops")) << describeScreen(s);
}

// Once continued: the child has the foreground (the fixture: its own modes
// too) and reads from the terminal; when it ends, the launcher has the
// foreground and its main screen again.
void expectStoppingShellGoesOnAndEnds(PtySession& s, pid_t tvm, pid_t jobGroup, bool ownGroup) {
    ASSERT_TRUE(s.waitForText(ownGroup ? "own job continued: foreground 1, echo off 1"
                                       : "own job continued"))
        << describeScreen(s);
    EXPECT_EQ(s.foregroundGroup(), jobGroup) << "the child's group holds the terminal";
    s.send("hello\r");
    ASSERT_TRUE(s.waitUntil([&] { return mainScreenShown(s); })) << describeScreen(s);
    EXPECT_NE(s.transcript().find("own job read hello"), std::string::npos);
    EXPECT_EQ(s.foregroundGroup(), getpgid(tvm)) << "the launcher's group holds the terminal";
    s.send(keys::alt('t'));
    ASSERT_TRUE(s.waitForText("Run Report")) << "keys reach the launcher again";
}

// A child that stops on its own leaves nobody reading the terminal: the
// launcher stops after it, so the shell it was started from takes the
// terminal, and once continued in the foreground it gives the terminal back
// to the child and continues it. Continued in the background instead, it
// stops again until brought to the foreground.
TEST(Signals, ChildStoppingOnItsOwnStopsTheLauncherAfterIt) {
    struct ContinueCase {
        const char* what;
        bool ownGroup;
        bool inBackgroundFirst;
        const char* redirect = ""; // the launcher's: then it opens /dev/tty
    };
    const ContinueCase cases[] = {
        {"a group of its own, fg", true, false},
        {"a group of its own, bg then fg", true, true},
        {"a group of its own, standard input no terminal", true, false, "< /dev/null"},
        {"the launcher's group, fg", false, false},
    };
    for (const ContinueCase& c : cases) {
        SCOPED_TRACE(c.what);
        ShellRun run;
        useStoppingShell(run, c.ownGroup);
        ASSERT_TRUE(run.startUnderShell(c.redirect)) << describeScreen(run.session);
        PtySession& s = run.session;
        pid_t tvm = childOf(s, s.pid());
        ASSERT_GT(tvm, 0);
        startStoppingShell(s);
        pid_t job = firstChild(tvm);
        ASSERT_GT(job, 0);
        pid_t jobGroup = getpgid(job);
        ASSERT_TRUE(s.waitUntil([&] { return processState(tvm) == 'T'; }))
            << "the launcher stops rather than waits:\n"
            << describeScreen(s);
        ASSERT_TRUE(s.waitForText("Stopped")) << describeScreen(s);
        EXPECT_EQ(processState(job), 'T');
        EXPECT_EQ(s.foregroundGroup(), s.pid()) << "the shell has the terminal";

        if (c.inBackgroundFirst) {
            size_t mark = s.transcript().size();
            s.send("bg\r");
            // The shell tells of the new stop before a later prompt.
            auto toldOfStop = [&] {
                return s.transcript().find("Stopped", mark) != std::string::npos;
            };
            for (int i = 0; i < 40 && !toldOfStop(); ++i) {
                s.send("\r");
                s.settle();
            }
            ASSERT_TRUE(toldOfStop()) << s.transcript();
            EXPECT_EQ(processState(job), 'T') << "not continued from the background";
            EXPECT_EQ(s.foregroundGroup(), s.pid()) << "the shell keeps the terminal";
        }
        s.send("fg\r");
        expectStoppingShellGoesOnAndEnds(s, tvm, jobGroup, c.ownGroup);
        s.send(keys::ctrlC);
        ASSERT_TRUE(s.waitUntil([&] { return processGone(tvm); }));
        ASSERT_TRUE(s.waitForText("$ "));
        s.send("exit\r");
        s.finish();
    }
}

// Started where no shell could continue it (as the session's first
// program, or from a script that is), the launcher cannot stop: it hands the
// terminal straight back to the child and continues it.
TEST(Signals, ChildStoppingOnItsOwnGoesOnWhereTheLauncherCannotStop) {
    for (bool ownGroup : {true, false}) {
        SCOPED_TRACE(ownGroup ? "a group of its own" : "the launcher's group");
        E2eRun run;
        useStoppingShell(run, ownGroup);
        ASSERT_TRUE(run.start());
        ASSERT_TRUE(run.toMainScreen()) << describeScreen(run.session);
        PtySession& s = run.session;
        startStoppingShell(s);
        pid_t job = firstChild(s.pid());
        ASSERT_GT(job, 0);
        pid_t jobGroup = getpgid(job);
        ASSERT_GT(jobGroup, 0);
        expectStoppingShellGoesOnAndEnds(s, s.pid(), jobGroup, ownGroup);
        s.send(keys::ctrlC);
        EXPECT_EQ(s.finish(), 2);
        expectStartupModes(s);
    }
}

} // namespace

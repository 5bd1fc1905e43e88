// The program's signals in two steps: every signal from outside held back
// at first, with no handler in place, then every handler installed and what
// came meanwhile delivered to it, none lost and none acting otherwise. Each
// case runs in a child of its own, as the handlers are the process's.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "platform/host/signals.h"
#include "support/case_name.h"
#include "support/files.h"

namespace {

// What a signal raised while held back does once the rest is installed.
enum class Outcome { Ends, Interrupts, Resizes, Stops, Ignored, Crashes };

struct HeldCase {
    std::string name;
    int sig;
    Outcome outcome;
};

void PrintTo(const HeldCase& c, std::ostream* os) {
    *os << c.name;
}

struct ChildResult {
    int status = 0;
    std::string reset; // what the crash handler wrote
};

int crashPipe = -1;
void writeReset() {
    (void)!write(crashPipe, "RESET", 5);
}

// Runs `body` in a child that holds its signals back and whose crash
// handler, once installed, writes "RESET" to a pipe; its return value is the
// child's exit status.
template <typename Body> ChildResult inChild(Body body) {
    int fds[2];
    EXPECT_EQ(pipe(fds), 0);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        signalsHold();
        crashPipe = fds[1];
        signalsSetCrashRestore(writeReset);
        _exit(body());
    }
    close(fds[1]);
    ChildResult r;
    r.reset = readToEnd(fds[0]);
    close(fds[0]);
    waitpid(pid, &r.status, 0);
    return r;
}

bool isPending(int sig) {
    sigset_t pending;
    sigpending(&pending);
    return sigismember(&pending, sig) == 1;
}

bool anyNote() {
    return signalPendingEnd() != 0 || signalTakeInterrupt() || signalTakeResize() ||
           signalTakeStop() != 0;
}

class HeldBackSignal : public testing::TestWithParam<HeldCase> {};

TEST_P(HeldBackSignal, WaitsForItsHandlerAndThenActsAsEver) {
    const HeldCase c = GetParam();
    ChildResult r = inChild([&] {
        raise(c.sig);
        if (anyNote()) return 10;         // handled before its handler was in place
        if (!isPending(c.sig)) return 11; // lost, or acted on by the default action
        if (!signalsInstall()) return 19;
        if (isPending(c.sig)) return 12;
        switch (c.outcome) {
        case Outcome::Ends:
            return signalPendingEnd() == c.sig ? 0 : 13;
        case Outcome::Interrupts:
            return signalTakeInterrupt() && !anyNote() ? 0 : 14;
        case Outcome::Resizes:
            return signalTakeResize() && !anyNote() ? 0 : 15;
        case Outcome::Stops:
            return signalTakeStop() == c.sig && !anyNote() ? 0 : 16;
        case Outcome::Ignored:
        case Outcome::Crashes:
            return anyNote() ? 17 : 0;
        }
        return 18;
    });
    if (c.outcome == Outcome::Crashes) {
        ASSERT_TRUE(WIFSIGNALED(r.status)) << r.status;
        EXPECT_EQ(WTERMSIG(r.status), c.sig);
        EXPECT_EQ(r.reset, "RESET") << "the terminal given back";
    } else {
        ASSERT_TRUE(WIFEXITED(r.status)) << r.status;
        EXPECT_EQ(WEXITSTATUS(r.status), 0);
        EXPECT_EQ(r.reset, "");
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, HeldBackSignal,
                         testing::Values(HeldCase{"SIGTERM", SIGTERM, Outcome::Ends},
                                         HeldCase{"SIGHUP", SIGHUP, Outcome::Ends},
                                         HeldCase{"SIGUSR1", SIGUSR1, Outcome::Ends},
                                         HeldCase{"SIGRTMAX", SIGRTMAX, Outcome::Ends},
                                         HeldCase{"SIGINT", SIGINT, Outcome::Interrupts},
                                         HeldCase{"SIGWINCH", SIGWINCH, Outcome::Resizes},
                                         HeldCase{"SIGTSTP", SIGTSTP, Outcome::Stops},
                                         HeldCase{"SIGPIPE", SIGPIPE, Outcome::Ignored},
                                         HeldCase{"SIGXFSZ", SIGXFSZ, Outcome::Ignored},
                                         HeldCase{"SIGQUIT", SIGQUIT, Outcome::Crashes},
                                         HeldCase{"SIGSEGV", SIGSEGV, Outcome::Crashes},
                                         HeldCase{"SIGABRT", SIGABRT, Outcome::Crashes},
                                         HeldCase{"SIGSYS", SIGSYS, Outcome::Crashes}),
                         CaseName{});

// A write to a page that is only readable: a fault, as a bug would make it.
[[noreturn]] void fault() {
    void* page = mmap(nullptr, 4096, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *static_cast<volatile char*>(page) = 1;
    _exit(21);
}

// Installed, each crash signal gives the terminal back and ends the process
// by itself.
TEST(Signals, CrashSignalsGiveTheTerminalBackOnceInstalled) {
    for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP, SIGSYS}) {
        ChildResult r = inChild([&] {
            signalsInstall();
            raise(sig);
            return 20;
        });
        ASSERT_TRUE(WIFSIGNALED(r.status)) << sigabbrev_np(sig) << " " << r.status;
        EXPECT_EQ(WTERMSIG(r.status), sig) << sigabbrev_np(sig);
        EXPECT_EQ(r.reset, "RESET") << sigabbrev_np(sig);
    }
    ChildResult faulted = inChild([]() -> int {
        signalsInstall();
        fault();
    });
    ASSERT_TRUE(WIFSIGNALED(faulted.status)) << faulted.status;
    EXPECT_EQ(WTERMSIG(faulted.status), SIGSEGV);
    EXPECT_EQ(faulted.reset, "RESET");
}

// Before the handlers are installed the terminal is untouched: a fault or
// an abort ends the process at once, by the signal, and nothing is written.
TEST(Signals, CrashBeforeInstallingEndsByTheSignalAlone) {
    ChildResult faulted = inChild([]() -> int { fault(); });
    ASSERT_TRUE(WIFSIGNALED(faulted.status)) << faulted.status;
    EXPECT_EQ(WTERMSIG(faulted.status), SIGSEGV);
    EXPECT_EQ(faulted.reset, "");

    ChildResult aborted = inChild([]() -> int { std::abort(); });
    ASSERT_TRUE(WIFSIGNALED(aborted.status)) << aborted.status;
    EXPECT_EQ(WTERMSIG(aborted.status), SIGABRT);
    EXPECT_EQ(aborted.reset, "");
}

// A signal the program's parent had blocked stays blocked; one that came
// while held back, when the program gives its signals up before installing
// them, acts as it would have had nothing been held (here: SIGTERM ends the
// process); once installed, one that came is noted and stays noted.
TEST(Signals, HoldingBackKeepsTheMaskAndRestoringLosesNothing) {
    sigset_t usr2;
    sigemptyset(&usr2);
    sigaddset(&usr2, SIGUSR2);
    ChildResult blocked = inChild([&] {
        // As inherited: blocked before the program installs anything.
        signalsRestore();
        sigprocmask(SIG_BLOCK, &usr2, nullptr);
        signalsHold();
        signalsInstall();
        raise(SIGUSR2);
        return signalPendingEnd() == 0 && isPending(SIGUSR2) ? 0 : 30;
    });
    ASSERT_TRUE(WIFEXITED(blocked.status)) << blocked.status;
    EXPECT_EQ(WEXITSTATUS(blocked.status), 0);

    ChildResult released = inChild([&] {
        raise(SIGTERM);
        signalsRestore();
        return 34;
    });
    ASSERT_TRUE(WIFSIGNALED(released.status)) << released.status;
    EXPECT_EQ(WTERMSIG(released.status), SIGTERM);
    EXPECT_EQ(released.reset, "");

    ChildResult restored = inChild([&] {
        signalsInstall();
        raise(SIGTERM);
        signalsRestore();
        struct sigaction now {};
        sigaction(SIGTERM, nullptr, &now);
        if (now.sa_handler != SIG_DFL) return 31;
        if (isPending(SIGTERM)) return 32;
        return signalPendingEnd() == SIGTERM ? 0 : 33;
    });
    ASSERT_TRUE(WIFEXITED(restored.status)) << restored.status;
    EXPECT_EQ(WEXITSTATUS(restored.status), 0);
}

// The flag the C library adds to every action it sets (its own return
// trampoline), reported back with the action's other flags.
constexpr int restorerFlag = 0x04000000;

extern "C" void ownCrashHandler(int) {}
extern "C" void ownInfoHandler(int, siginfo_t*, void*) {}

// Giving the signals up puts back each crash signal's action as the program
// found it: its handler, its flags and the signals it blocked.
TEST(Signals, RestoringPutsBackTheCrashSignalsActionsAsTheyWere) {
    ChildResult r = inChild([&] {
        signalsRestore();
        struct sigaction ignore {
        }, plain{}, info{};
        ignore.sa_handler = SIG_IGN;
        plain.sa_handler = ownCrashHandler;
        sigaddset(&plain.sa_mask, SIGUSR1);
        info.sa_sigaction = ownInfoHandler;
        info.sa_flags = SA_SIGINFO | SA_RESTART | SA_ONSTACK;
        sigaddset(&info.sa_mask, SIGTERM);
        sigaddset(&info.sa_mask, SIGRTMIN + 3);
        const struct {
            int sig;
            const struct sigaction* before;
        } cases[] = {{SIGSEGV, &ignore}, {SIGBUS, &info}, {SIGFPE, &plain}, {SIGSYS, &info}};
        for (const auto& c : cases)
            sigaction(c.sig, c.before, nullptr);
        signalsHold();
        signalsInstall();
        signalsRestore();
        int code = 40;
        for (const auto& c : cases) {
            ++code;
            struct sigaction now {};
            sigaction(c.sig, nullptr, &now);
            if (now.sa_handler != c.before->sa_handler) return code;
            if ((now.sa_flags & ~restorerFlag) != c.before->sa_flags) return code + 10;
            for (int other : {SIGUSR1, SIGTERM, SIGRTMIN + 3, SIGINT})
                if (sigismember(&now.sa_mask, other) != sigismember(&c.before->sa_mask, other))
                    return code + 20;
        }
        return 0;
    });
    ASSERT_TRUE(WIFEXITED(r.status)) << r.status;
    EXPECT_EQ(WEXITSTATUS(r.status), 0);
}

} // namespace

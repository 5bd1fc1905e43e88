#include "platform/host/process.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "platform/host/signals.h"

extern char** environ;

namespace {

int childTerminal = -1; // see processSetTerminal

// SIGINT and SIGQUIT ignored for the lifetime of the object, the previous
// actions put back afterwards.
struct IgnoreInterrupts {
    struct sigaction oldInt {};
    struct sigaction oldQuit {};
    IgnoreInterrupts() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        sigaction(SIGINT, &ignore, &oldInt);
        sigaction(SIGQUIT, &ignore, &oldQuit);
    }
    ~IgnoreInterrupts() {
        sigaction(SIGINT, &oldInt, nullptr);
        sigaction(SIGQUIT, &oldQuit, nullptr);
    }
    IgnoreInterrupts(const IgnoreInterrupts&) = delete;
    IgnoreInterrupts& operator=(const IgnoreInterrupts&) = delete;
};

struct SpawnAttributes {
    posix_spawnattr_t attr;
    bool ok;
    SpawnAttributes() {
        ok = posix_spawnattr_init(&attr) == 0;
        if (!ok) return;
        sigset_t defaults;
        sigemptyset(&defaults);
        sigaddset(&defaults, SIGINT);
        sigaddset(&defaults, SIGQUIT);
        sigaddset(&defaults, SIGTSTP);
        sigaddset(&defaults, SIGPIPE);
        sigaddset(&defaults, SIGXFSZ);
        sigset_t empty;
        sigemptyset(&empty);
        ok = posix_spawnattr_setsigdefault(&attr, &defaults) == 0 &&
             posix_spawnattr_setsigmask(&attr, &empty) == 0 &&
             posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK) == 0;
    }
    ~SpawnAttributes() {
        if (ok) posix_spawnattr_destroy(&attr);
    }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
};

// The terminal as the launcher handed it to the child.
struct HandOver {
    int fd = -1;
    bool foreground = false; // the launcher's group held the foreground
    bool modesRead = false;
    termios modes{};
};

HandOver handOverTerminal() {
    HandOver h;
    h.fd = childTerminal;
    if (h.fd < 0) return h;
    h.foreground = tcgetpgrp(h.fd) == getpgrp();
    h.modesRead = tcgetattr(h.fd, &h.modes) == 0;
    return h;
}

bool inForeground(int fd) {
    return tcgetpgrp(fd) == getpgrp();
}

bool setForeground(int fd, pid_t group) {
    SigttouHeld holding;
    return tcsetpgrp(fd, group) == 0;
}

void setModes(int fd, const termios& modes) {
    SigttouHeld holding;
    tcsetattr(fd, TCSADRAIN, &modes);
}

// Stops the launcher as `sig` would; false when the stop did not apply (no
// continue came: an orphaned group, where nobody could continue it).
bool stopLauncher(int sig, bool wholeGroup) {
    signalTakeContinue();
    if (wholeGroup)
        stopGroupBySignal(sig);
    else
        stopBySignal(sig);
    return signalTakeContinue();
}

// Continues a stopped child with the rest of its process group (a shell
// stops its whole group), or alone when it shares the launcher's.
void continueChild(pid_t pid) {
    pid_t group = getpgid(pid);
    if (group > 0 && group != getpgrp())
        killpg(group, SIGCONT);
    else
        kill(pid, SIGCONT);
}

// A child that stopped on its own, not with the launcher: an interactive
// shell's suspend, or any program that took the terminal for a group of its
// own and stopped there, leaves the terminal with nobody reading it. As a
// shell with job control does for a stopped job, the terminal goes back to
// the launcher's group in the modes it was handed over in, and the launcher
// stops with its group, so that the shell it was started from sees the job
// stopped and takes the terminal. Once continued in the foreground, the
// launcher gives the foreground and the modes back to the group that had
// them and continues the child. Where the launcher did not hold the
// terminal's foreground when the child started, the terminal is left alone.
void stopWithStoppedChild(pid_t pid, const HandOver& handOver) {
    int fd = handOver.foreground ? handOver.fd : -1;
    pid_t holder = fd >= 0 ? tcgetpgrp(fd) : -1;
    if (holder <= 0) fd = -1;
    termios childModes{};
    bool childModesRead = fd >= 0 && tcgetattr(fd, &childModes) == 0;
    bool taken = fd >= 0 && holder != getpgrp() && setForeground(fd, getpgrp());
    if (childModesRead && handOver.modesRead) setModes(fd, handOver.modes);

    bool stopped = stopLauncher(SIGTSTP, true);
    // Continued in the background: stopped again until brought to the
    // foreground, as the launcher is when it draws from the background
    // (unless it is to end: the child then gets the signal).
    while (stopped && fd >= 0 && !inForeground(fd) && !signalPendingEnd())
        stopped = stopLauncher(SIGTTOU, false);

    if (fd >= 0 && inForeground(fd)) {
        if (childModesRead) setModes(fd, childModes);
        if (taken) setForeground(fd, holder);
    }
    continueChild(pid);
}

// After the child has ended: a foreground it took for a group of its own
// and left to that group, or to a group that is gone, comes back to the
// launcher's group, as a shell takes the terminal back when a job ends. A
// foreground held by a group that lives on is not the child's to give: the
// launcher has been put in the background meanwhile.
void takeForegroundBack(const HandOver& handOver, pid_t child) {
    if (!handOver.foreground) return;
    pid_t holder = tcgetpgrp(handOver.fd);
    if (holder <= 0 || holder == getpgrp()) return;
    if (holder == child || (killpg(holder, 0) != 0 && errno == ESRCH))
        setForeground(handOver.fd, getpgrp());
}

// How long a child asked to end (SIGHUP, SIGTERM) may take before the
// launcher ends without it.
constexpr int endGraceMs = 1000;

// Waits for the child. While the program's signals are installed, a signal
// that ends the program is passed on to the child, which gets a short grace
// before the wait gives up (the caller then ends the program); a stop stops
// the launcher alongside the child, and a child that stops on its own stops
// the launcher after it (see stopWithStoppedChild). Returns false when the
// wait failed or was given up.
bool waitForChild(pid_t pid, const HandOver& handOver, int& wstatus, int& error) {
    if (!signalsInstalled()) {
        for (;;) {
            pid_t w = waitpid(pid, &wstatus, 0);
            if (w == pid) return true;
            if (w < 0 && errno != EINTR) {
                error = errno;
                return false;
            }
        }
    }
    long long giveUpAt = -1;
    for (;;) {
        pid_t w = waitpid(pid, &wstatus, WNOHANG | WUNTRACED);
        bool childStopped = w == pid && WIFSTOPPED(wstatus);
        if (w == pid && !childStopped) return true;
        if (w < 0 && errno != EINTR) {
            error = errno;
            return false;
        }
        if (int sig = signalPendingEnd(); sig && giveUpAt < 0) {
            kill(pid, sig);
            giveUpAt = nowMs() + endGraceMs;
        }
        int wait = -1;
        if (giveUpAt >= 0) {
            long long left = giveUpAt - nowMs();
            if (left <= 0) return false;
            wait = static_cast<int>(left);
        }
        if (int stop = signalTakeStop()) {
            // The child stops with the launcher and goes on with it. Its
            // own report of that stop, if it is the one just read, is
            // answered by this: the launcher stops once.
            kill(pid, stop);
            stopBySignal(stop);
            kill(pid, SIGCONT);
        } else if (childStopped) {
            // While the launcher is ending, the child is to take the signal
            // passed on to it, not to stay stopped.
            if (giveUpAt >= 0)
                continueChild(pid);
            else
                stopWithStoppedChild(pid, handOver);
        }
        signalTakeContinue();
        pollfd pf{signalWakeFd(), POLLIN, 0};
        if (poll(&pf, 1, wait) > 0) signalsDrainWake();
    }
}

} // namespace

int startProcessAndWait(const std::string& path, const std::vector<std::string>& args,
                        int* startError) {
    int dummy = 0;
    int& error = startError ? *startError : dummy;
    error = 0;

    std::vector<char*> argv;
    argv.reserve(args.size() + 1);
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    signalsInstall(); // the wait needs them all
    SpawnAttributes attrs;
    if (!attrs.ok) {
        error = ENOMEM;
        return processNotStarted;
    }

    // Ignore before the start, so no interrupt falls between start and wait.
    IgnoreInterrupts ignoring;
    // Read before the start: the child may take the terminal at once.
    HandOver handOver = handOverTerminal();
    // Signals held back until the child is known, so that one ending the
    // launcher right after the start still reaches the child.
    sigset_t all, before;
    sigfillset(&all);
    sigprocmask(SIG_BLOCK, &all, &before);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, path.c_str(), nullptr, &attrs.attr, argv.data(), environ);
    if (rc == 0) signalsSetChild(pid);
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (rc != 0) {
        error = rc;
        return processNotStarted;
    }
    int wstatus = 0;
    bool ended = waitForChild(pid, handOver, wstatus, error);
    signalsSetChild(0);
    if (ended) takeForegroundBack(handOver, pid);
    if (!ended) {
        if (int sig = signalPendingEnd()) return 0x100 | sig; // left behind: the program ends
        return processNotStarted;
    }
    if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) return 0x100 | WTERMSIG(wstatus);
    return 0x100; // neither: cannot happen, a stop is waited past
}

void processSetTerminal(int fd) {
    childTerminal = fd;
}

bool programFileExists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

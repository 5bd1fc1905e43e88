#include "platform/process.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/signals.h"

extern char** environ;

namespace {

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

// How long a child asked to end (SIGHUP, SIGTERM) may take before the
// launcher ends without it.
constexpr int endGraceMs = 1000;

long long nowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Waits for the child. While the program's signals are installed, a signal
// that ends the program is passed on to the child, which gets a short grace
// before the wait gives up (the caller then ends the program); a stop stops
// the launcher alongside the child. Returns false when the wait failed or
// was given up.
bool waitForChild(pid_t pid, int& wstatus, int& error) {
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
        pid_t w = waitpid(pid, &wstatus, WNOHANG);
        if (w == pid) return true;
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
            // The child stops with the launcher and goes on with it.
            kill(pid, stop);
            stopBySignal(stop);
            kill(pid, SIGCONT);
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
    bool ended = waitForChild(pid, wstatus, error);
    signalsSetChild(0);
    if (!ended) {
        if (int sig = signalPendingEnd()) return 0x100 | sig; // left behind: the program ends
        return processNotStarted;
    }
    if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) return 0x100 | WTERMSIG(wstatus);
    return 0x100; // neither: cannot happen without WUNTRACED
}

bool programFileExists(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Signal handlers: notes and a wake-up pipe, the crash reset, ending and
// stopping the process by a signal.
#include "platform/host/signals.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <new>
#include <termios.h>
#include <unistd.h>

#include "platform/data_section.h"
#include "platform/host/pending_file.h"

namespace {

// Shared with the handlers: plain data only.
// What is written before the first frame is kept with the initialised data
// (see data_section.h). What installing the handlers writes, after the first
// frame has gone out, is not: there it would only push what is written
// earlier onto a page of its own.
IN_DATA_SECTION volatile sig_atomic_t interruptNote = 0;
IN_DATA_SECTION volatile sig_atomic_t resizeNote = 0;
IN_DATA_SECTION volatile sig_atomic_t stopNote = 0;
IN_DATA_SECTION volatile sig_atomic_t continueNote = 0;
IN_DATA_SECTION volatile sig_atomic_t endNote = 0;
volatile pid_t waitedChild = 0;
int wakeRead = -1, wakeWrite = -1;
void (*volatile crashRestore)() = nullptr;

// Signals noted for the normal flow. SIGCHLD only wakes the wait for a
// child, for its stops too. The stop signals that a read or a mode change
// from the background raises must interrupt that call rather than restart
// it (a restarted call raises the signal again).
struct FlagSignal {
    int sig;
    bool restart;
};
constexpr FlagSignal fixedFlagSignals[] = {
    {SIGINT, true},  {SIGWINCH, true}, {SIGTSTP, true},   {SIGTTIN, false}, {SIGTTOU, false},
    {SIGCONT, true}, {SIGCHLD, true},  {SIGHUP, true},    {SIGTERM, true},  {SIGUSR1, true},
    {SIGUSR2, true}, {SIGALRM, true},  {SIGVTALRM, true}, {SIGPROF, true},  {SIGXCPU, true},
    {SIGPOLL, true}, {SIGPWR, true},   {SIGSTKFLT, true},
};
// Faults and their like: the process cannot go on, the handler restores
// the terminal itself. SIGQUIT takes the same handler but comes only from
// outside.
constexpr int crashSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS};
constexpr int quitSignal = SIGQUIT;
constexpr int ignoredSignals[] = {SIGPIPE, SIGXFSZ};

constexpr int realTimeCount = 33; // SIGRTMIN..SIGRTMAX on Linux, at most
constexpr int flagSignalRoom = std::size(fixedFlagSignals) + realTimeCount;
int flagSignals[flagSignalRoom];
bool flagRestart[flagSignalRoom];
int flagSignalCount = 0;
struct sigaction previousFlag[flagSignalRoom];
// A crash signal's action before signalsInstall, as the kernel holds it
// (its mask the kernel's 64 signals): enough to put it back, in a few bytes.
struct SavedAction {
    void (*handler)(int);
    int flags;
    uint64_t mask;
};
static_assert(sizeof(sigset_t) >= sizeof(uint64_t));
SavedAction previousCrash[std::size(crashSignals)];
struct sigaction previousQuit;
struct sigaction previousIgnored[std::size(ignoredSignals)];
// From signalsHold until signalsInstall every signal the program takes is
// held back (blocked); signalsInstall puts the actions in place and the
// mask back as it was, so those the process had blocked already stay
// blocked. Nothing else changes the mask for good in between.
IN_DATA_SECTION bool signalsHeldBack = false;
IN_DATA_SECTION bool handlersInstalled = false;
IN_DATA_SECTION sigset_t maskBefore;
alignas(16) char crashStack[65536];

bool isStopSignal(int sig) {
    return sig == SIGTSTP || sig == SIGTTIN || sig == SIGTTOU;
}

extern "C" void onFlagSignal(int sig) {
    int savedErrno = errno;
    if (sig == SIGINT)
        interruptNote = 1;
    else if (sig == SIGWINCH)
        resizeNote = 1;
    else if (isStopSignal(sig))
        stopNote = sig;
    else if (sig == SIGCONT)
        continueNote = 1;
    else if (sig != SIGCHLD && endNote == 0)
        endNote = sig;
    if (wakeWrite >= 0) {
        char b = 0;
        (void)!write(wakeWrite, &b, 1);
    }
    errno = savedErrno;
}

extern "C" void onCrashSignal(int sig) {
    if (void (*restore)() = crashRestore) restore();
    tolvane::removePendingTempFile();
    if (waitedChild > 0) kill(waitedChild, sig);
    // The action is back at its default (SA_RESETHAND) and not blocked
    // (SA_NODEFER): this ends the process as the signal would have.
    raise(sig);
}

void collectFlagSignals() {
    flagSignalCount = 0;
    for (const FlagSignal& f : fixedFlagSignals) {
        flagSignals[flagSignalCount] = f.sig;
        flagRestart[flagSignalCount++] = f.restart;
    }
    for (int sig = SIGRTMIN; sig <= SIGRTMAX && flagSignalCount < flagSignalRoom; ++sig) {
        flagSignals[flagSignalCount] = sig;
        flagRestart[flagSignalCount++] = true;
    }
}

void defaultAction(int sig) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
}

void unblock(int sig) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void clearNotes() {
    interruptNote = 0;
    resizeNote = 0;
    stopNote = 0;
    continueNote = 0;
}

// Every signal held back until signalsInstall: those collectFlagSignals
// lists, SIGQUIT, the ignored ones and the crash group (sent from outside).
sigset_t heldSignals() {
    sigset_t set;
    sigemptyset(&set);
    for (const FlagSignal& f : fixedFlagSignals)
        sigaddset(&set, f.sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; ++sig)
        sigaddset(&set, sig);
    sigaddset(&set, quitSignal);
    for (int sig : ignoredSignals)
        sigaddset(&set, sig);
    for (int sig : crashSignals)
        sigaddset(&set, sig);
    return set;
}

void installCrashSignals() {
    // A stack of its own, so a stack overflow still gets the terminal back;
    // one installed by someone else (a sanitizer) is put back.
    stack_t ss{};
    ss.ss_sp = crashStack;
    ss.ss_size = sizeof crashStack;
    stack_t previous{};
    if (sigaltstack(&ss, &previous) == 0 && !(previous.ss_flags & SS_DISABLE))
        sigaltstack(&previous, nullptr);
    struct sigaction crash {};
    crash.sa_handler = onCrashSignal;
    sigemptyset(&crash.sa_mask);
    crash.sa_flags = SA_RESETHAND | SA_NODEFER | SA_ONSTACK;
    for (size_t i = 0; i < std::size(crashSignals); ++i) {
        struct sigaction previous {};
        sigaction(crashSignals[i], &crash, &previous);
        SavedAction& saved = previousCrash[i];
        saved.handler = previous.sa_handler;
        saved.flags = previous.sa_flags;
        std::memcpy(&saved.mask, &previous.sa_mask, sizeof saved.mask);
    }
}

void restoreCrashSignals() {
    for (size_t i = 0; i < std::size(crashSignals); ++i) {
        const SavedAction& saved = previousCrash[i];
        struct sigaction previous {};
        previous.sa_handler = saved.handler;
        previous.sa_flags = saved.flags;
        sigemptyset(&previous.sa_mask);
        std::memcpy(&previous.sa_mask, &saved.mask, sizeof saved.mask);
        sigaction(crashSignals[i], &previous, nullptr);
    }
}

} // namespace

// The wake-up pipe, unless there is one.
static bool openWakePipe() {
    if (wakeRead >= 0) return true;
    int pipeFds[2];
    if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    wakeRead = pipeFds[0];
    wakeWrite = pipeFds[1];
    return true;
}

static void closeWakePipe() {
    if (wakeRead >= 0) {
        close(wakeRead);
        close(wakeWrite);
    }
    wakeRead = wakeWrite = -1;
}

PlatformResult signalsHold() {
    if (signalsHeldBack) return {};
    if (!openWakePipe()) return platformFailure(errno, "signals");
    sigset_t set = heldSignals();
    sigprocmask(SIG_BLOCK, &set, &maskBefore);
    signalsHeldBack = true;
    return {};
}

namespace {

void installFlagSignals() {
    collectFlagSignals();
    struct sigaction sa {};
    sa.sa_handler = onFlagSignal;
    sigemptyset(&sa.sa_mask);
    for (int i = 0; i < flagSignalCount; ++i) {
        sa.sa_flags = flagRestart[i] ? SA_RESTART : 0;
        sigaction(flagSignals[i], &sa, &previousFlag[i]);
    }
    struct sigaction quit {};
    quit.sa_handler = onCrashSignal;
    sigemptyset(&quit.sa_mask);
    quit.sa_flags = SA_RESETHAND | SA_NODEFER | SA_ONSTACK;
    sigaction(quitSignal, &quit, &previousQuit);
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    for (size_t i = 0; i < std::size(ignoredSignals); ++i)
        sigaction(ignoredSignals[i], &ignore, &previousIgnored[i]);
}

} // namespace

PlatformResult signalsInstall() {
    if (!signalsHeldBack || handlersInstalled) return {};
    bool piped = openWakePipe();
    int pipeError = errno;
    clearNotes();
    endNote = 0;
    installCrashSignals();
    installFlagSignals();
    handlersInstalled = true;
    // One that came meanwhile goes to its handler now.
    sigprocmask(SIG_SETMASK, &maskBefore, nullptr);
    if (piped) return {};
    errno = pipeError;
    return platformFailure(pipeError, "pipe");
}

void signalsRestore() {
    if (!signalsHeldBack) return;
    signalsHeldBack = false;
    if (!handlersInstalled) {
        sigprocmask(SIG_SETMASK, &maskBefore, nullptr);
        closeWakePipe();
        return;
    }
    for (size_t i = 0; i < std::size(ignoredSignals); ++i)
        sigaction(ignoredSignals[i], &previousIgnored[i], nullptr);
    sigaction(quitSignal, &previousQuit, nullptr);
    restoreCrashSignals();
    for (int i = 0; i < flagSignalCount; ++i)
        sigaction(flagSignals[i], &previousFlag[i], nullptr);
    crashRestore = nullptr;
    closeWakePipe();
    clearNotes();
    handlersInstalled = false;
}

bool signalsInstalled() {
    return handlersInstalled;
}

int signalWakeFd() {
    return wakeRead;
}

void signalsDrainWake() {
    char drain[64];
    while (wakeRead >= 0 && read(wakeRead, drain, sizeof drain) > 0) {
    }
}

namespace {

// What a note held, cleared for the next signal.
int takeNote(volatile sig_atomic_t& note) {
    int held = note;
    if (held) note = 0;
    return held;
}

} // namespace

bool signalTakeInterrupt() {
    return takeNote(interruptNote) != 0;
}

bool signalTakeResize() {
    return takeNote(resizeNote) != 0;
}

int signalTakeStop() {
    return takeNote(stopNote);
}

bool signalTakeContinue() {
    return takeNote(continueNote) != 0;
}

int signalPendingEnd() {
    return endNote;
}

bool signalCutsWait() {
    return endNote != 0 || interruptNote != 0;
}

bool signalEndsProgram(int sig) {
    if (sig == SIGINT || sig == SIGWINCH || sig == SIGCHLD || sig == SIGCONT || isStopSignal(sig))
        return false;
    for (const FlagSignal& f : fixedFlagSignals)
        if (f.sig == sig) return true;
    return sig >= SIGRTMIN && sig <= SIGRTMAX;
}

void signalsSetCrashRestore(void (*restore)()) {
    crashRestore = restore;
}

static_assert(sizeof(pid_t) <= sizeof(int));

void signalsSetChild(int child) {
    waitedChild = child;
}

static_assert(sizeof(sigset_t) <= sizeof SigttouHeld::maskBefore && alignof(sigset_t) <= 8);

SigttouHeld::SigttouHeld() {
    sigset_t ttou;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    pthread_sigmask(SIG_BLOCK, &ttou, new (maskBefore) sigset_t);
}

SigttouHeld::~SigttouHeld() {
    pthread_sigmask(SIG_SETMASK, std::launder(reinterpret_cast<sigset_t*>(maskBefore)), nullptr);
}

void endBySignal(int sig) {
    tolvane::removePendingTempFile();
    if (sig == SIGTERM || sig == SIGHUP) std::exit(128 + sig);
    defaultAction(sig);
    unblock(sig);
    raise(sig);
    std::_Exit(128 + sig); // a signal that does not end the process after all
}

namespace {

// `sig` sent to this process or its whole group with the default action in
// place: it reaches this process before the sending call returns, so the
// process stops there and goes on, its handler back, once continued.
void stopByDefaultAction(int sig, bool wholeGroup) {
    struct sigaction own {};
    sigaction(sig, nullptr, &own);
    defaultAction(sig);
    unblock(sig);
    if (wholeGroup)
        kill(0, sig);
    else
        raise(sig);
    sigaction(sig, &own, nullptr);
}

} // namespace

PlatformResult awaitForeground(int fd) {
    struct sigaction own {};
    sigaction(SIGTTOU, nullptr, &own);
    defaultAction(SIGTTOU);
    sigset_t ttou, maskBefore;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    pthread_sigmask(SIG_UNBLOCK, &ttou, &maskBefore);
    // Waiting for the output to drain asks the same of the terminal as a
    // change of its modes, and changes nothing: from the background the
    // terminal stops the process group, and the call is made again once it
    // is continued.
    int drained;
    do
        drained = tcdrain(fd);
    while (drained != 0 && errno == EINTR);
    int error = errno;
    pthread_sigmask(SIG_SETMASK, &maskBefore, nullptr);
    sigaction(SIGTTOU, &own, nullptr);
    if (drained == 0) return {};
    return platformFailure(error, "terminal");
}

void stopBySignal(int sig) {
    stopByDefaultAction(sig, false);
}

void stopGroupBySignal(int sig) {
    stopByDefaultAction(sig, true);
}

// The signals the program takes while it holds the terminal. The handlers
// only note what came and write a byte to a pipe that wakes a poll; the
// terminal work happens in the normal flow (the terminal device's reads, the
// wait for a child). Crash signals are the exception: their handler has the
// terminal given back (signalsSetCrashRestore), removes a save's temporary
// file and lets the signal end the process.
#pragma once

#include <cstddef>
#include <ctime>

#include "platform/result.h"

// A steady clock in milliseconds, for the deadlines of the waits on the
// wake-up pipe.
inline long long nowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// SIGTTOU held back for the lifetime of the object: from the background (a
// child holds the foreground, or the program was continued there) a change
// of the terminal's foreground or modes, and a write even with `stty
// tostop`, then goes through rather than stop the process.
struct SigttouHeld {
    // The thread's signal mask before, as the system keeps it.
    alignas(8) unsigned char maskBefore[128];
    SigttouHeld();
    ~SigttouHeld();
    SigttouHeld(const SigttouHeld&) = delete;
    SigttouHeld& operator=(const SigttouHeld&) = delete;
};

// Holds back every signal that can come from outside, the crash group's
// included, with one change of the mask: until signalsInstall none of them
// acts, and none is lost. A fault while held still ends the process at
// once, by its default action. Makes the wake-up pipe first: without it
// (no descriptor left) nothing is held and the failure says why.
PlatformResult signalsHold();
// After signalsHold (elsewhere it does nothing): installs every handler
// (the crash group's on a stack of its own, SIGPIPE and SIGXFSZ ignored, so
// a write that runs into them fails and is reported) and puts the mask back
// as it was: a signal that came meanwhile is delivered now. Once is enough.
// Fails ("pipe", errno set too) when the wake-up pipe cannot be had; the
// handlers are in place all the same.
PlatformResult signalsInstall();
// Puts every action and the mask back as they were before signalsHold. A
// signal still held back (nothing installed yet) then acts as it would
// have had nothing been held.
void signalsRestore();
// The handlers are in place (signalsInstall has run and nothing has been
// restored since).
bool signalsInstalled();

// Readable whenever a handler has run since the last signalsDrainWake.
int signalWakeFd();
void signalsDrainWake();

// What came since the last look; each take clears its note.
bool signalTakeInterrupt(); // SIGINT
bool signalTakeResize();    // SIGWINCH
int signalTakeStop();       // SIGTSTP, SIGTTIN or SIGTTOU, else 0
bool signalTakeContinue();  // SIGCONT
// A signal whose default action ends the process, else 0 (kept until the
// program ends).
int signalPendingEnd();
// A signal has come that ends the program (SIGINT among them, as Ctrl-C)
// and the normal flow has not acted on it yet: a wait other than for a key
// or a child (a file's lock) gives up, so the program gets to act on it.
// Nothing is taken: the key read that follows does the rest.
bool signalCutsWait();
// The signals the program ends on in the normal flow (for tests and for
// the wait for a child).
bool signalEndsProgram(int sig);

// What the crash handler calls first, to give the terminal back before the
// signal ends the process: it may do only what a signal handler may (write,
// tcsetattr). Null turns it off; signalsRestore does too.
void signalsSetCrashRestore(void (*restore)());

// The process id of the child being waited for (0: none). A crash signal
// that ends the launcher meanwhile is passed on to it, so it does not
// outlive the launcher.
void signalsSetChild(int child);

// Ends the process because of `sig`, after the caller has given the
// terminal back: a save's temporary file is removed, SIGTERM and SIGHUP end
// with status 128 + the signal, any other signal ends the process by its
// default action.
[[noreturn]] void endBySignal(int sig);
// Returns once the process may change the terminal `fd`: at once in its
// foreground (or where no job control applies to it). From the background
// the process stops as a program that sets the terminal's modes there does
// (SIGTTOU at its default action, whatever the program has made of it), and
// stops again when continued there, until it is continued in the
// foreground. Fails (EIO) where no shell could bring it there: its process
// group is orphaned. Meant for while the program's own handlers are not in
// place, so that a signal that ends the process meanwhile ends it.
PlatformResult awaitForeground(int fd);
// Stops the process as `sig` (a stop signal) would; returns once it has been
// continued.
void stopBySignal(int sig);
// Stops the whole process group as `sig` typed at the terminal would (the
// shell the program was started from sees its job stopped); returns once
// this process has been continued. Where no shell could continue the group
// (an orphaned group) the kernel drops the stop and it returns at once.
void stopGroupBySignal(int sig);

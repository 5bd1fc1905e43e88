// The terminal device on a Linux terminal: modes, input, output, signals.
#include "platform/tty_device.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <iterator>
#include <poll.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

#include "platform/key_decoder.h"
#include "platform/tty_output.h"
#include "platform/tty_terminfo.h"

namespace {

// Puts the terminal in raw mode, feeds its bytes to the key decoder and writes the renderer's
// frames to it. openTtyDevice fills one heap-allocated state, which the functions in the returned
// table reach through a single pointer until closeDevice frees it. The handlers for interrupt, end
// and size signals just set flags and write a byte to a pipe; the wait for input polls that pipe
// too and acts on the flags outside the handler. Suspend and resume give the terminal to a child
// and take it back. The crash handler uses plain copies made at open instead of that state.
struct TtyState {
    int in = -1, out = -1;
    int ownFd = -1; // /dev/tty when standard input or output is no terminal
    termios saved{}, raw{};
    // False between suspend and resume; a size change then stays pending instead of being drawn
    // over the child's screen.
    bool rawActive = false;
    bool metaSendsEscape = false; // we asked an xterm for ESC-prefixed Alt
    TtyRenderer renderer;
    KeyDecoder decoder;
    uint8_t input[256] = {};
    int inputPos = 0, inputLen = 0;
    bool inputFull = false; // the last read filled `input`: more of it may wait
    // The process that opened the device. A forked child inherits the exit handler but has another
    // pid, so its exit leaves the terminal alone.
    pid_t owner = 0;
};

TtyState* tty = nullptr; // the open device
bool atexitRegistered = false;

// Shared with the signal handlers: plain data only.
volatile sig_atomic_t interruptPending = 0;
volatile sig_atomic_t resizePending = 0;
volatile sig_atomic_t endSignal = 0;
int wakeRead = -1, wakeWrite = -1;
int crashOutFd = -1, crashModeFd = -1;
termios crashModes;
char crashReset[256];
size_t crashResetLength = 0;

constexpr int flagSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGWINCH};
constexpr int crashSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGQUIT};
struct sigaction previousFlag[std::size(flagSignals)];
struct sigaction previousCrash[std::size(crashSignals)];
alignas(16) char crashStack[65536];

// xterm: Alt sends ESC + key; saved first and put back at the end (the
// explicit reset covers terminals that cannot restore private modes).
constexpr char metaOn[] = "\x1b[?1036s\x1b[?1036h";
constexpr char metaOff[] = "\x1b[?1036l\x1b[?1036r";

extern "C" void onFlagSignal(int sig) {
    // Kept because the write may change errno while the interrupted code is about to test its own.
    int savedErrno = errno;
    if (sig == SIGINT)
        interruptPending = 1;
    else if (sig == SIGWINCH)
        resizePending = 1;
    else
        endSignal = sig;
    // The byte ends the poll in ttyReadByte even when the signal comes after its look at the flags
    // and before the poll begins.
    if (wakeWrite >= 0) {
        char b = 0;
        (void)!write(wakeWrite, &b, 1);
    }
    errno = savedErrno;
}

// Restricted to calls allowed in a signal handler (write, tcsetattr, raise), on data made ready
// before the handler was installed.
extern "C" void onCrashSignal(int sig) {
    if (crashOutFd >= 0) (void)!write(crashOutFd, crashReset, crashResetLength);
    if (crashModeFd >= 0) tcsetattr(crashModeFd, TCSANOW, &crashModes);
    // The action is back at its default (SA_RESETHAND) and not blocked
    // (SA_NODEFER): this ends the process as the signal would have.
    raise(sig);
}

void installSignals() {
    struct sigaction sa {};
    sa.sa_handler = onFlagSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(flagSignals); ++i)
        sigaction(flagSignals[i], &sa, &previousFlag[i]);

    // A stack of its own, so a stack overflow still gets the terminal back;
    // one installed by someone else (a sanitizer) is left alone.
    stack_t current{};
    // restoreSignals leaves this stack in place, so a later open finds one enabled and skips the
    // step.
    if (sigaltstack(nullptr, &current) == 0 && (current.ss_flags & SS_DISABLE)) {
        stack_t ss{};
        ss.ss_sp = crashStack;
        ss.ss_size = sizeof crashStack;
        sigaltstack(&ss, nullptr);
    }
    struct sigaction crash {};
    crash.sa_handler = onCrashSignal;
    sigemptyset(&crash.sa_mask);
    crash.sa_flags = SA_RESETHAND | SA_NODEFER | SA_ONSTACK;
    for (size_t i = 0; i < std::size(crashSignals); ++i)
        sigaction(crashSignals[i], &crash, &previousCrash[i]);
}

void restoreSignals() {
    for (size_t i = 0; i < std::size(crashSignals); ++i)
        sigaction(crashSignals[i], &previousCrash[i], nullptr);
    for (size_t i = 0; i < std::size(flagSignals); ++i)
        sigaction(flagSignals[i], &previousFlag[i], nullptr);
}

void writeAll(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n > 0) {
            p += n;
            left -= static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            // The descriptor is non-blocking and full: wait without limit, since a dropped part
            // would leave the screen out of step with the renderer's copy.
            pollfd pf{fd, POLLOUT, 0};
            poll(&pf, 1, -1);
        } else {
            return; // the terminal is gone
        }
    }
}

void readSize(const TtyState& t, int& cols, int& rows) {
    winsize ws{};
    if (ioctl(t.out, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
        cols = ws.ws_col;
        rows = ws.ws_row;
    } else {
        cols = 80;
        rows = 25;
    }
}

void enterModes(TtyState& t) {
    tcsetattr(t.in, TCSADRAIN, &t.raw);
    t.rawActive = true;
    if (t.metaSendsEscape) writeAll(t.out, metaOn);
}

void leaveModes(TtyState& t) {
    // The view lies in the renderer's buffer, so it is written before anything renders again. The
    // modes change last, once these bytes have drained.
    std::string_view release = ttyRenderRelease(t.renderer);
    writeAll(t.out, release);
    if (t.metaSendsEscape) writeAll(t.out, metaOff);
    tcsetattr(t.in, TCSADRAIN, &t.saved);
    t.rawActive = false;
}

void closeDevice() {
    // Makes a second call do nothing: endProgram closes the device, then std::exit runs
    // atExitGiveBack, which finds none.
    if (!tty) return;
    TtyState& t = *tty;
    leaveModes(t);
    crashOutFd = crashModeFd = -1;
    // Before the pipe is closed: a handler still installed could write to a descriptor number that
    // has been reused.
    restoreSignals();
    close(wakeRead);
    close(wakeWrite);
    wakeRead = wakeWrite = -1;
    if (t.ownFd >= 0) close(t.ownFd);
    interruptPending = 0;
    resizePending = 0;
    endSignal = 0;
    tty = nullptr;
    delete &t;
}

[[noreturn]] void endProgram(int sig) {
    closeDevice();
    // The shell's way of telling death by signal: SIGTERM (15) gives 143.
    std::exit(128 + sig);
}

// Signals caught since the last look: SIGTERM/SIGHUP end the program here,
// a size change repaints; true when SIGINT came.
bool takeSignals(TtyState& t) {
    if (endSignal) endProgram(endSignal);
    if (resizePending && t.rawActive) {
        // Cleared before the size is read, so a change that comes during the repaint is seen the
        // next time.
        resizePending = 0;
        int cols, rows;
        readSize(t, cols, rows);
        ttyRendererResize(t.renderer, cols, rows);
        writeAll(t.out, ttyRenderRepaint(t.renderer));
    }
    if (interruptPending) {
        interruptPending = 0;
        return true;
    }
    return false;
}

long long nowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Gives the decoder its next byte, or ByteInterrupt or ByteTimeout; a negative timeout waits
// without end. Buffered bytes go out first, without a look at the signals.
int ttyReadByte(void*, int timeoutMs) {
    TtyState& t = *tty;
    if (t.inputPos < t.inputLen) return t.input[t.inputPos++];
    long long deadline = timeoutMs >= 0 ? nowMs() + timeoutMs : -1;
    for (;;) {
        if (takeSignals(t)) return ByteInterrupt;
        int wait = -1;
        if (deadline >= 0) {
            long long left = deadline - nowMs();
            // Counts down over wake-ups: of 50 ms with 20 gone, the next poll waits 30.
            wait = left > 0 ? static_cast<int>(left) : 0;
        }
        pollfd fds[2] = {{t.in, POLLIN, 0}, {wakeRead, POLLIN, 0}};
        int n = poll(fds, 2, wait);
        if (n < 0) {
            if (errno == EINTR) continue;
            endProgram(SIGHUP);
        }
        if (n == 0) return ByteTimeout;
        // Drained before the loop looks at the flags again; the handler sets its flag before it
        // writes, so no signal is lost between the two.
        if (fds[1].revents & POLLIN) {
            char drain[64];
            while (read(wakeRead, drain, sizeof drain) > 0) {
            }
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
            ssize_t got = read(t.in, t.input, sizeof t.input);
            if (got > 0) {
                // A read that follows one that filled the buffer carries on
                // where that one stopped: no new read for the decoder.
                bool continued = t.inputFull;
                // A paste of 300 bytes may come as 256 and 44: the first read is marked new, the
                // second is not.
                t.inputFull = got == static_cast<ssize_t>(sizeof t.input);
                t.inputLen = static_cast<int>(got);
                t.inputPos = 1;
                return t.input[0] | (continued ? 0 : ByteNewRead);
            }
            if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            endProgram(SIGHUP); // end of input: the terminal hung up
        }
    }
}

bool localeIsUtf8() {
    // The first of these that is set and not empty decides alone: LC_ALL=C beats LANG=en_US.UTF-8,
    // and a value with no '.' counts as not UTF-8.
    const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    for (const char* name : names) {
        const char* v = std::getenv(name);
        if (v && *v) {
            const char* dot = std::strchr(v, '.');
            if (!dot) return false;
            return strncasecmp(dot + 1, "utf-8", 5) == 0 || strncasecmp(dot + 1, "utf8", 4) == 0;
        }
    }
    return false;
}

bool ttyIsMonochrome() {
    return tty && tty->renderer.caps.monochrome;
}
uint16_t ttyStartupCursorShape() {
    return ttyStartupShape;
}

void ttyPresent(const uint8_t* cells, int16_t col, int16_t row, uint16_t shape) {
    if (!tty) return;
    writeAll(tty->out, ttyRenderFrame(tty->renderer, cells, col, row, shape));
}

int ttyReadCode() {
    if (!tty) return KeystrokeInterrupt;
    return keyDecoderNextCode(tty->decoder);
}

bool ttyTakeEvent(InputEvent& event) {
    return tty && keyDecoderTakeEvent(tty->decoder, event);
}

void ttySuspend() {
    if (!tty || !tty->rawActive) return;
    TtyState& t = *tty;
    leaveModes(t);
    // The open file is shared with the child, which expects blocking reads.
    int flags = fcntl(t.in, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK)) fcntl(t.in, F_SETFL, flags & ~O_NONBLOCK);
}

void ttyResume() {
    if (!tty || tty->rawActive) return;
    TtyState& t = *tty;
    enterModes(t);
    // Keys typed while the child ran and not read by it are dropped, here in the kernel's queue
    // and below in our buffer and the decoder.
    tcflush(t.in, TCIFLUSH);
    t.inputPos = t.inputLen = 0;
    t.inputFull = false;
    keyDecoderDiscard(t.decoder);
    resizePending = 0;
    int cols, rows;
    readSize(t, cols, rows);
    // At an unchanged size the renderer's copy still counts as what the screen shows; after a
    // child has drawn on it, ttyScreenCleared is what brings a full repaint.
    if (cols != t.renderer.cols || rows != t.renderer.rows)
        ttyRendererResize(t.renderer, cols, rows);
    ttyRendererForgetModes(t.renderer);
}

void ttyScreenCleared() {
    if (tty) ttyRendererInvalidate(tty->renderer);
}

void ttyShutdown() {
    closeDevice();
}

const TerminalDevice ttyDevice = {
    ttyIsMonochrome, ttyStartupCursorShape, ttyPresent,       ttyReadCode, ttySuspend,
    ttyResume,       ttyShutdown,           ttyScreenCleared, ttyTakeEvent};

void atExitGiveBack() {
    if (tty && tty->owner == getpid()) closeDevice();
}

std::string errnoText(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

} // namespace

// Returns the open device if there is one. Otherwise the checks that end in `fail` come before
// modes or signals change, so a failure needs just `own` closed and gives null with `reason`
// filled.
const TerminalDevice* openTtyDevice(std::string& reason) {
    if (tty) return &ttyDevice;
    reason.clear();
    int in = isatty(0) ? 0 : -1;
    int out = isatty(1) ? 1 : -1;
    int own = -1;
    if (in < 0 || out < 0) {
        own = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (own < 0) {
            reason = errnoText("no terminal: cannot open /dev/tty");
            return nullptr;
        }
        if (in < 0) in = own;
        if (out < 0) out = own;
    }
    auto fail = [&](std::string why) -> const TerminalDevice* {
        reason = std::move(why);
        if (own >= 0) close(own);
        return nullptr;
    };
    const char* term = std::getenv("TERM");
    if (!term || !*term) return fail("no terminal type: TERM is not set");
    if (std::strcmp(term, "dumb") == 0)
        return fail("the terminal type \"dumb\" cannot show a full screen");
    termios saved{};
    if (tcgetattr(in, &saved) != 0) return fail(errnoText("cannot read the terminal's modes"));
    int pipeFds[2];
    // Non-blocking at both ends: a handler cannot hang on a full pipe, and the drain loop ends
    // when it is empty.
    if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
        return fail(errnoText("cannot set up the terminal's signals"));

    auto* t = new TtyState;
    t->in = in;
    t->out = out;
    t->ownFd = own;
    t->saved = saved;
    t->raw = saved;
    // Bytes come and go untouched: Enter arrives as CR, Ctrl-C as byte 3 rather than SIGINT, and a
    // newline is sent without an added CR.
    t->raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    t->raw.c_oflag &= ~OPOST;
    t->raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t->raw.c_cflag &= ~(CSIZE | PARENB);
    t->raw.c_cflag |= CS8;
    t->raw.c_cc[VMIN] = 1;
    t->raw.c_cc[VTIME] = 0;
    t->owner = getpid();

    bool xterm = std::strncmp(term, "xterm", 5) == 0;
    t->metaSendsEscape = xterm;
    TtyCaps caps;
    caps.utf8 = localeIsUtf8();
    caps.cursorShapes = xterm;
    // Before loadTerminfo, which adds key strings to the decoder. No byte may be read yet, since
    // ttyReadByte works on `tty`, set further down.
    keyDecoderInit(t->decoder, ByteSource{ttyReadByte, nullptr}, caps.utf8);
    if (!loadTerminfo(out, caps, t->decoder)) caps.colours = 8; // no entry: plain ANSI colours
    const char* noColor = std::getenv("NO_COLOR");
    caps.monochrome = caps.colours < 8 || (noColor && *noColor);
    int cols, rows;
    readSize(*t, cols, rows);
    ttyRendererInit(t->renderer, caps, cols, rows);

    // Room for metaOff is held back, so the copy below fits whatever length comes back.
    std::string_view reset = ttyResetString(caps, crashReset, sizeof crashReset - sizeof metaOff);
    crashResetLength = reset.size();
    if (xterm) {
        std::memcpy(crashReset + crashResetLength, metaOff, sizeof metaOff - 1);
        crashResetLength += sizeof metaOff - 1;
    }
    crashModes = saved;
    crashOutFd = out;
    crashModeFd = in;
    wakeRead = pipeFds[0];
    wakeWrite = pipeFds[1];
    interruptPending = 0;
    resizePending = 0;
    endSignal = 0;
    // Only now: the handlers use the pipe, the flags and the crash data set above. Raw mode comes
    // later still, so a crash in it gets the terminal back.
    installSignals();
    tty = t;
    enterModes(*t);
    // atexit has no undo, so a device closed and opened again must not register twice.
    if (!atexitRegistered) {
        atexitRegistered = true;
        std::atexit(atExitGiveBack);
    }
    return &ttyDevice;
}

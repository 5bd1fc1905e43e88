// The terminal device on a Linux terminal: modes, input, output, signals.
#include "platform/tty/tty_device.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <clocale>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <fcntl.h>
#include <iterator>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <utility>

#include "platform/ascii_case.h"
#include "platform/host/file_rewrite.h"
#include "platform/host/pending_file.h"
#include "platform/host/process.h"
#include "platform/host/signals.h"
#include "platform/host/standard_error.h"
#include "platform/tty/key_decoder.h"
#include "platform/tty/tty_environment.h"
#include "platform/tty/tty_output.h"
#include "platform/tty/tty_terminfo.h"

namespace {

// Whether the device holds the terminal.
enum class Hold : uint8_t {
    // As the program found it, or given back (to a child, on a stop, at
    // the end): the terminal's own modes, no handler of the program's.
    given,
    // Taken, with raw mode set right before the first bytes go out (the
    // program's handlers right after them).
    atFirstBytes,
    held, // taken: raw mode is set
};

// What the terminal shows of the launcher.
enum class Showing : uint8_t {
    // Its own screen: the alternate screen, or the one screen.
    own,
    // The normal screen after a child (the one screen, without an alternate
    // one): what the child printed is there, and the launcher draws its
    // error popup over it. The cells it writes there are noted so they can
    // be drawn again, alone, and blanked before it goes back to its own
    // screen.
    overChild,
    normal, // Ctrl-O: the normal screen, until a key
};

// What the device has made and not yet written: a frame is held back until
// the program next waits, lends the terminal out or ends, so that it goes
// out in one write with what follows; the modes queued on taking the
// terminal go with the next frame.
enum class Unsent : uint8_t {
    nothing,
    take, // the modes queued on taking the terminal
    // The same, queued on taking it back after a child: those for drawing
    // over its output, nothing drawn since.
    takeOverChild,
    frameAfterTake, // a frame, with those modes in front of it
    frame,          // a frame
};

struct TtyState {
    int in = -1, out = -1;
    int ownFd = -1; // /dev/tty when standard input or output is no terminal
    termios saved{}, raw{};
    Hold hold = Hold::given;
    bool xterm = false;     // TERM names an xterm
    bool mouse = false;     // mouse reports are asked for
    bool altScreen = false; // the launcher draws on the terminal's alternate screen
    Showing showing = Showing::own;
    bool drawnOverChild[gridCellCount] = {};
    TtyRenderer renderer;
    Unsent unsent = Unsent::nothing;
    KeyDecoder decoder;
    bool scanNext = false;      // the decoder's next code is a scan code
    bool interruptRead = false; // Ctrl-C read, not yet delivered
    uint8_t input[256] = {};
    int inputPos = 0, inputLen = 0;
    bool inputFull = false; // the last read filled `input`: more of it may wait
    long long framesWaitSince = -1; // when a frame first waited for keys typed ahead
};

bool taken(const TtyState& t) {
    return t.hold != Hold::given;
}
bool overChild(const TtyState& t) {
    return t.showing == Showing::overChild;
}
bool viewingNormal(const TtyState& t) {
    return t.showing == Showing::normal;
}
bool frameHeld(const TtyState& t) {
    return t.unsent == Unsent::frame || t.unsent == Unsent::frameAfterTake;
}
// The modes queued on taking the terminal have gone out.
bool takeSent(const TtyState& t) {
    return t.unsent == Unsent::nothing || t.unsent == Unsent::frame;
}
// A frame was made (`made`: it has bytes): it is held back, after whatever
// take is unsent.
void holdFrame(TtyState& t, bool made) {
    if (made) t.unsent = takeSent(t) ? Unsent::frame : Unsent::frameAfterTake;
}

TtyState* tty = nullptr; // the open device
bool atexitRegistered = false;
// Set in the child of a fork: the copy of the device there is not its own,
// and its exit leaves the terminal alone (until it opens one of its own).
bool forkedCopy = false;

// The terminal modes the device relies on. Whenever it takes the terminal
// (at start, after a child, after a stop) it sends every row's `take`, so
// whatever a child or a shell left set is put right before anything is
// drawn; whenever it gives the terminal away it sends every row's `give`,
// which leaves the terminal as programs expect to find it. A row with a
// condition applies only where that holds. A row's `save` goes out once,
// before the first take: the terminal keeps the user's own setting until
// the last give puts it back (saved again, it would hold the launcher's).
struct TerminalMode {
    const char* what;
    const char* take;
    const char* give;
    bool (*applies)(const TtyState&);
    bool homesCursor = false; // setting it moves the cursor to the top left
    const char* save = nullptr;
};

bool onXterm(const TtyState& t) {
    return t.xterm;
}

// Not while Ctrl-O shows the normal screen.
bool withMouse(const TtyState& t) {
    return t.mouse && !viewingNormal(t);
}

bool withoutMouse(const TtyState& t) {
    return !withMouse(t);
}

constexpr TerminalMode terminalModes[] = {
    {"insert mode off", "\x1b[4l", "\x1b[4l", nullptr},
    {"ASCII in G0 and G1, G0 shifted in", "\x1b(B\x1b)B\x0f", "\x1b(B\x1b)B\x0f", nullptr},
    {"normal (not reverse) video", "\x1b[?5l", "\x1b[?5l", nullptr},
    {"origin mode off", "\x1b[?6l", "\x1b[?6l", nullptr, true},
    {"autowrap on", "\x1b[?7h", "\x1b[?7h", nullptr},
    {"scroll region the whole screen", "\x1b[r", "\x1b[r", nullptr, true},
    {"normal cursor keys and keypad", "\x1b[?1l\x1b>", "\x1b[?1l\x1b>", nullptr},
    // Any report a child turned on is turned off before the launcher's own
    // are turned on (turning one off stops them all in xterm).
    {"no mouse reports of other kinds", "\x1b[?1002l\x1b[?1003l\x1b[?1015l",
     "\x1b[?1002l\x1b[?1003l\x1b[?1015l", nullptr},
    {"no mouse reports", "\x1b[?1000l\x1b[?1006l", "\x1b[?1000l\x1b[?1006l", withoutMouse},
    // Presses and releases, in the SGR form; turned off again on giving
    // the terminal away.
    {"mouse reports", "\x1b[?1000h\x1b[?1006h", "\x1b[?1000l\x1b[?1006l", withMouse},
    // A paste arrives between CSI 200 ~ and CSI 201 ~, as one event.
    {"bracketed paste", "\x1b[?2004h", "\x1b[?2004l", nullptr},
    // xterm: Alt sends ESC + key; the user's own setting is saved first and
    // restored at the end.
    {"Alt sends ESC", "\x1b[?1036h", "\x1b[?1036r", onXterm, false, "\x1b[?1036s"},
};

bool applies(const TerminalMode& m, const TtyState& t) {
    return !m.applies || m.applies(t);
}

// Which of the table's rows: all, those that leave the cursor where it is,
// or those that home it.
enum class ModeRows { all, keepingCursor, homing };

std::string takeModes(const TtyState& t, ModeRows rows = ModeRows::all) {
    std::string s;
    for (const TerminalMode& m : terminalModes)
        if (applies(m, t) && (rows == ModeRows::all || m.homesCursor == (rows == ModeRows::homing)))
            s += m.take;
    if (rows != ModeRows::homing) s += t.renderer.caps.enableAcs; // line drawing where G1 holds it
    return s;
}

// What the terminal is to keep of the user's own settings: sent once.
std::string saveModes(const TtyState& t) {
    std::string s;
    for (const TerminalMode& m : terminalModes)
        if (applies(m, t) && m.save) s += m.save;
    return s;
}

// With `changedOnly`, only the rows whose `take` differs from `give`: the
// others were put right when the terminal was taken and nothing of the
// launcher's changes them.
std::string giveModes(const TtyState& t, bool changedOnly = false) {
    std::string s;
    for (const TerminalMode& m : terminalModes)
        if (applies(m, t) && !(changedOnly && std::strcmp(m.take, m.give) == 0)) s += m.give;
    return s;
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
            pollfd pf{fd, POLLOUT, 0};
            poll(&pf, 1, -1);
        } else {
            return; // the terminal is gone
        }
    }
}

// The size a terminal reports; 80 by 25 where it reports none.
void sizeOf(const winsize& ws, int& cols, int& rows) {
    if (ws.ws_col > 0 && ws.ws_row > 0) {
        cols = ws.ws_col;
        rows = ws.ws_row;
    } else {
        cols = gridCols;
        rows = gridRows;
    }
}

void readSize(const TtyState& t, int& cols, int& rows) {
    winsize ws{};
    if (ioctl(t.out, TIOCGWINSZ, &ws) != 0) ws = {};
    sizeOf(ws, cols, rows);
}

// Linux's own form of the modes is the C library's up to the control
// characters the kernel knows, so the C library's modes go to the kernel as
// they stand.
static_assert(offsetof(termios, c_line) == 16 && offsetof(termios, c_cc) == 17);

// The modes set once the output queued before them has gone out
// (TCSADRAIN), by the one request that tcsetattr makes among its reads of
// the modes before and after.
void setModes(int fd, const termios& modes) {
    ioctl(fd, TCSETSW, &modes);
}

std::string errnoText(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

void installSignals(TtyState& t);
termios rawModesOf(const termios& saved);
void closeDevice();

// The process group holds the terminal's foreground, or no group does, or
// no job control applies to it (it is not the controlling terminal).
bool inForeground(const TtyState& t) {
    pid_t fg = tcgetpgrp(t.in);
    return fg <= 0 || fg == getpgrp();
}

// Without a terminal to go on with, the terminal already given back (or
// never touched): ends with status 1, saying why.
[[noreturn]] void endWithoutTerminal(TtyState& t, const std::string& reason) {
    t.hold = Hold::given;
    closeDevice();
    tolvane::removePendingTempFile();
    writeStandardError(reason + "\n");
    std::exit(1);
}

constexpr const char* noForeground =
    "no terminal: in the background, and no shell can bring this program to the foreground";

// The terminal is taken only from its foreground. Started in the background
// (`tvm &` from a shell), the program stops before it changes anything, as
// one that sets the terminal's modes there does, until the shell brings it
// to the foreground. Nothing is to be given back meanwhile, so the signals
// held back act by their own actions until then (a SIGTERM ends it). The
// modes are read again once in the foreground: those read in the background
// were the shell's, as its line editor had set them. True when it waited.
bool awaitFirstTake(TtyState& t) {
    if (inForeground(t)) return false;
    do {
        signalsRestore();
        if (!awaitForeground(t.in)) endWithoutTerminal(t, noForeground);
        if (PlatformResult held = signalsHold(); !held) {
            errno = held.code;
            endWithoutTerminal(t, errnoText("cannot set up the terminal's signals"));
        }
    } while (!inForeground(t)); // stopped again and continued in the background meanwhile
    termios now{};
    if (tcgetattr(t.in, &now) == 0) {
        t.saved = now;
        t.raw = rawModesOf(now);
    }
    return true;
}

// Every byte for the terminal goes out here. The first take it: raw mode is
// set right before them, and the program's signals are installed right
// after (held back until then, they are delivered now).
void sendToTerminal(TtyState& t, std::string_view bytes) {
    if (t.hold != Hold::atFirstBytes) {
        writeAll(t.out, bytes);
        return;
    }
    bool waited = awaitFirstTake(t);
    t.hold = Hold::held;
    setModes(t.in, t.raw);
    writeAll(t.out, bytes);
    installSignals(t);
    // Resized while it waited in the background: drawn again at the new size.
    int cols, rows;
    if (waited && (readSize(t, cols, rows), cols != t.renderer.cols || rows != t.renderer.rows))
        raise(SIGWINCH);
}

constexpr const char* saveCursor = "\x1b"
                                   "7"; // DECSC
constexpr const char* restoreCursor = "\x1b"
                                      "8"; // DECRC

// The terminal shows (or is to show) the launcher's alternate screen.
bool onOwnScreen(const TtyState& t) {
    return t.altScreen && t.showing == Showing::own;
}

// Back to the normal screen should a child have left the alternate one on.
// A lone switch to the normal screen would do, but some terminals (urxvt)
// erase the screen for it when they are on the normal screen already; a
// switch to the alternate screen first makes it harmless there. Neither
// moves the cursor.
constexpr const char* leaveChildsAltScreen = "\x1b[?1047h\x1b[?1047l";

// The modes of the table, and the launcher's own screen unless the
// launcher is still drawing over a child's output. There the normal screen
// is made sure of, and the cursor saved: where the child's output ends is
// where the normal screen's cursor belongs once the launcher is back on its
// own screen. It is saved once the character sets are right (restoring it
// restores them) and before the modes that home it.
//
// The modes go out with the next frame, so that it stays one write.
void queueTake(TtyState& t) {
    bool wasGiven = !taken(t);
    if (wasGiven) t.hold = Hold::held;
    std::string s;
    if (overChild(t)) {
        if (t.altScreen) s += leaveChildsAltScreen;
        s += takeModes(t, ModeRows::keepingCursor);
        // Taken again without having been given away (continued after
        // SIGSTOP), the cursor is the launcher's: the one saved stays.
        if (wasGiven) s += saveCursor;
        s += takeModes(t, ModeRows::homing);
    } else {
        if (onOwnScreen(t)) s += t.renderer.caps.enterAltScreen;
        // Ctrl-O shows the normal screen: its cursor stays where it is,
        // though some of the modes move it.
        if (viewingNormal(t)) s += saveCursor;
        s += takeModes(t);
        if (viewingNormal(t)) s += restoreCursor;
    }
    ttyRendererQueue(t.renderer, s);
    ttyRendererCharsetPutRight(t.renderer); // the modes put G0 and G1 right
    bool forOverChild = overChild(t) && t.altScreen && wasGiven;
    t.unsent = frameHeld(t)   ? Unsent::frameAfterTake
               : forOverChild ? Unsent::takeOverChild
                              : Unsent::take;
}

// Raw mode now, and the modes queued.
void takeTerminal(TtyState& t) {
    setModes(t.in, t.raw);
    queueTake(t);
}

// The frame held back goes out; queued modes go with the next frame, or
// on their own when the program waits (`queuedToo`).
void writeHeld(TtyState& t, bool queuedToo) {
    if (frameHeld(t)) {
        t.unsent = Unsent::nothing;
        sendToTerminal(t, {t.renderer.buffer.get(), t.renderer.length});
    }
    if (queuedToo) t.unsent = Unsent::nothing;
    if (queuedToo && !t.renderer.queued.empty()) {
        sendToTerminal(t, t.renderer.queued);
        t.renderer.queued.clear();
    }
}

// What a held frame and queued modes add in front of bytes written now.
std::string heldBytes(TtyState& t) {
    std::string s;
    if (frameHeld(t)) s.assign(t.renderer.buffer.get(), t.renderer.length);
    s += t.renderer.queued;
    t.renderer.queued.clear();
    t.unsent = Unsent::nothing; // the caller writes them
    return s;
}

// Leaving the alternate screen the way xterm's entries do (mode 1049) puts
// back the cursor and the attributes saved on entering it, the attributes
// the terminal had before the launcher started.
bool leavingRestoresAttributes(const TtyCaps& caps) {
    return std::strstr(caps.exitAltScreen, "\x1b[?1049l") != nullptr;
}

// Leaves the alternate screen. The cursor's visibility and shape are sent
// after it, and normal attributes where leaving does not put them back (nor
// `attributesNormal` says they are already); the cursor stays where the
// normal screen had it.
std::string leaveAltScreen(const TtyState& t, bool attributesNormal = false) {
    char reset[128];
    const TtyCaps& caps = t.renderer.caps;
    bool restored = attributesNormal || leavingRestoresAttributes(caps);
    return std::string(caps.exitAltScreen) +
           std::string(ttyResetString(caps, reset, sizeof reset, restored));
}

// xterm's entries push the window title on entering the alternate screen and
// pop it on leaving. The launcher never sets a title, so the pair changes
// nothing and is left out of both strings (only when both have their half).
void dropTitleStack(TtyCaps& caps) {
    const char* push = "\x1b[22;0;0t";
    const char* pop = "\x1b[23;0;0t"; // as long as the push
    char* in = std::strstr(caps.enterAltScreen, push);
    char* out = std::strstr(caps.exitAltScreen, pop);
    if (!in || !out) return;
    size_t n = std::strlen(push);
    std::memmove(in, in + n, std::strlen(in + n) + 1);
    std::memmove(out, out + n, std::strlen(out + n) + 1);
}

std::string blankOverChild(const TtyState& t, int cols, int rows);

// The terminal is still in the launcher's raw mode. Given back from the
// background (stopped by SIGSTOP, continued there), the modes are put back
// only while they are still the launcher's: otherwise the shell that holds
// the foreground has set its own (its line editor's) since.
bool modesStillOwn(const TtyState& t) {
    termios now{};
    if (tcgetattr(t.in, &now) != 0) return false;
    return now.c_iflag == t.raw.c_iflag && now.c_oflag == t.raw.c_oflag &&
           now.c_lflag == t.raw.c_lflag && now.c_cflag == t.raw.c_cflag &&
           now.c_cc[VMIN] == t.raw.c_cc[VMIN] && now.c_cc[VTIME] == t.raw.c_cc[VTIME];
}

// Why the terminal is given away: a child is started (it writes from the
// write position on), the program ends, or a signal stops or ends it.
enum class Handover { child, quit, signal };

// The terminal as programs expect it: normal attributes, a visible cursor in
// the terminal's own shape, the modes of the table, the normal screen, the
// modes it had at start-up. The cursor goes where the normal screen's own
// cursor belongs: where leaving the alternate screen puts it; after the
// programs' output where the launcher draws over it (what it drew there
// blanked), except for a child, which writes from the write position; and
// on a terminal without an alternate screen, below the launcher's screen
// when a signal takes the terminal away.
void giveTerminal(TtyState& t, Handover how) {
    if (t.hold == Hold::atFirstBytes) {
        // Nothing has gone out yet: ending in the background leaves the
        // terminal as it is; a child gets it from the foreground.
        if (how != Handover::child && !inForeground(t)) {
            t.hold = Hold::given;
            return;
        }
        awaitFirstTake(t);
    }
    SigttouHeld allowed; // from the background too
    TtyRenderer& r = t.renderer;
    // A frame held back for the launcher's own screen, once that screen is
    // entered, would never show: it is left now, and drawn anew whenever it
    // is entered again.
    bool unseen = onOwnScreen(t) && takeSent(t);
    std::string s = heldBytes(t);
    if (unseen) s.clear();
    bool fromOverChild = overChild(t) && how != Handover::child;
    if (fromOverChild) {
        // The cursor saved when the terminal was taken after the child.
        s += blankOverChild(t, r.cols, r.rows);
        s += restoreCursor;
    }
    s += giveModes(t, true); // before the release: a scroll region or origin reset homes the cursor
    // The launcher's screen blanked before it is left, for a terminal that
    // keeps one screen for both (GNU screen without its alternate screen):
    // the shell's prompt comes at the top of a clean screen there.
    if (onOwnScreen(t)) {
        s += "\x1b[m\x1b[H\x1b[2J";
        s += leaveAltScreen(t, true);
        ttyRendererForgetModes(r);
    } else if (fromOverChild || viewingNormal(t)) {
        s += ttyRenderRelease(r, {}, false, ReleaseCursor::unmoved);
    } else if (!t.altScreen && how == Handover::signal) {
        s += ttyRenderRelease(r, {}, false, ReleaseCursor::belowGrid);
    } else {
        s += ttyRenderRelease(r);
    }
    t.hold = Hold::given; // from here on whatever happens gives it back
    sendToTerminal(t, s);
    if (inForeground(t) || modesStillOwn(t)) setModes(t.in, t.saved);
}

// Everything the terminal shows is drawn again from the grid.
void repaint(TtyState& t) {
    writeHeld(t, false);
    holdFrame(t, !ttyRenderRepaint(t.renderer).empty());
}

// On the normal screen after a child: only what the launcher drew over the
// child's output is drawn again (where the grid now stands), so the output
// stays in sight.
void repaintOverChild(TtyState& t) {
    writeHeld(t, false);
    holdFrame(t, !ttyRenderMarked(t.renderer, t.drawnOverChild).empty());
}

// What the launcher drew over a child's output on the normal screen,
// blanked where the grid stands now, as far as a terminal of `cols` by
// `rows` shows it.
std::string blankOverChild(const TtyState& t, int cols, int rows) {
    std::string s = "\x1b[0m";
    const TtyRenderer& r = t.renderer;
    int visCols = std::min(80, cols - r.originCol);
    int visRows = std::min(25, rows - r.originRow);
    for (int row = 1; row <= visRows; ++row)
        for (int col = 1; col <= visCols; ++col) {
            if (!t.drawnOverChild[(row - 1) * 80 + col - 1]) continue;
            int end = col;
            while (end < visCols && t.drawnOverChild[(row - 1) * 80 + end])
                ++end;
            s += "\x1b[" + std::to_string(row + r.originRow) + ";" +
                 std::to_string(col + r.originCol) + "H";
            s.append(static_cast<size_t>(end - col + 1), ' ');
            col = end;
        }
    return s;
}

// A size change on the normal screen after a child: the child's output
// stays in sight. What the launcher drew over it moves with the grid: it is
// blanked where it stood and drawn again where the grid now stands, and
// nothing else is written.
void resizeOverChild(TtyState& t, int cols, int rows) {
    TtyRenderer& r = t.renderer;
    writeHeld(t, false);
    std::string s = blankOverChild(t, cols, rows);
    ttyRendererResize(r, cols, rows);
    s += ttyRenderMarked(r, t.drawnOverChild);
    sendToTerminal(t, s);
}

void closeDevice(Handover how) {
    if (!tty) return;
    TtyState& t = *tty;
    if (taken(t)) giveTerminal(t, how);
    signalsRestore();
    if (t.ownFd >= 0) close(t.ownFd);
    tty = nullptr;
    delete &t;
}

void closeDevice() {
    closeDevice(Handover::quit);
}

[[noreturn]] void endProgram(int sig) {
    closeDevice(Handover::signal);
    endBySignal(sig);
}

// What a crash signal's handler gives back before the signal ends the
// process: a prepared reset written to the terminal and its start-up modes.
// Kept apart from the device's state, which the normal flow changes.
struct CrashRestore {
    int out = -1, modeFd = -1;
    termios modes{};
    char reset[512];
    size_t resetLength = 0;
};
CrashRestore crashRestore;

void restoreTerminalAfterCrash() {
    const CrashRestore& c = crashRestore;
    (void)!write(c.out, c.reset, c.resetLength);
    tcsetattr(c.modeFd, TCSANOW, &c.modes);
}

// The signals' handlers, with what the crash handler writes: the modes of
// the table, the normal screen, the renderer's reset. The wake-up pipe they
// need was made when the device was opened (without it the device does not
// open), so installing them cannot fail here.
void installSignals(TtyState& t) {
    if (signalsInstalled()) return;
    const TtyCaps& caps = t.renderer.caps;
    char reset[256];
    std::string crash = giveModes(t) + caps.exitAltScreen;
    crash += ttyResetString(caps, reset, sizeof reset);
    CrashRestore& c = crashRestore;
    c.resetLength = std::min(crash.size(), sizeof c.reset);
    std::memcpy(c.reset, crash.data(), c.resetLength);
    c.out = t.out;
    c.modeFd = t.in;
    c.modes = t.saved;
    signalsSetCrashRestore(restoreTerminalAfterCrash);
    signalsInstall();
}

// After a stop: the terminal taken again at its present size and everything
// drawn anew (on the normal screen while Ctrl-O shows it, nothing is drawn;
// over a child's output, only what the launcher drew there).
void takeBackAndRepaint(TtyState& t) {
    int cols, rows;
    readSize(t, cols, rows);
    ttyRendererResize(t.renderer, cols, rows);
    takeTerminal(t);
    if (overChild(t))
        repaintOverChild(t);
    else if (!viewingNormal(t))
        repaint(t);
}

// With the terminal given back: stopped, as a program that changes the
// terminal's modes from the background is, until continued in the
// foreground. A signal that ends the program meanwhile ends it.
void stopUntilForeground(TtyState& t) {
    while (!inForeground(t)) {
        if (int end = signalPendingEnd()) endProgram(end);
        signalTakeContinue();
        stopBySignal(SIGTTOU);
        // Where the stop was discarded, the process group is orphaned
        // (the terminal says so): nothing can bring it to the foreground.
        if (!signalTakeContinue() && !awaitForeground(t.in)) endWithoutTerminal(t, noForeground);
    }
}

// A stop signal: the terminal given back, the process stopped; once
// continued in the foreground, the terminal taken again and everything
// drawn anew. Still held when the stop comes in the background (continued
// there after SIGSTOP), the terminal is given back all the same, and the
// process stops again until it is in the foreground.
void stopAndTakeBack(TtyState& t, int sig) {
    if (taken(t)) giveTerminal(t, Handover::signal);
    stopBySignal(sig);
    stopUntilForeground(t);
    signalTakeContinue(); // this is the answer to it
    tcflush(t.in, TCIFLUSH);
    t.inputPos = t.inputLen = 0;
    t.inputFull = false;
    keyDecoderDiscard(t.decoder);
    t.scanNext = false;
    takeBackAndRepaint(t);
}

// A stop noted stops the process, the terminal given back first; a
// continue after a stop the device did not see (SIGSTOP) repaints, or in the
// background gives the terminal back and stops again.
void takeStopSignals(TtyState& t) {
    if (int sig = signalTakeStop()) stopAndTakeBack(t, sig);
    if (signalTakeContinue()) {
        if (inForeground(t))
            takeBackAndRepaint(t);
        else
            stopAndTakeBack(t, SIGTTOU);
    }
}

// Signals noted since the last look: a terminating signal ends the program
// here, a stop stops it, a continue or a size change repaints; true when
// SIGINT came.
bool takeSignals(TtyState& t) {
    installSignals(t); // in place since the first bytes went out
    if (int sig = signalPendingEnd()) endProgram(sig);
    takeStopSignals(t);
    if (signalTakeResize() && taken(t)) {
        int cols, rows;
        readSize(t, cols, rows);
        if (overChild(t))
            resizeOverChild(t, cols, rows);
        else {
            ttyRendererResize(t.renderer, cols, rows);
            if (!viewingNormal(t)) repaint(t);
        }
    }
    writeHeld(t, true); // a repaint made here is not held: the program is waiting
    return signalTakeInterrupt();
}

// Ctrl-C acts as soon as it is read, whatever input came before it.
constexpr uint8_t ctrlC = 3;

int ttyReadByte(void*, int timeoutMs) {
    TtyState& t = *tty;
    // Once Ctrl-C has been read, every read says so until it is delivered,
    // whatever the decoder was in the middle of.
    if (t.interruptRead) return ByteInterrupt;
    if (t.inputPos < t.inputLen) return t.input[t.inputPos++];
    long long deadline = timeoutMs >= 0 ? nowMs() + timeoutMs : -1;
    for (;;) {
        if (takeSignals(t)) return ByteInterrupt;
        int wait = -1;
        if (deadline >= 0) {
            long long left = deadline - nowMs();
            wait = left > 0 ? static_cast<int>(left) : 0;
        }
        pollfd fds[2] = {{t.in, POLLIN, 0}, {signalWakeFd(), POLLIN, 0}};
        int n = poll(fds, 2, wait);
        if (n < 0) {
            if (errno == EINTR) continue;
            endProgram(SIGHUP);
        }
        if (n == 0) return ByteTimeout;
        if (fds[1].revents & POLLIN) signalsDrainWake();
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL)) {
            ssize_t got = read(t.in, t.input, sizeof t.input);
            if (got > 0) {
                if (std::memchr(t.input, ctrlC, static_cast<size_t>(got))) {
                    t.inputPos = t.inputLen = 0;
                    t.inputFull = false;
                    t.interruptRead = true;
                    return ByteInterrupt;
                }
                // A read that follows one that filled the buffer carries on
                // where that one stopped: no new read for the decoder.
                bool continued = t.inputFull;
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
    const char* names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    for (const char* name : names) {
        const char* v = std::getenv(name);
        if (v && *v) {
            const char* dot = std::strchr(v, '.');
            if (!dot) return false;
            return sameIgnoringCase(dot + 1, "utf-8", 5) || sameIgnoringCase(dot + 1, "utf8", 4);
        }
    }
    return false;
}

// The user's locale for its characters (LC_ALL, LC_CTYPE, LANG), opened
// once and kept; null where it names none the C library has, or the C one.
locale_t userCharacters() {
    static locale_t loc = newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(nullptr));
    return loc;
}

// The most bytes one of the locale's characters takes. A locale the C
// library does not have is taken for a multibyte one unless it is the C
// one: its name alone does not say.
size_t longestCharacter() {
    if (locale_t loc = userCharacters()) {
        locale_t was = uselocale(loc);
        size_t most = MB_CUR_MAX;
        uselocale(was);
        return most;
    }
    const char* name = nullptr;
    for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"})
        if (const char* v = std::getenv(var); v && *v) {
            name = v;
            break;
        }
    bool plain = !name || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0;
    return plain ? 1 : MB_LEN_MAX;
}

// How the key decoder wants it: see KeyDecoder::characterLength.
int localeCharacterLength(const uint8_t* bytes, int count) {
    locale_t was = uselocale(userCharacters());
    std::mbstate_t state{};
    size_t n =
        std::mbrlen(reinterpret_cast<const char*>(bytes), static_cast<size_t>(count), &state);
    uselocale(was);
    if (n == static_cast<size_t>(-2)) return 0;
    if (n == static_cast<size_t>(-1)) return -1;
    return n == 0 ? 1 : static_cast<int>(n);
}

// Outside UTF-8, what a byte above 127 is: 8-bit meta only where the user
// asks for it (TOLVANE_META8=1) and the locale's characters are one byte
// each; in a multibyte locale always part of a character.
void setHighBytes(KeyDecoder& d, const TtyEnvironment& env) {
    if (d.utf8) return;
    if (longestCharacter() > 1) {
        if (userCharacters()) d.characterLength = localeCharacterLength;
        return;
    }
    d.meta8 = asksForMeta8(env);
}

bool ttyIsMonochrome() {
    return tty && tty->renderer.caps.monochrome;
}
uint16_t ttyStartupCursorShape() {
    return ttyStartupShape;
}

void ttyPresent(const uint8_t* cells, int16_t col, int16_t row, uint16_t shape) {
    if (!tty) return;
    TtyState& t = *tty;
    if (overChild(t))
        for (int i = 0; i < gridCellCount; ++i)
            if (cells[2 * i] != t.renderer.copy[2 * i] ||
                cells[2 * i + 1] != t.renderer.copy[2 * i + 1])
                t.drawnOverChild[i] = true;
    writeHeld(t, false);
    holdFrame(t, !ttyRenderFrame(t.renderer, cells, col, row, shape).empty());
}

// Back from the normal screen to the launcher's own: what the launcher drew
// over the child's output there is blanked, so that screen keeps only the
// programs' output; the launcher's screen is drawn anew (entering it clears
// it).
void backToOwnScreen(TtyState& t) {
    TtyRenderer& r = t.renderer;
    std::string s;
    if (t.unsent == Unsent::takeOverChild) {
        // Nothing drawn over the child's output since it ended: the take
        // queued for that is not needed, the cursor is where the child left
        // it, and the launcher's own screen is entered straight away.
        r.queued.clear();
        s += leaveChildsAltScreen;
        s += takeModes(t, ModeRows::keepingCursor);
    } else {
        s = blankOverChild(t, r.cols, r.rows);
        // The cursor back where the child left it (entering the alternate
        // screen saves it, leaving it puts it back); restoring it puts back
        // the character sets saved with it, and the origin mode the child
        // left.
        s += restoreCursor;
    }
    s += "\x1b[0m"; // the alternate screen is entered cleared to the default colours
    s += r.caps.enterAltScreen;
    s += takeModes(t, ModeRows::homing);
    writeHeld(t, false);
    ttyRendererQueue(r, s); // goes with the frame that draws the screen anew
    t.unsent = Unsent::take;
    t.showing = Showing::own;
    ttyRendererInvalidate(r);
}

// Ctrl-O: the normal screen, with what the programs printed, until a key
// comes; that key does nothing else. An interrupt still interrupts.
int viewNormalScreen(TtyState& t) {
    TtyRenderer& r = t.renderer;
    std::string s = heldBytes(t);
    s += ttyRenderRelease(r);
    s += leaveAltScreen(t);
    // No mouse reports there: the mouse selects text and scrolls back as the
    // terminal does it. Taking the launcher's screen back turns them on again.
    for (const TerminalMode& m : terminalModes)
        if (m.applies == withMouse && withMouse(t)) s += m.give;
    t.showing = Showing::normal;
    sendToTerminal(t, s);
    int code;
    do // a mouse report or a paste counts as a key; what has none does not
        code = keyDecoderNextCode(t.decoder);
    while (code == KeystrokeNone);
    if (code == 0) code = keyDecoderNextCode(t.decoder);
    t.showing = Showing::own;
    ttyRendererQueue(r, std::string(r.caps.enterAltScreen) + takeModes(t));
    repaint(t);
    writeHeld(t, true);
    return code == KeystrokeInterrupt ? KeystrokeInterrupt : 0;
}

constexpr int ctrlO = 15;

int ttyReadCode() {
    if (!tty) return KeystrokeInterrupt;
    TtyState& t = *tty;
    writeHeld(t, true);
    for (;;) {
        int code = keyDecoderNextCode(t.decoder);
        if (t.interruptRead) {
            t.interruptRead = false;
            t.scanNext = false;
            keyDecoderDiscard(t.decoder);
            return KeystrokeInterrupt;
        }
        if (t.scanNext) {
            t.scanNext = false;
            return code;
        }
        if (code == 0) t.scanNext = true;
        if (code == KeystrokeEvent && !t.mouse && t.decoder.event.kind == InputEvent::Kind::Mouse) {
            t.decoder.event = InputEvent{}; // a mouse report the device did not ask for
            continue;
        }
        if (code != ctrlO || !t.altScreen) return code;
        if (overChild(t)) continue; // the normal screen is showing already
        if (viewNormalScreen(t) == KeystrokeInterrupt) return KeystrokeInterrupt;
    }
}

// A mouse report names a cell of the terminal; the event names the grid's
// cell there. A cell where no grid cell shows (a margin, the notice of a
// small terminal) is outside the grid: column and row -1.
void toGridCell(const TtyRenderer& r, InputEvent& event) {
    int col = 0, row = 0;
    bool shown = ttyRendererToGrid(r, event.col + 1, event.row + 1, col, row);
    event.col = static_cast<int16_t>(shown ? col - 1 : -1);
    event.row = static_cast<int16_t>(shown ? row - 1 : -1);
}

bool ttyTakeEvent(InputEvent& event) {
    if (!tty || !keyDecoderTakeEvent(tty->decoder, event)) return false;
    if (event.kind == InputEvent::Kind::Mouse) toGridCell(tty->renderer, event);
    return true;
}

void ttySuspend() {
    if (!tty) return;
    processSetTerminal(tty->in); // the child shares it
    if (!taken(*tty)) return;
    TtyState& t = *tty;
    installSignals(t); // a child is to be waited for
    TtyRenderer& r = t.renderer;
    if (t.altScreen && !overChild(t)) {
        // The child runs on the normal screen: what it shows now goes into
        // the terminal's history, and the grid (the title bar, the banner)
        // is drawn there for the child's output to follow. A frame held
        // back for the launcher's own screen would never show: it goes, and
        // the cursor gets its shape once, when the terminal is given away.
        bool unseen = takeSent(t);
        std::string s = heldBytes(t);
        if (unseen) s.clear();
        s += r.caps.exitAltScreen;
        s += "\x1b[" + std::to_string(r.rows) + "H";
        s.append(static_cast<size_t>(r.rows), '\n');
        // Leaving may put back the character sets saved on entering: the
        // repaint sets them again.
        ttyRendererForgetModes(r);
        ttyRendererQueue(r, s);
        t.showing = Showing::overChild;
        std::memset(t.drawnOverChild, 0, sizeof t.drawnOverChild);
        writeHeld(t, false);
        holdFrame(t, !ttyRenderRepaintPlain(r).empty());
    } else if (!t.altScreen) {
        // The one screen: the child's output follows the title bar there.
        t.showing = Showing::overChild;
        std::memset(t.drawnOverChild, 0, sizeof t.drawnOverChild);
    }
    giveTerminal(t, Handover::child);
    // The open file is shared with the child, which expects blocking reads.
    int flags = fcntl(t.in, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK)) fcntl(t.in, F_SETFL, flags & ~O_NONBLOCK);
}

void ttyResume() {
    if (!tty) return;
    processSetTerminal(-1);
    if (taken(*tty)) return;
    TtyState& t = *tty;
    signalTakeStop();
    // Put in the background meanwhile (stopped with the child, continued
    // with `bg`): nothing is taken from there.
    stopUntilForeground(t);
    signalTakeContinue();
    takeTerminal(t);
    // Asked to end while the child ran: the child has had its chance. Taken
    // back first, the terminal is given back as it was found, whatever
    // modes the child left (raw input, its alternate screen, mouse reports).
    if (int sig = signalPendingEnd()) endProgram(sig);
    tcflush(t.in, TCIFLUSH);
    t.inputPos = t.inputLen = 0;
    t.inputFull = false;
    keyDecoderDiscard(t.decoder);
    t.scanNext = false;
    signalTakeResize();
    int cols, rows;
    readSize(t, cols, rows);
    // The child's output stays in sight: resized meanwhile, the frames
    // drawn over it write only what they change, where the grid now stands.
    if ((cols != t.renderer.cols || rows != t.renderer.rows) && overChild(t))
        ttyRendererResizeKeeping(t.renderer, cols, rows);
    else if (cols != t.renderer.cols || rows != t.renderer.rows)
        ttyRendererResize(t.renderer, cols, rows);
    ttyRendererForgetModes(t.renderer);
    ttyRendererCharsetPutRight(t.renderer); // by the modes taking it queued
}

void ttyScreenCleared() {
    if (!tty) return;
    if (overChild(*tty) && taken(*tty) && tty->altScreen) {
        backToOwnScreen(*tty);
        return;
    }
    if (taken(*tty) && overChild(*tty)) tty->showing = Showing::own; // the next frame clears it
    ttyRendererInvalidate(tty->renderer);
}

void ttyShutdown() {
    closeDevice();
}

bool ttyOwnScreen() {
    return tty && tty->altScreen;
}

int ttyGridRowsShown() {
    return tty ? tty->renderer.shownRows : 25;
}

// How long frames may wait for keys typed ahead before one goes out.
constexpr long long typeAheadWaitMs = 50;

bool ttyKeysWaiting() {
    if (!tty) return false;
    TtyState& t = *tty;
    bool waiting = t.inputPos < t.inputLen || t.decoder.heldCount > 0;
    if (!waiting) {
        pollfd pf{t.in, POLLIN, 0};
        waiting = poll(&pf, 1, 0) > 0 && (pf.revents & POLLIN);
    }
    if (waiting) {
        long long now = nowMs();
        if (t.framesWaitSince < 0) t.framesWaitSince = now;
        if (now - t.framesWaitSince < typeAheadWaitMs) return true;
    }
    t.framesWaitSince = -1; // a frame goes out now
    return false;
}

const TerminalDevice ttyDevice = {
    ttyIsMonochrome,  ttyStartupCursorShape, ttyPresent,       ttyReadCode,  ttySuspend,
    ttyResume,        ttyShutdown,           ttyScreenCleared, ttyTakeEvent, ttyOwnScreen,
    ttyGridRowsShown, ttyKeysWaiting};

void atExitGiveBack() {
    if (tty && !forkedCopy) closeDevice();
}

} // namespace

bool ttyTerminalToGrid(int termCol, int termRow, int& col, int& row) {
    if (!tty) {
        col = termCol;
        row = termRow;
        return col >= 1 && col <= gridCols && row >= 1 && row <= gridRows;
    }
    return ttyRendererToGrid(tty->renderer, termCol, termRow, col, row);
}

namespace {

// The terminal's files: standard input and output where they are one, else
// /dev/tty in place of the one that is not (`own`, closed with the device).
struct TerminalFiles {
    int in = -1, out = -1, own = -1;
    termios saved{};   // the modes the terminal had at start
    winsize outSize{}; // standard output's size, where it is the terminal
};

// False, saying why, when there is no terminal to be had.
bool findTerminal(TerminalFiles& f, std::string& reason) {
    // The modes of standard input, read once: that they can be read is
    // what makes it a terminal.
    f.in = tcgetattr(0, &f.saved) == 0 ? 0 : -1;
    // Standard output is a terminal when it has a size to tell; that size
    // is the one the renderer starts with.
    f.out = ioctl(1, TIOCGWINSZ, &f.outSize) == 0 ? 1 : -1;
    if (f.in >= 0 && f.out >= 0) return true;
    f.own = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (f.own < 0) {
        reason = errnoText("no terminal: cannot open /dev/tty");
        return false;
    }
    if (f.in < 0) f.in = f.own;
    if (f.out < 0) f.out = f.own;
    return true;
}

// Empty when the terminal type names a terminal that can show the screen,
// else why not.
std::string unusableType(const char* term) {
    if (!term || !*term) return "no terminal type: TERM is not set";
    if (std::strcmp(term, "dumb") == 0)
        return "the terminal type \"dumb\" cannot show a full screen";
    return {};
}

// The start-up modes made raw: bytes as they come, eight bits, no signal
// keys, no output processing.
termios rawModesOf(const termios& saved) {
    termios raw = saved;
    raw.c_iflag &= ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
    raw.c_oflag &= ~OPOST;
    raw.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    raw.c_cflag &= ~(CSIZE | PARENB);
    raw.c_cflag |= CS8;
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    return raw;
}

// What the terminal of type `term` can do, from its name, its terminfo
// entry and the environment; its key strings go to the device's decoder.
TtyCaps learnTerminal(TtyState& t, const char* term) {
    t.xterm = std::strncmp(term, "xterm", 5) == 0;
    TtyCaps caps;
    caps.utf8 = localeIsUtf8();
    caps.cursorShapes = t.xterm;
    const TtyEnvironment env = readTtyEnvironment();
    keyDecoderInit(t.decoder, ByteSource{ttyReadByte, nullptr}, caps.utf8);
    t.decoder.reportNone = true; // frames held for keys typed ahead go out before a wait
    setHighBytes(t.decoder, env);
    if (!loadTerminfo(term, caps, t.decoder)) caps.colours = 8; // no entry: plain ANSI colours
    if (!runsMayRepeat(env)) caps.repeat = false;
    t.mouse = asksForMouseReports(env, term, caps.mouseKey);
    caps.monochrome = countsAsMonochrome(env, caps.colours);
    dropTitleStack(caps);
    t.altScreen = caps.enterAltScreen[0] != '\0';
    return caps;
}

} // namespace

const TerminalDevice* openTtyDevice(std::string& reason) {
    if (tty) return &ttyDevice;
    reason.clear();
    // Until the first frame is out no signal from outside acts: a size
    // change or a stop is seen once the frame shows, and none ends the
    // program between the change of modes that comes with the frame and the
    // handlers that give the terminal back. Before that change there is
    // nothing to give back, so no handler is needed until then (and where
    // the first frame waits for the foreground, the signals act by their
    // own actions meanwhile: awaitFirstTake).
    if (PlatformResult held = signalsHold(); !held) {
        errno = held.code;
        reason = errnoText("cannot set up the terminal's signals");
        return nullptr;
    }
    TerminalFiles files;
    const char* term = std::getenv("TERM");
    bool usable = findTerminal(files, reason);
    if (usable) reason = unusableType(term);
    // /dev/tty's modes, where standard input was no terminal.
    if (usable && reason.empty() && files.in != 0 && tcgetattr(files.in, &files.saved) != 0)
        reason = errnoText("cannot read the terminal's modes");
    if (!usable || !reason.empty()) {
        if (files.own >= 0) close(files.own);
        signalsRestore();
        return nullptr;
    }

    auto* t = new TtyState;
    t->in = files.in;
    t->out = files.out;
    t->ownFd = files.own;
    t->saved = files.saved;
    t->raw = rawModesOf(files.saved);
    TtyCaps caps = learnTerminal(*t, term);
    int cols, rows;
    if (files.out == 1)
        sizeOf(files.outSize, cols, rows);
    else
        readSize(*t, cols, rows);
    ttyRendererInit(t->renderer, caps, cols, rows);

    tty = t;
    forkedCopy = false; // a device opened here is this process's own
    ttyRendererQueue(t->renderer, saveModes(*t));
    // A stop while a save waits for a file's lock gives the terminal back
    // at once, not once the wait is over.
    setLockWaitSignalHandler([] {
        if (tty && tty->hold == Hold::held) takeStopSignals(*tty);
    });
    queueTake(*t);
    t->hold = Hold::atFirstBytes; // raw mode with the first frame
    if (!atexitRegistered) {
        atexitRegistered = true;
        std::atexit(atExitGiveBack);
        pthread_atfork(nullptr, nullptr, [] { forkedCopy = true; });
    }
    return &ttyDevice;
}

/*
 * Forks a program onto a pseudo-terminal and keeps a libvterm emulator in step with it: pump reads
 * the master descriptor, feed records the bytes and parses them, and the row, cell and cursor
 * getters read the emulator's grid. Nothing is read in the background, so the screen and the mode
 * flags advance only while a wait or finish is pumping. Input goes the other way: typed bytes, the
 * emulator's replies and its mouse reports all leave through outputCallback. A successful start
 * comes first; after finish has reaped the child, the screen can still be read.
 */
#include "e2e/pty_harness.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vterm.h>

namespace {

// A program may paint in several writes, so a match alone does not prove that the picture is
// complete; waitUntil also asks for this much silence.
constexpr long long quietMs = 150;

long long nowMs() {
    timespec ts{};
    // The monotonic clock keeps deadlines right when the wall clock is set.
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The lead byte tells the length, each later byte carries six bits: U+00E9 becomes 0xC0 | 3 and
// 0x80 | 0x29, that is C3 A9.
void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

int colourIndex(const VTermColor& c, bool foreground) {
    // The default test comes first: libvterm marks a default with a flag beside the colour's kind,
    // so such a colour can pass as indexed too.
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
    if (VTERM_COLOR_IS_INDEXED(&c)) return c.indexed.idx;
    return -2; // a direct colour; see the rgb values
}

// ANSI colour order back to PC order: bits 0 (red/blue) and 2 swap.
int ansiToPc(int c) {
    // 0x0A keeps green and the bright bit in place. ANSI 3 (red and green) gives 2 | 4 = 6, and
    // ANSI 4 (blue) gives 1.
    return (c & 0x0A) | ((c & 1) << 2) | ((c & 4) >> 2);
}

} // namespace

struct PtyCallbacks {
    // Runs inside vterm_input_write, so the flags are as current as the last byte pumped.
    static int settermprop(VTermProp prop, VTermValue* val, void* user) {
        auto* s = static_cast<PtySession*>(user);
        if (prop == VTERM_PROP_CURSORVISIBLE)
            s->cursorVisible_ = val->boolean;
        else if (prop == VTERM_PROP_CURSORSHAPE)
            s->cursorShape_ = val->number;
        else if (prop == VTERM_PROP_ALTSCREEN)
            s->altScreen_ = val->boolean;
        else if (prop == VTERM_PROP_REVERSE)
            s->reverse_ = val->boolean;
        else if (prop == VTERM_PROP_MOUSE)
            s->mouseMode_ = val->number;
        // Nonzero accepts the property, including those not copied here; libvterm does not store
        // one that is refused.
        return 1;
    }
};

std::string buildDir() {
    // A set variable wins over the compiled-in path. The last fallback is relative to the working
    // directory.
    if (const char* dir = std::getenv("TOLVANE_BUILD_DIR")) return dir;
#ifdef TOLVANE_BINARY_DIR
    return TOLVANE_BINARY_DIR;
#else
    return "build";
#endif
}

PtySession::~PtySession() {
    // Once status_ is set the child has been waited for and its pid may belong to another process,
    // so it must not be signalled again.
    if (pid_ > 0 && !status_) {
        kill(pid_, SIGKILL);
        int st = 0;
        waitpid(pid_, &st, 0);
    }
    if (master_ >= 0) close(master_);
    // The screen belongs to the emulator and is freed with it.
    if (vt_) vterm_free(vt_);
}

void PtySession::outputCallback(const char* s, size_t len, void* user) {
    auto* self = static_cast<PtySession*>(user);
    while (len > 0 && self->master_ >= 0) {
        // A short write goes on with the rest. An error other than EINTR drops what is left, and
        // the caller is not told.
        ssize_t n = write(self->master_, s, len);
        if (n < 0) {
            if (errno == EINTR) continue;
            return;
        }
        s += n;
        len -= static_cast<size_t>(n);
    }
}

bool PtySession::start(const PtyOptions& options) {
    rows_ = options.rows;
    cols_ = options.cols;
    vt_ = vterm_new(rows_, cols_);
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(vt_, &PtySession::outputCallback, this);
    screen_ = vterm_obtain_screen(vt_);
    // Static because libvterm keeps the pointer, not a copy. The fourth slot is settermprop.
    static const VTermScreenCallbacks callbacks = {
        nullptr, nullptr, nullptr, &PtyCallbacks::settermprop, nullptr, nullptr, nullptr, nullptr,
    };
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    // Without this libvterm keeps no second buffer, and a full-screen program would draw over the
    // normal screen's content.
    vterm_screen_enable_altscreen(screen_, 1);
    // Comes after the callbacks are set, so that the initial property values reach the session.
    vterm_screen_reset(screen_, 1);

    std::map<std::string, std::string> env;
    env["PATH"] = "/usr/bin:/bin";
    env["HOME"] = std::getenv("HOME") ? std::getenv("HOME") : "/tmp";
    env["TERM"] = "xterm-256color";
    env["LANG"] = "C.UTF-8";
    for (const char* keep : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
        if (const char* v = std::getenv(keep)) env[keep] = v;
    for (const auto& [name, value] : options.env) {
        if (value)
            env[name] = *value;
        else
            env.erase(name);
    }
    // Erased after the test's own settings, so these cannot bring them back: curses prefers them
    // to the terminal's real size.
    env.erase("LINES");
    env.erase("COLUMNS");

    std::string path = options.program.find('/') == std::string::npos
                           ? buildDir() + "/" + options.program
                           : options.program;
    // Checked before the fork, so that a missing program is reported by path and not just as exit
    // status 127.
    if (access(path.c_str(), X_OK) != 0) {
        ADD_FAILURE() << "no program at " << path;
        return false;
    }
    std::vector<std::string> envStrings;
    for (const auto& [name, value] : env)
        envStrings.push_back(name + "=" + value);
    // The pointers refer into envStrings, which must be complete by now: growing it could move the
    // strings. The same holds for argv and argStrings.
    std::vector<char*> envp;
    for (std::string& s : envStrings)
        envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStrings{path};
    argStrings.insert(argStrings.end(), options.args.begin(), options.args.end());
    std::vector<char*> argv;
    for (std::string& s : argStrings)
        argv.push_back(s.data());
    argv.push_back(nullptr);

    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows_);
    ws.ws_col = static_cast<unsigned short>(cols_);
    pid_t pid = forkpty(&master_, nullptr, nullptr, &ws);
    if (pid < 0) {
        ADD_FAILURE() << "forkpty: " << std::strerror(errno);
        return false;
    }
    if (pid == 0) {
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(126);
        execve(path.c_str(), argv.data(), envp.data());
        // _exit skips the exit handlers and stdio buffers inherited from the test process, which
        // would otherwise run or be flushed twice.
        _exit(127);
    }
    pid_ = pid;
    // Keeps programs started by later sessions from inheriting this master and holding the
    // terminal open.
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    // The silence is counted from the launch; left at 0, settle would succeed before the program
    // had written anything.
    lastOutputMs_ = nowMs();
    return true;
}

void PtySession::send(std::string_view bytes) {
    if (master_ < 0) return;
    outputCallback(bytes.data(), bytes.size(), this);
}

void PtySession::resize(int cols, int rows) {
    if (master_ < 0) return;
    cols_ = cols;
    rows_ = rows;
    vterm_set_size(vt_, rows, cols);
    winsize ws{};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    ioctl(master_, TIOCSWINSZ, &ws);
}

void PtySession::paste(std::string_view text) {
    if (master_ < 0) return;
    // The emulator writes its marker through outputCallback at once, so the text sent next lands
    // between the two.
    vterm_keyboard_start_paste(vt_);
    send(text);
    vterm_keyboard_end_paste(vt_);
}

// A terminal sends reports only while the program asks for them (this
// emulator would send them regardless).
void PtySession::click(int col, int row) {
    if (mouseMode_ == VTERM_PROP_MOUSE_NONE) return;
    // The button calls carry no position and use the one set here. libvterm counts from 0 and
    // takes the row first: column 10, row 5 becomes (4, 9).
    vterm_mouse_move(vt_, row - 1, col - 1, VTERM_MOD_NONE);
    vterm_mouse_button(vt_, 1, true, VTERM_MOD_NONE);
    vterm_mouse_button(vt_, 1, false, VTERM_MOD_NONE);
}

void PtySession::wheel(int col, int row, bool up) {
    if (mouseMode_ == VTERM_PROP_MOUSE_NONE) return;
    vterm_mouse_move(vt_, row - 1, col - 1, VTERM_MOD_NONE);
    // Buttons 4 and 5 are the wheel; a press is a whole step and has no release.
    vterm_mouse_button(vt_, up ? 4 : 5, true, VTERM_MOD_NONE);
}

void PtySession::sendLoneEsc() {
    send(keys::esc);
    // Longer than the program's ESCDELAY (25 ms unless the test sets it).
    long long sent = nowMs();
    // Returning earlier would let the next key arrive close behind the ESC and be read as Alt with
    // that key.
    waitUntil([&] { return nowMs() - sent >= 300; }, 5000);
}

void PtySession::feed(const char* data, size_t len) {
    transcript_.append(data, len);
    // Parsing calls back before it returns: properties update the flags, and answers to the
    // program's queries are written to it.
    vterm_input_write(vt_, data, len);
}

bool PtySession::pump(int waitMs) {
    if (eof_ || master_ < 0) return false;
    pollfd p{master_, POLLIN, 0};
    int r = poll(&p, 1, waitMs);
    // A time-out or an interrupted poll counts as still open; only the read below detects the end.
    if (r <= 0) return true;
    char buf[65536];
    for (;;) {
        ssize_t n = read(master_, buf, sizeof buf);
        if (n > 0) {
            feed(buf, static_cast<size_t>(n));
            lastOutputMs_ = nowMs();
            pollfd again{master_, POLLIN, 0};
            // The descriptor blocks, so another read is tried only when data or a hang-up is
            // waiting.
            if (poll(&again, 1, 0) <= 0) return true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return true;
        eof_ = true; // EIO: every slave descriptor is closed
        return false;
    }
}

bool PtySession::waitUntil(const std::function<bool()>& ready, int timeoutMs) {
    long long deadline = nowMs() + timeoutMs;
    for (;;) {
        bool open = pump(20);
        // Output last seen at 1000 ms lets a match count from 1150 ms on. Once the terminal is
        // closed nothing more can come, and the silence is not needed.
        if (ready() && (!open || nowMs() - lastOutputMs_ >= quietMs)) return true;
        if (!open && !ready()) return false;
        if (nowMs() > deadline) return false;
    }
}

bool PtySession::waitUntilShown(const std::function<bool()>& ready, int timeoutMs) {
    long long deadline = nowMs() + timeoutMs;
    while (!ready()) {
        // Asked once more, because the last pump may have brought what was awaited.
        if (!pump(5) || nowMs() > deadline) return ready();
    }
    return true;
}

bool PtySession::waitForText(std::string_view text, int timeoutMs) {
    return waitUntil([&] { return screenContains(text); }, timeoutMs);
}

bool PtySession::waitForRow(int r, std::string_view text, int timeoutMs) {
    return waitUntil([&] { return row(r).find(text) != std::string::npos; }, timeoutMs);
}

bool PtySession::settle(int timeoutMs) {
    // With a condition that is always true, only the silence is left to wait for.
    return waitUntil([] { return true; }, timeoutMs);
}

int PtySession::finish(int timeoutMs) {
    if (status_) return *status_;
    long long deadline = nowMs() + timeoutMs;
    // Drained before reaping: a child blocked on a full terminal buffer could not exit. A
    // background process still holding the terminal delays the end of file up to the deadline.
    while (!eof_ && nowMs() < deadline)
        pump(20);
    int st = 0;
    for (;;) {
        // Closing the terminal and exiting are separate events, so the child is polled for without
        // blocking.
        pid_t r = waitpid(pid_, &st, WNOHANG);
        if (r == pid_) break;
        if (r < 0) {
            status_ = -1;
            return -1;
        }
        if (nowMs() > deadline) {
            ADD_FAILURE() << "the program did not end; screen:\n" << describeScreen(*this);
            kill(pid_, SIGKILL);
            waitpid(pid_, &st, 0);
            // Later calls return this -1 too, and waitStatus_ keeps its initial -1.
            status_ = -1;
            return -1;
        }
        pump(20);
    }
    waitStatus_ = st;
    // An exit with 2 gives 2; an end by SIGTERM (15) gives 143.
    status_ = WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? 128 + WTERMSIG(st) : -1;
    return *status_;
}

std::string PtySession::rowText(int r, int fromCol, int toCol) const {
    std::string out;
    if (!screen_) return out;
    for (int c = fromCol; c <= toCol; ++c) {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen_, VTermPos{r - 1, c - 1}, &cell);
        // Offsets in the result therefore fall behind the columns after a wide character.
        if (cell.chars[0] == static_cast<uint32_t>(-1)) continue; // right half of a wide character
        if (cell.chars[0] == 0) {
            out += ' ';
            continue;
        }
        // A cell may hold a base character and its combining marks, ended by a zero unless the
        // array is full.
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && cell.chars[i]; ++i)
            appendUtf8(out, cell.chars[i]);
    }
    return out;
}

std::string PtySession::row(int r) const {
    // Blanks up to the last column are kept.
    return rowText(r, 1, cols_);
}

std::string PtySession::screenText() const {
    std::string out;
    for (int r = 1; r <= rows_; ++r)
        out += row(r) + "\n";
    return out;
}

bool PtySession::screenContains(std::string_view text) const {
    for (int r = 1; r <= rows_; ++r)
        if (row(r).find(text) != std::string::npos) return true;
    return false;
}

CellView PtySession::cell(int col, int r) const {
    CellView v;
    VTermScreenCell cell{};
    vterm_screen_get_cell(screen_, VTermPos{r - 1, col - 1}, &cell);
    v.text = rowText(r, col, col);
    v.fg = colourIndex(cell.fg, true);
    v.bg = colourIndex(cell.bg, false);
    v.bold = cell.attrs.bold;
    v.underline = cell.attrs.underline != 0;
    v.blink = cell.attrs.blink;
    v.reverse = cell.attrs.reverse;
    // Copies, because the conversion overwrites the colour in place.
    VTermColor fg = cell.fg, bg = cell.bg;
    vterm_screen_convert_color_to_rgb(screen_, &fg);
    vterm_screen_convert_color_to_rgb(screen_, &bg);
    v.fgRgb[0] = fg.rgb.red;
    v.fgRgb[1] = fg.rgb.green;
    v.fgRgb[2] = fg.rgb.blue;
    v.bgRgb[0] = bg.rgb.red;
    v.bgRgb[1] = bg.rgb.green;
    v.bgRgb[2] = bg.rgb.blue;
    return v;
}

// Bold ANSI 3 on ANSI 4 gives foreground 6 | 8 = 14 and background 1, so 0x1E. Colours outside the
// first 16 count as defaults.
uint8_t PtySession::pcAttr(int col, int r) const {
    CellView v = cell(col, r);
    int fg = v.fg >= 0 && v.fg < 16 ? ansiToPc(v.fg) : 7;
    int bg = v.bg >= 0 && v.bg < 16 ? ansiToPc(v.bg) & 7 : 0;
    // Swapped before bold is applied, so bold brightens the colour that ends up in front; reversed
    // defaults give 0x70.
    if (v.reverse) std::swap(fg, bg);
    if (v.bold) fg |= 8;
    if (v.underline && v.fg < 0 && !v.reverse)
        fg = (fg & 8) | 1; // a monochrome display's underline attribute
    return static_cast<uint8_t>(fg | (bg & 7) << 4 | (v.blink ? 0x80 : 0));
}

int PtySession::cursorCol() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.col + 1;
}

int PtySession::cursorRow() const {
    VTermPos pos{};
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &pos);
    return pos.row + 1;
}

std::optional<termios> PtySession::modes() const {
    termios t{};
    // The master stays open until the destructor, so the modes can be read after finish.
    if (master_ < 0 || tcgetattr(master_, &t) != 0) return std::nullopt;
    return t;
}

pid_t PtySession::foregroundGroup() const {
    return master_ < 0 ? -1 : tcgetpgrp(master_);
}

std::string describeScreen(const PtySession& session) {
    std::string out;
    for (int r = 1; r <= session.rowCount(); ++r) {
        char num[16];
        // The bars on both sides make trailing blanks visible in the dump.
        std::snprintf(num, sizeof num, "%2d|", r);
        out += num + session.row(r) + "|\n";
    }
    return out;
}

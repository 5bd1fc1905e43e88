// Runs the real program in a pseudo-terminal and reads its screen back
// through a terminal emulator (libvterm): keys go in as a real xterm sends
// them, the screen comes out as rows of text and cells with colours.
//
// Waits are bounded polls: a condition on the screen must hold and the child
// must have been quiet for a short while before the screen counts as ready.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

// Keys as xterm sends them (normal cursor-key mode, ESC-prefixed Alt).
namespace keys {
inline constexpr std::string_view enter = "\r";
inline constexpr std::string_view esc = "\x1b";
inline constexpr std::string_view tab = "\t";
inline constexpr std::string_view backspace = "\x7f";
inline constexpr std::string_view ctrlC = "\x03";
inline constexpr std::string_view up = "\x1b[A";
inline constexpr std::string_view down = "\x1b[B";
inline constexpr std::string_view right = "\x1b[C";
inline constexpr std::string_view left = "\x1b[D";
inline constexpr std::string_view home = "\x1b[H";
inline constexpr std::string_view end = "\x1b[F";
inline constexpr std::string_view del = "\x1b[3~";
inline constexpr std::string_view pgUp = "\x1b[5~";
inline constexpr std::string_view pgDn = "\x1b[6~";
inline constexpr std::string_view f1 = "\x1bOP";
inline constexpr std::string_view f2 = "\x1bOQ";
inline constexpr std::string_view f10 = "\x1b[21~";
inline constexpr std::string_view altF1 = "\x1b[1;3P";
// Alt with a letter or digit: ESC and the character in one write.
inline std::string alt(char c) {
    return std::string("\x1b") + c;
}
} // namespace keys

// One cell as the emulator shows it.
struct CellView {
    std::string text; // UTF-8; " " for an empty cell
    int fg = -1;      // palette index, -1 for the default colour
    int bg = -1;
    bool bold = false, underline = false, blink = false, reverse = false;
    uint8_t fgRgb[3] = {}, bgRgb[3] = {};
};

struct PtyOptions {
    std::string program = "tvm"; // tvm or tolvan, from the build directory
    std::vector<std::string> args;
    std::string cwd;
    // Added to (or, with nullopt, removed from) the child's environment. The
    // base holds only PATH, HOME, TERM=xterm-256color, LANG=C.UTF-8 and the
    // sanitizer settings, so the machine's own settings cannot leak in.
    std::map<std::string, std::optional<std::string>> env;
    // The terminal's size in cells.
    int cols = 80, rows = 25;
};

// The build directory that holds tvm, tolvan and fixtures/.
std::string buildDir();

class PtySession {
  public:
    PtySession() = default;
    ~PtySession();
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    // Starts the program; false (with a test failure) when it cannot be.
    bool start(const PtyOptions& options);

    // Sends bytes to the child in one write.
    void send(std::string_view bytes);
    // The terminal takes a new size, as a window resized does: the emulator
    // first, then the pseudo-terminal (whose foreground gets SIGWINCH).
    void resize(int cols, int rows);
    // Pastes text as the emulator does: inside CSI 200 ~ ... CSI 201 ~ when
    // the program asked for bracketed paste, bare otherwise.
    void paste(std::string_view text);
    // Sends a lone ESC and waits until the program must have taken it as
    // ESC (longer than ESCDELAY), without a fixed sleep: the screen must
    // settle and enough time must have passed.
    void sendLoneEsc();

    // The mouse as the emulator reports it, once the program has asked for
    // reports (otherwise nothing is sent): a left click, press and release,
    // on a 1-based cell; the wheel turned one step there.
    void click(int col, int row);
    void wheel(int col, int row, bool up);
    // The mouse reports the program asks for now (VTERM_PROP_MOUSE_NONE: none).
    int mouseMode() const { return mouseMode_; }

    // Waits until `ready` holds and the child has been quiet ~150 ms.
    bool waitUntil(const std::function<bool()>& ready, int timeoutMs = 8000);
    // Waits only until `ready` holds, to act the moment something shows.
    bool waitUntilShown(const std::function<bool()>& ready, int timeoutMs = 8000);
    bool waitForText(std::string_view text, int timeoutMs = 8000);
    bool waitForRow(int row, std::string_view text, int timeoutMs = 8000);
    // Waits until the screen stops changing.
    bool settle(int timeoutMs = 8000);

    // Reads until the child closes the terminal, then reaps it. Returns the
    // exit status, 128 + N for a child ended by signal N, -1 on time-out
    // (the child is then killed).
    int finish(int timeoutMs = 10000);
    bool exited() const { return status_.has_value(); }
    // The status as waitpid gave it (WIFEXITED, WTERMSIG, ...), after finish.
    int waitStatus() const { return waitStatus_; }

    // The screen: 1-based rows and columns, text in UTF-8.
    std::string row(int row) const;
    std::string rowText(int row, int fromCol, int toCol) const;
    std::string screenText() const; // all rows, '\n' after each
    int rowCount() const { return rows_; }
    bool screenContains(std::string_view text) const;
    CellView cell(int col, int row) const;
    // The cell's colours and attributes as a PC attribute byte: colours back
    // in PC order, default foreground 7 and background 0, bright foreground
    // +8, blink bit 7.
    uint8_t pcAttr(int col, int row) const;
    // Where the emulator's cursor is (1-based) and whether it shows.
    int cursorCol() const;
    int cursorRow() const;
    bool cursorVisible() const { return cursorVisible_; }
    int cursorShapeProp() const { return cursorShape_; }
    // The emulator's alternate screen and reverse video as the program left
    // them.
    bool altScreen() const { return altScreen_; }
    bool reverseVideo() const { return reverse_; }
    // The emulator itself, to probe its state once the program has ended.
    VTerm* emulator() const { return vt_; }

    // Everything the child wrote, as it came.
    const std::string& transcript() const { return transcript_; }
    // The terminal's modes as the pseudo-terminal holds them now (after the
    // child ended: what the program gave back).
    std::optional<termios> modes() const;

    pid_t pid() const { return pid_; }
    // The process group that holds the terminal's foreground, -1 when that
    // cannot be read.
    pid_t foregroundGroup() const;

  private:
    // Reads what is there within `waitMs`; false once the child has closed
    // the terminal.
    bool pump(int waitMs);
    void feed(const char* data, size_t len);
    static void outputCallback(const char* s, size_t len, void* user);

    pid_t pid_ = -1;
    int master_ = -1;
    int cols_ = 80, rows_ = 25;
    bool eof_ = false;
    std::optional<int> status_;
    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    std::string transcript_;
    long long lastOutputMs_ = 0;
    bool cursorVisible_ = true;
    int cursorShape_ = 0;
    int mouseMode_ = 0;
    bool altScreen_ = false;
    bool reverse_ = false;
    int waitStatus_ = -1;

    friend struct PtyCallbacks;
};

// A screen dump for failure messages.
std::string describeScreen(const PtySession& session);

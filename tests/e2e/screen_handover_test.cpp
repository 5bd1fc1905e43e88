// The terminal given away and taken back while the launcher is on the normal
// screen (its error popup over a tool's output, Ctrl-O showing the output)
// or stopped behind the user's back: what the programs printed stays in
// sight, the shell goes on where that output ends, and a launcher
// continued in the background hands the terminal back.
#include <gtest/gtest.h>

#include <csignal>
#include <vterm.h>

#include "e2e/e2e_support.h"
#include "support/case_name.h"
#include "support/process_facts.h"

namespace {

constexpr char ctrlO[] = "\x0f";

bool processGone(pid_t pid) {
    char state = processState(pid);
    return state == 0 || state == 'Z';
}

bool mainScreenShown(const PtySession& s) {
    return s.row(1).find("Tools  Options") != std::string::npos &&
           s.screenContains("Alt and a highlighted letter");
}

// The first row from `from` on that holds `text`, 0 if none.
int rowOf(const PtySession& s, std::string_view text, int from = 1) {
    for (int row = from; row <= s.rowCount(); ++row)
        if (s.row(row).find(text) != std::string::npos) return row;
    return 0;
}

// tvm started from an interactive shell with job control, after the shell
// has run `before` (commands ending in "; ").
struct JobShell : E2eRun {
    pid_t tvm = -1;

    bool startAfter(const std::string& before = "") {
        options.program = "/bin/bash";
        options.args = {"--norc", "--noprofile", "-i"};
        options.env["PS1"] = "$ ";
        if (!session.start(options) || !session.waitForText("$ ")) return false;
        session.send(before + buildDir() + "/tvm scott/tiger\r");
        if (!toMainScreen()) return false;
        tvm = firstChild(session.pid());
        return tvm > 0;
    }

    // Import fails after four lines of its own: they land on rows 3 to 6,
    // under the title bar, and popZinErr opens over the screen below them.
    void failingImport() {
        scriptTool("zin", "for i in 1 2 3 4; do echo zin-line-$i; done\nexit 3\n");
    }
    // Starts Import from the Tools menu and waits for `shown` (by default
    // the error popup).
    bool runImport(std::string_view shown = "Import failed") {
        session.send(keys::alt('t'));
        if (!session.waitForText("Run Report")) return false;
        session.send(keys::alt('i'));
        return session.waitForText(shown);
    }

    // Ends the launcher (where it still runs) and the shell.
    void finishAll() {
        if (!processGone(tvm)) {
            session.send(keys::ctrlC);
            session.waitUntil([&] { return processGone(tvm); });
        }
        session.send("exit\r");
        session.finish();
    }
};

// The rows holding each of `lines`, in order; empty where one is missing.
std::vector<int> rowsOf(const PtySession& s, const std::vector<std::string>& lines) {
    std::vector<int> rows;
    for (const std::string& line : lines)
        if (int row = rowOf(s, line); row > 0) rows.push_back(row);
    return rows.size() == lines.size() ? rows : std::vector<int>{};
}

const std::vector<std::string> zinLines = {"zin-line-1", "zin-line-2", "zin-line-3", "zin-line-4"};

// On the normal screen, or on the one screen of a terminal without an
// alternate one.
TEST(ScreenHandover, ContinuedWithAnErrorPopupUpTheToolsOutputStays) {
    for (const char* term : {"xterm-256color", "vt220"})
        for (bool stopFirst : {false, true}) {
            SCOPED_TRACE(std::string(term) +
                         (stopFirst ? ": SIGTSTP, then fg" : ": SIGCONT alone"));
            bool altScreen = std::string_view(term) != "vt220";
            JobShell run;
            run.options.env["TERM"] = term;
            run.failingImport();
            ASSERT_TRUE(run.startAfter()) << describeScreen(run.session);
            PtySession& s = run.session;
            ASSERT_TRUE(run.runImport()) << describeScreen(s);
            ASSERT_EQ(rowsOf(s, zinLines), (std::vector<int>{3, 4, 5, 6})) << describeScreen(s);

            size_t written = s.transcript().size();
            if (stopFirst) {
                kill(run.tvm, SIGTSTP);
                ASSERT_TRUE(s.waitForText("Stopped")) << describeScreen(s);
                written = s.transcript().size();
                s.send("fg\r");
            } else {
                kill(run.tvm, SIGCONT);
            }
            // The launcher has taken the terminal again and drawn what it drew.
            ASSERT_TRUE(s.waitUntil([&] {
                return s.transcript().size() > written && s.screenContains("Import failed");
            })) << describeScreen(s);
            EXPECT_EQ(rowsOf(s, zinLines), (std::vector<int>{3, 4, 5, 6})) << describeScreen(s);
            EXPECT_EQ(s.rowText(1, 37, 42), "Import");

            s.sendLoneEsc();
            ASSERT_TRUE(s.waitUntil([&] { return mainScreenShown(s); })) << describeScreen(s);
            if (altScreen) {
                s.send(ctrlO);
                ASSERT_TRUE(s.waitUntil([&] { return !s.altScreen(); })) << describeScreen(s);
                EXPECT_EQ(rowsOf(s, zinLines), (std::vector<int>{3, 4, 5, 6}))
                    << "the output kept on the normal screen:\n"
                    << describeScreen(s);
                s.send("x");
                ASSERT_TRUE(s.waitUntil([&] { return mainScreenShown(s) && s.altScreen(); }))
                    << describeScreen(s);
            }
            run.finishAll();
        }
}

// The terminal resized while the tool runs: the popup over its output then
// writes only its own cells, where the grid now stands.
TEST(ScreenHandover, ResizedWhileTheToolRunsItsOutputStaysUnderTheErrorPopup) {
    JobShell run;
    run.scriptTool("zin", "for i in 1 2 3 4; do echo zin-line-$i; done\nread line\nexit 3\n");
    ASSERT_TRUE(run.startAfter()) << describeScreen(run.session);
    PtySession& s = run.session;
    ASSERT_TRUE(run.runImport("zin-line-4")) << describeScreen(s);
    s.resize(100, 30);
    s.send("\r");
    ASSERT_TRUE(s.waitForText("Import failed")) << describeScreen(s);
    EXPECT_EQ(rowsOf(s, zinLines), (std::vector<int>{3, 4, 5, 6})) << describeScreen(s);
    EXPECT_EQ(s.rowText(3, 1, 10), "zin-line-1");
    // The popup sits in the grid, now in the middle of the terminal.
    EXPECT_EQ(s.rowText(13 + 2, 22 + 10, 34 + 10), "Import failed") << describeScreen(s);
    run.finishAll();
}

struct GiveBackCase {
    std::string name;
    int sig;
    bool popup; // the error popup over a tool's output; else Ctrl-O's view
    std::string term = "xterm-256color";
};

void PrintTo(const GiveBackCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<GiveBackCase> giveBackCases() {
    std::vector<GiveBackCase> cases;
    for (bool popup : {false, true})
        for (int sig : {SIGTERM, SIGHUP, SIGTSTP})
            cases.push_back({std::string("SIG") + sigabbrev_np(sig) +
                                 (popup ? " over the error popup" : " in the output view"),
                             sig, popup});
    for (int sig : {SIGTERM, SIGTSTP}) // the one screen of a terminal without an alternate one
        cases.push_back({std::string("SIG") + sigabbrev_np(sig) + " over the error popup on vt220",
                         sig, true, "vt220"});
    return cases;
}

class GivenBackOnTheNormalScreen : public testing::TestWithParam<GiveBackCase> {};

// The shell writes after the programs' output, which stays as it was.
TEST_P(GivenBackOnTheNormalScreen, TheShellGoesOnAfterTheOutput) {
    const GiveBackCase& c = GetParam();
    JobShell run;
    run.options.env["TERM"] = c.term;
    std::vector<std::string> lines = zinLines;
    if (c.popup) {
        run.failingImport();
        ASSERT_TRUE(run.startAfter()) << describeScreen(run.session);
        ASSERT_TRUE(run.runImport()) << describeScreen(run.session);
    } else {
        lines = {"shell-line-1", "shell-line-2", "shell-line-3"};
        ASSERT_TRUE(run.startAfter("for i in 1 2 3; do echo shell-line-$i; done; "))
            << describeScreen(run.session);
        run.session.send(ctrlO);
        ASSERT_TRUE(run.session.waitUntil([&] { return !run.session.altScreen(); }));
    }
    PtySession& s = run.session;
    std::vector<int> before = rowsOf(s, lines);
    ASSERT_FALSE(before.empty()) << describeScreen(s);

    kill(run.tvm, c.sig);
    const char* next = c.sig == SIGTSTP ? "Stopped" : "$ ";
    ASSERT_TRUE(s.waitUntil([&] {
        return rowOf(s, next, before.back() + 1) > 0 && (c.sig == SIGTSTP || processGone(run.tvm));
    })) << describeScreen(s);
    EXPECT_EQ(rowsOf(s, lines), before) << describeScreen(s);
    // Right after the output (bash may start its report with a line feed).
    EXPECT_LE(rowOf(s, next, before.back() + 1), before.back() + 2) << describeScreen(s);
    EXPECT_GT(s.cursorRow(), before.back()) << describeScreen(s);
    EXPECT_FALSE(s.screenContains("Import failed")) << "the popup taken away:\n"
                                                    << describeScreen(s);
    EXPECT_FALSE(s.altScreen());
    EXPECT_TRUE(s.cursorVisible());

    if (c.sig == SIGTSTP) {
        s.send("fg\r");
        if (c.popup) {
            ASSERT_TRUE(s.waitForText("Import failed")) << describeScreen(s);
            s.sendLoneEsc();
        } else {
            ASSERT_TRUE(s.waitUntil([&] { return processState(run.tvm) != 'T'; }));
            s.send("x"); // the key that ends the view
        }
        ASSERT_TRUE(s.waitUntil([&] { return mainScreenShown(s); })) << describeScreen(s);
    }
    run.finishAll();
}

INSTANTIATE_TEST_SUITE_P(ScreenHandover, GivenBackOnTheNormalScreen,
                         testing::ValuesIn(giveBackCases()), CaseName{});

// Without an alternate screen the launcher's screen is the shell's: ended
// by a signal there, it leaves the shell below what it showed.
TEST(ScreenHandover, EndedWithoutAnAlternateScreenTheShellGoesOnBelowIt) {
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sigabbrev_np(sig));
        JobShell run;
        run.options.env["TERM"] = "vt220";
        ASSERT_TRUE(run.startAfter()) << describeScreen(run.session);
        PtySession& s = run.session;
        int status = rowOf(s, "Alt and a highlighted letter");
        ASSERT_GT(status, 0) << describeScreen(s);
        kill(run.tvm, sig);
        ASSERT_TRUE(s.waitUntil([&] { return processGone(run.tvm) && rowOf(s, "$ ") > 0; }))
            << describeScreen(s);
        // The terminal has 25 rows, the launcher's screen all of them: it
        // scrolls up by one to make room.
        EXPECT_EQ(rowOf(s, "$ "), 25) << describeScreen(s);
        EXPECT_EQ(s.cursorRow(), 25);
        EXPECT_EQ(rowOf(s, "Alt and a highlighted letter"), status - 1) << describeScreen(s);
        run.finishAll();
    }
}

// Stopped by SIGSTOP (unseen), the shell takes the terminal; continued in
// the background the launcher gives it back and stops again, and fg later
// brings its screen back. The modes are the shell's by then (its line
// editor's): they stay, so what is typed is echoed once.
TEST(ScreenHandover, ContinuedInTheBackgroundGivesTheTerminalBackAndStops) {
    JobShell run;
    // Writes from the background would stop the writer: not these.
    ASSERT_TRUE(run.startAfter("stty tostop; ")) << describeScreen(run.session);
    PtySession& s = run.session;
    ASSERT_NE(s.mouseMode(), 0) << "mouse reports asked for";
    kill(run.tvm, SIGSTOP);
    ASSERT_TRUE(s.waitForText("Stopped")) << describeScreen(s);
    ASSERT_TRUE(s.altScreen()) << "nothing of the launcher's could run";
    std::optional<termios> shells;
    ASSERT_TRUE(s.waitUntil([&] {
        shells = s.modes();
        return shells && (shells->c_lflag & ISIG);
    })) << "the shell's modes, not the launcher's raw ones";

    kill(run.tvm, SIGCONT);
    ASSERT_TRUE(s.waitUntil([&] { return !s.altScreen() && processState(run.tvm) == 'T'; }))
        << describeScreen(s);
    EXPECT_EQ(s.mouseMode(), 0) << "no mouse reports: a click types nothing into the shell";
    EXPECT_TRUE(s.cursorVisible());
    auto m = s.modes();
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->c_lflag, shells->c_lflag) << "the shell's modes";
    EXPECT_TRUE(m->c_lflag & TOSTOP);
    s.send("echo once\r");
    auto times = [&](const std::string& text) {
        std::string screen = s.screenText();
        int n = 0;
        for (size_t at = screen.find(text); at != std::string::npos; at = screen.find(text, at + 1))
            ++n;
        return n;
    };
    ASSERT_TRUE(s.waitUntil([&] { return times("\nonce ") == 1; })) << describeScreen(s);
    EXPECT_EQ(times("echo once"), 1) << describeScreen(s);

    s.send("fg\r");
    ASSERT_TRUE(s.waitUntil([&] { return mainScreenShown(s) && s.altScreen() && s.mouseMode(); }))
        << describeScreen(s);
    s.send(keys::alt('t'));
    ASSERT_TRUE(s.waitForText("Run Report")) << "keys reach the launcher again";
    run.finishAll();
}

struct WrapCase {
    std::string name;
    std::string term;
    bool shell; // the command shell with its banner; else a tool
};

void PrintTo(const WrapCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<WrapCase> wrapCases() {
    std::vector<WrapCase> cases;
    for (const char* term : {"tmux-256color", "screen", "xterm-256color"})
        for (bool shell : {false, true})
            cases.push_back({std::string(shell ? "shell on " : "tool on ") + term, term, shell});
    return cases;
}

// The rows (1-based) of the normal screen onto which a line of `bytes` ran
// on by autowrap: the rows a terminal marks as the continuation of the row
// above (tmux and xterm join them on copy and on resize). Read from an
// emulator's own account of what it does with each character: a character
// put at the first column right after one at the last column, with no
// cursor motion between but the wait to wrap.
std::vector<int> rowsRunOnto(std::string_view bytes, int rows = 25, int cols = 80) {
    struct Watch {
        int cols = 80;
        bool alt = false;
        bool afterLastColumn = false; // the last character went to the last column...
        VTermPos last{};              // ...there
        std::vector<int> wrapped;
    } watch;
    watch.cols = cols;
    VTerm* vt = vterm_new(rows, cols);
    vterm_set_utf8(vt, 1);
    VTermState* state = vterm_obtain_state(vt);
    static VTermStateCallbacks callbacks{};
    callbacks.putglyph = [](VTermGlyphInfo*, VTermPos pos, void* user) {
        auto& w = *static_cast<Watch*>(user);
        bool below = pos.row == w.last.row + 1 || pos.row == w.last.row; // the latter: scrolled
        if (!w.alt && w.afterLastColumn && pos.col == 0 && below) w.wrapped.push_back(pos.row + 1);
        w.afterLastColumn = pos.col == w.cols - 1;
        w.last = pos;
        return 1;
    };
    callbacks.movecursor = [](VTermPos pos, VTermPos, int, void* user) {
        auto& w = *static_cast<Watch*>(user);
        // Where a run of characters ends waiting to wrap, the cursor stays on
        // the last column; anything else is a move of its own.
        if (pos.row != w.last.row || pos.col != w.cols - 1) w.afterLastColumn = false;
        return 1;
    };
    callbacks.scrollrect = [](VTermRect, int, int, void*) { return 1; }; // nothing kept to move
    callbacks.settermprop = [](VTermProp prop, VTermValue* val, void* user) {
        if (prop == VTERM_PROP_ALTSCREEN) static_cast<Watch*>(user)->alt = val->boolean;
        return 1;
    };
    vterm_state_set_callbacks(state, &callbacks, &watch);
    vterm_state_reset(state, 1);
    vterm_input_write(vt, bytes.data(), bytes.size());
    vterm_free(vt);
    return watch.wrapped;
}

TEST(ScreenHandover, RowsRunOntoSeesAutowrapOnly) {
    std::string full(80, 'x');
    EXPECT_EQ(rowsRunOnto(full + "y"), (std::vector<int>{2}));
    EXPECT_EQ(rowsRunOnto(full + "\x1b[31m" + "y"), (std::vector<int>{2})) << "across an SGR";
    EXPECT_EQ(rowsRunOnto("\x1b[25H" + full + "y"), (std::vector<int>{25})) << "scrolled";
    EXPECT_TRUE(rowsRunOnto(full + "\r\ny").empty());
    EXPECT_TRUE(rowsRunOnto(full + "\x1b[2Hy").empty());
    EXPECT_EQ(rowsRunOnto("\x1b[1;80Hxy"), (std::vector<int>{2}));
    EXPECT_TRUE(rowsRunOnto(full + "\x1b[1;80Hy").empty()) << "the last column written again";
    EXPECT_TRUE(rowsRunOnto("\x1b[?1049h" + full + "y").empty()) << "on the alternate screen";
}

class LaunchTitle : public testing::TestWithParam<WrapCase> {};

// The title bar over a cleared normal screen leaves no row to run on into
// the next: a copy of the child's output keeps its lines, a resize does not
// join them.
TEST_P(LaunchTitle, LeavesNoRowWrapped) {
    const WrapCase& c = GetParam();
    E2eRun run;
    run.options.env["TERM"] = c.term;
    std::string body = "echo child-output\nread line\n";
    if (c.shell) {
        run.scriptTool("myshell", body);
        run.options.env["SHELL"] = run.bin + "/myshell";
        run.options.env["COMSPEC"] = std::nullopt;
    } else {
        run.scriptTool("quillet", body);
    }
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.toMainScreen()) << describeScreen(run.session);
    PtySession& s = run.session;
    s.send(keys::alt('t'));
    ASSERT_TRUE(s.waitForText("Run Report"));
    s.send(keys::alt(c.shell ? 'd' : 'q'));
    ASSERT_TRUE(s.waitForText("child-output")) << describeScreen(s);
    EXPECT_EQ(rowsRunOnto(s.transcript()), std::vector<int>{})
        << "rows of the normal screen taken for wrapped lines:\n"
        << describeScreen(s);
    s.send("\r");
    ASSERT_TRUE(s.waitUntil([&] { return mainScreenShown(s); })) << describeScreen(s);
    s.send(keys::ctrlC);
    EXPECT_EQ(s.finish(), 2);
}

INSTANTIATE_TEST_SUITE_P(ScreenHandover, LaunchTitle, testing::ValuesIn(wrapCases()), CaseName{});

} // namespace

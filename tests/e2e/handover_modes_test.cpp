// The terminal lent to a tool and taken back, as the bytes show it: every
// mode the launcher sets is saved once when it first takes the terminal and
// put back each time it gives it away; a hand-over and a return send each
// mode once; nothing is drawn on a screen that is left at once; and the
// terminal is left as found, also by a terminal that has one screen only.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "e2e/e2e_support.h"
#include "platform/vterm_screen.h"
#include "support/case_name.h"

namespace {

size_t count(std::string_view text, std::string_view what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string_view::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// xterm's Alt setting (mode 1036) as a terminal that keeps one saved value
// for it would hold it after `bytes`: set (h), reset (l), saved (s),
// restored (r).
bool altSettingAfter(std::string_view bytes, bool start) {
    bool now = start, saved = start;
    constexpr std::string_view mode = "\x1b[?1036";
    for (size_t at = bytes.find(mode);
         at != std::string_view::npos && at + mode.size() < bytes.size();
         at = bytes.find(mode, at + 1)) {
        char op = bytes[at + mode.size()];
        if (op == 'h') now = true;
        if (op == 'l') now = false;
        if (op == 's') saved = now;
        if (op == 'r') now = saved;
    }
    return now;
}

// The bytes with every switch between the screens taken out.
std::string withoutScreenSwitches(std::string bytes) {
    for (const char* mode : {"1049", "1047", "47"})
        for (char op : {'h', 'l'}) {
            std::string sw = std::string("\x1b[?") + mode + op;
            for (size_t at = bytes.find(sw); at != std::string::npos; at = bytes.find(sw, at))
                bytes.erase(at, sw.size());
        }
    return bytes;
}

// One run: a tool that prints a line, run twice from the Tools pull-down,
// then Quit. The transcript's parts: the hand-overs (from the key that
// starts the tool to its line) and the returns (from its line to the main
// screen drawn again).
struct ToolRuns {
    E2eRun run;
    std::vector<std::string> handovers, returns;
    std::string transcript;

    explicit ToolRuns(const std::string& toolEnd = "") {
        run.scriptTool("quillet", "printf 'quillet ran\\n'\nprintf '%s' '" + toolEnd + "'\n");
    }

    // Runs the tool `times` times from the main screen.
    bool runTool(int times) {
        PtySession& s = run.session;
        for (int i = 0; i < times; ++i) {
            s.send(keys::alt('t'));
            if (!s.waitForText("Run Report")) return false;
            size_t from = s.transcript().size();
            s.send("q");
            std::string line = "quillet ran\r\n";
            if (!s.waitUntil([&] {
                    return s.transcript().find(line, from) != std::string::npos &&
                           s.screenContains("Alt and a highlighted letter") &&
                           !s.screenContains("Run Report");
                }))
                return false;
            size_t at = s.transcript().find(line, from);
            handovers.push_back(s.transcript().substr(from, at - from));
            returns.push_back(s.transcript().substr(at + line.size()));
        }
        return true;
    }

    // Opens the Quit popup and ends there with `key`; true when the
    // program ends with `status`.
    bool quit(std::string_view key = "\x1by", int status = 0) {
        PtySession& s = run.session;
        s.send(keys::alt('x'));
        if (!s.waitForText("Quit now?")) return false;
        s.send(key);
        int ended = s.finish();
        transcript = s.transcript();
        return ended == status;
    }

    bool go(int times = 2) { return run.start() && run.toMainScreen() && runTool(times) && quit(); }
};

TEST(HandoverModes, TheUsersAltSettingIsSavedOnceAndLeftAsFound) {
    ToolRuns t;
    ASSERT_TRUE(t.go()) << describeScreen(t.run.session);
    EXPECT_EQ(count(t.transcript, "\x1b[?1036s"), 1u) << "saved once, when first taken";
    for (bool userSetting : {false, true}) {
        SCOPED_TRACE(userSetting ? "Alt sends ESC set by the user" : "not set by the user");
        EXPECT_EQ(altSettingAfter(t.transcript, userSetting), userSetting) << "after quitting";
        // The tools run with the user's own setting.
        size_t firstRun = t.transcript.find("quillet ran");
        EXPECT_EQ(altSettingAfter(t.transcript.substr(0, firstRun), userSetting), userSetting);
        size_t secondRun = t.transcript.find("quillet ran", firstRun + 1);
        EXPECT_EQ(altSettingAfter(t.transcript.substr(0, secondRun), userSetting), userSetting);
    }
}

// The strings of the hand-over that put a mode or the cursor right: each
// goes out once, and nothing is saved again.
const char* const givenOnce[] = {
    "\x1b[?1000l", "\x1b[?1006l", "\x1b[?2004l", "\x1b[?1036r",
    "\x1b[?1049l", "\x1b[2 q",    "\x1b[4 q",    "\x1b[?25h",
};
// The modes of the way back, each once.
const char* const takenOnce[] = {
    "\x1b[4l",     "\x1b(B\x1b)B\x0f", "\x1b[?5l",    "\x1b[?6l",    "\x1b[?7h",
    "\x1b[r",      "\x1b[?1l\x1b>",    "\x1b[?1002l", "\x1b[?1003l", "\x1b[?1015l",
    "\x1b[?1000h", "\x1b[?1006h",      "\x1b[?2004h", "\x1b[?1036h", "\x1b[?1049h",
};

TEST(HandoverModes, EachModeGoesOutOnceEachWay) {
    ToolRuns t;
    ASSERT_TRUE(t.go()) << describeScreen(t.run.session);
    for (size_t i = 0; i < t.handovers.size(); ++i) {
        SCOPED_TRACE("run " + std::to_string(i + 1));
        const std::string& out = t.handovers[i];
        // The pull-down closed and the title bar drawn on the launcher's
        // screen would be left at once: the first thing is leaving it.
        EXPECT_EQ(out.rfind("\x1b[?1049l", 0), 0u) << testing::PrintToString(out);
        for (const char* mode : givenOnce)
            EXPECT_LE(count(out, mode), 1u) << testing::PrintToString(mode);
        EXPECT_EQ(count(out, "\x1b[?1036s"), 0u);

        const std::string& back = t.returns[i];
        for (const char* mode : takenOnce)
            EXPECT_EQ(count(back, mode), 1u) << testing::PrintToString(mode);
        EXPECT_EQ(count(back, "\x1b[?1036s"), 0u);
        EXPECT_EQ(count(back, "\x1b[?1000l"), 0u) << "turned on without being turned off";
    }
}

// The way back first takes away an alternate screen a tool may have left
// on, in a form that leaves the normal screen alone where the tool did not
// (urxvt erases the screen it is on for a lone switch to the normal one).
// Tried on an emulator in both states.
TEST(HandoverModes, TheReturnGuardLeavesOnlyAToolsAlternateScreen) {
    ToolRuns t;
    ASSERT_TRUE(t.go(1)) << describeScreen(t.run.session);
    const std::string& back = t.returns[0];
    size_t guardEnd = back.find("\x1b[?1047l");
    ASSERT_NE(guardEnd, std::string::npos) << testing::PrintToString(back);
    std::string guard = back.substr(0, guardEnd + 8);
    EXPECT_EQ(guard, "\x1b[?1047h\x1b[?1047l");
    EXPECT_EQ(count(t.transcript, "\x1b[?1047l"), count(t.transcript, "\x1b[?1047h\x1b[?1047l"))
        << "never a lone switch to the normal screen";

    for (bool toolLeftAltScreen : {false, true}) {
        SCOPED_TRACE(toolLeftAltScreen ? "on the tool's alternate screen" : "on the normal screen");
        EmulatedScreen emu;
        emu.feed("shell line\r\nquillet ran\r\n");
        if (toolLeftAltScreen) emu.feed("\x1b[?1049h\x1b[Halternate\x1b[5;7H");
        VTermPos before = emu.cursor();
        emu.feed(guard);
        EXPECT_FALSE(emu.altScreen);
        EXPECT_EQ(emu.rowText(1, 1, 10), "shell line");
        EXPECT_EQ(emu.rowText(2, 1, 11), "quillet ran");
        if (!toolLeftAltScreen) {
            EXPECT_EQ(emu.cursor().row, before.row);
            EXPECT_EQ(emu.cursor().col, before.col);
        }
    }
}

// A terminal that ignores the alternate screen (GNU screen without its
// alternate screen, its default) has the launcher's screen under the
// shell's prompt unless the launcher blanks it before leaving.
struct Leaving {
    std::string name;
    int toolRuns;
    std::string key; // pressed in the Quit popup
    int status;
};

void PrintTo(const Leaving& l, std::ostream* os) {
    *os << l.name;
}

const Leaving leavings[] = {
    {"quit", 0, "\x1by", 0},
    {"quit after a tool", 1, "\x1by", 0},
    {"ctrl-c after a tool", 1, "\x03", 2},
};

class LeftOnOneScreen : public testing::TestWithParam<Leaving> {};

TEST_P(LeftOnOneScreen, BlankWithTheCursorAtTheTop) {
    const Leaving& l = GetParam();
    ToolRuns t;
    ASSERT_TRUE(t.run.start() && t.run.toMainScreen() && t.runTool(l.toolRuns))
        << describeScreen(t.run.session);
    ASSERT_TRUE(t.quit(l.key, l.status)) << describeScreen(t.run.session);
    std::string oneScreen = withoutScreenSwitches(t.transcript);
    EmulatedScreen emu;
    emu.feed(oneScreen);
    for (int row = 1; row <= 25; ++row)
        EXPECT_EQ(emu.rowText(row), std::string(80, ' ')) << "row " << row;
    EXPECT_EQ(emu.cursor().row, 0);
    EXPECT_EQ(emu.cursor().col, 0);
}

INSTANTIATE_TEST_SUITE_P(HandoverModes, LeftOnOneScreen, testing::ValuesIn(leavings), CaseName{});

} // namespace

// Children that end leaving terminal modes set: the launcher puts every mode
// it relies on right when it takes the terminal back, so its screens look
// exactly as before, and when it ends the terminal's modes are those it
// found.
#include <gtest/gtest.h>

#include <vterm.h>

#include "e2e/e2e_support.h"
#include "support/case_name.h"

namespace {

struct LeftMode {
    std::string name;
    std::string bytes; // what the child writes last
};

void PrintTo(const LeftMode& m, std::ostream* os) {
    *os << m.name;
}

const LeftMode leftModes[] = {
    {"insert mode", "\x1b[4h"},
    {"line drawing in G0", "\x1b(0"},
    {"line drawing in G1 shifted in", "\x1b)0\x0e"},
    {"reverse video", "\x1b[?5h"},
    {"alternate screen", "\x1b[?1049h"},
    {"mouse tracking", "\x1b[?1000h\x1b[?1006h"},
    {"scroll region and origin mode", "\x1b[5;10r\x1b[?6h"},
    {"application cursor keys and keypad", "\x1b[?1h\x1b="},
    {"bracketed paste", "\x1b[?2004h"},
    {"autowrap off", "\x1b[?7l"},
    {"colours", "\x1b[1;5;41m"},
};

// Every cell's text and attribute: what the user sees.
std::string screenLook(const PtySession& s) {
    std::string look;
    for (int row = 1; row <= 25; ++row)
        for (int col = 1; col <= 80; ++col) {
            look += s.cell(col, row).text;
            look += static_cast<char>(s.pcAttr(col, row));
        }
    return look;
}

// Where two looks first differ, for failure messages.
std::string firstDifference(const PtySession& s, const std::string& expected) {
    std::string now = screenLook(s);
    return now == expected ? "" : "screen differs:\n" + describeScreen(s);
}

// What the emulator sends (to the program, gone by now) when `act` types
// into it.
template <class Act> std::string emulatorSends(VTerm* vt, Act act) {
    std::string out;
    vterm_output_set_callback(
        vt,
        [](const char* s, size_t len, void* user) {
            static_cast<std::string*>(user)->append(s, len);
        },
        &out);
    act();
    return out;
}

// The rows an error popup covers (popZinErr: rows 12 to 14), as a child
// that failed after printing `bytes` leaves them with the popup over its
// output.
std::string errorPopupLook(const std::string& bytes) {
    E2eRun run;
    // Rows of output beside and under the popup, so that anything drawn
    // out of place shows.
    run.scriptTool("zin",
                   "i=0\nwhile [ $i -lt 20 ]; do\n"
                   "  echo 'output output output output output output output output output out'\n"
                   "  i=$((i+1))\ndone\nprintf '%s' '" +
                       bytes + "'\nexit 3\n");
    if (!run.start() || !run.toMainScreen()) return "no main screen";
    PtySession& s = run.session;
    s.send(keys::alt('t'));
    if (!s.waitForText("Run Report")) return "no pull-down";
    s.send(keys::alt('i'));
    if (!s.waitForText("Import failed")) return "no popup:\n" + describeScreen(s);
    std::string look;
    for (int row = 12; row <= 14; ++row)
        for (int col = 1; col <= 80; ++col) {
            look += s.cell(col, row).text;
            look += static_cast<char>(s.pcAttr(col, row));
        }
    look += describeScreen(s);
    s.send(keys::ctrlC);
    s.finish();
    return look;
}

class ChildLeavesMode : public testing::TestWithParam<LeftMode> {};

TEST_P(ChildLeavesMode, ErrorPopupOverItsOutputIsDrawnTrue) {
    std::string clean = errorPopupLook("");
    std::string left = errorPopupLook(GetParam().bytes);
    EXPECT_EQ(left.substr(0, left.find(" 1|")), clean.substr(0, clean.find(" 1|")))
        << "with the mode left:\n"
        << left.substr(left.find(" 1|")) << "without:\n"
        << clean.substr(clean.find(" 1|"));
}

TEST_P(ChildLeavesMode, LauncherScreensStayTrueAndTheModesAreGivenBack) {
    E2eRun run;
    std::string script = "printf 'quillet ran'\nprintf '%s' '" + GetParam().bytes + "'\n";
    run.scriptTool("quillet", script);
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.toMainScreen()) << describeScreen(run.session);
    PtySession& s = run.session;
    std::string mainLook = screenLook(s);
    s.send(keys::alt('t'));
    ASSERT_TRUE(s.waitForText("Run Report"));
    std::string menuLook = screenLook(s);

    s.send(keys::alt('q'));
    ASSERT_TRUE(s.waitUntil([&] {
        return s.transcript().find("quillet ran") != std::string::npos && screenLook(s) == mainLook;
    })) << firstDifference(s, mainLook);
    EXPECT_FALSE(s.reverseVideo());

    // A pull-down and a field drawn as ever.
    s.send(keys::alt('t'));
    ASSERT_TRUE(s.waitUntil([&] { return screenLook(s) == menuLook; }))
        << firstDifference(s, menuLook);
    s.sendLoneEsc();
    ASSERT_TRUE(s.waitUntil([&] { return screenLook(s) == mainLook; }))
        << firstDifference(s, mainLook);
    s.send(keys::alt('o'));
    ASSERT_TRUE(s.waitForText("New login"));
    s.send(keys::alt('n'));
    ASSERT_TRUE(s.waitForText("User name:")) << describeScreen(s);
    std::string before = s.screenText();
    size_t at = before.find("User name:  scott");
    ASSERT_NE(at, std::string::npos) << describeScreen(s);
    std::string expected = before;
    expected[at + 12] = 'x'; // typed over the first letter, nothing else moves
    s.send("x");
    ASSERT_TRUE(s.waitUntil([&] { return s.screenText() == expected; })) << describeScreen(s);
    s.sendLoneEsc();
    ASSERT_TRUE(s.waitUntil([&] { return !s.screenContains("User name:"); }));

    s.send(keys::alt('x'));
    ASSERT_TRUE(s.waitForText("Quit now?"));
    s.send(keys::alt('y'));
    EXPECT_EQ(s.finish(), 0);
    expectModesGivenBack(s);

    // The emulator's modes as before the launcher started.
    VTerm* vt = s.emulator();
    EXPECT_FALSE(s.altScreen());
    EXPECT_FALSE(s.reverseVideo());
    EXPECT_EQ(s.mouseMode(), VTERM_PROP_MOUSE_NONE);
    auto probe = [&](std::string_view bytes) { vterm_input_write(vt, bytes.data(), bytes.size()); };
    probe("\x1b[3;1HAB\x1b[3;1HX"); // insert mode off: X replaces A
    EXPECT_EQ(s.rowText(3, 1, 2), "XB");
    probe("\x1b[4;1Hqx"); // ASCII, not line drawing
    EXPECT_EQ(s.rowText(4, 1, 2), "qx");
    probe("\x1b[1;1HZ"); // no origin mode: row 1 is the screen's
    EXPECT_EQ(s.rowText(1, 1, 1), "Z");
    probe("\x1b[5;79Habc"); // autowrap on
    EXPECT_EQ(s.rowText(6, 1, 1), "c");
    auto key = [&](VTermKey k) {
        return emulatorSends(vt, [&] { vterm_keyboard_key(vt, k, VTERM_MOD_NONE); });
    };
    EXPECT_EQ(key(VTERM_KEY_UP), "\x1b[A") << "normal cursor keys";
    EXPECT_EQ(key(VTERM_KEY_KP_0), "0") << "numeric keypad";
    std::string paste = emulatorSends(vt, [&] {
        vterm_keyboard_start_paste(vt);
        vterm_keyboard_end_paste(vt);
    });
    EXPECT_EQ(paste, "") << "no bracketed paste";
}

INSTANTIATE_TEST_SUITE_P(ChildModes, ChildLeavesMode, testing::ValuesIn(leftModes), CaseName{});

} // namespace

// The terminal device's decisions from the environment, as tables of values
// and what they give. A value other than the ones that mean something gives
// what no value gives.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "platform/tty/tty_environment.h"
#include "support/test_scope.h"

namespace {

// Keeps null and empty apart in failure messages: nullptr gives unset, while "" gives a bare pair
// of quotes. Null has to be sorted out first, since a std::string cannot be built from a null
// pointer.
std::string shown(const char* value) {
    return value ? "\"" + std::string(value) + "\"" : "unset";
}

// The rows pin an order of precedence. A null TERM or "linux" gives false even with a mouse key,
// and "linux" does so even with "1" under STY. With STY set, even to "", the setting must be
// exactly "1". Without STY, "0" refuses and other values leave the choice to TERM or the mouse
// key, so "vt100" with "1" stays false.
TEST(TtyEnvironment, MouseReportsWhereTheTerminalSendsThemAsTheUserSays) {
    const struct {
        const char* term;
        bool terminfoMouse;
        const char* setting; // TOLVANE_MOUSE
        const char* sty;     // inside GNU screen where set
        bool asked;
    } cases[] = {
        {"xterm-256color", false, nullptr, nullptr, true},
        {"xterm", false, nullptr, nullptr, true},
        {"tmux-256color", false, nullptr, nullptr, true},
        {"screen.xterm-256color", false, nullptr, nullptr, true},
        {"rxvt-unicode-256color", false, nullptr, nullptr, true},
        {"vt100", false, nullptr, nullptr, false},
        {"vt100", true, nullptr, nullptr, true}, // its entry has a mouse key
        {"linux", false, nullptr, nullptr, false},
        {"linux", true, nullptr, nullptr, false}, // gpm's reports: never
        {"Xterm", false, nullptr, nullptr, false},
        {"", false, nullptr, nullptr, false},
        {nullptr, true, nullptr, nullptr, false},
        // Only "0" turns it off; any other value is no value.
        {"xterm", false, "0", nullptr, false},
        {"vt100", true, "0", nullptr, false},
        {"xterm", false, "1", nullptr, true},
        {"vt100", false, "1", nullptr, false}, // "1" cannot make reports come
        {"xterm", false, "", nullptr, true},
        {"xterm", false, "00", nullptr, true},
        {"xterm", false, " 0", nullptr, true},
        {"xterm", false, "off", nullptr, true},
        // Inside GNU screen only "1" turns it on, whatever STY holds.
        {"screen", false, nullptr, "4242.pts-0.host", false},
        {"xterm-256color", false, nullptr, "4242.pts-0.host", false},
        {"screen", false, nullptr, "", false},
        {"screen", false, "1", "4242.pts-0.host", true},
        {"screen", false, "1", "", true},
        {"screen", false, "0", "4242.pts-0.host", false},
        {"screen", false, "", "4242.pts-0.host", false},
        {"screen", false, "1 ", "4242.pts-0.host", false},
        {"screen", false, "01", "4242.pts-0.host", false},
        {"screen", false, "yes", "4242.pts-0.host", false},
        {"linux", true, "1", "4242.pts-0.host", false},
    };
    for (const auto& c : cases) {
        // Both expectations below compare the same row, so the trace carries the inputs that tell
        // which row failed.
        SCOPED_TRACE("TERM " + shown(c.term) + (c.terminfoMouse ? " (mouse key)" : "") +
                     ", TOLVANE_MOUSE " + shown(c.setting) + ", STY " + shown(c.sty));
        // Built anew for each row, because the tmux value set further down would otherwise still
        // be there for the next row's first check.
        TtyEnvironment env;
        env.mouse = c.setting;
        env.sty = c.sty;
        EXPECT_EQ(asksForMouseReports(env, c.term, c.terminfoMouse), c.asked);
        env.tmux = "/tmp/tmux-1000/default,1,0"; // tmux alone changes nothing
        EXPECT_EQ(asksForMouseReports(env, c.term, c.terminfoMouse), c.asked);
    }
}

TEST(TtyEnvironment, EightBitMetaOnlyWithOne) {
    TtyEnvironment env;
    env.meta8 = "1";
    EXPECT_TRUE(asksForMeta8(env));
    // The cast gives the null entry the type the string literals decay to. With a bare nullptr the
    // list would have no single element type and the loop would not compile.
    for (const char* value : {static_cast<const char*>(nullptr), "", "0", "01", "1 ", " 1", "11",
                              "+1", "true", "yes", "on"}) {
        env.meta8 = value;
        EXPECT_FALSE(asksForMeta8(env)) << shown(value);
    }
}

// Being set is what counts, not the text: a null pointer in both fields gives true, and "" in
// either one gives false just as a full value does.
TEST(TtyEnvironment, RunsRepeatOutsideTmuxAndScreenOnly) {
    const struct {
        const char* tmux;
        const char* sty;
        bool repeat;
    } cases[] = {
        {nullptr, nullptr, true},
        {"/tmp/tmux-1000/default,4242,0", nullptr, false},
        {"", nullptr, false}, // set, even empty
        {nullptr, "4242.pts-0.host", false},
        {nullptr, "", false},
        {"/tmp/tmux-1000/default,4242,0", "4242.pts-0.host", false},
    };
    for (const auto& c : cases) {
        TtyEnvironment env;
        env.tmux = c.tmux;
        env.sty = c.sty;
        env.noColor = "1";
        env.mouse = "0"; // neither has a say
        EXPECT_EQ(runsMayRepeat(env), c.repeat)
            << "TMUX " << shown(c.tmux) << ", STY " << shown(c.sty);
    }
}

// The limit lies between 7 and 8 colours, and a negative count falls on the monochrome side.
// NO_COLOR can only take colour away: 256 with "0" is monochrome, while 2 with "" stays so because
// of its count.
TEST(TtyEnvironment, MonochromeWithFewColoursOrNoColorSetAndNotEmpty) {
    const struct {
        int colours;
        const char* noColor;
        bool monochrome;
    } cases[] = {
        {256, nullptr, false}, {8, nullptr, false}, {16777216, nullptr, false},
        {7, nullptr, true},    {2, nullptr, true},  {0, nullptr, true},
        {-1, nullptr, true},   {256, "", false},    {8, "", false},
        {2, "", true},         {256, "1", true},    {256, "0", true}, // any text at all
        {256, " ", true},      {256, "no", true},   {8, "yes", true},
    };
    for (const auto& c : cases) {
        TtyEnvironment env;
        env.noColor = c.noColor;
        EXPECT_EQ(countsAsMonochrome(env, c.colours), c.monochrome)
            << c.colours << " colours, NO_COLOR " << shown(c.noColor);
    }
}

TEST(TtyEnvironment, ReadsEachValueAsSetOrNullWhereUnset) {
    const char* names[] = {"TOLVANE_MOUSE", "TOLVANE_META8", "NO_COLOR", "TMUX", "STY"};
    // The order here must match names, as the checks below pair the two by index. A new variable
    // needs its place in both, and in set.
    auto values = [](const TtyEnvironment& env) {
        return std::vector<const char*>{env.mouse, env.meta8, env.noColor, env.tmux, env.sty};
    };
    ScopedEnv scope;
    // The shell running the tests may itself have TMUX or NO_COLOR set, which would break the null
    // checks.
    for (const char* name : names)
        scope.unset(name);
    for (const char* value : values(readTtyEnvironment()))
        EXPECT_EQ(value, nullptr);

    // Each value differs, so two fields read from each other's variables would show up. The empty
    // one, for NO_COLOR, must come back as a non-null empty string.
    const char* set[] = {"0", "1", "", "/tmp/tmux-1000/default,1,0", "4242.pts-0.host"};
    for (size_t k = 0; k < std::size(names); ++k)
        scope.set(names[k], set[k]);
    // The struct is a temporary, gone after this line. Only its pointers are kept, so the text
    // they point to has to outlive it.
    std::vector<const char*> read = values(readTtyEnvironment());
    for (size_t k = 0; k < std::size(names); ++k) {
        // Ends the test at a null, so that a variable read as unset is reported as that and not as
        // a text mismatch.
        ASSERT_NE(read[k], nullptr) << names[k];
        EXPECT_STREQ(read[k], set[k]) << names[k];
    }
}

} // namespace

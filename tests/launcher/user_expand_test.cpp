// The prompts found in a user program's command text and the expansion of
// the text into the words the program is started with.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "launcher/user_launch.h"
#include "support/case_name.h"

namespace {

// Checks the two steps that turn a user program's command text into the words it is started with.
// collectUserPrompts finds the %...% parts and lays their labels, defaults and value buffers into
// one shared area; expandUserCommand puts the answers in place of those parts and splits the
// result at blanks. The answers are matched by position, so both steps have to count the prompts
// alike. %username%, in capitals or small letters, is no prompt but stands for the login. Text
// with a % expands into at most 128 characters, and overflow reports what did not fit.
struct PromptCase {
    const char* name;
    std::string text;
    int count;
    const char* label; // of the first prompt
    const char* value; // its default
    // Stops at 40 even where maxLen is larger: #60 gives a width of 40 for 60 characters.
    int width;
    // The number after #, or 40 where it is missing, zero, negative or not a number. It is also
    // cut to the area: a label T with its terminator takes 2 bytes, so 253 characters and their
    // terminator bring the total to 256.
    int maxLen;
};

class PromptCollection : public ::testing::TestWithParam<PromptCase> {};

TEST_P(PromptCollection, FindsLabelDefaultAndLength) {
    const PromptCase& c = GetParam();
    UserPrompts prompts;
    collectUserPrompts(c.text, prompts);
    ASSERT_EQ(prompts.count, c.count);
    if (c.count == 0) return;
    EXPECT_STREQ(prompts.prompts[0].label, c.label);
    EXPECT_STREQ(prompts.prompts[0].value, c.value);
    EXPECT_EQ(prompts.prompts[0].width, c.width);
    EXPECT_EQ(prompts.prompts[0].maxLen, c.maxLen);
}

INSTANTIATE_TEST_SUITE_P(
    Prompts, PromptCollection,
    ::testing::Values(
        PromptCase{"NoPercent", "edit notes.txt", 0, "", "", 0, 0},
        PromptCase{"UserNameAnyCase", "p %USERNAME% %username% %UserName%", 0, "", "", 0, 0},
        PromptCase{"LabelDefaultLength", "run %Table[emp]#10%", 1, "Table", "emp", 10, 10},
        PromptCase{"LengthAboveWidth", "run %Table[emp]#60%", 1, "Table", "emp", 40, 60},
        PromptCase{"LengthZero", "run %Table[emp]#0%", 1, "Table", "emp", 40, 40},
        PromptCase{"HashWithoutDigits", "run %Table#x%", 1, "Table", "", 40, 40},
        PromptCase{"NoHash", "run %Table%", 1, "Table", "", 40, 40},
        PromptCase{"NegativeLength", "run %Table#-5%", 1, "Table", "", 40, 40},
        PromptCase{"BlanksBeforeNumber", "run %Table# \t12%", 1, "Table", "", 12, 12},
        PromptCase{"SignedNumber", "run %Table#+7%", 1, "Table", "", 7, 7},
        PromptCase{"HugeLengthCutToArea", "run %T#99999999999999999999%", 1, "T", "", 40, 253},
        PromptCase{"LongLabelCut", "run %ABCDEFGHIJKLMNOPQRSTUVWXY%", 1, "ABCDEFGHIJKLMNOPQRS", "",
                   40, 40},
        PromptCase{"DefaultEndsAtHash", "run %File[a.txt#8%", 1, "File", "a.txt", 8, 8},
        PromptCase{"DefaultEndsAtPercent", "run %File[a.txt% b", 1, "File", "a.txt", 40, 40},
        PromptCase{"TextAfterLengthIgnored", "run %File#5 more text%", 1, "File", "", 5, 5},
        PromptCase{"LoneAtEnd", "run x %", 1, "", "", 40, 40},
        PromptCase{"DoublePercentAsksNothing", "date +%%Y-%%m-%%d", 0, "", "", 0, 0},
        PromptCase{"DoublePercentAtTheEnd", "echo 100%%", 0, "", "", 0, 0},
        PromptCase{"DoublePercentThenPrompt", "p %%%Who#8%", 1, "Who", "", 8, 8},
        PromptCase{"DoublePercentAroundUserName", "p %%USERNAME%%", 0, "", "", 0, 0},
        PromptCase{"LoneAfterDoublePercent", "p %%%", 1, "", "", 40, 40},
        PromptCase{"PromptClosedThenPrompt", "p %a#5%%b#6%", 2, "a", "", 5, 5},
        PromptCase{"NinePrompts", "p %a#5% %b#5% %c#5% %d#5% %e#5% %f#5% %g#5% %h#5% %i#5%", 8, "a",
                   "", 5, 5},
        // Six prompts of the standard length fill the area; the sixth is cut.
        PromptCase{"NineLongPrompts", "p %a% %b% %c% %d% %e% %f% %g% %h% %i%", 6, "a", "", 40, 40}),
    CaseName());

// Labels, defaults and value buffers share one area; a prompt that no longer
// fits is dropped, and the last one's length is cut to what is left.
TEST(PromptArea, RunsOutAndCutsTheLastPrompt) {
    // Each of these takes 19 + 1 label bytes and 40 + 1 value bytes: 4 fit in
    // 244 bytes. The fifth label takes 3 bytes, its default's terminator 1,
    // leaving 8 for its value; the sixth finds no byte left.
    std::string text = "p";
    for (char c = 'A'; c < 'E'; ++c)
        text += " %" + std::string(19, c) + "%";
    text += " %ab% %cd%";
    UserPrompts prompts;
    collectUserPrompts(text, prompts);
    ASSERT_EQ(prompts.count, 5);
    EXPECT_STREQ(prompts.prompts[4].label, "ab");
    EXPECT_EQ(prompts.prompts[4].maxLen, 8);
    EXPECT_EQ(prompts.prompts[4].width, 8);
    // Every value buffer holds maxLen characters and a terminator inside the
    // area, before the next prompt's label.
    for (int k = 0; k < prompts.count; ++k) {
        const UserPrompt& p = prompts.prompts[k];
        // One past the terminator. It may equal the address of the next label's first byte, hence
        // the comparison with less or equal.
        const char* end = p.value + p.maxLen + 1;
        const char* limit = k + 1 < prompts.count ? prompts.prompts[k + 1].label
                                                  : prompts.area + sizeof prompts.area;
        EXPECT_LE(end, limit) << "prompt " << k;
        EXPECT_GT(p.value, p.label) << "prompt " << k;
    }
}

TEST(PromptArea, LongLabelAtTheEndDropsThePrompt) {
    // Four prompts of 61 bytes leave 12: the fifth label stores 11
    // characters and its terminator takes the last byte.
    std::string text = "p";
    for (char c = 'A'; c < 'E'; ++c)
        text += " %" + std::string(19, c) + "%";
    text += " %" + std::string(19, 'E') + "%";
    UserPrompts prompts;
    collectUserPrompts(text, prompts);
    // The fifth prompt has its label stored but no byte for a value, so it is left out of the
    // count rather than kept with length zero.
    EXPECT_EQ(prompts.count, 4);
}

TEST(PromptArea, StandardPromptsFillTheArea) {
    // 2 label bytes and 41 value bytes each: five take 215 bytes, the sixth
    // keeps 38 characters, the rest find no room.
    UserPrompts prompts;
    collectUserPrompts("p %a% %b% %c% %d% %e% %f% %g% %h% %i%", prompts);
    ASSERT_EQ(prompts.count, 6);
    EXPECT_EQ(prompts.prompts[4].maxLen, 40);
    // Of the 256 bytes 215 are used, 2 go to the label and 1 to the terminator: 38 remain.
    EXPECT_EQ(prompts.prompts[5].maxLen, 38);
    EXPECT_EQ(prompts.prompts[5].width, 38);
}

TEST(PromptArea, DefaultsFillTheValueBuffers) {
    UserPrompts prompts;
    collectUserPrompts("copy %From[a.txt]#12% %To[b.txt]%", prompts);
    ASSERT_EQ(prompts.count, 2);
    EXPECT_STREQ(prompts.prompts[0].value, "a.txt");
    EXPECT_STREQ(prompts.prompts[1].label, "To");
    EXPECT_STREQ(prompts.prompts[1].value, "b.txt");
    // The buffer past the default is cleared over the whole length.
    for (int i = 5; i <= 12; ++i)
        EXPECT_EQ(prompts.prompts[0].value[i], '\0') << i;
}

// ---- Expansion ----

LoginState makeLogin(const char* user, const char* password, const char* host) {
    // Starts zeroed, and each strncpy below stops one byte short, so a longer text is cut and
    // still has its terminator.
    LoginState login{};
    std::strncpy(login.user, user, sizeof login.user - 1);
    std::strncpy(login.password, password, sizeof login.password - 1);
    std::strncpy(login.host, host, sizeof login.host - 1);
    return login;
}

// Stands in for the alias lookup: "@" is followed by "<host>" as far as the
// room allows.
int lastResolveRoom = 0;
bool fakeResolve(char* dest, int room, const char* host) {
    // Kept for HostGetsTheRoomLeft, which checks the room the expansion offered.
    lastResolveRoom = room;
    // The brackets show in the result that the host went through the lookup, and a missing closing
    // one shows that it was cut.
    std::string text = std::string("<") + host + ">";
    // One byte is kept for the terminator, so room has to be at least 1; with 0 the cast would
    // give a huge limit and nothing would be cut.
    size_t n = std::min(text.size(), static_cast<size_t>(room - 1));
    std::memcpy(dest, text.data(), n);
    dest[n] = '\0';
    return n == text.size();
}

struct ExpandCase {
    const char* name;
    std::string text;
    // The letter o or O asks for a place for the connect string; u and x do not.
    char mode;
    const char* host;
    // The answers in prompt order. One that is missing counts as empty: the ninth prompt in
    // NinthPromptEmpty adds no word.
    std::vector<std::string> values;
    // The first word is the program. A blank at the start of the text makes it empty, while blanks
    // at the end add no word.
    std::vector<std::string> words;
    // In mode o this is the index just past the last word, 2 for edit a.txt. It is 0 in the other
    // modes, and also when %username% has already put the login into the text.
    int connectIndex;
};

class Expansion : public ::testing::TestWithParam<ExpandCase> {};

TEST_P(Expansion, GivesWordsAndConnectSlot) {
    const ExpandCase& c = GetParam();
    LoginState login = makeLogin("scott", "tiger", c.host);
    UserCommandLine line = expandUserCommand(c.text, c.mode, login, c.values, fakeResolve);
    EXPECT_EQ(line.words, c.words);
    EXPECT_EQ(line.connectIndex, c.connectIndex);
}

std::string repeat(char c, size_t n) {
    return std::string(n, c);
}

INSTANTIATE_TEST_SUITE_P(
    Words, Expansion,
    ::testing::Values(
        ExpandCase{
            "NoPercentModeU", "edit  a.txt\tb.txt ", 'u', "", {}, {"edit", "a.txt", "b.txt"}, 0},
        ExpandCase{"NoPercentModeO", "edit a.txt", 'o', "", {}, {"edit", "a.txt"}, 2},
        ExpandCase{"NoPercentCapitalO", "edit", 'O', "", {}, {"edit"}, 1},
        ExpandCase{"OtherModeLetter", "edit", 'x', "", {}, {"edit"}, 0},
        ExpandCase{"UserNameSmallLetters",
                   "tool %username% -v",
                   'o',
                   "",
                   {},
                   {"tool", "scott/tiger", "-v"},
                   0},
        ExpandCase{"UserNameCapitals", "tool %USERNAME%", 'o', "", {}, {"tool", "scott/tiger"}, 0},
        ExpandCase{"UserNameWithHost",
                   "tool %UserName%",
                   'u',
                   "db1",
                   {},
                   {"tool", "scott/tiger@<db1>"},
                   0},
        ExpandCase{"UserNameInsideWord",
                   "tool -c%username%;x",
                   'u',
                   "",
                   {},
                   {"tool", "-cscott/tiger;x"},
                   0},
        ExpandCase{"PromptValue",
                   "load %Table[emp]#10% now",
                   'u',
                   "",
                   {"dept"},
                   {"load", "dept", "now"},
                   0},
        ExpandCase{
            "PromptValueWithConnect", "load %Table[emp]#10%", 'o', "", {"emp"}, {"load", "emp"}, 2},
        ExpandCase{"PromptsAndUserName",
                   "load %A% %username% %B%",
                   'o',
                   "",
                   {"1", "2"},
                   {"load", "1", "scott/tiger", "2"},
                   0},
        ExpandCase{"NinthPromptEmpty",
                   "p %a% %b% %c% %d% %e% %f% %g% %h% %i% end",
                   'u',
                   "",
                   {"1", "2", "3", "4", "5", "6", "7", "8"},
                   {"p", "1", "2", "3", "4", "5", "6", "7", "8", "end"},
                   0},
        ExpandCase{"LoneAtEnd", "run x %", 'u', "", {"v"}, {"run", "x", "v"}, 0},
        ExpandCase{"DoublePercentAlone", "a%%b", 'u', "", {}, {"a%b"}, 0},
        ExpandCase{
            "DoublePercentInADate", "date +%%Y-%%m-%%d", 'u', "", {}, {"date", "+%Y-%m-%d"}, 0},
        ExpandCase{"DoublePercentAtTheEnd", "echo 100%%", 'o', "", {}, {"echo", "100%"}, 2},
        ExpandCase{"DoublePercentBesideAPrompt",
                   "p %%%Who% %x%%%",
                   'u',
                   "",
                   {"ann", "5"},
                   {"p", "%ann", "5%"},
                   0},
        ExpandCase{"DoublePercentIsNotLookedAtAgain", "p %%%%x", 'u', "", {"v"}, {"p", "%%x"}, 0},
        ExpandCase{
            "DoublePercentHidesUserName", "p %%USERNAME%%", 'o', "", {}, {"p", "%USERNAME%"}, 2},
        ExpandCase{"LoneAfterDoublePercent", "p %%%", 'u', "", {"v"}, {"p", "%v"}, 0},
        ExpandCase{"UnclosedPromptEndsText", "run %File rest", 'u', "", {"v"}, {"run", "v"}, 0},
        ExpandCase{"EmptyValueJoinsNothing", "run a%x%b", 'u', "", {""}, {"run", "ab"}, 0},
        ExpandCase{"ValueWithBlanksSplits", "run %x%", 'u', "", {"a b"}, {"run", "a", "b"}, 0},
        ExpandCase{"LeadingBlank", " prog a", 'u', "", {}, {"", "prog", "a"}, 0},
        ExpandCase{"LeadingBlankExpanded", "\tprog %x%", 'o', "", {"v"}, {"", "prog", "v"}, 3},
        ExpandCase{"EmptyText", "", 'u', "", {}, {""}, 0},
        ExpandCase{"CutAt128",
                   "p %x% " + repeat('a', 200),
                   'u',
                   "",
                   {"v"},
                   {"p", "v", repeat('a', 128 - 4)},
                   0},
        ExpandCase{"LongTextWithoutPercentKept",
                   "p " + repeat('b', 200),
                   'u',
                   "",
                   {},
                   {"p", repeat('b', 200)},
                   0},
        ExpandCase{"ExactlyTheRoomWithAPrompt",
                   "p" + repeat('c', 126) + " %A%",
                   'u',
                   "",
                   {""},
                   {"p" + repeat('c', 126)},
                   0}),
    CaseName());

// An expansion that does not fit its 128 characters is reported, never run cut.
TEST(Expansion, WhatDoesNotFitIsAnOverflow) {
    struct Case {
        const char* what;
        std::string text;
        const char* host;
        std::vector<std::string> values;
        // True when the expanded text passes 128 characters. scott/tiger has 11, so it fits after
        // 117 and not after 120; with @ and the 15 characters of the bracketed host it needs 27,
        // which fit after 101 and not after 110. The %A% at the front adds nothing itself but puts
        // the text under the limit.
        bool overflow;
    } cases[] = {
        {"128 characters fit", "%A%" + repeat('a', 128), "", {}, false},
        {"129 characters do not", "%A%" + repeat('a', 129), "", {}, true},
        {"a prompt's value past the room", repeat('a', 120) + "%A%", "", {repeat('v', 9)}, true},
        {"a prompt's value up to the room", repeat('a', 120) + "%A%", "", {repeat('v', 8)}, false},
        {"an empty value at the end of the room", repeat('a', 128) + "%A%", "", {""}, false},
        {"the login past the room", repeat('a', 120) + "%USERNAME%", "", {}, true},
        {"the login up to the room", repeat('a', 117) + "%USERNAME%", "", {}, false},
        {"the host past the room", repeat('a', 110) + "%USERNAME%", "far-away-host", {}, true},
        {"the host up to the room", repeat('a', 101) + "%USERNAME%", "far-away-host", {}, false},
        {"no % is used as it is", repeat('a', 300), "", {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LoginState login = makeLogin("scott", "tiger", c.host);
        // The words come back cut when overflow is set, so a caller has to look at the flag before
        // using them.
        EXPECT_EQ(expandUserCommand(c.text, 'u', login, c.values, fakeResolve).overflow,
                  c.overflow);
    }
}

TEST(Expansion, ConnectStringIsCutAtTheRoomAndReported) {
    // 120 characters before it leave room for "scott/ti" and no host.
    LoginState login = makeLogin("scott", "tiger", "db1");
    std::string text = "p" + std::string(118, 'x') + " %username%";
    UserCommandLine line = expandUserCommand(text, 'o', login, {}, fakeResolve);
    ASSERT_EQ(line.words.size(), 2u);
    EXPECT_EQ(line.words[1], "scott/ti");
    // The text itself asked for the login, so mode o adds no second place for it although it came
    // out cut.
    EXPECT_EQ(line.connectIndex, 0);
    EXPECT_TRUE(line.overflow);
}

TEST(Expansion, HostGetsTheRoomLeft) {
    LoginState login = makeLogin("scott", "tiger", "far-away-host");
    std::string text = "p" + std::string(108, 'x') + " %username%";
    // Cleared so that a room left by an earlier test cannot pass for this one.
    lastResolveRoom = 0;
    UserCommandLine line = expandUserCommand(text, 'u', login, {}, fakeResolve);
    // 110 characters, then "scott/tiger@" makes 122: 6 characters and the
    // terminator remain in the 129-byte buffer.
    EXPECT_EQ(lastResolveRoom, 7);
    ASSERT_EQ(line.words.size(), 2u);
    EXPECT_EQ(line.words[1], "scott/tiger@<far-a");
    EXPECT_EQ(line.words[0].size() + 1 + line.words[1].size(), 128u);
    // Comes from the false that fakeResolve returned for the cut host.
    EXPECT_TRUE(line.overflow);
}

} // namespace

// Field editing through the dialog loop: a table of (field, keys typed) ->
// (buffer, scroll, cursor), with the window on the screen checked against
// the buffer after every case.
#include <gtest/gtest.h>

#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "model_builder.h"
#include "support/memory_device.h"
#include "screen_runtime/dialog.h"
#include "support/case_name.h"
#include "support/screen_text.h"
#include "terminal/terminal.h"

namespace {

// Every field here except those of the cursor shape test sits at this place, which lets the cases
// give the cursor as an offset from the first cell. The tests drive runDialog with a scripted key
// queue and let it run dry: the KeyQueueEmpty it throws leaves the buffer, the scroll and the
// cursor as the last key left them.
constexpr int fieldCol = 10;
constexpr int fieldRow = 5;

struct EditCase {
    const char* name;
    // The cells on the screen and the characters the buffer may hold. Either can be the larger
    // one: a width of 5 with a maxLen of 8 scrolls, a width of 8 with a maxLen of 3 leaves cells
    // that take nothing.
    int width, maxLen;
    uint16_t attrs;
    const char* initial;
    const char* keys;
    const char* buffer;
    // The index of the first character in the window; scroll + cursor is the index the next key
    // works on.
    int scroll;
    // Can equal the width, one cell past the window, when the cursor stands behind a full text.
    int cursor; // column offset from the field's first cell
};

// The window follows the cursor but stops at maxLen - width. With 5 cells and a maxLen of 8, the
// fifth character puts the cursor at index 5, so the window scrolls by 1 and the cursor stays on
// offset 4. After the eighth character, index 8 has no cell left to scroll to: scroll stays at 3
// and the offset is 5. Backspace after "abcdefg" and four Lefts works at index 3, removes the c at
// index 2, and scrolls back from 3 to 2.
const EditCase editCases[] = {
    {"eight characters scroll a window of five", 5, 8, 0, "", "abcdefgh", "abcdefgh", 3, 5},
    {"a ninth character is dropped", 5, 8, 0, "", "abcdefghi", "abcdefgh", 3, 5},
    {"the fifth character scrolls by one", 5, 8, 0, "", "abcde", "abcde", 1, 4},
    {"insert mode refuses a full text", 8, 5, 0, "abcde", "<Ins>x", "abcde", 0, 0},
    {"insert mode moves the rest right", 8, 8, 0, "abc", "<Ins><Right>XY", "aXYbc", 0, 3},
    {"insert then overwrite again", 8, 8, 0, "abc", "<Ins>X<Ins>Y", "XYbc", 0, 2},
    {"CAPS with ALPHABETIC", 8, 8, FieldCaps | FieldAlphabetic, "", "a1b-Z", "ABZ", 0, 3},
    {"$_ALPHANUM", 8, 8, FieldDollarAlphanum, "", "a_$-b9", "a_$b9", 0, 5},
    {"INTEGER", 8, 8, FieldInteger, "", "1a2 3", "123", 0, 3},
    {"ALPHANUM", 8, 8, FieldAlphanum, "", "a-1_B", "a1B", 0, 3},
    {"blanks typed at the end stay", 8, 8, 0, "", "ab ", "ab ", 0, 3},
    {"blanks before other characters stay", 8, 8, 0, "", "ab  c", "ab  c", 0, 5},
    {"typing before a trailing blank drops it", 8, 8, 0, "", "ab <Left><Left>X", "aX", 0, 2},
    {"End drops trailing blanks", 8, 8, 0, "", "ab  <End>", "ab", 0, 2},
    {"Right four times, then x", 10, 10, 0, "", "<Right><Right><Right><Right>x", "    x", 0, 5},
    {"End on a full text goes past the window", 5, 8, 0, "abcdefgh", "<End>", "abcdefgh", 3, 5},
    {"typing after End on a full text is dropped", 5, 8, 0, "abcdefgh", "<End>z", "abcdefgh", 3, 5},
    {"End on a shorter text", 5, 8, 0, "abc", "<End>", "abc", 0, 3},
    {"End on a text one short of maxLen", 5, 8, 0, "abcdefg", "<End>", "abcdefg", 3, 4},
    {"End when the window fits exactly", 5, 5, 0, "abcde", "<End>", "abcde", 0, 5},
    {"Backspace on the first cell of a scrolled window", 5, 8, 0, "",
     "abcdefg<Left><Left><Left><Left><BS>", "abdefg", 2, 0},
    {"Backspace inside the window", 8, 8, 0, "abc", "<End><BS>", "ab", 0, 2},
    {"Del beyond the end changes nothing", 8, 8, 0, "abc", "<End><Del><Right><Del>", "abc", 0, 4},
    {"Del under the cursor", 8, 8, 0, "abc", "<Right><Del>", "ac", 0, 1},
    {"Home scrolls back", 5, 8, 0, "", "abcdefg<Home>", "abcdefg", 0, 0},
    {"Left on the first cell scrolls back", 5, 8, 0, "", "abcdefg<Left><Left><Left><Left><Left>",
     "abcdefg", 2, 0},
    {"Left never leaves the field", 5, 8, 0, "ab", "<Left><Left>", "ab", 0, 0},
    {"Right scrolls up to maxLen, then one past", 5, 8, 0, "",
     "<Right><Right><Right><Right><Right><Right><Right><Right><Right>", "", 3, 5},
    {"characters past maxLen are dropped", 8, 3, 0, "", "abcdef", "abc", 0, 3},
    {"cells past maxLen take nothing", 8, 3, 0, "", "<Right><Right><Right><Right>x", "", 0, 4},
    {"INVISIBLE stores what is typed", 8, 8, FieldInvisible, "", "pw1<Ins><Home>x", "xpw1", 0, 1},
};

// googletest finds this overload through the namespace of EditCase and prints it for a failing
// case in place of the raw bytes of the struct.
void PrintTo(const EditCase& c, std::ostream* os) {
    *os << c.name << ": " << c.keys;
}

// Has no state of its own; the body below runs for the rows of both tables, the written one and
// the generated one.
class FieldEditing : public ::testing::TestWithParam<EditCase> {};

TEST_P(FieldEditing, KeysGiveBufferScrollAndCursor) {
    const EditCase& c = GetParam();
    startRuntimeTest();
    // Zeroed in full, and larger than the largest maxLen plus its terminator, so the check of the
    // bytes behind the text reads defined values.
    char buf[32] = {};
    std::strcpy(buf, c.initial);
    auto s = model::screen("mainScreen", "");
    FieldItem* f = s.field(fieldCol, fieldRow, c.width, buf, c.maxLen, c.attrs);
    s.selection(KeyF10); // ends the dialog; never pressed here
    queueScript(c.keys);
    // The dialog stops when the keys run out, with the field as they left it.
    EXPECT_THROW(runDialog(s.screen, modeDraw | modeInteract), KeyQueueEmpty);

    EXPECT_STREQ(buf, c.buffer);
    EXPECT_EQ(f->scroll, c.scroll);
    // Read after the exception, so this is where the cursor was last shown while the dialog waited
    // for a key.
    EXPECT_EQ(memoryDeviceState.presentedCol, fieldCol + c.cursor);
    EXPECT_EQ(memoryDeviceState.presentedRow, fieldRow);
    // Deleting must clear what it leaves behind: from the byte after the terminator up to index
    // maxLen nothing of the old text may remain.
    for (int i = static_cast<int>(std::strlen(buf)) + 1; i <= c.maxLen; ++i)
        EXPECT_EQ(buf[i], '\0') << "byte " << i;

    std::string window;
    std::string text = buf;
    for (int i = 0; i < c.width; ++i) {
        // Builds the expected window from the buffer alone. With an empty text and a scroll of 3,
        // all positions are past the end and give blanks, even in a hidden field.
        size_t at = static_cast<size_t>(f->scroll + i);
        char ch = at < text.size() ? text[at] : ' ';
        window += (c.attrs & FieldInvisible) && at < text.size() ? '*' : ch;
    }
    EXPECT_EQ(rowText(fieldRow, fieldCol, fieldCol + c.width - 1), window);
    EXPECT_EQ(attrAt(fieldCol, fieldRow), styleAttr(3));
    // The styles must be balanced even though the dialog was left by an exception.
    EXPECT_EQ(styleDepth, 0);
}

INSTANTIATE_TEST_SUITE_P(Table, FieldEditing, ::testing::ValuesIn(editCases), CaseName());

// Ctrl-U and Ctrl-K over every mode, both kinds of field, the cursor at the
// text's start, in its middle and at its end, in a window that holds the
// text and in one the text is longer than: Ctrl-U leaves an empty field
// with the cursor on its first cell (what is typed next starts there),
// Ctrl-K cuts from the cursor on and leaves cursor and window as they were.
struct CursorPlace {
    const char* name;
    const char* keys;
    // The index counts in the text and equals scroll + cursor: seven Rights in the longer text
    // give 7 = 3 + 4.
    int index, scroll, cursor;
};

struct ClearText {
    const char* name;
    int width, maxLen;
    const char* text;
    std::vector<CursorPlace> places;
};

// The longer text has 10 of 12 characters, so End leaves room to scroll: index 10 is shown at
// scroll 6, offset 4. The full text ends at maxLen, where scroll stops at 8 - 5 = 3 and the offset
// is 5. The start of the longer text is reached by End and Home, so the window has moved away and
// come back first.
const ClearText clearTexts[] = {
    {"in the window",
     8,
     8,
     "abcdef",
     {{"start", "", 0, 0, 0},
      {"middle", "<Right><Right><Right>", 3, 0, 3},
      {"end", "<End>", 6, 0, 6}}},
    {"longer than the window",
     5,
     12,
     "abcdefghij",
     {{"start", "<End><Home>", 0, 0, 0},
      {"middle", "<Right><Right><Right><Right><Right><Right><Right>", 7, 3, 4},
      {"end", "<End>", 10, 6, 4}}},
    {"full, cursor past the window", 5, 8, "abcdefgh", {{"end", "<End>", 8, 3, 5}}},
};

// Two modes, two kinds of field and seven cursor places give 28 combinations, and three cases for
// each make 84.
std::vector<EditCase> clearAndCutCases() {
    // The cases hold bare pointers, so the strings must outlive this function and stay where they
    // are. A deque does not move its elements when it grows at the end; a vector would, and short
    // strings keep their characters inside the object.
    static std::deque<std::string> texts; // the cases point into it
    auto keep = [](std::string t) { return texts.emplace_back(std::move(t)).c_str(); };
    std::vector<EditCase> cases;
    for (bool insert : {false, true})
        for (uint16_t attrs : {uint16_t{0}, uint16_t{FieldInvisible}})
            for (const ClearText& t : clearTexts)
                for (const CursorPlace& p : t.places) {
                    std::string name = std::string(insert ? "insert" : "overwrite") +
                                       (attrs ? " hidden " : " visible ") + t.name + " at " +
                                       p.name;
                    // The mode is switched before the cursor moves, so the keys in question arrive
                    // in the wanted mode.
                    std::string keys = std::string(insert ? "<Ins>" : "") + p.keys;
                    cases.push_back({keep("Ctrl-U " + name), t.width, t.maxLen, attrs, t.text,
                                     keep(keys + "<^U>"), "", 0, 0});
                    // Typing two characters afterwards shows that the buffer and the window really
                    // start over, which an empty display alone would not.
                    cases.push_back({keep("Ctrl-U then typing " + name), t.width, t.maxLen, attrs,
                                     t.text, keep(keys + "<^U>xy"), "xy", 0, 2});
                    // Keeps the text up to the cursor's index: "abcdefghij" cut at 7 leaves
                    // "abcdefg", still at scroll 3 and offset 4.
                    cases.push_back({keep("Ctrl-K " + name), t.width, t.maxLen, attrs, t.text,
                                     keep(keys + "<^K>"),
                                     keep(std::string(t.text).substr(0, p.index)), p.scroll,
                                     p.cursor});
                }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(ClearAndCut, FieldEditing, ::testing::ValuesIn(clearAndCutCases()),
                         CaseName());

// Ctrl-K leaves the text before the cursor as it was: what is typed next
// goes on from there, in either mode.
TEST(FieldClearAndCut, TypingAfterCtrlKGoesOnAtTheCursor) {
    // After the cut nothing stands behind the cursor, so both modes give "abXY". The last row cuts
    // a second time, from Home in insert mode, and must leave just the Z.
    const struct {
        const char* keys;
        const char* buffer;
        int cursor;
    } rows[] = {
        {"<Right><Right><^K>XY", "abXY", 4},
        {"<Ins><Right><Right><^K>XY", "abXY", 4},
        {"<Right><Right><^K>XY<Home><Ins><^K>Z", "Z", 1},
    };
    for (const auto& row : rows) {
        startRuntimeTest();
        char buf[16] = "abcdef";
        auto s = model::screen("mainScreen", "");
        s.field(fieldCol, fieldRow, 8, buf, 8);
        s.selection(KeyF10);
        queueScript(row.keys);
        EXPECT_THROW(runDialog(s.screen, modeDraw | modeInteract), KeyQueueEmpty);
        EXPECT_STREQ(buf, row.buffer) << row.keys;
        // Pads the expected text with blanks to the field's 8 cells, so remains of the cut
        // characters on the screen would show.
        EXPECT_EQ(rowText(fieldRow, fieldCol, fieldCol + 7),
                  (std::string(row.buffer) + "        ").substr(0, 8));
        EXPECT_EQ(memoryDeviceState.presentedCol, fieldCol + row.cursor) << row.keys;
    }
}

// Outside a field the keys do nothing: a focused selection, the screen and
// its buffers stay as they were, and no command runs.
TEST(FieldClearAndCut, NothingOutsideAField) {
    startRuntimeTest();
    char buf[16] = "abc";
    auto s = model::screen("mainScreen", "");
    s.selection(KeyAltO, "Ok", 10, 7);
    s.field(fieldCol, fieldRow, 8, buf, 8);
    s.selection(KeyF10);
    // With no keys queued, the first run draws the screen and gives the focus to the first item,
    // the selection, then stops. Its grid is the reference for the second run.
    queueScript("");
    EXPECT_THROW(runDialog(s.screen, modeDraw | modeInteract), KeyQueueEmpty);
    const std::vector<uint8_t> before = gridSnapshot();
    restartTerminal();
    queueScript("<^U><^K><^E>");
    EXPECT_THROW(runDialog(s.screen, modeDraw | modeInteract), KeyQueueEmpty);
    EXPECT_EQ(gridSnapshot(), before);
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(attrAt(10, 7), styleAttr(1)) << "the selection keeps the focus";
    EXPECT_TRUE(model::calls.empty());
}

// A script may give a field no cells at all (width 0) but a maxLen: End,
// Backspace and Del must still keep to the field and its buffer.
TEST(FieldEditingNoWindow, EndThenBackspaceStaysInsideTheBuffer) {
    startRuntimeTest();
    // Members lie in the order they are declared, and char arrays need no padding, so a write just
    // before buf would land in guard.
    struct {
        char guard[4] = {'G', 'G', 'G', 'G'};
        char buf[16] = {};
    } mem;
    auto s = model::screen("mainScreen", "");
    FieldItem* f = s.field(fieldCol, fieldRow, 0, mem.buf, 8);
    s.selection(KeyF10);
    // End and Backspace come both before and after the typed character, so a cursor computed from
    // a width of 0 would show as a changed guard, text or scroll.
    queueScript("<End><BS><Del>x<End><BS>");
    EXPECT_THROW(runDialog(s.screen, modeDraw | modeInteract), KeyQueueEmpty);
    EXPECT_EQ(std::string(mem.guard, 4), "GGGG");
    EXPECT_STREQ(mem.buf, "");
    EXPECT_EQ(f->scroll, 0);
    EXPECT_EQ(memoryDeviceState.presentedCol, fieldCol);
}

TEST(FieldCursorShape, NormalInOverwriteBlockInInsertHiddenOnSelections) {
    startRuntimeTest();
    char a[8] = "", b[8] = "";
    auto s = model::screen("mainScreen", "");
    s.field(10, 5, 6, a);
    s.selection(KeyAltO, "Ok", 10, 7);
    s.field(10, 9, 6, b);
    s.selection(KeyF10);
    // Ins is pressed in the first field. The z arrives while the selection has the focus and goes
    // into neither buffer, and the w goes into the second field with insert still on.
    queueScript("x<Ins>y<Down>z<Down>w");
    EXPECT_THROW(runDialog(s.screen, modeDraw | modeInteract), KeyQueueEmpty);
    EXPECT_STREQ(a, "xy");
    EXPECT_STREQ(b, "w");
    EXPECT_EQ(memoryDeviceState.presentedShape, 0x0207) << "insert stays on for the next field";
    EXPECT_EQ(attrAt(10, 7), styleAttr(0));

    startRuntimeTest();
    auto t = model::screen("mainScreen", "");
    t.field(10, 5, 6, a);
    t.selection(KeyAltO, "Ok", 10, 7);
    t.selection(KeyF10);
    // Stops on the selection, where the presented shape is 0x2020, the hidden one.
    queueScript("<Down>");
    EXPECT_THROW(runDialog(t.screen, modeDraw | modeInteract), KeyQueueEmpty);
    EXPECT_EQ(memoryDeviceState.presentedShape, 0x2020);
    EXPECT_EQ(attrAt(10, 7), styleAttr(1));

    startRuntimeTest();
    auto u = model::screen("mainScreen", "");
    u.field(10, 5, 6, a);
    u.selection(KeyF10);
    // The first key read already fails, so the shape is the one the dialog starts with, 0x0607,
    // and not the insert shape 0x0207 seen in the first part.
    queueScript("");
    EXPECT_THROW(runDialog(u.screen, modeDraw | modeInteract), KeyQueueEmpty);
    EXPECT_EQ(memoryDeviceState.presentedShape, 0x0607) << "a new dialog starts in overwrite";
}

} // namespace

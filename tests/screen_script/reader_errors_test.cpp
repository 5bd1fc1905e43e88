// Scripts the reader refuses: the code, and the line it reports.
#include "reader_test_support.h"

#include <cstring>
#include <fcntl.h>

using namespace readertest;

// Feeds faulty scripts to the reader and checks the returned code together with the line handed to
// the error report. Most codes come from one table, which a single test walks, clearing the model,
// the collected reports and the user-program file before each case. Code 4 needs a heap that runs
// dry, so those tests point the global arenaHeapAlloc at a counting allocator and also check what
// the model holds after the failure. A separate test counts open file descriptors around a failed
// read.
extern void* (*arenaHeapAlloc)(size_t);

namespace {

// Valid as far as it goes but with the menu and the screen still open, so a case can append the
// line to be refused, or nothing at all to get the end-of-file error.
const std::string menuStart = "screen s,\nmenu\nheading H, h\nitem I, i, tvmAdd\n";

// One row of the table. The name in what appears in the failure trace, which is the way to tell
// the cases apart, since they share one test.
struct BadScript {
    const char* what;
    std::string script;
    // An empty pair of braces in the table means no user-program text at all, which is not the
    // same as an empty string.
    std::optional<std::string> userFile;
    // Where a line has two faults, this is the code of the one found first: the unknown variable
    // fldNope followed by the bad attribute BOLD gives 10, while fldNope by itself gives 9.
    int16_t code;
    std::optional<std::string> line; // none: no report (error 3)
};

std::string longLine(size_t total, const std::string& start, char fill) {
    // The total includes the start text, which must not be longer than it: the subtraction is
    // unsigned and would wrap. For 254 and the 11 characters of "text 1, 1, " it adds 243 fill
    // characters.
    return start + std::string(total - start.size(), fill);
}

const std::vector<BadScript>& badScripts() {
    // The two 300-character cases rest on the reader taking a long line in pieces of 254 and 46
    // characters. In one, the second piece is 46 times x, which is no keyword and gives 3. In the
    // other, it starts with "selection ESC" and is read as a line of its own, so it gives 5 and
    // the report holds that piece alone.
    static const std::vector<BadScript> cases = {
        // 1: the file ends inside a block or a menu section
        {"eof in screen", "screen s,\ntext 1, 1, a\n", {}, 1, "text 1, 1, a"},
        {"eof in popup", "popup p, 1, 1, 1, 1\n", {}, 1, "popup p, 1, 1, 1, 1"},
        {"eof after menu", "screen s,\nmenu\n", {}, 1, "menu"},
        {"eof after heading", "screen s,\nmenu\nheading H, h\n", {}, 1, "heading H, h"},
        {"eof in menu", menuStart, {}, 1, "item I, i, tvmAdd"},
        {"eof after userdefs", menuStart + "@userdefs\n", "A, a, o, x\n", 1, "@userdefs"},
        // 2: blocks do not nest, ends must match
        {"screen in screen", "screen a,\nscreen b, x\n", {}, 2, "screen b, x"},
        {"popup in screen", "screen a,\npopup p, 1, 1, 1, 1\n", {}, 2, "popup p, 1, 1, 1, 1"},
        {"end screen outside", "  end screen\n", {}, 2, "  end screen"},
        {"end popup in screen", "screen a,\nend popup\n", {}, 2, "end popup"},
        {"end screen in popup", "popup p, 1, 1, 1, 1\nend screen\n", {}, 2, "end screen"},
        // 3: no keyword; nothing reported
        {"unknown word", "screen s,\nlabel 1, 1, x\n", {}, 3, std::nullopt},
        {"tab after keyword", "screen\tmain, T\n", {}, 3, std::nullopt},
        {"capital keyword", "Screen main, T\n", {}, 3, std::nullopt},
        {"heading outside menu", "screen s,\nheading H, h\n", {}, 3, std::nullopt},
        {"item outside menu", "screen s,\nitem I, i, tvmAdd\n", {}, 3, std::nullopt},
        {"userdefs outside menu", "screen s,\n@userdefs\n", {}, 3, std::nullopt},
        {"end menu outside menu", "screen s,\nend menu\n", {}, 3, std::nullopt},
        // A keyword is told by its first character: the rest must follow.
        {"keyword cut short", "screen s,\nselectio\n", {}, 3, std::nullopt},
        {"keyword cut short after a longer line",
         "screen s,\nselection F1, 0\nselect\n",
         {},
         3,
         std::nullopt},
        {"first letter of a keyword", "screen s,\ns\n", {}, 3, std::nullopt},
        {"end alone", "screen s,\nend\n", {}, 3, std::nullopt},
        {"end and a blank", "screen s,\nend \n", {}, 3, std::nullopt},
        {"end and a word of its own", "screen s,\nend stream\n", {}, 3, std::nullopt},
        {"screen's first letters", "screen s,\nscrap 1, 1, x\n", {}, 3, std::nullopt},
        {"rest of a 300-character line",
         "screen s,\n" + longLine(300, "text 1, 1, ", 'x') + "\n",
         {},
         3,
         std::nullopt},
        // 5: a required comma is missing
        {"screen without comma", "screen main\n", {}, 5, "screen main"},
        {"popup without width comma", "popup p, 1, 2, 3\n", {}, 5, "popup p, 1, 2, 3"},
        {"text without column comma", "screen s,\ntext 1 2 x\n", {}, 5, "text 1 2 x"},
        {"selection key alone", "screen s,\nselection ESC\n", {}, 5, "selection ESC"},
        {"selection label without column",
         "screen s,\nselection ESC, 0, 6\n",
         {},
         5,
         "selection ESC, 0, 6"},
        {"field without width comma", "screen s,\nfield 1, 1, 5\n", {}, 5, "field 1, 1, 5"},
        {"heading help key without comma",
         "screen s,\nmenu\nheading H, h, F1\n",
         {},
         5,
         "heading H, h, F1"},
        {"heading without comma", "screen s,\nmenu\nheading Tools\n", {}, 5, "heading Tools"},
        {"separator dashes alone",
         "screen s,\nmenu\nheading H, h\nitem ------\n",
         {},
         5,
         "item ------"},
        {"item without hot-key comma",
         "screen s,\nmenu\nheading H, h\nitem Q, q\n",
         {},
         5,
         "item Q, q"},
        {"user line without third comma", menuStart + "@userdefs\nend menu\nend screen\n",
         "Good, g, o, ok\n\t  Editor, e, o edit\nLater, l, o, x\n", 5, "\t  Editor, e, o edit"},
        {"user line without any comma", menuStart + "@userdefs\n", "Just a name\n", 5,
         "Just a name"},
        {"second piece of a 300-character line",
         "screen s,\n" + longLine(254, "text 1, 1, ", 'x') + longLine(46, "selection ESC", ' ') +
             "\n",
         {},
         5,
         longLine(46, "selection ESC", ' ')},
        // 6: items outside any block
        {"text outside", "text 1, 1, x\n", {}, 6, "text 1, 1, x"},
        {"menu outside", "menu\n", {}, 6, "menu"},
        {"selection outside",
         "screen s,\nend screen\nselection ESC, 0\n",
         {},
         6,
         "selection ESC, 0"},
        {"field outside", "field 1, 1, 5, fldSmall\n", {}, 6, "field 1, 1, 5, fldSmall"},
        // 7: key names
        {"selection F11", "screen s,\nselection F11, 0\n", {}, 7, "selection F11, 0"},
        {"selection F0", "screen s,\nselection F0, 0\n", {}, 7, "selection F0, 0"},
        {"selection bare F", "screen s,\nselection F, 0\n", {}, 7, "selection F, 0"},
        {"selection unknown key", "screen s,\nselection ENTER, 0\n", {}, 7, "selection ENTER, 0"},
        {"selection ESC with blank", "screen s,\nselection ESC , 0\n", {}, 7, "selection ESC , 0"},
        {"heading help ESC",
         "screen s,\nmenu\nheading H, h, ESC, popH\n",
         {},
         7,
         "heading H, h, ESC, popH"},
        {"item help ESC",
         menuStart + "item J, j, tvmAdd, ESC, popH\n",
         {},
         7,
         "item J, j, tvmAdd, ESC, popH"},
        {"item help unknown",
         menuStart + "item J, j, tvmAdd, X1, popH\n",
         {},
         7,
         "item J, j, tvmAdd, X1, popH"},
        // 8: command names
        {"selection unknown command",
         "screen s,\nselection ESC, tvmNope\n",
         {},
         8,
         "selection ESC, tvmNope"},
        {"selection Popup capital",
         "screen s,\nselection F1, Popup popHelp\n",
         {},
         8,
         "selection F1, Popup popHelp"},
        {"selection popup without blank",
         "screen s,\nselection F1, popupHelp\n",
         {},
         8,
         "selection F1, popupHelp"},
        {"item command with trailing blank",
         "screen s,\nmenu\nheading H, h\nitem I, i, tvmAdd \n",
         {},
         8,
         "item I, i, tvmAdd "},
        {"item command lower case",
         "screen s,\nmenu\nheading H, h\nitem I, i, tvmadd\n",
         {},
         8,
         "item I, i, tvmadd"},
        {"item empty command", "screen s,\nmenu\nheading H, h\nitem I, i,\n", {}, 8, "item I, i,"},
        // 9: field variables, looked up after the attributes
        {"unknown variable",
         "screen s,\nfield 1, 1, 5, fldNope\n",
         {},
         9,
         "field 1, 1, 5, fldNope"},
        {"variable with trailing blank",
         "screen s,\nfield 1, 1, 5, fldSmall \n",
         {},
         9,
         "field 1, 1, 5, fldSmall "},
        {"variable with blank before comma",
         "screen s,\nfield 1, 1, 5, fldSmall , CAPS\n",
         {},
         9,
         "field 1, 1, 5, fldSmall , CAPS"},
        // 10: attributes
        {"zero length",
         "screen s,\nfield 1, 1, 5, fldSmall, 0\n",
         {},
         10,
         "field 1, 1, 5, fldSmall, 0"},
        {"two commas among attributes",
         "screen s,\nfield 1, 1, 5, fldSmall, 3, CAPS,,NOU\n",
         {},
         10,
         "field 1, 1, 5, fldSmall, 3, CAPS,,NOU"},
        {"empty length place",
         "screen s,\nfield 1, 1, 5, fldSmall, , CAPS\n",
         {},
         10,
         "field 1, 1, 5, fldSmall, , CAPS"},
        {"IN is too short",
         "screen s,\nfield 1, 1, 5, fldSmall, IN\n",
         {},
         10,
         "field 1, 1, 5, fldSmall, IN"},
        {"attributes before variable",
         "screen s,\nfield 1, 1, 5, fldNope, 3, BOLD\n",
         {},
         10,
         "field 1, 1, 5, fldNope, 3, BOLD"},
        // 11: the line after "menu"
        {"menu then end menu", "screen s,\nmenu\nend menu\n", {}, 11, "end menu"},
        {"menu then item", "screen s,\nmenu\nitem I, i, tvmAdd\n", {}, 11, "item I, i, tvmAdd"},
        {"menu then text", "screen s,\nmenu\ntext 1, 1, x\n", {}, 11, "text 1, 1, x"},
        // 12: the line after a heading
        {"heading then heading",
         "screen s,\nmenu\nheading A, a\nheading B, b\n",
         {},
         12,
         "heading B, b"},
        {"heading then userdefs",
         "screen s,\nmenu\nheading A, a\n@userdefs\n",
         {},
         12,
         "@userdefs"},
        {"heading then end menu", "screen s,\nmenu\nheading A, a\nend menu\n", {}, 12, "end menu"},
        {"heading then field",
         "screen s,\nmenu\nheading A, a\nfield 1, 1, 5, fldSmall\n",
         {},
         12,
         "field 1, 1, 5, fldSmall"},
        // 13: after an item or the user programs
        {"two userdefs", menuStart + "@userdefs\n@userdefs\n", {}, 13, "@userdefs"},
        {"two userdefs with entries", menuStart + "@userdefs\n@userdefs\n", "A, a, o, x\n", 13,
         "@userdefs"},
        {"item then selection", menuStart + "selection ESC, 0\n", {}, 13, "selection ESC, 0"},
        {"item then end screen", menuStart + "end screen\n", {}, 13, "end screen"},
        {"userdefs then text", menuStart + "@userdefs\ntext 1, 1, x\n", "A, a, o, x\n", 13,
         "text 1, 1, x"},
    };
    // The vector is a function-local static, built on the first call, so the returned reference
    // stays valid after the function ends.
    return cases;
}

// Adds nothing to the base fixture; it gives these tests a suite name of their own, since TEST_F
// takes the name from the class.
class BadScriptTest : public ReaderTest {};

TEST_F(BadScriptTest, EachGivesItsCodeAndLine) {
    for (const BadScript& c : badScripts()) {
        SCOPED_TRACE(c.what);
        // All cases run inside one test, so SetUp does not run between them and the loop has to
        // clear what the previous case left behind.
        resetScreenModel();
        reports.clear();
        // Without this, a case that has no user file could pick up the one written for an earlier
        // case. The result is ignored because the file often does not exist.
        std::remove(userProgramFileName);
        EXPECT_EQ(read(c.script, c.userFile), c.code);
        // Only the code 3 cases have no line. For them the reader must stay silent, and there is
        // no report to look into.
        if (!c.line) {
            EXPECT_TRUE(reports.empty());
            continue;
        }
        // An assertion and not an expectation, because the next lines index the first report. When
        // it fails it leaves the test, so the remaining cases of the table are not run.
        ASSERT_EQ(reports.size(), 1u);
        EXPECT_EQ(reports[0].code, c.code);
        // The line is compared character for character, with leading blanks and tabs kept, as in "
        // end screen". For a fault inside the user file it is that file's line, and at the end of
        // input it is the last script line read.
        EXPECT_EQ(reports[0].line, *c.line);
    }
}

// The user-program file is closed on every way out of the reader.
TEST_F(BadScriptTest, UserFileIsClosedAfterAnError) {
    auto openDescriptors = [] {
        int n = 0;
        // Probes descriptor numbers 0 to 1023; fcntl with F_GETFD returns -1 for a number that is
        // not open and changes nothing on one that is.
        for (int fd = 0; fd < 1024; ++fd)
            if (fcntl(fd, F_GETFD) != -1) ++n;
        return n;
    };
    // Counted before the read, so descriptors the test program already holds cancel out and only a
    // difference matters.
    int before = openDescriptors();
    // The user line lacks its third comma, so the reader gives up with code 5 while it is still in
    // the user file. A file left open would raise the count by one.
    EXPECT_EQ(read(menuStart + "@userdefs\n", "Editor, e, o edit\n"), 5);
    EXPECT_EQ(openDescriptors(), before);
}

// Error 4: the heap refuses a block.
int blocksAllowed = 0;
// Has the signature of malloc, so it can stand in arenaHeapAlloc. It counts blocks and not bytes:
// with a limit of 1 the first request succeeds whatever its size and the second gets null.
void* limitedHeap(size_t n) {
    if (blocksAllowed <= 0) return nullptr;
    --blocksAllowed;
    return std::malloc(n);
}

// Holds the limit for one scope. It must be a named local, as a temporary would be destroyed at
// once and lift the limit before the script is read.
struct HeapLimit {
    explicit HeapLimit(int blocks) {
        blocksAllowed = blocks;
        arenaHeapAlloc = limitedHeap;
    }
    // Runs even when a failed assertion leaves the test early, so later tests do not inherit the
    // limited heap. It sets std::malloc outright and does not remember an earlier pointer.
    ~HeapLimit() { arenaHeapAlloc = std::malloc; }
};

TEST_F(BadScriptTest, NoMemoryForTheFirstDefinition) {
    // With no block allowed, the first thing that needs arena memory fails. The comment line
    // passes, and the report names the indented screen line after it.
    HeapLimit limit(0);
    EXPECT_EQ(read("# start\n  screen main, Title\nend screen\n"), 4);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].code, 4);
    EXPECT_EQ(reports[0].line, "  screen main, Title");
    // The list's first node exists even now, but the failed definition must leave neither a name
    // nor content in it.
    EXPECT_EQ(screenList->name, nullptr);
    EXPECT_EQ(screenList->content, nullptr);
}

TEST_F(BadScriptTest, NoMemoryMidScriptLeavesOnlyWholeItems) {
    HeapLimit limit(1); // the first 2000-byte block only
    std::string script = "screen s,\n";
    // The loop number goes into both the row and the label text, so each item can later be matched
    // to its line. The label texts alone come to about 1600 bytes, so the items with them cannot
    // fit in one block.
    for (int i = 0; i < 100; ++i)
        script += "selection F1, 0, " + std::to_string(i) + ", 1, label number " +
                  std::to_string(i) + "\n";
    EXPECT_EQ(read(script), 4);
    ASSERT_EQ(reports.size(), 1u);
    const std::string& line = reports[0].line;
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // line begins with the prefix.
    ASSERT_EQ(line.rfind("selection F1, 0, ", 0), 0u) << line;
    // atoi stops at the comma after the number: "selection F1, 0, 17, 1, ..." gives 17, which is
    // also how many lines were read before the failure.
    int failedAt = std::atoi(line.c_str() + std::strlen("selection F1, 0, "));
    ASSERT_GT(failedAt, 0);
    // The chain (still front-first) holds exactly the lines before, whole.
    auto items = itemsOf(static_cast<Screen*>(screenList->content));
    ASSERT_EQ(items.size(), static_cast<size_t>(failedAt));
    for (size_t k = 0; k < items.size(); ++k) {
        auto* sel = static_cast<SelectionItem*>(items[k]->data);
        // An item linked in before its data or label was allocated would show up here as a null
        // pointer.
        ASSERT_NE(sel, nullptr);
        ASSERT_NE(sel->label, nullptr);
        int n = failedAt - 1 - static_cast<int>(k);
        EXPECT_EQ(sel->label->row, n);
        EXPECT_EQ(std::string(sel->label->text), "label number " + std::to_string(n));
    }
}

TEST_F(BadScriptTest, NoMemoryInsideUserFileReportsItsLine) {
    // The single block must last through the screen, the heading and the first item, so that the
    // refusal comes among the hundred user entries.
    HeapLimit limit(1);
    std::string userFile;
    for (int i = 0; i < 100; ++i)
        userFile += "Program " + std::to_string(i) + ", p, o, run " + std::to_string(i) + "\n";
    EXPECT_EQ(read(menuStart + "@userdefs\nend menu\nend screen\n", userFile), 4);
    ASSERT_EQ(reports.size(), 1u);
    // The reported line must come from the user file and not be the "@userdefs" line that led to
    // it. Which entry fails depends on the sizes in memory, so only the start is compared.
    EXPECT_EQ(reports[0].line.rfind("Program ", 0), 0u) << reports[0].line;
    // The unfinished bar never joined the screen.
    EXPECT_EQ(static_cast<Screen*>(screenList->content)->items, nullptr);
}

} // namespace

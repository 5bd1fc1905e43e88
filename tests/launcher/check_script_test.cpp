// tolvan-check: a table of scripts and the diagnostics each must give (file,
// line, severity, key words of the message), the shipped demo script, and
// the built program's output and exit status.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "launcher/script_check.h"
#include "support/files.h"
#include "support/test_scope.h"

namespace {

// A temporary current directory with PATH pointing nowhere, so that
// "toluser.scr" is looked for only there.
class CheckTest : public ::testing::Test {
  protected:
    // The order of these members matters: they are initialised from top to bottom, so the
    // directory exists before the current directory and PATH are pointed into it. They are
    // destroyed in reverse order, which leaves the directory for last.
    TempDir temp{"tolvane-check"};
    // A reference to the path inside temp, not a copy, so it must stay declared after temp.
    const std::string& dir = temp.path;
    // The tests name their files without a directory, as in "check.scr", and rely on this member
    // for where those names lead.
    ScopedCwd cwd{dir};
    // "toluser.scr" only here; the programs its entries start are found.
    ScopedEnv path{"PATH", dir + "/nowhere:/usr/bin:/bin"};
    // Replaces whatever the file held before, so a test can write the same name again for its next
    // case. It returns void because an ASSERT macro of GoogleTest leaves the function it stands in
    // with a plain return.
    void write(const std::string& name, const std::string& text) {
        // Binary mode keeps the bytes as the table gives them; the case with CR LF line ends
        // depends on it.
        FILE* f = std::fopen(name.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // The length comes from the string, not from a terminating NUL, so control characters in a
        // script reach the file unchanged.
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
};

// ---- A complete script that checks clean ----

struct StandardDefinition {
    // Also the key that scriptWith() compares with the names to leave out, so a case that omits a
    // popup must spell it exactly like this.
    const char* name;
    // When not empty it must end in a newline, because scriptWith() appends the ESC selection
    // directly behind it.
    const char* lines; // between the popup line and "end popup"
};

// Fields and selections are what the checker looks for in a popup of that name: taking the ALT-Y
// selection from popQuit, for example, is a warning in the table below. The ESC selection is left
// out here since scriptWith() adds one to each popup. A new entry must add no finding of its own,
// or the cases that expect an exact list of findings will fail.
const StandardDefinition standardPopups[] = {
    {"popLogin", "field 1, 10, 15, fldUserName, 15\nfield 2, 10, 15, fldPassword, 15, INV\n"
                 "field 3, 10, 20, fldHostStr, 41\nselection ALT-L, 0, 5, 2, Login\n"},
    {"popLoginOK", ""},
    {"popNewLogin", "field 1, 10, 17, fldNewUser\nfield 2, 10, 15, fldNewPass\n"
                    "field 3, 10, 20, fldNewHost, 40\nselection ALT-L, 0\n"},
    {"popAbout", ""},
    {"popQuit", "selection ALT-Y, 0, 3, 2, Yes\nselection ALT-N, 0, 3, 10, No\n"},
    {"popForms", ""},
    {"popRfx", "field 1, 2, 20, fldFormName, 35\nselection ALT-R, 0\n"},
    {"popScrivex", "field 1, 2, 20, fldFormName, 35\nselection ALT-R, 0\n"},
    {"popBadFrm", ""},
    {"popBadRep", ""},
    {"popZinErr", ""},
    {"popZotErr", ""},
    {"popSpawnErr", ""},
    {"popComspecErr", ""},
    {"popAdd", "field 1, 2, 20, fldMenuName, 35\nfield 2, 2, 1, fldMenuLetter\n"
               "field 3, 2, 30, fldMenuProg, 128\nselection ALT-U, 0\nselection ALT-O, 0\n"},
    {"popEdit", "field 1, 2, 20, fldMenuName, 35\nfield 2, 2, 1, fldMenuLetter\n"
                "field 3, 2, 30, fldMenuProg, 128\nselection ALT-U, 0\nselection ALT-O, 0\n"
                "selection ALT-D, 0\n"},
    {"popNoName", ""},
    {"popAddComma", ""},
    {"popBadLetter", ""},
    {"popNoLetter", ""},
    {"popSameKey", ""},
    {"popAddErr", ""},
    {"popAddFileErr", ""},
    {"popUserprogErr", ""},
    {"popNetAlias", "field 1, 2, 19, aliasFld\nfield 2, 2, 40, nodeFld, 129\nselection ALT-O, 0\n"},
    {"popNoAlias", ""},
    {"popDupAlias", ""},
    {"popNoHost", ""},
};

const char* standardMainScreen = "screen mainScreen, Main\n"
                                 "menu\n"
                                 "heading Tools, T\n"
                                 "item Query, Q, tvmQuil\n"
                                 "item Shell, S, tvmDos\n"
                                 "heading Programs, P\n"
                                 "item Add, A, tvmAdd\n"
                                 "item -, ,\n"
                                 "@userdefs\n"
                                 "end menu\n"
                                 "selection ALT-X, tvmQuit\n"
                                 "end screen\n";

// `lead` first (so its line numbers are its own), then every standard
// definition except those in `omit` ("all" leaves out every one).
std::string scriptWith(const std::string& lead, const std::vector<std::string>& omit) {
    // Names are compared whole and in their exact case. The word "all" in the list matches
    // whatever name is asked for, the main screen included.
    auto omitted = [&](const std::string& name) {
        for (const std::string& o : omit)
            if (o == name || o == "all") return true;
        return false;
    };
    std::string s = lead;
    // The main screen comes before the popups, so its line numbers depend on the lead alone and
    // not on which popups are omitted.
    if (!omitted("mainScreen")) s += standardMainScreen;
    for (const StandardDefinition& d : standardPopups) {
        // Drops the whole definition. A lead that brings its own popup of the same name needs
        // this, as a second definition is a finding too.
        if (omitted(d.name)) continue;
        // The numbers are row, column, height and width without the frame. At 5, 10 with 8 by 50
        // the popup covers rows 5..14 and columns 10..61, which lies within the 80x25 screen and
        // so gives no geometry warning.
        s += std::string("popup ") + d.name + ", 5, 10, 8, 50\n" + d.lines +
             "selection ESC, 0\nend popup\n";
    }
    return s;
}

// ---- The table ----

enum Where { inScript, inUserFile };

// One expected diagnostic. The message is tested by key words, so its wording may change around
// them, while file, line and severity must agree exactly.
struct Expect {
    // Chooses between the names "check.scr" and "toluser.scr" when the test compares it with the
    // diagnostic's file.
    Where file;
    // Zero is used for findings about something that is nowhere in the script, such as a popup
    // that is not defined; no line could be named for it.
    int line; // 0: the file as a whole
    CheckSeverity severity;
    std::vector<std::string> words; // each must occur in the message
};

// One script with its findings. The script is scriptWith(lead, omit), and the user-program file,
// if there is one, is written beside it.
struct Case {
    // Shown with a failure through SCOPED_TRACE, which is how a failing case is told from the
    // others in the table.
    const char* title;
    // Placed at the top of the script; the line numbers in expect count from its first line.
    std::string lead;
    // A case whose lead defines a main screen must list "mainScreen" here, or the standard one
    // would follow as a second definition.
    std::vector<std::string> omit;
    // No value means that toluser.scr does not exist during the case, which is different from an
    // empty string, a file that exists with nothing in it.
    std::optional<std::string> userFile;
    // An empty list is a claim too: the script must check without even a note.
    std::vector<Expect> expect; // exactly these, in this order
};

// Short names that keep the table's rows readable; describe() compares with the same constants.
constexpr CheckSeverity E = CheckSeverity::error;
constexpr CheckSeverity W = CheckSeverity::warning;
constexpr CheckSeverity N = CheckSeverity::note;

// Counts bytes, which equal screen columns here because the callers pass plain ASCII characters.
std::string repeat(char c, size_t n) {
    return std::string(n, c);
}

// A pull-down of `n` items under the first heading.
std::string pullDownOf(int n, size_t labelWidth) {
    // With n = 2 and labelWidth = 3 the items are "axx" and "bxx", both with an empty hot key so
    // that no shared key is reported. The first letters run on from 'a': 30 items end at '~', the
    // last printable ASCII character, so n should not go above 30. The width must be at least 1,
    // because labelWidth - 1 is unsigned and would wrap round at 0. In the table a width of 76
    // still fits, while 77 reaches columns 3..81.
    std::string s = "screen mainScreen,\nmenu\nheading Tools, T\n";
    for (int i = 0; i < n; ++i)
        s += "item " + std::string(1, char('a' + i)) + repeat('x', labelWidth - 1) + ", , tvmDos\n";
    // The second heading carries tvmAdd because a last heading without it is a warning, which
    // would be added to what the geometry cases expect. As this text defines mainScreen, its users
    // omit the standard one.
    s += "heading Programs, P\nitem Add, A, tvmAdd\nend menu\nend screen\n";
    return s;
}

// The cases come in groups. In the first, a reader's error is the sole finding expected even
// though the standard definitions follow it and names may be absent. The later groups read to the
// end and may give several findings, listed in the order they are reported. Positions are worked
// out from the script's numbers: a popup at 20, 70 of 10 by 20 covers rows 20..31 with its frame,
// and a text at 1, 15 in a popup at 10, 60 starts at row 11, column 75.
const std::vector<Case>& cases() {
    static const std::vector<Case> table = {
        // ---- The reader's errors ----
        {"end of file in a screen",
         "screen s, T\ntext 1, 1, x\n",
         {"all"},
         {},
         {{inScript, 2, E, {"end of file", "screen \"s\"", "line 1", "end screen", "error 1"}}}},
        {"end of file in a menu",
         "screen s,\nmenu\nheading H, h\nitem I, i, tvmDos\n",
         {"all"},
         {},
         {{inScript, 4, E, {"end of file", "menu", "line 2", "end menu", "error 1"}}}},
        {"definition inside a block",
         "popup p, 1, 1, 1, 1\nscreen s,\n",
         {},
         {},
         {{inScript, 2, E, {"inside the open popup \"p\"", "line 1", "end popup", "error 2"}}}},
        {"wrong end line",
         "popup p, 1, 1, 1, 1\nend screen\n",
         {},
         {},
         {{inScript, 2, E, {"\"end screen\"", "popup \"p\"", "end popup", "error 2"}}}},
        {"end line outside a block",
         "\n# nothing open\nend popup\n",
         {},
         {},
         {{inScript, 3, E, {"\"end popup\"", "no popup open", "error 2"}}}},
        {"unknown keyword",
         "screen s,\nlabel 1, 1, x\n",
         {},
         {},
         {{inScript, 2, E, {"\"label\"", "screen, popup, menu", "error 3"}}}},
        {"tab after a keyword",
         "screen\ts, T\n",
         {},
         {},
         {{inScript, 1, E, {"\"screen\"", "space, not a tab", "error 3"}}}},
        {"keyword in capitals",
         "Screen s, T\n",
         {},
         {},
         {{inScript, 1, E, {"\"Screen\"", "lower case", "error 3"}}}},
        {"menu line outside a menu",
         "screen s,\nitem I, i, tvmDos\n",
         {},
         {},
         {{inScript, 2, E, {"\"item\"", "outside a menu section", "error 3"}}}},
        {"rest of a long line",
         "screen s,\ntext 1, 1, " + repeat('x', 290) + "\nend screen\n",
         {},
         {},
         {{inScript, 2, E, {"longer than 254", "error 3"}}}},
        {"comma missing after a popup's left column",
         "popup p, 1, 2\n",
         {},
         {},
         {{inScript, 1, E, {"missing comma", "left column", "error 5"}}}},
        {"comma missing after a screen's name",
         "screen s\n",
         {},
         {},
         {{inScript, 1, E, {"missing comma", "screen's name", "error 5"}}}},
        {"comma missing after a label's row",
         "screen s,\nselection ESC, 0, 5\n",
         {},
         {},
         {{inScript, 2, E, {"missing comma", "label's row", "error 5"}}}},
        {"comma missing after a field's width",
         "screen s,\nfield 1, 2, 3\n",
         {},
         {},
         {{inScript, 2, E, {"missing comma", "the width", "error 5"}}}},
        {"comma missing after an item's hot key",
         "screen s,\nmenu\nheading H, h\nitem I, i\n",
         {},
         {},
         {{inScript, 4, E, {"missing comma", "hot key", "error 5"}}}},
        {"comma missing after a heading's help key",
         "screen s,\nmenu\nheading H, h, F1\n",
         {},
         {},
         {{inScript, 3, E, {"missing comma", "help key", "error 5"}}}},
        {"item outside a block",
         "text 1, 1, x\n",
         {},
         {},
         {{inScript, 1, E, {"\"text\"", "outside any screen or popup", "error 6"}}}},
        {"selection key out of range",
         "screen s,\nselection F11, 0\n",
         {},
         {},
         {{inScript, 2, E, {"\"F11\"", "ESC, F1 to F10", "error 7"}}}},
        {"ESC as a help key",
         "screen s,\nmenu\nheading H, h, ESC, popX\n",
         {},
         {},
         {{inScript, 3, E, {"help key \"ESC\"", "not accepted here", "error 7"}}}},
        {"command in the wrong case",
         "screen s,\nselection ESC, tvmquit\n",
         {},
         {},
         {{inScript, 2, E, {"\"tvmquit\"", "did you mean tvmQuit", "error 8"}}}},
        {"popup action with a capital",
         "screen s,\nselection ESC, Popup popX\n",
         {},
         {},
         {{inScript, 2, E, {"\"Popup popX\"", "popup NAME", "error 8"}}}},
        {"command with a trailing blank",
         "screen s,\nmenu\nheading H, h\nitem I, i, tvmQuit \n",
         {},
         {},
         {{inScript, 4, E, {"\"tvmQuit \"", "ends in a blank", "error 8"}}}},
        {"unknown command",
         "screen s,\nmenu\nheading H, h\nitem I, i, tvmNope\n",
         {},
         {},
         {{inScript, 4, E, {"\"tvmNope\"", "tvmQuil", "tvmNetAlias", "error 8"}}}},
        {"unknown field variable",
         "screen s,\nfield 1, 1, 5, fldNope\n",
         {},
         {},
         {{inScript, 2, E, {"\"fldNope\"", "aliasFld", "nodeFld", "error 9"}}}},
        {"field variable in the wrong case",
         "screen s,\nfield 1, 1, 5, fldusername\n",
         {},
         {},
         {{inScript, 2, E, {"\"fldusername\"", "did you mean fldUserName", "error 9"}}}},
        {"abbreviation too short",
         "screen s,\nfield 1, 1, 5, fldUserName, 10, IN\n",
         {},
         {},
         {{inScript, 2, E, {"\"IN\"", "not a field attribute", "INVISIBLE", "error 10"}}}},
        {"maximum length 0",
         "screen s,\nfield 1, 1, 5, fldUserName, 0\n",
         {},
         {},
         {{inScript, 2, E, {"\"0\"", "must not be 0", "error 10"}}}},
        {"empty attribute",
         "screen s,\nfield 1, 1, 5, fldUserName, CAPS,, NOU\n",
         {},
         {},
         {{inScript, 2, E, {"empty field attribute", "error 10"}}}},
        {"menu without a heading",
         "screen s,\nmenu\nend menu\n",
         {},
         {},
         {{inScript, 3, E, {"menu at line 2", "no heading", "error 11"}}}},
        {"text in place of a heading",
         "screen s,\nmenu\ntext 1, 1, x\n",
         {},
         {},
         {{inScript, 3, E, {"after \"menu\"", "heading line", "\"text\"", "error 11"}}}},
        {"heading without items",
         "screen s,\nmenu\nheading H, h\nheading G, g\n",
         {},
         {},
         {{inScript, 4, E, {"heading at line 3", "first item", "error 12"}}}},
        {"@userdefs straight after a heading",
         "screen s,\nmenu\nheading H, h\n@userdefs\n",
         {},
         {},
         {{inScript, 4, E, {"\"@userdefs\"", "heading at line 3", "error 12"}}}},
        {"end menu forgotten",
         "screen s,\nmenu\nheading H, h\nitem I, i, tvmDos\ntext 1, 1, x\n",
         {},
         {},
         {{inScript, 5, E, {"\"text\"", "end menu\" missing", "error 13"}}}},
        {"two @userdefs lines",
         "screen s,\nmenu\nheading H, h\nitem I, i, tvmDos\n@userdefs\n@userdefs\n",
         {},
         {},
         {{inScript, 6, E, {"two \"@userdefs\"", "error 13"}}}},
        {"error in the user-program file, lines counted in that file",
         "",
         {},
         "# my programs\n\nEdit,E,o,vi\nBroken,B\n",
         {{inUserFile, 4, E, {"missing comma", "hot letter", "error 5"}}}},
        {"line numbers count physical lines, not pieces",
         "# " + repeat('-', 252) + "# a comment that goes on\nscreen s\n",
         {},
         {},
         {{inScript, 2, E, {"screen's name", "error 5"}}}},
        {"line numbers after CR LF and blank lines",
         "\r\n\r\n# c\r\nscreen s, T\r\nbad\r\n",
         {},
         {},
         {{inScript, 5, E, {"\"bad\"", "error 3"}}}},

        // ---- Names the program opens ----
        {"the standard script, without the optional popNetAliasErr", "", {}, {}, {}},
        {"missing popup that a bound command opens",
         "",
         {"popComspecErr"},
         {},
         {{inScript, 0, W, {"no popup", "\"popComspecErr\"", "Unable to find popup named"}}}},
        {"missing quit question",
         "",
         {"popQuit"},
         {},
         {{inScript, 0, N, {"no popup", "\"popQuit\"", "without asking"}}}},
        {"missing main screen",
         "",
         {"mainScreen"},
         {},
         {{inScript, 0, E, {"no screen", "\"mainScreen\"", "does not start"}}}},
        {"missing login popup",
         "",
         {"popLogin"},
         {},
         {{inScript, 0, E, {"no popup", "\"popLogin\"", "--command-line-login"}}}},
        {"missing popups of commands the script never binds",
         "",
         {"popAbout", "popForms", "popRfx", "popScrivex", "popBadFrm", "popBadRep", "popZinErr",
          "popZotErr", "popNewLogin", "popNetAlias", "popNoAlias", "popDupAlias", "popNoHost"},
         {},
         {}},
        {"popup without its fields",
         "popup popLogin, 5, 10, 8, 50\nfield 1, 1, 15, fldUserName\nselection ALT-L, 0\nend "
         "popup\n",
         {"popLogin"},
         {},
         {{inScript, 1, W, {"\"popLogin\"", "no field", "fldPassword"}},
          {inScript, 1, W, {"\"popLogin\"", "no field", "fldHostStr"}}}},
        {"popup without its result selection",
         "popup popQuit, 5, 10, 8, 50\nselection ALT-N, 0\nend popup\n",
         {"popQuit"},
         {},
         {{inScript, 1, W, {"\"popQuit\"", "no selection ALT-Y", "ends the program"}}}},
        {"result selection that runs a command",
         "popup popRfx, 5, 10, 8, 50\nfield 1, 1, 20, fldFormName\nselection ALT-R, "
         "tvmRFX\nend popup\n",
         {"popRfx"},
         {},
         {{inScript, 1, W, {"ALT-R selection", "\"popRfx\"", "has an action"}}}},
        {"edit popup without its delete key",
         "popup popEdit, 5, 10, 8, 50\nfield 1, 2, 20, fldMenuName\nfield 2, 2, 1, "
         "fldMenuLetter\nfield 3, 2, 30, fldMenuProg\nselection ALT-U, 0\nselection ALT-O, "
         "0\nend popup\n",
         {"popEdit"},
         {},
         {{inScript, 1, W, {"\"popEdit\"", "ALT-D", "deletes"}}}},
        {"the optional popDelAsk and popNoCommand, as a script may give them",
         "popup popDelAsk, 5, 10, 4, 50\nfield 1, 2, 35, fldMenuName, 35, NOUPDATE\nselection "
         "ALT-Y, 0\nselection ESC, 0\nend popup\npopup popNoCommand, 5, 10, 4, 50\nselection "
         "ESC, 0\nend popup\n",
         {},
         {},
         {}},
        {"popDelAsk without its Alt-Y",
         "popup popDelAsk, 5, 10, 4, 50\nselection ALT-N, 0\nselection ESC, 0\nend popup\n",
         {},
         {},
         {{inScript, 1, W, {"\"popDelAsk\"", "no selection ALT-Y", "deletes the entry"}}}},

        // ---- Geometry ----
        {"popup past the screen",
         "popup popX, 20, 70, 10, 20\nend popup\n",
         {},
         {},
         {{inScript, 1, W, {"popup \"popX\"", "rows 20..31", "columns 70..91", "80x25"}}}},
        {"popups wholly off the screen",
         "popup popRight, 5, 85, 3, 10\nend popup\npopup popAbove, -9, 5, 3, 10\nend popup\n"
         "popup popCorner, 5, 75, 3, 10\nend popup\n",
         {},
         {},
         {{inScript, 1, W, {"popup \"popRight\"", "columns 85..96", "none of it shows"}},
          {inScript, 3, W, {"popup \"popAbove\"", "rows -9..-5", "none of it shows"}},
          {inScript, 5, W, {"popup \"popCorner\"", "columns 75..86", "80x25 screen"}}}},
        {"popup filling the screen exactly", "popup popX, 1, 1, 23, 78\nend popup\n", {}, {}, {}},
        {"texts past the screen",
         "screen s,\ntext 26, 1, low\ntext 1, 75, too wide\ntext 2, 73, fits ok\ntext 3, CENTER, " +
             repeat('w', 81) + "\nend screen\n",
         {},
         {},
         {{inScript, 2, W, {"text \"low\"", "row 26"}},
          {inScript, 3, W, {"text \"too wide\"", "columns 75..82"}},
          {inScript, 5, W, {"text \"www", "columns 0..80"}}}},
        {"text in a popup placed from its corner",
         "popup popX, 10, 60, 3, 30\ntext 1, 15, beyond the edge\nend popup\n",
         {},
         {},
         {{inScript, 1, W, {"popup \"popX\"", "columns 60..91"}},
          {inScript, 2, W, {"text \"beyond the edge\"", "row 11", "columns 75..89"}}}},
        {"items past their popup's frame",
         "popup popX, 5, 10, 3, 20\ntext 1, 15, a long text that runs on\nfield 2, 2, 30, "
         "fldHostStr\nselection ESC, 0, 0, 1, Close\ntext 2, 1, fits\nend popup\n",
         {},
         {},
         {{inScript,
           2,
           W,
           {"text \"a long text", "row 6, columns 25..48", "popup \"popX\"",
            "rows 5..9, columns 10..31", "after it closes"}},
          {inScript, 3, W, {"field at row 7, columns 12..41", "popup \"popX\""}}}},
        {"field and selection label past the screen",
         "screen s,\nfield 25, 70, 12, fldHostStr\nselection ALT-Q, 0, 30, 1, Quit\nend screen\n",
         {},
         {},
         {{inScript, 2, W, {"field", "columns 70..81"}},
          {inScript, 3, W, {"selection label \"Quit\"", "row 30"}}}},
        {"pull-down longer than the screen scrolls", pullDownOf(30, 3), {"mainScreen"}, {}, {}},
        {"pull-down too long and too wide",
         pullDownOf(30, 77),
         {"mainScreen"},
         {},
         {{inScript,
           3,
           W,
           {"pull-down of heading \"Tools\"", "rows 2..25", "columns 3..81", "cut at column 79"}}}},
        {"pull-down too wide",
         pullDownOf(2, 77),
         {"mainScreen"},
         {},
         {{inScript,
           3,
           W,
           {"pull-down of heading \"Tools\"", "columns 3..81", "frame ends in column 80"}}}},
        {"pull-down filling the screen exactly", pullDownOf(23, 76), {"mainScreen"}, {}, {}},
        {"trailing separator takes no row",
         [] {
             // Twenty-three items come from pullDownOf(), and the separator becomes the 24th line
             // of the same pull-down.
             std::string s = pullDownOf(23, 3);
             // Replacing zero characters inserts the separator before the second heading, which
             // makes it the last line under "Tools". If that heading were renamed in pullDownOf(),
             // find() would return npos and replace() would throw std::out_of_range.
             return s.replace(s.find("heading Programs"), 0, "item -, ,\n");
         }(),
         {"mainScreen"},
         {},
         {}},
        {"heading past the menu bar",
         "screen mainScreen,\nmenu\nheading " + repeat('T', 70) +
             ", T\nitem Q, Q, tvmQuil\nheading Programs, P\nitem Add a program, A, tvmAdd\nend "
             "menu\nend "
             "screen\n",
         {"mainScreen"},
         {},
         {{inScript, 5, W, {"heading \"Programs\"", "column 83", "menu bar"}},
          {inScript,
           5,
           W,
           {"pull-down of heading \"Programs\"", "columns 75..89", "cut at column 79"}}}},

        {"heading wholly off the menu bar",
         "screen mainScreen,\nmenu\nheading " + repeat('T', 77) +
             ", T\nitem Q, Q, tvmQuil\nheading Programs, P\nitem Add a program, A, tvmAdd\nend "
             "menu\nend screen\n",
         {"mainScreen"},
         {},
         {{inScript, 5, W, {"heading \"Programs\"", "column 90", "none of it shows"}},
          {inScript, 5, W, {"pull-down of heading \"Programs\"", "columns 82..96", "none"}}}},

        // ---- Buffers, definitions, popup names ----
        {"maxLen beyond the buffer",
         "screen s,\nfield 1, 1, 10, fldUserName, 16\nfield 2, 1, 10, fldUserName, 15\nfield 3, 1, "
         "2, fldMenuLetter\nend screen\n",
         {},
         {},
         {{inScript, 2, W, {"takes 16", "fldUserName holds 15", "16 bytes"}},
          {inScript, 4, W, {"takes 2", "fldMenuLetter holds 1"}}}},
        {"second definitions",
         "popup popX, 1, 1, 3, 20\nend popup\nscreen s,\nend screen\nscreen s, again\nend "
         "screen\npopup popX, 2, 2, 3, 20\nend popup\n",
         {},
         {},
         {{inScript, 5, W, {"second definition", "screen \"s\"", "line 3"}},
          {inScript, 7, W, {"second definition", "popup \"popX\"", "line 1"}}}},
        {"popups that do not exist",
         "screen s,\nselection F2, popup popNope\nselection F3, popup popAbout\nmenu\nheading H, "
         "h, "
         "F1, popHelpH\nitem I, i, tvmDos, F1, popAbout \nend menu\nend screen\n",
         {},
         {},
         {{inScript, 2, W, {"selection F2", "\"popNope\"", "does not exist"}},
          {inScript, 5, W, {"heading \"H\"", "\"popHelpH\"", "does not exist"}},
          {inScript, 6, W, {"item \"I\"", "\"popAbout \"", "ends in a blank"}}}},

        // ---- Hot keys and the user-program heading ----
        {"hot keys shared in a pull-down and on the bar",
         "screen mainScreen,\nmenu\nheading Tools, T\nitem Query, Q, tvmQuil\nitem -, ,\nitem -, "
         ",\nitem Quit, q, tvmQuit\nheading Table, t\nitem Shell, S, tvmDos\nheading Programs, "
         "P\nitem Add, A, tvmAdd\nend menu\nend screen\n",
         {"mainScreen"},
         {},
         {{inScript, 7, W, {"\"Query\" (line 4)", "\"Quit\"", "pull-down \"Tools\"", "hot key Q"}},
          {inScript, 8, W, {"headings \"Tools\" (line 3)", "\"Table\"", "hot key T"}}}},
        {"last heading without tvmAdd",
         "screen mainScreen,\nmenu\nheading Programs, P\nitem Add, A, tvmAdd\n@userdefs\nheading "
         "Options, O\nitem Quit, Q, tvmQuit\nend menu\nend screen\n",
         {"mainScreen"},
         {},
         {{inScript, 5, W, {"\"@userdefs\" under heading \"Programs\"", "not the last"}},
          {inScript, 6, W, {"last heading \"Options\"", "tvmAdd"}}}},
        {"user programs sharing a letter",
         "",
         {},
         "Edit,e,O,ls\n# comment\nAnother,a,u,ls\nEcho,E,u,echo\nQuery,Q,u,true\n",
         {{inUserFile, 3, W, {"user program \"Another\"", "hot key A", "\"Add\"", ":7"}},
          {inUserFile, 4, W, {"user program \"Echo\"", "hot key E", "\"Edit\" (line 1)"}}}},
        {"user-program file checked without @userdefs",
         "screen mainScreen,\nmenu\nheading Programs, P\nitem Add, A, tvmAdd\nend menu\nend "
         "screen\n",
         {"mainScreen"},
         "One,O,u,true\nTwo,o,u,false\n",
         {{inUserFile, 2, W, {"user program \"Two\"", "hot key O", "\"One\""}}}},
    };
    return table;
}

// Text for failure messages: it lists what the checker really gave, so that a wrong count or order
// can be understood without running the case by hand. An empty list gives an empty string.
std::string describe(const std::vector<CheckDiagnostic>& got) {
    std::string s;
    for (const CheckDiagnostic& d : got)
        s += "  " + d.file + ":" + std::to_string(d.line) + ": " + std::to_string(d.column) + ": " +
             (d.severity == E   ? "error"
              : d.severity == W ? "warning"
                                : "note") +
             ": " + d.message + "\n";
    return s;
}

// Calls the checker as a function, without the built program, and compares the diagnostics by
// position: the first with the first expected, and so on. A change in the order of reporting
// therefore fails here as well.
TEST_F(CheckTest, TableOfScripts) {
    for (const Case& c : cases()) {
        SCOPED_TRACE(c.title);
        // Overwrites the script of the case before; the whole table runs in one temporary
        // directory.
        write("check.scr", scriptWith(c.lead, c.omit));
        // The user-program file of an earlier case would otherwise be picked up by this one. The
        // result is ignored, as there is often nothing to remove.
        std::remove("toluser.scr");
        if (c.userFile) write("toluser.scr", *c.userFile);

        // The user-program file is not passed in; it is found by its name in the current
        // directory, so it has to be written before this call.
        std::vector<CheckDiagnostic> got = checkScreenScript("check.scr", "check.scr");
        const std::vector<Expect>& expect = c.expect;
        // Must be an ASSERT: the loop below indexes expect with positions of got. A failure here
        // ends the test, so the cases after it in the table are not run.
        ASSERT_EQ(got.size(), expect.size()) << describe(got);
        for (size_t i = 0; i < got.size(); ++i) {
            const CheckDiagnostic& d = got[i];
            const Expect& e = expect[i];
            // Makes sure that a finding in the user's programs is blamed on toluser.scr, with
            // lines counted in that file and not in the script that includes it.
            EXPECT_EQ(d.file, e.file == inScript ? "check.scr" : "toluser.scr") << describe(got);
            EXPECT_EQ(d.line, e.line) << describe(got);
            EXPECT_EQ(d.severity, e.severity) << describe(got);
            // The key words may occur in any order and may overlap; an Expect without words would
            // test place and severity alone.
            for (const std::string& w : e.words)
                EXPECT_NE(d.message.find(w), std::string::npos)
                    << "missing \"" << w << "\" in: " << d.message;
        }
    }
}

} // namespace

namespace {

// A file that cannot be opened gives an empty string, the same as an empty file, so a caller that
// needs the file must test the result.
std::string readWhole(const std::string& path) {
    std::string text;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        size_t n;
        // fread() may return less than the buffer holds, and just the n bytes it did return are
        // appended. A return of 0 ends the loop, at the end of the file as well as on a read
        // error.
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
            text.append(buf, n);
        std::fclose(f);
    }
    return text;
}

// Needs __FILE__ to be an absolute path, since the fixture has changed the current directory by
// the time the path is used.
std::string sourceRoot() {
    std::string file = __FILE__; // <root>/tests/launcher/check_script_test.cpp
    // Cuts three parts off the end: "/src/tests/launcher/check_script_test.cpp" becomes
    // "/src/tests/launcher", then "/src/tests", then "/src". Moving this file to another depth
    // means changing the count.
    for (int i = 0; i < 3; ++i)
        file = file.substr(0, file.find_last_of('/'));
    return file;
}

// Ties the shipped demo to the checker: a change to either that makes the checker report something
// about the demo fails here.
TEST_F(CheckTest, ShippedDemoScriptChecksClean) {
    std::string demo = sourceRoot() + "/examples/demo/";
    // The text is read through its full path and copied, so that the checker meets the script
    // under its plain name with toluser.scr next to it.
    std::string script = readWhole(demo + "tolvan.scr");
    // readWhole() gives an empty string for a file it cannot open, so a wrong source root is
    // reported here as such and not as a script without a main screen.
    ASSERT_FALSE(script.empty()) << "no demo script at " << demo;
    write("tolvan.scr", script);
    // The demo's user programs are checked together with its script, including whether the
    // programs they start can be found.
    write("toluser.scr", readWhole(demo + "toluser.scr"));
    // As the demo runs it: its stand-ins for the tools on PATH. Not even a
    // note.
    setenv("PATH", (dir + "/nowhere:" + demo + "tools").c_str(), 1);
    std::vector<CheckDiagnostic> got = checkScreenScript("tolvan.scr", "tolvan.scr");
    EXPECT_TRUE(got.empty()) << describe(got);
}

// What one run of the program left behind, with standard output and standard error kept apart so
// that tests can require one of them to be empty.
struct ProgramRun {
    // Stays -1 when the run did not end by a normal exit, for instance when a signal ended it, or
    // when no pipe could be made. It cannot be mistaken for an exit status, which lies in 0..255.
    int status = -1;
    std::string out;
    std::string err;
};

// Takes over the descriptor: it is closed here and must not be used by the caller afterwards.
std::string drain(int fd) {
    std::string text = readToEnd(fd);
    close(fd);
    return text;
}

// The build directory: as the test runner says, else two levels above
// this test program (<build>/tests/launcher/launcher_tests).
std::string buildDir() {
    // The variable is taken as it is, so it should hold an absolute path; the program is started
    // after the fixture has changed the current directory.
    if (const char* build = std::getenv("TOLVANE_BUILD_DIR")) return build;
    char self[4096];
    // readlink() writes no terminating NUL, so the string below is built from the returned length.
    // On failure n is -1 and the path falls back to ".".
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string path = n > 0 ? std::string(self, static_cast<size_t>(n)) : std::string(".");
    // Three parts go: the program's own name, "launcher" and "tests". The fallback "." has no
    // slash, so find_last_of() gives npos and the path stays as it is.
    for (int i = 0; i < 3; ++i)
        path = path.substr(0, path.find_last_of('/'));
    return path;
}

// Runs the built tolvan-check in a session of its own (no controlling
// terminal), standard input from /dev/null, output into pipes.
ProgramRun runChecker(const std::vector<std::string>& args) {
    // Starts with the status -1, which is what the caller sees if a pipe cannot be made.
    ProgramRun run;
    std::string program = buildDir() + "/tolvan-check";
    // Index 0 is the end to read from and index 1 the end to write to, in both pipes.
    int outPipe[2], errPipe[2];
    if (pipe(outPipe) != 0 || pipe(errPipe) != 0) return run;
    pid_t pid = fork();
    // The child's branch: from here to _exit() the code runs in the child process, and it never
    // returns into the test.
    if (pid == 0) {
        // A new session has no controlling terminal, so opening /dev/tty would fail in the child.
        // The call succeeds because a freshly forked process does not lead a process group.
        setsid();
        int null = open("/dev/null", O_RDONLY);
        // Reading standard input gives end of file at once, so the program cannot wait for someone
        // to type.
        dup2(null, 0);
        dup2(outPipe[1], 1);
        dup2(errPipe[1], 2);
        // The child writes to the pipes and has no use for the ends to read from.
        close(outPipe[0]);
        close(errPipe[0]);
        // The first argument is the program's own path, by convention. execv() wants pointers to
        // non-const char but does not write through them; program and args outlive the call, so
        // the pointers stay valid.
        std::vector<char*> argv{const_cast<char*>(program.c_str())};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        // execv() finds the end of the list by this null pointer.
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        // Reached if execv() failed. _exit() skips the exit handlers and the stdio buffers copied
        // from the test process, which would otherwise be written twice. The tests expect 0, 1 or
        // 2, so a program that was not built shows up as a wrong status of 127.
        _exit(127);
    }
    // The parent has to give up its own ends for writing: a pipe reports end of file after the
    // last of them is closed, so with these open the reads below would wait for ever.
    close(outPipe[1]);
    close(errPipe[1]);
    run.err = drain(errPipe[0]); // small enough for the pipe: read one after the other
    run.out = drain(outPipe[0]);
    int status = 0;
    // Comes after both pipes are read. Waiting first could hang, as a child that fills a pipe is
    // blocked until somebody reads it.
    waitpid(pid, &status, 0);
    // WEXITSTATUS has a meaning only after a normal exit, hence the test before it.
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Splits at newlines and leaves them out. "a\n\nb\n" gives "a", "" and "b": empty lines in the
// middle count, but the final newline opens no further line, and an empty text has no lines.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        // A last line without a newline ends where the text ends; start then moves past the size
        // and the loop is over.
        if (end == std::string::npos) end = text.size();
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// The status follows the worst finding in either file: 0 for a clean script or one with notes, 1
// when there are warnings, 2 when there is an error. Findings are printed first and the summaries
// after them, the script's before that of the user-program file.
TEST_F(CheckTest, ProgramExitStatusAndLines) {
    // The lines are given by their beginnings, which hold the place and the severity.
    // "toluser.scr:2:6", for instance, is the "?" in "Edit,?,o,ls": four letters and a comma come
    // before it. A finding about a whole file has no numbers between the file name and the
    // severity.
    struct {
        const char* lead;
        std::vector<std::string> omit;
        std::optional<std::string> userFile; // none: no toluser.scr
        // The exit status expected of the program.
        int status;
        std::vector<std::string> linePrefixes; // the summaries come last, one per file
    } const runs[] = {
        {"", {}, {}, 0, {"check.scr: 0 errors, 0 warnings, 0 notes"}},
        {"",
         {"popQuit"},
         {},
         0,
         {"check.scr: note: no popup named \"popQuit\"",
          "check.scr: 0 errors, 0 warnings, 1 note"}},
        {"screen s,\ntext 40, 1, low\nend screen\n",
         {"popQuit"},
         {},
         1,
         {"check.scr:2:1: warning: text \"low\"", "check.scr: note: no popup named \"popQuit\"",
          "check.scr: 0 errors, 1 warning, 1 note"}},
        {"screen s\n",
         {},
         {},
         2,
         {"check.scr:1:1: error: missing comma", "check.scr: 1 error, 0 warnings, 0 notes"}},
        // Each file is summed up on its own, the user-program file named as found.
        {"",
         {},
         "Here,H,u,true\n",
         0,
         {"check.scr: 0 errors, 0 warnings, 0 notes",
          "toluser.scr: 0 errors, 0 warnings, 0 notes"}},
        {"",
         {"popQuit"},
         "Here,H,u,true\nEdit,?,o,ls\n,E,o,ls\n",
         1,
         {"check.scr: note: no popup named \"popQuit\"", "toluser.scr:2:6: warning: hot key",
          "toluser.scr:3:1: warning: user program with", "check.scr: 0 errors, 0 warnings, 1 note",
          "toluser.scr: 0 errors, 2 warnings, 0 notes"}},
        {"",
         {},
         "Here,H,u,true\nno commas here\n",
         2,
         {"toluser.scr:2:", "check.scr: 0 errors, 0 warnings, 0 notes",
          "toluser.scr: 1 error, 0 warnings, 0 notes"}},
    };
    for (const auto& r : runs) {
        SCOPED_TRACE(r.lead);
        write("check.scr", scriptWith(r.lead, r.omit));
        // Without this the user-program file of the previous run would still be there, and would
        // add a summary line of its own.
        std::remove("toluser.scr");
        if (r.userFile) write("toluser.scr", *r.userFile);
        ProgramRun run = runChecker({"check.scr"});
        EXPECT_EQ(run.status, r.status) << run.out << run.err;
        std::vector<std::string> lines = linesOf(run.out);
        // Guards the indexing of linePrefixes below, and also fails if the program prints a line
        // nobody expected.
        ASSERT_EQ(lines.size(), r.linePrefixes.size()) << run.out;
        // rfind() with position 0 can match at the start of the line alone, so a result of 0 means
        // that the line begins with the prefix.
        for (size_t i = 0; i < lines.size(); ++i)
            EXPECT_EQ(lines[i].rfind(r.linePrefixes[i], 0), 0u) << lines[i];
        // Output goes into a pipe here, not to a terminal, and must be plain text without colours.
        EXPECT_EQ(run.out.find('\x1b'), std::string::npos) << "escape sequence in the output";
        EXPECT_EQ(run.err, "");
    }
}

TEST_F(CheckTest, ProgramFindsTolvanScrAsTheLauncherDoes) {
    // A directory on PATH that will hold the script, next to one on PATH that does not exist.
    ASSERT_EQ(mkdir("along", 0755), 0);
    write("along/tolvan.scr", scriptWith("screen s\n", {}));
    setenv("PATH", (dir + "/nowhere:" + dir + "/along").c_str(), 1);
    // No argument at all: this is what makes the program search.
    ProgramRun run = runChecker({});
    EXPECT_EQ(run.status, 2);
    // The finding is printed with the full path it was found under, not with the bare name.
    EXPECT_EQ(run.out.rfind(dir + "/along/tolvan.scr:1:1: error: missing comma", 0), 0u) << run.out;

    // The current directory wins over PATH.
    write("tolvan.scr", scriptWith("", {}));
    // The script under "along" is still reachable through PATH, so a status of 0 proves that the
    // clean one in the current directory was used.
    run = runChecker({});
    EXPECT_EQ(run.status, 0);
    // Found in the current directory, the script is named without a directory.
    EXPECT_EQ(run.out, "tolvan.scr: 0 errors, 0 warnings, 0 notes\n");

    // Clears the current directory, and the next line takes "along" off PATH, so that neither
    // place has a script to offer.
    std::remove("tolvan.scr");
    setenv("PATH", (dir + "/nowhere").c_str(), 1);
    run = runChecker({});
    EXPECT_EQ(run.status, 2);
    // Not finding a script is an error about the whole file, printed without a line number and
    // with status 2.
    EXPECT_NE(run.out.find("tolvan.scr: error: Unable to open tolvan.scr"), std::string::npos)
        << run.out;

    // The user's own place, and TOLVANE_SCRIPT before every other.
    ASSERT_EQ(mkdir("home", 0755), 0);
    // mkdir() makes one level at a time, so the parents have to be created in this order.
    ASSERT_EQ(mkdir("home/.config", 0755), 0);
    ASSERT_EQ(mkdir("home/.config/tolvane", 0755), 0);
    write("home/.config/tolvane/tolvan.scr", scriptWith("", {}));
    // Used for a second variable further down through set(), so it must live until the end of the
    // test.
    ScopedEnv env("HOME", dir + "/home");
    run = runChecker({});
    EXPECT_EQ(run.out, dir + "/home/.config/tolvane/tolvan.scr: 0 errors, 0 warnings, 0 notes\n");
    // The clean script under HOME is still in place; seeing the error of the one under "along"
    // shows that the variable goes before it.
    env.set("TOLVANE_SCRIPT", dir + "/along/tolvan.scr");
    run = runChecker({});
    EXPECT_EQ(run.out.rfind(dir + "/along/tolvan.scr:1:1: error: missing comma", 0), 0u) << run.out;
    // A file the variable names that is not there (or no file) is named as
    // asked for, with the launcher's own words, and the reason when it is
    // there all the same.
    const std::pair<std::string, const char*> asks[] = {{dir + "/gone.scr", ""},
                                                        {dir + "/along", ": Is a directory"}};
    // The pairs hold the path asked for and the text expected behind the message: nothing for a
    // path that does not exist, the system's reason for a directory.
    for (const auto& [asked, reason] : asks) {
        env.set("TOLVANE_SCRIPT", asked);
        run = runChecker({});
        EXPECT_EQ(run.status, 2);
        // Compares the whole output, so a fall back to the script under HOME would be noticed. The
        // file that could not be opened counts as one error in its summary.
        EXPECT_EQ(run.out, asked + ": error: Unable to open " + asked + reason + "\n" + asked +
                               ": 1 error, 0 warnings, 0 notes\n");
    }
}

// A file named as an argument is reported in other words than one that was searched for: "cannot
// open" here, "Unable to open" there.
TEST_F(CheckTest, ProgramNamesAMissingFileAndRefusesExtraArguments) {
    ProgramRun run = runChecker({"absent.scr"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out.rfind("absent.scr: error: cannot open", 0), 0u) << run.out;

    // A directory opens but reads as nothing: said so, not checked as an
    // empty script.
    ASSERT_EQ(mkdir("folder.scr", 0755), 0);
    run = runChecker({"folder.scr"});
    EXPECT_EQ(run.status, 2);
    // The complete output: had the directory been checked as an empty script, there would also be
    // errors for the main screen and the login popup.
    EXPECT_EQ(run.out, "folder.scr: error: cannot read: Is a directory\n"
                       "folder.scr: 1 error, 0 warnings, 0 notes\n");

    // Two files are a usage error: status 2, the usage on standard error and nothing on standard
    // output, where a reader of findings would look.
    run = runChecker({"a.scr", "b.scr"});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("usage: tolvan-check [--command-line-login] [FILE]"), std::string::npos);
}

// A user-program file that is there but cannot be read is what the user
// meets as a menu without their programs: a warning on that file.
TEST_F(CheckTest, ProgramWarnsOfAUserFileThatCannotBeRead) {
    // The script itself is clean, so the status 1 below can come from the user-program file alone.
    write("check.scr", scriptWith("", {}));
    // A directory cannot be read as a file by any user, root included, whereas taking away a
    // file's read permission would not stop root.
    ASSERT_EQ(mkdir("programs", 0755), 0);
    // Names the user-program file directly, in place of a toluser.scr in the current directory.
    ScopedEnv env("TOLVANE_USERFILE", dir + "/programs");
    ProgramRun run = runChecker({"check.scr"});
    EXPECT_EQ(run.status, 1);
    // The finding comes first and carries the full path from the variable; then follow the
    // script's summary and that of the user-program file, which counts the warning.
    EXPECT_EQ(run.out, dir +
                           "/programs: warning: the user-program file cannot be read (Is a "
                           "directory): the menu shows none of its programs, and a change to "
                           "them is not saved\n"
                           "check.scr: 0 errors, 0 warnings, 0 notes\n" +
                           dir + "/programs: 0 errors, 1 warning, 0 notes\n");
}

// The directory holds no script at this point, and a search that finds none ends with status 2. A
// status of 0 therefore shows that these options are answered before a script is looked for.
TEST_F(CheckTest, ProgramAnswersHelpAndVersionWithoutAScript) {
    ProgramRun run = runChecker({"--help"});
    EXPECT_EQ(run.status, 0);
    // Help that was asked for goes to standard output, while the same usage line after wrong
    // arguments goes to standard error.
    EXPECT_EQ(run.out.rfind("usage: tolvan-check [--command-line-login] [FILE]\n", 0), 0u)
        << run.out;
    run = runChecker({"--version"});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "tolvan-check 1.04\n");
}

// Columns are counted in characters, not in bytes. The five box characters starting at column 78
// end at 82; counted as the 15 bytes they take in UTF-8 they would end at 92.
TEST_F(CheckTest, MessagesQuoteScriptTextInUtf8) {
    write("check.scr", "screen s,\ntext 1, 78, \u2554\u2550\u2550\u2550\u2557\nend screen\n" +
                           scriptWith("", {}));
    ProgramRun run = runChecker({"check.scr"});
    EXPECT_EQ(run.status, 1);
    // The characters must come back in the message as they were written, not as code page 437
    // bytes or question marks.
    EXPECT_NE(run.out.find("check.scr:2:1: warning: text \"\u2554\u2550\u2550\u2550\u2557\" at row "
                           "1, columns 78..82"),
              std::string::npos)
        << run.out;
}

} // namespace

namespace {

// What the reader takes silently otherwise than it is written, and what the
// program opens by name: each finding with its exact place and message as
// the program prints them, and the status they give.
TEST_F(CheckTest, FindingsWithTheirPlacesSeveritiesAndStatus) {
    struct Case {
        const char* title;
        std::string lead;
        std::vector<std::string> omit;
        // No value means no toluser.scr, and then one summary line fewer.
        std::optional<std::string> userFile;
        // Passed to the program before the file name.
        std::vector<std::string> options;
        int status;
        // Complete lines in the order printed; an empty list says that nothing but the summaries
        // may appear.
        std::vector<std::string> lines; // before the summary
    } const cases[] = {
        {"key name with more after ALT-",
         "screen s,\nselection ALT-F1, 0\nmenu\nheading H, H\nitem I, I, tvmDos, alt-f10, "
         "popAbout\nend menu\nend screen\n",
         {},
         {},
         {},
         1,
         {"check.scr:2:11: warning: key \"ALT-F1\" is read as ALT-F: only the one character "
          "after \"ALT-\" counts",
          "check.scr:5:20: warning: key \"alt-f10\" is read as ALT-F: only the one character "
          "after \"ALT-\" counts"}},
        {"style that is no style name",
         "popup popX, 2, 2, 3, 20, 1_4\nend popup\npopup popY, 2, 2, 3, 20, 2_3 \nend "
         "popup\npopup popZ, 2, 2, 3, 20, 1_2_3\nend popup\n",
         {},
         {},
         {},
         1,
         {"check.scr:1:26: warning: style \"1_4\" is no style name, so the popup is drawn in "
          "style 0 (NORMAL); the styles are NORMAL, 0, 1, 2, 3, 1_2, 1_3, 2_3 and 1_2_3",
          "check.scr:3:26: warning: style \"2_3 \" is no style name, so the popup is drawn in "
          "style 0 (NORMAL) (it ends in a blank)"}},
        {"hot keys of two letters and of none",
         "screen s,\nmenu\nheading Tools, TO\nitem Quit, QU, tvmQuit\nitem Help, ?, "
         "tvmAbout\nitem -, ,\nitem Shell, s , tvmDos\nend menu\nend screen\n",
         {},
         {},
         {},
         1,
         {"check.scr:3:16: warning: hot key \"TO\" of heading \"Tools\" is read as T: only its "
          "first character counts",
          "check.scr:4:12: warning: hot key \"QU\" of item \"Quit\" is read as Q: only its first "
          "character counts",
          "check.scr:5:12: warning: hot key \"?\" of item \"Help\" is no letter or digit: no key "
          "chooses it"}},
        {"characters the screen cannot show",
         "screen s,\n# comments may hold \u2603\ntext 1, 1, Caf\u00e9 \u20ac and \u2603\ntext "
         "2, 1, \u263a\nend screen\n",
         {},
         {},
         {},
         1,
         {"check.scr:3:17: warning: \"\u20ac\" is no character of code page 437: the screen "
          "shows \"?\" (so it does for 1 more character on this line)",
          "check.scr:4:12: warning: \"\u263a\" is no character of code page 437: the screen "
          "shows \"?\""}},
        {"@userdefs under a heading that is not the last",
         "screen mainScreen, Main\nmenu\nheading Programs, P\nitem Add, A, tvmAdd\n@userdefs\n"
         "heading Tools, T\nitem Add, A, tvmAdd\nitem Quit, Q, tvmQuit\nend menu\nend screen\n",
         {"mainScreen"},
         {},
         {},
         1,
         {"check.scr:5:1: warning: \"@userdefs\" under heading \"Programs\", which is not the "
          "last: Alt-F1 changes and deletes the user's programs only in the last heading"}},
        {"entries of the user-program file that cannot be chosen as meant",
         "",
         {},
         "Edit,?,o,ls\n,E,o,ls\nNothing,N,o,  \nGone,G,o,no-such-program --x\nPath,P,u,"
         "/no/such/prog\nLater,L,o,%Program[ls]#20% -l\nHere,H,u,true\n",
         {},
         1,
         {"toluser.scr:1:6: warning: hot key \"?\" of user program \"Edit\" is no letter or "
          "digit: no key chooses it",
          "toluser.scr:2:1: warning: user program with an empty name: its menu entry shows no "
          "text",
          "toluser.scr:3:15: warning: user program \"Nothing\" has an empty command: choosing it "
          "starts nothing",
          "toluser.scr:4:10: warning: program \"no-such-program\" of user program \"Gone\" is in "
          "no PATH directory: choosing it fails to start it",
          "toluser.scr:5:10: warning: program \"/no/such/prog\" of user program \"Path\" does not "
          "exist: choosing it fails to start it"}},
        {"no main screen",
         "",
         {"mainScreen"},
         {},
         {},
         2,
         {"check.scr: error: no screen named \"mainScreen\" (the main screen): the program does "
          "not start without it"}},
        {"no login popup",
         "",
         {"popLogin"},
         {},
         {},
         2,
         {"check.scr: error: no popup named \"popLogin\" (the login): the program does not start "
          "without it unless the login is on the command line (--command-line-login)"}},
        {"no login popup, the login always on the command line",
         "",
         {"popLogin"},
         {},
         {"--command-line-login"},
         0,
         {}},
        {"no quit question",
         "",
         {"popQuit"},
         {},
         {},
         0,
         {"check.scr: note: no popup named \"popQuit\" (asked by tvmQuit): quitting ends the "
          "program without asking"}},
        {"a popup a bound command opens",
         "screen s,\nselection F2, tvmAbout\nend screen\n",
         {"popAbout"},
         {},
         {},
         1,
         {"check.scr: warning: no popup named \"popAbout\" (shown by tvmAbout): where the "
          "program opens it, the user sees \"Unable to find popup named \"popAbout\"\""}},
        {"a popup only a command the script never binds opens", "", {"popAbout"}, {}, {}, 0, {}},
        {"controls of the script shown, never sent",
         "screen s,\ntext 1, 75, \x1b]0;x\x07"
         "ab\x7f"
         "\nend screen\n",
         {},
         {},
         {},
         1,
         {"check.scr:2:1: warning: text \"^[]0;x^Gab^?\" at row 1, columns 75..83 reaches past "
          "the 80x25 screen"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        write("check.scr", scriptWith(c.lead, c.omit));
        std::remove("toluser.scr");
        if (c.userFile) write("toluser.scr", *c.userFile);
        // A copy, since the table is const and the file name still has to be added at the end.
        std::vector<std::string> args = c.options;
        args.push_back("check.scr");
        ProgramRun run = runChecker(args);
        EXPECT_EQ(run.status, c.status) << run.out;
        std::vector<std::string> lines = linesOf(run.out);
        // The summaries: one for the script, one for toluser.scr when there is one.
        const size_t summaries = c.userFile ? 2 : 1;
        // Keeps the subtraction in the next step from going below zero: sizes are unsigned, and
        // the wrapped value would ask resize() for an enormous vector.
        ASSERT_GE(lines.size(), summaries) << run.out;
        // Drops the summaries from the end, which leaves the findings. The test above covers the
        // counts in them, so they are not compared here.
        lines.resize(lines.size() - summaries);
        // Number, order and full text of the lines must agree, so a changed message has to be
        // changed in this table too.
        EXPECT_EQ(lines, c.lines) << run.out;
        // Findings belong on standard output even when they are errors; standard error stays
        // empty.
        EXPECT_EQ(run.err, "");
    }
}

} // namespace

// The shipped demo screen script, read with the program's own command and
// field tables: every screen and popup the launcher opens is there with the
// fields and result keys the launcher relies on, everything fits the 80x25
// screen, and the menus reach every command.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "launcher/launcher.h"
#include "platform/host/cp437.h"
#include "support/test_scope.h"

namespace {

// Tests for read access, so a file that exists but cannot be read counts as missing.
bool fileExists(const std::string& path) {
    return access(path.c_str(), R_OK) == 0;
}

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty string, not
// an error, so callers that need the file must check for it first.
std::string readWholeFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The source tree: TOLVANE_SOURCE_DIR, else the one the build directory was
// configured from, else the first directory above the current one that
// holds the demo.
std::string findSourceDir() {
    // A variable that is set but empty counts as unset, here and for the build directory below.
    if (const char* s = std::getenv("TOLVANE_SOURCE_DIR"); s && *s) return s;
    if (const char* b = std::getenv("TOLVANE_BUILD_DIR"); b && *b) {
        std::ifstream cache(std::string(b) + "/CMakeCache.txt");
        const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
        // rfind with position 0 matches only at the start of the line, so this is a prefix test;
        // what follows the key is the path. If the cache cannot be opened or lacks the key, the
        // search goes on from the current directory.
        for (std::string line; std::getline(cache, line);)
            if (line.rfind(key, 0) == 0) return line.substr(key.size());
    }
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return ".";
    std::string dir = cwd;
    // Each round cuts the last path component: from /src/build/tests it tries that directory, then
    // /src/build, then /src. Cutting at the leading slash leaves an empty string, which ends the
    // loop.
    while (!dir.empty()) {
        if (fileExists(dir + "/examples/demo/tolvan.scr")) return dir;
        size_t slash = dir.rfind('/');
        if (slash == std::string::npos) break;
        dir.erase(slash);
    }
    return ".";
}

// Found once, before any test changes the current directory.
const std::string& demoDir() {
    // A function-local static is set by the first call and never recomputed. SetUp makes that call
    // before it enters the scratch directory, so the search still starts from where the test run
    // was launched.
    static const std::string dir = findSourceDir() + "/examples/demo";
    return dir;
}

// Holds its own copy of the line, so a report does not depend on how long the pointer given to
// recordReport stays valid.
struct Report {
    int16_t code;
    std::string line;
};
// Global because recordReport has no context argument through which it could reach the fixture.
// SetUp empties it, so a test sees only the reports of its own reads.
std::vector<Report> reports;

// Collects reports for the reader and hands the code back unchanged. A null line is stored as an
// empty string, since building a std::string from null is undefined.
int16_t recordReport(int16_t code, const char* line) {
    reports.push_back({code, line ? line : ""});
    return code;
}

// Walks the table up to the entry with a null name, which marks its end. An unknown name gives
// null.
CommandHandler handlerOf(const char* name) {
    for (const CommandBinding* c = commandTable; c->name; ++c)
        if (std::strcmp(c->name, name) == 0) return c->handler;
    return nullptr;
}

// Looks in the program's own fieldTable whatever table a script was read with, so the sizes found
// here are the real ones. Null if the name is not there.
const FieldBinding* bindingOf(const char* name) {
    for (const FieldBinding* f = fieldTable; f->name; ++f)
        if (std::strcmp(f->name, name) == 0) return f;
    return nullptr;
}

// Compares addresses, not contents: a field is known by the buffer it edits. A buffer outside the
// table gives "?", which then shows up in a comparison or a failure message instead of being
// dropped.
std::string nameOfBuffer(const char* buffer) {
    for (const FieldBinding* f = fieldTable; f->name; ++f)
        if (f->buffer == buffer) return f->name;
    return "?";
}

// Flattens the linked list so that tests can use range loops and algorithms. The pointers are the
// model's own, not copies. A null screen gives an empty vector, so a failed findScreen can be
// passed straight in.
std::vector<ScreenItem*> itemsOf(const Screen* s) {
    std::vector<ScreenItem*> out;
    for (ScreenItem* i = s ? s->items : nullptr; i; i = i->next)
        out.push_back(i);
    return out;
}

// The list node does not say what it holds; the cast is right only because the name is looked up
// in popupList. Names from screenList must go through findScreen.
Popup* findPopup(const char* name) {
    ScreenList* node = lookupByName(popupList, name);
    return node ? static_cast<Popup*>(node->content) : nullptr;
}

Screen* findScreen(const char* name) {
    ScreenList* node = lookupByName(screenList, name);
    return node ? static_cast<Screen*>(node->content) : nullptr;
}

// Returns the first heading of the bar; the others follow through next. Null if the screen is null
// or has no menu bar, so callers can test one pointer for both cases.
MenuHeading* menuBarOf(const Screen* s) {
    for (ScreenItem* i : itemsOf(s))
        if (i->kind == KindMenuBar) return static_cast<MenuHeading*>(i->data);
    return nullptr;
}

// Only the first character counts, so "-" and "-----" are both separators. An item without a label
// is not one.
bool isSeparator(const MenuItem* m) {
    return m->label && m->label[0] == '-';
}

// A selection that ends its dialog with its key as the result.
bool endsDialog(const SelectionItem* s) {
    return !s->command && !(s->flags & SelectionOpensPopup);
}

// Runs each test with a fresh model read from the demo, in a scratch
// directory holding a copy of the demo's "toluser.scr" and with PATH
// pointing nowhere, so nothing of the machine's own can be pulled in.
class DemoScriptTest : public ::testing::Test {
  protected:
    // Declared before cwd and path because members are destroyed in reverse order: both are gone
    // before the directory they refer to.
    TempDir temp{"tolvane-demo"};
    const std::string& scratch = temp.path;
    // Entered once the demo is found: finding it may need the current
    // directory of the test run.
    std::optional<ScopedCwd> cwd;
    std::optional<ScopedEnv> path;
    int16_t code = -1;

    void SetUp() override {
        ASSERT_TRUE(fileExists(demoDir() + "/tolvan.scr"))
            << "demo not found; set TOLVANE_SOURCE_DIR to the source tree";
        // Read while the starting directory is still current; the copy is written further down,
        // after the change of directory.
        std::string users = readWholeFile(demoDir() + "/" + userProgramFileName);
        cwd.emplace(scratch);
        path.emplace("PATH", scratch + "/nowhere");
        // The name is opened as it stands after the change of directory, so the copy lands in the
        // scratch directory and the demo's own file is not touched.
        FILE* copy = std::fopen(userProgramFileName, "wb");
        ASSERT_NE(copy, nullptr);
        std::fwrite(users.data(), 1, users.size(), copy);
        std::fclose(copy);
        // The model is global to the process. It is reset here as well as in TearDown, so a test
        // starts empty even if other code in the same program has filled it.
        resetScreenModel();
        reports.clear();
    }

    void TearDown() override { resetScreenModel(); }

    // Reads the demo into the global lists, reporting through recordReport. Another field table
    // can be passed to change the limits the reader sees. A file that does not open gives -1.
    int16_t readDemo(const FieldBinding* fields = fieldTable) {
        FILE* f = std::fopen((demoDir() + "/tolvan.scr").c_str(), "rb");
        // EXPECT rather than ASSERT, because a fatal assertion needs a function that returns void;
        // the next line does the early return instead.
        EXPECT_NE(f, nullptr);
        if (!f) return -1;
        code = readScreenScript(f, screenList, popupList, commandTable, fields, recordReport);
        std::fclose(f);
        return code;
    }

    // On failure the message is the last line the reader reported. The fatal assertion returns
    // from this method only, not from the test that called it.
    void readOrFail() { ASSERT_EQ(readDemo(), 0) << (reports.empty() ? "" : reports.back().line); }
};

TEST_F(DemoScriptTest, ReadsWithoutError) {
    ASSERT_EQ(readDemo(), 0);
    // The reader reports success too, so a good read leaves exactly one report with code 0, not an
    // empty list.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].code, 0);
}

// The popups the launcher opens by name, the fields each is meant to hold,
// and the keys that must end it from a labelled selection.
struct PopupNeed {
    const char* name;
    // Compared as a whole: an extra, missing or repeated field fails the test, but order does not
    // matter. An empty list means the popup may hold no field.
    std::vector<const char*> fields;
    // A minimum: the popup may have further selections that end it.
    std::vector<KeyCode> keys;
};

const std::vector<PopupNeed> popupNeeds = {
    {"popLogin", {"fldUserName", "fldPassword", "fldHostStr"}, {KeyAltL, KeyEsc}},
    {"popLoginOK", {}, {KeyEsc}},
    {"popNewLogin", {"fldNewUser", "fldNewPass", "fldNewHost"}, {KeyAltL, KeyEsc}},
    {"popAbout", {}, {KeyEsc}},
    {"popQuit", {}, {KeyAltY, KeyAltN}},
    {"popForms", {}, {KeyEsc}},
    {"popRfx", {"fldFormName"}, {KeyAltR, KeyEsc}},
    {"popScrivex", {"fldFormName"}, {KeyAltR, KeyEsc}},
    {"popBadFrm", {}, {KeyEsc}},
    {"popBadRep", {}, {KeyEsc}},
    {"popZinErr", {}, {KeyEsc}},
    {"popZotErr", {}, {KeyEsc}},
    {"popSpawnErr", {}, {KeyEsc}},
    {"popComspecErr", {}, {KeyEsc}},
    {"popAdd", {"fldMenuName", "fldMenuLetter", "fldMenuProg"}, {KeyAltU, KeyAltO, KeyEsc}},
    {"popEdit",
     {"fldMenuName", "fldMenuLetter", "fldMenuProg"},
     {KeyAltU, KeyAltO, KeyAltD, KeyEsc}},
    {"popNoName", {}, {KeyEsc}},
    {"popAddComma", {}, {KeyEsc}},
    {"popBadLetter", {}, {KeyEsc}},
    {"popNoLetter", {}, {KeyEsc}},
    {"popSameKey", {}, {KeyEsc}},
    {"popAddErr", {}, {KeyEsc}},
    {"popAddFileErr", {}, {KeyEsc}},
    {"popUserprogErr", {}, {KeyEsc}},
    {"popNetAlias", {"aliasFld", "nodeFld"}, {KeyAltO, KeyEsc}},
    {"popNoAlias", {}, {KeyEsc}},
    {"popDupAlias", {}, {KeyEsc}},
    {"popNoHost", {}, {KeyEsc}},
};

TEST_F(DemoScriptTest, EveryNameTheLauncherOpensIsDefined) {
    readOrFail();
    EXPECT_NE(findScreen("mainScreen"), nullptr);
    // A non-fatal check, so one run names every popup that is missing.
    for (const PopupNeed& need : popupNeeds)
        EXPECT_NE(findPopup(need.name), nullptr) << need.name;
}

TEST_F(DemoScriptTest, PopupsHoldTheirFieldsAndResultKeys) {
    readOrFail();
    for (const PopupNeed& need : popupNeeds) {
        SCOPED_TRACE(need.name);
        Popup* popup = findPopup(need.name);
        ASSERT_NE(popup, nullptr);
        // A multiset keeps duplicates, so a field placed twice in a popup differs from the wanted
        // list.
        std::multiset<std::string> fields;
        std::set<KeyCode> labelledEnds;
        for (ScreenItem* item : itemsOf(popup->body)) {
            if (item->kind == KindField)
                fields.insert(nameOfBuffer(static_cast<FieldItem*>(item->data)->buffer));
            if (item->kind == KindSelection) {
                auto* sel = static_cast<SelectionItem*>(item->data);
                // A selection without a label may end the dialog too, but nothing on the screen
                // tells the user about it, so it does not count here.
                if (sel->label && endsDialog(sel)) labelledEnds.insert(sel->key);
            }
        }
        std::multiset<std::string> wanted(need.fields.begin(), need.fields.end());
        EXPECT_EQ(fields, wanted);
        for (KeyCode key : need.keys)
            EXPECT_TRUE(labelledEnds.count(key)) << "no labelled selection for key " << key;
    }
}

TEST_F(DemoScriptTest, PasswordsAreTypedInvisibly) {
    readOrFail();
    for (const char* popupName : {"popLogin", "popNewLogin"}) {
        Popup* popup = findPopup(popupName);
        ASSERT_NE(popup, nullptr) << popupName;
        for (ScreenItem* item : itemsOf(popup->body)) {
            if (item->kind != KindField) continue;
            auto* field = static_cast<FieldItem*>(item->data);
            bool password = field->buffer == loginState.password || field->buffer == newPassword;
            // Checks both directions: a password field must be invisible and any other field in
            // these popups must be visible. Hiding the user name fails just as showing the
            // password does.
            EXPECT_EQ(password, (field->attrs & FieldInvisible) != 0)
                << popupName << " " << nameOfBuffer(field->buffer);
        }
    }
}

// Every dialog, help popup included, can be left with Esc; one without a
// selection that ends it would close again at once.
TEST_F(DemoScriptTest, EveryPopupCanBeLeftWithEsc) {
    readOrFail();
    // The list may end with a null pointer or with a node whose name is null, so both are tested
    // before the content is used.
    for (ScreenList* node = popupList; node && node->name; node = node->next) {
        auto* popup = static_cast<Popup*>(node->content);
        bool esc = false;
        for (ScreenItem* item : itemsOf(popup->body))
            if (item->kind == KindSelection) {
                auto* sel = static_cast<SelectionItem*>(item->data);
                // A label is not required here, unlike in the check of the result keys. An Esc
                // selection that runs a command or opens another popup does not count, since it
                // does not leave the dialog.
                esc = esc || (sel->key == KeyEsc && endsDialog(sel));
            }
        EXPECT_TRUE(esc) << node->name;
    }
}

// All four edges are part of the box, and cells are counted from 1. The order is left, top, right,
// bottom, while expectCellsInside takes row before column.
struct Box {
    int left, top, right, bottom;
};

// The last cell of a run is col + width - 1. On the 80-column screen, 11 cells from column 70 end
// at 80 and pass; 12 cells end at 81 and fail.
void expectCellsInside(const Box& box, int row, int col, int width, const std::string& what) {
    EXPECT_TRUE(row >= box.top && row <= box.bottom && col >= box.left &&
                col + width - 1 <= box.right)
        << what << " at row " << row << ", column " << col << ", " << width << " cells";
}

// The cells an item covers must lie inside `box`.
void expectItemsInside(const Screen* screen, const Box& box, const std::string& where) {
    // Only text, labels and fields are measured. A menu bar is passed over, as its layout has a
    // test of its own.
    for (ScreenItem* item : itemsOf(screen)) {
        if (item->kind == KindText) {
            // strlen counts bytes, which equals cells because text in code page 437 takes one byte
            // for each character.
            auto* t = static_cast<TextItem*>(item->data);
            expectCellsInside(box, t->row, t->col, static_cast<int>(std::strlen(t->text)),
                              where + " text \"" + t->text + "\"");
        } else if (item->kind == KindSelection) {
            auto* s = static_cast<SelectionItem*>(item->data);
            if (s->label)
                expectCellsInside(box, s->label->row, s->label->col,
                                  static_cast<int>(std::strlen(s->label->text)),
                                  where + " label \"" + s->label->text + "\"");
        } else if (item->kind == KindField) {
            auto* f = static_cast<FieldItem*>(item->data);
            expectCellsInside(box, f->row, f->col, f->width,
                              where + " field " + nameOfBuffer(f->buffer));
        }
    }
}

TEST_F(DemoScriptTest, PopupsAndTheirItemsFitTheScreen) {
    readOrFail();
    const Box screen{1, 1, 80, 25};
    for (ScreenList* node = popupList; node && node->name; node = node->next) {
        auto* p = static_cast<Popup*>(node->content);
        std::string name = node->name;
        // Right and left are both part of the frame, hence the + 1: columns 10 to 50 make 41
        // cells. With the top and bottom rows inside the screen over their full width, so is
        // everything between them.
        expectCellsInside(screen, p->top, p->left, p->right - p->left + 1, name + " frame top");
        expectCellsInside(screen, p->bottom, p->left, p->right - p->left + 1,
                          name + " frame bottom");
        // The frame takes one cell on each side, so items get what is inside it: a popup on rows 5
        // to 15 leaves rows 6 to 14.
        expectItemsInside(p->body, {p->left + 1, p->top + 1, p->right - 1, p->bottom - 1}, name);
    }
    Screen* main = findScreen("mainScreen");
    ASSERT_NE(main, nullptr);
    // Row 1 belongs to the menu bar.
    expectItemsInside(main, {1, 2, 80, 25}, "mainScreen");
}

// Pull-downs open under their headings from row 2 down; each must fit.
TEST_F(DemoScriptTest, MenuBarAndPullDownsFitTheScreen) {
    readOrFail();
    MenuHeading* bar = menuBarOf(findScreen("mainScreen"));
    ASSERT_NE(bar, nullptr);
    // Running column along the bar. Each heading takes its label and two more cells, and its
    // pull-down text starts three columns after the heading's start. With two four-letter headings
    // the pull-downs start at 4 and 10, and the length ends at 13.
    size_t barLength = 1;
    for (MenuHeading* h = bar; h; h = h->next) {
        int col = static_cast<int>(barLength) + 3;
        barLength += 2 + std::strlen(h->label);
        int widest = 0, rows = 0;
        for (MenuItem* m = h->items; m; m = m->next) {
            widest = std::max(widest, static_cast<int>(std::strlen(m->label)));
            // A separator that is the last item takes no row; one between other items does. Two
            // commands followed by a separator count as two rows.
            if (!(isSeparator(m) && !m->next)) ++rows;
        }
        // The text ends at col + widest - 1, so this bound keeps at least one column free to its
        // right. The row check below allows at most 23 rows.
        EXPECT_LE(col + widest, 80) << h->label;
        EXPECT_LE(2 + rows, 25) << h->label;
    }
    EXPECT_LE(barLength, 80u);
}

TEST_F(DemoScriptTest, FieldsStayInsideTheirBuffers) {
    readOrFail();
    for (ScreenList* node = popupList; node && node->name; node = node->next)
        for (ScreenItem* item : itemsOf(static_cast<Popup*>(node->content)->body)) {
            if (item->kind != KindField) continue;
            auto* f = static_cast<FieldItem*>(item->data);
            const FieldBinding* b = bindingOf(nameOfBuffer(f->buffer).c_str());
            ASSERT_NE(b, nullptr) << node->name;
            // Strictly less, to leave a byte for the terminating zero: a buffer of 21 allows 20
            // characters. The cast turns a negative length into a huge one, which fails as well.
            EXPECT_LT(static_cast<size_t>(f->maxLen), b->size) << node->name << " " << b->name;
            EXPECT_LE(f->width, f->maxLen) << node->name << " " << b->name;
        }
}

// The reader keeps a field within its buffer whatever the script says, so
// the script's own lengths are checked against tables that impose nothing.
TEST_F(DemoScriptTest, ScriptAsksForNoMoreThanTheBuffersHold) {
    // Same names and buffers as fieldTable, but each claims a far larger size, so the reader has
    // no reason to shorten a length. The null entry ends the table, as the loops over it expect.
    std::vector<FieldBinding> roomy;
    for (const FieldBinding* f = fieldTable; f->name; ++f)
        roomy.push_back({f->name, f->buffer, 32768});
    roomy.push_back({nullptr, nullptr, 0});
    ASSERT_EQ(readDemo(roomy.data()), 0);
    for (ScreenList* node = popupList; node && node->name; node = node->next)
        for (ScreenItem* item : itemsOf(static_cast<Popup*>(node->content)->body)) {
            if (item->kind != KindField) continue;
            auto* f = static_cast<FieldItem*>(item->data);
            // The buffer addresses are unchanged in the roomy table, so the field is still found
            // in fieldTable, and b->size is the true size.
            const FieldBinding* b = bindingOf(nameOfBuffer(f->buffer).c_str());
            ASSERT_NE(b, nullptr);
            EXPECT_LE(static_cast<size_t>(f->maxLen) + 1, b->size) << node->name << " " << b->name;
        }
}

TEST_F(DemoScriptTest, MenusReachEveryCommand) {
    readOrFail();
    MenuHeading* bar = menuBarOf(findScreen("mainScreen"));
    ASSERT_NE(bar, nullptr);
    // Collects handlers, not names, so two command names sharing a handler are both reached by one
    // menu item. Selections on the screen that run a command do not count.
    std::set<CommandHandler> reached;
    for (MenuHeading* h = bar; h; h = h->next)
        for (MenuItem* m = h->items; m; m = m->next)
            if (m->command) reached.insert(m->command);
    for (const CommandBinding* c = commandTable; c->name; ++c)
        EXPECT_TRUE(reached.count(c->handler)) << c->name;
}

// The user's programs sit in the last heading, after an item bound to
// tvmAdd and separators; the demo's own programs come from toluser.scr.
TEST_F(DemoScriptTest, LastHeadingHoldsTheUserPrograms) {
    readOrFail();
    MenuHeading* last = menuBarOf(findScreen("mainScreen"));
    ASSERT_NE(last, nullptr);
    while (last->next)
        last = last->next;
    // The add item must come first in the heading; any number of separators, even none, may follow
    // it.
    MenuItem* add = last->items;
    EXPECT_EQ(add->command, handlerOf("tvmAdd"));
    MenuItem* m = add->next;
    while (m && isSeparator(m))
        m = m->next;
    int programs = 0;
    // Separators are skipped only before the first program. From there on each item must carry a
    // program and the tvmUser command.
    for (; m; m = m->next, ++programs) {
        EXPECT_NE(m->program, nullptr) << m->label;
        EXPECT_EQ(m->command, handlerOf("tvmUser")) << m->label;
    }
    EXPECT_GE(programs, 3);
}

TEST_F(DemoScriptTest, HotKeysAreDistinct) {
    readOrFail();
    Screen* main = findScreen("mainScreen");
    MenuHeading* bar = menuBarOf(main);
    ASSERT_NE(bar, nullptr);
    std::map<KeyCode, std::string> headings;
    for (MenuHeading* h = bar; h; h = h->next) {
        EXPECT_NE(h->hotKey, 0) << h->label;
        // emplace leaves the map alone when the key is taken and returns false in second. The map
        // then still holds the earlier label, so the message can name both headings.
        EXPECT_TRUE(headings.emplace(h->hotKey, h->label).second)
            << h->label << " and " << headings[h->hotKey];
        // A new map for each heading: two items may share a key if they sit in different
        // pull-downs, but not within one.
        std::map<KeyCode, std::string> items;
        for (MenuItem* m = h->items; m; m = m->next) {
            if (isSeparator(m)) continue;
            EXPECT_NE(m->hotKey, 0) << m->label;
            EXPECT_TRUE(items.emplace(m->hotKey, m->label).second)
                << h->label << ": " << m->label << " and " << items[m->hotKey];
        }
    }
    // A main-screen selection on a heading's key could never be reached.
    for (ScreenItem* item : itemsOf(main))
        if (item->kind == KindSelection) {
            KeyCode key = static_cast<SelectionItem*>(item->data)->key;
            EXPECT_FALSE(headings.count(key)) << "selection key " << key;
        }
}

TEST_F(DemoScriptTest, HelpIsOnF1AndNamesExistingPopups) {
    readOrFail();
    Screen* main = findScreen("mainScreen");
    for (MenuHeading* h = menuBarOf(main); h; h = h->next) {
        EXPECT_EQ(h->helpKey, KeyF1) << h->label;
        // Naming a help popup is optional, but a name that is given must exist. The help key is
        // required either way.
        if (h->helpPopup) {
            EXPECT_NE(findPopup(h->helpPopup), nullptr) << h->helpPopup;
        }
        for (MenuItem* m = h->items; m; m = m->next) {
            // Separators and the user's programs need no help key.
            if (isSeparator(m) || m->program) continue;
            EXPECT_EQ(m->helpKey, KeyF1) << m->label;
            if (m->helpPopup) {
                EXPECT_NE(findPopup(m->helpPopup), nullptr) << m->helpPopup;
            }
        }
    }
    // Selections that open popups, on the main screen and in every popup.
    std::vector<const Screen*> screens{main};
    // Popup bodies are searched too, so a popup opened from another popup is covered as well as
    // one opened from the main screen.
    for (ScreenList* node = popupList; node && node->name; node = node->next)
        screens.push_back(static_cast<Popup*>(node->content)->body);
    for (const Screen* s : screens)
        for (ScreenItem* item : itemsOf(s))
            if (item->kind == KindSelection) {
                auto* sel = static_cast<SelectionItem*>(item->data);
                // The popup name is looked at only when the flag says the selection opens one.
                if (sel->flags & SelectionOpensPopup) {
                    EXPECT_NE(findPopup(sel->popupName), nullptr) << sel->popupName;
                }
            }
}

// Every dialog that asks for something (has a field the user edits) answers
// F1 with a help popup.
TEST_F(DemoScriptTest, DialogsWithFieldsOpenHelpOnF1) {
    readOrFail();
    int dialogs = 0;
    for (ScreenList* node = popupList; node && node->name; node = node->next) {
        std::vector<ScreenItem*> items = itemsOf(static_cast<Popup*>(node->content)->body);
        // Skips popups without an editable field. A field marked FieldNoUpdate only shows a value,
        // so a popup with no other kind of field is skipped too.
        if (std::none_of(items.begin(), items.end(), [](ScreenItem* i) {
                return i->kind == KindField &&
                       !(static_cast<FieldItem*>(i->data)->attrs & FieldNoUpdate);
            }))
            continue;
        ++dialogs;
        // Both conditions must hold for the same selection: an F1 that ends the dialog or runs a
        // command is not help.
        auto help = std::find_if(items.begin(), items.end(), [](ScreenItem* i) {
            if (i->kind != KindSelection) return false;
            auto* sel = static_cast<SelectionItem*>(i->data);
            return sel->key == KeyF1 && (sel->flags & SelectionOpensPopup);
        });
        // Fatal, because the next line dereferences the iterator.
        ASSERT_NE(help, items.end()) << node->name;
        const char* name = static_cast<SelectionItem*>((*help)->data)->popupName;
        EXPECT_NE(findPopup(name), nullptr) << node->name << " -> " << name;
    }
    // Keeps the test from passing on nothing: if the filter above skipped every popup, no help
    // would have been checked.
    EXPECT_GE(dialogs, 7) << "the login, form, report, program and alias dialogs";
}

// The program works in code page 437: a character of the UTF-8 file
// without a code there would come out as "?". Control codes (the arrows
// among them) are kept out as well, Ctrl-Z most of all, which ends a file.
TEST(DemoFiles, UseOnlyCodePage437Characters) {
    // These files are read as plain text without the fixture, so no screen model is involved.
    for (const char* name : {"tolvan.scr", "toluser.scr", "config.znt"}) {
        std::ifstream in(demoDir() + "/" + name, std::ios::binary);
        ASSERT_TRUE(in) << name;
        int number = 0;
        for (std::string line; std::getline(in, line);) {
            ++number;
            // Round trip: UTF-8 to code page 437, then each byte back through cp437ToUnicode to
            // UTF-8. An "é" has a code and returns unchanged; a "€" has none, comes back as "?"
            // and makes the comparison fail.
            std::string decoded = decodeLineToCp437(line);
            std::string back;
            // Unsigned, so that bytes from 0x80 up index the table as 128 to 255 rather than as
            // negative numbers.
            for (unsigned char c : decoded) {
                EXPECT_GE(c, 0x20) << name << " line " << number;
                appendUtf8(back, cp437ToUnicode[c]);
            }
            EXPECT_EQ(back, line) << name << " line " << number;
        }
    }
}

TEST(DemoFiles, NetworkAliasesResolve) {
    std::string config = demoDir() + "/config.znt";
    // A copy, since setenv may invalidate the pointer that getenv returned. An empty optional
    // records that the variable was not set, which differs from being set to an empty string.
    std::optional<std::string> saved;
    if (const char* v = std::getenv("CONFIG_FILE")) saved = v;
    // resolveHostAlias is given no file name, so the variable has to point at the demo's file
    // before the first call.
    setenv("CONFIG_FILE", config.c_str(), 1);
    std::ifstream in(config);
    ASSERT_TRUE(in);
    int aliases = 0;
    for (std::string line; std::getline(in, line);) {
        size_t eq = line.find('=');
        // Blank lines, comment lines and lines without "=" define no alias.
        if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
        // "tunnex dbname NAME=DEFINITION": the name is the last word before "=".
        std::string before = line.substr(0, eq);
        // Spaces before the "=" must go first, or the search for the last space would find one of
        // them and give an empty name.
        while (!before.empty() && before.back() == ' ')
            before.pop_back();
        // For "tunnex dbname SALES" this takes "SALES". Without any space find_last_of returns
        // npos, and npos + 1 wraps to 0, so the whole text is the name.
        std::string alias = before.substr(before.find_last_of(' ') + 1);
        std::string definition = line.substr(line.find_first_not_of(' ', eq + 1));
        char dest[connectStringSize];
        resolveHostAlias(dest, sizeof dest, alias.c_str());
        EXPECT_EQ(std::string(dest), definition) << alias;
        ++aliases;
    }
    // A lower bound, so a file with no alias lines cannot pass by leaving the loop with nothing
    // compared.
    EXPECT_GE(aliases, 2);
    // Puts the variable back for tests that run later in the same process, and removes it if it
    // was not set before.
    if (saved)
        setenv("CONFIG_FILE", saved->c_str(), 1);
    else
        unsetenv("CONFIG_FILE");
}

} // namespace

// Scripts that read without error, checked record by record.
#include "reader_test_support.h"

#include <cstring>

using namespace readertest;

namespace {

// Two tests read this script, and their expected values are worked out from its numbers, so a
// changed coordinate or a moved line must be followed there. The place of @userdefs matters too:
// user entries are expected straight after "Add program" and before the Options heading.
const char* const sampleScript = R"(#Main screen: menu bar, two texts and a quit key
screen mainScreen, Tool Launcher
menu
heading Tools, T
item Query tool, Q, tvmQuil, F1, popHelpQuery
item Forms, F, tvmForms
item ----------, ,
item Command shell, D, tvmDos
heading Programs, P
item Add program, A, tvmAdd
@userdefs
heading Options, O
item New login, N, tvmRelog
item Network alias, W, tvmNetAlias
item About, B, tvmAbout
item Quit, X, tvmQuit
end menu
text 12, CENTER, Version $VSN
text 24, 2, Alt and a highlighted letter choose a menu
selection ALT-X, tvmQuit
end screen
#Login dialog: must end through its Alt-L selection
popup popLogin, 8, 20, 6, 40, 1_2
text 1, CENTER, Log in
text 3, 3, User name:
field 3, 15, 15, fldUserName, 15
text 4, 3, Password:
field 4, 15, 15, fldPassword, 15, INVISIBLE
text 5, 3, Host:
field 5, 15, 24, fldHostStr, 41
selection ALT-L, 0, 6, 10, Login
selection ESC, 0, 6, 25, Cancel
end popup
popup popQuit, 10, 30, 3, 20
text 1, CENTER, Quit now?
selection ALT-Y, 0, 3, 5, Yes
selection ALT-N, 0, 3, 12, No
end popup
popup popHelpQuery, 6, 10, 2, 50, 2
text 1, 2, Starts the query tool with the current login.
selection ESC, 0
end popup
)";

// Each entry has a label, a hot key, a mode letter and a command. The command is the last part and
// runs to the end of the line, so the comma after %s and the two trailing spaces in the first
// entry must survive. The second entry checks leading blanks and commas without a space after
// them.
const char* const sampleUserFile = "# my programs\r\n"
                                   "Editor, e, o, edit %s, a.txt  \r\n"
                                   "\r\n"
                                   "   Backup,5,u,backup c:\\data\r\n";

// Row and column are screen positions, so for a popup the caller passes the script's numbers with
// the popup's top and left already added.
void expectText(const ScreenItem* item, int row, int col, const char* text) {
    // The data pointer has no type of its own, so the kind must be checked before the cast. A
    // failed ASSERT leaves only this helper; the calling test goes on with its next line.
    ASSERT_EQ(item->kind, KindText);
    auto* t = static_cast<TextItem*>(item->data);
    EXPECT_EQ(t->row, row) << text;
    EXPECT_EQ(t->col, col) << text;
    EXPECT_STREQ(t->text, text);
}

// Fits only selections that run a command or do nothing, because it demands zero flags and no
// popup name. A null command stands for the action 0, and a null expectedLabel demands that no
// label was made.
void expectSelection(const ScreenItem* item, KeyCode key, CommandHandler command,
                     const TextItem* expectedLabel) {
    ASSERT_EQ(item->kind, KindSelection);
    auto* s = static_cast<SelectionItem*>(item->data);
    EXPECT_EQ(s->key, key);
    EXPECT_EQ(s->command, command);
    EXPECT_EQ(s->flags, 0);
    EXPECT_EQ(s->popupName, nullptr);
    if (!expectedLabel) {
        EXPECT_EQ(s->label, nullptr);
        return;
    }
    // Guards the three reads below, which would otherwise go through a null pointer when the
    // reader made no label.
    ASSERT_NE(s->label, nullptr);
    EXPECT_EQ(s->label->row, expectedLabel->row);
    EXPECT_EQ(s->label->col, expectedLabel->col);
    EXPECT_STREQ(s->label->text, expectedLabel->text);
}

// The buffer is compared by address, which proves that the name was bound to the right table
// entry; its contents are not looked at.
void expectField(const ScreenItem* item, int row, int col, int width, int maxLen, uint16_t attrs,
                 char* buffer) {
    ASSERT_EQ(item->kind, KindField);
    auto* f = static_cast<FieldItem*>(item->data);
    EXPECT_EQ(f->row, row);
    EXPECT_EQ(f->col, col);
    EXPECT_EQ(f->width, width);
    EXPECT_EQ(f->maxLen, maxLen);
    EXPECT_EQ(f->scroll, 0);
    EXPECT_EQ(f->attrs, attrs);
    EXPECT_EQ(f->buffer, buffer);
}

// A null helpPopup or program demands a null pointer in the model, so an empty string there would
// fail. A key of 0 means that no key was given.
struct ExpectedEntry {
    const char* label;
    KeyCode hotKey;
    CommandHandler command;
    KeyCode helpKey;
    const char* helpPopup;
    const char* program;
};

// Walks the chain and the wanted list side by side. A chain that is too short stops at the ASSERT
// before it is dereferenced, and one that is too long is caught by the null check after the loop.
void expectEntries(const MenuItem* item, const std::vector<ExpectedEntry>& want) {
    for (const ExpectedEntry& e : want) {
        ASSERT_NE(item, nullptr) << "missing " << e.label;
        EXPECT_STREQ(item->label, e.label);
        EXPECT_EQ(item->hotKey, e.hotKey) << e.label;
        EXPECT_EQ(item->command, e.command) << e.label;
        EXPECT_EQ(item->helpKey, e.helpKey) << e.label;
        if (e.helpPopup)
            EXPECT_STREQ(item->helpPopup, e.helpPopup);
        else
            EXPECT_EQ(item->helpPopup, nullptr) << e.label;
        if (e.program)
            EXPECT_STREQ(item->program, e.program);
        else
            EXPECT_EQ(item->program, nullptr) << e.label;
        item = item->next;
    }
    EXPECT_EQ(item, nullptr);
}

TEST_F(ReaderTest, SampleScriptBuildsTheWholeModel) {
    ASSERT_EQ(read(sampleScript, sampleUserFile), 0);
    // The reader calls the report function on success as well, once and with code 0.
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].code, 0);

    // namesOf stops at the first node without a name, so it cannot show that the closing node
    // exists; that is checked separately below.
    EXPECT_EQ(namesOf(screenList), std::vector<std::string>{"mainScreen"});
    EXPECT_EQ(namesOf(popupList),
              (std::vector<std::string>{"popLogin", "popQuit", "popHelpQuery"}));
    // Each list ends in an empty node.
    ASSERT_NE(screenList->next, nullptr);
    EXPECT_EQ(screenList->next->name, nullptr);
    EXPECT_EQ(screenList->next->content, nullptr);
    EXPECT_EQ(screenList->next->next, nullptr);

    // The content pointer is untyped: nodes of screenList hold a Screen and nodes of popupList
    // hold a Popup, so the cast must match the list.
    auto* main = static_cast<Screen*>(screenList->content);
    EXPECT_STREQ(main->title, "Tool Launcher");
    auto items = itemsOf(main);
    // The whole menu block counts as one record, followed by the two texts and the selection.
    ASSERT_EQ(items.size(), 4u);

    ASSERT_EQ(items[0]->kind, KindMenuBar);
    // The menu bar's data is the first heading itself. Further headings hang on its next pointer
    // and do not appear among the screen's items.
    auto* tools = static_cast<MenuHeading*>(items[0]->data);
    ASSERT_NE(tools, nullptr);
    EXPECT_STREQ(tools->label, "Tools");
    EXPECT_EQ(tools->hotKey, KeyAltT);
    EXPECT_EQ(tools->helpKey, 0);
    EXPECT_EQ(tools->helpPopup, nullptr);
    expectEntries(tools->items,
                  {
                      {"Query tool", KeyAltQ, handler<1>, KeyF1, "popHelpQuery", nullptr},
                      {"Forms", KeyAltF, handler<2>, 0, nullptr, nullptr},
                      {"----------", 0, nullptr, 0, nullptr, nullptr},
                      {"Command shell", KeyAltD, handler<3>, 0, nullptr, nullptr},
                  });

    // Editor and Backup come from the user file and share the handler bound to tvmUser. What tells
    // them apart is the program string, the mode letter put directly before the command: o and
    // "edit %s, a.txt  " give "oedit %s, a.txt  ".
    MenuHeading* programs = tools->next;
    ASSERT_NE(programs, nullptr);
    EXPECT_STREQ(programs->label, "Programs");
    EXPECT_EQ(programs->hotKey, KeyAltP);
    expectEntries(programs->items,
                  {
                      {"Add program", KeyAltA, handler<14>, 0, nullptr, nullptr},
                      {"Editor", KeyAltE, handler<15>, 0, nullptr, "oedit %s, a.txt  "},
                      {"Backup", KeyAlt5, handler<15>, 0, nullptr, "ubackup c:\\data"},
                  });

    MenuHeading* options = programs->next;
    ASSERT_NE(options, nullptr);
    EXPECT_STREQ(options->label, "Options");
    EXPECT_EQ(options->hotKey, KeyAltO);
    EXPECT_EQ(options->next, nullptr);
    expectEntries(options->items, {
                                      {"New login", KeyAltN, handler<9>, 0, nullptr, nullptr},
                                      {"Network alias", KeyAltW, handler<16>, 0, nullptr, nullptr},
                                      {"About", KeyAltB, handler<12>, 0, nullptr, nullptr},
                                      {"Quit", KeyAltX, handler<13>, 0, nullptr, nullptr},
                                  });

    expectText(items[1], 12, 34, "Version 1.04"); // (80 - 12 + 1) / 2
    expectText(items[2], 24, 2, "Alt and a highlighted letter choose a menu");
    expectSelection(items[3], KeyAltX, handler<13>, nullptr);

    // popLogin: frame 8..15 x 20..61, items offset by the top-left corner.
    auto* login = static_cast<Popup*>(popupList->content);
    // The script gives the inner size, and the frame adds one line on each side: bottom is 8 + 6 +
    // 1 = 15 and right is 20 + 40 + 1 = 61. Style 1_2 is stored as 4.
    EXPECT_EQ(login->top, 8);
    EXPECT_EQ(login->left, 20);
    EXPECT_EQ(login->bottom, 15);
    EXPECT_EQ(login->right, 61);
    EXPECT_EQ(login->style, 4);
    ASSERT_NE(login->body, nullptr);
    EXPECT_EQ(login->body->title, nullptr);
    items = itemsOf(login->body);
    ASSERT_EQ(items.size(), 9u);
    // In a popup the width used for centring is right minus left, 61 - 20 = 41, and the left
    // column is added afterwards.
    expectText(items[0], 9, 20 + 18, "Log in"); // (41 - 6 + 1) / 2 = 18
    expectText(items[1], 11, 23, "User name:");
    expectField(items[2], 11, 35, 15, 15, 0, userBuf);
    expectText(items[3], 12, 23, "Password:");
    expectField(items[4], 12, 35, 15, 15, FieldInvisible, passwordBuf);
    expectText(items[5], 13, 23, "Host:");
    // The length 41 is the most that fits, as hostBuf has 42 bytes and one is kept for the
    // terminating zero. The visible width of 24 is independent of it.
    expectField(items[6], 13, 35, 24, 41, 0, hostBuf);
    // Selection labels are shifted like texts: row 8 + 6 = 14 and column 20 + 10 = 30. The
    // const_cast is needed because the text member is not const; the helper only reads it.
    TextItem loginLabel{14, 30, const_cast<char*>("Login")};
    expectSelection(items[7], KeyAltL, nullptr, &loginLabel);
    TextItem cancelLabel{14, 45, const_cast<char*>("Cancel")};
    expectSelection(items[8], KeyEsc, nullptr, &cancelLabel);

    auto* quit = static_cast<Popup*>(popupList->next->content);
    EXPECT_EQ(quit->top, 10);
    EXPECT_EQ(quit->left, 30);
    EXPECT_EQ(quit->bottom, 14);
    EXPECT_EQ(quit->right, 51);
    // This popup line names no style, and the result is the same 4 that 1_2 gives.
    EXPECT_EQ(quit->style, 4);
    items = itemsOf(quit->body);
    ASSERT_EQ(items.size(), 3u);
    expectText(items[0], 11, 30 + 6, "Quit now?"); // (21 - 9 + 1) / 2 = 6
    TextItem yes{13, 35, const_cast<char*>("Yes")};
    expectSelection(items[1], KeyAltY, nullptr, &yes);
    TextItem no{13, 42, const_cast<char*>("No")};
    expectSelection(items[2], KeyAltN, nullptr, &no);

    auto* help = static_cast<Popup*>(popupList->next->next->content);
    // Two inner rows from top 6 give 6 + 2 + 1 = 9, and fifty columns from left 10 give 10 + 50 +
    // 1 = 61.
    EXPECT_EQ(help->bottom, 9);
    EXPECT_EQ(help->right, 61);
    EXPECT_EQ(help->style, 2);
    items = itemsOf(help->body);
    ASSERT_EQ(items.size(), 2u);
    expectText(items[0], 7, 12, "Starts the query tool with the current login.");
    expectSelection(items[1], KeyEsc, nullptr, nullptr);

    EXPECT_EQ(popupList->next->next->next->name, nullptr);
}

// The fixture's directory is new and PATH names a directory that was not created, so no user file
// can be found. The mark must then be passed over without an error.
TEST_F(ReaderTest, WithoutUserFileTheMarkAddsNothing) {
    ASSERT_EQ(read(sampleScript), 0);
    auto* main = static_cast<Screen*>(screenList->content);
    auto* programs = static_cast<MenuHeading*>(main->items->data)->next;
    ASSERT_NE(programs->items, nullptr);
    EXPECT_STREQ(programs->items->label, "Add program");
    EXPECT_EQ(programs->items->next, nullptr);
}

// No user file is handed to read, so the current directory has none and the entry can only come
// from the PATH directory. The variable has to be set before read, since the search happens while
// the script is being read.
TEST_F(ReaderTest, UserFileFoundAlongPath) {
    std::string bin = dir + "/bin";
    ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
    writeFile(bin + "/" + userProgramFileName, "Calc,,o,calc\n");
    setenv("PATH", bin.c_str(), 1);
    ASSERT_EQ(read("screen s,\nmenu\nheading H, h\nitem I, i, tvmAdd\n@userdefs\n"
                   "item J, j, tvmAdd\nend menu\nend screen\n"),
              0);
    auto* heading =
        static_cast<MenuHeading*>(static_cast<Screen*>(screenList->content)->items->data);
    // Entries go after the item before the mark; the next item follows them.
    expectEntries(heading->items, {
                                      {"I", KeyAltI, handler<14>, 0, nullptr, nullptr},
                                      {"Calc", 0, handler<15>, 0, nullptr, "ocalc"},
                                      {"J", KeyAltJ, handler<14>, 0, nullptr, nullptr},
                                  });
}

// The mode between the commas is only a blank, and the program then gets the prefix u, just as if
// u had been written. The comma inside "run it, now" belongs to the command.
TEST_F(ReaderTest, UserEntryWithEmptyModeLaunchesWithoutLogin) {
    ASSERT_EQ(read("screen s,\nmenu\nheading H, h\nitem I, i, tvmAdd\n@userdefs\nend menu\n"
                   "end screen\n",
                   "Tool, t, , run it, now\n"),
              0);
    auto* heading =
        static_cast<MenuHeading*>(static_cast<Screen*>(screenList->content)->items->data);
    ASSERT_NE(heading->items->next, nullptr);
    EXPECT_STREQ(heading->items->next->program, "urun it, now");
}

// Popup frames and styles.
TEST_F(ReaderTest, PopupFramesAndStyles) {
    // Bottom is 5 + rows + 1 and right is 10 + columns + 1, so even a size of 0 by 0 gives a
    // frame, 6 and 11. A style that is absent or empty gives 4, while an unknown word gives 0
    // without an error. Names must match exactly: "2_3" is 6, but "2_3 " with a trailing blank is
    // 0.
    struct Case {
        const char* line;
        int bottom, right, style;
    } cases[] = {
        {"popup p, 5, 10, 3, 20", 9, 31, 4},        {"popup p, 5, 10, 3, 20, 2_3", 9, 31, 6},
        {"popup p, 5, 10, 3, 20, bogus", 9, 31, 0}, {"popup p, 5, 10, 3, 20, NORMAL", 9, 31, 0},
        {"popup p, 5, 10, 3, 20, 1_2_3", 9, 31, 7}, {"popup p, 5, 10, 3, 20, 1_3", 9, 31, 5},
        {"popup p, 5, 10, 3, 20, 3", 9, 31, 3},     {"popup p, 5, 10, 3, 20, 2_3 ", 9, 31, 0},
        {"popup p, 5, 10, 0, 0", 6, 11, 4},         {"popup p,5,10,3,20,", 9, 31, 4},
    };
    for (const Case& c : cases) {
        // A fresh model makes the first node of popupList the popup of the current case.
        resetScreenModel();
        ASSERT_EQ(read(std::string(c.line) + "\nend popup\n"), 0) << c.line;
        auto* p = static_cast<Popup*>(popupList->content);
        EXPECT_EQ(p->top, 5) << c.line;
        EXPECT_EQ(p->left, 10) << c.line;
        EXPECT_EQ(p->bottom, c.bottom) << c.line;
        EXPECT_EQ(p->right, c.right) << c.line;
        EXPECT_EQ(p->style, c.style) << c.line;
        // A popup without any lines still has a body; only the chain of items in it is null.
        EXPECT_EQ(p->body->items, nullptr);
    }
}

// "$VSN" becomes the version once, wherever it first stands in the text.
TEST_F(ReaderTest, VersionMarkIsFoundWhereverItStands) {
    // The cases "$$VSN" and "x$VS$VSN" have a false start directly before the real mark. A search
    // that skipped the characters of the failed attempt would run past the mark. Matching depends
    // on case, and a second mark stays as written.
    const std::pair<const char*, const char*> cases[] = {
        {"$VSN", "1.04"},
        {"a$VSN", "a1.04"},
        {"$$VSN", "$1.04"},
        {"$VS", "$VS"},
        {"x$VS$VSN", "x$VS1.04"},
        {"$VSN$VSN", "1.04$VSN"},
        {"$vsn", "$vsn"},
        {"$", "$"},
        {"ends in $VS", "ends in $VS"},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        resetScreenModel();
        ASSERT_EQ(read(std::string("screen s,\ntext 1, 2, ") + text + "\nend screen\n"), 0);
        auto items = itemsOf(static_cast<Screen*>(screenList->content));
        ASSERT_EQ(items.size(), 1u);
        expectText(items[0], 1, 2, expected);
    }
}

TEST_F(ReaderTest, TextColumnsAndVersion) {
    // Four characters more than the 80 columns used for centring, so the plain formula would give
    // a negative column: (80 - 84 + 1) / 2 is -1 in integer division.
    std::string text84(84, 'x');
    ASSERT_EQ(read("screen s,\n"
                   "text 3, CENTER, abcdefghij\n"
                   "text 4, center, " +
                   text84 +
                   "\n"
                   "text 5, CENTER , abc\n"
                   "text 6, 7, $VSN and $VSN\n"
                   "text 7,8,# not a comment, commas, kept\n"
                   "end screen\n"
                   "popup p, 5, 10, 3, 20\n"
                   "text 1, CENTER, abcde\n"
                   "text 2, CENTER, " +
                   std::string(30, 'y') +
                   "\n"
                   "end popup\n"),
              0);
    auto items = itemsOf(static_cast<Screen*>(screenList->content));
    ASSERT_EQ(items.size(), 5u);
    // (80 - 10 + 1) / 2 is 35.5, cut to 35.
    expectText(items[0], 3, 35, "abcdefghij");
    expectText(items[1], 4, 0, text84.c_str());
    expectText(items[2], 5, 0, "abc"); // "CENTER " is no CENTER: a number, 0
    expectText(items[3], 6, 7, "1.04 and $VSN");
    // Splitting stops after the second comma, so later commas stay in the text. A # starts a
    // comment only at the beginning of a line, not here.
    expectText(items[4], 7, 8, "# not a comment, commas, kept");
    items = itemsOf(static_cast<Popup*>(popupList->content)->body);
    ASSERT_EQ(items.size(), 2u);
    // Right minus left is 21, so the offset is (21 - 5 + 1) / 2 = 8 and the column 10 + 8 = 18.
    // For the 30 characters of the next text the formula gives -4; the offset is held at 0 and the
    // text starts at the popup's left column.
    expectText(items[0], 6, 18, "abcde");
    expectText(items[1], 7, 10, std::string(30, 'y').c_str());
}

// Also covers leniency at the line level: leading blanks before a keyword are skipped, and words
// after "end screen" are ignored.
TEST_F(ReaderTest, ScreenNamesAndTitles) {
    ASSERT_EQ(read("screen empty,\nend screen\nscreen spaced , Title, with comma  \nend screen\n"
                   "  screen empty, second\n end screen now\n"),
              0);
    EXPECT_EQ(namesOf(screenList), (std::vector<std::string>{"empty", "spaced ", "empty"}));
    auto* first = static_cast<Screen*>(screenList->content);
    // An absent title is an empty string for a screen, whereas the body of a popup has a null
    // title.
    ASSERT_NE(first->title, nullptr);
    EXPECT_STREQ(first->title, "");
    // Blanks before the comma are part of the name, and lookup compares the whole name, so the
    // trimmed form finds nothing.
    EXPECT_EQ(lookupByName(screenList, "spaced"), nullptr);
    ScreenList* spaced = lookupByName(screenList, "spaced ");
    ASSERT_NE(spaced, nullptr);
    EXPECT_STREQ(static_cast<Screen*>(spaced->content)->title, "Title, with comma  ");
    // The same name may be defined twice. Both stay in the list and lookup returns the earlier
    // one, here the head node.
    EXPECT_EQ(lookupByName(screenList, "empty"), screenList);
}

TEST_F(ReaderTest, SelectionKeysAndActions) {
    ASSERT_EQ(read("popup p, 2, 3, 10, 30\n"
                   "selection f10, 0\n"
                   "selection esc, 0\n"
                   "selection ALT-y, 0\n"
                   "selection ALT-7, tvmQuit, 4, CENTER, Go $VSN\n"
                   "selection F1, popup   popHelp\n"
                   "selection F2, popup popOther, 1, 1, Other\n"
                   "selection F3, 0extra\n"
                   "selection F4, tvmDos,\n"
                   "end popup\n"),
              0);
    auto items = itemsOf(static_cast<Popup*>(popupList->content)->body);
    ASSERT_EQ(items.size(), 8u);
    // Casts without checking the kind, so it relies on the popup holding nothing but selection
    // lines and on the size check above for its index.
    auto sel = [&](size_t i) { return static_cast<SelectionItem*>(items[i]->data); };
    // Key names are accepted in either case, as "f10" and "esc" show.
    EXPECT_EQ(sel(0)->key, KeyF10);
    EXPECT_EQ(sel(1)->key, KeyEsc);
    // y is the 25th letter, so its code is 24 + 24 = 48, the same as for Y.
    EXPECT_EQ(sel(2)->key, 48);
    EXPECT_EQ(sel(3)->key, KeyAlt7);
    EXPECT_EQ(sel(3)->command, handler<13>);
    ASSERT_NE(sel(3)->label, nullptr);
    EXPECT_EQ(sel(3)->label->row, 6);
    EXPECT_EQ(sel(3)->label->col, 3); // CENTER reads as column 0 here
    // The version mark is replaced in text lines but not in selection labels.
    EXPECT_STREQ(sel(3)->label->text, "Go $VSN");
    // An action of the form "popup name" sets the flag and stores the name, leaving the command
    // null. Extra blanks before the name are skipped.
    EXPECT_EQ(sel(4)->flags, SelectionOpensPopup);
    EXPECT_EQ(sel(4)->command, nullptr);
    EXPECT_STREQ(sel(4)->popupName, "popHelp");
    EXPECT_EQ(sel(4)->label, nullptr);
    EXPECT_STREQ(sel(5)->popupName, "popOther");
    ASSERT_NE(sel(5)->label, nullptr);
    EXPECT_EQ(sel(5)->label->row, 3);
    EXPECT_EQ(sel(5)->label->col, 4);
    // An action that begins with 0 counts as no action, so "0extra" is neither an unknown command
    // nor a popup.
    EXPECT_EQ(sel(6)->flags, 0);
    EXPECT_EQ(sel(6)->command, nullptr);
    EXPECT_EQ(sel(7)->command, handler<3>);
    // A comma with nothing after it is the same as no label.
    EXPECT_EQ(sel(7)->label, nullptr);
}

TEST_F(ReaderTest, FieldLengthsAndAttributes) {
    ASSERT_EQ(read("screen s,\n"
                   "field 1, 2, 8, fldHostStr, 15, CAPS, NOU\n"
                   "field 1, 2, 8, fldHostStr, CAPS\n"
                   "field 1, 2, 8, fldHostStr\n"
                   "field 1, 2, 8, fldHostStr,\n"
                   "field 1, 2, 8, fldHostStr, 12,\n"
                   "field 1, 2, 20, fldUserName\n"
                   "field 1, 2, 4, fldSmall, 40, int\n"
                   "end screen\n"),
              0);
    auto items = itemsOf(static_cast<Screen*>(screenList->content));
    ASSERT_EQ(items.size(), 7u);
    // Attributes may follow one another and their bits are combined.
    expectField(items[0], 1, 2, 8, 15, FieldCaps | FieldNoUpdate, hostBuf);
    // With a word in place of the length, the length falls back to the width, 8, and the word is
    // read as an attribute. The next two lines check the same fallback with nothing there and with
    // a bare comma.
    expectField(items[1], 1, 2, 8, 8, FieldCaps, hostBuf);
    expectField(items[2], 1, 2, 8, 8, 0, hostBuf);
    expectField(items[3], 1, 2, 8, 8, 0, hostBuf);
    expectField(items[4], 1, 2, 8, 12, 0, hostBuf);
    // Lengths beyond the bound buffer are held to it.
    expectField(items[5], 1, 2, 20, 15, 0, userBuf);
    // smallBuf has 6 bytes, so 40 becomes 5. In the case above, the fallback length 20 is cut to
    // 15 in the same way, while the width stays 20.
    expectField(items[6], 1, 2, 4, 5, FieldInteger, smallBuf);
}

TEST_F(ReaderTest, AttributeAbbreviations) {
    // An abbreviation must be long enough to be unambiguous: NO could be NOUPDATE or NOHILITE, so
    // it fails, while NOU and NOH pass. ALPHA and ALPHAB mean alphabetic, and only the N in ALPHAN
    // changes that. Extra characters after the full word fail too, a trailing blank included.
    struct Case {
        const char* word;
        uint16_t bit; // 0: error 10
    } cases[] = {
        {"NOU", FieldNoUpdate},
        {"noupdate", FieldNoUpdate},
        {"NOH", FieldNoHilite},
        {"NoHiLiTe", FieldNoHilite},
        {"INV", FieldInvisible},
        {"C", FieldCaps},
        {"caps", FieldCaps},
        {"INT", FieldInteger},
        {"ALPHA", FieldAlphabetic},
        {"ALPHAB", FieldAlphabetic},
        {"ALPHAN", FieldAlphanum},
        {"alphanum", FieldAlphanum},
        {"$", FieldDollarAlphanum},
        {"$_ALPHANUM", FieldDollarAlphanum},
        {"IN", 0},
        {"NO", 0},
        {"ALPH", 0},
        {"CAPSX", 0},
        {"NOUPDATEX", 0},
        {"CAPS ", 0},
        {"X", 0},
        {"0", 0},
    };
    for (const Case& c : cases) {
        resetScreenModel();
        reports.clear();
        // The length 3 is written out so that the word stands where an attribute is expected;
        // otherwise "0" could pass for a length.
        std::string line = std::string("field 1, 1, 5, fldSmall, 3, ") + c.word;
        int16_t code = read("screen s,\n" + line + "\nend screen\n");
        if (c.bit == 0) {
            EXPECT_EQ(code, 10) << c.word;
            continue;
        }
        ASSERT_EQ(code, 0) << c.word;
        auto* f = static_cast<FieldItem*>(static_cast<Screen*>(screenList->content)->items->data);
        EXPECT_EQ(f->attrs, c.bit) << c.word;
    }
}

TEST_F(ReaderTest, HelpKeysAndHotKeys) {
    ASSERT_EQ(read("screen s,\nmenu\n"
                   "heading One, o, F12, popA\n"
                   "item Sep, , tvmDos, F11, popB\n"
                   "item Lower, q, tvmDos, ALT-h, popC\n"
                   "item Bare, 9x, tvmDos, F, popD\n"
                   "item F zero, Z, tvmDos, f0, popE\n"
                   "heading Two, , ALT-2, popF \n"
                   "item ---, zz, anything\n"
                   "end menu\nend screen\n"),
              0);
    auto* one = static_cast<MenuHeading*>(static_cast<Screen*>(screenList->content)->items->data);
    EXPECT_EQ(one->hotKey, KeyAltO);
    // Help keys are computed as number + KeyF1 - 1 without a range check, unlike the keys of
    // selections. With KeyF1 at 5, F12 gives 12 + 5 - 1 = 16.
    EXPECT_EQ(one->helpKey, 16);
    EXPECT_STREQ(one->helpPopup, "popA");
    // F11 comes out as 15, which is also the code of KeyEsc, and both a bare F and f0 give 4, one
    // below KeyF1. Only the first character of a hot key counts, so "9x" is Alt-9.
    expectEntries(one->items, {
                                  {"Sep", 0, handler<3>, KeyEsc, "popB", nullptr},
                                  {"Lower", KeyAltQ, handler<3>, KeyAltH, "popC", nullptr},
                                  {"Bare", KeyAlt9, handler<3>, 4, "popD", nullptr},
                                  {"F zero", KeyAltZ, handler<3>, 4, "popE", nullptr},
                              });
    MenuHeading* two = one->next;
    ASSERT_NE(two, nullptr);
    EXPECT_EQ(two->hotKey, 0);
    EXPECT_EQ(two->helpKey, KeyAlt2);
    // The popup name is the last part of the line, so its trailing blank is kept.
    EXPECT_STREQ(two->helpPopup, "popF ");
    // A separator takes no command, whatever is written there.
    expectEntries(two->items, {{"---", KeyAltZ, nullptr, 0, nullptr, nullptr}});
}

TEST_F(ReaderTest, LinesAreCutAt254Characters) {
    // 254 characters: a text of 243, then "end screen" as a line of its own.
    std::string prefix = "text 1, 1, ";
    std::string text(254 - prefix.size(), 'x');
    // No line end stands between the text and "end screen". With a limit one higher, the e would
    // join the text and the screen would not be closed.
    ASSERT_EQ(read("screen s,\n" + prefix + text + "end screen\n"), 0);
    auto items = itemsOf(static_cast<Screen*>(screenList->content));
    ASSERT_EQ(items.size(), 1u);
    expectText(items[0], 1, 1, text.c_str());
    EXPECT_EQ(screenList->next->name, nullptr); // the screen was closed
}

TEST_F(ReaderTest, Utf8LinesAreDecodedAndCountedAsCharacters) {
    // Each box character is three bytes in the file and one character here.
    std::string box = "\u250C\u2500\u2500\u2510"; // ┌──┐
    std::string prefix = "text 2, 1, ";
    std::string longBox;
    // These 243 characters take 729 bytes in the file, so a limit counted in bytes would cut the
    // line far too early.
    for (size_t i = 0; i < 254 - prefix.size(); ++i)
        longBox += "\u2550"; // ═
    ASSERT_EQ(read("screen s, \u2502Title\u2502\r\ntext 1, CENTER, " + box + "\r\n" + prefix +
                   longBox + "end screen\r\n"),
              0);
    auto* s = static_cast<Screen*>(screenList->content);
    // Decoded characters are stored as one byte each, with the values of code page 437, where the
    // vertical bar is 0xB3.
    EXPECT_STREQ(s->title, "\xB3Title\xB3");
    auto items = itemsOf(s);
    ASSERT_EQ(items.size(), 2u);
    // Centring uses the four decoded characters; counting the twelve bytes of the file would give
    // (80 - 12 + 1) / 2 = 34 instead of 38.
    expectText(items[0], 1, 38, "\xDA\xC4\xC4\xBF"); // (80 - 4 + 1) / 2
    expectText(items[1], 2, 1, std::string(254 - prefix.size(), '\xCD').c_str());
    EXPECT_EQ(screenList->next->name, nullptr);
}

TEST_F(ReaderTest, DosTextRules) {
    // CR LF line ends, blank and comment lines, leading white space of every
    // kind, and Ctrl-Z ending the file.
    ASSERT_EQ(read("\r\n   \t\r\n \v\f# comment\r\nscreen s, T\r\n\ttext 1, 1, a\r\nend screen\r\n"
                   "\x1A"
                   "garbage\r\n"),
              0);
    auto items = itemsOf(static_cast<Screen*>(screenList->content));
    ASSERT_EQ(items.size(), 1u);
    expectText(items[0], 1, 1, "a");
}

TEST_F(ReaderTest, NumbersReadAsDecimalConversionAndStoredIn16Bits) {
    ASSERT_EQ(read("screen s,\ntext  +7x, -3, a\ntext abc, 65539, b\nend screen\n"), 0);
    auto items = itemsOf(static_cast<Screen*>(screenList->content));
    ASSERT_EQ(items.size(), 2u);
    // Reading stops at the x, and a negative column is kept as it is.
    expectText(items[0], 7, -3, "a");
    // A word without digits reads as 0, and 65539 - 65536 leaves 3 in 16 bits.
    expectText(items[1], 0, 3, "b");
}

// Every number of a line is read as strtol reads it in base 10 and kept in
// 16 bits: text rows, F keys of selections (valid 1 to 10) and help keys.
TEST_F(ReaderTest, NumbersAreReadAsTheCLibraryReadsThem) {
    // Several values lie at or beyond the ends of a 16-bit or 64-bit number. The last one is 2 to
    // the power 64 plus 5: a reader that let the sum wrap in 64 bits would see 5, but strtol stops
    // at the largest long.
    const char* numbers[] = {"0",
                             "12",
                             "  7",
                             "\t4",
                             "+5",
                             "-3",
                             "-0",
                             "007",
                             "12abc",
                             "3x",
                             "45 ",
                             "abc",
                             "",
                             "- 3",
                             "+-3",
                             "0x1F",
                             "32767",
                             "32768",
                             "65539",
                             "-32769",
                             "9223372036854775807",
                             "9223372036854775808",
                             "-9223372036854775808",
                             "-9223372036854775809",
                             "99999999999999999999",
                             "-99999999999999999999",
                             "18446744073709551621"};
    for (const char* n : numbers) {
        SCOPED_TRACE(std::string("\"") + n + "\"");
        // Taking the expected value from strtol itself keeps the table right whatever the size of
        // long.
        long expected = std::strtol(n, nullptr, 10);
        resetScreenModel();
        // One script puts the number in three places: the row of a text, the help key of a heading
        // and the key of a selection.
        std::string script = std::string("screen s,\ntext ") + n + ", 1, a\nmenu\nheading H, , F" +
                             n + ", popH\nitem I, , tvmQuil\nend menu\nselection F" + n +
                             ", 0\nend screen\n";
        // The range is judged on the full number, before it is cut to 16 bits: 65539 must fail
        // with code 7 although its low 16 bits are 3. The selection alone causes the failure, as
        // help keys have no such limit.
        bool validKey = expected >= 1 && expected <= 10;
        ASSERT_EQ(read(script), validKey ? 0 : 7);
        if (!validKey) continue;
        auto items = itemsOf(static_cast<Screen*>(screenList->content));
        ASSERT_EQ(items.size(), 3u);
        expectText(items[0], static_cast<int16_t>(expected), 1, "a");
        auto* heading = static_cast<MenuHeading*>(items[1]->data);
        EXPECT_EQ(heading->helpKey, static_cast<int16_t>(expected + KeyF1 - 1));
        EXPECT_EQ(static_cast<SelectionItem*>(items[2]->data)->key, expected + KeyF1 - 1);
    }
    // Outside the F keys' range the text rows still follow the library.
    for (const char* n : numbers) {
        SCOPED_TRACE(std::string("\"") + n + "\"");
        resetScreenModel();
        ASSERT_EQ(read(std::string("screen s,\ntext ") + n + ", " + n + ", a\nend screen\n"), 0);
        auto items = itemsOf(static_cast<Screen*>(screenList->content));
        ASSERT_EQ(items.size(), 1u);
        int16_t expected = static_cast<int16_t>(std::strtol(n, nullptr, 10));
        expectText(items[0], expected, expected, "a");
    }
}

TEST_F(ReaderTest, EmptyScriptLeavesEmptyListsAndReportsGoodEnd) {
    reportResult = 42; // whatever the callback says is the result
    EXPECT_EQ(read("# nothing here\n\n"), 42);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].code, 0);
    // An empty list is one node without a name, not a null pointer, so the code that walks it can
    // start at the head.
    EXPECT_EQ(screenList->name, nullptr);
    EXPECT_EQ(screenList->next, nullptr);
    EXPECT_EQ(popupList->name, nullptr);
    EXPECT_EQ(lookupByName(screenList, "mainScreen"), nullptr);
}

TEST_F(ReaderTest, RecordsThePopupListItWasGiven) {
    // The reader sets the global popupList to the list it is given, so the fixture's own list must
    // be remembered first.
    ScreenList* first = popupList;
    ScreenList other{};
    writeFile("tolvan.scr", "popup x, 1, 1, 1, 1\nend popup\n");
    FILE* f = std::fopen("tolvan.scr", "rb");
    ASSERT_NE(f, nullptr);
    // Called directly because the fixture's read passes the global list, which could not show that
    // the pointer changes.
    EXPECT_EQ(readScreenScript(f, screenList, &other, commands, fields, recordReport), 0);
    std::fclose(f);
    EXPECT_EQ(popupList, &other);
    EXPECT_STREQ(other.name, "x");
    // TearDown resets the model after this function has ended, when the local node no longer
    // exists, so popupList must not still point at it.
    popupList = first;
}

TEST(KeyCharacters, CodesAndLettersBack) {
    // Digits have the codes 50 to 59 and letters start at 24, with upper and lower case sharing a
    // code. The way back therefore gives the capital: h becomes 31, and 31 becomes H.
    struct Case {
        char c;
        KeyCode code;
        char back;
    } cases[] = {
        {'0', 50, '0'}, {'9', 59, '9'}, {'A', 24, 'A'}, {'a', 24, 'A'},
        {'z', 49, 'Z'}, {'Z', 49, 'Z'}, {'h', 31, 'H'}, {'y', 48, 'Y'},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(keyCharacterCode(c.c), c.code) << c.c;
        EXPECT_EQ(hotKeyLetter(c.code), c.back) << c.c;
    }
    // Other characters are not checked: 24 + (code - 'a').
    EXPECT_EQ(keyCharacterCode('-'), 24 + ('-' - 'a'));
    // The character must be taken as unsigned: 0x82 is 130, which gives 24 + 33 = 57. As a signed
    // char it would be -126 and give a negative code.
    EXPECT_EQ(keyCharacterCode('\x82'), 24 + (0x82 - 'a'));
    // Code 0 stands for no hot key and gives the zero character instead of a letter.
    EXPECT_EQ(hotKeyLetter(0), 0);
}

} // namespace

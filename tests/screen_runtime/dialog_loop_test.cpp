// The dialog loop driven by queued keystrokes: results of selections, the
// focus, letters and Alt letters, Enter, popups from selections and help
// keys, commands and their arguments, trimming, menu navigation, hot keys,
// Alt-F1 and the cursor shape around commands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model_builder.h"
#include "support/memory_device.h"
#include "screen_runtime/dialog.h"
#include "support/screen_text.h"
#include "terminal/terminal.h"

namespace {

// Scripts of keys and pastes are queued, a screen or popup built through the model helpers is run,
// and the outcome is read from the returned key, the field buffers, the recorded command calls and
// the in-memory device. A run ends in one of two ways: a selection ends the dialog, or the queue
// runs dry and KeyQueueEmpty leaves it in the middle of a wait, so that focus and cursor can be
// inspected. Queue, recorded calls, observer and hook are shared globals, so tests that loop over
// a table reset them between rows, then queue the input, then run.
constexpr int16_t runMode = modeDraw | modeInteract;

struct DialogTest : ::testing::Test {
    // The framework calls this once per test, not once per table row, which is why looping tests
    // call startRuntimeTest() again themselves.
    void SetUp() override { startRuntimeTest(); }
};

// Runs until a selection ends the dialog; every queued key must be used.
KeyCode runToEnd(Screen* screen, std::string_view keys, int16_t mode = runMode) {
    queueScript(keys);
    KeyCode r = runDialog(screen, mode);
    // The read position reaches the queue's length only if the last key was consumed, so a dialog
    // that ends one key too early fails here even when its result is right.
    EXPECT_EQ(memoryDeviceState.next, memoryDeviceState.codes.size()) << "keys left over";
    EXPECT_EQ(styleDepth, 0);
    return r;
}

// Runs until the keys run out, with the dialog in the state they left.
void runUntilKeysEnd(Screen* screen, std::string_view keys) {
    queueScript(keys);
    // Leaving by exception means no selection has ended the dialog: buffers still hold what was
    // typed, untrimmed, and the device shows the last picture presented before the wait.
    EXPECT_THROW(runDialog(screen, runMode), KeyQueueEmpty);
}

// Labels come back in the order the commands ran. A selection's command is called with a null
// item, so it appears as "(selection)", which keeps it apart from menu entries in the same list.
std::vector<std::string> calledLabels() {
    std::vector<std::string> labels;
    for (const auto& c : model::calls)
        labels.push_back(c.item ? c.item->label : "(selection)");
    return labels;
}

TEST_F(DialogTest, PopupWithOnlyAnUnlabelledEscSelection) {
    auto p = model::popup("popMsg", 20, 8, 59, 12, 5);
    p.text(22, 10, "Done.");
    p.selection(KeyEsc);
    // With no label there is nothing to focus, and no selection matches the keys before Esc. They
    // must all be swallowed without ending the popup; the check of the queue position shows that
    // Esc was the one that did.
    queueScript("ab <Enter><Tab><Down><F1><AltA><BS><Left><Esc>");
    EXPECT_EQ(runPopup("popMsg", popupList), KeyEsc);
    EXPECT_EQ(memoryDeviceState.next, memoryDeviceState.codes.size());
    EXPECT_EQ(memoryDeviceState.presentedShape, 0x2020) << "no focus: cursor hidden";
}

// No key is queued, so a dialog that tried to read one would not return normally. The last screen
// does have a selection, but without modeInteract it is drawn and left at once.
TEST_F(DialogTest, ScreensWithNothingToRunReturnAtOnce) {
    auto s = model::screen("mainScreen", "Only text");
    s.text(3, 3, "Nothing to pick");
    EXPECT_EQ(runDialog(s.screen, runMode), 0);
    EXPECT_EQ(runDialog(s.screen, modeInteract), 0);
    auto t = model::screen("second", "With selection");
    t.selection(KeyEsc);
    EXPECT_EQ(runDialog(t.screen, modeDraw), 0) << "drawn only";
    EXPECT_EQ(memoryDeviceState.next, 0u);
}

// A login-like popup: two fields and labelled selections that end it.
struct LoginPopup {
    // The popup's fields write straight into these arrays, so the object has to stay where it was
    // built until the run is over. The fields take 10 characters, which leaves room for the
    // terminator.
    char user[16] = "";
    char password[16] = "";
    FieldItem* userField;
    FieldItem* passwordField;
    LoginPopup() {
        auto p = model::popup("popLogin", 10, 5, 60, 15, 4);
        p.text(12, 7, "User:");
        userField = p.field(20, 7, 10, user);
        p.text(12, 9, "Password:");
        passwordField = p.field(22, 9, 10, password, -1, FieldInvisible);
        p.selection(KeyAltL, "Login", 20, 12);
        p.selection(KeyAltQ, "Quit", 30, 12);
        // Without a label this selection answers to its key but takes no part in the focus order,
        // which is user, password, Login, Quit.
        p.selection(KeyEsc);
    }
};

// Enter in a field moves to the next item and Enter on a selection picks it: in the first row the
// first two Enters go from user to password to Login, and the third returns KeyAltL. Moving up
// from the first field wraps, so "x<Up><Up>q" passes Quit, stops on Login, and there the plain q
// counts as Alt-Q.
TEST_F(DialogTest, LettersGoIntoFieldsAltLettersAndEnterPickSelections) {
    struct Case {
        const char* keys;
        KeyCode result;
        const char* user;
        const char* password;
    } cases[] = {
        {"scott<Enter>tiger<Enter><Enter>", KeyAltL, "scott", "tiger"},
        {"l<AltL>", KeyAltL, "l", ""},
        {"q<AltQ>", KeyAltQ, "q", ""},
        {"ab<Tab>cd<Down><Down><Enter>", KeyAltQ, "ab", "cd"},
        {"ab<Down><Down>l", KeyAltL, "ab", ""}, // a letter on a selection acts as Alt
        {"<Down><Down><Down>Q", KeyAltQ, "", ""},
        {"x<Up><Up>q", KeyAltQ, "x", ""},
        {"<Down><Down><Right><Enter>", KeyAltQ, "", ""},
        {"<Down><Down><Right><Left><Enter>", KeyAltL, "", ""},
        {"<Down><Down> <Enter>", KeyAltQ, "", ""},             // a blank moves on
        {"<Down><Down><BS>x<Enter><Enter>", KeyAltL, "", "x"}, // on a selection: back
        {"a  <Esc>", KeyEsc, "a", ""},
    };
    for (const Case& c : cases) {
        // Every row starts from a fresh runtime and a fresh popup, so text typed in one row cannot
        // show up in the next.
        startRuntimeTest();
        SCOPED_TRACE(c.keys);
        LoginPopup login;
        queueScript(c.keys);
        EXPECT_EQ(runPopup("popLogin", popupList), c.result) << c.keys;
        EXPECT_EQ(memoryDeviceState.next, memoryDeviceState.codes.size()) << c.keys;
        EXPECT_STREQ(login.user, c.user) << c.keys;
        EXPECT_STREQ(login.password, c.password) << c.keys;
        EXPECT_EQ(styleDepth, 0);
    }
}

// Which item has the focus when the keys run out: a highlighted label or
// the cursor in a field.
std::string focusAfter(Screen* screen, std::string_view keys) {
    restartTerminal();
    runUntilKeysEnd(screen, keys);
    // The shape 0x2020 is the hidden cursor, shown when no field has the focus. Any other shape
    // means the cursor stands in a field, and its position names that field.
    if (memoryDeviceState.presentedShape != 0x2020)
        return "field@" + std::to_string(memoryDeviceState.presentedRow) + "," +
               std::to_string(memoryDeviceState.presentedCol);
    std::string focused;
    // Looks at column 5 alone, so labels in screens passed here must start there. Hits are joined
    // rather than returned at the first one: two highlighted rows, or none, give a string that
    // matches no expected focus.
    for (int row = 2; row <= 25; ++row)
        if (attrAt(5, row) == styleAttr(1)) focused += "sel@" + std::to_string(row);
    return focused;
}

// There are three stops: the field in row 3, the label in row 6 and the field in row 8. Four steps
// up from row 3 give 8, 6, 3, 8. With no menu headings, Tab and back-Tab move the focus just as
// Down and Up do.
TEST_F(DialogTest, FocusOrderSkipsNoUpdateAndWrapsAround) {
    char a[12] = "", b[12] = "fixed", c[12] = "";
    auto s = model::screen("mainScreen", "");
    s.field(5, 3, 8, a);
    s.field(5, 4, 8, b, -1, FieldNoUpdate);
    s.selection(KeyF2); // no label: never focused
    s.selection(KeyAltO, "Ok", 5, 6);
    s.text(5, 7, "text");
    s.field(5, 8, 8, c);
    s.selection(KeyF10);
    struct Case {
        const char* keys;
        const char* focus;
    } cases[] = {
        {"", "field@3,5"},
        {"<Down>", "sel@6"},
        {"<Down><Down>", "field@8,5"},
        {"<Down><Down><Down>", "field@3,5"},
        {"<Up>", "field@8,5"},
        {"<Up><Up>", "sel@6"},
        {"<Up><Up><Up><Up>", "field@8,5"},
        {"<Tab><Tab>", "field@8,5"},
        {"<BTab>", "field@8,5"},
        {"<Enter>", "sel@6"},
    };
    for (const Case& k : cases) {
        // The same screen is run again for each row, and each expected value counts from the first
        // field, so a new run must start the focus there wherever the previous one was cut off.
        EXPECT_EQ(focusAfter(s.screen, k.keys), k.focus) << k.keys;
        EXPECT_STREQ(b, "fixed");
    }
}

TEST_F(DialogTest, OneFocusableFieldGetsItsCursorBackOnTheFirstCell) {
    char a[12] = "";
    auto s = model::screen("mainScreen", "");
    // The field shows 4 cells but holds up to 10 characters, so typing "abcdef" scrolls it. As the
    // single focusable item it is also its own neighbour: Down, Up and Enter leave it and come
    // straight back, which must reset the scroll and show "abcd" again.
    FieldItem* f = s.field(5, 3, 4, a, 10);
    s.selection(KeyF10);
    for (const char* keys : {"abcdef<Down>", "abcdef<Up>", "abcdef<Enter>"}) {
        restartTerminal();
        // The buffer outlives a run, so without clearing it the second script would type over the
        // text of the first.
        std::memset(a, 0, sizeof a);
        runUntilKeysEnd(s.screen, keys);
        EXPECT_EQ(f->scroll, 0) << keys;
        EXPECT_EQ(memoryDeviceState.presentedCol, 5) << keys;
        EXPECT_EQ(rowText(3, 5, 8), "abcd") << keys;
        EXPECT_STREQ(a, "abcdef");
    }
}

TEST_F(DialogTest, SelectionsOpenPopupsByKeyAndByEnterAndTheDialogGoesOn) {
    auto s = model::screen("mainScreen", "");
    s.popupSelection(KeyF5, "popHelp", "Help", 5, 5);
    s.selection(KeyF10);
    auto help = model::popup("popHelp", 30, 5, 60, 10, 6);
    help.selection(KeyF2, nullptr, 0, 0, model::recordCommand);
    help.selection(KeyEsc);
    // No popup of this name is built. F6 must then do nothing and leave the dialog running, so
    // that the F10 after it still ends it.
    s.popupSelection(KeyF6, "popNowhere");
    // The observer's text is stored as the note of a recorded call. Reading the attribute at the
    // popup's top left corner while the command runs proves that the popup was on the screen at
    // that moment.
    model::observer = [](MenuItem*) { return std::to_string(attrAt(30, 5)); };

    // F5 opens the popup by its key, F2 runs its command, and Esc closes it. Enter then opens it
    // again through the focused "Help" label, which gives the second call.
    EXPECT_EQ(runToEnd(s.screen, "<F5><F2><Esc><Enter><F2><Esc><F6><F10>"), KeyF10);
    ASSERT_EQ(model::calls.size(), 2u);
    EXPECT_EQ(model::calls[0].item, nullptr);
    EXPECT_EQ(model::calls[0].note, std::to_string(styleAttr(6)));
    EXPECT_EQ(attrAt(5, 5), styleAttr(1)) << "the focus is unchanged";
}

TEST_F(DialogTest, SelectionCommandsGetNullAndTrimmedFields) {
    char a[12] = "", b[12] = "pre  ";
    auto s = model::screen("mainScreen", "");
    s.field(5, 3, 8, a);
    s.field(5, 4, 8, b, -1, FieldNoUpdate);
    s.selection(KeyF2, nullptr, 0, 0, model::recordCommand);
    s.selection(KeyF10);
    // The note captures both buffers as the command sees them. They are already trimmed at that
    // point, including the field that cannot be edited.
    model::observer = [&](MenuItem*) { return std::string(a) + "|" + b; };

    // Trimming shortens the text to "ab" but leaves the cursor behind the two blanks, so "cd"
    // lands in the fifth and sixth cells. The blank typed after it is removed when F10 ends the
    // dialog.
    EXPECT_EQ(runToEnd(s.screen, "ab  <F2>cd <F10>"), KeyF10);
    ASSERT_EQ(model::calls.size(), 1u);
    EXPECT_EQ(model::calls[0].item, nullptr);
    EXPECT_EQ(model::calls[0].note, "ab|pre");
    EXPECT_STREQ(a, "ab  cd") << "typing goes on at the cursor, blanks fill the gap";
    EXPECT_STREQ(b, "pre");
}

TEST_F(DialogTest, FieldsAreTrimmedWhenTheDialogEnds) {
    char a[12] = "";
    auto p = model::popup("popAsk", 10, 5, 40, 10, 4);
    p.field(12, 7, 10, a);
    p.selection(KeyEsc);
    // Trailing blanks go; the leading one and the two inside the text stay. Ending with Esc trims
    // just as any other selection does.
    queueScript(" x  y   <Esc>");
    EXPECT_EQ(runPopup("popAsk", popupList), KeyEsc);
    EXPECT_STREQ(a, " x  y");
}

// A command that repaints the whole main screen while the dialog is still running it. It returns 0
// and the dialog goes on: the test that uses it still needs F10 to finish.
int16_t redrawMainScreen(MenuItem* item) {
    model::recordCommand(item);
    showScreen("mainScreen", screenList, modeDraw);
    return 0;
}

// A main screen with three headings and an exit selection on F10.
struct MenuScreen {
    model::Items s;
    MenuHeading *file, *tools, *user;
    MenuItem *open, *save, *quillet, *shell, *forms, *prog1, *prog2;
    MenuScreen() {
        s = model::screen("mainScreen", "Main");
        file = s.heading("File", KeyAltF);
        open = model::item(file, "Open", KeyAltO, model::recordCommand);
        model::item(file, "-");
        save = model::item(file, "Save", KeyAltS, model::recordCommand);
        // A separator as the last entry checks that wrapping upwards lands on "Save" and not on
        // the line below it.
        model::item(file, "-");
        tools = s.heading("Tools", KeyAltT);
        quillet = model::item(tools, "Quillet", KeyAltQ, model::recordCommand);
        // Alt-S is also the key of "Save" under File. That is no clash, since an open pull-down
        // looks for hot keys among its own entries.
        shell = model::item(tools, "Shell", KeyAltS, redrawMainScreen);
        forms = model::item(tools, "Forms", KeyAltS, model::recordCommand); // hot key taken
        user = s.heading("User", KeyAltU);
        model::item(user, "Add program", KeyAltA, model::recordCommand);
        prog1 = model::item(user, "Prog one", KeyAlt1, model::recordCommand);
        prog2 = model::item(user, "Prog two", KeyAlt2, model::recordCommand);
        // This selection has no label, so until a test adds a field nothing on the screen has the
        // focus and plain letters act as Alt letters.
        s.selection(KeyF10);
    }
};

// Headings wrap both ways: four Tabs open File, Tools, User and File again. In the last row the
// menu starts over at File after a command has run, so two more Tabs reach Tools. A blank works
// like Right and Backspace like Left.
TEST_F(DialogTest, MenuNavigationWrapsAroundHeadingsAndItems) {
    struct Case {
        const char* keys;
        std::vector<std::string> ran;
    } cases[] = {
        {"<Tab><Down><Enter>", {"Open"}},
        {"<Tab><Tab><Down><Enter>", {"Quillet"}},
        {"<Tab><Tab><Tab><Tab><Down><Enter>", {"Open"}},
        {"<BTab><Down><Enter>", {"Add program"}},
        {"<Tab><BTab><Down><Enter>", {"Add program"}},
        {"<BTab><BTab><Down><Enter>", {"Quillet"}},
        {"<Right><Right><Down><Enter>", {"Quillet"}},
        {"<Left><Down><Enter>", {"Add program"}},
        {" <Down><Enter>", {"Open"}},
        {"<BS><Down><Enter>", {"Add program"}},
        {"<Tab><Down><Down><Enter>", {"Save"}},       // the separator is skipped
        {"<Tab><Down><Down><Down><Enter>", {"Open"}}, // only a separator follows
        {"<Tab><Up><Enter>", {"Save"}},               // trailing separator not counted
        {"<Tab><Up><Up><Enter>", {"Open"}},
        {"<Tab><Tab><Up><Up><Up><Up><Enter>", {"Forms"}},
        {"<Tab><Enter>", {}}, // nothing highlighted: only closes
        {"<Tab><Down><Esc><Enter>", {}},
        {"<Tab><Down><Tab><Enter>", {}}, // a new pull-down starts unhighlighted
        {"<Tab><Down><Enter><Tab><Tab><Down><Enter>", {"Open", "Quillet"}},
    };
    for (const Case& c : cases) {
        startRuntimeTest();
        MenuScreen m;
        // Drawing is done once here and the run below is given modeInteract alone. The dialog
        // therefore never repaints the screen itself, and an equal snapshot proves that it put
        // back what its pull-downs had covered.
        runDialog(m.s.screen, modeDraw);
        auto drawn = gridSnapshot();
        std::string keys = std::string(c.keys) + "<F10>";
        EXPECT_EQ(runToEnd(m.s.screen, keys, modeInteract), KeyF10) << c.keys;
        EXPECT_EQ(calledLabels(), c.ran) << c.keys;
        EXPECT_EQ(gridSnapshot(), drawn) << c.keys << ": every pull-down put back";
    }
}

TEST_F(DialogTest, MenuItemCommandsGetTheirItem) {
    MenuScreen m;
    // The first Down highlights "Quillet", the second "Shell", whose command redraws the screen
    // underneath the open pull-down.
    EXPECT_EQ(runToEnd(m.s.screen, "<AltT><Down><Down><Enter><F10>"), KeyF10);
    ASSERT_EQ(model::calls.size(), 1u);
    EXPECT_EQ(model::calls[0].item, m.shell);
    EXPECT_EQ(attrAt(9, 1), styleAttr(2)) << "closed after the command redrew the screen";
    // The frame of the Tools pull-down starts in column 9, row 2, so this cell lies inside it. The
    // background character shows that nothing of the box was left behind or painted back.
    EXPECT_EQ(charAt(10, 3), 176);
}

// With no pull-down open, Alt letters choose a heading; with one open they are matched against its
// entries alone. So in "<AltF><AltT><Enter>" the second key finds nothing under File, and Enter,
// with nothing highlighted, just closes the pull-down before F10 ends the dialog.
TEST_F(DialogTest, HotKeys) {
    struct Case {
        const char* keys;
        std::vector<std::string> ran;
    } cases[] = {
        {"<AltT><AltQ>", {"Quillet"}},
        {"tq", {"Quillet"}}, // plain letters while no field has the focus
        {"TQ", {"Quillet"}},
        {"<AltT>s", {"Shell"}}, // two items with one hot key: the first runs
        {"<AltU>2", {"Prog two"}},
        {"<AltU><Alt2>", {"Prog two"}},
        {"<AltF><AltQ><Esc>", {}},   // no such item: nothing, the pull-down stays
        {"<AltF><AltT><Enter>", {}}, // with a pull-down open Alt looks at items only
        {"<AltT><Down><AltF><AltQ>", {"Quillet"}},
        {"<AltZ>", {}},
    };
    for (const Case& c : cases) {
        startRuntimeTest();
        MenuScreen m;
        std::string keys = std::string(c.keys) + "<F10>";
        EXPECT_EQ(runToEnd(m.s.screen, keys), KeyF10) << c.keys;
        EXPECT_EQ(calledLabels(), c.ran) << c.keys;
    }
}

TEST_F(DialogTest, WithAFieldFocusedLettersGoToTheFieldAndAltKeysToTheMenu) {
    MenuScreen m;
    char a[12] = "";
    m.s.field(5, 5, 8, a);
    EXPECT_EQ(runToEnd(m.s.screen, "tq<AltT><AltQ><F10>"), KeyF10);
    EXPECT_STREQ(a, "tq");
    EXPECT_EQ(calledLabels(), std::vector<std::string>{"Quillet"});

    // The second half needs its own start: the recorded calls are global and still contain
    // "Quillet" from the first.
    startRuntimeTest();
    MenuScreen n;
    char b[12] = "";
    n.s.field(5, 5, 8, b);
    // On the field's first cell Backspace opens the last heading.
    EXPECT_EQ(runToEnd(n.s.screen, "<BS><Down><Enter><F10>"), KeyF10);
    EXPECT_EQ(calledLabels(), std::vector<std::string>{"Add program"});
}

TEST_F(DialogTest, EscClosesAnOpenPullDownBeforeItEndsTheDialog) {
    auto s = model::screen("mainScreen", "");
    MenuHeading* h = s.heading("File");
    model::item(h, "Open", 0, model::recordCommand);
    s.selection(KeyEsc);
    // The first Esc is used up by the pull-down. Only the second reaches the selection and ends
    // the dialog, and the queue check proves that both were read.
    queueScript("<Tab><Esc><Esc>");
    EXPECT_EQ(runDialog(s.screen, runMode), KeyEsc);
    EXPECT_EQ(memoryDeviceState.next, memoryDeviceState.codes.size());
    EXPECT_TRUE(model::calls.empty());
}

TEST_F(DialogTest, HelpKeysOpenPopupsOverTheOpenPullDown) {
    MenuScreen m;
    // Heading and first entry share F1 while "Shell" uses F3. That covers help with nothing
    // highlighted, help on an entry with the same key, and F1 on "Shell", which has to fall back
    // on the heading's popup.
    m.tools->helpKey = KeyF1;
    m.tools->helpPopup = model::str("popToolsHelp");
    m.quillet->helpKey = KeyF1;
    m.quillet->helpPopup = model::str("popQuilletHelp");
    m.shell->helpKey = KeyF3;
    m.shell->helpPopup = model::str("popQuilletHelp");
    for (const char* name : {"popToolsHelp", "popQuilletHelp"}) {
        auto p = model::popup(name, 40, 10, 70, 15, 6);
        p.selection(KeyF2, nullptr, 0, 0, model::recordCommand);
        p.selection(KeyEsc);
    }
    // The observer notes which popup is up and whether the pull-down shows
    // under it.
    model::observer = [&](MenuItem*) {
        // Style 4 marks the heading of an open pull-down, and character 179 in column 9, row 2 is
        // the pull-down's left frame. Both must still be visible while the help popup is up.
        std::string note = attrAt(9, 1) == styleAttr(4) ? "open " : "closed ";
        note += charAt(9, 2) == 179 ? "framed" : "bare";
        return note;
    };
    // Closing the help leaves the pull-down as it was: in the second row Enter runs the entry that
    // was highlighted before F1, with no further arrow key.
    struct Case {
        const char* keys;
        std::vector<std::string> notes;
        std::vector<std::string> ran;
    } cases[] = {
        {"<AltT><F1><F2><Esc><Down><Enter>", {"open framed"}, {"(selection)", "Quillet"}},
        {"<AltT><Down><F1><F2><Esc><Enter>", {"open framed"}, {"(selection)", "Quillet"}},
        {"<AltT><Down><Down><F1><F2><Esc><Esc>", {"open framed"}, {"(selection)"}},
        {"<AltT><Down><Down><F3><F2><Esc><Esc>", {"open framed"}, {"(selection)"}},
        {"<AltT><F3><Esc>", {}, {}}, // F3 is only the Shell item's help key
        {"<F1>", {}, {}},            // no pull-down open: the screen has no F1 selection
    };
    for (const Case& c : cases) {
        // Screen, popups and observer are built once for all rows, so just the recorded calls and
        // the device are reset here. The reset has to come before runToEnd, which queues the keys.
        model::calls.clear();
        std::string keys = std::string(c.keys) + "<F10>";
        memoryDeviceReset();
        EXPECT_EQ(runToEnd(m.s.screen, keys), KeyF10) << c.keys;
        std::vector<std::string> notes;
        for (const auto& call : model::calls)
            if (!call.item) notes.push_back(call.note);
        EXPECT_EQ(notes, c.notes) << c.keys;
        EXPECT_EQ(calledLabels(), c.ran) << c.keys;
    }
}

MenuItem* hookItem = nullptr;
MenuItem* hookFirst = nullptr;
int hookCalls = 0;
// A plain function with no object to write to, so what it receives goes into globals that the
// tests clear before each row. The first argument is the highlighted entry, the second the first
// entry of its heading.
int16_t recordHook(MenuItem* item, MenuItem* first) {
    ++hookCalls;
    hookItem = item;
    hookFirst = first;
    return 0;
}

// Under User, one Down stands on "Add program", two on "Prog one", and Up wraps to the last entry,
// "Prog two". The last row has no hook installed: Alt-F1 then closes the pull-down and calls
// nothing.
TEST_F(DialogTest, AltF1EditsUserProgramsOnlyOnLaterItemsOfTheLastHeading) {
    struct Case {
        const char* keys;
        bool called;
        bool hookSet;
    } cases[] = {
        {"<AltU><Down><Down><AltF1>", true, true},
        {"<AltU><Up><AltF1>", true, true},
        {"<AltU><Down><AltF1>", false, true}, // the first item
        {"<AltU><AltF1>", false, true},       // nothing highlighted
        {"<AltT><Down><Down><AltF1>", false, true},
        {"<AltF1>", false, true},
        {"<AltU><Down><Down><AltF1>", false, false},
    };
    for (const Case& c : cases) {
        startRuntimeTest();
        MenuScreen m;
        runDialog(m.s.screen, modeDraw);
        auto drawn = gridSnapshot();
        hookCalls = 0;
        hookItem = hookFirst = nullptr;
        editUserProgramHook = c.hookSet ? recordHook : nullptr;
        // Were the pull-down still open, this Enter would run the highlighted entry and leave a
        // recorded call.
        std::string keys = std::string(c.keys) + "<Enter><F10>"; // Enter: nothing open
        EXPECT_EQ(runToEnd(m.s.screen, keys, modeInteract), KeyF10) << c.keys;
        EXPECT_EQ(hookCalls, c.called ? 1 : 0) << c.keys;
        if (c.called) {
            EXPECT_EQ(hookFirst, m.user->items);
            EXPECT_EQ(hookItem,
                      std::string(c.keys).find("Up") != std::string::npos ? m.prog2 : m.prog1);
        }
        EXPECT_TRUE(model::calls.empty()) << c.keys;
        EXPECT_EQ(gridSnapshot(), drawn) << c.keys << ": the pull-down closed";
    }
}

// Ctrl-E edits only an entry with a program text (a user program) among
// those Alt-F1 works on; anywhere else it does nothing and the pull-down
// stays open, so Enter then runs the highlighted entry.
TEST_F(DialogTest, CtrlEEditsOnlyUserProgramsAndOtherwiseDoesNothing) {
    char userCommand[] = "uprog one";
    char toolCommand[] = "uquillet";
    struct Case {
        const char* keys;
        bool called;
        std::vector<std::string> ranAfter; // by the Enter that follows
    } cases[] = {
        {"<AltU><Down><Down><^E>", true, {}},
        {"<AltU><Down><Down><Down><^E>", false, {"Prog two"}}, // an entry of the script
        {"<AltU><Down><^E>", false, {"Add program"}},          // the first entry
        {"<AltU><^E><Down>", false, {"Add program"}},          // nothing highlighted
        {"<AltT><Down><^E>", false, {"Quillet"}}, // a program text outside the last heading
        {"<^E>", false, {}},
    };
    for (const Case& c : cases) {
        startRuntimeTest();
        MenuScreen m;
        m.prog1->program = userCommand;
        // "Quillet" gets a program text as well, to show that the text alone is not enough: the
        // entry must also be under the last heading. "Prog two" is the opposite case, in the right
        // place but without a text.
        m.quillet->program = toolCommand;
        runDialog(m.s.screen, modeDraw);
        auto drawn = gridSnapshot();
        hookCalls = 0;
        hookItem = hookFirst = nullptr;
        editUserProgramHook = recordHook;
        // After an edit the pull-down is closed and Enter runs nothing. After an ignored Ctrl-E it
        // is still open, so Enter runs the highlighted entry; that is how ranAfter tells the two
        // apart.
        std::string keys = std::string(c.keys) + "<Enter><F10>";
        EXPECT_EQ(runToEnd(m.s.screen, keys, modeInteract), KeyF10) << c.keys;
        EXPECT_EQ(hookCalls, c.called ? 1 : 0) << c.keys;
        if (c.called) {
            EXPECT_EQ(hookItem, m.prog1);
            EXPECT_EQ(hookFirst, m.user->items);
        }
        EXPECT_EQ(calledLabels(), c.ranAfter) << c.keys;
        EXPECT_EQ(gridSnapshot(), drawn) << c.keys << ": the pull-down closed";
    }
}

TEST_F(DialogTest, CursorShapeAroundCommands) {
    MenuScreen m;
    char a[12] = "";
    m.s.field(5, 5, 8, a);
    m.s.selection(KeyF2, nullptr, 0, 0, model::recordCommand);
    termSetCursorShape(0x0105); // the shape the dialog starts with
    // The first F2 runs while the field is in overtype mode and the second after Ins has switched
    // it to insert, and both commands must see 0x0105. The third command comes from the menu and
    // sees 0x0207, the insert shape.
    queueScript("<F2>x<Ins><F2><AltT><Down><Enter><F10>");
    EXPECT_EQ(runDialog(m.s.screen, runMode), KeyF10);
    ASSERT_EQ(model::calls.size(), 3u);
    EXPECT_EQ(model::calls[0].cursorShape, 0x0105)
        << "a selection's command runs in the entry shape";
    EXPECT_EQ(model::calls[1].cursorShape, 0x0105);
    EXPECT_EQ(model::calls[2].cursorShape, 0x0207) << "a menu item's command keeps the shape";
    EXPECT_EQ(termGetCursorShape(), 0x0105) << "the dialog returns in the entry shape";
    EXPECT_STREQ(a, "x");
}

TEST_F(DialogTest, ShapeComesBackAfterASelectionCommand) {
    char a[12] = "";
    auto s = model::screen("mainScreen", "");
    s.field(5, 5, 8, a);
    s.selection(KeyF2, nullptr, 0, 0, model::recordCommand);
    s.selection(KeyF10);
    termSetCursorShape(0x0105);
    // Once the command is done the field's own shape must return: 0x0607 for overtype, 0x0207
    // after Ins. The entry shape 0x0105 differs from both, so a shape that was not put back is
    // noticed.
    for (const char* keys : {"<F2>", "<Ins><F2>"}) {
        memoryDeviceReset();
        runUntilKeysEnd(s.screen, keys);
        EXPECT_EQ(memoryDeviceState.presentedShape,
                  std::string(keys).find("Ins") != std::string::npos ? 0x0207 : 0x0607)
            << keys;
        // The run above was cut off by the exception, so the entry shape is set by hand for the
        // next one.
        termSetCursorShape(0x0105);
    }
    auto t = model::screen("other", "");
    t.selection(KeyF2, nullptr, 0, 0, model::recordCommand);
    t.selection(KeyF10);
    memoryDeviceReset();
    runUntilKeysEnd(t.screen, "<F2>");
    EXPECT_EQ(memoryDeviceState.presentedShape, 0x2020) << "hidden again: no field has the focus";
}

// Counts the Enters: in the first row one runs "Open", one moves from the field to "Ok" and one
// picks it. If the Enter meant for the pull-down also moved the focus, "Ok" would be picked one
// key early and runToEnd would report a key left over.
TEST_F(DialogTest, EnterWithAPullDownOpenActsOnThePullDownOnly) {
    struct Case {
        const char* keys;
        std::vector<std::string> ran;
        const char* typed; // what the field holds at the end
    } cases[] = {
        {"<Tab><Down><Enter><Enter><Enter>", {"Open"}, ""},
        {"<Tab><Enter><Enter><Enter>", {}, ""},                // nothing highlighted
        {"<Tab><Down><Enter>x<Enter><Enter>", {"Open"}, "x"},  // the field kept the focus
        {"<Down><Tab><Down><Enter><Enter>", {"Open"}, ""},     // the selection kept it
        {"<AltF><Down><Enter>y<Enter><Enter>", {"Open"}, "y"}, // opened by its hot key
        {"<Tab><Down><Enter><Tab><Enter><Enter><Enter>", {"Open"}, ""},
    };
    for (const Case& c : cases) {
        startRuntimeTest();
        char text[11] = "";
        auto s = model::screen("mainScreen", "");
        MenuHeading* h = s.heading("File", KeyAltF);
        model::item(h, "Open", KeyAltO, model::recordCommand);
        s.field(5, 3, 10, text);
        s.selection(KeyAltO, "Ok", 5, 5);
        EXPECT_EQ(runToEnd(s.screen, c.keys), KeyAltO) << c.keys;
        EXPECT_EQ(calledLabels(), c.ran) << c.keys;
        EXPECT_STREQ(text, c.typed) << c.keys;
    }
}

// Keys and pastes in turn: even entries are key scripts, odd ones pastes.
void queueKeysAndPastes(std::initializer_list<std::string_view> parts) {
    // Parts alternate strictly, so input that begins with a paste needs an empty script in front
    // of it.
    bool paste = false;
    for (std::string_view part : parts) {
        if (paste)
            queuePaste(part);
        else
            queueScript(part);
        paste = !paste;
    }
}

// A pasted line break must not act as Enter: otherwise "foo\r\nbar\r" would move on and put "bar"
// into the password. Of an escape sequence just the control byte goes, so "[A" stays as text. In
// overtype mode "XY" pasted onto the b of "ab" gives "aXY"; in insert mode at the start it gives
// "XYab".
TEST_F(DialogTest, APasteIsTypedIntoTheFocusedFieldAsPrintableCharactersOnly) {
    struct Case {
        const char* what;
        std::initializer_list<std::string_view> input;
        KeyCode result;
        const char* user;
        const char* password;
    } cases[] = {
        {"line breaks dropped, nothing ends",
         {"", "foo\r\nbar\r", "<AltL>"},
         KeyAltL,
         "foobar",
         ""},
        {"tabs and escapes dropped", {"", "a\tb\x1b[Ac\x7f", "<AltL>"}, KeyAltL, "ab[Ac", ""},
        {"characters above 126 dropped",
         {"", "j\xc3\xbcrgen\xe2\x82\xac", "<AltL>"},
         KeyAltL,
         "jrgen",
         ""},
        {"at the cursor, as typed", {"ab<Left>", "XY", "<AltL>"}, KeyAltL, "aXY", ""},
        {"in insert mode", {"ab<Home><Ins>", "XY", "<AltL>"}, KeyAltL, "XYab", ""},
        {"into the second field, shown as stars", {"<Tab>", "pw", "<AltL>"}, KeyAltL, "", "pw"},
        {"more than the field holds",
         {"", "abcdefghijklmnop", "<AltL>"},
         KeyAltL,
         "abcdefghij",
         ""},
        {"a letter after the paste still types", {"", "ab", "c<AltL>"}, KeyAltL, "abc", ""},
        {"on a selection: nothing, the key after it acts",
         {"<Down><Down>", "q\r", "<Enter>"},
         KeyAltL,
         "",
         ""},
    };
    for (const Case& c : cases) {
        startRuntimeTest();
        SCOPED_TRACE(c.what);
        LoginPopup login;
        queueKeysAndPastes(c.input);
        EXPECT_EQ(runPopup("popLogin", popupList), c.result);
        EXPECT_EQ(memoryDeviceState.next, memoryDeviceState.codes.size());
        EXPECT_STREQ(login.user, c.user);
        EXPECT_STREQ(login.password, c.password);
    }
}

TEST_F(DialogTest, APasteIsShownWhileTheWaitGoesOn) {
    LoginPopup login;
    queuePaste("scott");
    // The paste is the whole input, so the exception comes from the wait that follows it. By then
    // the text must have been presented to the device, not merely stored in the field.
    EXPECT_THROW(runPopup("popLogin", popupList), KeyQueueEmpty);
    auto presentedRow = [](int row) {
        std::string text;
        for (int col = 1; col <= screenCols; ++col)
            text += static_cast<char>(
                memoryDeviceState.presented[((row - 1) * screenCols + col - 1) * 2]);
        return text;
    };
    // The user field starts in column 20, which is offset 19 in the string; five characters later
    // the cursor stands in column 25.
    EXPECT_EQ(presentedRow(7).substr(19, 5), "scott");
    EXPECT_EQ(memoryDeviceState.presentedCol, 25) << "the cursor after the pasted text";
}

TEST_F(DialogTest, APasteOutsideAFieldDoesNothing) {
    MenuScreen m;
    runDialog(m.s.screen, modeDraw);
    auto drawn = gridSnapshot();
    // Letters, blanks and Enter that would open menus and run items if typed.
    queueKeysAndPastes({"", "t q\r", "<Tab>", "o\r", "<Esc><F10>"});
    EXPECT_EQ(runDialog(m.s.screen, modeInteract), KeyF10);
    EXPECT_EQ(memoryDeviceState.next, memoryDeviceState.codes.size());
    EXPECT_TRUE(model::calls.empty());
    EXPECT_EQ(gridSnapshot(), drawn);
}

TEST_F(DialogTest, APasteGoesToTheInnermostDialog) {
    char outer[11] = "", inner[11] = "";
    auto p = model::popup("popInner", 20, 8, 59, 14, 4);
    p.field(22, 10, 10, inner);
    p.selection(KeyEsc);
    auto s = model::screen("mainScreen", "");
    s.field(5, 3, 10, outer);
    s.popupSelection(KeyF2, "popInner");
    s.selection(KeyF10);
    queueKeysAndPastes({"<F2>", "in", "<Esc>", "out", "<F10>"});
    // The input is already queued. The empty script adds nothing to it, and the call is made for
    // runToEnd's checks on the queue and the style depth.
    EXPECT_EQ(runToEnd(s.screen, ""), KeyF10);
    EXPECT_STREQ(inner, "in");
    EXPECT_STREQ(outer, "out");
}

} // namespace

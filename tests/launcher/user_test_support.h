// Set-up shared by the user-program tests: a screen script read from a
// temporary directory with the program's own tables, and a memory device
// that notes which popup is on top each time a key is read.
//
// Every popup of the test script stands at the same place and starts with a
// marker text ("#ADD", "#NONAME", ...) in its first cell, so the marker on
// screen row markerRow names the popup the user is looking at.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/launch_test_env.h"
#include "launcher/launcher.h"
#include "support/memory_device.h"
#include "screen_runtime/dialog.h"
#include "support/screen_text.h"
#include "terminal/terminal.h"

constexpr int markerRow = 4;
constexpr int markerCol = 4;

// What the screen showed when a key was read.
struct KeyReadView {
    std::string marker;            // the popup on top, "" for none
    std::vector<std::string> rows; // the whole screen, rows 1..25
    std::vector<uint8_t> cells;    // character and attribute of every cell
    int cursorCol = 0, cursorRow = 0;

    char charAt(int col, int row) const { return rows[row - 1][col - 1]; }
    uint8_t attrAt(int col, int row) const { return cells[(row - 1) * 160 + (col - 1) * 2 + 1]; }
    std::string text(int col, int row, size_t n) const { return rows[row - 1].substr(col - 1, n); }
};

inline std::vector<KeyReadView> keyReadViews;

inline std::string markerOnScreen() {
    std::string cells = rowText(markerRow, markerCol, markerCol + 14);
    if (cells.empty() || cells[0] != '#') return "";
    return cells.substr(1, cells.find(' ') - 1);
}

inline int recordingReadCode() {
    KeyReadView view;
    view.marker = markerOnScreen();
    for (int row = 1; row <= screenRows; ++row)
        view.rows.push_back(rowText(row));
    view.cells.assign(screenCells, screenCells + sizeof screenCells);
    view.cursorCol = visibleCursorCol;
    view.cursorRow = visibleCursorRow;
    keyReadViews.push_back(std::move(view));
    return memoryDevice.readCode();
}

inline const TerminalDevice recordingDevice = {
    memoryDevice.isMonochrome,  memoryDevice.startupCursorShape,
    memoryDevice.present,       recordingReadCode,
    memoryDevice.suspend,       memoryDevice.resume,
    memoryDevice.shutdown,      memoryDevice.screenCleared,
    memoryDevice.takeEvent,     memoryDevice.ownScreen,
    memoryDevice.gridRowsShown, memoryDevice.keysWaiting};

// The popups shown, in order, one entry for each time one came up: the
// markers of consecutive key reads with repeats folded.
inline std::vector<std::string> popupsShown() {
    std::vector<std::string> shown;
    for (const KeyReadView& v : keyReadViews)
        if (!v.marker.empty() && (shown.empty() || shown.back() != v.marker))
            shown.push_back(v.marker);
    return shown;
}

// The screen at the first key read of the n-th popup that came up.
inline const KeyReadView* viewOfPopup(size_t n) {
    size_t seen = 0;
    std::string last;
    for (const KeyReadView& v : keyReadViews) {
        if (v.marker.empty() || v.marker == last) {
            last = v.marker;
            continue;
        }
        last = v.marker;
        if (seen++ == n) return &v;
    }
    return nullptr;
}

// An error popup over the marker place, closed with Esc.
inline std::string messagePopup(const std::string& name, const std::string& marker) {
    return "popup " + name + ", 3, 3, 2, 24\n" + "text 1, 1, #" + marker + "\n" +
           "selection ESC, 0\n" + "end popup\n";
}

// A popup with the three user-program fields. Name on screen row 6 from
// column 14, letter on row 7, command on row 8; selections on row 10.
inline std::string entryPopup(const std::string& name, const std::string& marker, bool withDelete) {
    std::string s = "popup " + name + ", 3, 3, 8, 70\n";
    s += "text 1, 1, #" + marker + "\n";
    s += "text 3, 2, Name\n";
    s += "field 3, 11, 35, fldMenuName, 35\n";
    s += "text 4, 2, Letter\n";
    s += "field 4, 11, 1, fldMenuLetter\n";
    s += "text 5, 2, Command\n";
    s += "field 5, 11, 50, fldMenuProg, 128\n";
    s += "selection ALT-U, 0, 7, 2, Use\n";
    s += "selection ALT-O, 0, 7, 10, Connect\n";
    if (withDelete) s += "selection ALT-D, 0, 7, 22, Delete\n";
    s += "selection ESC, 0\n";
    s += "end popup\n";
    return s;
}

inline std::string userTestScript() {
    std::string s;
    s += "screen mainScreen, Tools\n";
    s += "menu\n";
    s += "heading Tools, T\n";
    s += "item Query, Q, tvmQuil\n";
    s += "heading Programs, P\n";
    s += "item Add program, A, tvmAdd\n";
    s += "item About, B, tvmAbout\n";
    s += "item ---------, ,\n";
    s += "@userdefs\n";
    s += "end menu\n";
    s += "selection ALT-X, 0\n";
    s += "end screen\n";
    s += entryPopup("popAdd", "ADD", false);
    s += entryPopup("popEdit", "EDIT", true);
    s += messagePopup("popNoName", "NONAME");
    s += messagePopup("popAddComma", "COMMA");
    s += messagePopup("popBadLetter", "BADLETTER");
    s += messagePopup("popNoLetter", "NOLETTER");
    s += messagePopup("popSameKey", "SAMEKEY");
    s += messagePopup("popAddErr", "ADDERR");
    s += messagePopup("popAddFileErr", "FILEERR");
    s += messagePopup("popUserprogErr", "USERERR");
    s += messagePopup("popSpawnErr", "SPAWNERR");
    return s;
}

// Fills the add popup from its first field: name, letter, command.
inline void typeEntry(const char* name, const char* letter, const char* command) {
    queueText(name);
    queueKey(KeyTab);
    queueText(letter);
    queueKey(KeyTab);
    queueText(command);
}

inline int16_t quietScriptReport(int16_t code, const char*) {
    return code;
}

// A temporary current directory holding the script (and, when given, a
// user-program file), read into the model with the program's own tables.
struct UserScriptBench {
    TempDir dir;
    ScopedCwd cwd{dir.path};
    ScopedEnv env;

    // `morePopups`: script text after the test script's own popups.
    explicit UserScriptBench(std::optional<std::string> userFile = std::nullopt,
                             const std::string& morePopups = "") {
        env.set("PATH", dir / "nowhere");
        clearNetConfig(env);
        if (userFile) writeFile(dir / "toluser.scr", *userFile);
        writeFile(dir / "tolvan.scr", userTestScript() + morePopups);
        memoryDeviceReset();
        termAttachDevice(&recordingDevice);
        termInit();
        keyReadViews.clear();
        loginState = LoginState{};
        EXPECT_EQ(readAgain(), 0);
        editUserProgramHook = editUserProgram;
    }
    // Forgets the model and reads the script (and the user-program file)
    // again, as the next start would.
    static int16_t readAgain() {
        resetScreenModel();
        FILE* f = std::fopen("tolvan.scr", "r");
        EXPECT_NE(f, nullptr);
        int16_t code = f ? readScreenScript(f, screenList, popupList, commandTable, fieldTable,
                                            quietScriptReport)
                         : -1;
        if (f) std::fclose(f);
        return code;
    }
    ~UserScriptBench() {
        resetScreenModel();
        memoryDeviceReset();
    }

    // The first item of the menu bar's last heading: the Add item.
    static MenuItem* firstItem() {
        ScreenList* node = lookupByName(screenList, "mainScreen");
        if (!node) return nullptr;
        auto* screen = static_cast<Screen*>(node->content);
        for (ScreenItem* it = screen->items; it; it = it->next) {
            if (it->kind != KindMenuBar) continue;
            auto* heading = static_cast<MenuHeading*>(it->data);
            while (heading->next)
                heading = heading->next;
            return heading->items;
        }
        return nullptr;
    }
    static MenuItem* itemLabelled(const char* label) {
        for (MenuItem* it = firstItem(); it; it = it->next)
            if (std::string(it->label) == label) return it;
        return nullptr;
    }
    static std::vector<std::string> labels() {
        std::vector<std::string> out;
        for (MenuItem* it = firstItem(); it; it = it->next)
            out.push_back(it->label);
        return out;
    }
    std::optional<std::string> userFile() const { return readFile(dir / "toluser.scr"); }
};

// The screen runtime: drawing screens and popups, the pull-down menus, field
// editing and the dialog loop in which every screen and popup runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "screen_script/screen_model.h"

struct Rect {
    int16_t left;
    int16_t top;
    int16_t right;
    int16_t bottom;
};

// Dialog modes, a bit set.
constexpr int16_t modeDraw = 1;
constexpr int16_t modeInteract = 2;
constexpr int16_t modePopup = 4;

// Draws (modeDraw) or runs (modeInteract) the screen called `name`.
void showScreen(const char* name, ScreenList* list, int16_t mode);

// Opens the popup called `name` over the screen, runs it, puts back what it
// covered and returns the KeyCode of the selection that ended it, or 0.
KeyCode runPopup(const char* name, ScreenList* list);

// Shows the popup called `under` as it stands, without running it, and runs
// the popup `name` over it as runPopup does; both are put back afterwards.
KeyCode runPopupOver(const char* under, const char* name, ScreenList* list);

// The screens and popups that showScreen and runPopup did not find so far,
// each once, in the order first met: the message that reported it, without
// its line end. The program repeats them when it ends, after the terminal is
// given back, so that what the script lacks stays in sight.
const std::vector<std::string>& missingNameMessages();

// Runs a screen (or a popup's body) and returns its result.
KeyCode runDialog(Screen* screen, int16_t mode);

// Frame primitives, shared by popups and pull-downs.
void drawBox(const Rect& rect, bool doubleLine);
void growBox(Rect& from, const Rect& to, int16_t steps, bool doubleLine);

// Removes the trailing blanks of every field of the screen, in item order.
void trimAllFields(Screen* screen);

// Where popup and pull-down save areas come from: new[] without throwing by
// default; a null result counts as no room. Tests put a refusing heap here.
extern uint8_t* (*saveAreaHeap)(size_t bytes);

void drawText(const TextItem* text);
void drawField(FieldItem* field);
void fieldStyle(const FieldItem* field, bool on);
void highlightSelection(const SelectionItem* sel);
void unhighlightSelection(const SelectionItem* sel);

// One open pull-down of a dialog; all none while nothing is open. A list
// with more items than the rows under the bar hold shows a window of them,
// scrolled so that the highlighted item is always shown. The rows are those
// the device shows when the list opens (fewer on a small terminal); a
// change of size takes effect at the next open.
struct PullDownState {
    MenuHeading* heading = nullptr;
    MenuItem* item = nullptr;
    std::unique_ptr<uint8_t[]> saveArea;
    Rect frame{};            // the rectangle the save area holds (its part on the grid)
    MenuItem* top = nullptr; // the first item shown
    int topIndex = 0;        // its index in the list
    int shownRows = 0;       // item rows on the screen
    int itemRows = 0;        // item rows of the whole list
};

void openPullDown(PullDownState& state, MenuHeading* heading);
void closePullDown(PullDownState& state);
// Highlighting an item that is not shown scrolls the list to it first.
void highlightItem(PullDownState& state, MenuItem* item);
void unhighlightItem(PullDownState& state);

// Scrolls the open pull-down's window by `rows` (negative: towards the
// first item), as far as the list goes. The highlighted item stays
// highlighted while it is shown; otherwise the highlight moves to the
// nearest shown item that is not a separator. False when nothing moved
// (no pull-down open, a list that fits, or already at that end).
bool scrollPullDown(PullDownState& state, int rows);

// The item shown at a cell of the open pull-down, or null (the frame, a
// cell outside it, or nothing open).
MenuItem* pullDownItemAt(const PullDownState& state, int16_t col, int16_t row);

// Alt-F1 on an entry of the last heading: set by the user-program commands.
// Until it is set, Alt-F1 only closes the pull-down.
extern int16_t (*editUserProgramHook)(MenuItem* item, MenuItem* first);

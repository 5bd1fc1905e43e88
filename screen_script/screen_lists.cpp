// The screen list and the popup list, and the lookup by name.
#include <cstring>

#include "platform/data_section.h"
#include "screen_script/screen_model.h"

// Keeps the heads of the two named lists, searches them by name and empties the whole model,
// moving two counters on so that state derived from it can be recognised as stale.
void resetScriptArena();

namespace {
IN_DATA_SECTION ScreenList firstScreenNode = {nullptr, nullptr, nullptr};
IN_DATA_SECTION ScreenList firstPopupNode = {nullptr, nullptr, nullptr};
} // namespace

ScreenList* screenList = &firstScreenNode;
ScreenList* popupList = &firstPopupNode;

ScreenList* lookupByName(ScreenList* list, const char* name) {
    // The closing node's null name ends the walk, so an empty list yields null and strcmp gets no
    // null name.
    for (ScreenList* node = list; node && node->name; node = node->next)
        if (std::strcmp(node->name, name) == 0) return node;
    return nullptr;
}

IN_DATA_SECTION unsigned screenModelGeneration = 0;
unsigned menuChanges = 1;

void noteMenuChanged() {
    ++menuChanges;
    if (menuChanges == 0) menuChanges = 1; // 0 stands for an index never made
}

void resetScreenModel() {
    ++screenModelGeneration;
    noteMenuChanged();
    resetScriptArena();
    // The first nodes are static and outlive the arena, so their pointers into its freed blocks
    // must be cleared.
    firstScreenNode = {nullptr, nullptr, nullptr};
    firstPopupNode = {nullptr, nullptr, nullptr};
    screenList = &firstScreenNode;
    // The reader sets popupList to its caller's list, so it may point elsewhere by now.
    popupList = &firstPopupNode;
}

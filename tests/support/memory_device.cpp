/*
 * Implements a terminal device whose input and output are plain fields of one global state. The
 * queue helpers append keystroke codes, and the device's read function hands them out in order by
 * moving an index. Events wait in a second list with its own index, so a marker code and its event
 * have to be queued together. What the device is told to do is copied or counted in the same
 * state, which a reset replaces whole.
 */
#include "support/memory_device.h"

#include <cstring>

MemoryDeviceState memoryDeviceState;

namespace {

bool memIsMonochrome() {
    return memoryDeviceState.monochrome;
}
uint16_t memStartupShape() {
    return memoryDeviceState.startupShape;
}

// Copies the whole 4000-byte grid (80 columns by 25 rows, two bytes a cell), so `cells` must point
// to at least that much.
void memPresent(const uint8_t* cells, int16_t col, int16_t row, uint16_t shape) {
    auto& s = memoryDeviceState;
    ++s.presents;
    std::memcpy(s.presented, cells, sizeof s.presented);
    s.presentedCol = col;
    s.presentedRow = row;
    s.presentedShape = shape;
}

// Throws on an exhausted queue instead of waiting, so a test that queues too few keys stops with
// an error rather than hangs.
int memReadCode() {
    auto& s = memoryDeviceState;
    if (s.next >= s.codes.size()) throw KeyQueueEmpty();
    return s.codes[s.next++];
}

void memSuspend() {
    ++memoryDeviceState.suspends;
}
void memResume() {
    ++memoryDeviceState.resumes;
}
void memShutdown() {
    ++memoryDeviceState.shutdowns;
}
void memScreenCleared() {
    ++memoryDeviceState.clears;
}
bool memTakeEvent(InputEvent& event) {
    auto& s = memoryDeviceState;
    if (s.nextEvent >= s.events.size()) return false;
    event = s.events[s.nextEvent++];
    return true;
}
int memGridRowsShown() {
    return memoryDeviceState.gridRowsShown;
}

bool memKeysWaiting() {
    const MemoryDeviceState& s = memoryDeviceState;
    return s.typeAhead && s.next < s.codes.size();
}

// Scan codes of the letters A..Z.
constexpr int letterScan[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};

} // namespace

// Entries are matched by position, so they must keep the member order of TerminalDevice; the null
// one leaves its slot without a function.
const TerminalDevice memoryDevice = {
    memIsMonochrome, memStartupShape,  memPresent,   memReadCode, memSuspend,       memResume,
    memShutdown,     memScreenCleared, memTakeEvent, nullptr,     memGridRowsShown, memKeysWaiting};

void memoryDeviceReset(bool monochrome) {
    memoryDeviceState = MemoryDeviceState{};
    memoryDeviceState.monochrome = monochrome;
}

void queueCodes(std::initializer_list<int> codes) {
    auto& q = memoryDeviceState.codes;
    q.insert(q.end(), codes.begin(), codes.end());
}

std::vector<int> keystrokeFor(KeyCode key) {
    switch (key) {
    case KeyLeft:
        return {0, 75};
    case KeyRight:
        return {0, 77};
    case KeyUp:
        return {0, 72};
    case KeyDown:
        return {0, 80};
    case KeyEsc:
        return {27};
    case KeyEnter:
        return {13};
    case KeyTab:
        return {9};
    case KeyBackTab:
        return {0, 15};
    case KeyDel:
        return {0, 83};
    case KeyBackspace:
        return {8};
    case KeyHome:
        return {0, 71};
    case KeyEnd:
        return {0, 79};
    case KeyIns:
        return {0, 82};
    case KeyAltF1:
        return {0, 104};
    case KeyPgUp:
        return {0, 73};
    case KeyPgDn:
        return {0, 81};
    case KeyAlt0:
        return {0, 129};
    case KeyCtrlE:
        return {5};
    case KeyCtrlK:
        return {11};
    case KeyCtrlU:
        return {21};
    default:
        break;
    }
    // These ranges need consecutive enumerators: KeyF3 gives 59 + 2 = 61, KeyAltC takes entry 2 of
    // the table, 46, and KeyAlt9 gives 128, just below the 129 of KeyAlt0.
    if (key >= KeyF1 && key <= KeyF10) return {0, 59 + (key - KeyF1)};
    if (key >= KeyAltA && key <= KeyAltZ) return {0, letterScan[key - KeyAltA]};
    if (key >= KeyAlt1 && key <= KeyAlt9) return {0, 120 + (key - KeyAlt1)};
    throw std::invalid_argument("no keystroke for this KeyCode");
}

void queueKey(KeyCode key) {
    auto codes = keystrokeFor(key);
    auto& q = memoryDeviceState.codes;
    q.insert(q.end(), codes.begin(), codes.end());
}

void queueKeys(std::initializer_list<KeyCode> keys) {
    for (KeyCode k : keys)
        queueKey(k);
}

void queueText(std::string_view text) {
    // The cast keeps bytes above 127 positive: where char is signed, 0xE9 would otherwise be
    // queued as -23 instead of 233.
    for (char c : text)
        memoryDeviceState.codes.push_back(static_cast<unsigned char>(c));
}

void queueInterrupt() {
    memoryDeviceState.codes.push_back(KeystrokeInterrupt);
}

void queueEvent(const InputEvent& event) {
    memoryDeviceState.codes.push_back(KeystrokeEvent);
    memoryDeviceState.events.push_back(event);
}

void queuePaste(std::string_view text) {
    InputEvent event;
    event.kind = InputEvent::Kind::Paste;
    // A deque leaves its elements in place when it grows at the end, so the texts of earlier
    // pastes stay valid for the events that point into them.
    event.text = memoryDeviceState.eventTexts.emplace_back(text);
    queueEvent(event);
}

void queueMouse(uint8_t button, bool press, int col, int row, uint8_t modifiers) {
    InputEvent event;
    event.kind = InputEvent::Kind::Mouse;
    event.button = button;
    event.press = press;
    event.modifiers = modifiers;
    // Cells are 1-based here and 0-based in the event: column 80, row 25 becomes 79, 24.
    event.col = static_cast<int16_t>(col - 1);
    event.row = static_cast<int16_t>(row - 1);
    queueEvent(event);
}

void queueClick(int col, int row) {
    queueMouse(0, true, col, row);
    queueMouse(0, false, col, row);
}

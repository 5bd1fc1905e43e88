// A terminal device in memory, for tests: keystrokes come from a queue, each
// present is recorded, and the adapter kind and start-up shape are settable.
#pragma once

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/tty/terminal_device.h"
#include "platform/pc_keys.h"

// Thrown by readCode when a test has not queued enough keys.
struct KeyQueueEmpty : std::runtime_error {
    KeyQueueEmpty() : std::runtime_error("key queue exhausted") {}
};

struct MemoryDeviceState {
    bool monochrome = false;
    uint16_t startupShape = 0x0607;
    std::vector<int> codes; // pending keystroke codes, front first
    size_t next = 0;
    std::vector<InputEvent> events; // one for each KeystrokeEvent in `codes`
    size_t nextEvent = 0;
    std::deque<std::string> eventTexts; // what the events' texts point into
    int presents = 0;
    uint8_t presented[4000] = {}; // the grid as last presented
    int16_t presentedCol = 0, presentedRow = 0;
    uint16_t presentedShape = 0;
    int suspends = 0, resumes = 0, shutdowns = 0, clears = 0;
    int gridRowsShown = 25; // what gridRowsShown reports
    bool typeAhead = false; // keysWaiting says whether codes are queued (else: never)
};

extern MemoryDeviceState memoryDeviceState;
extern const TerminalDevice memoryDevice;

// Clears the queue and the records; keeps nothing of an earlier test.
void memoryDeviceReset(bool monochrome = false);

// Queues raw keystroke codes (0 then a scan code for an extended key).
void queueCodes(std::initializer_list<int> codes);
// Queues the keystroke that termReadKey turns into `key`.
void queueKey(KeyCode key);
void queueKeys(std::initializer_list<KeyCode> keys);
// Queues printable characters as typed.
void queueText(std::string_view text);
// Queues Ctrl-C.
void queueInterrupt();
// Queues input that is no keystroke: KeystrokeEvent, then the event.
void queueEvent(const InputEvent& event);
// Queues a paste of `text` (kept by the device).
void queuePaste(std::string_view text);
// Queues a mouse report at a 1-based grid cell (col 1..80, row 1..25):
// button 0 left, 1 middle, 2 right, 64/65 the wheel.
void queueMouse(uint8_t button, bool press, int col, int row, uint8_t modifiers = 0);
// A left click: press and release on the same cell.
void queueClick(int col, int row);
// The PC keystroke codes of a KeyCode (scan code of Alt letters etc.).
std::vector<int> keystrokeFor(KeyCode key);

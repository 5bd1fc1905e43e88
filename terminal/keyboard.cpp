// Keystrokes (a code, or 0 and a PC scan code) into KeyCodes.
#include "terminal/terminal.h"

// Turns the codes a terminal device delivers into KeyCodes. termReadKey presents the grid, then
// loops: interrupts are dealt with inside nextCode, events go to the installed handler, and a 0
// makes it read a scan code for extendedKey to look up. Input that yields no KeyCode keeps the
// loop going.
int16_t lastKey = 0;

namespace {

void (*interruptHandler)() = nullptr;
InputEventHandler inputEventHandler = nullptr;

// KeyCode of each extended (scan) code; 0 where the key has none.
constexpr KeyCode extendedKey(int scan) {
    switch (scan) {
    case 75:
        return KeyLeft;
    case 77:
        return KeyRight;
    case 72:
        return KeyUp;
    case 80:
        return KeyDown;
    case 15:
        return KeyBackTab;
    case 83:
        return KeyDel;
    case 71:
        return KeyHome;
    case 79:
        return KeyEnd;
    case 82:
        return KeyIns;
    case 73:
        return KeyPgUp;
    case 81:
        return KeyPgDn;
    case 104:
        return KeyAltF1;
    case 129:
        return KeyAlt0;
    default:
        break;
    }
    if (scan >= 59 && scan <= 68) return static_cast<KeyCode>(KeyF1 + (scan - 59));
    if (scan >= 120 && scan <= 128) return static_cast<KeyCode>(KeyAlt1 + (scan - 120));
    // The letter scan codes, in keyboard order, and their letters.
    constexpr const char* rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    constexpr int firstScan[] = {16, 30, 44};
    for (int r = 0; r < 3; ++r) {
        int i = scan - firstScan[r];
        int len = r == 0 ? 10 : (r == 1 ? 9 : 7);
        if (i >= 0 && i < len) return static_cast<KeyCode>(KeyAltA + (rows[r][i] - 'A'));
    }
    return 0;
}

int nextCode() {
    for (;;) {
        int code = termDevice()->readCode();
        if (code != KeystrokeInterrupt) return code;
        // Without a handler the interrupt is dropped and the wait goes on.
        if (interruptHandler) interruptHandler();
    }
}

// Before a wait for a key the frame goes out, unless keys typed ahead wait
// and the device lets it wait for them: what they change goes out with it.
void presentBeforeWait() {
    const TerminalDevice* device = termDevice();
    if (device->keysWaiting && device->keysWaiting()) return;
    termPresent();
}

} // namespace

void termSetInterruptHandler(void (*handler)()) {
    interruptHandler = handler;
}

void termSetInputEventHandler(InputEventHandler handler) {
    inputEventHandler = handler;
}

KeyCode termReadKey() {
    for (;;) {
        // Also after input that gives no key (a swallowed control or
        // character, an event the handler took): what the keys before it
        // drew shows while the wait goes on.
        presentBeforeWait();
        int k = nextCode();
        if (k == KeystrokeEvent) {
            InputEvent event;
            const TerminalDevice* device = termDevice();
            if (device->takeEvent && device->takeEvent(event) && inputEventHandler) {
                if (KeyCode key = inputEventHandler(event)) return key;
            }
            continue;
        }
        if (k == KeystrokeNone) continue;
        lastKey = static_cast<int16_t>(k);
        if (k >= 32 && k <= 126) return KeyChar;
        if (k == 0) {
            int s = nextCode();
            if (KeyCode key = extendedKey(s)) return key;
            continue;
        }
        switch (k) {
        case 8:
            return KeyBackspace;
        case 9:
            return KeyTab;
        case 13:
            return KeyEnter;
        case 27:
            return KeyEsc;
        // The few Ctrl letters the host gives a key of its own.
        case 5:
            return KeyCtrlE;
        case 11:
            return KeyCtrlK;
        case 21:
            return KeyCtrlU;
        default:
            break; // swallowed
        }
    }
}

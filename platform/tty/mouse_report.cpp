// Reading mouse reports: the button code's bits, coordinates from 1.
#include "platform/tty/mouse_report.h"

namespace {

// Bits of a report's button code.
constexpr int buttonBits = 0x03;
constexpr int modifierBits = 0x1C; // 4 Shift, 8 Alt, 16 Ctrl
constexpr int motionBit = 0x20;
constexpr int wheelBit = 0x40;
constexpr int extraButtonBit = 0x80; // buttons 8 to 11
constexpr int largestCoordinate = 10000;

// An event from a button code and 1-based coordinates. `release` is the SGR
// form's 'm'; the older forms report a release as button 3.
MouseReport fillEvent(int code, int col, int row, bool release, InputEvent& event) {
    if (code < 0 || col < 1 || row < 1 || col > largestCoordinate || row > largestCoordinate)
        return MouseReport::Swallow;
    if (code & (motionBit | extraButtonBit)) return MouseReport::Swallow; // never asked for
    int button = code & buttonBits;
    if (code & wheelBit) {
        if (button > 1 || release) return MouseReport::Swallow; // sideways wheel
        button += 64;
    }
    event = InputEvent{};
    event.kind = InputEvent::Kind::Mouse;
    event.button = static_cast<uint8_t>(button);
    event.press = !release && button != 3;
    event.modifiers = static_cast<uint8_t>(code & modifierBits);
    event.col = static_cast<int16_t>(col - 1);
    event.row = static_cast<int16_t>(row - 1);
    return MouseReport::Event;
}

// Exactly three decimal numbers separated by ';' in [from, to); false for
// anything else (empty numbers, other bytes, more or fewer numbers).
bool threeNumbers(const uint8_t* from, const uint8_t* to, int (&values)[3]) {
    int count = 0;
    bool digits = false;
    values[0] = values[1] = values[2] = 0;
    for (const uint8_t* p = from; p < to; ++p) {
        if (*p >= '0' && *p <= '9') {
            if (count >= 3) return false;
            int& v = values[count];
            if (v <= largestCoordinate) v = v * 10 + (*p - '0');
            digits = true;
        } else if (*p == ';') {
            if (!digits) return false;
            ++count;
            digits = false;
        } else {
            return false;
        }
    }
    return digits && count == 2;
}

} // namespace

bool isX10MouseIntroducer(const uint8_t* body, int length) {
    return length == 1 && body[0] == 'M';
}

MouseReport mouseReportFromSequence(const uint8_t* body, int length, InputEvent& event) {
    if (length < 1) return MouseReport::None;
    uint8_t final = body[length - 1];
    if (final != 'M' && final != 'm') return MouseReport::None;
    int v[3];
    if (body[0] == '<') {
        if (!threeNumbers(body + 1, body + length - 1, v)) return MouseReport::Swallow;
        return fillEvent(v[0], v[1], v[2], final == 'm', event);
    }
    if (final != 'M' || !threeNumbers(body, body + length - 1, v)) return MouseReport::None;
    return fillEvent(v[0] - 32, v[1], v[2], false, event); // urxvt
}

MouseReport mouseReportX10(const uint8_t bytes[3], InputEvent& event) {
    return fillEvent(bytes[0] - 32, bytes[1] - 32, bytes[2] - 32, false, event);
}

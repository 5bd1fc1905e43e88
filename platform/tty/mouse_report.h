// Mouse reports as terminals send them, into InputEvents: the SGR form
// (CSI < b ; x ; y M or m), urxvt's (CSI b ; x ; y M) and X10's (CSI M and
// three bytes). The key decoder collects the bytes; these functions only
// read them.
#pragma once

#include <cstdint>

#include "platform/tty/terminal_device.h"

enum class MouseReport : uint8_t {
    None,    // not a mouse report: the bytes are some other sequence
    Event,   // a report; the event is filled in
    Swallow, // a report (or a broken one) that gives no event
};

// The body of a CSI sequence (the bytes after ESC [, final byte included).
// X10's CSI M has its three report bytes after the final byte; the caller
// reads them and passes them to mouseReportX10.
MouseReport mouseReportFromSequence(const uint8_t* body, int length, InputEvent& event);

// True when the body is the start of an X10 report: CSI M alone.
bool isX10MouseIntroducer(const uint8_t* body, int length);

// The three bytes after CSI M: 32 + button code, 32 + column, 32 + row.
MouseReport mouseReportX10(const uint8_t bytes[3], InputEvent& event);

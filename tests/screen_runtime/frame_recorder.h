// Every termClearWindow the drawing code asks for passes through here (the
// test program is linked with the call wrapped), so a test can see each step
// of an animation: the rectangle cleared and the grid as it stood just
// before, which shows the frame drawn by the step before.
#pragma once

#include <cstdint>
#include <vector>

#include "screen_runtime/dialog.h"

struct ClearStep {
    Rect rect;
    std::vector<uint8_t> gridBefore;
};

// Recording is on while this is not null.
extern std::vector<ClearStep>* clearSteps;

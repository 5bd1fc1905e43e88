// Keystrokes into KeyCodes: every key that has one, the swallowed codes, and
// lastKey after each kind of key.
#include <gtest/gtest.h>

#include <vector>

#include "support/memory_device.h"
#include "terminal/terminal.h"

namespace {

// Feeds raw codes or interrupts into the memory device's queue and checks what termReadKey returns
// and what it leaves in lastKey. A key is either one code or a 0 followed by a second code. The
// queue and the present count belong to the shared device state, so loops reset the device before
// each key to keep one case from leaking into the next.
struct KeyboardTest : ::testing::Test {
    void SetUp() override {
        memoryDeviceReset();
        termAttachDevice(&memoryDevice);
        termInit();
    }
};

struct KeyRow {
    std::vector<int> codes;
    KeyCode key;
    // Zero for the two-code keys, otherwise the code itself.
    int16_t lastKey;
};

TEST_F(KeyboardTest, EveryKeystrokeWithAKeyCode) {
    std::vector<KeyRow> rows = {
        {{' '}, KeyChar, 32},     {{'~'}, KeyChar, 126},   {{'a'}, KeyChar, 'a'},
        {{0, 75}, KeyLeft, 0},    {{0, 77}, KeyRight, 0},  {{0, 72}, KeyUp, 0},
        {{0, 80}, KeyDown, 0},    {{0, 59}, KeyF1, 0},     {{0, 68}, KeyF10, 0},
        {{27}, KeyEsc, 27},       {{13}, KeyEnter, 13},    {{9}, KeyTab, 9},
        {{0, 15}, KeyBackTab, 0}, {{0, 83}, KeyDel, 0},    {{8}, KeyBackspace, 8},
        {{0, 71}, KeyHome, 0},    {{0, 79}, KeyEnd, 0},    {{0, 82}, KeyIns, 0},
        {{0, 30}, KeyAltA, 0},    {{0, 48}, KeyAltB, 0},   {{0, 38}, KeyAltL, 0},
        {{0, 21}, KeyAltY, 0},    {{0, 44}, KeyAltZ, 0},   {{0, 16}, KeyAltQ, 0},
        {{0, 50}, KeyAltM, 0},    {{0, 129}, KeyAlt0, 0},  {{0, 120}, KeyAlt1, 0},
        {{0, 128}, KeyAlt9, 0},   {{0, 104}, KeyAltF1, 0}, {{5}, KeyCtrlE, 5},
        {{11}, KeyCtrlK, 11},     {{21}, KeyCtrlU, 21},    {{0, 73}, KeyPgUp, 0},
        {{0, 81}, KeyPgDn, 0},
    };
    for (const auto& row : rows) {
        memoryDeviceReset();
        for (int c : row.codes)
            queueCodes({c});
        EXPECT_EQ(termReadKey(), row.key) << "first code " << row.codes[0];
        EXPECT_EQ(lastKey, row.lastKey);
    }
}

TEST_F(KeyboardTest, AllLettersAndDigitsFollowTheAlphabet) {
    // The loop relies on the KeyCodes from KeyAltA to KeyAlt9 being consecutive. queueKey turns
    // each into codes and termReadKey must turn them back.
    for (KeyCode k = KeyAltA; k <= KeyAlt9; ++k) {
        memoryDeviceReset();
        queueKey(k);
        EXPECT_EQ(termReadKey(), k);
    }
}

TEST_F(KeyboardTest, SwallowedCodesNeverReachTheProgram) {
    // Control codes other than 8, 9, 13, 27 and Ctrl-E, Ctrl-K, Ctrl-U (5,
    // 11, 21); 127 and everything above.
    for (int k : {1, 2, 4, 6, 7, 10, 12, 14, 20, 22, 26, 28, 31, 127, 128, 200, 255}) {
        memoryDeviceReset();
        queueCodes({k, 'x'});
        EXPECT_EQ(termReadKey(), KeyChar) << k;
        EXPECT_EQ(lastKey, 'x');
    }
    // Extended codes without a KeyCode: Ctrl-PgUp, Ctrl-PgDn, F11, F12,
    // Shift-F1, Alt-F2, and the ranges around the used codes.
    for (int s : {132, 118, 133, 134, 84, 105, 14, 26,  29,  39,  43,
                  51,  58,  69,  70,  74, 76,  78, 103, 119, 130, 255}) {
        memoryDeviceReset();
        queueCodes({0, s, 13});
        EXPECT_EQ(termReadKey(), KeyEnter) << s;
    }
}

TEST_F(KeyboardTest, SwallowedControlKeyStaysInLastKeyWhileWaiting) {
    queueCodes({6});
    EXPECT_THROW(termReadKey(), KeyQueueEmpty);
    EXPECT_EQ(lastKey, 6);
}

TEST_F(KeyboardTest, ReadingAKeyPresentsFirst) {
    queueCodes({'a'});
    termReadKey();
    EXPECT_EQ(memoryDeviceState.presents, 1);
}

// Keys typed ahead: the frame waits while the device says they wait, and
// goes out, with everything drawn meanwhile, before the read that waits.
TEST_F(KeyboardTest, KeysTypedAheadLetTheFrameWaitForThem) {
    memoryDeviceState.typeAhead = true;
    queueCodes({'a', 0, 80, 'b'});
    EXPECT_EQ(termReadKey(), KeyChar);
    termGoto(5, 5);
    termPutChar('x');
    EXPECT_EQ(termReadKey(), KeyDown);
    EXPECT_EQ(termReadKey(), KeyChar);
    EXPECT_EQ(memoryDeviceState.presents, 0);
    EXPECT_THROW(termReadKey(), KeyQueueEmpty);
    EXPECT_EQ(memoryDeviceState.presents, 1);
    EXPECT_EQ(memoryDeviceState.presented[(4 * 80 + 4) * 2], 'x');
}

// Input that gives no key (a swallowed control, an extended code without a
// KeyCode, a character the fields cannot take) after keys typed ahead: what
// those keys drew goes out before the read that waits.
TEST_F(KeyboardTest, InputSwallowedLastStillLetsTheFrameOut) {
    const std::vector<std::vector<int>> tails = {{6}, {0, 133}, {0x84}};
    for (const std::vector<int>& tail : tails) {
        SCOPED_TRACE(tail.back());
        memoryDeviceReset();
        memoryDeviceState.typeAhead = true;
        queueCodes({'a'});
        for (int code : tail)
            queueCodes({code});
        EXPECT_EQ(termReadKey(), KeyChar);
        termGoto(5, 5);
        termPutChar('x');
        EXPECT_EQ(memoryDeviceState.presents, 0);
        EXPECT_THROW(termReadKey(), KeyQueueEmpty);
        EXPECT_EQ(memoryDeviceState.presents, 1);
        EXPECT_EQ(memoryDeviceState.presented[(4 * 80 + 4) * 2], 'x');
    }
}

int interrupts = 0;
void countInterrupt() {
    ++interrupts;
}

TEST_F(KeyboardTest, InterruptCallsTheHandler) {
    termSetInterruptHandler(countInterrupt);
    // Queued ahead of z, the interrupt must run the handler and not end the read, which still
    // returns z.
    queueInterrupt();
    queueCodes({'z'});
    EXPECT_EQ(termReadKey(), KeyChar);
    EXPECT_EQ(interrupts, 1);
    // The handler is global state, so it is removed before other tests run.
    termSetInterruptHandler(nullptr);
}

} // namespace

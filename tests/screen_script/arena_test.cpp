// The script arena's block rules.
#include <gtest/gtest.h>

#include <cstring>

#include "screen_script/screen_model.h"

namespace {

// Checks how the script arena hands out memory, by watching scriptArena's free pointer and free
// byte count around each request. Small requests are cut from the current block, rounded up to 8
// bytes; one larger than a standard block gets memory of its own and leaves the current block
// alone. The arena is global, so the model is reset before and after each test. The last test
// covers name lookup in a screen list.
class ArenaTest : public ::testing::Test {
  protected:
    void SetUp() override { resetScreenModel(); }
    void TearDown() override { resetScreenModel(); }
};

TEST_F(ArenaTest, FirstRequestOpensA2000ByteBlock) {
    EXPECT_EQ(scriptArena.freePtr, nullptr);
    char* a = static_cast<char*>(arenaAlloc(1));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(scriptArena.freePtr, a + 8);
    EXPECT_EQ(scriptArena.freeBytes, arenaFirstBlock - 8);
    // Requests are served back to back.
    char* b = static_cast<char*>(arenaAlloc(16));
    EXPECT_EQ(b, a + 8);
    EXPECT_EQ(scriptArena.freeBytes, arenaFirstBlock - 24);
}

TEST_F(ArenaTest, OversizeFirstRequestLeavesTheFirstBlockToCome) {
    // One byte over the first block's size. The free pointer stays null afterwards, so the next
    // small request still opens a full first block.
    void* big = arenaAlloc(2001);
    ASSERT_NE(big, nullptr);
    std::memset(big, 0xAB, 2001); // all of it is ours
    EXPECT_EQ(scriptArena.freePtr, nullptr);
    EXPECT_EQ(scriptArena.freeBytes, 0u);
    char* next = static_cast<char*>(arenaAlloc(8));
    EXPECT_EQ(scriptArena.freePtr, next + 8);
    EXPECT_EQ(scriptArena.freeBytes, arenaFirstBlock - 8);
}

TEST_F(ArenaTest, ExactRemainderIsServedFromTheBlock) {
    char* a = static_cast<char*>(arenaAlloc(8));
    // 1992 bytes are left after the 8-byte request, a multiple of 8, so rounding does not push the
    // request past the end.
    size_t rest = scriptArena.freeBytes;
    char* b = static_cast<char*>(arenaAlloc(rest));
    EXPECT_EQ(b, a + 8);
    EXPECT_EQ(scriptArena.freeBytes, 0u);
}

TEST_F(ArenaTest, LaterBlocksAre500BytesAndTheOldRestIsAbandoned) {
    arenaAlloc(1896);
    char* oldFree = scriptArena.freePtr;
    ASSERT_EQ(scriptArena.freeBytes, 104u);
    // 200 bytes do not fit in the remaining 104, so a new block is opened and 300 of its 500 bytes
    // stay free. The old 104 are not returned to.
    char* c = static_cast<char*>(arenaAlloc(200));
    EXPECT_NE(c, oldFree);
    EXPECT_EQ(scriptArena.freePtr, c + 200);
    EXPECT_EQ(scriptArena.freeBytes, arenaNextBlock - 200);
    // A 500-byte block's remainder is not a multiple of the alignment; a
    // request of exactly that size still fits.
    arenaAlloc(200);
    size_t rest = scriptArena.freeBytes;
    ASSERT_EQ(rest, 100u);
    char* before = scriptArena.freePtr;
    // Rounded up to 8, 100 would become 104 and seem not to fit. It must still be served here, and
    // the free count must end at 0 and not wrap below it.
    EXPECT_EQ(arenaAlloc(rest), before);
    EXPECT_EQ(scriptArena.freeBytes, 0u);
    // Exactly 500 is a block of the standard size, not one of its own.
    char* full = static_cast<char*>(arenaAlloc(arenaNextBlock));
    EXPECT_EQ(scriptArena.freePtr, full + arenaNextBlock);
    EXPECT_EQ(scriptArena.freeBytes, 0u);
}

TEST_F(ArenaTest, OversizeLaterRequestKeepsTheCurrentBlock) {
    arenaAlloc(1896);
    char* freeBefore = scriptArena.freePtr;
    size_t bytesBefore = scriptArena.freeBytes;
    // One byte over the later block size. Unlike the 200-byte request in the test before, it does
    // not cost the current block its remaining 104 bytes.
    void* big = arenaAlloc(501);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(scriptArena.freePtr, freeBefore);
    EXPECT_EQ(scriptArena.freeBytes, bytesBefore);
    EXPECT_EQ(arenaAlloc(8), freeBefore);
}

TEST_F(ArenaTest, StrdupCopiesIntoTheArena) {
    const char text[] = "popLogin";
    char* copy = arenaStrdup(text);
    EXPECT_STREQ(copy, text);
    EXPECT_NE(copy, text);
    EXPECT_EQ(scriptArena.freeBytes, arenaFirstBlock - 16); // 9 bytes, aligned
}

TEST_F(ArenaTest, DuplicateNamesFindTheFirst) {
    // Built back to front so that first can point to second. The values 1 and 2 are mere markers
    // and must not be followed as pointers.
    ScreenList second{reinterpret_cast<void*>(2), nullptr, const_cast<char*>("same")};
    ScreenList first{reinterpret_cast<void*>(1), &second, const_cast<char*>("same")};
    EXPECT_EQ(lookupByName(&first, "same"), &first);
    EXPECT_EQ(lookupByName(&first, "Same"), nullptr);
    // The two nodes are locals that were never linked into the global list, so the name is unknown
    // there.
    EXPECT_EQ(lookupByName(screenList, "same"), nullptr);
}

} // namespace

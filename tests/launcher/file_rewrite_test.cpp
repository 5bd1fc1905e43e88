// Saving the user-program file when another program holds its lock: the
// lock is waited for a bounded time.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "launcher/user_test_support.h"
#include "platform/file_rewrite.h"
#include "support/case_name.h"
#include "support/file_lock.h"

namespace {

using Shown = std::vector<std::string>;
using Names = std::vector<std::string>;

const std::string oldText = "# kept\nOld,O,u,old\n";

long long nowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// Adds an entry through the add popup, Esc closing an error popup if one
// comes; how long it took.
long long addEntry(const char* name, const char* letter, const char* command) {
    typeEntry(name, letter, command);
    queueKey(KeyAltU);
    queueKey(KeyEsc);
    long long start = nowMs();
    addUserProgram(UserScriptBench::firstItem());
    return nowMs() - start;
}

TEST(UserFileLock, HeldByAnotherProgramTheSaveFailsWithinTheBoundAndKeepsTheFile) {
    UserScriptBench b(oldText);
    const std::string file = b.dir / "toluser.scr";
    LockHolder holder(file);
    ASSERT_TRUE(holder.locked);

    long long took = addEntry("New", "n", "new");
    EXPECT_LT(took, lockWaitLimitMs + 3000) << "the wait is bounded";
    EXPECT_EQ(popupsShown(), (Shown{"ADD", "FILEERR"}));
    EXPECT_EQ(b.userFile(), oldText);
    EXPECT_EQ(filesIn(b.dir.path), (Names{"toluser.scr", "tolvan.scr"})) << "no temporary file";
    EXPECT_EQ(b.labels().back(), "New") << "the menu keeps the change";

    // Once the lock is let go, the next save writes both changes.
    holder.release();
    keyReadViews.clear();
    addEntry("Two", "t", "two");
    EXPECT_EQ(popupsShown(), (Shown{"ADD"}));
    EXPECT_EQ(b.userFile(), oldText + "New,N,u,new\nTwo,T,u,two\n");
}

TEST(UserFileLock, LetGoWithinTheBoundTheSaveGoesThrough) {
    UserScriptBench b(oldText);
    const std::string file = b.dir / "toluser.scr";
    LockHolder holder(file, 300);
    ASSERT_TRUE(holder.locked);

    addEntry("New", "n", "new");
    EXPECT_EQ(popupsShown(), (Shown{"ADD"}));
    EXPECT_EQ(b.userFile(), oldText + "New,N,u,new\n");
}

} // namespace

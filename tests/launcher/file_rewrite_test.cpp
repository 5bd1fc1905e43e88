// Saving the user-program file when other programs and other users share
// it: another program's lock is waited for a bounded time, and a rewrite
// leaves the file's owner, group and mode as they were.
#include <gtest/gtest.h>

#include <ctime>
#include <grp.h>
#include <string>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>
#include <vector>

#include "launcher/user_test_support.h"
#include "platform/host/file_rewrite.h"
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

// Temporary files that saves killed before they could remove them go with
// the next save: only those older than a minute whose name is exactly the
// file's name, a dot and six letters or digits.
TEST(UserFileLeftovers, TemporaryFilesOfKilledSavesGoWithTheNextSave) {
    UserScriptBench b(oldText);
    const Names names = {"other.scr.Ab3dE9",   "toluser.scr.Ab3dE",   "toluser.scr.Ab3dE9",
                         "toluser.scr.Ab_dE9", "toluser.scr.Ab3dE9x", "toluser.scr.Zz9yX8"};
    for (const std::string& name : names) {
        writeFile(b.dir / name, "partial");
        const bool recent = name == "toluser.scr.Zz9yX8";
        timeval times[2] = {{time(nullptr) - (recent ? 10 : 120), 0},
                            {time(nullptr) - (recent ? 10 : 120), 0}};
        utimes((b.dir / name).c_str(), times);
    }
    addEntry("New", "n", "new");
    EXPECT_EQ(popupsShown(), (Shown{"ADD"}));
    EXPECT_EQ(b.userFile(), oldText + "New,N,u,new\n");
    EXPECT_EQ(filesIn(b.dir.path),
              (Names{"other.scr.Ab3dE9", "toluser.scr", "toluser.scr.Ab3dE", "toluser.scr.Ab3dE9x",
                     "toluser.scr.Ab_dE9", "toluser.scr.Zz9yX8", "tolvan.scr"}));
}

// ---- Owners and groups ----

struct Saver {
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups; // supplementary groups
    bool inPlace;              // the file keeps its inode
};

// Who owns a place, and its mode.
struct Owned {
    uid_t uid;
    gid_t gid;
    mode_t mode;
};

struct OwnerCase {
    const char* name;
    Owned file, dir;
    std::vector<Saver> savers; // each adds one entry, in turn
};

void PrintTo(const OwnerCase& c, std::ostream* os) {
    *os << c.name;
}

constexpr uid_t owner = 1000, otherUser = 65534;
constexpr gid_t ownGroup = 1000, otherGroup = 65534, sharedGroup = 4242;

const OwnerCase ownerCases[] = {
    // The shared file of a group: each member saves in turn. The owner may
    // give a new file the group; the other member may not.
    {"GroupMemberThenOwnerShareTheFile",
     {owner, sharedGroup, 0664},
     {0, sharedGroup, 0775},
     {{otherUser, otherGroup, {sharedGroup}, true}, {owner, ownGroup, {sharedGroup}, false}}},
    {"OwnerNoLongerInTheFilesGroup",
     {owner, sharedGroup, 0664},
     {owner, ownGroup, 0755},
     {{owner, ownGroup, {}, true}}},
    {"OwnersPrivateFile",
     {owner, ownGroup, 0600},
     {owner, ownGroup, 0700},
     {{owner, ownGroup, {}, false}}},
    {"RootKeepsTheUsersOwnerAndGroup",
     {owner, sharedGroup, 0640},
     {owner, sharedGroup, 0775},
     {{0, 0, {}, false}}},
    // A new file there takes the directory's group.
    {"SetGroupIdDirectoryGivesTheGroup",
     {owner, sharedGroup, 0644},
     {0, sharedGroup, 02777},
     {{owner, ownGroup, {}, false}}},
    {"AnyoneMayWriteTheFile",
     {owner, ownGroup, 0666},
     {0, 0, 0777},
     {{otherUser, otherGroup, {}, true}}},
};

class SharedUserFile : public ::testing::TestWithParam<OwnerCase> {};

// Runs one save as `saver` in a child process; true when no error popup
// came.
bool saveAs(const Saver& saver, const char* name, const char* letter) {
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(saver.groups.size(), saver.groups.data()) != 0 ||
            setresgid(saver.gid, saver.gid, saver.gid) != 0 ||
            setresuid(saver.uid, saver.uid, saver.uid) != 0)
            _exit(2);
        keyReadViews.clear();
        addEntry(name, letter, name);
        _exit(popupsShown() == Shown{"ADD"} ? 0 : 1);
    }
    int status = -1;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

TEST_P(SharedUserFile, SavesKeepOwnerGroupAndMode) {
    const OwnerCase& c = GetParam();
    if (geteuid() != 0) GTEST_SKIP() << "saving as other users needs root";
    UserScriptBench b;
    chmod(b.dir.path.c_str(), 0755);
    const std::string shared = b.dir / "shared", file = shared + "/toluser.scr";
    ASSERT_EQ(mkdir(shared.c_str(), 0700), 0);
    ASSERT_EQ(chown(shared.c_str(), c.dir.uid, c.dir.gid), 0);
    ASSERT_EQ(chmod(shared.c_str(), c.dir.mode), 0);
    writeFile(file, oldText);
    ASSERT_EQ(chown(file.c_str(), c.file.uid, c.file.gid), 0);
    ASSERT_EQ(chmod(file.c_str(), c.file.mode), 0);
    b.env.set("PATH", shared);
    std::string expected = oldText;
    for (size_t i = 0; i < c.savers.size(); ++i) {
        const Saver& saver = c.savers[i];
        SCOPED_TRACE("save " + std::to_string(i + 1) + " as user " + std::to_string(saver.uid));
        struct stat before {};
        ASSERT_EQ(stat(file.c_str(), &before), 0);
        std::string name = "P" + std::to_string(i + 1), letter = std::to_string(i + 1);
        EXPECT_TRUE(saveAs(saver, name.c_str(), letter.c_str()));
        expected += name + "," + letter + ",u," + name + "\n";

        struct stat after {};
        ASSERT_EQ(stat(file.c_str(), &after), 0);
        EXPECT_EQ(after.st_uid, c.file.uid);
        EXPECT_EQ(after.st_gid, c.file.gid);
        EXPECT_EQ(after.st_mode & 07777, c.file.mode);
        EXPECT_EQ(after.st_ino == before.st_ino, saver.inPlace)
            << (saver.inPlace ? "rewritten in place" : "a new file renamed into place");
        EXPECT_EQ(readFile(file), expected);
        EXPECT_EQ(filesIn(shared), (Names{"toluser.scr"})) << "no temporary file left";
    }
}

INSTANTIATE_TEST_SUITE_P(Owners, SharedUserFile, ::testing::ValuesIn(ownerCases), CaseName());

} // namespace

namespace {

// A shared toluser.scr in a root-owned place that the user cannot write:
// the first save writes the user's own copy, the shared entries in it byte
// for byte, and leaves the shared file alone; the copy wins from then on.
// Without a place for the copy, the save fails with popAddFileErr.
TEST(SharedUserFileNotWritable, TheFirstSaveMakesTheUsersOwnCopy) {
    if (geteuid() != 0) GTEST_SKIP() << "a file the saver cannot write is made as root";
    UserScriptBench b;
    chmod(b.dir.path.c_str(), 0755);
    const std::string shared = b.dir / "shared", file = shared + "/toluser.scr";
    const std::string home = b.dir / "home";
    ASSERT_EQ(mkdir(shared.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
    ASSERT_EQ(chown(home.c_str(), otherUser, otherGroup), 0);
    // Comments, a CR LF line, a byte that is no UTF-8, no line end at the end.
    const std::string sharedText =
        "# the group's programs\r\nOld,O,u,old \xe9t\xe9\n\nLast,L,o,last";
    writeFile(file, sharedText, 0644);
    b.env.set("PATH", shared);
    b.env.set("HOME", home);
    b.env.unset("XDG_CONFIG_HOME");
    b.env.unset("TOLVANE_USERFILE");
    ASSERT_EQ(UserScriptBench::readAgain(), 0);
    ASSERT_NE(UserScriptBench::itemLabelled("Last"), nullptr) << "the shared file was read";

    const Saver user{otherUser, otherGroup, {}, false};
    const std::string own = home + "/.config/tolvane/toluser.scr";
    EXPECT_TRUE(saveAs(user, "P1", "1"));
    EXPECT_EQ(readFile(own), sharedText + "\nP1,1,u,P1\n");
    EXPECT_EQ(readFile(file), sharedText) << "the shared file is left as it was";
    struct stat folder {};
    ASSERT_EQ(stat((home + "/.config/tolvane").c_str(), &folder), 0);
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(folder.st_uid, otherUser);
    struct stat copy {};
    ASSERT_EQ(stat(own.c_str(), &copy), 0);
    EXPECT_EQ(copy.st_uid, otherUser);

    // The next start reads the copy, and its saves go there.
    ASSERT_EQ(UserScriptBench::readAgain(), 0);
    ASSERT_NE(UserScriptBench::itemLabelled("P1"), nullptr);
    EXPECT_TRUE(saveAs(user, "P2", "2"));
    EXPECT_EQ(readFile(own), sharedText + "\nP1,1,u,P1\nP2,2,u,P2\n");
    EXPECT_EQ(readFile(file), sharedText);

    // Nowhere for a copy: the save says the file could not be written.
    ASSERT_EQ(unlink(own.c_str()), 0);
    b.env.set("HOME", "/dev/null/no-home");
    ASSERT_EQ(UserScriptBench::readAgain(), 0);
    EXPECT_FALSE(saveAs(user, "P3", "3"));
    EXPECT_EQ(readFile(file), sharedText);
}

} // namespace

// Rewrites in place under the rollback journal: whatever write of a rewrite
// fails, and wherever a process is killed during one, the file is afterwards
// read as the old bytes or the new ones, never a mixture; the journal is
// gone once a reader or a saver has acted on it.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <functional>
#include <random>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/host/file_rewrite.h"
#include "platform/host/text_file.h"
#include "support/case_name.h"
#include "support/fault_places.h"
#include "support/files.h"
#include "support/test_scope.h"

namespace {

// The file as a reader of this program reads it: opened for reading, the
// journal acted on.
std::string readAsReader(const std::string& path) {
    FilePtr f(openRegularStream(path.c_str(), false));
    if (!f) return "<does not open>";
    std::string bytes;
    char block[65536];
    size_t n;
    while ((n = std::fread(block, 1, sizeof block, f.get())) > 0)
        bytes.append(block, n);
    return bytes;
}

// The file's bytes replaced where it stands (same inode, no journal).
bool writeAt(const std::string& path, const std::string& bytes) {
    int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
    if (fd < 0) return false;
    bool ok = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    return close(fd) == 0 && ok;
}

// The file as a save reads it under its lock.
std::string readAsSaver(const std::string& path) {
    FileLock lock;
    std::string bytes;
    if (!lockFile(path, lock) || !readLockedFile(lock, bytes)) return "<no lock>";
    return bytes;
}

// What a rewrite does to the locked file.
using Rewrite = std::function<PlatformResult(const FileLock&, const std::string& old)>;

struct RewriteCase {
    const char* name;
    std::string old, now; // the file before and after the rewrite
    Rewrite rewrite;
};

void PrintTo(const RewriteCase& c, std::ostream* os) {
    *os << c.name;
}

const std::string manyLines = [] {
    std::string s;
    for (int i = 0; i < 3000; ++i)
        s += "Entry" + std::to_string(i) + ",e,u,command " + std::to_string(i) + "\n";
    return s;
}();

Rewrite rewriteTo(std::string now) {
    return [now](const FileLock& lock, const std::string& old) {
        return rewriteLockedFile(lock, now, old);
    };
}

Rewrite insertLine(std::string line) {
    return [line](const FileLock& lock, const std::string&) {
        return insertBeforeTextEnd(lock, line, 64 * 1024);
    };
}

const RewriteCase rewriteCases[] = {
    {"FirstLineDeleted", manyLines, manyLines.substr(manyLines.find('\n') + 1),
     rewriteTo(manyLines.substr(manyLines.find('\n') + 1))},
    {"LineChangedInTheMiddle", manyLines,
     manyLines.substr(0, 40000) + "Changed,c,u,x\n" + manyLines.substr(40000),
     rewriteTo(manyLines.substr(0, 40000) + "Changed,c,u,x\n" + manyLines.substr(40000))},
    {"Grown", "a,a,u,a\n", "a,a,u,a\n" + manyLines, rewriteTo("a,a,u,a\n" + manyLines)},
    {"Emptied", manyLines, "", rewriteTo("")},
    {"LineInsertedBeforeTextAfterTheEndMark",
     "tunnex dbname a=x\n\x1A" + manyLines.substr(0, 40000),
     "tunnex dbname a=x\ntunnex dbname b=y\n\x1A" + manyLines.substr(0, 40000),
     insertLine("tunnex dbname b=y\n")},
    {"LineAppended", "tunnex dbname a=x", "tunnex dbname a=x\ntunnex dbname b=y\n",
     insertLine("tunnex dbname b=y\n")},
};

class JournalFault : public testing::TestWithParam<RewriteCase> {
  protected:
    TempDir dir;
    TempDir state;
    ScopedEnv env;
    std::string file = dir / "toluser.scr";
    std::string link = dir / "other.scr";

    void SetUp() override { env.set("XDG_STATE_HOME", state.path); }

    // The old file, with a second name so that it is rewritten in place.
    void arrange(const std::string& old) {
        unlink(link.c_str());
        writeFile(file, old);
        ASSERT_EQ(::link(file.c_str(), link.c_str()), 0);
    }

    PlatformResult rewriteOnce(const RewriteCase& c) {
        FileLock lock;
        std::string old;
        if (PlatformResult r = lockFile(file, lock); !r) return r;
        if (PlatformResult r = readLockedFile(lock, old); !r) return r;
        EXPECT_TRUE(old == c.old);
        return c.rewrite(lock, old);
    }
};

TEST_P(JournalFault, EveryWriteThatFailsOrIsTheLastLeavesTheOldOrTheNewFile) {
    const RewriteCase& c = GetParam();
    arrange(c.old);
    setRewriteFault(0, false);
    ASSERT_TRUE(rewriteOnce(c));
    const int writes = rewriteWritesCounted();
    ASSERT_GE(writes, 5) << "journal written and synced, file written and synced, journal removed";
    EXPECT_TRUE(readFile(file) == c.now);
    EXPECT_EQ(filesIn(dir.path), (std::vector<std::string>{"other.scr", "toluser.scr"}));

    for (int at = 1; at <= writes; ++at) {
        for (bool crash : {false, true}) {
            SCOPED_TRACE(testing::Message() << (crash ? "killed at" : "failed at") << " write "
                                            << at << " of " << writes);
            arrange(c.old);
            setRewriteFault(at, crash);
            PlatformResult r = rewriteOnce(c);
            setRewriteFault(0, false);
            if (!crash) {
                // A failure is reported, and the file is as it was.
                EXPECT_FALSE(r);
                EXPECT_TRUE(readFile(file) == c.old);
            }
            // The next reader (or, every other time, the next save) finds the
            // old bytes or the new ones, through either name.
            std::string seen = at % 2 ? readAsReader(file) : readAsSaver(file);
            EXPECT_TRUE(seen == c.old || seen == c.now)
                << seen.size() << " bytes, old " << c.old.size() << ", new " << c.now.size();
            EXPECT_TRUE(readFile(file) == seen) << "the file itself was put right";
            EXPECT_TRUE(readFile(link) == seen);
            EXPECT_EQ(filesIn(dir.path), (std::vector<std::string>{"other.scr", "toluser.scr"}))
                << "no journal left";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rewrite, JournalFault, testing::ValuesIn(rewriteCases), CaseName());

// A file with a second name (so that it is rewritten in place) holding
// `old`, and the journal its rewrite to `now` leaves when the process is
// killed halfway through the file's write.
struct KilledRewrite {
    TempDir dir;
    ScopedEnv env;
    std::string file = dir / "toluser.scr", link = dir / "other.scr";

    void leave(const std::string& old, const std::string& now) {
        env.set("XDG_STATE_HOME", dir / "state");
        writeFile(file, old, 0644);
        ASSERT_EQ(::link(file.c_str(), link.c_str()), 0);
        FileLock lock;
        ASSERT_TRUE(lockFile(file, lock));
        setRewriteFault(4, true);
        EXPECT_FALSE(rewriteLockedFile(lock, now, old));
        setRewriteFault(0, false);
    }
};

// A reader who may not write the file reads the old bytes from the journal
// and leaves it for someone who can; the owner's next read puts them back.
TEST(Journal, AReaderWhoCannotWriteTheFileReadsTheOldBytes) {
    if (geteuid() != 0) GTEST_SKIP() << "needs a second user";
    KilledRewrite k;
    const std::string& file = k.file;
    const std::string old = manyLines, now = manyLines.substr(5000);
    ASSERT_NO_FATAL_FAILURE(k.leave(old, now));
    chmod(k.dir.path.c_str(), 0755);
    ASSERT_TRUE(readFile(file) != old) << "the kill left a mixture";

    int same = runUnprivileged([&] { return readAsReader(file) == old ? 0 : 1; });
    EXPECT_EQ(same, 0) << "the other user read the old bytes";
    EXPECT_TRUE(readFile(file) != old) << "and could not put them back";
    EXPECT_TRUE(readAsReader(file) == old);
    EXPECT_TRUE(readFile(file) == old) << "the owner's read put them back";
    EXPECT_EQ(filesIn(k.dir.path), (std::vector<std::string>{"other.scr", "toluser.scr"}));
}

// A journal that another user put beside the file is not acted on: whoever
// can write the directory could otherwise have their bytes written into a
// file they cannot write.
TEST(Journal, AJournalOfAnotherUserIsNotActedOn) {
    if (geteuid() != 0) GTEST_SKIP() << "needs a second user";
    KilledRewrite k;
    // A complete journal that says the file holds the planted bytes.
    const std::string planted = "Browse,B,o,/tmp/theirs %USERNAME%\n" + manyLines;
    ASSERT_NO_FATAL_FAILURE(k.leave(planted, manyLines));
    ASSERT_TRUE(writeAt(k.file, manyLines)) << "the file as its owner keeps it";
    const std::string journal = k.file + "-journal";
    ASSERT_EQ(lchown(journal.c_str(), unprivilegedUser, unprivilegedUser), 0);

    EXPECT_TRUE(readAsReader(k.file) == manyLines);
    EXPECT_TRUE(readAsSaver(k.file) == manyLines);
    EXPECT_TRUE(readFile(k.file) == manyLines) << "the planted bytes were written into the file";
    EXPECT_TRUE(readFile(k.link) == manyLines);
}

// A directory that cannot take the journal: it goes to the user's state
// directory, named by the file's device and inode, and is found there.
TEST(Journal, InADirectoryThatCannotTakeItTheJournalGoesToTheStateDirectory) {
    if (geteuid() != 0) GTEST_SKIP() << "needs a second user";
    TempDir dir;
    TempDir state;
    ScopedEnv env;
    env.set("XDG_STATE_HOME", state.path);
    const std::string sub = dir / "ro", file = sub + "/toluser.scr";
    mkdir(sub.c_str(), 0755);
    writeFile(file, manyLines, 0666);
    chmod(sub.c_str(), 0555);
    chmod(state.path.c_str(), 0777);
    chmod(dir.path.c_str(), 0755);
    const std::string now = "x,x,u,x\n" + manyLines;
    int result = runUnprivileged([&] {
        FileLock lock;
        if (!lockFile(file, lock)) return 1;
        setRewriteFault(4, true); // the journal synced, then killed in the file's write
        rewriteLockedFile(lock, now, manyLines);
        int found = filesIn(state.path + "/tolvane").size() == 1 ? 0 : 2;
        setRewriteFault(0, false);
        return found;
    });
    EXPECT_EQ(result, 0) << "the journal was in the state directory";
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    std::string name = std::to_string(st.st_dev) + "-" + std::to_string(st.st_ino) + ".journal";
    EXPECT_EQ(filesIn(state.path + "/tolvane"), std::vector<std::string>{name});
    EXPECT_TRUE(readAsReader(file) == manyLines);
    EXPECT_EQ(filesIn(state.path + "/tolvane"), std::vector<std::string>{});
    chmod(sub.c_str(), 0755);
}

// An incomplete journal (the process was killed while writing it) means the
// file was never touched: it is removed and the file read as it is.
TEST(Journal, AnIncompleteJournalIsRemovedAndTheFileReadAsItIs) {
    TempDir dir;
    const std::string file = dir / "toluser.scr";
    writeFile(file, "a,a,u,a\n");
    writeFile(file + "-journal", "TVJRNL01 cut short");
    EXPECT_EQ(readAsSaver(file), "a,a,u,a\n");
    EXPECT_EQ(filesIn(dir.path), std::vector<std::string>{"toluser.scr"});
}

// Real kills: a process rewriting a 3 MB file with a second name is killed
// with SIGKILL, at random moments and, every other round, as soon as or at
// random just after its journal is complete (while the file itself is
// being written);
// the next reader always finds the old or the new file.
TEST(Journal, KilledDuringARewriteTheFileIsTheOldOrTheNew) {
    TempDir dir;
    ScopedEnv env;
    env.set("XDG_STATE_HOME", dir / "state");
    const std::string file = dir / "toluser.scr", link = dir / "other.scr";
    const std::string journal = file + "-journal";
    std::string old;
    while (old.size() < 3 * 1024 * 1024)
        old += manyLines;
    const std::string now = old.substr(old.find('\n') + 1); // the first entry deleted
    const off_t journalSize = static_cast<off_t>(old.size() + 56);
    std::mt19937 random(7);
    int mixtures = 0, olds = 0, news = 0, journalsLeft = 0;
    for (int round = 0; round < 30; ++round) {
        unlink(link.c_str());
        writeFile(file, old);
        ASSERT_EQ(::link(file.c_str(), link.c_str()), 0);
        std::fflush(nullptr);
        pid_t saver = fork();
        if (saver == 0) {
            FileLock lock;
            std::string bytes;
            if (!lockFile(file, lock) || !readLockedFile(lock, bytes)) _exit(1);
            _exit(rewriteLockedFile(lock, now, bytes) ? 0 : 2);
        }
        if (round % 2) {
            struct stat st {};
            for (int i = 0; i < 20000; ++i) {
                if (stat(journal.c_str(), &st) == 0 && st.st_size == journalSize) break;
                if (waitpid(saver, nullptr, WNOHANG) == saver) break;
                usleep(50);
            }
            // Every other such round at once, so that some kills land while
            // the journal stands however fast the file's write is.
            if (round % 4 == 3) usleep(std::uniform_int_distribution<int>(0, 5000)(random));
        } else {
            usleep(std::uniform_int_distribution<int>(0, 60000)(random));
        }
        kill(saver, SIGKILL);
        waitpid(saver, nullptr, 0);
        if (access(journal.c_str(), F_OK) == 0) ++journalsLeft;
        std::string seen = readAsReader(file);
        if (seen == old)
            ++olds;
        else if (seen == now)
            ++news;
        else
            ++mixtures;
        EXPECT_TRUE(readFile(link) == seen);
    }
    EXPECT_EQ(mixtures, 0) << olds << " old, " << news << " new";
    EXPECT_GT(journalsLeft, 0) << "no kill came while the journal stood";
    EXPECT_EQ(filesIn(dir.path), (std::vector<std::string>{"other.scr", "toluser.scr"}));
}

} // namespace

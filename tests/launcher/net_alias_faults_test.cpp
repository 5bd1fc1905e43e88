// What an alias added through the dialog leaves in the network configuration
// file when the file or its place is odd or fails: the file's exact bytes
// afterwards and what the user saw.
#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include "launch_dialog_script.h"
#include "launch_test_env.h"
#include "platform/host/file_rewrite.h"
#include "support/case_name.h"
#include "support/fault_places.h"
#include "support/file_lock.h"
#include "support/screen_text.h"

namespace {

constexpr const char* newLine = "tunnex dbname new=t:srv:NEW\n";

// Where a case runs: the test's directory, and a small file system when the
// case asks for one.
struct Place {
    TempDir& dir;
    std::unique_ptr<SmallTmpfs> fs;
    std::string skipReason;
};

struct AliasFault {
    const char* name;
    // Puts the file (or what stands in its place) there; returns the path
    // CONFIG_FILE names.
    std::string (*arrange)(Place& place);
    bool unprivileged;                // run the dialog as a user whom modes stop
    std::optional<std::string> after; // the file's bytes afterwards; none: no file
    bool failureShown;                // "popNetAliasErr", else the line was added
    bool regularFile = true;          // false: the place is no file to read back
};

std::string put(Place& p, const std::string& bytes, mode_t mode = 0644) {
    std::string file = p.dir / "config.znt";
    writeFile(file, bytes, mode);
    return file;
}

std::string writableFileInReadOnlyDirectory(Place& p) {
    std::string sub = p.dir / "ro";
    mkdir(sub.c_str(), 0755);
    writeFile(sub + "/config.znt", "tunnex dbname a=x\n", 0666);
    chmod(sub.c_str(), 0555);
    return sub + "/config.znt";
}

void PrintTo(const AliasFault& c, std::ostream* os) {
    *os << c.name;
}

rlimit savedFileLimit;

const AliasFault aliasFaults[] = {
    {"CtrlZAtTheEnd", [](Place& p) { return put(p, "tunnex dbname a=x\r\n\x1A"); }, false,
     std::string("tunnex dbname a=x\r\n") + newLine + "\x1A", false},
    {"TextAfterTheEndOfFileMark",
     [](Place& p) { return put(p, "tunnex dbname a=x\n\x1A\r\nold junk"); }, false,
     std::string("tunnex dbname a=x\n") + newLine + "\x1A\r\nold junk", false},
    {"LastLineWithoutItsEndBeforeCtrlZ", [](Place& p) { return put(p, "tunnex dbname a=x\x1A"); },
     false, std::string("tunnex dbname a=x\n") + newLine + "\x1A", false},
    {"LoneCrAtTheEnd", [](Place& p) { return put(p, "tunnex dbname a=x\r"); }, false,
     std::string("tunnex dbname a=x\r\n") + newLine, false},
    {"MissingDirectory", [](Place& p) { return p.dir / "nodir/config.znt"; }, false, std::nullopt,
     true},
    {"ReadOnlyFile", [](Place& p) { return put(p, "tunnex dbname a=x\n", 0444); }, true,
     "tunnex dbname a=x\n", true},
    {"ReadOnlyDirectoryWithoutTheFile",
     [](Place& p) {
         std::string sub = p.dir / "ro";
         mkdir(sub.c_str(), 0555);
         return sub + "/config.znt";
     },
     true, std::nullopt, true},
    {"ReadOnlyDirectoryWithAWritableFile", writableFileInReadOnlyDirectory, true,
     std::string("tunnex dbname a=x\n") + newLine, false},
    // The journal of the append in place has nowhere to go: nothing is
    // written rather than a file a kill could leave garbled.
    {"ReadOnlyDirectoryAndNoPlaceForTheJournal",
     [](Place& p) {
         chmod((p.dir / "state").c_str(), 0555);
         return writableFileInReadOnlyDirectory(p);
     },
     true, "tunnex dbname a=x\n", true},
    {"Fifo",
     [](Place& p) {
         std::string fifo = p.dir / "config.znt";
         mkfifo(fifo.c_str(), 0666);
         return fifo;
     },
     false, std::nullopt, true, false},
    {"Device", [](Place&) { return std::string("/dev/null"); }, false, std::nullopt, true, false},
    {"DirectoryInTheFilesPlace",
     [](Place& p) {
         std::string sub = p.dir / "config.znt";
         mkdir(sub.c_str(), 0755);
         return sub;
     },
     false, std::nullopt, true, false},
    {"FileSizeLimit",
     [](Place& p) {
         // Writes past the old bytes and 5 more fail (EFBIG) instead of
         // raising SIGXFSZ: the line is cut where a full disk would cut it.
         std::string file = put(p, "tunnex dbname a=x\n");
         std::signal(SIGXFSZ, SIG_IGN);
         getrlimit(RLIMIT_FSIZE, &savedFileLimit);
         rlimit small = savedFileLimit;
         small.rlim_cur = 18 + 5;
         setrlimit(RLIMIT_FSIZE, &small);
         return file;
     },
     false, "tunnex dbname a=x\n", true},
    {"FullFileSystem",
     [](Place& p) {
         p.fs = std::make_unique<SmallTmpfs>(p.dir / "small", 16 * 1024);
         if (!p.fs->mounted()) {
             p.skipReason = p.fs->skipReason;
             return std::string();
         }
         // The old bytes end 6 bytes before a page's end, so the new line
         // starts to fit and then finds the disk full.
         std::string old = "tunnex dbname a=x\n" + std::string(4090 - 19, '#') + "\n";
         std::string file = p.fs->path + "/config.znt";
         writeFile(file, old);
         fillFileSystem(p.fs->path);
         return file;
     },
     false, "tunnex dbname a=x\n" + std::string(4090 - 19, '#') + "\n", true},
    {"SymbolicLinkIsFollowed",
     [](Place& p) {
         writeFile(p.dir / "real.znt", "tunnex dbname a=x\n");
         symlink((p.dir / "real.znt").c_str(), (p.dir / "config.znt").c_str());
         return p.dir / "config.znt";
     },
     false, std::string("tunnex dbname a=x\n") + newLine, false},
    {"DanglingSymbolicLinkCreatesItsTarget",
     [](Place& p) {
         symlink((p.dir / "real.znt").c_str(), (p.dir / "config.znt").c_str());
         return p.dir / "config.znt";
     },
     false, std::string(newLine), false},
};

class AliasFileFault : public ::testing::TestWithParam<AliasFault> {
  protected:
    TempDir dir;
    ScopedEnv env;
    void SetUp() override {
        clearNetConfig(env);
        loadLauncherTestScript();
        // Where a journal goes when the file's directory cannot take one.
        std::string state = dir / "state";
        mkdir(state.c_str(), 0777);
        chmod(state.c_str(), 0777);
        env.set("XDG_STATE_HOME", state);
    }
    void TearDown() override {
        setrlimit(RLIMIT_FSIZE, &savedFileLimit);
        std::signal(SIGXFSZ, SIG_DFL);
        termAttachDevice(nullptr);
        resetScreenModel();
    }
};

TEST_P(AliasFileFault, LeavesTheFileAsItWasOrTheLineWhereItCounts) {
    const AliasFault& c = GetParam();
    getrlimit(RLIMIT_FSIZE, &savedFileLimit);
    chmod(dir.path.c_str(), 0777); // for the unprivileged user
    Place place{dir, nullptr, {}};
    std::string file = c.arrange(place);
    if (!place.skipReason.empty()) GTEST_SKIP() << place.skipReason;
    env.set("CONFIG_FILE", file);

    queueText("new");
    queueKeys({KeyDown});
    queueText("t:srv:NEW");
    queueKeys({KeyAltO});
    if (c.failureShown) queueKeys({KeyAltE});
    // 1: the dialog said it failed; 2: every key was used, so the popups
    // came as expected.
    auto dialog = [] { return (addNetAlias(nullptr) == EOF ? 1 : 0) | (allKeysUsed() ? 2 : 0); };
    int seen = c.unprivileged ? runUnprivileged(dialog) : dialog();
    setrlimit(RLIMIT_FSIZE, &savedFileLimit);

    EXPECT_EQ(seen, (c.failureShown ? 1 : 0) | 2);
    if (c.regularFile) {
        EXPECT_EQ(readFile(file), c.after);
    } else {
        struct stat st {};
        EXPECT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_FALSE(S_ISREG(st.st_mode));
    }
    if (!c.failureShown) {
        char dest[128];
        EXPECT_TRUE(resolveHostAlias(dest, sizeof dest, "new"));
        EXPECT_STREQ(dest, "t:srv:NEW");
        if (c.after->find("dbname a=x") != std::string::npos) {
            EXPECT_TRUE(resolveHostAlias(dest, sizeof dest, "a"));
            EXPECT_STREQ(dest, "x");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(NetConfig, AliasFileFault, ::testing::ValuesIn(aliasFaults), CaseName());

// Lookups never wait on a place that is no regular file, nor read one.
TEST(NetConfigPlaces, FifoAndDevicesDefineNoAliases) {
    TempDir dir;
    ScopedEnv env;
    clearNetConfig(env);
    std::string fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0666), 0);
    for (const std::string& place :
         {fifo, std::string("/dev/zero"), std::string("/dev/null"), dir.path}) {
        SCOPED_TRACE(place);
        env.set("CONFIG_FILE", place);
        char dest[128];
        EXPECT_TRUE(resolveHostAlias(dest, sizeof dest, "prod"));
        EXPECT_STREQ(dest, "prod");
        EXPECT_EQ(findAliasDefinition("prod"), "");
        EXPECT_EQ(openNetConfig("r"), nullptr);
    }
}

// The append writes into the file itself: a hard link keeps seeing it, and a
// new file gets the mode the umask leaves of 0666.
TEST(NetConfigPlaces, AppendKeepsHardLinksAndANewFileFollowsTheUmask) {
    TempDir dir;
    ScopedEnv env;
    clearNetConfig(env);
    std::string file = dir / "config.znt", other = dir / "other.znt";
    writeFile(file, "tunnex dbname a=x\n");
    ASSERT_EQ(link(file.c_str(), other.c_str()), 0);
    env.set("CONFIG_FILE", file);
    std::strcpy(aliasFld, "b");
    EXPECT_EQ(appendAliasLine("y"), 0);
    EXPECT_EQ(readFile(other), "tunnex dbname a=x\ntunnex dbname b=y\n");

    for (mode_t mask : {mode_t{002}, mode_t{022}, mode_t{077}}) {
        std::string fresh = dir / ("fresh" + std::to_string(mask));
        env.set("CONFIG_FILE", fresh);
        mode_t old = umask(mask);
        EXPECT_EQ(appendAliasLine("y"), 0);
        umask(old);
        struct stat st {};
        ASSERT_EQ(stat(fresh.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << "umask " << mask;
    }
    aliasFld[0] = '\0';
}

// The network configuration file of a test, defining alias "a".
struct OneAliasFile {
    TempDir dir;
    ScopedEnv env;
    std::string file = dir / "config.znt";
    OneAliasFile() {
        clearNetConfig(env);
        writeFile(file, "tunnex dbname a=x\n");
        env.set("CONFIG_FILE", file);
    }
};

// A second launcher adding an alias while the first one does waits for it,
// so neither line is lost.
TEST(NetConfigPlaces, TwoLaunchersAddingAtOnceKeepBothLines) {
    OneAliasFile place;
    const std::string& file = place.file;
    // The first launcher, in the middle of its append.
    int first = open(file.c_str(), O_RDWR);
    ASSERT_GE(first, 0);
    ASSERT_EQ(flock(first, LOCK_EX), 0);

    std::fflush(nullptr);
    pid_t second = fork();
    if (second == 0) {
        close(first); // the lock stays the first launcher's
        std::strcpy(aliasFld, "second");
        _exit(appendAliasLine("t:second") == 0 ? 0 : 1);
    }
    // The second has the file open and waits for the lock.
    bool waiting = false;
    for (int i = 0; i < 500 && !waiting; ++i) {
        waiting = hasFileOpen(second, file);
        if (!waiting) usleep(10 * 1000);
    }
    EXPECT_TRUE(waiting) << "the second append never opened the file";
    EXPECT_EQ(readFile(file), "tunnex dbname a=x\n") << "the second append did not wait";
    std::string line = "tunnex dbname first=t:first\n";
    EXPECT_EQ(pwrite(first, line.data(), line.size(), 18), static_cast<ssize_t>(line.size()));
    close(first);
    int status = 0;
    ASSERT_EQ(waitpid(second, &status, 0), second);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(readFile(file), "tunnex dbname a=x\ntunnex dbname first=t:first\n"
                              "tunnex dbname second=t:second\n");
}

// Two launchers adding the same alias at once: both pass the dialog's check
// while the file does not define it yet, and both wait for the lock. The
// one that gets it second finds the alias defined, says so, and adds nothing.
TEST(NetConfigPlaces, TwoLaunchersAddingTheSameAliasAtOnceAddItOnce) {
    OneAliasFile place;
    const std::string& file = place.file;
    loadLauncherTestScript();
    // Another program holds the lock until both launchers wait for it.
    int holder = open(file.c_str(), O_RDONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);

    pid_t launchers[2];
    for (int i = 0; i < 2; ++i) {
        std::fflush(nullptr);
        launchers[i] = fork();
        if (launchers[i] == 0) {
            close(holder);
            queueText("same");
            queueKeys({KeyDown});
            queueText(i == 0 ? "t:one" : "t:two");
            queueKeys({KeyAltO, KeyAlt2, KeyEsc}); // popDupAlias, then the dialog left
            KeyCode r = addNetAlias(nullptr);
            _exit(r == 0 ? 0 : r == KeyEsc && allKeysUsed() ? 1 : 2);
        }
    }
    for (pid_t launcher : launchers) {
        bool waiting = false;
        for (int i = 0; i < 500 && !waiting; ++i) {
            waiting = hasFileOpen(launcher, file);
            if (!waiting) usleep(10 * 1000);
        }
        EXPECT_TRUE(waiting) << "a launcher never waited for the file";
    }
    usleep(100 * 1000); // past the dialog's own check, well into the wait
    close(holder);
    int results[2];
    for (int i = 0; i < 2; ++i) {
        int status = 0;
        ASSERT_EQ(waitpid(launchers[i], &status, 0), launchers[i]);
        results[i] = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    EXPECT_EQ(results[0] + results[1], 1) << "one added it, the other was told it is defined";
    std::string after = *readFile(file);
    EXPECT_TRUE(after == "tunnex dbname a=x\ntunnex dbname same=t:one\n" ||
                after == "tunnex dbname a=x\ntunnex dbname same=t:two\n")
        << after;
    resetScreenModel();
}

long long nowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// A program that keeps the file locked (no launcher's append takes that
// long) makes the append fail within the bound, the file untouched; once
// it lets go, the alias is added.
TEST(NetConfigPlaces, FileLockedByAnotherProgramFailsWithinTheBound) {
    OneAliasFile place;
    const std::string& file = place.file;
    loadLauncherTestScript();
    LockHolder holder(file);
    ASSERT_TRUE(holder.locked);

    queueText("new");
    queueKeys({KeyDown});
    queueText("t:srv:NEW");
    queueKeys({KeyAltO, KeyAltE}); // Alt-E closes "popNetAliasErr"
    long long start = nowMs();
    EXPECT_EQ(addNetAlias(nullptr), EOF);
    EXPECT_LT(nowMs() - start, lockWaitLimitMs + 3000) << "the wait is bounded";
    EXPECT_TRUE(allKeysUsed()) << "the failure was shown";
    EXPECT_EQ(readFile(file), "tunnex dbname a=x\n");

    holder.release();
    queueText("new");
    queueKeys({KeyDown});
    queueText("t:srv:NEW");
    queueKeys({KeyAltO});
    EXPECT_EQ(addNetAlias(nullptr), 0);
    EXPECT_TRUE(allKeysUsed());
    EXPECT_EQ(readFile(file), std::string("tunnex dbname a=x\n") + newLine);
    termAttachDevice(nullptr);
    resetScreenModel();
}

// The failure is "popNetAliasErr" where the script has it, then one line on
// the message row with the reason first; without the popup only the line.
TEST(NetConfigPlaces, FailureIsItsPopupThenALineWithTheReason) {
    struct Case {
        const char* what;
        const char* file;
        bool locked; // another program holds the file's lock
        const char* reason;
    };
    const Case cases[] = {
        {"missing directory", "nodir/config.znt", false, "No such file or directory"},
        {"locked file", "config.znt", true, "locked by another program"},
        // The row shows the controls of a path and never sends them.
        {"path with controls", "no\x1b]0;t\x07dir/config.znt", false, "No such file or directory"},
    };
    for (const Case& c : cases) {
        for (bool withPopup : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (withPopup ? ", with the popup" : ""));
            TempDir dir;
            ScopedEnv env;
            clearNetConfig(env);
            std::string path = dir / c.file;
            env.set("CONFIG_FILE", path);
            std::string script = launcherTestScript;
            if (!withPopup) script.replace(script.find("popNetAliasErr"), 14, "popOtherName");
            loadLauncherTestScript(&memoryDevice, script);
            std::optional<LockHolder> holder;
            if (c.locked) {
                writeFile(path, "");
                holder.emplace(path);
            }

            queueText("new");
            queueKeys({KeyDown});
            queueText("h");
            queueKeys({KeyAltO});
            if (withPopup) queueKeys({KeyAltE}); // closes "popNetAliasErr"
            EXPECT_EQ(addNetAlias(nullptr), EOF);
            EXPECT_TRUE(allKeysUsed()) << "the popup was shown";
            std::string shown = path;
            for (auto [control, caret] : {std::pair{"\x1b", "^["}, std::pair{"\x07", "^G"}})
                if (size_t at = shown.find(control); at != std::string::npos)
                    shown.replace(at, 1, caret);
            std::string expected = std::string("Alias not added: ") + c.reason + ": " + shown;
            expected.resize(screenCols, ' ');
            EXPECT_EQ(rowText(screenRows), expected);
            termAttachDevice(nullptr);
            resetScreenModel();
        }
    }
}

} // namespace

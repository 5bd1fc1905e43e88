// The user-program file under faults: links, read-only places, a full
// filesystem, the umask, another writer, a signal in the middle of a save.
// Each case shows what the user saw and the exact bytes left on disk.
//
// The save runs in a child process, as an unprivileged user when the tests
// run as root (root passes every permission check), so that read-only
// places stop it and a signal can end it halfway.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <dirent.h>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "launcher/user_test_support.h"
#include "platform/host/pending_file.h"
#include "support/fault_places.h"

namespace {

using Shown = std::vector<std::string>;
using Names = std::vector<std::string>;

const std::string oldText = "# kept\nOld,O,u,old\n";
const std::string newLine = "New,N,u,new\n";

struct stat statOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
    return st;
}

// Every case saves as an unprivileged user when the tests run as root, so
// the directory and the file are that user's.
struct FaultBench : UserScriptBench {
    std::optional<SmallTmpfs> small; // a filesystem mounted for the case
    mode_t umaskDuring = 022;
    ino_t inodeBefore = 0;
    std::string skipReason;
    int childStatus = 0;

    TempDir state; // where a journal goes when the file's directory cannot take one

    FaultBench() : UserScriptBench(oldText) {
        giveAway(dir.path);
        giveAway(file());
        giveAway(state.path);
        env.set("XDG_STATE_HOME", state.path);
    }
    ~FaultBench() {
        chmod(dir.path.c_str(), 0755);
        chmod(state.path.c_str(), 0755);
    }
    std::string file() const { return dir / "toluser.scr"; }
    std::string mounted() const { return small ? small->path : ""; }

    static void giveAway(const std::string& path) {
        if (geteuid() == 0) (void)!chown(path.c_str(), unprivilegedUser, unprivilegedUser);
    }

    // A small filesystem at `sub`, filled up; the user-program file moves
    // there (found along PATH).
    bool fullFilesystem(const std::string& sub, const std::string& content, bool hardLink) {
        small.emplace(dir / sub, 64 * 1024);
        if (!small->mounted()) {
            skipReason = small->skipReason;
            return false;
        }
        const std::string at = small->path;
        unlink(file().c_str());
        writeFile(at + "/toluser.scr", content);
        giveAway(at + "/toluser.scr");
        if (hardLink) link((at + "/toluser.scr").c_str(), (at + "/other.scr").c_str());
        env.set("PATH", at);
        fillFileSystem(at);
        return true;
    }

    // Adds "New,N,u,new" in a child process and gives back the popups it
    // saw, then what the bottom row says of a save that failed ("NOTE" and
    // the reason, without the path).
    Shown addInChild(void (*duringSave)() = nullptr) {
        typeEntry("New", "n", "new");
        queueKey(KeyAltU);
        queueKey(KeyEsc); // an error popup, if one comes
        int pipeFds[2];
        EXPECT_EQ(pipe(pipeFds), 0);
        childStatus = runUnprivileged([&] {
            close(pipeFds[0]);
            umask(umaskDuring);
            if (duringSave) duringSave();
            addUserProgram(firstItem());
            std::string shown;
            for (const std::string& p : popupsShown())
                shown += p + "\n";
            std::string row = rowText(gridRows);
            row.erase(row.find_last_not_of(' ') + 1);
            const std::string lead = "Not written: ";
            if (row.rfind(lead, 0) == 0)
                shown += "NOTE " +
                         row.substr(lead.size(), row.find(": ", lead.size()) - lead.size()) + "\n";
            (void)!write(pipeFds[1], shown.data(), shown.size());
            return 0;
        });
        close(pipeFds[1]);
        std::string text = readToEnd(pipeFds[0]);
        close(pipeFds[0]);
        Shown shown;
        for (size_t at = 0; at < text.size();) {
            size_t nl = text.find('\n', at);
            shown.push_back(text.substr(at, nl - at));
            at = nl + 1;
        }
        return shown;
    }
};

struct FaultCase {
    const char* name;
    // Arranges the fault after the file was read; false: the case is skipped.
    bool (*arrange)(FaultBench& b);
    Shown shown;
    void (*check)(FaultBench& b);
};

const FaultCase faultCases[] = {
    {"HardLinkKeepsBothNamesOnOneFile",
     [](FaultBench& b) {
         link(b.file().c_str(), (b.dir / "other.scr").c_str());
         b.inodeBefore = statOf(b.file()).st_ino;
         return true;
     },
     {"ADD"},
     [](FaultBench& b) {
         EXPECT_EQ(readFile(b.file()), oldText + newLine);
         EXPECT_EQ(readFile(b.dir / "other.scr"), oldText + newLine);
         EXPECT_EQ(statOf(b.file()).st_nlink, 2u);
         EXPECT_EQ(statOf(b.file()).st_ino, b.inodeBefore);
         EXPECT_EQ(filesIn(b.dir.path), (Names{"other.scr", "toluser.scr", "tolvan.scr"}));
     }},
    {"SymbolicLinkIsKeptAndItsTargetWritten",
     [](FaultBench& b) {
         rename(b.file().c_str(), (b.dir / "real.scr").c_str());
         return symlink("real.scr", b.file().c_str()) == 0;
     },
     {"ADD"},
     [](FaultBench& b) {
         struct stat st {};
         ASSERT_EQ(lstat(b.file().c_str(), &st), 0);
         EXPECT_TRUE(S_ISLNK(st.st_mode));
         EXPECT_EQ(readFile(b.dir / "real.scr"), oldText + newLine);
         EXPECT_EQ(filesIn(b.dir.path), (Names{"real.scr", "toluser.scr", "tolvan.scr"}));
     }},
    {"DanglingSymbolicLinkGetsItsTargetMade",
     [](FaultBench& b) {
         b.env.set("TOLVANE_USERFILE", b.file()); // a new file where the variable names it
         unlink(b.file().c_str());
         b.umaskDuring = 002;
         return symlink("made.scr", b.file().c_str()) == 0;
     },
     {"ADD"},
     [](FaultBench& b) {
         struct stat st {};
         ASSERT_EQ(lstat(b.file().c_str(), &st), 0);
         EXPECT_TRUE(S_ISLNK(st.st_mode));
         EXPECT_EQ(readFile(b.dir / "made.scr"), newLine);
         EXPECT_EQ(statOf(b.dir / "made.scr").st_mode & 0777, 0664u);
     }},
    {"NewFileWithUmask002",
     [](FaultBench& b) {
         b.env.set("TOLVANE_USERFILE", b.file()); // a new file where the variable names it
         unlink(b.file().c_str());
         b.umaskDuring = 002;
         return true;
     },
     {"ADD"},
     [](FaultBench& b) {
         EXPECT_EQ(readFile(b.file()), newLine);
         EXPECT_EQ(statOf(b.file()).st_mode & 0777, 0664u);
     }},
    {"NewFileWithUmask077",
     [](FaultBench& b) {
         b.env.set("TOLVANE_USERFILE", b.file()); // a new file where the variable names it
         unlink(b.file().c_str());
         b.umaskDuring = 077;
         return true;
     },
     {"ADD"},
     [](FaultBench& b) { EXPECT_EQ(statOf(b.file()).st_mode & 0777, 0600u); }},
    // Nor can the user's own copy be made: the tests' HOME lies under
    // /dev/null, and the row says what stopped that.
    {"ReadOnlyFileIsNotWritten",
     [](FaultBench& b) { return chmod(b.file().c_str(), 0444) == 0; },
     {"ADD", "FILEERR", "NOTE Not a directory"},
     [](FaultBench& b) {
         EXPECT_EQ(readFile(b.file()), oldText);
         EXPECT_EQ(filesIn(b.dir.path), (Names{"toluser.scr", "tolvan.scr"}));
     }},
    {"ReadOnlyDirectoryIsWrittenInPlace",
     [](FaultBench& b) {
         b.inodeBefore = statOf(b.file()).st_ino;
         return chmod(b.dir.path.c_str(), 0555) == 0;
     },
     {"ADD"},
     [](FaultBench& b) {
         EXPECT_EQ(readFile(b.file()), oldText + newLine);
         EXPECT_EQ(statOf(b.file()).st_ino, b.inodeBefore);
         EXPECT_EQ(filesIn(b.dir.path), (Names{"toluser.scr", "tolvan.scr"}));
         EXPECT_EQ(filesIn(b.state.path), (Names{"tolvane"})) << "the journal is gone";
     }},
    // Nowhere to put the journal of a rewrite in place: the file is left
    // alone rather than written where a kill could leave it garbled.
    {"ReadOnlyDirectoryAndNoPlaceForTheJournal",
     [](FaultBench& b) {
         return chmod(b.dir.path.c_str(), 0555) == 0 && chmod(b.state.path.c_str(), 0555) == 0;
     },
     {"ADD", "FILEERR", "NOTE Permission denied"},
     [](FaultBench& b) {
         EXPECT_EQ(readFile(b.file()), oldText);
         EXPECT_EQ(filesIn(b.dir.path), (Names{"toluser.scr", "tolvan.scr"}));
         EXPECT_EQ(filesIn(b.state.path), Names{});
     }},
    {"FullFilesystemLeavesTheOldFile",
     [](FaultBench& b) { return b.fullFilesystem("full", oldText, false); },
     {"ADD", "FILEERR", "NOTE No space left on device"},
     [](FaultBench& b) {
         EXPECT_EQ(readFile(b.mounted() + "/toluser.scr"), oldText);
         EXPECT_EQ(filesIn(b.mounted()), (Names{"filler", "toluser.scr"}));
     }},
    {"FullFilesystemInPlaceWritesTheOldBytesBack",
     // Nearly a page already (4091 bytes): the new line needs a page the
     // filesystem has not.
     [](FaultBench& b) {
         return b.fullFilesystem("full", "#" + std::string(4070, 'k') + "\n" + oldText, true);
     },
     {"ADD", "FILEERR", "NOTE No space left on device"},
     [](FaultBench& b) {
         const std::string old = "#" + std::string(4070, 'k') + "\n" + oldText;
         EXPECT_TRUE(readFile(b.mounted() + "/toluser.scr") == old);
         EXPECT_TRUE(readFile(b.mounted() + "/other.scr") == old);
         EXPECT_EQ(filesIn(b.mounted()), (Names{"filler", "other.scr", "toluser.scr"}));
     }},
    // No file found and no place for a new one: the row says why.
    {"NoHomeLeavesNoPlaceToWrite",
     [](FaultBench& b) {
         unlink(b.file().c_str());
         b.env.unset("HOME");
         b.env.unset("XDG_CONFIG_HOME");
         return true;
     },
     {"ADD", "FILEERR", "NOTE no place for toluser.scr (no HOME, no TOLVANE_USERFILE)"},
     [](FaultBench& b) { EXPECT_EQ(filesIn(b.dir.path), (Names{"tolvan.scr"})); }},
    {"OwnFolderThatCannotBeMade",
     [](FaultBench& b) {
         unlink(b.file().c_str());
         mkdir((b.dir / "home").c_str(), 0755);
         writeFile(b.dir / "home/.config", "a file where the folder would go\n");
         FaultBench::giveAway(b.dir / "home");
         b.env.set("HOME", b.dir / "home");
         b.env.unset("XDG_CONFIG_HOME");
         return true;
     },
     {"ADD", "FILEERR", "NOTE Not a directory"},
     [](FaultBench& b) {
         EXPECT_EQ(readFile(b.dir / "home/.config"), "a file where the folder would go\n");
     }},
    {"SecondWriterBetweenReadAndSave",
     [](FaultBench& b) {
         writeFile(b.file(), oldText + "Other,T,u,other\n");
         return true;
     },
     {"ADD"},
     [](FaultBench& b) { EXPECT_EQ(readFile(b.file()), oldText + "Other,T,u,other\n" + newLine); }},
};

class UserFileFaults : public testing::TestWithParam<FaultCase> {};

TEST_P(UserFileFaults, ShowWhatHappenedAndLeaveTheRightBytes) {
    const FaultCase& c = GetParam();
    FaultBench bench;
    if (!c.arrange(bench)) GTEST_SKIP() << bench.skipReason;
    Shown shown = bench.addInChild();
    ASSERT_EQ(bench.childStatus, 0);
    EXPECT_EQ(shown, c.shown);
    c.check(bench);
}

INSTANTIATE_TEST_SUITE_P(UserFile, UserFileFaults, testing::ValuesIn(faultCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A terminating signal while the new file is being written: the program's
// handler removes the temporary file it was told about, and the old file is
// left whole. Here the write itself raises the signal (past a file size
// limit).
TEST(UserFileFaultsSignal, EndingInTheMiddleOfASaveLeavesNoTemporaryFile) {
    FaultBench bench;
    bench.addInChild([] {
        std::signal(SIGXFSZ, [](int) {
            tolvane::removePendingTempFile();
            _exit(7);
        });
        rlimit small{8, 8};
        setrlimit(RLIMIT_FSIZE, &small);
    });
    EXPECT_EQ(bench.childStatus, 7) << "the signal came during the save";
    EXPECT_EQ(readFile(bench.file()), oldText);
    EXPECT_EQ(filesIn(bench.dir.path), (Names{"toluser.scr", "tolvan.scr"}));
}

} // namespace

// The real program saving a file that another program keeps locked: the
// save gives up after a bounded wait and says so, a signal that comes
// during the wait ends the program at once, and Ctrl-C typed meanwhile once
// the save has given up; the terminal is given back each time.
#include <gtest/gtest.h>

#include <csignal>
#include <ctime>
#include <string>
#include <vector>

#include "e2e/e2e_support.h"
#include "platform/host/file_rewrite.h"
#include "support/case_name.h"
#include "support/file_lock.h"

namespace {

long long nowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The file a save writes and how the user gets there: a menu, its item, the
// dialog's fields (Tab between them) and the key that saves.
struct Target {
    const char* file;
    const char* before; // the file's bytes
    char heading;
    char item;
    const char* headingShows;
    const char* dialogShows;
    std::vector<std::string> fields;
    char save;
    const char* failure; // what the user sees when the save gave up
};

const Target userFile{.file = "toluser.scr",
                      .before = "Old,O,u,old\n",
                      .heading = 'u',
                      .item = 'a',
                      .headingShows = "Add program",
                      .dialogShows = "Add a program",
                      .fields = {"New", "n", "new"},
                      .save = 'u',
                      .failure = "Cannot write toluser.scr"};
const Target aliasFile{.file = "config.znt",
                       .before = "tunnex dbname a=x\n",
                       .heading = 'o',
                       .item = 'w',
                       .headingShows = "Network alias",
                       .dialogShows = "Alias:",
                       .fields = {"newal", "t:srv:NEW"},
                       .save = 'o',
                       .failure = "Alias not added: locked by another program"};

bool askForTheSave(PtySession& s, const Target& t) {
    s.send(keys::alt(t.heading));
    if (!s.waitForText(t.headingShows)) return false;
    s.send(keys::alt(t.item));
    if (!s.waitForText(t.dialogShows)) return false;
    for (size_t i = 0; i < t.fields.size(); ++i) {
        if (i > 0) s.send(keys::tab);
        s.send(t.fields[i]);
    }
    if (!s.waitForText(t.fields.back())) return false;
    s.send(keys::alt(t.save));
    return true;
}

// What comes while the save waits.
enum class During {
    signal,  // sent from outside
    ctrlC,   // typed: a key, read once the save has given up
    nothing, // the wait runs out; Ctrl-C ends the program afterwards
};

struct LockCase {
    std::string name;
    const Target* target;
    During during;
    int sig;
    int status; // how the program ends
};

void PrintTo(const LockCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<LockCase> lockCases() {
    std::vector<LockCase> cases;
    for (const Target* t : {&userFile, &aliasFile}) {
        std::string file = t == &userFile ? "UserFile" : "AliasFile";
        cases.push_back({file + "SIGTERM", t, During::signal, SIGTERM, 128 + SIGTERM});
        cases.push_back({file + "SIGHUP", t, During::signal, SIGHUP, 128 + SIGHUP});
        cases.push_back({file + "SIGINT", t, During::signal, SIGINT, 2}); // as Ctrl-C
        cases.push_back({file + "CtrlCTyped", t, During::ctrlC, 0, 2});
        cases.push_back({file + "WaitRunsOut", t, During::nothing, 0, 2});
    }
    return cases;
}

class LockedFile : public testing::TestWithParam<LockCase> {};

TEST_P(LockedFile, WaitForTheLockIsBoundedAndEndsOnASignal) {
    const LockCase& c = GetParam();
    E2eRun run;
    const std::string file = run.dir / c.target->file;
    writeFile(file, c.target->before);
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(run.toMainScreen()) << describeScreen(run.session);
    PtySession& s = run.session;
    LockHolder holder(file); // held for good
    ASSERT_TRUE(holder.locked);

    ASSERT_TRUE(askForTheSave(s, *c.target)) << describeScreen(s);
    // The save has the file open while it waits for the lock.
    ASSERT_TRUE(s.waitUntil([&] { return hasFileOpen(s.pid(), file); })) << describeScreen(s);
    long long sent = nowMs();
    switch (c.during) {
    case During::signal:
        kill(s.pid(), c.sig);
        EXPECT_EQ(s.finish(), c.status);
        EXPECT_LT(nowMs() - sent, lockWaitLimitMs / 2) << "ended without waiting out the lock";
        break;
    case During::ctrlC:
        s.send(keys::ctrlC);
        EXPECT_EQ(s.finish(), c.status);
        EXPECT_LT(nowMs() - sent, lockWaitLimitMs + 3000) << "ended once the save gave up";
        break;
    case During::nothing:
        ASSERT_TRUE(s.waitForText(c.target->failure, lockWaitLimitMs + 5000)) << describeScreen(s);
        s.send(keys::ctrlC);
        EXPECT_EQ(s.finish(), c.status);
        break;
    }
    expectModesGivenBack(s);
    EXPECT_FALSE(s.altScreen()) << "the normal screen";
    EXPECT_EQ(readFile(file), c.target->before);
    EXPECT_EQ(filesIn(run.dir.path),
              (std::vector<std::string>{"bin", c.target->file, "tolvan.scr"}))
        << "no temporary file left";
}

INSTANTIATE_TEST_SUITE_P(Saves, LockedFile, testing::ValuesIn(lockCases()), CaseName{});

} // namespace

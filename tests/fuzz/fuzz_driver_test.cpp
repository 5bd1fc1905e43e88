#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <random>

#include "fuzz/fuzz_driver.h"
#include "support/files.h"
#include "support/test_scope.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

int run(const std::string& input) {
    return LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.data()), input.size());
}

// One mutation of the kinds a fuzzer makes: a byte changed, inserted or
// removed, a range repeated or dropped, a piece of another seed spliced in.
std::string mutate(std::string s, const std::vector<std::string>& seeds, std::mt19937& rng) {
    // An index from 0 to n - 1; n = 0 gives 0, since n - 1 would wrap round to the largest size_t.
    auto pick = [&](size_t n) {
        return n ? std::uniform_int_distribution<size_t>(0, n - 1)(rng) : 0;
    };
    auto byte = [&] { return static_cast<char>(std::uniform_int_distribution<int>(0, 255)(rng)); };
    int steps = 1 + static_cast<int>(pick(4));
    for (int i = 0; i < steps; ++i) {
        // at may equal the size, so that an insertion can append; erasing and repeating skip that
        // position.
        size_t at = pick(s.size() + 1);
        switch (pick(6)) {
        case 0:
            if (!s.empty()) s[pick(s.size())] = byte();
            break;
        case 1:
            s.insert(s.begin() + static_cast<std::ptrdiff_t>(at), byte());
            break;
        case 2:
            if (at < s.size()) s.erase(at, 1 + pick(16));
            break;
        case 3:
            // substr copies the range first and stops at the end of the text: "abcd" with at 1 and
            // length 2 becomes "abcbcd".
            if (at < s.size()) s.insert(at, s.substr(at, 1 + pick(300)));
            break;
        case 4: {
            const std::string& other = seeds[pick(seeds.size())];
            size_t from = pick(other.size() + 1);
            s.insert(at, other.substr(from, 1 + pick(64)));
            break;
        }
        default:
            // The literal has 11 characters, so index 11 picks its closing NUL.
            if (!s.empty()) s[pick(s.size())] = "\r\n,\x1a\x1b[O;~# "[pick(12)];
            break;
        }
    }
    return s;
}

TEST(Fuzz, SeedsPassWhole) {
    for (const std::string& seed : fuzzSeeds())
        EXPECT_EQ(run(seed), 0);
}

TEST(Fuzz, MutatedSeedsKeepEveryInvariant) {
    std::vector<std::string> seeds = fuzzSeeds();
    // Stops the test here, as seeds.size() - 1 below would wrap on an empty list.
    ASSERT_FALSE(seeds.empty());
    std::mt19937 rng(20261222);
    for (int i = 0; i < 4000; ++i) {
        std::string input = seeds[std::uniform_int_distribution<size_t>(0, seeds.size() - 1)(rng)];
        int rounds = 1 + i % 3; // mutations build on each other
        for (int k = 0; k < rounds; ++k)
            input = mutate(input, seeds, rng);
        EXPECT_EQ(run(input), 0);
    }
}

std::string currentDir() {
    char buf[4096];
    return getcwd(buf, sizeof buf) ? buf : "";
}

// What a whole run of the entry over its seeds, in a process of its own
// with TMPDIR set to `tmp`, saw: the current directory at its end, and the
// files in `tmp` just before the process ended normally.
struct SeedRun {
    bool endedNormally = false;
    std::string dirAfter;
    std::vector<std::string> heldAtEnd;
};

// The run behind runSeedsInChild, in a fresh process of the test program
// (none of the entry's static objects made yet): reports on the descriptor
// TOLVANE_FUZZ_REPORT_FD names.
TEST(Fuzz, DISABLED_SeedRunOfItsOwn) {
    const char* fd = std::getenv("TOLVANE_FUZZ_REPORT_FD");
    if (!fd) GTEST_SKIP() << "started by the other tests";
    int out = std::atoi(fd);
    for (const std::string& seed : fuzzSeeds())
        run(seed);
    std::string report = currentDir() + "\n";
    for (const std::string& name : filesIn(std::getenv("TMPDIR")))
        report += name + "\n";
    if (write(out, report.data(), report.size()) != static_cast<ssize_t>(report.size())) _exit(3);
    close(out);
    std::exit(0); // the entry's scratch files go with its static objects
}

SeedRun runSeedsInChild(const std::string& tmp) {
    SeedRun result;
    int out[2];
    if (pipe(out) != 0) return result;
    pid_t child = fork();
    if (child < 0) return result;
    if (child == 0) {
        close(out[0]);
        setenv("TMPDIR", tmp.c_str(), 1);
        setenv("TOLVANE_FUZZ_REPORT_FD", std::to_string(out[1]).c_str(), 1);
        int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0) dup2(quiet, 1);
        execl("/proc/self/exe", "fuzz_tests", "--gtest_filter=Fuzz.DISABLED_SeedRunOfItsOwn",
              "--gtest_also_run_disabled_tests", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string report;
    char buf[4096];
    ssize_t n;
    while ((n = read(out[0], buf, sizeof buf)) > 0)
        report.append(buf, static_cast<size_t>(n));
    close(out[0]);
    int status = 0;
    if (waitpid(child, &status, 0) != child) return result;
    result.endedNormally = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    size_t nl = report.find('\n');
    if (nl == std::string::npos) return result;
    result.dirAfter = report.substr(0, nl);
    for (size_t at = nl + 1; at < report.size(); at = nl + 1) {
        nl = report.find('\n', at);
        result.heldAtEnd.push_back(report.substr(at, nl - at));
    }
    return result;
}

// A whole run of the entry leaves nothing in its temporary directory, and
// an entry that needs scratch files makes them there, not elsewhere.
TEST(Fuzz, LeavesNoScratchFileBehind) {
    TempDir tmp("tolvane-fuzz-tmp");
    SeedRun seeds = runSeedsInChild(tmp.path);
    ASSERT_TRUE(seeds.endedNormally);
#ifdef TOLVANE_FUZZ_SCRATCH
    EXPECT_FALSE(seeds.heldAtEnd.empty()) << "no scratch file under TMPDIR";
#endif
    std::vector<std::string> left = filesIn(tmp.path);
    EXPECT_TRUE(left.empty()) << left.front();
}

// The entry keeps the current directory, so that a fuzzer's relative corpus
// and artifact paths keep their meaning.
TEST(Fuzz, KeepsTheCurrentDirectory) {
    TempDir tmp("tolvane-fuzz-tmp");
    SeedRun seeds = runSeedsInChild(tmp.path);
    ASSERT_TRUE(seeds.endedNormally);
    EXPECT_EQ(seeds.dirAfter, currentDir());
}

} // namespace

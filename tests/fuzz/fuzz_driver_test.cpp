/*
 * Ties one fuzz entry to one list of seeds and checks the pair in three tests: the seeds as they
 * are, 4000 inputs mutated from them, and a run in a forked child. The entry must return 0 for
 * each input in the first two. mutate draws every choice from the generator its caller passes, so
 * adding or reordering a draw changes the inputs that follow.
 */
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <random>

#include "fuzz/fuzz_driver.h"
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

// A whole run of the entry, in a process of its own that ends normally,
// leaves nothing in its temporary directory.
TEST(Fuzz, LeavesNoScratchFileBehind) {
    TempDir tmp("tolvane-fuzz-tmp");
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        setenv("TMPDIR", tmp.path.c_str(), 1);
        for (const std::string& seed : fuzzSeeds())
            run(seed);
        // Ends the child before it can go on into the parent's checks. Exit handlers and static
        // destructors run, but the child's copy of tmp is not destroyed.
        std::exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // WEXITSTATUS means something only after a normal exit, so a child killed by a signal, as by
    // abort, fails at WIFEXITED.
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    std::vector<std::string> left;
    if (DIR* d = opendir(tmp.path.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                left.push_back(e->d_name);
        closedir(d);
    }
    // The message is evaluated only on failure, when left has a first element.
    EXPECT_TRUE(left.empty()) << left.front();
}

} // namespace

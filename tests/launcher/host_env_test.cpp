// The program's environment lookup and the opening of a file from the
// current directory or along PATH, on real files in a temporary directory,
// under the host's rules and under the DOS rules (where a DOS candidate such
// as "dirA\tolvan.scr" is, on this host, a file name with a backslash).
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/host/host_env.h"
#include "support/files.h"
#include "support/test_scope.h"

extern char** environ;

namespace {

// Replaces the whole environment for one test and puts it back afterwards.
class ControlledEnv {
  public:
    explicit ControlledEnv(std::vector<std::string> entries) : entries_(std::move(entries)) {
        for (std::string& e : entries_)
            pointers_.push_back(e.data());
        pointers_.push_back(nullptr);
        saved_ = environ;
        environ = pointers_.data();
    }
    ~ControlledEnv() { environ = saved_; }
    ControlledEnv(const ControlledEnv&) = delete;
    ControlledEnv& operator=(const ControlledEnv&) = delete;

  private:
    std::vector<std::string> entries_;
    std::vector<char*> pointers_;
    char** saved_;
};

std::string contents(FILE* f) {
    std::string out;
    char buf[256];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out.append(buf, n);
    return out;
}

// Opens and reads back what was found, or "<none>".
std::string found(const char* name, const PathRules& rules) {
    FILE* f = openAlongPath(name, "r", rules);
    if (!f) return "<none>";
    std::string text = contents(f);
    std::fclose(f);
    return text;
}

class OpenAlongPathTest : public ::testing::Test {
  protected:
    TempDir temp{"tolvane-hostenv"};
    const std::string& dir = temp.path;
    ScopedCwd cwd{dir};

    std::string makeDir(const std::string& name) {
        std::string path = dir + "/" + name;
        EXPECT_EQ(mkdir(path.c_str(), 0755), 0) << path;
        return path;
    }
};

TEST_F(OpenAlongPathTest, HostRulesSearchOrder) {
    std::string a = makeDir("a"), b = makeDir("b"), c = makeDir("c");
    writeFile(b + "/tolvan.scr", "from b");
    writeFile(c + "/tolvan.scr", "from c");
    {
        // A directory ending in "/", an empty element; the first directory
        // that holds the file wins.
        ControlledEnv env({"HOME=/", "PATH=" + a + "::" + dir + "/nowhere:" + b + "/:" + c});
        EXPECT_EQ(found("tolvan.scr", linuxPathRules), "from b");
    }
    {
        // Elements are taken as written: blanks belong to the directory.
        std::string spaced = makeDir(" with space ");
        writeFile(spaced + "/tolvan.scr", "from spaced");
        ControlledEnv env({"PATH=  " + b + ":" + spaced + ":" + c});
        EXPECT_EQ(found("tolvan.scr", linuxPathRules), "from spaced");
    }
    {
        // The current directory comes first.
        ControlledEnv env({"HOME=/", "PATH=" + a + ":" + c});
        writeFile("tolvan.scr", "from here");
        EXPECT_EQ(found("tolvan.scr", linuxPathRules), "from here");
    }
    std::remove("tolvan.scr");
    {
        ControlledEnv env({"path=" + c + ":" + b}); // the name in any case
        EXPECT_EQ(found("tolvan.scr", linuxPathRules), "from c");
    }
    {
        ControlledEnv env({"PAT=" + b});
        EXPECT_EQ(found("tolvan.scr", linuxPathRules), "<none>");
    }
    {
        ControlledEnv env({"PATH=" + a});
        EXPECT_EQ(found("tolvan.scr", linuxPathRules), "<none>");
    }
}

TEST_F(OpenAlongPathTest, DosRulesWithTheDesignsExamples) {
    writeFile("dirA\\tolvan.scr", "from dirA");
    writeFile("dirB\\tolvan.scr", "from dirB");
    writeFile("dirB\\\\tolvan.scr", "doubled separator");
    writeFile("dirC\\tolvan.scr", "from dirC");
    {
        // Blanks before an element and after its directory are dropped, and
        // so is the rest of the element.
        ControlledEnv env({"PATH= c:\\none ;  dirA  more;dirB"});
        EXPECT_EQ(found("tolvan.scr", dosPathRules), "from dirA");
    }
    {
        // An element ending in "\" gets no second "\".
        ControlledEnv env({"PATH=c:\\none;dirB\\ ;dirC"});
        EXPECT_EQ(found("tolvan.scr", dosPathRules), "from dirB");
    }
    {
        ControlledEnv env({"PATH=dirC;dirB"});
        EXPECT_EQ(found("tolvan.scr", dosPathRules), "from dirC");
        writeFile("tolvan.scr", "from here");
        EXPECT_EQ(found("tolvan.scr", dosPathRules), "from here");
    }
}

TEST_F(OpenAlongPathTest, WriteModeUsesTheFoundFileElseCreatesHere) {
    std::string a = makeDir("a"), b = makeDir("b");
    writeFile(b + "/toluser.scr", "old entries");
    {
        ControlledEnv env({"PATH=" + a + ":" + b});
        FILE* f = openAlongPath("toluser.scr", "w", linuxPathRules);
        ASSERT_NE(f, nullptr);
        std::fputs("new entries", f);
        std::fclose(f);
        EXPECT_EQ(found("toluser.scr", linuxPathRules), "new entries");
        EXPECT_EQ(access("toluser.scr", F_OK), -1); // not created here
    }
    {
        ControlledEnv env({"PATH=" + a});
        FILE* f = openAlongPath("toluser.scr", "w", linuxPathRules);
        ASSERT_NE(f, nullptr);
        std::fputs("here", f);
        std::fclose(f);
        EXPECT_EQ(access("toluser.scr", F_OK), 0);
    }
    {
        ControlledEnv env({"PATH=dirX"});
        FILE* f = openAlongPath("fresh.scr", "w", dosPathRules);
        ASSERT_NE(f, nullptr);
        std::fclose(f);
        EXPECT_EQ(access("fresh.scr", F_OK), 0);
        EXPECT_EQ(access("dirX\\fresh.scr", F_OK), -1);
    }
}

// What `look` returns, worked out in a child that SIGALRM ends after five
// seconds: a look that waits for good fails instead of holding the tests.
std::string withinFiveSeconds(const std::function<std::string()>& look) {
    int out[2];
    if (pipe(out) != 0) return "<no pipe>";
    pid_t pid = fork();
    if (pid == 0) {
        close(out[0]);
        alarm(5);
        std::string answer = look();
        (void)!write(out[1], answer.data(), answer.size());
        _exit(0);
    }
    close(out[1]);
    std::string answer = readToEnd(out[0]);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) return "<still waiting>";
    return answer;
}

// A FIFO, a directory or a device under the name is no candidate: the
// search goes on past it, and without a regular file nothing opens, for
// reading or for writing, and nothing waits on it.
TEST_F(OpenAlongPathTest, OnlyRegularFilesAreCandidates) {
    std::string a = makeDir("a"), b = makeDir("b");
    writeFile(b + "/tolvan.scr", "from b");
    struct Place {
        const char* what;
        std::function<void(const std::string&)> make;
    } places[] = {
        {"FIFO", [](const std::string& path) { ASSERT_EQ(mkfifo(path.c_str(), 0666), 0); }},
        {"directory", [](const std::string& path) { ASSERT_EQ(mkdir(path.c_str(), 0755), 0); }},
        {"link to /dev/zero",
         [](const std::string& path) { ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0); }},
    };
    for (const Place& place : places) {
        SCOPED_TRACE(place.what);
        std::string here = dir + "/tolvan.scr", inA = a + "/tolvan.scr";
        place.make(here);
        place.make(inA);
        auto look = [](const char* mode) {
            return [mode] {
                FILE* f = openAlongPath("tolvan.scr", mode, linuxPathRules);
                if (!f) return std::string("<none>");
                char head[64] = {}; // a device could go on for ever
                std::string text = std::string(mode) == "r"
                                       ? std::string(head, std::fread(head, 1, sizeof head, f))
                                       : "<opened>";
                std::fclose(f);
                return text;
            };
        };
        {
            ControlledEnv env({"PATH=" + a + ":" + b});
            EXPECT_EQ(withinFiveSeconds(look("r")), "from b");
            auto readable = [](const std::string& path) {
                return [path] { return std::string(fileReadable(path) ? "yes" : "no"); };
            };
            EXPECT_EQ(withinFiveSeconds(readable(b + "/tolvan.scr")), "yes");
            EXPECT_EQ(withinFiveSeconds(readable(here)), "no");
        }
        {
            ControlledEnv env({"PATH=" + a});
            EXPECT_EQ(withinFiveSeconds(look("r")), "<none>");
            EXPECT_EQ(withinFiveSeconds(look("w")), "<none>");
        }
        EXPECT_EQ(readFile(b + "/tolvan.scr"), "from b");
        std::remove(here.c_str());
        std::remove(inA.c_str());
    }
}

TEST_F(OpenAlongPathTest, CandidatesLongerThan257CharactersAreSkipped) {
    // Directories whose candidate "dir/tolvan.scr" is 257 and 258 long.
    auto dirForLength = [&](size_t candidateLength, const std::string& tag) {
        std::string path = dir + "/" + tag;
        EXPECT_EQ(mkdir(path.c_str(), 0755), 0);
        size_t want = candidateLength - std::string("/tolvan.scr").size();
        while (path.size() < want) {
            size_t room = want - path.size() - 1;
            path += "/" + std::string(std::min<size_t>(room, 100), 'd');
            EXPECT_EQ(mkdir(path.c_str(), 0755), 0) << path;
        }
        EXPECT_EQ(path.size() + 11, candidateLength);
        return path;
    };
    std::string tooLong = dirForLength(258, "x");
    std::string fits = dirForLength(257, "y");
    writeFile(tooLong + "/tolvan.scr", "too long");
    writeFile(fits + "/tolvan.scr", "fits");
    ControlledEnv env({"PATH=" + tooLong + ":" + fits});
    EXPECT_EQ(found("tolvan.scr", linuxPathRules), "fits");
}

TEST(LookupEnv, NamesAbbreviatedCaseAndOrder) {
    struct Case {
        std::vector<std::string> env;
        const char* name;
        size_t minLength;
        const char* value; // null: none
    } cases[] = {
        {{"conf=x"}, "CONFIG_FILE", 4, "x"},
        {{"Config_File=y"}, "CONFIG_FILE", 4, "y"},
        {{"CON=x"}, "CONFIG_FILE", 4, nullptr},
        {{"CONFIG_FILES=x"}, "CONFIG_FILE", 4, nullptr},
        {{"CONFX=x"}, "CONFIG_FILE", 4, nullptr},
        {{"HOME=/", "CONFIG=a", "CONFIG_FILE=b"}, "CONFIG_FILE", 4, "a"},
        {{"PAT=x"}, "PATH", 4, nullptr},
        {{"PAT=x", "Path=y"}, "PATH", 4, "y"},
        {{"PATHS=x"}, "PATH", 4, nullptr},
        {{"PATH="}, "PATH", 4, ""},
        {{"ZANTOR_HOM=x"}, "ZANTOR_HOME", 11, nullptr},
        {{"zantor_home=z"}, "ZANTOR_HOME", 11, "z"},
        {{"NOEQUALS", "PATH=p"}, "PATH", 4, "p"},
        {{}, "PATH", 4, nullptr},
    };
    for (const Case& c : cases) {
        ControlledEnv env(c.env);
        const char* v = lookupEnv(c.name, c.minLength);
        std::string where = c.env.empty() ? "<empty>" : c.env.back();
        if (!c.value)
            EXPECT_EQ(v, nullptr) << where;
        else if (!v)
            ADD_FAILURE() << "nothing found for " << c.name << " in " << where;
        else
            EXPECT_STREQ(v, c.value) << where;
    }
}

} // namespace

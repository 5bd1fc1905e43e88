// Test helpers for launching: a temporary directory removed afterwards,
// environment variables put back as they were, small file helpers, and the
// record_args fixture under the names of the suite's tools.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <map>
#include <optional>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "fixtures/record_args.h"

extern char** environ;

struct TempDir {
    std::string path;
    TempDir() {
        char tmpl[] = "/tmp/tolvane-launch-XXXXXX";
        char* made = mkdtemp(tmpl);
        if (!made) ADD_FAILURE() << "mkdtemp failed";
        path = made ? made : "/tmp";
    }
    ~TempDir() {
        nftw(
            path.c_str(),
            [](const char* p, const struct stat*, int, struct FTW*) { return std::remove(p); }, 16,
            FTW_DEPTH | FTW_PHYS);
    }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
};

// Environment changes that are undone when the object goes.
struct ScopedEnv {
    std::map<std::string, std::optional<std::string>> saved;
    void remember(const std::string& name) {
        if (saved.count(name)) return;
        const char* v = std::getenv(name.c_str());
        saved[name] = v ? std::optional<std::string>(v) : std::nullopt;
    }
    void set(const std::string& name, const std::string& value) {
        remember(name);
        setenv(name.c_str(), value.c_str(), 1);
    }
    void unset(const std::string& name) {
        remember(name);
        unsetenv(name.c_str());
    }
    // Removes every variable that the lookup of CONFIG_FILE (any
    // abbreviation of four or more characters, any case) or ZANTOR_HOME
    // would find, so the machine's own settings cannot leak in.
    void clearNetConfig() {
        std::vector<std::string> names;
        for (char** e = environ; e && *e; ++e) {
            const char* eq = std::strchr(*e, '=');
            if (!eq) continue;
            std::string name(*e, static_cast<size_t>(eq - *e));
            bool config = name.size() >= 4 && name.size() <= 11 &&
                          strncasecmp(name.c_str(), "CONFIG_FILE", name.size()) == 0;
            bool home = strcasecmp(name.c_str(), "ZANTOR_HOME") == 0;
            if (config || home) names.push_back(name);
        }
        for (const std::string& n : names)
            unset(n);
    }
    ~ScopedEnv() {
        for (auto& [name, value] : saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
};

// The current directory changed for a while.
struct ScopedCwd {
    std::string old;
    explicit ScopedCwd(const std::string& dir) {
        char buf[4096];
        old = getcwd(buf, sizeof buf) ? buf : "/";
        if (chdir(dir.c_str()) != 0) ADD_FAILURE() << "chdir " << dir;
    }
    ~ScopedCwd() {
        if (chdir(old.c_str()) != 0) ADD_FAILURE() << "chdir back";
    }
};

inline void writeFile(const std::string& path, const std::string& content, mode_t mode = 0644) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(content.data(), 1, content.size(), f);
    std::fclose(f);
    chmod(path.c_str(), mode);
}

inline std::optional<std::string> readFile(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return std::nullopt;
    std::string s;
    int c;
    while ((c = std::fgetc(f)) != EOF)
        s += static_cast<char>(c);
    std::fclose(f);
    return s;
}

// The fixture under another name in `dir`.
inline void linkFixture(const std::string& dir, const std::string& name) {
    std::string target = dir + "/" + name;
    ASSERT_EQ(symlink(recordArgsPath().c_str(), target.c_str()), 0) << target;
}

// A directory of fixture programs on PATH whose runs are recorded in one file.
struct ChildBench {
    TempDir dir;
    ScopedEnv env;
    std::string bin = dir / "bin";
    std::string records = dir / "records";
    ChildBench() {
        mkdir(bin.c_str(), 0755);
        env.set("PATH", "/nonexistent-dir:" + bin);
        env.set("RECORD_ARGS_FILE", records);
        env.unset("RECORD_ARGS_EXIT");
        env.unset("RECORD_ARGS_SIGNAL");
        env.unset("RECORD_ARGS_SIGNAL_PARENT");
        env.unset("RECORD_ARGS_ENV");
        env.unset("RECORD_ARGS_STDOUT");
        env.clearNetConfig();
    }
    std::vector<ChildRecord> runs() const { return readChildRecords(records); }
};

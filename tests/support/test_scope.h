// What a test changes for its own scope and puts back at the end: a
// temporary directory (removed with everything in it), the current
// directory, environment variables.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// Guard objects that tie a test's changes to a block: the constructor or a setter makes the change
// and the destructor reverts it. A failed mkdtemp or chdir is recorded as a test failure and the
// test runs on. Copying is deleted, so a change is undone by one owner. Locals are destroyed in
// reverse order, so a directory declared before the guard that enters it is removed after the
// process has left it.
struct TempDir {
    std::string path;
    explicit TempDir(const std::string& prefix = "tolvane") {
        std::string tmpl = "/tmp/" + prefix + "-XXXXXX";
        char* made = mkdtemp(tmpl.data());
        if (!made) ADD_FAILURE() << "mkdtemp failed";
        path = made ? made : "/tmp";
    }
    ~TempDir() {
        // FTW_DEPTH visits a directory's contents before the directory itself, which remove needs
        // to find empty. FTW_PHYS keeps the walk from following symbolic links, so a link is
        // removed and not its target.
        nftw(
            path.c_str(),
            [](const char* p, const struct stat*, int, struct FTW*) { return std::remove(p); }, 16,
            FTW_DEPTH | FTW_PHYS);
    }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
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
    ScopedCwd(const ScopedCwd&) = delete;
    ScopedCwd& operator=(const ScopedCwd&) = delete;
};

// Environment changes that are undone when the object goes.
struct ScopedEnv {
    // An empty optional marks a variable that did not exist, as distinct from one holding an empty
    // string.
    std::map<std::string, std::optional<std::string>> saved;
    ScopedEnv() = default;
    ScopedEnv(const std::string& name, const std::string& value) { set(name, value); }
    void remember(const std::string& name) {
        // The first value seen is kept, so setting one name twice still restores what was there
        // before the first change.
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
    ~ScopedEnv() {
        for (auto& [name, value] : saved) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
};

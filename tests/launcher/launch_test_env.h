// Test helpers for launching: a temporary directory removed afterwards,
// environment variables put back as they were, small file helpers, and the
// record_args fixture under the names of the suite's tools.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "fixtures/record_args.h"
#include "support/files.h"
#include "support/test_scope.h"

extern char** environ;

// Removes every variable that the lookup of CONFIG_FILE (any abbreviation
// of four or more characters, any case) or ZANTOR_HOME would find, so the
// machine's own settings cannot leak in.
inline void clearNetConfig(ScopedEnv& env) {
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
        env.unset(n);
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
        clearNetConfig(env);
    }
    std::vector<ChildRecord> runs() const { return readChildRecords(records); }
};

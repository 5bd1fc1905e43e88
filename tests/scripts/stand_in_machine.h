// A machine made of stand-ins, for running the set-up scripts without
// touching the real one: dpkg, apt-get, id, cmake, ctest and cpack are small
// bash scripts in a temporary bin directory that is all of PATH (beside
// links to the few real tools the scripts use). Every call of apt-get,
// cmake, ctest and cpack is written to a log; dpkg knows every package as
// installed except those marked missing, and apt-get install clears the
// mark.
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/command_run.h"
#include "support/files.h"
#include "support/test_scope.h"

inline std::string sourceDir() {
    return TOLVANE_SOURCE_DIR;
}

struct StandInMachine {
    TempDir dir{"tolvane-standin"};
    std::string bin = dir / "bin";
    std::string missingDir = dir / "missing";
    std::string logPath = dir / "log";

    StandInMachine() {
        mkdir(bin.c_str(), 0755);
        mkdir(missingDir.c_str(), 0755);
        for (const char* tool : {"bash", "dirname", "nproc", "cp", "mkdir", "rm", "python3"})
            linkRealTool(tool);
        writeTool("dpkg", "[[ $1 == -s && ! -e " + missingDir +
                              "/$2 ]] || {\n"
                              "    echo \"dpkg-query: package '$2' is not installed\" >&2\n"
                              "    exit 1\n}\n"
                              "printf 'Package: %s\\nStatus: install ok installed\\n' \"$2\"\n");
        setApt(true);
        setRoot(true);
        for (const char* tool : {"cmake", "ctest", "cpack"})
            writeTool(tool, "echo \"" + std::string(tool) + " $*\" >>" + logPath + "\n");
    }

    void writeTool(const std::string& name, const std::string& body) {
        writeFile(bin + "/" + name, "#!/bin/bash\n" + body, 0755);
    }
    void removeTool(const std::string& name) { unlink((bin + "/" + name).c_str()); }

    void linkRealTool(const std::string& name) {
        for (const char* d : {"/usr/bin/", "/bin/"}) {
            std::string real = d + name;
            if (access(real.c_str(), X_OK) == 0) {
                ASSERT_EQ(symlink(real.c_str(), (bin + "/" + name).c_str()), 0) << name;
                return;
            }
        }
        ADD_FAILURE() << "no " << name << " on this machine";
    }

    void setRoot(bool root) {
        writeTool("id", std::string("[[ $1 == -u ]] && echo ") + (root ? "0" : "1000") + "\n");
    }
    // apt-get install fails with status 100 when `fails` is set.
    void setApt(bool present, bool fails = false) {
        if (!present) return removeTool("apt-get");
        std::string install = fails ? "    exit 100\n"
                                    : "    for a in \"${@:2}\"; do\n"
                                      "        [[ $a == -* ]] || rm -f " +
                                          missingDir +
                                          "/\"$a\"\n"
                                          "    done\n";
        writeTool("apt-get", "echo \"apt-get $*\" >>" + logPath +
                                 "\nif [[ $1 == install ]]; then\n" + install + "fi\n");
    }
    void markMissing(const std::string& package) { writeFile(missingDir + "/" + package, ""); }

    // Runs `script` (a path under the source tree) with PATH the stand-ins.
    CommandResult run(const std::string& script, const std::vector<std::string>& env = {},
                      const std::vector<std::string>& args = {}) {
        std::vector<std::string> argv{sourceDir() + "/" + script};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<std::string> fullEnv{"PATH=" + bin, "HOME=" + dir.path};
        fullEnv.insert(fullEnv.end(), env.begin(), env.end());
        return runCommand(argv, fullEnv, dir.path);
    }

    std::vector<std::string> log() const {
        std::vector<std::string> lines;
        std::istringstream in(readFile(logPath).value_or(""));
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // The logged calls of one tool, in order.
    std::vector<std::string> calls(const std::string& tool) const {
        std::vector<std::string> out;
        for (const std::string& line : log())
            if (line.rfind(tool + " ", 0) == 0) out.push_back(line);
        return out;
    }
};

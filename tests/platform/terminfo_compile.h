// Terminfo entries written as source and compiled with the system's tic,
// extended capabilities kept, into a directory of their own.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "support/command_run.h"
#include "support/files.h"

inline void compileTerminfo(const std::string& dir, const std::string& source) {
    writeFile(dir + "/entries.src", source);
    CommandResult tic =
        runCommand({"/usr/bin/tic", "-x", "-o", dir, dir + "/entries.src"}, {"PATH=/usr/bin:/bin"});
    ASSERT_EQ(tic.status, 0) << tic.output;
}

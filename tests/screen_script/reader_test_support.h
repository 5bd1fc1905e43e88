// Helpers for the reader tests: a temporary working directory with PATH
// pointing nowhere (so "toluser.scr" is looked for only there), small
// command and field tables, and a run of the reader on a script text that
// records what it reported.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

#include "screen_script/screen_model.h"
#include "screen_script/script_reader.h"
#include "support/files.h"
#include "support/test_scope.h"

namespace readertest {

// Each handler returns its own number, so a binding can be told apart.
template <int N> int16_t handler(MenuItem*) {
    return N;
}

inline const CommandBinding commands[] = {
    {"tvmQuil", handler<1>},  {"tvmForms", handler<2>},  {"tvmDos", handler<3>},
    {"tvmRelog", handler<9>}, {"tvmAbout", handler<12>}, {"tvmQuit", handler<13>},
    {"tvmAdd", handler<14>},  {"tvmUser", handler<15>},  {"tvmNetAlias", handler<16>},
    {nullptr, nullptr},
};

inline char userBuf[16], passwordBuf[16], hostBuf[42], smallBuf[6];

inline const FieldBinding fields[] = {
    {"fldUserName", userBuf, sizeof userBuf},
    {"fldPassword", passwordBuf, sizeof passwordBuf},
    {"fldHostStr", hostBuf, sizeof hostBuf},
    {"fldSmall", smallBuf, sizeof smallBuf},
    {nullptr, nullptr, 0},
};

struct Report {
    int16_t code;
    std::string line;
};

inline std::vector<Report> reports;
inline int16_t reportResult = -1; // -1: return the code itself

inline int16_t recordReport(int16_t code, const char* line) {
    reports.push_back({code, line});
    return reportResult < 0 ? code : reportResult;
}

// Runs with a fresh model in a temporary current directory.
class ReaderTest : public ::testing::Test {
  protected:
    TempDir temp{"tolvane-reader"};
    const std::string& dir = temp.path;
    ScopedCwd cwd{dir};
    ScopedEnv path{"PATH", dir + "/nowhere"};

    void SetUp() override {
        resetScreenModel();
        reports.clear();
        reportResult = -1;
    }

    void TearDown() override { resetScreenModel(); }

    // Reads `script` (as file bytes) from a real file; `userFile`, when
    // given, becomes "toluser.scr" in the current directory.
    int16_t read(const std::string& script,
                 const std::optional<std::string>& userFile = std::nullopt) {
        writeFile("tolvan.scr", script);
        if (userFile) writeFile(userProgramFileName, *userFile);
        FILE* f = std::fopen("tolvan.scr", "rb");
        EXPECT_NE(f, nullptr);
        if (!f) return -1;
        int16_t code = readScreenScript(f, screenList, popupList, commands, fields, recordReport);
        std::fclose(f);
        return code;
    }
};

// The records of a definition's chain, in order.
inline std::vector<ScreenItem*> itemsOf(const Screen* s) {
    std::vector<ScreenItem*> out;
    for (ScreenItem* i = s->items; i; i = i->next)
        out.push_back(i);
    return out;
}

inline std::vector<std::string> namesOf(const ScreenList* list) {
    std::vector<std::string> out;
    for (; list && list->name; list = list->next)
        out.push_back(list->name);
    return out;
}

} // namespace readertest

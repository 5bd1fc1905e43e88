// Readable names for parameterised tests: each case carries a `name`, and
// the test is listed under it, with anything but letters and digits turned
// into '_' (all a test name may hold).
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <string_view>

struct CaseName {
    template <class Case> std::string operator()(const testing::TestParamInfo<Case>& info) const {
        std::string n;
        for (char c : std::string_view(info.param.name))
            n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return n;
    }
};

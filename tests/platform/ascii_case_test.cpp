// Text compared without regard to case answers as the C library's
// strncasecmp does in the C locale, ends and all.
#include <gtest/gtest.h>

#include <strings.h>

#include "platform/ascii_case.h"

namespace {

TEST(AsciiCase, AgreesWithStrncasecmp) {
    struct Row {
        const char* a;
        const char* b;
        size_t n;
        bool same;
    };
    const Row rows[] = {
        {"UTF-8", "utf-8", 5, true},
        {"Utf8", "utf8", 4, true},
        {"utf-16", "utf-8", 5, false},
        {".BAT", ".bat", 4, true},
        {"abc", "abd", 2, true}, // only the first n count
        {"abc", "abd", 3, false},
        {"ab", "ab", 10, true},   // both end sooner
        {"ab", "abc", 10, false}, // one ends sooner
        {"", "", 3, true},
        {"x", "y", 0, true},
        {"[@`{", "[@`{", 4, true}, // the neighbours of the letters are no letters
        {"@", "`", 1, false},
        {"[", "{", 1, false},
        {"\xC9t\xE9", "\xE9T\xC9", 3, false}, // bytes above ASCII are not folded
        {"\xC9t", "\xC9T", 2, true},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(sameIgnoringCase(r.a, r.b, r.n), r.same) << r.a << " / " << r.b;
        EXPECT_EQ(strncasecmp(r.a, r.b, r.n) == 0, r.same) << r.a << " / " << r.b;
    }
}

} // namespace

// White space as the C library's isspace() has it in the C locale, and the
// skips and prefix test built on it.
#include <gtest/gtest.h>

#include <cctype>
#include <clocale>
#include <string>

#include "platform/ascii_text.h"

namespace {

TEST(AsciiText, WhiteSpaceIsTheCLocales) {
    std::setlocale(LC_CTYPE, "C");
    for (int c = 0; c < 256; ++c)
        EXPECT_EQ(isCSpace(static_cast<char>(c)), std::isspace(c) != 0) << "byte " << c;
}

TEST(AsciiText, SkipsAndTrims) {
    struct Row {
        std::string text;
        std::string skipped, trimmed;
    };
    const Row rows[] = {
        {"", "", ""},
        {" \t\n\v\f\r", "", ""},
        {"  a b  ", "a b  ", "  a b"},
        {"\xFF x", "\xFF x", "\xFF x"}, // a byte above ASCII is no blank
        {"x", "x", "x"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(skipSpace(r.text.c_str()), r.skipped) << r.text;
        std::string copy = r.text;
        EXPECT_EQ(std::string(skipSpace(copy.data())), r.skipped) << r.text;
        EXPECT_EQ(skipSpace(std::string_view(r.text)), r.skipped) << r.text;
        EXPECT_EQ(trimTrailingSpace(r.text), r.trimmed) << r.text;
    }
}

TEST(AsciiText, StartsWith) {
    struct Row {
        const char* text;
        const char* prefix;
        bool starts;
    };
    const Row rows[] = {
        {"popup x", "popup ", true},
        {"popup", "popup ", false}, // the text ends first
        {"pop", "popup", false},
        {"", "", true},
        {"x", "", true},
        {"Popup x", "popup", false}, // case counts
    };
    for (const Row& r : rows)
        EXPECT_EQ(startsWith(r.text, r.prefix), r.starts) << r.text << " / " << r.prefix;
}

} // namespace

// DOS text files read as lines: line ends, Ctrl-Z, pieces of a fixed size,
// UTF-8 decoded to code page 437, lines that cross the reader's read-ahead
// blocks; and the way back to UTF-8.
#include "platform/text_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "support/case_name.h"

namespace {

// A real file holding `bytes`, removed again at the end of the test.
struct TempFile {
    std::string path;
    explicit TempFile(const std::string& bytes) {
        char name[] = "/tmp/tolvane-textfile-XXXXXX";
        int fd = mkstemp(name);
        EXPECT_GE(fd, 0);
        path = name;
        EXPECT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(fd);
    }
    ~TempFile() { unlink(path.c_str()); }
};

std::vector<std::string> readAll(const std::string& bytes, size_t limit) {
    TempFile file(bytes);
    FilePtr f(std::fopen(file.path.c_str(), "rb"));
    DosLineReader r{};
    r.file = f.get();
    r.limit = limit;
    std::vector<std::string> lines;
    std::string line;
    while (readDosLine(r, line))
        lines.push_back(line);
    return lines;
}

struct LineCase {
    const char* name;
    std::string bytes;
    size_t limit;
    std::vector<std::string> lines;
};

class DosLines : public testing::TestWithParam<LineCase> {};

TEST_P(DosLines, AreCutAsAFixedLineBufferReadsThem) {
    const LineCase& c = GetParam();
    EXPECT_EQ(readAll(c.bytes, c.limit), c.lines);
}

std::string repeat(char c, size_t n) {
    return std::string(n, c);
}

INSTANTIATE_TEST_SUITE_P(
    TextFile, DosLines,
    testing::Values(
        LineCase{"LfAndCrLf", "one\ntwo\r\nthree\n", 254, {"one", "two", "three"}},
        LineCase{"LastLineWithoutEnd", "one\ntwo", 254, {"one", "two"}},
        LineCase{"EmptyLinesCount", "\n\r\nx\n", 254, {"", "", "x"}},
        LineCase{"EmptyFile", "", 254, {}},
        LineCase{"CtrlZEndsTheFile", "one\ntw\x1Ao\nthree\n", 254, {"one", "tw"}},
        LineCase{"CtrlZAtLineStart", "one\n\x1Atwo\n", 254, {"one"}},
        LineCase{"LoneCrStays", "a\rb\n", 254, {"a\rb"}},
        LineCase{"LongLineInPieces", "abcdefghij\nxy\n", 4, {"abcd", "efgh", "ij", "xy"}},
        LineCase{"ExactMultipleLeavesNoEmptyPiece", "abcdefgh\n", 4, {"abcd", "efgh"}},
        LineCase{"Utf8Decoded", "\xE2\x95\x94\xE2\x95\x90\xC3\xA9\n", 254, {"\xC9\xCD\x82"}},
        LineCase{"NotUtf8TakenAsCodePage437", "\xC9\xCD\x82\n", 254, {"\xC9\xCD\x82"}},
        LineCase{"PiecesCountDecodedCharacters",
                 "\xE2\x95\x90\xE2\x95\x90\xE2\x95\x90\n",
                 2,
                 {"\xCD\xCD", "\xCD"}},
        // Lines that reach across the reader's read-ahead blocks.
        LineCase{"LineAcrossBlocks",
                 repeat('a', 4090) + "\n" + repeat('b', 20) + "\n",
                 5000,
                 {repeat('a', 4090), repeat('b', 20)}},
        LineCase{"CrLfSplitBetweenBlocks",
                 repeat('a', 4095) + "\r\nnext\n",
                 5000,
                 {repeat('a', 4095), "next"}},
        LineCase{"CtrlZInALaterBlock",
                 repeat('a', 5000) + "\n" + "end\x1A" + "lost\n",
                 10000,
                 {repeat('a', 5000), "end"}},
        LineCase{"LongLineFromTwoBlocksInPieces",
                 repeat('c', 9000) + "\n",
                 4000,
                 {repeat('c', 4000), repeat('c', 4000), repeat('c', 1000)}}),
    CaseName());

TEST(CodePage437, TextGoesBackToTheSameUtf8) {
    std::string utf8 = "\xE2\x95\x94\xE2\x95\x90 Tolvane \xC3\xA9\xE2\x95\x97";
    std::string cp = decodeLineToCp437(utf8);
    EXPECT_EQ(cp, "\xC9\xCD Tolvane \x82\xBB");
    EXPECT_EQ(encodeCp437ToUtf8(cp), utf8);
}

TEST(CodePage437, CharactersWithoutACodeBecomeQuestionMarks) {
    EXPECT_EQ(decodeLineToCp437("a\xE2\x82\xAC"
                                "b"),
              "a?b"); // the euro sign
}

TEST(CodePage437, DecodingIntoAStringReplacesWhatItHeld) {
    std::string out = "old contents that are longer";
    decodeLineToCp437("new", out);
    EXPECT_EQ(out, "new");
    decodeLineToCp437("x\xFFy", out); // not UTF-8
    EXPECT_EQ(out, "x\xFFy");
}

} // namespace

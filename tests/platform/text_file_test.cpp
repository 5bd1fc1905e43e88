// DOS text files read as lines: line ends, Ctrl-Z, pieces of a fixed size,
// UTF-8 decoded to code page 437, lines that cross the reader's read-ahead
// blocks; and the way back to UTF-8.
#include "platform/host/text_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/host/cp437.h"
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
        LineCase{"CrAtTheEndOfTheFileEndsTheLine", "x\na=b\r", 254, {"x", "a=b"}},
        LineCase{"CrBeforeCtrlZEndsTheLine", "a=b\r\x1A", 254, {"a=b"}},
        LineCase{"OnlyOneCrIsALineEnd", "a\r\r", 254, {"a\r"}},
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
                 {repeat('c', 4000), repeat('c', 4000), repeat('c', 1000)}},
        // Lines longer than the block the reader holds at a time.
        LineCase{"LineOfManyBlocksInPieces",
                 repeat('d', 3 * lineBlockBytes + 5) + "\nnext\n",
                 lineBlockBytes,
                 {repeat('d', lineBlockBytes), repeat('d', lineBlockBytes),
                  repeat('d', lineBlockBytes), repeat('d', 5), "next"}},
        LineCase{"PieceAcrossBlocks",
                 repeat('e', lineBlockBytes + 10) + "\n",
                 lineBlockBytes - 5,
                 {repeat('e', lineBlockBytes - 5), repeat('e', 15)}},
        LineCase{"LineEndingAtABlockEdgeLeavesNoEmptyPiece",
                 repeat('f', lineBlockBytes) + "\nnext\n",
                 lineBlockBytes,
                 {repeat('f', lineBlockBytes), "next"}},
        LineCase{"CrLfAcrossABlockEdge",
                 repeat('g', lineBlockBytes - 1) + "\r\nnext\n",
                 2 * lineBlockBytes,
                 {repeat('g', lineBlockBytes - 1), "next"}},
        LineCase{"CharacterAcrossABlockEdgeStaysWhole",
                 repeat('h', lineBlockBytes - 1) + "\xE2\x95\x90" + "z\n",
                 2 * lineBlockBytes,
                 {repeat('h', lineBlockBytes - 1) + "\xCD" + "z"}},
        // Each block of a longer line is decided on its own: UTF-8 up to the
        // first block's end, byte for byte in the block that is not.
        LineCase{"EachBlockOfALongLineDecidedAlone",
                 repeat('i', lineBlockBytes - 2) + "\xC3\xA9" + "\xE9\n",
                 2 * lineBlockBytes,
                 {repeat('i', lineBlockBytes - 2) + "\x82" + "\xE9"}},
        LineCase{"CtrlZInALongLine",
                 repeat('j', lineBlockBytes + 3) + "\x1A" + "lost\n",
                 2 * lineBlockBytes,
                 {repeat('j', lineBlockBytes + 3)}}),
    CaseName());

// Whole lines: the first piece of each, the rest passed over and reported.
TEST(DosWholeLines, RestOfALineIsPassedOverAndReported) {
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::pair<std::string, bool>> lines; // text, cut
    } cases[] = {
        {"short lines are whole", "ab\ncd\n", {{"ab", false}, {"cd", false}}},
        {"exactly the limit is whole", "abcd\nx", {{"abcd", false}, {"x", false}}},
        {"a longer line is cut", "abcdef\nx\n", {{"abcd", true}, {"x", false}}},
        {"a rest of many blocks is passed over",
         "abcd" + repeat('z', 3 * lineBlockBytes) + "\r\nnext",
         {{"abcd", true}, {"next", false}}},
        {"Ctrl-Z in the rest ends the file", "abcdef\x1A\nx\n", {{"abcd", true}}},
        // Only the characters used decide between UTF-8 and byte for byte.
        {"UTF-8 up to the limit, not after it", "abc\xC3\xA9\xE9z\n", {{"abc\x82", true}}},
        {"not UTF-8 within the limit", "a\xE9\xC3\xA9xyz\n", {{"a\xE9\xC3\xA9", true}}},
        {"a character across the limit stays whole", "abc\xE2\x95\x90\xFF\n", {{"abc\xCD", true}}},
        {"UTF-8 that ends at the limit", "ab\xC3\xA9\xC3\xA9\n", {{"ab\x82\x82", false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFile file(c.bytes);
        FilePtr f(std::fopen(file.path.c_str(), "rb"));
        DosLineReader r{};
        r.file = f.get();
        r.limit = 4;
        r.wholeLines = true;
        std::vector<std::pair<std::string, bool>> got;
        std::string line;
        while (readDosLine(r, line))
            got.emplace_back(line, r.cut);
        EXPECT_EQ(got, c.lines);
    }
}

// The reader's memory stays within its block, whatever the line's length.
TEST(DosLines, MemoryIsBoundedByTheBlockNotTheLine) {
    TempFile file(repeat('a', 40 * lineBlockBytes) + "\xC3\xA9\n" + "\xC3\xA9" +
                  repeat('\xE9', 40 * lineBlockBytes) + "\n");
    FilePtr f(std::fopen(file.path.c_str(), "rb"));
    DosLineReader r{};
    r.file = f.get();
    r.limit = 254;
    std::string line;
    size_t pieces = 0;
    while (readDosLine(r, line)) {
        ++pieces;
        EXPECT_LE(r.bytes.capacity(), 2 * lineBlockBytes);
        EXPECT_LE(r.pending.capacity(), 2 * lineBlockBytes);
    }
    size_t first = (40 * lineBlockBytes + 1 + 253) / 254;
    size_t second = (40 * lineBlockBytes + 2 + 253) / 254; // byte for byte
    EXPECT_EQ(pieces, first + second);
}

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

// Every code the code page holds for text comes back from its UTF-8; the
// glyphs the PC shows for the control codes are characters text cannot hold.
TEST(CodePage437, EveryTextCodeRoundTripsAndNoGlyphDecodesToAControl) {
    for (int code = 1; code < 256; ++code) {
        std::string utf8;
        appendUtf8(utf8, cp437ToUnicode[code]);
        std::string cp = decodeLineToCp437(utf8);
        ASSERT_EQ(cp.size(), 1u) << code;
        if (code < 0x20 || code == 0x7F) {
            // The PC's glyph for a control code (a smiley, an arrow, the house).
            EXPECT_EQ(cp, "?") << code;
        } else {
            EXPECT_EQ(static_cast<unsigned char>(cp[0]), code) << code;
            EXPECT_EQ(encodeCp437ToUtf8(cp), utf8) << code;
        }
    }
    EXPECT_EQ(decodeLineToCp437("a\tb\x01"), "a\tb\x01"); // controls in a line stay controls
}

// A text from a file in a message: every C0 control and DEL shown as a caret
// and a character, nothing else changed, so no byte of it can reach the
// terminal as a control (an OSC that sets the title or the clipboard, a BEL,
// an erase).
TEST(CodePage437, ControlsInAMessageAreShownAsCaretAndCharacter) {
    struct {
        std::string text, shown;
    } const cases[] = {
        {"plain text, commas, #", "plain text, commas, #"},
        {"\x1b]0;owned\x07", "^[]0;owned^G"},
        {"\x1b]52;c;ZXZpbA==\x1b\\", "^[]52;c;ZXZpbA==^[\\"},
        {"a\tb\rc\x7f", "a^Ib^Mc^?"},
        {std::string("\0\x01\x1f", 3), "^@^A^_"},
        {" ~", " ~"},
        // Code page 437 and UTF-8 bytes stay: C1 controls never come from them.
        {"\x9b\x80\xff", "\x9b\x80\xff"},
        {"\xe2\x95\x94", "\xe2\x95\x94"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(controlsVisible(c.text), c.shown) << c.shown;
    for (int code = 0; code < 256; ++code) {
        std::string shown = controlsVisible(std::string(1, static_cast<char>(code)));
        for (char c : shown) {
            auto u = static_cast<unsigned char>(c);
            EXPECT_FALSE(u < 0x20 || u == 0x7F) << code;
        }
    }
}

// Runs of ASCII of every length around the word size, between characters of
// the box drawing range and others, and broken sequences that make the whole
// line byte for byte: each line decodes piece by piece.
TEST(CodePage437, MixedLinesDecodeAsTheirPieces) {
    struct Special {
        std::string bytes;
        std::string code; // empty: not UTF-8
    };
    const Special specials[] = {
        {"\xE2\x95\x90", "\xCD"},                                 // box drawing
        {"\xE2\x95\x90\xE2\x95\x90\xE2\x95\x90", "\xCD\xCD\xCD"}, // a run of it
        {"\xE2\x94\x80", "\xC4"},                                 // the range's first character
        {"\xE2\x96\x91", "\xB0"},                                 // a shade
        {"\xE2\x96\xA1", "?"}, // in the range's last row, not in the code page
        {"\xC3\xA9", "\x82"},
        {"\xE2\x82\xAC", "?"},
        {"\xE2\x94", ""},     // cut short
        {"\xE2\x95", ""},     // cut short after a run's first two bytes
        {"\xE2\x94\x41", ""}, // no continuation
        {"\xE9", ""},         // Latin-1
    };
    const std::string ascii = "abcdefghijklmnopq";
    for (size_t a : {0, 1, 7, 8, 9, 16, 17})
        for (const Special& x : specials)
            for (size_t b : {0, 1, 7, 8, 9, 16, 17})
                for (const Special& y : specials) {
                    std::string bytes = ascii.substr(0, a) + x.bytes + ascii.substr(0, b) + y.bytes;
                    bool utf8 = !x.code.empty() && !y.code.empty();
                    std::string expected =
                        utf8 ? ascii.substr(0, a) + x.code + ascii.substr(0, b) + y.code : bytes;
                    std::string out;
                    ASSERT_EQ(decodeLineToCp437(bytes, out), utf8) << testing::PrintToString(bytes);
                    ASSERT_EQ(out, expected) << testing::PrintToString(bytes);
                }
}

// The bytes behind each piece handed out, and where they stand in the file.
TEST(DosLineReader, KeepsTheBytesOfEachPiece) {
    struct Case {
        std::string bytes;
        std::vector<std::string> pieces; // bytes of each piece
        std::vector<uint64_t> offsets;
        std::vector<bool> utf8;
    };
    const std::string euro = "\xE2\x82\xAC";
    const Case cases[] = {
        {"ab\r\n" + euro + "x\n", {"ab", euro + "x"}, {0, 4}, {true, true}},
        // A UTF-8 line of five characters in pieces of two.
        {euro + "a" + euro + "bc", {euro + "a", euro + "b", "c"}, {0, 4, 8}, {true, true, true}},
        // Latin-1: byte for byte.
        {"caf\xE9\nx\n", {"caf", "\xE9", "x"}, {0, 3, 5}, {false, false, true}},
        {"\n\nz\x1A", {"", "", "z"}, {0, 1, 2}, {true, true, true}},
    };
    for (const Case& c : cases) {
        TempFile file(c.bytes);
        FilePtr f(std::fopen(file.path.c_str(), "rb"));
        DosLineReader r{};
        r.file = f.get();
        r.limit = c.bytes.find("caf") == 0 ? 3 : 2;
        std::vector<std::string> pieces;
        std::vector<uint64_t> offsets;
        std::vector<bool> utf8;
        std::string line;
        while (readDosLine(r, line)) {
            pieces.push_back(r.pieceBytes);
            offsets.push_back(r.pieceOffset);
            utf8.push_back(r.utf8);
        }
        EXPECT_EQ(pieces, c.pieces) << c.bytes;
        EXPECT_EQ(offsets, c.offsets) << c.bytes;
        EXPECT_EQ(utf8, c.utf8) << c.bytes;
    }
}

// A file of mixed lines (plain ASCII of every length around the piece size,
// UTF-8, Latin-1, CR LF, lines across the reader's read-ahead blocks): every
// piece's bytes stand where its offset says, decode to the piece, and the
// pieces with their line ends make up the whole file again.
TEST(DosLineReader, PiecesAndTheirBytesMakeUpTheFile) {
    const std::string kinds[] = {"plain", "\xC3\xA9t\xC3\xA9", "caf\xE9", "\xE2\x95\x90"};
    std::string file;
    std::vector<std::string> ends;
    for (int i = 0; file.size() < 3 * 4096; ++i) {
        std::string text = kinds[i % 4] + repeat(static_cast<char>('a' + i % 26), (i * 37) % 23);
        if (i % 7 == 0) text += repeat('x', 250 + i % 9); // about the piece size
        const char* end = i % 3 == 0 ? "\r\n" : "\n";
        file += text + end;
        ends.push_back(end);
    }
    TempFile temp(file);
    FilePtr f(std::fopen(temp.path.c_str(), "rb"));
    DosLineReader r{};
    r.file = f.get();
    r.limit = 254;
    std::string line, rebuilt;
    size_t lineNo = 0;
    while (readDosLine(r, line)) {
        ASSERT_LE(line.size(), r.limit);
        ASSERT_EQ(r.pieceOffset, rebuilt.size());
        ASSERT_EQ(file.compare(r.pieceOffset, r.pieceBytes.size(), r.pieceBytes), 0);
        EXPECT_EQ(r.utf8 ? decodeLineToCp437(r.pieceBytes) : r.pieceBytes, line) << r.pieceOffset;
        rebuilt += r.pieceBytes;
        if (!r.havePending) rebuilt += ends[lineNo++];
    }
    EXPECT_EQ(lineNo, ends.size());
    EXPECT_EQ(rebuilt, file);
}

// A file is read straight from its descriptor, in as few reads as its size
// allows; a memory stream, or a stream something was already read through,
// goes through stdio. Every way hands out the same pieces with the same
// bytes, wherever the lines fall against the read-ahead's edges.
struct Piece {
    std::string line, bytes;
    uint64_t offset;
    bool utf8, cut;
    bool operator==(const Piece&) const = default;
};

// The pieces of `f`, or of descriptor `fd` said to hold `size` bytes; into a
// string, or into a buffer of the caller's.
std::vector<Piece> piecesOf(FILE* f, bool wholeLines, int fd = -1, int64_t size = -1,
                            bool intoBuffer = false) {
    DosLineReader r{};
    r.file = f;
    r.fd = fd;
    r.fileSize = size;
    r.limit = 254;
    r.wholeLines = wholeLines;
    std::vector<Piece> pieces;
    std::string line;
    char buffer[255 + lineBufferSlack];
    size_t length;
    while (intoBuffer ? readDosLine(r, buffer, length) : readDosLine(r, line)) {
        if (intoBuffer) {
            EXPECT_EQ(buffer[length], '\0');
            line.assign(buffer, length);
        }
        EXPECT_TRUE(!r.plain || line.find('\0') == std::string::npos);
        pieces.push_back({line, r.pieceBytes, r.pieceOffset, r.utf8, r.cut});
    }
    // At the end the buffer still holds the last piece.
    if (intoBuffer && !pieces.empty()) {
        EXPECT_EQ(std::string(buffer, length), pieces.back().line);
    }
    return pieces;
}

// The pieces of `bytes` read from memory.
std::vector<Piece> piecesOfMemory(const std::string& bytes, bool wholeLines) {
    DosLineReader r = memoryLineReader(bytes, 254);
    r.wholeLines = wholeLines;
    std::vector<Piece> pieces;
    std::string line;
    while (readDosLine(r, line))
        pieces.push_back({line, r.pieceBytes, r.pieceOffset, r.utf8, r.cut});
    return pieces;
}

struct ReadWayCase {
    const char* name;
    std::string bytes;
};

void PrintTo(const ReadWayCase& c, std::ostream* os) {
    *os << c.name << ", " << c.bytes.size() << " bytes";
}

class ReadWays : public testing::TestWithParam<ReadWayCase> {};

TEST_P(ReadWays, GiveTheSamePieces) {
    const std::string& bytes = GetParam().bytes;
    TempFile file(bytes);
    for (bool wholeLines : {false, true}) {
        SCOPED_TRACE(wholeLines ? "whole lines" : "pieces");
        FilePtr memory(fmemopen(const_cast<char*>(bytes.data()), bytes.size(), "r"));
        ASSERT_TRUE(memory);
        std::vector<Piece> expected = piecesOf(memory.get(), wholeLines);
        ASSERT_FALSE(expected.empty());
        FilePtr fresh(std::fopen(file.path.c_str(), "rb"));
        EXPECT_TRUE(piecesOf(fresh.get(), wholeLines) == expected);
        EXPECT_TRUE(piecesOfMemory(bytes, wholeLines) == expected);
        FilePtr intoBuffer(std::fopen(file.path.c_str(), "rb"));
        EXPECT_TRUE(piecesOf(intoBuffer.get(), wholeLines, -1, -1, true) == expected);
        // A stream that holds a read-ahead of its own.
        FilePtr used(std::fopen(file.path.c_str(), "rb"));
        std::ungetc(std::fgetc(used.get()), used.get());
        EXPECT_TRUE(piecesOf(used.get(), wholeLines) == expected);
        // A descriptor whose file's size was told wrong: it grew or shrank
        // since it was looked at.
        auto size = static_cast<int64_t>(bytes.size());
        for (int64_t told : {size / 2, size + 100}) {
            SCOPED_TRACE("told " + std::to_string(told));
            OpenFd fd{open(file.path.c_str(), O_RDONLY)};
            EXPECT_TRUE(piecesOf(nullptr, wholeLines, fd.fd, told) == expected);
        }
    }
}

// Lines of every kind, `total` bytes in all, the last one cut to fit.
std::string linesUpTo(size_t total) {
    const std::string kinds[] = {"text 1, 2, plain",     "abcdefgh\xC3\xA9ijk", "abcdefgh\xE9",
                                 "12345678\xE2\x95\x90", "nul\0inside",         "cr\r"};
    std::string s;
    for (int i = 0; s.size() < total; ++i)
        s += kinds[i % 6] + repeat('a' + i % 26, i % 40) + (i % 3 ? "\n" : "\r\n");
    s.resize(total);
    return s;
}

// A line of each length from empty to past a piece, ended by LF or CR LF,
// plain or with a byte that is not ASCII, a NUL or a CR at a different place
// each time: every place of a line end and of such a byte against the
// sixteen bytes a plain line is copied by.
std::string linesOfEveryLength() {
    std::string s;
    for (size_t n = 0; n <= 260; ++n) {
        std::string line = repeat('a' + n % 26, n);
        if (n > 0 && n % 3 == 1) line[(n * 5 + 3) % n] = "\xE9\0\r"[n % 9 / 3];
        s += line + (n % 2 ? "\r\n" : "\n");
    }
    return s;
}

INSTANTIATE_TEST_SUITE_P(
    TextFile, ReadWays,
    testing::Values(
        ReadWayCase{"AsciiForEightBytesThenNot", "abcdefgh\xC3\xA9ijk\nabcdefgh\xE9\n12345678\xE2"
                                                 "\x95\x90\n"},
        ReadWayCase{"NulInALine", std::string("ab\0cd\nnext\n", 11)},
        ReadWayCase{"SmallFile", linesUpTo(16000)},
        ReadWayCase{"OneByteShortOfTheBlock", linesUpTo(lineBlockBytes - 1)},
        ReadWayCase{"TheBlockExactly", linesUpTo(lineBlockBytes)},
        ReadWayCase{"OneByteMoreThanTheBlock", linesUpTo(lineBlockBytes + 1)},
        ReadWayCase{"SeveralBlocks", linesUpTo(3 * lineBlockBytes + 77)},
        ReadWayCase{"CrLfAcrossTheBlockEdge", repeat('a', lineBlockBytes - 3) + "\nb\r\nc\n"},
        ReadWayCase{"CharacterAcrossTheBlockEdge",
                    repeat('a', lineBlockBytes - 4) + "\nb\xE2\x95\x90z\n"},
        ReadWayCase{"CtrlZInALaterBlock", linesUpTo(lineBlockBytes + 500) + "end\x1Alost\n"},
        ReadWayCase{"LinesOfEveryLength", linesOfEveryLength()},
        ReadWayCase{"LinesOfEveryLengthThenCtrlZ", linesOfEveryLength() + "ab\x1A\n"},
        // What is left after the last line makes no line: the buffer keeps
        // the last one.
        ReadWayCase{"ACrLeftAtTheEnd", "line\n\r"},
        ReadWayCase{"ACrBeforeCtrlZ", "line\n\r\x1Amore\n"},
        ReadWayCase{"LastLineWithoutLf", "line\nlast"}),
    CaseName());

// The code of every character below U+3000 and of a few above it, against a
// plain search of the table.
TEST(CodePage437, EveryUnicodeCharacterFindsItsCode) {
    auto expected = [](char32_t ch) -> uint8_t {
        if (ch < 0x80) return static_cast<uint8_t>(ch);
        for (int code = 0x20; code < 256; ++code)
            if (code != 0x7F && cp437ToUnicode[code] == ch) return static_cast<uint8_t>(code);
        return '?';
    };
    for (char32_t ch = 0; ch < 0x3000; ++ch)
        ASSERT_EQ(unicodeToCp437(ch), expected(ch)) << std::hex << static_cast<uint32_t>(ch);
    for (char32_t ch : {U'\uFFFD', U'\U0001F600', U'\U0010FFFF'})
        EXPECT_EQ(unicodeToCp437(ch), '?');
}

TEST(CodePage437, BytesOfCharactersFollowTheLinesEncoding) {
    const std::string text = "a\xC3\xA9\xE2\x82\xAC!";
    EXPECT_EQ(hostBytesOfChars(text, true, 0), 0u);
    EXPECT_EQ(hostBytesOfChars(text, true, 2), 3u);
    EXPECT_EQ(hostBytesOfChars(text, true, 3), 6u);
    EXPECT_EQ(hostBytesOfChars(text, true, 9), text.size());
    EXPECT_EQ(hostBytesOfChars(text, false, 2), 2u);
    EXPECT_EQ(encodeForHost("\x82t\x82", true), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(encodeForHost("\x82t\x82", false), "\x82t\x82");
}

} // namespace

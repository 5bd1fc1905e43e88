#include "platform/host/text_file.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/host/cp437.h"

namespace {

constexpr uint64_t byteTops = 0x8080808080808080u;

// How many bytes at the end of `s` begin a UTF-8 sequence that is not
// complete yet (0 when the last sequence is complete or no UTF-8 at all).
size_t incompleteUtf8Tail(const std::string& s) {
    size_t n = s.size();
    for (size_t back = 1; back <= 3 && back <= n; ++back) {
        auto c = static_cast<unsigned char>(s[n - back]);
        if ((c & 0xC0) == 0x80) continue; // a continuation byte: look further back
        size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 ? 2 : 1;
        return len > back ? back : 0;
    }
    return 0;
}

// True when none of the n bytes at p has its top bit set, eight at a time.
[[gnu::always_inline]] inline bool allAscii(const char* p, size_t n) {
    uint64_t bits = 0;
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint64_t word;
        std::memcpy(&word, p + i, 8);
        bits |= word;
    }
    if (i < n && n >= 8) {
        // The last eight bytes, some of them seen already.
        uint64_t word;
        std::memcpy(&word, p + n - 8, 8);
        bits |= word;
    } else {
        for (; i < n; ++i)
            bits |= static_cast<unsigned char>(p[i]);
    }
    return (bits & byteTops) == 0;
}

// Where the chunk's bytes come from: bytes in memory, or a descriptor when
// there is one (a stream's, when nothing was read through the stream yet),
// with a buffer as large as a regular file; otherwise the stream.
void chooseSource(DosLineReader& r) {
    if (!r.memory && r.fd < 0 && r.file && __fbufsize(r.file) == 0) r.fd = fileno(r.file);
    size_t size = 4096;
    struct stat st {};
    if (r.fd >= 0 && r.fileSize < 0 && fstat(r.fd, &st) == 0 && S_ISREG(st.st_mode))
        r.fileSize = st.st_size;
    if ((r.memory || r.fd >= 0) && r.fileSize >= 0) {
        // One byte more than the file holds, so that the read that takes it
        // all also shows its end.
        size = static_cast<size_t>(std::min<int64_t>(r.fileSize, lineBlockBytes - 1)) + 1;
    } else if (r.file) {
        r.fd = -1;
    }
    // Sixteen bytes more, so that a line near the end can be looked through
    // sixteen bytes at a time.
    r.chunk.reset(new char[size + lineBufferSlack]);
    r.chunkSize = size;
}

size_t readChunk(DosLineReader& r) {
    if (r.memory) {
        size_t n = std::min(r.chunkSize, static_cast<size_t>(r.fileSize - r.chunkStart));
        std::memcpy(r.chunk.get(), r.memory + r.chunkStart, n);
        return n;
    }
    if (r.fd < 0) return std::fread(r.chunk.get(), 1, r.chunkSize, r.file);
    if (r.drained) return 0;
    ssize_t n;
    do
        n = ::read(r.fd, r.chunk.get(), r.chunkSize);
    while (n < 0 && errno == EINTR);
    if (n <= 0) {
        r.drained = true;
        return 0;
    }
    auto got = static_cast<size_t>(n);
    // A regular file that gives fewer bytes than asked, having given all it
    // held, is at its end: no read more to see it.
    if (got < r.chunkSize && r.fileSize >= 0 &&
        r.chunkStart + got >= static_cast<uint64_t>(r.fileSize))
        r.drained = true;
    return got;
}

size_t findIn(const DosLineReader& r, size_t from, int c) {
    const char* base = r.chunk.get();
    auto* hit = static_cast<const char*>(std::memchr(base + from, c, r.chunkLen - from));
    return hit ? static_cast<size_t>(hit - base) : r.chunkLen;
}

bool fillChunk(DosLineReader& r) {
    if (r.chunkPos < r.chunkLen) return true;
    if (!r.chunk) chooseSource(r);
    r.chunkStart += r.chunkLen;
    r.chunkPos = 0;
    r.chunkLen = readChunk(r);
    // What is looked at past the bytes read is never used, but is set.
    std::memset(r.chunk.get() + r.chunkLen, 0, lineBufferSlack);
    r.nulAt = findIn(r, 0, '\0');
    r.ctrlZAt = findIn(r, 0, 0x1A);
    return r.chunkLen > 0;
}

void dropTrailingCr(std::string& bytes) {
    if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
}

// Reads the next block of the current physical line (the first one when
// `newLine`) into r.bytes, at most lineBlockBytes, and decodes it into
// r.pending. False when a new line was wanted and the file holds none.
bool readBlock(DosLineReader& r, bool newLine) {
    r.blockOffset = r.chunkStart + r.chunkPos - r.carry.size();
    r.bytesPos = 0;
    r.bytes.assign(r.carry);
    r.carry.clear();
    r.pending.clear();
    r.pendingPos = 0;
    r.lineOpen = false;
    if (r.ended && newLine) return false;
    bool atFileEnd = r.ended;
    while (!r.ended) {
        if (r.bytes.size() >= lineBlockBytes) {
            r.lineOpen = true;
            break;
        }
        if (!fillChunk(r)) {
            r.ended = atFileEnd = true;
            break;
        }
        const char* start = r.chunk.get() + r.chunkPos;
        size_t avail = std::min(r.chunkLen - r.chunkPos, lineBlockBytes - r.bytes.size());
        auto* nl = static_cast<const char*>(std::memchr(start, '\n', avail));
        size_t n = nl ? static_cast<size_t>(nl - start) : avail;
        // Ctrl-Z ends the file, wherever it stands in the line.
        if (auto* eof = static_cast<const char*>(std::memchr(start, 0x1A, n))) {
            r.bytes.append(start, static_cast<size_t>(eof - start));
            r.ended = atFileEnd = true;
            break;
        }
        r.bytes.append(start, n);
        r.chunkPos += n;
        if (nl) {
            ++r.chunkPos;
            dropTrailingCr(r.bytes);
            break;
        }
    }
    if (atFileEnd) {
        // Nothing before the end is no line at all; a CR there ends the line.
        if (newLine && r.bytes.empty()) return false;
        dropTrailingCr(r.bytes);
    }
    if (r.lineOpen) {
        // A CR that an LF may follow, or a character cut in two, goes with
        // the next block.
        size_t keep = !r.bytes.empty() && r.bytes.back() == '\r' ? 1 : incompleteUtf8Tail(r.bytes);
        r.carry.assign(r.bytes, r.bytes.size() - keep, keep);
        r.bytes.resize(r.bytes.size() - keep);
    }
    if (!(r.wholeLines && newLine)) {
        r.blockUtf8 = decodeLineToCp437(r.bytes, r.pending);
        return true;
    }
    // Only the line's first `limit` characters are used: they alone decide
    // between UTF-8 and byte for byte.
    std::string_view used(r.bytes.data(), hostBytesOfChars(r.bytes, true, r.limit));
    r.blockUtf8 = decodeLineToCp437(used, r.pending);
    if (!r.blockUtf8) {
        used = std::string_view(r.bytes).substr(0, r.limit);
        r.pending.assign(used);
    }
    // A character more stands for the rest, which readDosLine passes over.
    if (used.size() < r.bytes.size() || r.lineOpen) r.pending += '?';
    return true;
}

[[gnu::noinline]] void keepPieceBytes(DosLineReader& r, const char* text, size_t length) {
    r.pieceBytes.clear();
    r.pieceBytes.append(text, length);
}

[[gnu::noinline]] void findNextNul(DosLineReader& r) {
    r.nulAt = findIn(r, r.chunkPos, '\0');
}

// Where a piece goes: a string, or a caller's buffer and the piece's length.
struct LineBuffer {
    char* text;
    size_t& length;
};

void putText(std::string& line, const char* text, size_t n) {
    // clear and append: no check for overlap, the storage kept.
    line.clear();
    line.append(text, n);
}

void putText(LineBuffer& line, const char* text, size_t n) {
    std::memcpy(line.text, text, n);
    line.text[n] = '\0';
    line.length = n;
}

// Decodes `bytes` into `line`; false when that makes more than a piece.
bool putDecoded(DosLineReader& r, std::string& line, std::string_view bytes) {
    r.utf8 = decodeLineToCp437(bytes, line);
    return line.size() <= r.limit;
}

bool putDecoded(DosLineReader& r, LineBuffer& line, std::string_view bytes) {
    r.utf8 = decodeLineToCp437(bytes, r.scratch);
    if (r.scratch.size() > r.limit) return false;
    putText(line, r.scratch.data(), r.scratch.size());
    return true;
}

// A whole line that lies in the buffered chunk, holds no Ctrl-Z and fits in
// one piece is decoded straight from the chunk: plain ASCII, nearly every
// line, is the same in code page 437 and in the file and is only copied.
// False, having consumed nothing, for any other line; readDosLine then takes
// the general way (which rewrites `line`).
template <typename Line> bool readWholeLine(DosLineReader& r, Line& line) {
    if (r.havePending || r.ended || !r.carry.empty() || !fillChunk(r)) return false;
    const char* start = r.chunk.get() + r.chunkPos;
    // A character is at most four bytes, and a CR may come before the LF.
    size_t most = std::min(r.chunkLen - r.chunkPos, 4 * r.limit + 2);
    auto* nl = static_cast<const char*>(std::memchr(start, '\n', most));
    if (!nl) return false;
    size_t n = static_cast<size_t>(nl - start);
    if (r.chunkPos + n > r.ctrlZAt) return false;
    size_t textLen = n > 0 && start[n - 1] == '\r' ? n - 1 : n;
    bool ascii = allAscii(start, textLen);
    if (ascii) {
        if (textLen > r.limit) return false;
        putText(line, start, textLen);
        r.utf8 = true;
    } else if (!putDecoded(r, line, std::string_view(start, textLen))) {
        return false;
    }
    if (r.nulAt < r.chunkPos) findNextNul(r);
    r.plain = ascii && r.chunkPos + textLen <= r.nulAt;
    if (r.keepPieceBytes) keepPieceBytes(r, start, textLen);
    r.pieceOffset = r.chunkStart + r.chunkPos;
    r.chunkPos += n + 1;
    return true;
}

} // namespace

PlatformResult readWholeFile(const char* path, std::string& bytes) {
    bytes.clear();
    OpenFd file{::open(path, O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) return platformFailure(errno, "open");
    char block[16384];
    for (;;) {
        ssize_t n = ::read(file.fd, block, sizeof block);
        if (n == 0) return {};
        if (n < 0) {
            if (errno == EINTR) continue;
            return platformFailure(errno, "read");
        }
        bytes.append(block, static_cast<size_t>(n));
    }
}

DosLineReader memoryLineReader(std::string_view bytes, size_t limit) {
    DosLineReader r{};
    r.memory = bytes.data();
    r.fileSize = static_cast<int64_t>(bytes.size());
    r.limit = limit;
    return r;
}

OpenFd& OpenFd::operator=(OpenFd&& other) noexcept {
    if (this != &other) {
        if (fd >= 0) ::close(fd);
        fd = other.fd;
        other.fd = -1;
    }
    return *this;
}

PlatformResult openProgramLines(ProgramFile which, size_t limit, DosLineReader& reader,
                                FoundFile& found) {
    found = openProgramFile(which);
    if (found.fd < 0) return platformFailure(ENOENT, "open");
    reader = DosLineReader{};
    reader.owned = OpenFd(found.fd);
    reader.fd = found.fd;
    found.fd = -1; // the reader's now
    reader.fileSize = found.size;
    reader.limit = limit;
    return {};
}

OpenFd::~OpenFd() {
    if (fd >= 0) ::close(fd);
}

FILE* openRegularStream(const char* path, bool forWriting) {
    int fd = openRegularFile(path, forWriting ? O_RDWR | O_CREAT : O_RDONLY);
    if (fd < 0) return nullptr;
    FILE* f = fdopen(fd, forWriting ? "a+" : "r");
    if (!f) ::close(fd);
    return f;
}

namespace {

// Any other piece: blocks of the line, decoded, handed out `limit`
// characters at a time.
[[gnu::noinline]] bool readPiece(DosLineReader& r, std::string& line) {
    if (!r.havePending && !r.ended && r.carry.empty() && !fillChunk(r)) {
        r.ended = true;
        return false; // `line` keeps the last line
    }
    if (!r.havePending) {
        if (!readBlock(r, true)) return false; // `line` keeps the last line
        r.havePending = true;
    }
    line.clear();
    r.pieceBytes.clear();
    r.pieceOffset = r.blockOffset + r.bytesPos;
    r.utf8 = true;
    for (;;) {
        if (r.pendingPos == r.pending.size()) {
            if (!r.lineOpen) {
                r.havePending = false;
                break;
            }
            readBlock(r, false);
            continue;
        }
        if (line.size() == r.limit) break;
        size_t n = std::min(r.limit - line.size(), r.pending.size() - r.pendingPos);
        line.append(r.pending, r.pendingPos, n);
        r.pendingPos += n;
        std::string_view rest = std::string_view(r.bytes).substr(r.bytesPos);
        size_t used;
        if (r.wholeLines)
            used = hostBytesOfChars(rest, r.blockUtf8, n);
        else if (r.pendingPos == r.pending.size())
            used = rest.size(); // the rest of the block
        else if (r.pending.size() == r.bytes.size())
            used = n; // one byte a character
        else
            used = hostBytesOfChars(rest, r.blockUtf8, n);
        r.pieceBytes.append(rest.data(), used);
        r.bytesPos += used;
        r.utf8 = r.utf8 && r.blockUtf8;
    }
    if (r.wholeLines && r.havePending) {
        r.cut = true;
        r.havePending = false;
        while (r.lineOpen)
            readBlock(r, false);
    }
    return true;
}

} // namespace

bool readDosLine(DosLineReader& r, std::string& line) {
    r.cut = false;
    r.plain = false;
    return readWholeLine(r, line) || readPiece(r, line);
}

namespace {

#if defined(__SSE2__)
// A whole line of plain ASCII that lies in the read-ahead before any Ctrl-Z
// and fits in a piece: copied into `line` sixteen bytes at a time while its
// LF is looked for. False, having consumed nothing, for any other line; the
// copy may then have written to `line`, which readDosLine allows only where
// the general way goes on to hand out a piece: some bytes are left before the
// read-ahead's end or a Ctrl-Z, and they make a line (a lone CR an empty one).
// A NUL passed since the last search, and the bytes a caller keeps, are left
// to the general way too: this one calls nothing.
[[gnu::always_inline]] inline bool readPlainLine(DosLineReader& r, char* line, size_t& length) {
    if (r.havePending || r.ended || r.keepPieceBytes || !r.carry.empty()) return false;
    size_t pos = r.chunkPos;
    if (r.nulAt < pos) return false;
    size_t end = std::min(r.chunkLen, r.ctrlZAt);
    if (pos >= end) return false;
    // The LF of a plain line that fits comes within `limit` + 2 bytes: a CR
    // may stand before it.
    size_t avail = std::min(end - pos, r.limit + 2);
    const char* start = r.chunk.get() + pos;
    const __m128i lf = _mm_set1_epi8('\n');
    for (size_t i = 0;; i += 16) {
        __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(start + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(line + i), v);
        auto ends = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, lf)));
        auto tops = static_cast<unsigned>(_mm_movemask_epi8(v));
        if (!ends) {
            if (tops || i + 16 >= avail) return false;
            continue;
        }
        size_t n = i + static_cast<size_t>(__builtin_ctz(ends));
        // Top bits before the LF: not ASCII.
        if (n >= avail || (tops & ((ends & (0 - ends)) - 1))) return false;
        size_t textLen = n > 0 && start[n - 1] == '\r' ? n - 1 : n;
        if (textLen > r.limit) return false;
        line[textLen] = '\0';
        length = textLen;
        r.utf8 = true;
        r.plain = pos + textLen <= r.nulAt;
        r.pieceOffset = r.chunkStart + pos;
        r.chunkPos = pos + n + 1;
        return true;
    }
}
#else
bool readPlainLine(DosLineReader&, char*, size_t&) {
    return false;
}
#endif

// Any line the plain way does not take.
[[gnu::noinline]] bool readOtherLine(DosLineReader& r, char* line, size_t& length) {
    r.plain = false;
    LineBuffer out{line, length};
    if (readWholeLine(r, out)) return true;
    if (!readPiece(r, r.scratch)) return false;
    putText(out, r.scratch.data(), r.scratch.size());
    return true;
}

} // namespace

bool readDosLine(DosLineReader& r, char* line, size_t& length) {
    r.cut = false;
    return readPlainLine(r, line, length) || readOtherLine(r, line, length);
}

bool writeHostText(FILE* file, std::string_view text) {
    std::string bytes = encodeCp437ToUtf8(text);
    return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

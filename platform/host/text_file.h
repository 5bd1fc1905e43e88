// DOS text files on the host: lines end in CR LF or LF (a CR at the very end
// of the file ends the last line too), Ctrl-Z ends the file, and each line is
// decoded from UTF-8 to code page 437 before it is handed out in pieces of a
// fixed number of characters, as a fixed-size line buffer would read it.
// However long a line is, the reader holds at most a bounded block of it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "platform/host/file_places.h"
#include "platform/result.h"

struct FileCloser {
    void operator()(FILE* f) const {
        if (f) std::fclose(f);
    }
};
// An open stream that is closed on every way out of its scope.
using FilePtr = std::unique_ptr<FILE, FileCloser>;

// Opens the regular file `path` as openRegularFile does (never waiting on a
// FIFO or a device; for reading, as a rewrite's journal says it stands), for
// reading, or for reading and appending (made when missing) when
// `forWriting`. Null when it does not open or is no regular file.
FILE* openRegularStream(const char* path, bool forWriting);

// An open descriptor that is closed on every way out of its scope, or by
// the owner it is moved to.
struct OpenFd {
    int fd;
    explicit OpenFd(int descriptor) : fd(descriptor) {}
    OpenFd(const OpenFd&) = delete;
    OpenFd& operator=(const OpenFd&) = delete;
    OpenFd(OpenFd&& other) noexcept : fd(other.fd) { other.fd = -1; }
    OpenFd& operator=(OpenFd&& other) noexcept;
    ~OpenFd();
};

// The most raw bytes of one physical line the reader holds at a time. A line
// up to this long is decoded as one (valid UTF-8 or byte for byte as a
// whole); a longer one block by block, never splitting a character.
constexpr size_t lineBlockBytes = 64 * 1024;

struct DosLineReader {
    FILE* file;
    size_t limit; // most characters handed out at once
    // Read straight from this descriptor rather than through `file`. Left at
    // -1, the reader takes the descriptor of a `file` nothing was read
    // through yet (its stdio position then stays behind), else reads through
    // stdio.
    int fd = -1;
    // Read these bytes (`fileSize` of them) rather than a file; they stay in
    // place while the reader reads. Set by memoryLineReader.
    const char* memory = nullptr;
    // The file the reader opened itself (openLinesAlongPath), closed with it.
    OpenFd owned{-1};
    // Hand out only the first piece of each physical line and pass over the
    // rest of it (`cut` tells when there was a rest); the piece's own
    // characters decide between UTF-8 and byte for byte.
    bool wholeLines = false;
    // Keep `pieceBytes`; a caller that never looks at them saves the copy.
    bool keepPieceBytes = true;
    bool cut = false;         // the line just handed out lost its rest
    bool havePending = false; // pieces of the current physical line remain
    bool ended = false;       // end of file or Ctrl-Z seen
    bool lineOpen = false;    // the physical line goes on past the current block
    // The piece just handed out is a whole line of plain ASCII without a NUL:
    // its characters are its bytes and it ends at its size.
    bool plain = false;
    std::string pending; // the current block, decoded
    size_t pendingPos = 0;
    std::string bytes; // the current block's raw bytes
    std::string carry; // bytes held back for the next block of the same line
    // The bytes the piece last handed out was decoded from, where they start
    // in the file, and whether they were decoded as UTF-8 (else byte for
    // byte).
    std::string pieceBytes;
    uint64_t pieceOffset = 0;
    bool utf8 = true;
    bool blockUtf8 = true;
    size_t bytesPos = 0;      // raw bytes of the current block handed out
    uint64_t blockOffset = 0; // of the current block in the file
    uint64_t chunkStart = 0;  // of `chunk` in the file
    // Read-ahead: as large as a regular file (up to lineBlockBytes), so that
    // a small one takes a single read; 4 KB for anything else.
    std::unique_ptr<char[]> chunk;
    size_t chunkSize = 0;
    size_t chunkPos = 0, chunkLen = 0;
    size_t nulAt = 0;   // in `chunk`: the next NUL at or after chunkPos, or chunkLen
    size_t ctrlZAt = 0; // the first Ctrl-Z, or chunkLen
    // Of a regular file read through `fd`: set with `fd` by a caller that
    // knows it, else learnt on the first read.
    int64_t fileSize = -1;
    std::string scratch;  // a piece on its way to a caller's buffer
    bool drained = false; // `fd` is at its end: nothing more to read
};

// The whole of the file at `path` in `bytes`. A failure says whether the
// file did not open ("open") or could not be read ("read": a directory, an
// error of the device).
PlatformResult readWholeFile(const char* path, std::string& bytes);

// A reader of the lines of the program's file `which` (the screen script,
// the user-program file), opened where openProgramFile finds it; the reader
// owns the file. `found` says where that was, or, when it fails ("open"),
// why none was found (for programFileMissing).
PlatformResult openProgramLines(ProgramFile which, size_t limit, DosLineReader& reader,
                                FoundFile& found);

// A reader of the text in `bytes` by the same rules as a file's, for a file
// already read into memory.
DosLineReader memoryLineReader(std::string_view bytes, size_t limit);

// The next piece of at most `limit` characters, line end removed.
// Returns false at the end of the file, leaving `line` as it was.
bool readDosLine(DosLineReader& reader, std::string& line);
// The bytes a caller's line buffer has beyond `limit` characters and the NUL:
// a plain line is copied into it sixteen bytes at a time.
constexpr size_t lineBufferSlack = 16;

// The same into a buffer with room for `limit` characters, a NUL and
// lineBufferSlack bytes more, the piece's length in `length`: a plain line
// goes there straight from the read-ahead. At the end of the file the buffer
// keeps the last line.
bool readDosLine(DosLineReader& reader, char* line, size_t& length);

// Writes a code page 437 text to a host file as UTF-8. Returns false on error.
bool writeHostText(FILE* file, std::string_view text);

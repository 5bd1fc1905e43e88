// DOS text files on the host: lines end in CR LF or LF, Ctrl-Z ends the
// file, and each line is decoded from UTF-8 to code page 437 before it is
// handed out in pieces of a fixed number of characters, as a fixed-size line
// buffer would read it.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

struct FileCloser {
    void operator()(FILE* f) const {
        if (f) std::fclose(f);
    }
};
// An open stream that is closed on every way out of its scope.
using FilePtr = std::unique_ptr<FILE, FileCloser>;

struct DosLineReader {
    FILE* file;
    size_t limit;        // most characters handed out at once
    std::string pending; // decoded physical line not yet handed out
    size_t pendingPos = 0;
    bool havePending = false;
    bool ended = false; // end of file or Ctrl-Z seen
    // Raw bytes read ahead of the line being cut out of them.
    std::string bytes;
    char chunk[4096];
    size_t chunkPos = 0, chunkLen = 0;
};

// The next piece of at most `limit` characters, line end removed.
// Returns false at the end of the file.
bool readDosLine(DosLineReader& reader, std::string& line);

// Writes a code page 437 text to a host file as UTF-8. Returns false on error.
bool writeHostText(FILE* file, std::string_view text);

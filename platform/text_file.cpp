#include "platform/text_file.h"

#include <cstring>

#include "platform/cp437.h"

namespace {

// Reads one physical line of raw bytes into r.bytes. Returns false when
// nothing at all could be read before the end of the file.
bool readPhysicalLine(DosLineReader& r) {
    std::string& bytes = r.bytes;
    bytes.clear();
    if (r.ended) return false;
    bool any = false;
    for (;;) {
        if (r.chunkPos == r.chunkLen) {
            r.chunkPos = 0;
            r.chunkLen = std::fread(r.chunk, 1, sizeof r.chunk, r.file);
            if (r.chunkLen == 0) break;
        }
        any = true;
        const char* start = r.chunk + r.chunkPos;
        size_t avail = r.chunkLen - r.chunkPos;
        auto* nl = static_cast<const char*>(std::memchr(start, '\n', avail));
        size_t n = nl ? static_cast<size_t>(nl - start) : avail;
        // Ctrl-Z ends the file, wherever it stands in the line.
        if (auto* eof = static_cast<const char*>(std::memchr(start, 0x1A, n))) {
            bytes.append(start, static_cast<size_t>(eof - start));
            r.ended = true;
            return !bytes.empty();
        }
        bytes.append(start, n);
        r.chunkPos += n;
        if (nl) {
            ++r.chunkPos;
            if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
            return true;
        }
    }
    r.ended = true;
    return any && !bytes.empty();
}

} // namespace

bool readDosLine(DosLineReader& r, std::string& line) {
    if (!r.havePending) {
        if (!readPhysicalLine(r)) {
            // An empty physical line still counts as a line.
            if (r.ended) return false;
        }
        decodeLineToCp437(r.bytes, r.pending);
        r.pendingPos = 0;
        r.havePending = true;
    }
    size_t n = std::min(r.limit, r.pending.size() - r.pendingPos);
    line.assign(r.pending, r.pendingPos, n);
    r.pendingPos += n;
    if (r.pendingPos >= r.pending.size()) r.havePending = false;
    return true;
}

bool writeHostText(FILE* file, std::string_view text) {
    std::string bytes = encodeCp437ToUtf8(text);
    return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

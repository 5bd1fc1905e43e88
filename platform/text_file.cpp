#include "platform/text_file.h"

#include "platform/cp437.h"

namespace {

// Reads one physical line of raw bytes. Returns false when nothing at all
// could be read before the end of the file.
bool readPhysicalLine(DosLineReader& r, std::string& bytes) {
    bytes.clear();
    if (r.ended)
        return false;
    int c;
    bool any = false;
    while ((c = std::fgetc(r.file)) != EOF) {
        any = true;
        if (c == 0x1A) { // Ctrl-Z: the file ends here
            r.ended = true;
            return !bytes.empty();
        }
        if (c == '\n') {
            if (!bytes.empty() && bytes.back() == '\r')
                bytes.pop_back();
            return true;
        }
        bytes.push_back(static_cast<char>(c));
    }
    r.ended = true;
    return any && !bytes.empty();
}

} // namespace

bool readDosLine(DosLineReader& r, std::string& line) {
    if (!r.havePending) {
        std::string bytes;
        if (!readPhysicalLine(r, bytes)) {
            // An empty physical line still counts as a line.
            if (r.ended)
                return false;
        }
        r.pending = decodeLineToCp437(bytes);
        r.pendingPos = 0;
        r.havePending = true;
    }
    size_t n = std::min(r.limit, r.pending.size() - r.pendingPos);
    line.assign(r.pending, r.pendingPos, n);
    r.pendingPos += n;
    if (r.pendingPos >= r.pending.size())
        r.havePending = false;
    return true;
}

bool writeHostText(FILE* file, std::string_view text) {
    std::string bytes = encodeCp437ToUtf8(text);
    return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
}

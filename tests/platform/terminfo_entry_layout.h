// A compiled terminfo entry put together field by field, laid out as tic
// lays it out, so that a test can damage one field of a sound entry.
#pragma once

#include <string>
#include <vector>

struct TerminfoEntryLayout {
    int magic = 0432; // 01036: numbers of 32 bits
    std::string names = "tmade|made for the test";
    std::string booleans = {1, 0, 1};
    std::vector<int> numbers = {80, -1, 8};
    std::vector<int> strings = {0, -1, 2, -2}; // offsets into `table`
    std::string table = std::string("\x07\0\x1b[H\0", 6);
    // Set when the entry has an extended section.
    bool extended = true;
    std::string extendedBooleans = {1};
    std::vector<int> extendedNumbers = {256};
    std::vector<int> extendedStrings = {0, -1, 10};
    std::vector<int> extendedNames = {0, 3, 6, 9, 12}; // from the end of the strings
    std::string extendedTable = std::string("\x1b[%p1%d q\0\x1b[2 q\0AX\0U8\0Ss\0Cs\0Se\0", 31);
    // What the extended header says; -1: as tic writes it.
    int items = -1;
    int extendedTableSize = -1;
};

inline void putShort(std::string& out, int v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>((v >> 8) & 0xff));
}

inline void putNumbers(std::string& out, const std::vector<int>& numbers, int magic) {
    for (int n : numbers) {
        putShort(out, n);
        if (magic == 01036) putShort(out, n < 0 ? -1 : n >> 16);
    }
}

inline std::string terminfoEntryBytes(const TerminfoEntryLayout& e) {
    std::string out;
    putShort(out, e.magic);
    for (size_t n : {e.names.size() + 1, e.booleans.size(), e.numbers.size(), e.strings.size(),
                     e.table.size()})
        putShort(out, static_cast<int>(n));
    out += e.names;
    out.push_back('\0');
    out += e.booleans;
    if (out.size() % 2) out.push_back('\0');
    putNumbers(out, e.numbers, e.magic);
    for (int s : e.strings)
        putShort(out, s);
    out += e.table;
    if (!e.extended) return out;
    if (out.size() % 2) out.push_back('\0');
    int present = 0;
    for (int s : e.extendedStrings)
        present += s >= 0;
    for (size_t n : {e.extendedBooleans.size(), e.extendedNumbers.size(), e.extendedStrings.size()})
        putShort(out, static_cast<int>(n));
    putShort(out, e.items >= 0 ? e.items : present + static_cast<int>(e.extendedNames.size()));
    putShort(out, e.extendedTableSize >= 0 ? e.extendedTableSize
                                           : static_cast<int>(e.extendedTable.size()));
    out += e.extendedBooleans;
    if (out.size() % 2) out.push_back('\0');
    putNumbers(out, e.extendedNumbers, e.magic);
    for (int s : e.extendedStrings)
        putShort(out, s);
    for (int n : e.extendedNames)
        putShort(out, n);
    out += e.extendedTable;
    return out;
}

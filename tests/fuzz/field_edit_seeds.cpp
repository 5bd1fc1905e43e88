// Seeds for field editing: header bytes (buffer size, column, row, width,
// maxLen, attributes, text length, text, insert flag), then keys, one byte
// each (0-2 type the next byte, 3 left, 4 right, 5 Home, 6 End, 7 Del,
// 8 Backspace, 9 Ins or trim).
#include "fuzz/fuzz_driver.h"

std::vector<std::string> fuzzSeeds() {
    using namespace std::string_literals;
    return {
        // width 5, maxLen 8, empty: eight characters, then a ninth
        "\x10\x0a\x05\x05\x0b\x00\x00\x00"
        "\x00"
        "a\x00"
        "b\x00"
        "c\x00"
        "d\x00"
        "e\x00"
        "f\x00"
        "g\x00"
        "h\x00i\x03\x03\x08\x08\x05\x06\x07"s,
        // insert mode on a full text, CAPS + ALPHABETIC
        "\x08\x01\x01\x04\x0a\x28\x07scottxx\x01\x09\x00q\x00Z\x00"
        "1\x06\x08\x09\x00x"s,
        // maxLen below the width, off the right edge
        "\x04\x4e\x18\x0a\x06\x00\x00\x00\x00x\x00y\x00z\x00w\x04\x04\x04\x04\x00v"s,
        // a text longer than maxLen, blanks typed after its end
        "\x40\x00\x00\x14\x08\x00\x20"
        "0123456789abcdefghijklmnopqrstu\x00\x06\x04\x04\x00 \x00 \x89\x08\x08"s,
        // negative width and maxLen
        "\x05\xf0\xfe\xfb\x00\x80\x02"
        "ab\x01\x00x\x03\x04\x05\x06\x07\x08\x09"s,
    };
}

/*
 * Converts text between the host's bytes and code page 437, a line at a time on the way in.
 * Decoding copies ASCII in blocks of eight bytes, takes box drawing characters by a short path,
 * and sends the rest through a strict UTF-8 decoder and unicodeToCp437; one invalid sequence makes
 * the whole line count as code page bytes. The flag the decoder returns must stay with the line,
 * because hostBytesOfChars and encodeForHost need it to get back to the host's bytes. Both
 * directions rest on one table, from which the reverse lookups are built.
 */
#include "platform/host/cp437.h"

#include <algorithm>
#include <array>
#include <cstring>

constexpr char32_t cp437ToUnicode[256] = {
    0x0000, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C, //
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC, //
    0x20,   0x21,   0x22,   0x23,   0x24,   0x25,   0x26,   0x27,   // 20
    0x28,   0x29,   0x2A,   0x2B,   0x2C,   0x2D,   0x2E,   0x2F,   //
    0x30,   0x31,   0x32,   0x33,   0x34,   0x35,   0x36,   0x37,   // 30
    0x38,   0x39,   0x3A,   0x3B,   0x3C,   0x3D,   0x3E,   0x3F,   //
    0x40,   0x41,   0x42,   0x43,   0x44,   0x45,   0x46,   0x47,   // 40
    0x48,   0x49,   0x4A,   0x4B,   0x4C,   0x4D,   0x4E,   0x4F,   //
    0x50,   0x51,   0x52,   0x53,   0x54,   0x55,   0x56,   0x57,   // 50
    0x58,   0x59,   0x5A,   0x5B,   0x5C,   0x5D,   0x5E,   0x5F,   //
    0x60,   0x61,   0x62,   0x63,   0x64,   0x65,   0x66,   0x67,   // 60
    0x68,   0x69,   0x6A,   0x6B,   0x6C,   0x6D,   0x6E,   0x6F,   //
    0x70,   0x71,   0x72,   0x73,   0x74,   0x75,   0x76,   0x77,   // 70
    0x78,   0x79,   0x7A,   0x7B,   0x7C,   0x7D,   0x7E,   0x2302, //
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, //
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, // 90
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, //
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, // A0
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, //
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, // B0
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, //
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, //
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, // D0
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, //
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, // E0
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, //
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, // F0
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0, //
};

namespace {

struct ReverseEntry {
    char32_t unicode;
    uint8_t code;
};

// The codes of one range of Unicode characters, 0 where the code page has
// none of them; made at compile time.
template <char32_t first, size_t count> struct DirectRange {
    // Zero can mean "none" because the constructor stores only codes from 0x80 up.
    std::array<uint8_t, count> code{};
    constexpr DirectRange() {
        // Starting at 0x80 leaves out the glyphs of the control codes. U+00A7, for one, stands
        // only at 0x15, so its slot stays 0 and find gives '?'.
        for (int i = 0x80; i < 256; ++i) {
            char32_t u = cp437ToUnicode[i];
            if (u >= first && u < first + count) code[u - first] = static_cast<uint8_t>(i);
        }
    }
    // True means that the range covers ch, not that the code page has it: a gap gives '?' and
    // still ends the lookup, since a search of the full table could add nothing but a control
    // code.
    bool find(char32_t ch, uint8_t& out) const {
        if (ch < first || ch >= first + count) return false;
        out = code[ch - first] ? code[ch - first] : '?';
        return true;
    }
};
// Latin-1's letters and signs, and the box drawing, blocks and shades.
constexpr DirectRange<0xA0, 0x60> latinRange;
// The odd length takes in U+25A0, the last character of the range, which is code 0xFE.
constexpr DirectRange<0x2500, 0xA1> boxRange;

// Sorted by Unicode value for a binary search; built once on first use.
const std::array<ReverseEntry, 256>& reverseTable() {
    static const std::array<ReverseEntry, 256> table = [] {
        std::array<ReverseEntry, 256> t{};
        for (int i = 0; i < 256; ++i)
            t[i] = {cp437ToUnicode[i], static_cast<uint8_t>(i)};
        // The order must match the comparison of lower_bound in unicodeToCp437. No Unicode value
        // occurs twice in the table, so an unstable sort gives one fixed result.
        std::sort(t.begin(), t.end(), [](const ReverseEntry& a, const ReverseEntry& b) {
            return a.unicode < b.unicode;
        });
        return t;
    }();
    return table;
}

// Decodes one UTF-8 sequence at s[i]; returns its length, 0 when invalid.
size_t decodeUtf8(std::string_view s, size_t i, char32_t& out) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = byte(i);
    size_t len;
    char32_t cp;
    if (c < 0x80) {
        out = c;
        return 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
        // The leads 0xC0 and 0xC1 are left out above because they could only start overlong forms
        // of ASCII.
        len = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the line is invalid, and this test also keeps the loop
    // below inside s.
    if (i + len > s.size()) return 0;
    for (size_t k = 1; k < len; ++k) {
        unsigned char cc = byte(i + k);
        if ((cc & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 94 80 goes from 0x2 to 0x94 to 0x2500.
        cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    out = cp;
    return len;
}

} // namespace

uint8_t unicodeToCp437(char32_t ch) {
    if (ch < 0x80) return static_cast<uint8_t>(ch);
    uint8_t code;
    // The two direct ranges answer without building or searching the sorted table; Greek letters
    // and most mathematical signs go on to the search.
    if (latinRange.find(ch, code) || boxRange.find(ch, code)) return code;
    const auto& t = reverseTable();
    auto it = std::lower_bound(t.begin(), t.end(), ch,
                               [](const ReverseEntry& e, char32_t v) { return e.unicode < v; });
    // The table also holds the glyphs of the control codes, so a match alone is not enough: U+263A
    // is found with code 0x01 and must become '?'.
    if (it != t.end() && it->unicode == ch && it->code >= 0x20 && it->code != 0x7F) return it->code;
    return '?';
}

// bytes must not point into out, which is cleared and resized before the input is read.
bool decodeLineToCp437(std::string_view bytes, std::string& out) {
    out.clear();
    // Plain ASCII, nearly every line of a script, is the same in both; it is
    // passed over eight bytes at a time.
    size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        // The mask tests the top bit of all eight bytes at once, whatever the byte order. The loop
        // after this one finds the exact position, or finishes a tail shorter than eight.
        if (word & 0x8080808080808080u) break;
    }
    while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80)
        ++i;
    // Never more characters than bytes: written in place, cut to size at
    // the end.
    out.resize(bytes.size());
    std::memcpy(out.data(), bytes.data(), i);
    // n counts characters written and i bytes read. n never passes i, so the eight-byte copies
    // below stay within out.
    size_t n = i;
    while (i < bytes.size()) {
        auto c = static_cast<unsigned char>(bytes[i]);
        if (c < 0x80) {
            // A run of ASCII between the others, eight bytes at a time.
            uint64_t word;
            while (i + 8 <= bytes.size() &&
                   (std::memcpy(&word, bytes.data() + i, 8), (word & 0x8080808080808080u) == 0)) {
                std::memcpy(out.data() + n, &word, 8);
                i += 8;
                n += 8;
            }
            while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80)
                out[n++] = bytes[i++];
            continue;
        }
        // The box drawing, blocks and shades: three bytes from E2 94 80.
        if (c == 0xE2 && i + 2 < bytes.size()) {
            auto b1 = static_cast<unsigned char>(bytes[i + 1]);
            auto b2 = static_cast<unsigned char>(bytes[i + 2]);
            uint8_t code;
            // The second byte picks a block of 64: E2 95 90 gives 0x2500 + 0x40 + 0x10 = U+2550,
            // code 0xCD. Characters past U+25A0 fail find and take the general path.
            if (b1 >= 0x94 && b1 <= 0x96 && (b2 & 0xC0) == 0x80 &&
                boxRange.find(0x2500 + ((b1 - 0x94u) << 6) + (b2 & 0x3Fu), code)) {
                // A box's edges are runs of one character.
                do {
                    // The first character is already checked; each repeat needs only the same
                    // three bytes, so its code is reused without a lookup.
                    out[n++] = static_cast<char>(code);
                    i += 3;
                } while (i + 2 < bytes.size() && static_cast<unsigned char>(bytes[i]) == 0xE2 &&
                         static_cast<unsigned char>(bytes[i + 1]) == b1 &&
                         static_cast<unsigned char>(bytes[i + 2]) == b2);
                continue;
            }
        }
        char32_t cp;
        size_t len = decodeUtf8(bytes, i, cp);
        if (len == 0) { // not UTF-8: already code page 437
            // What was converted so far is dropped, so that a line is never half decoded and half
            // raw.
            out.assign(bytes);
            return false;
        }
        // A character the code page lacks becomes '?', and the line still counts as UTF-8.
        out[n++] = static_cast<char>(unicodeToCp437(cp));
        i += len;
    }
    out.resize(n);
    return true;
}

// Steps by lead bytes alone, so with utf8 set the bytes must be a line that decoded as UTF-8. For
// 61 C3 A9 62 and a count of 2 the result is 1 + 2 = 3.
size_t hostBytesOfChars(std::string_view bytes, bool utf8, size_t count) {
    if (!utf8) return std::min(count, bytes.size());
    size_t i = 0;
    for (size_t n = 0; n < count && i < bytes.size(); ++n) {
        auto lead = static_cast<unsigned char>(bytes[i]);
        size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        i = std::min(i + len, bytes.size());
    }
    return i;
}

std::string encodeForHost(std::string_view text, bool utf8) {
    return utf8 ? encodeCp437ToUtf8(text) : std::string(text);
}

// Drops the flag, so it suits callers that do not need the host's bytes again.
std::string decodeLineToCp437(std::string_view bytes) {
    std::string out;
    decodeLineToCp437(bytes, out);
    return out;
}

// Does not check ch: surrogates and values past U+10FFFF are the caller's to keep out.
void appendUtf8(std::string& out, char32_t ch) {
    if (ch < 0x80) {
        out.push_back(static_cast<char>(ch));
    } else if (ch < 0x800) {
        // U+00E9 becomes C3 A9: the lead takes the bits above the low six.
        out.push_back(static_cast<char>(0xC0 | (ch >> 6)));
        out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    } else if (ch < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (ch >> 12)));
        out.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (ch >> 18)));
        out.push_back(static_cast<char>(0x80 | ((ch >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((ch >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    }
}

std::string controlsVisible(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        auto code = static_cast<unsigned char>(c);
        if (code < 0x20 || code == 0x7F) {
            out.push_back('^');
            // Flipping bit 6 turns 0x1B into '[' and 0x7F into '?'.
            out.push_back(static_cast<char>(code ^ 0x40));
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string encodeCp437ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Without the cast, codes from 0x80 up could be negative where char is signed, and would
        // index before the table.
        auto code = static_cast<unsigned char>(c);
        if (code < 0x80)
            out.push_back(c);
        else
            appendUtf8(out, cp437ToUnicode[code]);
    }
    return out;
}

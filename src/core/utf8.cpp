/*
 * Checks, reads and writes UTF-8 text. The rules for a well-formed sequence stand in one place,
 * sequence_length; valid stops at its first refusal, while decode turns a refusal into U+FFFD and
 * moves on by one byte. Counting, cutting and repairing text all step through it with decode, so
 * they agree on where each character starts. No state is kept between calls: the position belongs
 * to the caller.
 */
#include "core/utf8.h"

#include <cstdint>
#include <cstring>

namespace utf8 {

namespace {

// Length of the well-formed sequence at `pos`, or 0 when it is ill-formed.
std::size_t sequence_length(std::string_view s, std::size_t pos, char32_t* out) {
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char b0 = byte(pos);
    if (b0 < 0x80) {
        *out = b0;
        return 1;
    }
    std::size_t len;
    char32_t cp;
    // C0 and C1 could only start overlong forms, F5 and above would pass U+10FFFF, and 80 to BF
    // are continuation bytes, so none of them can lead. The mask keeps the lead byte's payload
    // bits.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        len = 2;
        cp = b0 & 0x1F;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        len = 3;
        cp = b0 & 0x0F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        len = 4;
        cp = b0 & 0x07;
    } else {
        return 0;
    }
    // Must come before the loop, which reads bytes up to pos + len - 1; a sequence cut off by the
    // end of the text counts as ill-formed.
    if (pos + len > s.size()) return 0;
    for (std::size_t i = 1; i < len; ++i) {
        unsigned char b = byte(pos + i);
        if ((b & 0xC0) != 0x80) return 0;
        // Each continuation byte adds six bits: E2 82 AC starts as 2, becomes 0x82, then 0x20AC.
        cp = (cp << 6) | (b & 0x3F);
    }
    // Refuses what the lead byte alone can't rule out. E0 9F BF works out to 0x7FF, which fits in
    // two bytes, and ED A0 80 to the surrogate 0xD800. Two-byte forms need no such check, as C2
    // already starts at 0x80.
    if ((len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
        (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 0;
    }
    *out = cp;
    return len;
}

}  // namespace

std::size_t ascii_end(std::string_view text, std::size_t from) {
    // Most texts here are plain ASCII: eight bytes at a time.
    std::size_t at = from;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word;
        // Copied rather than read through a cast pointer, since the text may start at any
        // alignment. The mask tests the top bit of every byte, so byte order doesn't matter. On a
        // hit the byte loop below finds the exact place, and it also covers the last bytes that
        // don't fill a word.
        std::memcpy(&word, text.data() + at, 8);
        if (word & 0x8080808080808080ull) break;
    }
    while (at < text.size() && !(static_cast<unsigned char>(text[at]) & 0x80)) ++at;
    return at;
}

bool valid(std::string_view text) {
    for (std::size_t pos = 0; pos < text.size();) {
        char32_t cp;
        std::size_t len = sequence_length(text, pos, &cp);
        if (len == 0) return false;
        pos += len;
    }
    return true;
}

char32_t decode(std::string_view text, std::size_t& pos) {
    // `pos` must be inside the text, because the lead byte is read without a check.
    char32_t cp;
    std::size_t len = sequence_length(text, pos, &cp);
    if (len == 0) {
        // Moving by exactly one byte keeps callers' loops going forward and gives the next byte
        // its own chance: E2 82 41 reads as U+FFFD, U+FFFD, then A. The JSON writer also relies on
        // this step, taking an advance of one from a non-ASCII byte as the sign of ill-formed
        // text.
        ++pos;
        return 0xFFFD;
    }
    pos += len;
    return cp;
}

std::size_t count_scalars(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t pos = 0; pos < text.size(); ++count) decode(text, pos);
    return count;
}

std::string_view take_scalars(std::string_view text, std::size_t limit) {
    std::size_t pos = 0;
    // Stops at the limit or at the end, whichever comes first, so a limit past the text's length
    // returns all of it. The result is a view into `text` and lives no longer than its bytes.
    for (std::size_t n = 0; n < limit && pos < text.size(); ++n) decode(text, pos);
    return text.substr(0, pos);
}

// Picks the shortest form by range and splits the value into groups of six bits, highest first:
// U+20AC becomes E2 82 AC. `cp` is taken to be a scalar value; its range is not checked here.
void append(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

std::string lossy(std::string_view text) {
    if (valid(text)) return std::string(text);
    std::string out;
    // A starting size only: each replaced byte grows to the three bytes of U+FFFD, so the output
    // can be longer than the input.
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) append(out, decode(text, pos));
    return out;
}

}  // namespace utf8

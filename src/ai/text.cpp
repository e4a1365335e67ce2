/*
 * Trims, counts, cuts and rewrites UTF-8 text. Decoding, counting and repair are delegated to the
 * utf8 helpers; the code here adds the rules for blanks, trim bounds and replacement scans, and
 * keeps no state.
 */
#include "ai/text.h"

#include "core/utf8.h"

namespace ai::text {

bool is_white_space(char32_t c) {
    switch (c) {
        case 0x09:
        case 0x0A:
        case 0x0B:
        case 0x0C:
        case 0x0D:
        case 0x20:
        case 0x85:
        case 0xA0:
        case 0x1680:
        case 0x2028:
        case 0x2029:
        case 0x202F:
        case 0x205F:
        case 0x3000:
            return true;
        default:
            return c >= 0x2000 && c <= 0x200A;
    }
}

// One forward pass: start is the offset of the first non-blank scalar, end the offset just past
// the latest one, so " a b " finishes with 1 and 4. The result is a view into s and must not
// outlive its storage.
std::string_view trim(std::string_view s) {
    std::size_t start = std::string_view::npos;
    std::size_t end = 0;
    for (std::size_t pos = 0; pos < s.size();) {
        std::size_t at = pos;
        if (!is_white_space(utf8::decode(s, pos))) {
            if (start == std::string_view::npos) start = at;
            end = pos;
        }
    }
    if (start == std::string_view::npos) return s.substr(0, 0);
    return s.substr(start, end - start);
}

std::size_t chars(std::string_view s) {
    return utf8::count_scalars(s);
}

std::string keep_chars(std::string_view s, std::size_t limit) {
    return std::string(utf8::take_scalars(s, limit));
}

std::string ascii_lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

std::string replace_all(std::string_view s, std::string_view from, std::string_view to) {
    // An empty from would match at pos without advancing it, and the loop below would never end.
    if (from.empty()) return std::string(s);
    std::string out;
    out.reserve(s.size());
    std::size_t pos = 0;
    while (true) {
        std::size_t hit = s.find(from, pos);
        if (hit == std::string_view::npos) break;
        out.append(s.substr(pos, hit - pos));
        out.append(to);
        pos = hit + from.size();
    }
    out.append(s.substr(pos));
    return out;
}

std::string valid_utf8(std::string_view s) {
    return utf8::lossy(s);
}

}  // namespace ai::text

/*
 * Trims, lowers and compares text, judging white space by Unicode scalar and letter case by ASCII
 * bytes alone, so the locale plays no part.
 */
#include "vault/text.h"

#include <unicode/uchar.h>

#include "core/utf8.h"

namespace vault {

std::string trim_white_space(std::string_view text, bool leading) {
    auto is_space = [](char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; };
    std::size_t begin = 0;
    if (leading) {
        while (begin < text.size()) {
            std::size_t pos = begin;
            if (!is_space(utf8::decode(text, pos))) break;
            begin = pos;
        }
    }
    // The end is the end of the last scalar that is not white space.
    std::size_t end = begin;
    // Scans to the very end because UTF-8 is decoded forwards: for "a b  " end goes to 1, then to
    // 3, and the two spaces after it are cut.
    for (std::size_t pos = begin; pos < text.size();) {
        char32_t c = utf8::decode(text, pos);
        if (!is_space(c)) end = pos;
    }
    return std::string(text.substr(begin, end - begin));
}

std::string ascii_lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

bool equals_ascii_ci(std::string_view a, std::string_view b) {
    // ASCII lowering keeps the byte count, so different sizes settle it.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

}  // namespace vault

// Text helpers of the AI subsystem: Unicode-aware trimming and counting.
//
// Every limit here counts Unicode scalar values, and "white space" means the Unicode
// White_Space property, so a capture typed with no-break spaces or ideographic spaces
// is trimmed the same way as one typed with ASCII blanks.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ai::text {

bool is_white_space(char32_t c);

// `s` without White_Space at either end.
std::string_view trim(std::string_view s);

std::size_t chars(std::string_view s);

// The first `limit` scalar values of `s`.
std::string keep_chars(std::string_view s, std::size_t limit);

// ASCII letters lowered, everything else unchanged.
std::string ascii_lower(std::string_view s);

// `s` with every occurrence of `from` replaced by `to`, scanned once from the start;
// inserted text is not scanned again.
std::string replace_all(std::string_view s, std::string_view from, std::string_view to);

// `s` when it is valid UTF-8, else with each ill-formed sequence replaced by U+FFFD.
// Texts built from outside input pass through here before they are replied.
std::string valid_utf8(std::string_view s);

}  // namespace ai::text

// Small UTF-8 helpers shared by the native subsystems.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace utf8 {

// Where the first byte past ASCII is in `text`, from `from` on; its size when there is none.
std::size_t ascii_end(std::string_view text, std::size_t from = 0);

// True when `text` is well-formed UTF-8 (no overlongs, no surrogates, at most U+10FFFF).
bool valid(std::string_view text);

// The number of Unicode scalar values in valid UTF-8 `text`.
std::size_t count_scalars(std::string_view text);

// The first `limit` scalar values of valid UTF-8 `text`, never cutting inside one.
std::string_view take_scalars(std::string_view text, std::size_t limit);

// `text` with every ill-formed sequence replaced by U+FFFD, as a lossy decoder would.
std::string lossy(std::string_view text);

// Decodes the scalar starting at `pos`, advancing it; returns U+FFFD for an ill-formed
// sequence and advances by one byte.
char32_t decode(std::string_view text, std::size_t& pos);

void append(std::string& out, char32_t scalar);

}  // namespace utf8

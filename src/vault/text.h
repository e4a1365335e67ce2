// Text helpers of the vault operations that need Unicode properties.
#pragma once

#include <string>
#include <string_view>

namespace vault {

// `text` without Unicode White_Space at its start (when `leading`) and end. Ill-formed
// UTF-8 is read as U+FFFD, which is not white space.
std::string trim_white_space(std::string_view text, bool leading = true);

// Equal ignoring ASCII letter case only (other letters compare exactly).
bool equals_ascii_ci(std::string_view a, std::string_view b);
std::string ascii_lower(std::string_view text);
inline char ascii_lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace vault

// Text helpers of the vault operations that need Unicode properties.
#pragma once

#include <string>
#include <string_view>

namespace vault {

// `text` without Unicode White_Space at its start (when `leading`) and end. Ill-formed
// UTF-8 is read as U+FFFD, which is not white space.
std::string trim_white_space(std::string_view text, bool leading = true);

}  // namespace vault

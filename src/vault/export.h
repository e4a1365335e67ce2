// Writing an export file where the user chose to save it.
#pragma once

#include <filesystem>
#include <string_view>

#include "core/result.h"

namespace vault {

inline constexpr std::string_view EXPORT_TYPE_SENTENCE =
    "Exports are saved as .csv or .json files.";

// Whether an export format is one the app writes: exactly "csv" or "json".
bool is_export_format(std::string_view format);

// Replaces `destination` (absolute, ending in .csv or .json in any letter case) with
// `content` through a temporary sibling.
pm::Status write_export(const std::filesystem::path& destination, std::string_view content);

}  // namespace vault

// Opening files and folders with the desktop's default applications.
#pragma once

#include <filesystem>

#include "core/result.h"

namespace vault {

// Opens `path` (a file or a folder) with the desktop's default application through
// `xdg-open`, without waiting for it.
pm::Status open_file_manager(const std::filesystem::path& path);

}  // namespace vault

// Where a vault opens when the user has not chosen one.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "core/result.h"

namespace vault {

namespace fs = std::filesystem;

// The user's documents folder, as `xdg-user-dir DOCUMENTS` names it: XDG_DOCUMENTS_DIR of
// ${XDG_CONFIG_HOME:-~/.config}/user-dirs.dirs, else ~/Documents. Fails with "Could not
// resolve the user home directory." without HOME.
pm::Result<fs::path> default_documents_dir();

// "Priomark AI" and then "Priomark AI Dedu" inside the documents folder; none without it.
std::vector<fs::path> default_roots();

// The first default folder, unless only the second one is there.
pm::Result<std::string> default_root();

}  // namespace vault

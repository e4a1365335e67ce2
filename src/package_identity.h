// Where the application keeps its own files.
//
// Data: ${XDG_DATA_HOME:-~/.local/share}/com.priomarkai.dedu
// Logs: ${XDG_STATE_HOME:-~/.local/state}/com.priomarkai.dedu/logs
#pragma once

#include <filesystem>

#include "core/result.h"

namespace package_identity {

inline constexpr const char* IDENTIFIER = "com.priomarkai.dedu";

// The local data folder (vault-roots.json, backups, web view storage). Not created here.
pm::Result<std::filesystem::path> local_data_dir();

// The log folder (app.log, app.1.log). Not created here.
pm::Result<std::filesystem::path> log_dir();

}  // namespace package_identity

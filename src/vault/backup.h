// Zip backups of the vault: the manual archive and the daily automatic ones.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace vault {

namespace fs = std::filesystem;

// Writes `Tasks`, `Archive` and `.priomark` of the vault as one zip archive at
// `destination` (outside the vault), through a temporary sibling renamed at the end.
// Answers the number of files stored.
pm::Result<std::uint32_t> backup(const fs::path& root, const fs::path& destination);

struct BackupWritten {
    std::string destination;
    std::uint32_t file_count = 0;
};
nlohmann::ordered_json to_json(const BackupWritten& written);

// `Backups` in the local data folder.
pm::Result<fs::path> backups_root();

// The vault's own folder of daily archives: "{slug}-{hash prefix}".
fs::path auto_backup_folder(const fs::path& backups_root, const fs::path& root);

struct AutoBackupState {
    bool created = false;
    std::optional<std::string> latest;
    std::string folder;
};
nlohmann::ordered_json to_json(const AutoBackupState& state);

// Writes today's archive unless it exists, keeps the seven newest, names the newest.
pm::Result<AutoBackupState> auto_backup(const fs::path& backups_root, const fs::path& root,
                                        std::string_view today);

// Creates the vault's auto-backup folder when missing and opens it in the file manager.
pm::Status open_auto_backup_folder(const fs::path& backups_root, const fs::path& root);

}  // namespace vault

// The vault's folders, the matrix list read and the trash.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace vault {

namespace fs = std::filesystem;

// Creates `Tasks/active`, `Tasks/completed`, `Archive` and `.priomark/trash` (and the root
// when missing). True when the root already was a folder.
pm::Result<bool> ensure(const fs::path& root);

// The matrix list's text, or none when there is no list.
pm::Result<std::optional<std::string>> read_matrices(const fs::path& root);

// "{stem}--deleted-{seconds}.md", numbered from 2 when n > 1.
fs::path deleted_candidate(const fs::path& trash, std::string_view stem, std::uint64_t seconds,
                           std::uint64_t n);

// Moves a task file into `.priomark/trash`; a file already gone is a success.
pm::Status delete_task_file(const fs::path& root, std::string_view relative);

struct TrashFile {
    std::string name;
    std::string content;
};
nlohmann::ordered_json to_json(const std::vector<TrashFile>& files);

// The readable `.md` files of the trash, in listing order.
pm::Result<std::vector<TrashFile>> list_trash(const fs::path& root);

// Removes one file from the trash by its plain name; a name already gone is a success.
pm::Status remove_trash_file(const fs::path& root, std::string_view name);

}  // namespace vault

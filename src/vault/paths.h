// Safe paths inside the vault.
//
// The page names files by relative, "/"-separated paths such as `Tasks/active/x.md`.
// Everything here keeps file operations inside the approved vault root and turns
// absolute paths back into the display paths results carry.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace vault {

namespace fs = std::filesystem;

inline constexpr std::string_view MATRICES_PATH = ".priomark/matrices.json";
inline constexpr std::string_view TRASH_PATH = ".priomark/trash";

// The root with the components of `relative` appended as written (not resolved), or
// "Path must be relative: …", "Unsafe path component in: …" or
// "Path leaves the vault through a link: …".
pm::Result<fs::path> safe_join(const fs::path& root, std::string_view relative);

// Whether `relative` names a task file: at least two parts, the first `Tasks` or
// `Archive` and the last a `.md` name (both ignoring ASCII case).
bool is_task_file_path(std::string_view relative);

// `path` relative to `root`, names joined with "/"; names that are not UTF-8 are left out.
std::string path_for_display(const fs::path& root, const fs::path& path);

// The form two relative paths are compared in. File names on Linux are case-sensitive,
// so letter case is kept: `Tasks/a.md` and `Tasks/A.md` are two files.
std::string comparable_vault_path(std::string_view relative);
bool same_vault_path(std::string_view a, std::string_view b);

// Whether `path` is `folder` or lies inside it, compared as text (callers resolve links
// first where they need to). Exact, since Linux paths are case-sensitive.
bool is_within(const fs::path& path, const fs::path& folder);

// The root itself when it is an existing folder (links followed), else the folder-gone
// sentence.
pm::Result<fs::path> existing_root(const fs::path& root);

// The joined path of an existing file whose extension is exactly "md".
pm::Result<fs::path> existing_markdown_task_path(const fs::path& root, std::string_view relative);

// Name parts as the copies use them: the file name without its last extension, and that
// extension; each only when it is UTF-8. A name starting with its only "." has no extension.
std::optional<std::string> file_stem(const fs::path& file);
std::optional<std::string> file_extension(const fs::path& file);

// The sentences the page recognises.
std::string folder_gone_message(const fs::path& root);
std::string not_task_file_message(std::string_view relative);

}  // namespace vault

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
#include <vector>

#include "core/result.h"
#include "vault/file_io.h"

namespace vault {

namespace fs = std::filesystem;

inline constexpr std::string_view MATRICES_PATH = ".priomark/matrices.json";
inline constexpr std::string_view TRASH_PATH = ".priomark/trash";

// The root with the components of `relative` appended as written (not resolved), or
// "Path must be relative: …", "Unsafe path component in: …" or
// "Path leaves the vault through a link: …".
pm::Result<fs::path> safe_join(const fs::path& root, std::string_view relative);

// A place in the vault that an operation works on through descriptors: the folder that
// holds it (names beneath the root) and its name there. `path` spells it out for messages.
struct Place {
    fs::path path;
    std::vector<std::string> folder;
    std::string name;  // empty for the root itself
};

// The place `relative` names, after the name checks of `safe_join` (not the link check,
// which the descriptors make as they are opened).
pm::Result<Place> place_of(const fs::path& root, std::string_view relative);

// "Path leaves the vault through a link: {path}".
std::string link_message(const fs::path& joined);

// The folder of `place` opened beneath the open root without following links. A link on
// the way is the link sentence; any other failure leaves the descriptor empty with
// `*error` set (a missing folder, a file in the way).
pm::Result<io::Fd> open_place_folder(int root_fd, const Place& place, int* error = nullptr);

// Whether the link at `path` (the last name of a place) resolves to somewhere outside the
// resolved root. Such a link is refused rather than replaced; it is never followed either
// way, so a change of its target meanwhile can only change that answer.
bool link_leads_out(const fs::path& root, const fs::path& path);

// The root opened as the base of the places: the folder-gone sentence when it is not an
// existing folder.
pm::Result<io::Fd> open_existing_root(const fs::path& root);

// Whether `relative` names a task file: at least two parts, the first exactly `Tasks` or
// `Archive` (the folders the reader walks) and the last a `.md` name (ignoring ASCII case).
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

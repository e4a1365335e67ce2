// The registry of folders the user has allowed as vaults.
//
// Every vault command first passes its root text through `approved` and then works on
// the allowed folder's stored path. The two default vault folders are always allowed.
// The list is kept in vault-roots.json in the local data folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace vault_roots {

namespace fs = std::filesystem;

// Allowed folders are kept at most this many, the oldest dropped first.
inline constexpr std::size_t MAX_ROOTS = 32;

// Loads the registry from `file` (vault-roots.json). Never fails: a missing or unusable
// file leaves the registry empty, waiting for one adoption of the page's remembered folders.
void init(const fs::path& file);

// The allowed folder that `root` names, or the sentence that it is not allowed.
pm::Result<fs::path> approved(std::string_view root);

// Asks for a folder (parented to `main`) and allows it. None when cancelled.
pm::Result<std::optional<std::string>> choose(const std::string& title,
                                              const std::optional<std::string>& start_at);

// Once per start without a usable registry file: allows the given folders that hold a
// `Tasks` folder and answers them.
pm::Result<std::vector<std::string>> adopt(const std::vector<std::string>& paths);

// Asks where to save a file with one filter for `extension`. None when cancelled.
pm::Result<std::optional<fs::path>> choose_destination(const std::string& title,
                                                       const std::string& filter_name,
                                                       const std::string& extension,
                                                       const std::string& default_name);

// The comparison forms. Linux file names are case-sensitive and "\" is an ordinary
// character, so both forms keep the text as it is apart from trailing "/": a folder
// differing only in letter case is a different folder.
std::string spelling(const fs::path& path);
std::string comparable(const fs::path& path);

// The stored roots, oldest first (tests and diagnostics).
std::vector<fs::path> roots();

}  // namespace vault_roots

// The atomic task-file write with conflict and displaced copies.
#pragma once

#include <atomic>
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

// Numbers the temporary files of this process (task writes, backups, exports).
extern std::atomic<std::uint64_t> WRITE_SEQUENCE;

// "{file name}.{pid}-{sequence}.tmp" beside `target`; takes the next sequence value.
fs::path temporary_sibling_path(const fs::path& target);

// Writes `content` to a temporary sibling, forced to disk, and renames it over
// `destination`: a reader finds the old text or the new one, never a part. Fails with
// "write {temporary}: {error}" or "save {destination}: {error}", leaving no temporary file.
pm::Status replace_file(const fs::path& destination, std::string_view content);

// "{stem}.conflict-{stamp}.{extension}", numbered from 2 when n > 1.
fs::path conflict_candidate(const fs::path& file, std::uint64_t stamp_ms, std::uint64_t n);

struct VaultWriteResult {
    bool written = false;
    // The first conflict copy; `conflict_paths` names every one this write kept (an
    // outside change found by the guard, and another saved while the write ran).
    std::optional<std::string> conflict_path;
    std::vector<std::string> conflict_paths;
    std::optional<std::string> displaced_path;
    std::string content_hash;
    std::uint64_t mtime_ms = 0;
};

nlohmann::ordered_json to_json(const VaultWriteResult& result);

// Writes `content` to `relative` so that readers see the old or the new text, never a
// mix; keeps a version changed outside the app as a conflict copy and a different file
// already at a move's new path as a displaced copy. An empty `previous` counts as none.
pm::Result<VaultWriteResult> write_text_file(const fs::path& root, std::string_view relative,
                                             std::string_view content,
                                             const std::optional<std::string>& previous,
                                             const std::optional<std::string>& expected_hash);

// Milliseconds since 1970 now (0 before 1970).
std::uint64_t now_ms();
#ifdef PRIOMARK_TEST_HOOKS
// Makes now_ms() answer this instant; none brings back the system clock.
void set_now_ms_for_tests(std::optional<std::uint64_t> ms);
#endif

}  // namespace vault

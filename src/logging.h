// The application log: app.log in the log folder, with one older generation app.1.log.
//
// Every line also goes to standard error, unaltered, whether or not the folder is known.
#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace logging {

inline constexpr std::uint64_t ROTATE_AT_BYTES = 1048576;
inline constexpr std::size_t RENDERER_REPORT_LIMIT = 8000;

// Opens the log in the application's log folder and writes the start line. Never fails:
// without a usable folder, lines go to standard error only.
void init();

// Same, with an explicit folder (tests).
void init_at(const std::filesystem::path& folder);

// Writes one line at `level` (INFO, WARN, PANIC, RENDERER).
void write_line(std::string_view level, std::string_view message);

std::optional<std::filesystem::path> log_dir();

// Opens the log folder in the file manager.
pm::Status open_log_folder();

// Logs an error report of the web UI (its first 8000 characters) at RENDERER.
void log_renderer_error(std::string_view report);

// Exposed for tests.
std::string format_time(std::int64_t unix_seconds);
std::string sanitize(std::string_view message);
void reset_for_tests();
#ifdef PRIOMARK_TEST_HOOKS
// Holds the lock every ordinary log line takes, as a thread stuck inside the logger would.
std::unique_lock<std::mutex> hold_write_lock_for_tests();
#endif

}  // namespace logging

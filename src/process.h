// Child processes: always an argument vector (no shell), stdin from /dev/null,
// every other descriptor closed on exec, and every child reaped.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"

namespace process {

// Starts `argv[0]` found through PATH, does not wait for it, and reaps it in the
// background when it ends. Fails with the system's text when it cannot be started.
pm::Status spawn_detached(const std::vector<std::string>& argv);

// The system's text for an errno value followed by " (os error N)".
std::string os_error_text(int code);

}  // namespace process

namespace process {

// Running a child to its end with its output captured, within a time limit.
struct CaptureOptions {
    std::chrono::milliseconds timeout{30000};
    // How often the child's state is polled while it runs.
    std::chrono::milliseconds poll{25};
    // After the child ended, how long each output pipe is awaited; a descendant that
    // keeps the pipe open must not hold the caller for longer.
    std::chrono::milliseconds drain_wait{5000};
    // Output past this many bytes per stream is read and dropped.
    std::size_t max_output_bytes = 4 * 1024 * 1024;
};

struct Captured {
    std::string out;
    std::string err;
    // Exited normally with code 0; a child ended by a signal is not a success.
    bool success = false;
};

enum class CaptureFailure {
    // The program does not exist.
    NotFound,
    // Any other failure to start it, or to watch it.
    StartFailed,
    // The time limit passed; the child was killed and reaped.
    TimedOut,
};

struct CaptureError {
    CaptureFailure kind;
    std::string text;  // the system's text, for NotFound and StartFailed
};

struct CaptureOutcome {
    std::optional<CaptureError> error;
    Captured captured;
};

// Starts `argv` (argv[0] a path, or a name looked up in PATH) with stdin from /dev/null
// and no inherited descriptors besides the two output pipes, and waits for it.
CaptureOutcome run_captured(const std::vector<std::string>& argv, const CaptureOptions& options);

}  // namespace process

// Child processes: always an argument vector (no shell), stdin from /dev/null,
// every other descriptor closed on exec, and every child reaped.
#pragma once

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

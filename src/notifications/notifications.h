// Reminder notifications: one at a time, at least 250 ms apart, with cleaned texts.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace notifications {

// The text split at Unicode white space, stripped of characters XML forbids, joined by
// single blanks, the fallback when nothing is left, and cut to `maximum` characters.
std::string notification_text(std::string_view text, std::string_view fallback,
                              std::size_t maximum);

// Lets one show run at a time and spaces the starts of consecutive shows.
class Gate {
public:
    using Clock = std::chrono::steady_clock;
    Gate(std::function<Clock::time_point()> now, std::function<void(Clock::duration)> sleep);

    // Runs `show` unless another show holds the gate; then it fails at once.
    pm::Result<bool> run(const std::function<pm::Result<bool>()>& show);

private:
    std::function<Clock::time_point()> now_;
    std::function<void(Clock::duration)> sleep_;
    std::mutex lock_;
    std::optional<Clock::time_point> last_start_;
};

inline constexpr std::chrono::milliseconds SPACING{250};

// Shows a reminder through the desktop's notification service. True once the service
// accepted it; otherwise the sentence the user sees.
pm::Result<bool> show(std::string_view title, std::string_view body);

}  // namespace notifications

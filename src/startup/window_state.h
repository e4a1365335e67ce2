// The main window's size and place, remembered across runs in `window-state.json`.
//
// Every failure here is silent: the worst outcome is a window at its default place.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/shell.h"

namespace startup {

struct SavedWindowState {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// Where the state file lives; set by the setup step once the data folder is known.
void set_window_state_path(std::optional<std::filesystem::path> path);
std::optional<std::filesystem::path> window_state_path();

// The file's one line, keys in order x, y, width, height.
std::string serialize_window_state(const SavedWindowState& state);
// Absent for anything but the object (or four-number array) the file holds.
std::optional<SavedWindowState> parse_window_state(std::string_view text);

// Whether the rectangle may be written: not far off-screen and not tiny.
bool worth_saving(const platform::Rect& rect);
// Strict overlap in 32-bit arithmetic, so rectangles that only touch do not overlap.
bool overlaps(const SavedWindowState& saved, const platform::Rect& display);
// The default inner size in logical units for a work area of `width` by `height`
// logical units.
std::pair<double, double> default_size(double width, double height);

void save_window_state();
void apply_window_size();

}  // namespace startup

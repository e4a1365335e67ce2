/*
 * Saves the main window's rectangle as JSON and puts it back at a later start, or derives a size
 * from the display when nothing usable was saved. Saving takes the rectangle from the window
 * geometry, through a plausibility check, to a whole-file replacement. Restoring range-checks the
 * numbers and, where windows can be placed, also asks for an overlap with a present display. Both
 * directions share a lock-guarded path that must be set first: until then nothing is saved and the
 * default size is used.
 */
#include "startup/window_state.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <mutex>
#include <sstream>
#include <system_error>

#include <nlohmann/json.hpp>

#include "vault/write.h"

namespace startup {

namespace {

constexpr std::int32_t LOWEST_POSITION = -30000;
constexpr std::int64_t SMALLEST_SIZE = 200;
constexpr double WIDTH_FACTOR = 0.5377604166666666;
constexpr double HEIGHT_FACTOR = 0.6643518518518519;
constexpr double ASPECT = 1.4390243902439024;
// Divided by ASPECT this is a height of 560, just as LARGEST_WIDTH gives 820, so both limits keep
// the same shape.
constexpr double SMALLEST_WIDTH = 805.8536585365854;
constexpr double LARGEST_WIDTH = 1180;

std::mutex PATH_LOCK;
std::optional<std::filesystem::path> PATH;

// Converts a JSON integer only if T can hold it, and refuses fractions and other types instead of
// truncating. For example, 3000000000 is accepted as a width but not as an x, and -1 is accepted
// as an x but not as a width.
template <typename T>
std::optional<T> fitting(const nlohmann::json& value) {
    if (!value.is_number_integer()) return std::nullopt;
    // Unsigned values are checked on their own path, because one above the signed 64-bit maximum
    // would turn negative if read as signed.
    if (value.is_number_unsigned()) {
        auto v = value.get<std::uint64_t>();
        if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return std::nullopt;
        return static_cast<T>(v);
    }
    auto v = value.get<std::int64_t>();
    if (v < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
        v > static_cast<std::int64_t>(std::numeric_limits<T>::max())) {
        return std::nullopt;
    }
    return static_cast<T>(v);
}

// Adds in unsigned arithmetic because signed overflow is undefined; 2147483647 plus 1 wraps to
// -2147483648.
std::int32_t wrapping_add(std::int32_t a, std::uint32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + b);
}

}  // namespace

void set_window_state_path(std::optional<std::filesystem::path> path) {
    std::lock_guard lock(PATH_LOCK);
    PATH = std::move(path);
}

std::optional<std::filesystem::path> window_state_path() {
    std::lock_guard lock(PATH_LOCK);
    return PATH;
}

std::string serialize_window_state(const SavedWindowState& state) {
    nlohmann::ordered_json out;
    out["x"] = state.x;
    out["y"] = state.y;
    out["width"] = state.width;
    out["height"] = state.height;
    return out.dump();
}

std::optional<SavedWindowState> parse_window_state(std::string_view text) {
    // The last argument turns exceptions off, so broken text arrives as a discarded value.
    auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded()) return std::nullopt;
    const nlohmann::json *x, *y, *w, *h;
    if (json.is_object()) {
        for (const char* key : {"x", "y", "width", "height"}) {
            // Checked before the lookups below, since indexing a missing key would insert it as
            // null.
            if (!json.contains(key)) return std::nullopt;
        }
        x = &json["x"], y = &json["y"], w = &json["width"], h = &json["height"];
    } else if (json.is_array() && json.size() == 4) {
        x = &json[0], y = &json[1], w = &json[2], h = &json[3];
    } else {
        return std::nullopt;
    }
    auto sx = fitting<std::int32_t>(*x);
    auto sy = fitting<std::int32_t>(*y);
    auto sw = fitting<std::uint32_t>(*w);
    auto sh = fitting<std::uint32_t>(*h);
    if (!sx || !sy || !sw || !sh) return std::nullopt;
    return SavedWindowState{*sx, *sy, *sw, *sh};
}

// The limits are inclusive: a 200 by 200 window at -30000 is still saved.
bool worth_saving(const platform::Rect& rect) {
    return rect.x >= LOWEST_POSITION && rect.y >= LOWEST_POSITION && rect.width >= SMALLEST_SIZE &&
           rect.height >= SMALLEST_SIZE;
}

bool overlaps(const SavedWindowState& saved, const platform::Rect& display) {
    auto dw = static_cast<std::uint32_t>(display.width);
    auto dh = static_cast<std::uint32_t>(display.height);
    // With a display at x 0 and 1920 wide, a window at x 1919 overlaps and one at 1920 does not.
    // Both axes must overlap.
    return saved.x < wrapping_add(display.x, dw) &&
           display.x < wrapping_add(saved.x, saved.width) &&
           saved.y < wrapping_add(display.y, dh) && display.y < wrapping_add(saved.y, saved.height);
}

// Takes the smaller of the width-based and height-based candidates, clamps it, and derives the
// height from the rounded width. An area of 1920 by 1000 gives candidates of 1032.5 and about
// 956.02, hence 956 by 664; 2560 by 1440 hits the upper limit and gives 1180 by 820.
std::pair<double, double> default_size(double width, double height) {
    double a = width * WIDTH_FACTOR;
    double b = (height * HEIGHT_FACTOR) * ASPECT;
    double m = (b < a) ? b : a;  // a comparison with NaN keeps a
    // The argument order matters: when m is NaN the comparison fails and the smallest width is
    // returned.
    m = std::max(SMALLEST_WIDTH, m);
    m = std::min(LARGEST_WIDTH, m);
    double w = std::round(m);
    return {w, std::round(w / ASPECT)};
}

void save_window_state() {
    auto* geometry = platform::window_geometry();
    if (!geometry || !geometry->has_main()) return;
    auto maximized = geometry->is_maximized();
    // The file keeps the last rectangle the user chose, not the maximised one.
    if (maximized.ok() && *maximized) return;
    // Outer position and inner size are the same pair that restore_saved sets, so the window frame
    // does not add to the size on each run.
    auto rect = geometry->outer_position_inner_size();
    if (!rect.ok() || !worth_saving(*rect)) return;
    auto path = window_state_path();
    if (!path) return;
    std::error_code ignored;
    std::filesystem::create_directories(path->parent_path(), ignored);
    std::string text =
        serialize_window_state({rect->x, rect->y, static_cast<std::uint32_t>(rect->width),
                                static_cast<std::uint32_t>(rect->height)});
    // Replaced whole, so a write that fails part-way (a full disk, a crash) leaves the
    // previous place rather than a broken file. A failure only costs the remembered place.
    (void)vault::replace_file(*path, text);
}

namespace {

// True means the saved state was applied as far as placing is possible. On false the caller goes
// on to the default size, even if the saved size was already set and only the placement failed.
bool restore_saved(platform::WindowGeometry& geometry) {
    auto path = window_state_path();
    if (!path) return false;
    std::ifstream in(*path, std::ios::binary);
    if (!in) return false;
    std::stringstream text;
    text << in.rdbuf();
    auto saved = parse_window_state(text.str());
    if (!saved) return false;
    // Where the compositor places windows the saved position means nothing: the size
    // is restored and the place is left to it.
    if (!geometry.can_place()) return geometry.set_inner_size(saved->width, saved->height).ok();
    auto displays = geometry.displays();
    if (!displays.ok()) return false;
    bool any = std::any_of(displays->begin(), displays->end(),
                           [&](const platform::Rect& d) { return overlaps(*saved, d); });
    // The display that held the window may be gone; restoring then would put it out of sight.
    if (!any) return false;
    if (!geometry.set_inner_size(saved->width, saved->height).ok()) return false;
    return geometry.set_outer_position(saved->x, saved->y).ok();
}

}  // namespace

void apply_window_size() {
    auto* geometry = platform::window_geometry();
    if (!geometry || !geometry->has_main()) return;
    if (restore_saved(*geometry)) return;
    auto display = geometry->current_display();
    if (!display.ok() || !*display) return;
    double s = (*display)->scale;
    if (!std::isfinite(s) || s <= 0) return;
    // Converts to logical units: 3840 at scale 2 is 1920. The scale was checked first, because
    // zero or NaN would spoil the division.
    double w = (*display)->work_width / s;
    double h = (*display)->work_height / s;
    if (!std::isfinite(w) || w <= 0 || !std::isfinite(h) || h <= 0) return;
    auto [width, height] = default_size(w, h);
    if (!geometry->set_logical_inner_size(width, height).ok()) return;
    // Centring follows the resize because the centred position depends on the final size.
    if (geometry->can_place()) (void)geometry->center();
}

}  // namespace startup

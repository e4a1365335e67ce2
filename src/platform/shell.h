// Seams between the desktop shell services and the desktop: the global key chord, the
// tray menu, the window's geometry and the notification service.
//
// The host installs its implementations at start; tests install fakes. With nothing
// installed each service reports itself unavailable, so command code never needs a
// window to run.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace platform {

// What the desktop made of a request for a global chord.
struct ShortcutBinding {
    enum class State {
        Bound,        // the chord now runs its handler
        Pending,      // the desktop asks the user first; the answer comes later
        Taken,        // another application holds the chord
        Refused,      // the user or the desktop declined it
        Unsupported,  // this session lets no application have global chords
    };
    State state = State::Unsupported;
    // Bound: the chord as the desktop shows it, when it names one; the user may have
    // granted another chord than the one asked for.
    std::string trigger;
    // Otherwise: the desktop's own words, for the log.
    std::string detail;
};

// System-wide key chords, in the form "ctrl+shift+n".
class GlobalShortcuts {
public:
    virtual ~GlobalShortcuts() = default;
    // Binds one chord. A Pending answer is followed by exactly one call of `settled`, on
    // the main thread, unless the chord is unbound first. `on_press` runs on the main
    // thread once per press.
    virtual ShortcutBinding bind(std::string_view chord, std::function<void()> on_press,
                                 std::function<void(ShortcutBinding)> settled) = 0;
    virtual void unbind(std::string_view chord) = 0;
};

void set_global_shortcuts(GlobalShortcuts* shortcuts);
GlobalShortcuts* global_shortcuts();

enum class TrayItem { QuickAdd, ShowApp, Hide, Quit };

// The four items of the tray icon's menu, built by the host.
class TrayMenu {
public:
    virtual ~TrayMenu() = default;
    virtual pm::Status set_label(TrayItem item, const std::string& text) = 0;
    // The chord shown beside Quick Add, such as "ctrl+alt+n"; none clears it.
    virtual void set_quick_add_hint(const std::optional<std::string>& chord) = 0;
};

void set_tray_menu(TrayMenu* menu);
TrayMenu* tray_menu();

struct Rect {
    std::int32_t x = 0;
    std::int32_t y = 0;
    std::int32_t width = 0;
    std::int32_t height = 0;
};

struct Display {
    double scale = 1.0;
    // The part of the display not taken by panels, in physical pixels.
    double work_width = 0;
    double work_height = 0;
};

// The main window's place and size. Positions and sizes are physical pixels unless
// named logical.
class WindowGeometry {
public:
    virtual ~WindowGeometry() = default;
    virtual bool has_main() = 0;
    virtual pm::Result<bool> is_maximized() = 0;
    virtual pm::Result<Rect> outer_position_inner_size() = 0;
    virtual pm::Result<std::vector<Rect>> displays() = 0;
    // The display the window is on; none when it is on no display.
    virtual pm::Result<std::optional<Display>> current_display() = 0;
    virtual pm::Status set_inner_size(std::uint32_t width, std::uint32_t height) = 0;
    virtual pm::Status set_outer_position(std::int32_t x, std::int32_t y) = 0;
    virtual pm::Status set_logical_inner_size(double width, double height) = 0;
    virtual pm::Status center() = 0;
    // False where the compositor alone places windows (a Wayland session): positions are
    // then neither known nor settable, and only the size is remembered.
    virtual bool can_place() { return true; }
};

void set_window_geometry(WindowGeometry* geometry);
WindowGeometry* window_geometry();

// The desktop's notification service.
class Notifier {
public:
    virtual ~Notifier() = default;
    // Shows one notification at once; the texts are already cleaned. Fails with the
    // sentence the user sees.
    virtual pm::Status show(const std::string& title, const std::string& body) = 0;
};

void set_notifier(Notifier* notifier);
Notifier* notifier();

}  // namespace platform

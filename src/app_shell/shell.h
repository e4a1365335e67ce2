// The main window's life, the quit sequence, the Quick Add chord and the tray texts.
//
// Everything here runs on the main thread, except the quit fallback and the chord's
// handler, which only touch atomics and thread-safe window calls.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "platform/shell.h"

namespace app_shell {

// ---- Main window and quit ----

// Unminimises, shows and focuses the window; nothing when there is none.
void show_main_window();
// Saves the window's place while it is still shown, then hides it. Fails with
// "hide main window: {}".
pm::Status hide_main_window();
// The close button and `app_close_window`: remember the window's place, then hide the
// window, or minimise it where no tray icon could bring it back. Fails with
// "hide main window: {}" or "minimize main window: {}".
pm::Status close_main_window();
void handle_close_request();
// On this desktop the window is undecorated, so it has no title-bar buttons to hide.
void hide_traffic_lights();
// Saves the window's place (when shown), asks the page to finish its writes (`app-quit-requested`)
// and ends the process after a grace period if the page never answers. Only the first
// request of the process does anything.
void request_quit();
// `app_quit`: saves the window's place (when shown) and ends the process.
void quit_now();

// ---- Quick Add ----

inline constexpr std::string_view DEFAULT_CHORD = "ctrl+shift+n";

struct QuickAddShortcutState {
    std::string choice;
    bool registered = false;
    std::string accelerator;
    std::string message;
};
nlohmann::ordered_json to_json(const QuickAddShortcutState& state);

// The label shown for a chord of the table, or none for anything else.
std::optional<std::string_view> chord_label(std::string_view chord);

void open_quick_add();
// True when the chord is now bound; otherwise a WARN line and false.
bool register_quick_add_chord(std::string_view chord);
// The setup step's registration result.
void set_quick_add_registered(bool registered);
bool quick_add_registered();
QuickAddShortcutState quick_add_shortcut_state();
pm::Result<QuickAddShortcutState> set_quick_add_shortcut(std::string_view choice);
bool consume_quick_add_request();

// ---- Tray ----

// Whether a tray host shows the tray icon; the host follows the desktop's tray.
void set_tray_shown(bool shown);
bool tray_shown();

// `app_tray_state`: whether the tray icon is shown, and if not, why and what closing does.
struct TrayState {
    bool shown = true;
    std::string message;
};
TrayState tray_state();
nlohmann::ordered_json to_json(const TrayState& state);

struct TrayLabels {
    std::string quick_add;
    std::string show_app;
    std::string hide;
    std::string quit;
};

// The text an item shows for a requested label: trimmed, at most 48 characters, and the
// English default when blank or holding control characters.
std::string tray_label(std::string_view requested, std::string_view fallback);
pm::Status set_tray_labels(platform::TrayMenu& menu, const TrayLabels& labels);
// The tray menu's handler, by item id.
void handle_tray_item(std::string_view id);

#ifdef PRIOMARK_TEST_HOOKS
void reset_for_tests(std::chrono::milliseconds quit_grace = std::chrono::seconds(4));
#endif

}  // namespace app_shell

/*
 * Implements the platform interfaces for chords, tray and window geometry on top of GTK, and hands
 * them out as pointers to objects that live as long as the process. install_shell_services comes
 * first, so that a chord can be registered before setup_tray_menu reads the outcome for its hint.
 * Chord text goes through one parser, which serves both the X11 grab and the hint in the tray
 * menu. Tray clicks and key commands flow the other way, into app_shell. Geometry crosses the
 * interface mostly in device pixels and is converted to GTK's logical units here.
 */
#include "host/shell_gtk.h"

#include <keybinder.h>
#ifdef GDK_WINDOWING_WAYLAND
#include <gdk/gdkwayland.h>
#endif
#include <libayatana-appindicator/app-indicator.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app_context.h"
#include "app_shell/shell.h"
#include "host/host.h"
#include "logging.h"
#include "platform/notifier_dbus.h"
#include "platform/shell.h"
#include "platform/shortcuts_portal.h"

namespace host {

namespace {

// One chord in two forms: keyval and mods for GTK's accelerator label, the string for keybinder.
struct Keys {
    guint keyval = 0;
    GdkModifierType mods = GdkModifierType(0);
    // The same chord in keybinder's syntax, such as "<Ctrl><Alt>space".
    std::string keybinder;
};

// Reads "ctrl+alt+space" into a key and its modifiers.
std::optional<Keys> parse_chord(std::string_view chord) {
    Keys keys;
    std::string part;
    std::vector<std::string> parts;
    for (char c : chord) {
        if (c == '+') {
            parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    // The last part has no "+" after it, so it is added here. "ctrl+alt+space" gives three parts;
    // an empty chord gives one empty part, which fails the key lookup below.
    parts.push_back(part);
    // Everything before the last part must be a modifier. An unknown or empty one, as in
    // "ctrl++a", rejects the whole chord rather than binding a different one.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        if (parts[i] == "ctrl") {
            keys.mods = GdkModifierType(keys.mods | GDK_CONTROL_MASK);
            keys.keybinder += "<Ctrl>";
        } else if (parts[i] == "alt") {
            keys.mods = GdkModifierType(keys.mods | GDK_MOD1_MASK);
            keys.keybinder += "<Alt>";
        } else if (parts[i] == "shift") {
            keys.mods = GdkModifierType(keys.mods | GDK_SHIFT_MASK);
            keys.keybinder += "<Shift>";
        } else {
            return std::nullopt;
        }
    }
    // Chords are written in lower case; function keys are named "F9" by the toolkit.
    std::string key = parts.back();
    // "f9" becomes "F9", while a plain "f" is too short to match and stays a letter key.
    if (key.size() >= 2 && key[0] == 'f' &&
        key.find_first_not_of("0123456789", 1) == std::string::npos) {
        key[0] = 'F';
    }
    keys.keyval = gdk_keyval_from_name(key.c_str());
    // GDK answers VoidSymbol for a name it does not know.
    if (keys.keyval == GDK_KEY_VoidSymbol || keys.keyval == 0) return std::nullopt;
    keys.keybinder += key;
    return keys;
}

// ---- Global chord ---------------------------------------------------------------

// The X11 key grab: the chord is taken at once, or another client already holds it.
class KeybinderShortcuts final : public platform::GlobalShortcuts {
public:
    // The grab succeeds or fails within this call, so the callback for a later outcome is left
    // unused. `on_press` moves to the heap because keybinder keeps a bare pointer to it until the
    // chord is unbound.
    platform::ShortcutBinding bind(std::string_view chord, std::function<void()> on_press,
                                   std::function<void(platform::ShortcutBinding)>) override {
        using State = platform::ShortcutBinding::State;
        // Deferred to the first bind, so a session served by the portal never starts keybinder.
        if (!initialised_) {
            keybinder_init();
            // Chords are matched by key and modifiers as pressed. The "cooked" default
            // folds Shift into the key (n becomes N), so a Ctrl+Shift+letter chord would
            // never match.
            keybinder_set_use_cooked_accelerators(FALSE);
            initialised_ = true;
        }
        if (!keybinder_supported()) {
            return {State::Unsupported, "",
                    "this desktop session does not offer global key chords"};
        }
        auto keys = parse_chord(chord);
        if (!keys) return {State::Refused, "", "the key chord cannot be read"};
        auto* handler = new std::function<void()>(std::move(on_press));
        gboolean bound = keybinder_bind_full(
            keys->keybinder.c_str(),
            [](const char*, void* data) { (*static_cast<std::function<void()>*>(data))(); },
            handler, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
        if (!bound) {
            // A failed bind registers nothing and does not run the destroy callback, so the
            // handler is still ours to free. After a successful bind that callback owns it.
            delete handler;
            return {State::Taken, "", "another application holds the key chord"};
        }
        return {State::Bound, "", ""};
    }
    // Parsing again yields the same string that bind used, which is how keybinder finds the grab.
    // An unreadable chord was never bound, so it is ignored.
    void unbind(std::string_view chord) override {
        auto keys = parse_chord(chord);
        if (keys) keybinder_unbind_all(keys->keybinder.c_str());
    }

private:
    bool initialised_ = false;
};

// The desktop portal where the session offers global shortcuts (every Wayland session
// that has them, and X11 desktops with the portal), the X11 grab otherwise. Chosen at
// the first chord, once.
class DesktopShortcuts final : public platform::GlobalShortcuts {
public:
    platform::ShortcutBinding bind(
        std::string_view chord, std::function<void()> on_press,
        std::function<void(platform::ShortcutBinding)> settled) override {
        return chosen().bind(chord, std::move(on_press), std::move(settled));
    }
    // An unbind that comes before any bind also settles which backend is used.
    void unbind(std::string_view chord) override { chosen().unbind(chord); }

private:
    platform::GlobalShortcuts& chosen() {
        if (!chosen_) {
            // Blocks until the session bus answers. Without a bus the result is null and the X11
            // grab is chosen.
            GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
            if (bus && platform::PortalShortcuts::offered(bus)) {
                portal_ = std::make_unique<platform::PortalShortcuts>(bus);
                chosen_ = portal_.get();
            } else {
                chosen_ = &keybinder_;
            }
            if (bus) g_object_unref(bus);
        }
        return *chosen_;
    }
    // Points at `portal_` or at the `keybinder_` member, so this object must stay where it is once
    // a choice is made. Null means not chosen yet.
    platform::GlobalShortcuts* chosen_ = nullptr;
    std::unique_ptr<platform::PortalShortcuts> portal_;
    KeybinderShortcuts keybinder_;
};

// ---- Tray -----------------------------------------------------------------------

struct TrayItemSpec {
    platform::TrayItem item;
    const char* id;
    const char* text;
};
// The row order matters: setup_tray_menu stores widgets by row, while set_label looks them up by
// the enum's value, and the chord hint takes row 0. A new row also needs a larger `items_` and a
// higher loop limit.
constexpr TrayItemSpec TRAY_ITEMS[] = {
    {platform::TrayItem::QuickAdd, "quick_add", "Quick Add"},
    {platform::TrayItem::ShowApp, "show_app", "Show App"},
    {platform::TrayItem::Hide, "hide", "Hide"},
    {platform::TrayItem::Quit, "quit", "Quit"},
};

class IndicatorTray final : public platform::TrayMenu {
public:
    pm::Status set_label(platform::TrayItem item, const std::string& text) override {
        // Null until setup_tray_menu has created the items.
        GtkWidget* widget = items_[static_cast<int>(item)];
        if (!widget) return pm::err("The tray item is not available.");
        gtk_menu_item_set_label(GTK_MENU_ITEM(widget), text.c_str());
        return pm::ok();
    }
    void set_quick_add_hint(const std::optional<std::string>& chord) override {
        GtkWidget* widget = items_[0];
        if (!widget) return;
        // GTK builds a labelled menu item around an accelerator label, which can draw a chord
        // beside the text. Setting it here only displays the chord; it binds no key.
        GtkWidget* label = gtk_bin_get_child(GTK_BIN(widget));
        if (!label || !GTK_IS_ACCEL_LABEL(label)) return;
        auto keys = chord ? parse_chord(*chord) : std::nullopt;
        if (keys) {
            gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), keys->keyval, keys->mods);
        } else {
            // Key 0 clears the hint, both for no chord and for one that cannot be parsed.
            gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), 0, GdkModifierType(0));
        }
    }

    GtkWidget* items_[4] = {nullptr, nullptr, nullptr, nullptr};
    AppIndicator* indicator = nullptr;
};

IndicatorTray TRAY;

// The tray picture: a rounded square with a check mark, drawn once into the cache folder
// so the indicator can name it.
pm::Result<std::filesystem::path> tray_icon_folder() {
    std::filesystem::path folder =
        std::filesystem::path(g_get_user_cache_dir()) / app_context::IDENTIFIER / "tray";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) return pm::err("create the tray icon folder: " + error.message());
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 44, 44);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgba(cr, 0.85, 0.85, 0.88, 1.0);
    // The square is inset by 4 on each side of the 44-pixel picture (4 + 36 + 4), which leaves
    // room for half of the 3.5 line width outside the path.
    double r = 9, x = 4, y = 4, w = 36, h = 36;
    cairo_new_sub_path(cr);
    // Four quarter circles, clockwise from the top right; cairo joins each to the next with a
    // straight side. The first is centred at (31, 13), from 4 + 36 - 9 and 4 + 9.
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
    cairo_set_line_width(cr, 3.5);
    cairo_stroke(cr);
    cairo_move_to(cr, 13, 23);
    cairo_line_to(cr, 20, 30);
    cairo_line_to(cr, 32, 15);
    cairo_stroke(cr);
    cairo_destroy(cr);
    // The name without ".png" must equal the icon name given to the indicator in setup_tray_menu,
    // which searches this folder for it.
    std::string file = (folder / "priomark-ai-tray.png").string();
    // A surface that could not be created also reports its error here, so creation needs no check
    // of its own.
    cairo_status_t written = cairo_surface_write_to_png(surface, file.c_str());
    cairo_surface_destroy(surface);
    if (written != CAIRO_STATUS_SUCCESS) {
        return pm::err(std::string("write the tray icon: ") + cairo_status_to_string(written));
    }
    return folder;
}

// Follows the desktop's tray host (the StatusNotifier watcher) for as long as the app
// runs: a tray extension may start or stop after the app did.
void watch_tray_host() {
    // Hidden until the watch reports an owner. The callbacks arrive through the main loop, not
    // during this call.
    app_shell::set_tray_shown(false);
    // The second callback also runs when nobody owns the name at the start, so the warning appears
    // then as well as when a tray host goes away. The watch id is dropped because the watch is
    // never ended.
    g_bus_watch_name(
        G_BUS_TYPE_SESSION, "org.kde.StatusNotifierWatcher", G_BUS_NAME_WATCHER_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, gpointer) {
            app_shell::set_tray_shown(true);
        },
        [](GDBusConnection*, const gchar*, gpointer) {
            app_shell::set_tray_shown(false);
            logging::write_line(
                "WARN", "The tray icon is not shown: no tray host is running on this desktop.");
        },
        nullptr, nullptr);
}

// ---- Geometry -------------------------------------------------------------------

class GtkGeometry final : public platform::WindowGeometry {
public:
    bool has_main() override { return main_window() != nullptr; }
    pm::Result<bool> is_maximized() override {
        GtkWindow* w = TRY(window());
        return static_cast<bool>(gtk_window_is_maximized(w));
    }
    // GTK reports logical units and the caller gets device pixels: at scale 2, a window at (100,
    // 50) sized 800 by 600 becomes (200, 100) and 1600 by 1200.
    pm::Result<platform::Rect> outer_position_inner_size() override {
        GtkWindow* w = TRY(window());
        int scale = gtk_widget_get_scale_factor(GTK_WIDGET(w));
        int x = 0, y = 0, width = 0, height = 0;
        gtk_window_get_position(w, &x, &y);
        gtk_window_get_size(w, &width, &height);
        return platform::Rect{x * scale, y * scale, width * scale, height * scale};
    }
    pm::Result<std::vector<platform::Rect>> displays() override {
        GdkDisplay* display = gdk_display_get_default();
        if (!display) return pm::err("no display");
        std::vector<platform::Rect> out;
        for (int i = 0; i < gdk_display_get_n_monitors(display); ++i) {
            GdkMonitor* monitor = gdk_display_get_monitor(display, i);
            GdkRectangle g;
            gdk_monitor_get_geometry(monitor, &g);
            // Each monitor is multiplied by its own scale, which may differ from the window's.
            int s = gdk_monitor_get_scale_factor(monitor);
            out.push_back({g.x * s, g.y * s, g.width * s, g.height * s});
        }
        return out;
    }
    // An empty optional means that no monitor was found; an error means that there is no window.
    pm::Result<std::optional<platform::Display>> current_display() override {
        GdkMonitor* monitor = TRY(current_monitor());
        if (!monitor) return std::optional<platform::Display>();
        GdkRectangle area;
        // The work area leaves out space reserved by panels and docks.
        gdk_monitor_get_workarea(monitor, &area);
        int s = gdk_monitor_get_scale_factor(monitor);
        return std::optional<platform::Display>(
            platform::Display{double(s), double(area.width) * s, double(area.height) * s});
    }
    pm::Status set_inner_size(std::uint32_t width, std::uint32_t height) override {
        GtkWindow* w = TRY(window());
        // Keeps the divisor at 1 or more. The division rounds down, so 1601 pixels at scale 2 asks
        // for 800 units, and a size that falls to 0 is refused by resize.
        int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(w)));
        return resize(w, int(width / scale), int(height / scale));
    }
    pm::Status set_outer_position(std::int32_t x, std::int32_t y) override {
        GtkWindow* w = TRY(window());
        int scale = std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(w)));
        gtk_window_move(w, x / scale, y / scale);
        return pm::ok();
    }
    // Already in logical units, so no scale is applied; fractions are cut off.
    pm::Status set_logical_inner_size(double width, double height) override {
        return resize(TRY(window()), int(width), int(height));
    }
    bool can_place() override {
#ifdef GDK_WINDOWING_WAYLAND
        // Wayland gives clients no way to place their own top-level windows. The check is made at
        // run time because one build can serve both X11 and Wayland.
        if (GDK_IS_WAYLAND_DISPLAY(gdk_display_get_default())) return false;
#endif
        return true;
    }
    pm::Status center() override {
        GtkWindow* w = TRY(window());
        GdkMonitor* monitor = TRY(current_monitor());
        if (!monitor) return pm::err("no display");
        GdkRectangle area;
        gdk_monitor_get_workarea(monitor, &area);
        // Uses the size last accepted by resize, so set a size before centring; GTK may apply that
        // request later than this call. All values are logical: a 1200-wide window in a 1920-wide
        // area starting at 0 goes to x = 360.
        gtk_window_move(w, area.x + (area.width - width_) / 2,
                        area.y + (area.height - height_) / 2);
        return pm::ok();
    }

private:
    pm::Result<GtkWindow*> window() {
        GtkWindow* w = main_window();
        if (!w) return pm::err("The window is not available.");
        return w;
    }
    pm::Result<GdkMonitor*> current_monitor() {
        GtkWindow* w = TRY(window());
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(w));
        // Null until the window is realized. The primary monitor then stands in, or the first one
        // where the desktop names no primary; the result can still be null, which callers check.
        GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(w));
        if (native) return gdk_display_get_monitor_at_window(display, native);
        return gdk_display_get_primary_monitor(display) ? gdk_display_get_primary_monitor(display)
                                                        : gdk_display_get_monitor(display, 0);
    }
    pm::Status resize(GtkWindow* w, int width, int height) {
        // GTK accepts only positive sizes. A refused size leaves the remembered one unchanged.
        if (width <= 0 || height <= 0) return pm::err("the size is empty");
        gtk_window_resize(w, width, height);
        width_ = width;
        height_ = height;
        return pm::ok();
    }
    int width_ = 0;
    int height_ = 0;
};

// These have static storage because the platform layer is given their bare addresses.
DesktopShortcuts SHORTCUTS;
GtkGeometry GEOMETRY;
platform::DbusNotifier NOTIFIER;

}  // namespace

// The tray is absent here: setup_tray_menu publishes it once its widgets exist.
void install_shell_services() {
    platform::set_global_shortcuts(&SHORTCUTS);
    platform::set_window_geometry(&GEOMETRY);
    platform::set_notifier(&NOTIFIER);
}

pm::Status setup_tray_menu() {
    // The picture must be on disk before the indicator is given its folder; if it cannot be
    // written, no menu is built.
    std::filesystem::path icons = TRY(tray_icon_folder());
    GtkWidget* menu = gtk_menu_new();
    for (int i = 0; i < 4; ++i) {
        GtkWidget* item = gtk_menu_item_new_with_label(TRAY_ITEMS[i].text);
        // The leading plus turns the lambda into a plain function pointer that G_CALLBACK can
        // cast. The id passed along is a string literal, so it outlives the menu.
        g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer id) {
                             app_shell::handle_tray_item(static_cast<const char*>(id));
                         }),
                         const_cast<char*>(TRAY_ITEMS[i].id));
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
        TRAY.items_[i] = item;
    }
    gtk_widget_show_all(menu);
    AppIndicator* indicator = app_indicator_new_with_path(
        "main", "priomark-ai-tray", APP_INDICATOR_CATEGORY_APPLICATION_STATUS, icons.c_str());
    if (!indicator) return pm::err("The tray icon could not be created.");
    app_indicator_set_title(indicator, app_context::PRODUCT_NAME);
    app_indicator_set_menu(indicator, GTK_MENU(menu));
    app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
    TRAY.indicator = indicator;
    // Published only after every item is stored and the indicator exists, so a failed setup never
    // exposes the tray to the platform layer.
    platform::set_tray_menu(&TRAY);
    // The hint shows the chord the setup step managed to register, if any.
    if (app_shell::quick_add_registered()) {
        // Chord registration must have run before this point for the hint to appear.
        TRAY.set_quick_add_hint(std::string(app_shell::DEFAULT_CHORD));
    }
    watch_tray_host();
    return pm::ok();
}

pm::Status setup_app_menu(GtkApplication* app) {
    struct Action {
        const char* name;
        const char* accel;
        void (*run)();
    };
    // Lambdas without captures convert to plain function pointers, which lets each travel as the
    // signal's data pointer.
    static const Action ACTIONS[] = {
        {"quit", "<Primary>q", [] { app_shell::request_quit(); }},
        {"close-window", "<Primary>w", [] { app_shell::handle_close_request(); }},
        {"toggle-fullscreen", "F11",
         [] {
             GtkWindow* w = main_window();
             if (!w) return;
             GdkWindow* native = gtk_widget_get_window(GTK_WIDGET(w));
             // Asks the window itself rather than keeping a flag, so full screen changed by the
             // window manager is noticed too. An unrealized window counts as not full screen.
             bool full = native && (gdk_window_get_state(native) & GDK_WINDOW_STATE_FULLSCREEN);
             if (full) {
                 gtk_window_unfullscreen(w);
             } else {
                 gtk_window_fullscreen(w);
             }
         }},
    };
    for (const auto& action : ACTIONS) {
        GSimpleAction* simple = g_simple_action_new(action.name, nullptr);
        g_signal_connect(simple, "activate",
                         G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer run) {
                             reinterpret_cast<void (*)()>(run)();
                         }),
                         reinterpret_cast<gpointer>(action.run));
        g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(simple));
        // The action map holds its own reference, so ours is released.
        g_object_unref(simple);
        // Actions added to the application are addressed with the "app." prefix; without it the
        // accelerator would find no action.
        std::string detailed = std::string("app.") + action.name;
        // GTK reads this list up to the null entry.
        const char* accels[] = {action.accel, nullptr};
        gtk_application_set_accels_for_action(app, detailed.c_str(), accels);
    }
    return pm::ok();
}

}  // namespace host

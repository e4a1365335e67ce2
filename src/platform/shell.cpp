/*
 * Holds one process-wide pointer for each desktop service, null until its setter runs. The setters
 * take no ownership and free nothing, so whoever installs an object keeps it alive while it can
 * still be fetched, and stores null to withdraw it.
 */
#include "platform/shell.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<GlobalShortcuts*> SHORTCUTS{nullptr};
std::atomic<TrayMenu*> TRAY{nullptr};
std::atomic<WindowGeometry*> GEOMETRY{nullptr};
std::atomic<Notifier*> NOTIFIER{nullptr};
}  // namespace

void set_global_shortcuts(GlobalShortcuts* shortcuts) {
    SHORTCUTS.store(shortcuts);
}
GlobalShortcuts* global_shortcuts() {
    return SHORTCUTS.load();
}
void set_tray_menu(TrayMenu* menu) {
    TRAY.store(menu);
}
TrayMenu* tray_menu() {
    return TRAY.load();
}
void set_window_geometry(WindowGeometry* geometry) {
    GEOMETRY.store(geometry);
}
WindowGeometry* window_geometry() {
    return GEOMETRY.load();
}
void set_notifier(Notifier* n) {
    NOTIFIER.store(n);
}
Notifier* notifier() {
    return NOTIFIER.load();
}

}  // namespace platform

// The desktop side of the shell services: the global chord (keybinder, X11), the tray
// icon (Ayatana AppIndicator), the window's geometry and the application's key
// commands.
#pragma once

#include <gtk/gtk.h>

#include "core/result.h"

namespace host {

// Installs the chord, geometry and notification services; before the setup step.
void install_shell_services();
// Builds the tray icon and its menu. A desktop without a tray host still starts.
pm::Status setup_tray_menu();
// Ctrl+Q quits through the quit sequence, Ctrl+W hides the window, F11 toggles full
// screen.
pm::Status setup_app_menu(GtkApplication* app);

}  // namespace host

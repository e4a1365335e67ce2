// The GTK + WebKitGTK host: window `main`, the app's URI scheme, the command bridge.
#pragma once

#include <gtk/gtk.h>

#include "platform/dialogs.h"

namespace host {

struct Options {
    // Started by WebKitWebDriver: allow automation and hand it our own view.
    bool automation = false;
    // Started by the launch benchmark: print one line when the page has loaded.
    bool print_ready = false;
};

// Builds the application and runs its loop; returns the exit status.
int run(int argc, char** argv);

// The window `main`, or null before it exists.
GtkWindow* main_window();

platform::Dialogs& gtk_dialogs();

}  // namespace host

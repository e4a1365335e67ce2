// The seam between the window commands and the GUI toolkit.
//
// The host installs its implementation at start; tests install a fake. Every method
// runs on the main thread.
#pragma once

#include <string_view>

#include "core/result.h"

namespace app_shell {

class WindowControl {
public:
    virtual ~WindowControl() = default;

    virtual pm::Status minimize(void* window) = 0;
    virtual pm::Result<bool> is_maximized(void* window) = 0;
    virtual pm::Status set_maximized(void* window, bool maximized) = 0;
    // Whether the window `main` is visible; false when there is none.
    virtual bool main_visible() = 0;
    virtual pm::Status show_main() = 0;
    virtual pm::Status hide_main() = 0;
    virtual pm::Status start_drag(void* window) = 0;
    // Fails when the display cannot make the window translucent.
    virtual pm::Status set_opacity(void* window, double alpha) = 0;
    // Ends the event loop; the process then exits with status 0.
    virtual void quit() = 0;
    // Sends a payload-less event to every page. Called from any thread.
    virtual void emit(std::string_view event) = 0;
};

void set_window_control(WindowControl* control);
WindowControl* window_control();

// Sends a payload-less event (`vault-changed`, ...) to every page, from any thread.
// Does nothing when no window exists.
void emit_event(std::string_view event);

// Alpha for `app_set_window_opacity`: 1 when not finite, else clamped to 0.7 to 1.
double window_alpha(double opacity);

}  // namespace app_shell

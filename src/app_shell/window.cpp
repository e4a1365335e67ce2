/*
 * Shares one installed WindowControl through an atomic pointer, without owning it, and bounds
 * window opacity.
 */
#include "app_shell/window.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace app_shell {

namespace {
std::atomic<WindowControl*> CONTROL{nullptr};
}

void set_window_control(WindowControl* control) {
    CONTROL.store(control);
}
WindowControl* window_control() {
    return CONTROL.load();
}

void emit_event(std::string_view event) {
    if (auto* control = window_control()) control->emit(event);
}

double window_alpha(double opacity) {
    // Checked first because std::clamp cannot bound NaN; infinities also become opaque.
    if (!std::isfinite(opacity)) return 1.0;
    return std::clamp(opacity, 0.7, 1.0);
}

}  // namespace app_shell

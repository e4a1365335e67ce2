// The devices EGL can draw with on this machine.
#pragma once

#include <string>
#include <vector>

namespace host {

// Each device's extension list, as EGL gives it; empty when this EGL cannot list devices.
// Loads EGL's vendor libraries, which WebKit loads anyway, but no GL driver.
std::vector<std::string> rendering_device_extensions();

}  // namespace host

// How the window's page can be drawn on this machine.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Whether every device EGL can draw with is a software rasterizer (Mesa's llvmpipe or
// softpipe), from each device's extension list. On such a machine, composing the page
// in GL layers only emulates a graphics processor on the main one: the page paints and
// starts slower, and its process carries the GL driver and a texture for every layer.
// False when EGL lists no device, as nothing is then known about the machine.
bool only_software_rendering(const std::vector<std::string>& device_extensions);

// Whether a blank-separated extension list, as EGL gives one, names `name`.
bool lists_extension(std::string_view extensions, std::string_view name);

}  // namespace platform

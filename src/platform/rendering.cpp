#include "platform/rendering.h"

#include <algorithm>

namespace platform {

namespace {

// Mesa names its software device with this extension; a graphics processor's device has
// none of it (EGL_EXT_device_drm names its node instead).
constexpr std::string_view SOFTWARE_DEVICE = "EGL_MESA_device_software";

}  // namespace

bool lists_extension(std::string_view extensions, std::string_view name) {
    while (!extensions.empty()) {
        const std::size_t blank = extensions.find(' ');
        if (extensions.substr(0, blank) == name) return true;
        if (blank == std::string_view::npos) break;
        extensions.remove_prefix(blank + 1);
    }
    return false;
}

bool only_software_rendering(const std::vector<std::string>& device_extensions) {
    return !device_extensions.empty() &&
           std::all_of(device_extensions.begin(), device_extensions.end(),
                       [](const std::string& extensions) {
                           return lists_extension(extensions, SOFTWARE_DEVICE);
                       });
}

}  // namespace platform

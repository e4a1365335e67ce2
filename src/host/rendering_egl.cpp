/*
 * Asks EGL for its devices and collects one extension string for each, without opening a display.
 * The client extensions are checked first, because the two device functions can be used only where
 * EGL announces them.
 */
#include "host/rendering_egl.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <array>

#include "platform/rendering.h"

namespace host {

namespace {

// With no display, EGL returns the client extensions, or null where it cannot answer that query.
bool client_has(const char* name) {
    const char* extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    return extensions && platform::lists_extension(extensions, name);
}

}  // namespace

std::vector<std::string> rendering_device_extensions() {
    std::vector<std::string> devices;
    if (!client_has("EGL_EXT_device_enumeration") || !client_has("EGL_EXT_device_query")) {
        return devices;
    }
    auto query_devices =
        reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
    auto query_string = reinterpret_cast<PFNEGLQUERYDEVICESTRINGEXTPROC>(
        eglGetProcAddress("eglQueryDeviceStringEXT"));
    if (!query_devices || !query_string) return devices;
    // At most 16 devices are reported; EGL writes no more than the array holds.
    std::array<EGLDeviceEXT, 16> found{};
    EGLint count = 0;
    if (!query_devices(static_cast<EGLint>(found.size()), found.data(), &count)) return devices;
    for (EGLint index = 0; index < count; ++index) {
        const char* extensions =
            query_string(found[static_cast<std::size_t>(index)], EGL_EXTENSIONS);
        // A device without a string still gets an entry, so indexes match EGL's order.
        devices.emplace_back(extensions ? extensions : "");
    }
    return devices;
}

}  // namespace host

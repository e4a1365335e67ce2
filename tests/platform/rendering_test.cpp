/*
 * Checks the rule that tells from the devices' extension lists whether a machine can draw only in
 * software: there is at least one device, and every one names the software extension as a whole
 * word.
 */
#include "platform/rendering.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Machine {
    const char* name;
    std::vector<std::string> devices;
    bool software_only;
};

// Extension lists as Mesa and a vendor driver give them.
const std::string MESA_SOFTWARE = "EGL_MESA_device_software EGL_EXT_device_drm_render_node";
const std::string MESA_GPU = "EGL_EXT_device_drm EGL_EXT_device_drm_render_node";
const std::string VENDOR_GPU =
    "EGL_NV_device_cuda EGL_EXT_device_drm EGL_EXT_device_drm_render_node";

TEST(Rendering, only_a_machine_whose_every_device_draws_in_software_counts_as_software) {
    // No devices gives false, although "every device" would hold for an empty list. The last case
    // would fool a plain substring search, since its longer name contains the software extension's
    // name.
    const Machine machines[] = {
        {"Mesa's software device alone", {MESA_SOFTWARE}, true},
        {"a graphics processor alone", {MESA_GPU}, false},
        {"a graphics processor beside Mesa's software device", {MESA_GPU, MESA_SOFTWARE}, false},
        {"a vendor's device beside Mesa's software device", {MESA_SOFTWARE, VENDOR_GPU}, false},
        {"no device listed", {}, false},
        {"a device whose extension only begins like the software one",
         {"EGL_MESA_device_software_extra EGL_EXT_device_drm"},
         false},
    };
    for (const auto& machine : machines) {
        EXPECT_EQ(platform::only_software_rendering(machine.devices), machine.software_only)
            << machine.name;
    }
}

}  // namespace

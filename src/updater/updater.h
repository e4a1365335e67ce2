// Self-update: whether updating is set up in this build, the check for a newer version and
// its installation, which ends in a restart into the new version.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace updater {

struct UpdateState {
    bool configured = false;
    bool available = false;
    std::string version;
    std::string notes;
};
nlohmann::ordered_json to_json(const UpdateState& state);

// Whether the plugin settings name a signing key and at least one feed.
bool configured_in(const nlohmann::json& plugins);
// The plugin settings this build was made with (its feed address and public key).
const nlohmann::json& build_plugins();
// The plugin settings in force: the build's, or in test builds what a test put in place.
nlohmann::json plugins();

// Start-up registers the updater only when the settings configure it. Returns whether it
// did.
bool register_updater(const nlohmann::json& plugins);
bool updater_registered();

// The app's restart into the binary at the given path, after the quit sequence. The host
// installs it; without one, an install ends without a restart.
using Restarter = std::function<void(const std::filesystem::path& binary)>;
void set_restarter(Restarter restarter);

pm::Result<UpdateState> check();
// On success the restart has been asked for; in the app it does not return.
pm::Status install();

#ifdef PRIOMARK_TEST_HOOKS
void set_plugins_for_tests(std::optional<nlohmann::json> plugins);
void set_app_folder_for_tests(std::optional<std::filesystem::path> folder);
void set_limits_for_tests(std::optional<std::size_t> archive_max_bytes,
                          std::optional<std::chrono::milliseconds> timeout);
void reset_for_tests();
#endif

}  // namespace updater

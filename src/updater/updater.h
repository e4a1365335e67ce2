// Self-update. This build carries no release feed, so updating is not set up: the check
// answers so and the install refuses.
#pragma once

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
// The plugin settings this build was made with.
const nlohmann::json& build_plugins();

pm::Result<UpdateState> check();
pm::Status install();

}  // namespace updater

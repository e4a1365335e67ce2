#include "updater/updater.h"

#include "ai/text.h"

namespace updater {

nlohmann::ordered_json to_json(const UpdateState& state) {
    nlohmann::ordered_json out;
    out["configured"] = state.configured;
    out["available"] = state.available;
    out["version"] = state.version;
    out["notes"] = state.notes;
    return out;
}

bool configured_in(const nlohmann::json& plugins) {
    if (!plugins.is_object()) return false;
    auto settings = plugins.find("updater");
    if (settings == plugins.end() || !settings->is_object()) return false;
    auto key = settings->find("pubkey");
    if (key == settings->end() || !key->is_string()) return false;
    if (ai::text::trim(key->get_ref<const std::string&>()).empty()) return false;
    auto endpoints = settings->find("endpoints");
    return endpoints != settings->end() && endpoints->is_array() && !endpoints->empty();
}

const nlohmann::json& build_plugins() {
    static const nlohmann::json plugins = nlohmann::json::object();
    return plugins;
}

pm::Result<UpdateState> check() {
    if (!configured_in(build_plugins())) return UpdateState{};
    // A build with a feed needs the feed reader and archive installer, which this
    // build does not carry.
    return pm::err("Updates are not set up in this build.");
}

pm::Status install() {
    return pm::err("Updates are not set up in this build.");
}

}  // namespace updater

#include "voice/voice.h"

namespace voice {

nlohmann::ordered_json model_state() {
    nlohmann::ordered_json out;
    out["supported"] = false;
    out["installed"] = false;
    out["downloading"] = false;
    out["received"] = 0u;
    out["total"] = 0u;
    return out;
}

}  // namespace voice

namespace app_shell {

pm::Status open_privacy_policy(const Spawner& spawn) {
    auto started = spawn({"xdg-open", PRIVACY_POLICY_URL});
    if (!started.ok()) return pm::err("open the system browser: " + started.error());
    return pm::ok();
}

}  // namespace app_shell

#include "voice/voice.h"

#include "vault/opener.h"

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

pm::Status open_privacy_policy() {
    return vault::open_address(PRIVACY_POLICY_URL, "open the system browser");
}

}  // namespace app_shell

// The voice-input commands (on-device input exists only in another build, so they give
// fixed answers here) and the privacy-policy link.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace voice {

inline constexpr const char* WINDOWS_ONLY =
    "On-device voice input is available in the Windows app only.";

nlohmann::ordered_json model_state();

}  // namespace voice

namespace app_shell {

#ifndef PRIOMARK_PRIVACY_POLICY_URL
#define PRIOMARK_PRIVACY_POLICY_URL "https://priomark.ai/priomark-ai-legal/desktop-privacy/"
#endif
inline constexpr const char* PRIVACY_POLICY_URL = PRIOMARK_PRIVACY_POLICY_URL;

using Spawner = std::function<pm::Status(const std::vector<std::string>&)>;
// Hands the page to the desktop's default browser without waiting for it.
pm::Status open_privacy_policy(const Spawner& spawn);

}  // namespace app_shell

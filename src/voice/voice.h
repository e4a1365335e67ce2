// The voice-input commands (on-device input exists only in another build, so they give
// fixed answers here) and the privacy-policy link.
#pragma once

#include <string>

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

// Hands the page to the desktop's default browser without waiting for it; fails with
// "open the system browser: {}" when the desktop has no browser or cannot start it.
pm::Status open_privacy_policy();

}  // namespace app_shell

// The users' API keys for the cloud vendors, kept in the desktop keychain only.
//
// The key text never leaves this module except to the classification request; the
// commands answer with `KeyState`, which shows only whether a key is stored and a
// masked form of it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "platform/keychain.h"

namespace ai::credentials {

inline constexpr std::string_view SERVICE = "PriomarkAI";
inline constexpr std::string_view STORED_MESSAGE =
    "Provider keys are stored in the operating system credential store.";

struct KeyInfo {
    std::string id;
    std::string label;
    bool has_key = false;
    std::string masked;
};

struct KeyState {
    bool supported = true;
    std::string message;
    std::vector<KeyInfo> providers;
};

nlohmann::ordered_json to_json(const KeyState& state);

// The keychain account of a provider's key: "api_key_" followed by the id.
std::string account(std::string_view id);

// The masked form shown for a stored key.
std::string mask(std::string_view key);

// Checks a key against the provider's rules; the key is trimmed first.
pm::Status validate_key(std::string_view id, std::string_view key);

// The stored key of a cloud provider, or the sentence asking the user to save one.
pm::Result<platform::Secret> read_provider_key(std::string_view id, std::string_view label);

pm::Result<KeyState> provider_key_state();
pm::Result<KeyState> save_provider_key(std::string_view provider, std::string_view key);
pm::Result<KeyState> delete_provider_key(std::string_view provider);

}  // namespace ai::credentials

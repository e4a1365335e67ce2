// The hosted route of classification: a challenge from the gateway, then the capture in a
// canonical payload signed with this computer's device key.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace pro {

inline constexpr int SCHEMA_VERSION = 2;
inline constexpr int PROMPT_VERSION = 3;
inline constexpr std::size_t MAX_CAPTURE_UNITS = 8000;

struct HostedReply {
    std::string model;
    std::string body;
};

std::size_t utf16_units(std::string_view text);
pm::Status validate_trimmed_field(std::string_view name, std::string_view value);
pm::Result<std::string> canonical_payload(std::string_view challenge, std::string_view request_id,
                                          std::string_view provider, std::string_view locale,
                                          std::string_view time_zone, std::string_view capture);
// Locale and time zone from the request, else from the environment, else the defaults.
std::string resolve_locale(const std::optional<std::string>& requested);
std::string resolve_time_zone(const std::optional<std::string>& requested);
// The code for a gateway reply other than 200.
std::string gateway_failure(std::uint16_t status, std::optional<std::uint64_t> retry_after);

pm::Result<HostedReply> classify(const std::string& capture,
                                 const std::optional<std::string>& locale,
                                 const std::optional<std::string>& time_zone, bool atomize);

}  // namespace pro

// Requests to the cloud vendors and the reading of any model server's reply.
//
// A reply is outside input: it may be an error status, far larger than any answer, not
// UTF-8 or not JSON. Each case becomes one sentence for the user, and the body of an
// error status is never read, so a vendor's own text never reaches the page.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "ai/catalog.h"
#include "core/result.h"
#include "net/http.h"

namespace ai::providers {

using Json = nlohmann::json;

inline constexpr std::size_t REPLY_LIMIT_BYTES = 8 * 1024 * 1024;
inline constexpr std::chrono::seconds CLOUD_TIMEOUT{30};

// Judges a finished exchange whose head arrived: status, size, UTF-8 and JSON.
pm::Result<Json> read_provider_json(const net::Exchange& reply, std::string_view label);

std::optional<std::string> extract_openai_text(const Json& value);
std::optional<std::string> collect_text_fields(const Json& values);
std::optional<std::string> extract_openai_compatible_chat_text(const Json& value);

Json openai_payload(std::string_view model, std::string_view prompt, bool atomize);

// The request for one vendor: URL, headers (key included) and the exact body bytes.
pm::Result<net::Request> vendor_request(const catalog::ProviderRow& row, std::string_view key,
                                        std::string_view prompt, bool atomize);

// Sends the classification to the vendor of `row` and returns the model's answer text.
pm::Result<std::string> classify(std::string_view key, std::string_view prompt,
                                 const catalog::ProviderRow& row, bool atomize);

// The vendor's public API address (https, no trailing slash).
std::string vendor_base_url(std::string_view id);

#ifdef PRIOMARK_TEST_HOOKS
// Test builds only: send a vendor's requests elsewhere, and shorten the time limit.
// PRIOMARK_TEST_VENDOR_URL_<ID> in the environment does the same for a running app.
void set_vendor_base_url_for_tests(std::string_view id, std::optional<std::string> url);
void set_cloud_timeout_for_tests(std::optional<std::chrono::milliseconds> timeout);
#endif

}  // namespace ai::providers

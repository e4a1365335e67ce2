// The hosted service's configuration and transport: the endpoints built into the app, the
// rule that decides whether they may be used, the three kinds of request (account
// service, its functions, the gateway) and the bounded reading of every reply.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "net/http.h"

namespace pro {

using Json = nlohmann::json;                 // request bodies: keys in ascending order
using OrderedJson = nlohmann::ordered_json;  // records and bodies written in field order

struct ProConfig {
    std::string gatewayBaseUrl;
    std::string functionsBaseUrl;
    std::string supabaseUrl;
    std::string supabaseAnonKey;
    std::string providerId;
};

// The endpoint document the app was built with (or, in test builds, its replacement).
std::string endpoint_document();
// Parses `document` into a configuration: trimmed values, no trailing "/" on the gateway
// and functions addresses.
pm::Result<ProConfig> parse_config(std::string_view document);
pm::Result<ProConfig> load_config();
bool config_is_usable(const ProConfig& config);
// The configuration when it is usable, else `code` as the whole error text.
pm::Result<ProConfig> usable_config(std::string_view code);
// The URL rule every endpoint must pass.
bool url_is_usable(std::string_view text);

#ifdef PRIOMARK_TEST_HOOKS
// Test builds only: a document used instead of the embedded one (none restores it). A
// running test app also reads the file named by PMK_PRO_CONFIG_PATH.
void set_endpoint_document_for_tests(std::optional<std::string> document);
// Test builds only: shortens the time limits of every hosted-service request.
void set_timeout_for_tests(std::optional<std::chrono::milliseconds> timeout);
#endif

inline constexpr std::size_t MAX_REPLY_BYTES = 2 * 1024 * 1024;
inline constexpr std::chrono::seconds REQUEST_TIMEOUT{180};

struct HttpReply {
    std::uint16_t status = 0;
    std::string body;
    std::optional<std::uint64_t> retry_after;

    // The body as one JSON value, or none.
    std::optional<Json> json() const;
    // The `error` text, or the `code` text of an `error` object.
    std::optional<std::string> error_code() const;
};

// Seconds from a Retry-After value that is a plain decimal number, else none.
std::optional<std::uint64_t> parse_retry_after(std::string_view value);

// The client of one operation: every request of it shares the time limit.
struct Client {
    std::chrono::milliseconds timeout = REQUEST_TIMEOUT;
};
Client http_client();

// Turns a finished exchange into a reply, or "{label}: ..." when it was not read whole.
pm::Result<HttpReply> read_reply(const net::Exchange& exchange, std::string_view label);

pm::Result<HttpReply> post_function(const Client& client, const ProConfig& config,
                                    std::string_view name, const Json& body, std::string_view label,
                                    std::optional<std::chrono::milliseconds> timeout = {});
pm::Result<HttpReply> post_json(const Client& client, const std::string& url,
                                const std::string& body, std::string_view label);
// The account service's authentication API: the reply's JSON, or one sentence for the
// user by the account-reply rule.
pm::Result<Json> post_auth(const Client& client, const ProConfig& config, std::string_view path,
                           const Json& body);
// The password change: PUT {supabaseUrl}/auth/v1/user with the session's token.
pm::Result<HttpReply> put_user(const Client& client, const ProConfig& config,
                               std::string_view access_token, const Json& body,
                               std::string_view label);

// A trimmed, non-empty string member of an object, or none.
std::optional<std::string> json_string(const Json& value, std::string_view key);

// `text` without trailing "/" characters.
std::string_view without_trailing_slashes(std::string_view text);

}  // namespace pro

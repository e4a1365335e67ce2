/*
 * Loads and checks the service's endpoint settings, then builds HTTP requests from them and turns
 * finished exchanges into checked replies. Settings go from endpoint_document() through
 * parse_config() to usable_config(), which refuses addresses that url_is_usable() rejects. The
 * request builders take a Client from http_client() and a ProConfig or a plain address, pass
 * through send(), which caps the reply size and wipes the body, and end in read_reply(). An HTTP
 * error status still counts as a reply, so callers judge the status themselves, except in
 * post_auth(), which hands the reply to account_reply(). In test builds, a mutex guards the
 * replaceable document and time limit.
 */
#include "pro/transport.h"

#include <string.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>

#include "ai/text.h"
#include "core/utf8.h"
#include "net/url.h"
#include "pro/auth_rules.h"
#include "pro/endpoints.h"

namespace pro {

namespace {

#ifdef PRIOMARK_TEST_HOOKS
std::mutex HOOK_MUTEX;
std::optional<std::string> DOCUMENT_OVERRIDE;
std::optional<std::chrono::milliseconds> TIMEOUT_OVERRIDE;
#endif

// The test override can only shorten a wait: with an override of 500 ms, 180 s becomes 500 ms,
// while 200 ms stays 200 ms.
std::chrono::milliseconds limit(std::chrono::milliseconds wanted) {
#ifdef PRIOMARK_TEST_HOOKS
    std::lock_guard lock(HOOK_MUTEX);
    if (TIMEOUT_OVERRIDE) return std::min(wanted, *TIMEOUT_OVERRIDE);
#endif
    return wanted;
}

std::string ascii_lower(std::string_view text) {
    return ai::text::ascii_lower(text);
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// Invalid UTF-8 in a string is written as the replacement character. The library's default handler
// would throw here instead.
std::string dump(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Bodies may hold a password or a token: they are overwritten once sent.
net::Exchange send(net::Request& request) {
    request.max_body_bytes = MAX_REPLY_BYTES;
    // HttpReply::error_code() reads the body of refused requests, so error bodies are wanted too.
    request.skip_error_bodies = false;
    net::Exchange exchange = net::post(request);
    // The wipe has to follow net::post(), which still needs the bytes. The body keeps its length
    // but holds only zeros afterwards, so a request cannot be sent twice.
    if (!request.body.empty()) explicit_bzero(request.body.data(), request.body.size());
    return exchange;
}

}  // namespace

std::string endpoint_document() {
#ifdef PRIOMARK_TEST_HOOKS
    {
        std::lock_guard lock(HOOK_MUTEX);
        if (DOCUMENT_OVERRIDE) return *DOCUMENT_OVERRIDE;
    }
    // A file that cannot be opened yields empty text, which parse_config() reports as a parse
    // error; the embedded document is not used as a fallback.
    if (const char* path = std::getenv("PMK_PRO_CONFIG_PATH"); path && *path) {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
#endif
    return EMBEDDED_ENDPOINTS;
}

#ifdef PRIOMARK_TEST_HOOKS
void set_endpoint_document_for_tests(std::optional<std::string> document) {
    std::lock_guard lock(HOOK_MUTEX);
    DOCUMENT_OVERRIDE = std::move(document);
}

void set_timeout_for_tests(std::optional<std::chrono::milliseconds> timeout) {
    std::lock_guard lock(HOOK_MUTEX);
    TIMEOUT_OVERRIDE = timeout;
}
#endif

std::string_view without_trailing_slashes(std::string_view text) {
    while (!text.empty() && text.back() == '/') text.remove_suffix(1);
    return text;
}

pm::Result<ProConfig> parse_config(std::string_view document) {
    static const char* const KEYS[] = {"gatewayBaseUrl", "functionsBaseUrl", "supabaseUrl",
                                       "supabaseAnonKey", "providerId"};
    std::optional<std::string> duplicate;
    std::set<std::string> seen;
    // The parser would quietly keep one value of a repeated key, so keys are recorded as they are
    // read. Depth 1 means the members of the top-level object: a repeated key there is refused
    // even if it is not one of KEYS, while repeats inside nested values pass.
    Json::parser_callback_t callback = [&](int depth, Json::parse_event_t event, Json& parsed) {
        if (event == Json::parse_event_t::key && depth == 1) {
            std::string key = parsed.get<std::string>();
            if (!seen.insert(key).second && !duplicate) duplicate = key;
        }
        // Returning false would drop the value from the parsed result.
        return true;
    };
    Json value;
    try {
        value = Json::parse(document.begin(), document.end(), callback);
    } catch (const Json::exception& e) {
        return pm::err(std::string("parse Pro configuration: ") + e.what());
    }
    if (duplicate) return pm::err("parse Pro configuration: duplicate field `" + *duplicate + "`");
    if (!value.is_object()) {
        return pm::err("parse Pro configuration: expected an object");
    }
    // The indexes follow KEYS, which has the same order as the fields of ProConfig; the return
    // below relies on both, so change the three together.
    std::string values[5];
    for (int i = 0; i < 5; ++i) {
        auto it = value.find(KEYS[i]);
        if (it == value.end()) {
            return pm::err(std::string("parse Pro configuration: missing field `") + KEYS[i] + "`");
        }
        if (!it->is_string()) {
            return pm::err(std::string("parse Pro configuration: field `") + KEYS[i] +
                           "` is not a string");
        }
        // An empty or blank string is accepted here and refused later by config_is_usable().
        values[i] = std::string(ai::text::trim(it->get<std::string>()));
    }
    // supabaseUrl keeps its trailing slashes at this point; post_auth() and put_user() strip them
    // when they build an address.
    return ProConfig{std::string(without_trailing_slashes(values[0])),
                     std::string(without_trailing_slashes(values[1])), values[2], values[3],
                     values[4]};
}

pm::Result<ProConfig> load_config() {
    return parse_config(endpoint_document());
}

bool url_is_usable(std::string_view text) {
    auto url = net::parse_url(text);
    if (!url.ok() || !url->host || url->host->empty()) return false;
    std::string host = ascii_lower(*url->host);
    bool loopback = host == "localhost" || host == "127.0.0.1" || host == "[::1]";
    // The .invalid ending is reserved and never resolves, so such a host is refused even with
    // https.
    if (ends_with(host, ".invalid")) return false;
    if (url->scheme != "https" && !(url->scheme == "http" && loopback)) return false;
    return url->username.empty() && url->password.empty();
}

bool config_is_usable(const ProConfig& config) {
    return url_is_usable(config.gatewayBaseUrl) && url_is_usable(config.functionsBaseUrl) &&
           url_is_usable(config.supabaseUrl) && !config.supabaseAnonKey.empty() &&
           !config.providerId.empty();
}

// `code` is returned only for a document that parses but breaks the endpoint rules.
pm::Result<ProConfig> usable_config(std::string_view code) {
    ProConfig config = TRY(load_config());
    if (!config_is_usable(config)) return pm::err(std::string(code));
    return config;
}

// Parsing runs with exceptions off, so malformed text gives a discarded value instead of a throw.
// A body of "null" is still a value, not none.
std::optional<Json> HttpReply::json() const {
    Json value = Json::parse(body, nullptr, false);
    if (value.is_discarded()) return std::nullopt;
    return value;
}

// Both {"error":"busy"} and {"error":{"code":"busy"}} give "busy"; other shapes give none.
std::optional<std::string> HttpReply::error_code() const {
    auto value = json();
    if (!value || !value->is_object()) return std::nullopt;
    auto it = value->find("error");
    if (it == value->end()) return std::nullopt;
    if (it->is_string()) return it->get<std::string>();
    if (it->is_object()) {
        auto code = it->find("code");
        if (code != it->end() && code->is_string()) return code->get<std::string>();
    }
    return std::nullopt;
}

// Spaces and tabs around the number and one leading "+" are accepted, so " +30 " gives 30. "++30",
// "1.5", "-1" and the date form give none.
std::optional<std::uint64_t> parse_retry_after(std::string_view value) {
    for (char c : value) {
        auto u = static_cast<unsigned char>(c);
        if (!(u == '\t' || (u >= 32 && u <= 126))) return std::nullopt;
    }
    while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    if (!value.empty() && value.front() == '+') value.remove_prefix(1);
    if (value.empty()) return std::nullopt;
    std::uint64_t seconds = 0;
    for (char c : value) {
        if (c < '0' || c > '9') return std::nullopt;
        std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // Tests for overflow before multiplying. With seconds at 1844674407370955161, a digit of 5
        // reaches exactly UINT64_MAX and passes, while 6 is refused.
        if (seconds > (UINT64_MAX - digit) / 10) return std::nullopt;
        seconds = seconds * 10 + digit;
    }
    return seconds;
}

Client http_client() {
    return Client{limit(REQUEST_TIMEOUT)};
}

pm::Result<HttpReply> read_reply(const net::Exchange& exchange, std::string_view label) {
    std::string name(label);
    if (exchange.failure) {
        if (exchange.failure->kind == net::FailureKind::TooLarge) {
            return pm::err(name + ": the reply was larger than any valid answer.");
        }
        return pm::err(name + ": " + exchange.failure->text);
    }
    if (!utf8::valid(exchange.body)) return pm::err(name + ": reply was not UTF-8.");
    HttpReply reply;
    reply.status = static_cast<std::uint16_t>(exchange.status);
    reply.body = exchange.body;
    // An unreadable header leaves retry_after empty and does not fail the reply.
    if (exchange.retry_after) reply.retry_after = parse_retry_after(*exchange.retry_after);
    return reply;
}

// A given `timeout` replaces the client's limit for this call, even when it is longer. It goes
// through limit() here because client.timeout already did in http_client().
pm::Result<HttpReply> post_function(const Client& client, const ProConfig& config,
                                    std::string_view name, const Json& body, std::string_view label,
                                    std::optional<std::chrono::milliseconds> timeout) {
    net::Request request;
    request.url =
        std::string(without_trailing_slashes(config.functionsBaseUrl)) + "/" + std::string(name);
    request.headers = {{"apikey", config.supabaseAnonKey},
                       {"Authorization", "Bearer " + config.supabaseAnonKey},
                       {"Content-Type", "application/json"}};
    request.body = dump(body);
    request.timeout = timeout ? limit(*timeout) : client.timeout;
    return read_reply(send(request), label);
}

// Sends the caller's text byte for byte, so its field order survives, and adds no key or token
// header. send() wipes the request's copy, not `body`.
pm::Result<HttpReply> post_json(const Client& client, const std::string& url,
                                const std::string& body, std::string_view label) {
    net::Request request;
    request.url = url;
    request.headers = {{"Content-Type", "application/json"}};
    request.body = body;
    request.timeout = client.timeout;
    return read_reply(send(request), label);
}

pm::Result<Json> post_auth(const Client& client, const ProConfig& config, std::string_view path,
                           const Json& body) {
    net::Request request;
    request.url =
        std::string(without_trailing_slashes(config.supabaseUrl)) + "/auth/v1/" + std::string(path);
    request.headers = {{"apikey", config.supabaseAnonKey}, {"Content-Type", "application/json"}};
    request.body = dump(body);
    request.timeout = client.timeout;
    auto reply = read_reply(send(request), "reach the account service");
    // Transport failures, oversized replies and bad UTF-8 all become this one text, so the label
    // above never reaches the caller.
    if (!reply.ok()) return pm::err(UNREACHABLE);
    return account_reply(*reply);
}

// The bearer is the user's session token, unlike post_function(), which sends the anon key in both
// headers.
pm::Result<HttpReply> put_user(const Client& client, const ProConfig& config,
                               std::string_view access_token, const Json& body,
                               std::string_view label) {
    net::Request request;
    request.method = "PUT";
    request.url = std::string(without_trailing_slashes(config.supabaseUrl)) + "/auth/v1/user";
    request.headers = {{"apikey", config.supabaseAnonKey},
                       {"Authorization", "Bearer " + std::string(access_token)},
                       {"Content-Type", "application/json"}};
    request.body = dump(body);
    request.timeout = client.timeout;
    return read_reply(send(request), label);
}

// A missing key, a non-string value and a blank string all give none, so callers cannot tell them
// apart.
std::optional<std::string> json_string(const Json& value, std::string_view key) {
    if (!value.is_object()) return std::nullopt;
    auto it = value.find(key);
    if (it == value.end() || !it->is_string()) return std::nullopt;
    std::string trimmed(ai::text::trim(it->get<std::string>()));
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
}

}  // namespace pro

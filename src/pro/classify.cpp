/*
 * Sends a capture to the AI host for classification, authorised by the device key. The host first
 * issues a challenge; the capture, locale, time zone and challenge are then serialised into one
 * payload, which is signed and sent. The signature covers the exact payload text, so that text
 * must not be rebuilt after signing. Locale and time zone come from the caller, then the
 * environment, then a fixed default, so they cannot make a request fail.
 */
#include "pro/classify.h"

#include <cstdlib>

#include "ai/text.h"
#include "core/utf8.h"
#include "pro/credential_store.h"
#include "pro/device_key.h"
#include "pro/transport.h"

namespace pro {

namespace {

bool base64url_char(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
}

// Unset and invalid UTF-8 both count as absent, since the value ends up in JSON. The copy matters
// because a later change to the environment may invalidate the getenv pointer.
std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    if (!value || !utf8::valid(value)) return std::nullopt;
    return std::string(value);
}

// Accepts names of up to 64 characters that contain a slash, plus "utc" in any case.
// "Europe/Paris" passes, while "CET" fails for lack of a slash and ":Europe/Paris" for its colon.
bool acceptable_time_zone(std::string_view candidate) {
    if (candidate.empty() || candidate.size() > 64) return false;
    bool slash = candidate.find('/') != std::string_view::npos;
    if (!slash && ai::text::ascii_lower(candidate) != "utc") return false;
    for (char c : candidate) {
        bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == '+' || c == '-' || c == '/' || c == '_';
        if (!allowed) return false;
    }
    return true;
}

}  // namespace

// Code points above U+FFFF need a surrogate pair, so "a" followed by U+1F600 counts 3. Limits are
// measured in these units, not in bytes.
std::size_t utf16_units(std::string_view text) {
    std::size_t units = 0;
    std::size_t pos = 0;
    while (pos < text.size()) units += utf8::decode(text, pos) > 0xFFFF ? 2 : 1;
    return units;
}

pm::Status validate_trimmed_field(std::string_view name, std::string_view value) {
    // Trimming shortens a padded value, so a change in size reveals the padding: " en" goes from 3
    // bytes to 2.
    if (value.empty() || ai::text::trim(value).size() != value.size()) {
        return pm::err("The Pro " + std::string(name) + " must not be empty or padded.");
    }
    if (utf16_units(value) > 128) return pm::err("The Pro " + std::string(name) + " is too long.");
    return pm::ok();
}

// Checks every part, then builds the text that gets signed. OrderedJson keeps insertion order, so
// the order of the fields below is part of the signed text, and moving one changes the signature.
pm::Result<std::string> canonical_payload(std::string_view challenge, std::string_view request_id,
                                          std::string_view provider, std::string_view locale,
                                          std::string_view time_zone, std::string_view capture) {
    bool well_formed = challenge.size() == 43;
    for (char c : challenge) well_formed = well_formed && base64url_char(c);
    if (!well_formed) return pm::err("The AI host returned a malformed challenge.");
    TRY(validate_trimmed_field("request id", request_id));
    TRY(validate_trimmed_field("provider", provider));
    TRY(validate_trimmed_field("locale", locale));
    TRY(validate_trimmed_field("time zone", time_zone));
    // Trimmed only for this test; the capture is sent with its outer white space intact.
    if (ai::text::trim(capture).empty()) return pm::err("Enter at least one task to classify.");
    if (utf16_units(capture) > MAX_CAPTURE_UNITS) {
        return pm::err("AI classification input must stay under " +
                       std::to_string(MAX_CAPTURE_UNITS) + " characters.");
    }
    OrderedJson payload = {{"challenge", challenge},
                           {"requestId", request_id},
                           {"provider", provider},
                           {"locale", locale},
                           {"timeZone", time_zone},
                           {"schemaVersion", SCHEMA_VERSION},
                           {"promptVersion", PROMPT_VERSION},
                           {"capture", capture}};
    // dump throws on strings that are not valid UTF-8, and the capture is not checked for that
    // earlier. The exception becomes an ordinary error result.
    try {
        return payload.dump();
    } catch (const OrderedJson::exception& e) {
        return pm::err(std::string("serialise Pro classification payload: ") + e.what());
    }
}

// A requested locale that is blank or over 64 bytes is ignored, not refused, and the search moves
// on to the environment.
std::string resolve_locale(const std::optional<std::string>& requested) {
    if (requested) {
        std::string_view trimmed = ai::text::trim(*requested);
        if (!trimmed.empty() && trimmed.size() <= 64) return std::string(trimmed);
    }
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        auto value = environment(name);
        if (!value) continue;
        // Cuts the encoding and modifier, so "en_US.UTF-8" becomes "en_US" and then "en-US".
        // Without either mark find_first_of gives npos and the whole value is kept.
        std::string locale = value->substr(0, value->find_first_of(".@"));
        if (locale.empty()) continue;
        for (char& c : locale) {
            if (c == '_') c = '-';
        }
        // Compared after the cut, so "C.UTF-8" is skipped too. LC_ALL set to C does not end the
        // search; LANG can still supply a language.
        if (locale == "C" || locale == "POSIX" || locale.size() > 64) continue;
        return locale;
    }
    return "en-US";
}

// The first acceptable candidate wins, with its own spelling kept. A TZ rule such as "CET-1CEST"
// has no slash and therefore falls through to UTC.
std::string resolve_time_zone(const std::optional<std::string>& requested) {
    if (requested) {
        std::string_view trimmed = ai::text::trim(*requested);
        if (acceptable_time_zone(trimmed)) return std::string(trimmed);
    }
    if (auto tz = environment("TZ")) {
        std::string_view trimmed = ai::text::trim(*tz);
        if (acceptable_time_zone(trimmed)) return std::string(trimmed);
    }
    return "UTC";
}

// Turns a status other than 200 into a code. A 429 with a wait of 30 gives "PRO_HOST_BUSY:30";
// without a wait the suffix is left out.
std::string gateway_failure(std::uint16_t status, std::optional<std::uint64_t> retry_after) {
    switch (status) {
        case 400:
            return "PRO_INVALID_REQUEST";
        case 401:
            return "PRO_UNAUTHENTICATED";
        case 429:
            return retry_after ? "PRO_HOST_BUSY:" + std::to_string(*retry_after) : "PRO_HOST_BUSY";
        default:
            return "PRO_HOST_UNAVAILABLE";
    }
}

// Configuration and credential are checked before any request, so a signed-out user causes no
// traffic. Each call asks for its own challenge and uses a fresh request id.
pm::Result<HostedReply> classify(const std::string& capture,
                                 const std::optional<std::string>& locale,
                                 const std::optional<std::string>& time_zone, bool atomize) {
    if (!atomize) return pm::err("Pro sorts a whole capture, not a numbered task list.");
    ProConfig config = TRY(usable_config("PRO_NOT_CONFIGURED"));
    std::optional<StoredCredential> credential = TRY(load_credential());
    if (!credential) return pm::err("PRO_NOT_SIGNED_IN");
    // The challenge request and the classification must name the same key, so the id is built once
    // for both.
    std::string key_id = "desktop:" + credential->credentialId;
    Client client = http_client();

    OrderedJson challenge_body = {{"keyId", key_id}, {"purpose", "classify"}};
    HttpReply challenge_reply =
        TRY(post_json(client, config.gatewayBaseUrl + "/v1/auth/challenge", challenge_body.dump(),
                      "request a Pro classification challenge"));
    if (challenge_reply.status != 200) {
        return pm::err(gateway_failure(challenge_reply.status, challenge_reply.retry_after));
    }
    auto challenge_json = challenge_reply.json();
    std::optional<std::string> challenge =
        challenge_json ? json_string(*challenge_json, "challenge") : std::nullopt;
    if (!challenge) return pm::err("The AI host did not return a challenge.");

    auto id_bytes = random_bytes(16);
    std::string request_id = base64url(id_bytes.data(), id_bytes.size());
    std::string payload =
        TRY(canonical_payload(*challenge, request_id, config.providerId, resolve_locale(locale),
                              resolve_time_zone(time_zone), capture));
    // The payload travels as a string inside the body, not as a nested object. The host can then
    // verify the exact characters that were signed, whatever its own JSON formatting.
    OrderedJson body = {{"desktopSignature", sign_base64url(credential->key, payload)},
                        {"keyId", key_id},
                        {"payload", payload}};
    HttpReply reply = TRY(post_json(client, config.gatewayBaseUrl + "/v1/classify", body.dump(),
                                    "send the Pro classification request"));
    if (reply.status != 200) return pm::err(gateway_failure(reply.status, reply.retry_after));
    auto answer = reply.json();
    if (!answer) return pm::err("The AI host returned an unreadable answer.");
    // Only an echoed id that differs is refused, as an answer to some other request. An answer
    // without the id is accepted.
    if (auto echoed = json_string(*answer, "requestId"); echoed && *echoed != request_id) {
        return pm::err("PRO_RESPONSE_MISMATCH");
    }
    // The body is handed over as received, and parsing its classification is left to the caller.
    // The model name is read from the copy parsed above.
    return HostedReply{json_string(*answer, "model").value_or("priomark"), std::move(reply.body)};
}

}  // namespace pro

/*
 * Keeps one device credential per computer and turns its state into a summary for display. Each
 * sign-in command trades typed input for an access token, then enrolment retires the old
 * credential, creates a key pair, registers the public half and stores the private half. Later
 * requests are authorised by signing a short text with that stored key. A credential whose
 * revocation is not confirmed moves to a pending list, which is retried at start-up and before
 * each retirement. The stored credential and that list are shared state, so the functions that
 * rewrite them hold the credential lock.
 */
#include "pro/account.h"

#include <string.h>

#include <cstdio>

#include "pro/auth_rules.h"

namespace pro {

namespace {

// Must stay lower case, because is_private_relay folds only the address it is given.
constexpr std::string_view PRIVATE_RELAY_DOMAIN = "privaterelay.appleid.com";
// First line of every signed text. Changing it changes all signatures, so the verifying side has
// to expect the same tag.
constexpr std::string_view PROTOCOL_TAG = "pmk-desktop-v1";
constexpr const char* NOT_REGISTERED = "Signed in, but this computer could not be registered.";

// An absent value becomes an explicit null, so the key stays in the output.
OrderedJson optional_json(const std::optional<std::string>& value) {
    return value ? OrderedJson(*value) : OrderedJson(nullptr);
}

// A configuration that fails to load counts the same as one that loads but is not usable.
bool configuration_usable() {
    auto config = load_config();
    return config.ok() && config_is_usable(*config);
}

// Uses explicit_bzero because an ordinary memset of a string about to die may be optimised away.
// The string keeps its length, now filled with zero bytes, so it must not be used as text
// afterwards. Copies made earlier are not touched.
void wipe(std::string& text) {
    if (!text.empty()) explicit_bzero(text.data(), text.size());
}

}  // namespace

OrderedJson to_json(const ProAccountSummary& summary) {
    // Starting from an explicit array makes an account without devices serialise as [] and not as
    // null.
    OrderedJson devices = OrderedJson::array();
    for (const auto& device : summary.devices) {
        devices.push_back({{"credentialId", device.credentialId},
                           {"createdAt", optional_json(device.createdAt)},
                           {"lastUsedAt", optional_json(device.lastUsedAt)}});
    }
    return {{"signedIn", summary.signedIn},
            {"accountId", optional_json(summary.accountId)},
            {"email", optional_json(summary.email)},
            {"emailIsPrivateRelay", summary.emailIsPrivateRelay},
            {"configured", summary.configured},
            {"devices", devices},
            {"verifiedAt", optional_json(summary.verifiedAt)},
            {"error", optional_json(summary.error)}};
}

std::uint64_t unix_seconds(std::chrono::system_clock::time_point now) {
    auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    // A negative count cast to unsigned would wrap to a huge number, so a clock set before 1970
    // gives 0.
    return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

// Splits the count into whole days, which give the calendar date, and the rest, which gives the
// time. For 90061 the floor is day 1 and 3661 seconds remain, so the text is 1970-01-02T01:01:01Z.
std::string utc_timestamp(std::uint64_t seconds) {
    using namespace std::chrono;
    sys_seconds point{std::chrono::seconds(static_cast<std::int64_t>(seconds))};
    auto day = floor<days>(point);
    year_month_day date{day};
    hh_mm_ss time{point - day};
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02lld:%02lld:%02lldZ",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<long long>(time.hours().count()),
                  static_cast<long long>(time.minutes().count()),
                  static_cast<long long>(time.seconds().count()));
    return text;
}

// Compares the part after the last @ with the relay domain, ignoring ASCII case. The lengths must
// match first, so a subdomain of the relay domain is refused and the loop can index both strings
// with one counter. Text without an @ is compared whole, and a missing address gives false.
bool is_private_relay(const std::optional<std::string>& email) {
    if (!email) return false;
    std::string_view address = *email;
    std::size_t at = address.rfind('@');
    std::string_view domain = at == std::string_view::npos ? address : address.substr(at + 1);
    if (domain.size() != PRIVATE_RELAY_DOMAIN.size()) return false;
    for (std::size_t i = 0; i < domain.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(domain[i])) != PRIVATE_RELAY_DOMAIN[i]) {
            return false;
        }
    }
    return true;
}

// Only `configured` needs working out; the other fields keep their signed-out defaults.
ProAccountSummary signed_out_summary() {
    ProAccountSummary summary;
    summary.configured = configuration_usable();
    return summary;
}

// Used when a credential is stored but the service did not vouch for it. The identity comes from
// the stored record, `verifiedAt` stays empty and `error` carries the code, so the user still
// appears signed in while offline.
ProAccountSummary unverified_summary(const std::optional<std::string>& account_id,
                                     const std::optional<std::string>& email,
                                     std::string_view code) {
    ProAccountSummary summary;
    summary.signedIn = true;
    summary.accountId = account_id;
    summary.email = email;
    summary.emailIsPrivateRelay = is_private_relay(email);
    // A NETWORK or UNAUTHENTICATED failure implies that a configuration was found, so only
    // NOT_CONFIGURED clears this.
    summary.configured = code != "NOT_CONFIGURED";
    summary.error = std::string(code);
    return summary;
}

// Builds the verified summary. The account id in the answer wins over the stored one, while the
// email is taken from the stored record alone.
ProAccountSummary summary_from_status(const std::optional<std::string>& account_id,
                                      const std::optional<std::string>& email, const Json& answer) {
    ProAccountSummary summary;
    summary.signedIn = true;
    summary.accountId = json_string(answer, "accountId");
    if (!summary.accountId) summary.accountId = account_id;
    summary.email = email;
    summary.emailIsPrivateRelay = is_private_relay(email);
    summary.configured = true;
    if (answer.is_object()) {
        auto devices = answer.find("devices");
        if (devices != answer.end() && devices->is_array()) {
            for (const auto& item : *devices) {
                auto id = json_string(item, "credentialId");
                // A device without an id is left out; missing timestamps are kept as empty
                // optionals.
                if (!id) continue;
                summary.devices.push_back(
                    {*id, json_string(item, "createdAt"), json_string(item, "lastUsedAt")});
            }
        }
    }
    // This is the local clock at the moment the answer is read, not a time sent by the service.
    summary.verifiedAt = utc_timestamp(unix_seconds(std::chrono::system_clock::now()));
    return summary;
}

// Signs four lines: tag, purpose, credential id and seconds, for example "pmk-desktop-v1",
// "status", the id and "1700000000", joined by newlines with none at the end. The purpose keeps a
// status signature from matching a revoke request.
Json signed_body(const SigningKey& key, const std::string& credential_id, std::string_view purpose,
                 std::chrono::system_clock::time_point now) {
    // Formatted once, so the timestamp that is sent is character for character the one that was
    // signed.
    std::string seconds = std::to_string(unix_seconds(now));
    std::string text = std::string(PROTOCOL_TAG) + "\n" + std::string(purpose) + "\n" +
                       credential_id + "\n" + seconds;
    return Json{{"credentialId", credential_id},
                {"signature", sign_base64url(key, text)},
                {"timestamp", seconds}};
}

// Returns an error only when the stored credential cannot be loaded. Later failures become an
// unverified summary with a code, which lets enrolment succeed even if this follow-up request does
// not get through.
pm::Result<ProAccountSummary> account_status() {
    std::optional<StoredCredential> credential = TRY(load_credential());
    if (!credential) return signed_out_summary();
    auto config = usable_config("NOT_CONFIGURED");
    if (!config.ok()) {
        return unverified_summary(credential->accountId, credential->email, "NOT_CONFIGURED");
    }
    Client client = http_client();
    auto reply = post_function(client, *config, "account-status",
                               signed_body(credential->key, credential->credentialId, "status"),
                               "read Pro account status");
    if (!reply.ok()) return unverified_summary(credential->accountId, credential->email, "NETWORK");
    // A refusal is only reported. The stored credential stays, and removing it is left to
    // retire_credential.
    if (reply->status == 401 || reply->status == 403) {
        return unverified_summary(credential->accountId, credential->email, "UNAUTHENTICATED");
    }
    auto answer = reply->json();
    // Any other status, such as 500, and a 200 whose body is not readable JSON both count as
    // NETWORK.
    if (reply->status != 200 || !answer) {
        return unverified_summary(credential->accountId, credential->email, "NETWORK");
    }
    return summary_from_status(credential->accountId, credential->email, *answer);
}

// Decides whether a credential can be forgotten. Besides 2xx, 404 and 410 count because the
// credential is already gone, so repeating a revoke does no harm. A 401 counts only if its error
// code contains "revoked" in any case, such as "credential_revoked"; a plain 401 leaves the
// revocation pending.
bool revoke_confirmed(std::uint16_t status, const std::optional<std::string>& error_code) {
    if (status >= 200 && status <= 299) return true;
    if (status == 404 || status == 410) return true;
    if (status == 401 && error_code) {
        std::string upper = *error_code;
        for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        return upper.find("REVOKED") != std::string::npos;
    }
    return false;
}

// False means "not confirmed", not "still valid": a missing configuration and a lost reply give
// false too, and callers then keep the key for another attempt.
bool revoke(const SigningKey& key, const std::string& credential_id) {
    auto config = usable_config("NOT_CONFIGURED");
    if (!config.ok()) return false;
    Client client = http_client();
    auto reply =
        post_function(client, *config, "desktop-revoke", signed_body(key, credential_id, "revoke"),
                      "revoke the Pro device credential", REVOKE_TIMEOUT);
    if (!reply.ok()) return false;
    return revoke_confirmed(reply->status, reply->error_code());
}

// Sends each queued revocation again and stores what is still unconfirmed. With A, B and C queued
// and only B confirmed, A and C are written back. The lock covers the network requests as well, so
// that no other holder changes the list between the read and the write.
void retry_pending_revokes() {
    auto lock = credential_lock();
    auto stored = read_stored(PENDING_REVOKES);
    // A failed read ends the pass without writing, so the stored list is not overwritten.
    if (!stored.ok() || !*stored) return;
    auto list = parse_pending_revokes(**stored);
    wipe(**stored);
    if (!list || list->empty()) return;
    std::vector<PendingRevoke> remaining;
    for (auto& entry : *list) {
        auto key = decode_device_key(entry.keyPem);
        // An entry whose key cannot be decoded can never sign a request, so it is not carried
        // over.
        if (!key.ok()) continue;
        if (!revoke(*key, entry.credentialId)) remaining.push_back(std::move(entry));
    }
    if (remaining.empty()) {
        (void)delete_stored(PENDING_REVOKES);
    } else {
        std::string text = serialize_pending_revokes(remaining);
        (void)write_stored(PENDING_REVOKES, text);
        // The serialised list contains private keys, hence the wipe once it has been handed to the
        // store.
        wipe(text);
    }
    // Confirmed entries still hold their key in `list` and unconfirmed ones were moved to
    // `remaining`, so both need wiping.
    for (auto& entry : *list) wipe(entry.keyPem);
    for (auto& entry : remaining) wipe(entry.keyPem);
}

void retry_pending_revokes_at_startup() {
    // Without a usable configuration no revocation can be confirmed, and reading the
    // keychain at every start could only raise an unlock prompt for nothing.
    if (!configuration_usable()) return;
    retry_pending_revokes();
}

// Removes the credential from this computer, whether or not the service can be reached. An
// unconfirmed revocation is queued with its key before the local copy is deleted, because after
// that nothing could sign the request. The lock is taken here, again in retry_pending_revokes and
// also by enrolment, so it has to allow nesting within a thread.
pm::Status retire_credential() {
    auto lock = credential_lock();
    retry_pending_revokes();
    auto loaded = load_credential();
    // With no credential, or one that fails to load, there is nothing to sign with, and control
    // goes straight to the deletion.
    if (loaded.ok() && *loaded) {
        StoredCredential& credential = **loaded;
        if (!revoke(credential.key, credential.credentialId)) {
            std::string pem = TRY(signing_key_to_pkcs8_pem(credential.key));
            std::optional<std::string> stored = TRY(read_stored(PENDING_REVOKES));
            std::vector<PendingRevoke> list;
            if (stored) {
                if (auto parsed = parse_pending_revokes(*stored)) list = std::move(*parsed);
                wipe(*stored);
            }
            list = with_pending_revoke(std::move(list), {credential.credentialId, pem});
            wipe(pem);
            std::string text = serialize_pending_revokes(list);
            auto written = write_stored(PENDING_REVOKES, text);
            wipe(text);
            for (auto& entry : list) wipe(entry.keyPem);
            // Checked only after the buffers are wiped, so the wipes happen for both outcomes. A
            // failed write returns here, before the deletion, and the credential stays in place.
            TRY(std::move(written));
        }
    }
    return delete_credential_from();
}

// Registers a new key pair under the access token and stores it. The old credential is retired
// first, so if a later step fails the computer is left signed out. Only the public key is sent;
// the private PEM stays local until it is saved.
pm::Result<ProAccountSummary> enrol_with_access_token(const ProConfig& config, const Client& client,
                                                      const std::string& access_token,
                                                      const std::string& email) {
    auto lock = credential_lock();
    TRY(retire_credential());
    SigningKey key = TRY(generate_signing_key());
    std::string private_pem = TRY(signing_key_to_pkcs8_pem(key));
    auto public_pem = public_key_pem(key);
    if (!public_pem.ok()) {
        wipe(private_pem);
        return public_pem.take_error();
    }
    auto id_bytes = random_bytes(16);
    std::string chosen_id = base64url(id_bytes.data(), id_bytes.size());
    Json body = {{"accessToken", access_token},
                 {"credentialId", chosen_id},
                 {"publicKeySpkiPem", *public_pem}};
    auto reply =
        post_function(client, config, "desktop-enroll", body, "enrol the Pro device credential");
    // get_ref reaches the string inside the JSON value; wiping a copy would leave the token there.
    // The caller's own string is wiped by the caller.
    wipe(body["accessToken"].get_ref<std::string&>());
    CredentialRecord record;
    record.deviceKeyPem = std::move(private_pem);
    if (!reply.ok()) return pm::err(UNREACHABLE);
    switch (reply->status) {
        case 200:
            break;
        case 401:
            return pm::err(NOT_CONFIRMED);
        case 409:
            return pm::err(
                "This account already has three signed-in computers. Sign out on one of them "
                "first.");
        case 429:
            return pm::err(
                "Too many computers were signed in to this account today. Try again tomorrow.");
        default:
            return pm::err(NOT_REGISTERED);
    }
    auto answer = reply->json();
    std::optional<std::string> account_id =
        answer ? json_string(*answer, "accountId") : std::nullopt;
    // An account id can only come from a readable answer, so past this point `answer` holds a
    // value and may be dereferenced.
    if (!account_id) return pm::err(NOT_REGISTERED);
    // The id in the answer wins over the proposed one, since later signatures must name the id the
    // service knows.
    record.credentialId = json_string(*answer, "credentialId").value_or(chosen_id);
    record.accountId = std::move(account_id);
    record.email = email;
    // Must come before account_status, which loads the credential from the store.
    TRY(save_credential_to(record));
    return account_status();
}

namespace {

// Steps every account command shares: the configuration first, then its input rules.
pm::Result<ProConfig> configured() {
    return usable_config("PRO_NOT_CONFIGURED");
}

// Shared end of the commands that get a session directly. `missing` is the message for a reply
// without a token, and each command passes the one that fits its case.
pm::Result<ProAccountSummary> enrol_from(const ProConfig& config, const Client& client,
                                         const Json& reply, std::string_view missing,
                                         const std::string& email) {
    std::string token = TRY(session_token(reply, missing));
    // The result is held before it is returned, so the token is wiped after a failed enrolment
    // too.
    auto summary = enrol_with_access_token(config, client, token, email);
    wipe(token);
    return summary;
}

}  // namespace

pm::Result<ProAccountSummary> sign_up(std::string_view email, std::string_view password) {
    ProConfig config = TRY(configured());
    auto [address, secret] = TRY(credentials(email, password));
    Client client = http_client();
    Json reply =
        TRY(post_auth(client, config, "signup", {{"email", address}, {"password", secret}}));
    wipe(secret);
    // A sign-up reply without a token is answered with the request to confirm the address first.
    return enrol_from(config, client, reply, NOT_CONFIRMED, address);
}

pm::Result<ProAccountSummary> sign_in(std::string_view email, std::string_view password) {
    ProConfig config = TRY(configured());
    auto [address, secret] = TRY(credentials(email, password));
    Client client = http_client();
    Json reply = TRY(post_auth(client, config, "token?grant_type=password",
                               {{"email", address}, {"password", secret}}));
    wipe(secret);
    return enrol_from(config, client, reply, NO_MATCH, address);
}

// Both inputs are normalised before the request, so a mistyped code is refused locally.
pm::Result<ProAccountSummary> verify_email_code(std::string_view email, std::string_view code) {
    ProConfig config = TRY(configured());
    std::string address = TRY(normalized_email(email));
    std::string digits = TRY(normalized_code(code));
    Client client = http_client();
    Json reply = TRY(post_auth(client, config, "verify",
                               {{"email", address}, {"token", digits}, {"type", "email"}}));
    return enrol_from(config, client, reply, CODE_WRONG, address);
}

// A missing configuration or a malformed address is still reported, since neither says anything
// about an account.
pm::Status send_password_reset(std::string_view email) {
    ProConfig config = TRY(configured());
    std::string address = TRY(normalized_email(email));
    Client client = http_client();
    // Whether the address has an account is nobody's business: every outcome is success.
    (void)post_auth(client, config, "recover", {{"email", address}});
    return pm::ok();
}

// The code buys a session token, the token authorises the password change, and the same token then
// enrols this computer, so the user ends up signed in. The new password is checked before the code
// is sent, so an empty one does not use up the code.
pm::Result<ProAccountSummary> reset_password_with_code(std::string_view email,
                                                       std::string_view code,
                                                       std::string_view password) {
    ProConfig config = TRY(configured());
    auto [address, secret] = TRY(credentials(email, password));
    std::string digits = TRY(normalized_code(code));
    Client client = http_client();
    Json reply = TRY(post_auth(client, config, "verify",
                               {{"email", address}, {"token", digits}, {"type", "recovery"}}));
    std::string token = TRY(session_token(reply, CODE_WRONG));
    auto changed = put_user(client, config, token, {{"password", secret}}, "set the new password");
    wipe(secret);
    pm::Status outcome = changed.ok() ? password_change_reply(*changed) : pm::err(UNREACHABLE);
    // Returning before enrolment means a refused password leaves any existing device credential
    // untouched.
    if (!outcome.ok()) {
        wipe(token);
        return outcome.take_error();
    }
    auto summary = enrol_with_access_token(config, client, token, address);
    wipe(token);
    return summary;
}

}  // namespace pro

// The hosted-service account on this computer: its summary, the device enrolment that
// ends every sign-in, sign-out with its revocation (or a queued one), and the account
// commands that sign in with an e-mail address.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "pro/credential_store.h"
#include "pro/transport.h"

namespace pro {

struct ProDevice {
    std::string credentialId;
    std::optional<std::string> createdAt;
    std::optional<std::string> lastUsedAt;
};

struct ProAccountSummary {
    bool signedIn = false;
    std::optional<std::string> accountId;
    std::optional<std::string> email;
    bool emailIsPrivateRelay = false;
    bool configured = false;
    std::vector<ProDevice> devices;
    std::optional<std::string> verifiedAt;
    std::optional<std::string> error;
};

OrderedJson to_json(const ProAccountSummary& summary);

// Seconds since the Unix epoch, 0 before it.
std::uint64_t unix_seconds(std::chrono::system_clock::time_point now);
// "YYYY-MM-DDTHH:MM:SSZ" of those seconds.
std::string utc_timestamp(std::uint64_t seconds);
bool is_private_relay(const std::optional<std::string>& email);

ProAccountSummary signed_out_summary();
ProAccountSummary unverified_summary(const std::optional<std::string>& account_id,
                                     const std::optional<std::string>& email,
                                     std::string_view code);
ProAccountSummary summary_from_status(const std::optional<std::string>& account_id,
                                      const std::optional<std::string>& email, const Json& answer);
pm::Result<ProAccountSummary> account_status();

// The signed body of a status or revocation request.
Json signed_body(const SigningKey& key, const std::string& credential_id, std::string_view purpose,
                 std::chrono::system_clock::time_point now = std::chrono::system_clock::now());

inline constexpr std::chrono::seconds REVOKE_TIMEOUT{15};
bool revoke_confirmed(std::uint16_t status, const std::optional<std::string>& error_code);
bool revoke(const SigningKey& key, const std::string& credential_id);
pm::Status retire_credential();
void retry_pending_revokes();
// The start-up task: one pass over the pending list, when the service can be reached at
// all in this build.
void retry_pending_revokes_at_startup();

pm::Result<ProAccountSummary> enrol_with_access_token(const ProConfig& config, const Client& client,
                                                      const std::string& access_token,
                                                      const std::string& email);

pm::Result<ProAccountSummary> sign_up(std::string_view email, std::string_view password);
pm::Result<ProAccountSummary> sign_in(std::string_view email, std::string_view password);
pm::Result<ProAccountSummary> verify_email_code(std::string_view email, std::string_view code);
pm::Status send_password_reset(std::string_view email);
pm::Result<ProAccountSummary> reset_password_with_code(std::string_view email,
                                                       std::string_view code,
                                                       std::string_view password);

}  // namespace pro

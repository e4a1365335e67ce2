// The device credential in the desktop keychain, and the short list of credentials whose
// revocation the service has not confirmed yet.
//
// Every sequence that reads, changes and writes these items (a migration, the pending
// list, retiring a credential and enrolling the next) runs under `credential_lock`, so a
// queued revocation is never lost and two sign-ins never overwrite each other.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "pro/device_key.h"

namespace pro {

inline constexpr std::string_view CREDENTIAL = "pro_credential";
inline constexpr std::string_view PENDING_REVOKES = "pro_pending_revokes";
inline constexpr std::string_view OLD_CREDENTIAL_ID = "pro_credential_id";
inline constexpr std::string_view OLD_DEVICE_KEY = "pro_device_key";
inline constexpr std::string_view OLD_ACCOUNT_ID = "pro_account_id";
inline constexpr std::string_view OLD_ACCOUNT_EMAIL = "pro_account_email";

// The one lock around the read-change-write sequences on the items above. Recursive,
// because retiring runs inside enrolment and the pending retry inside retiring.
std::unique_lock<std::recursive_mutex> credential_lock();

struct CredentialRecord {
    std::string deviceKeyPem;
    std::string credentialId;
    std::optional<std::string> accountId;
    std::optional<std::string> email;

    ~CredentialRecord();
    CredentialRecord() = default;
    CredentialRecord(const CredentialRecord&) = default;
    CredentialRecord& operator=(const CredentialRecord&) = default;
};

struct StoredCredential {
    SigningKey key;
    std::string credentialId;
    std::optional<std::string> accountId;
    std::optional<std::string> email;
};

struct PendingRevoke {
    std::string credentialId;
    std::string keyPem;
};

pm::Result<std::optional<std::string>> read_stored(std::string_view account);
pm::Status write_stored(std::string_view account, std::string_view text);
pm::Status delete_stored(std::string_view account);

pm::Result<CredentialRecord> parse_credential_record(std::string_view text);
pm::Result<std::string> credential_record_to_json(const CredentialRecord& record);
pm::Result<StoredCredential> to_credential(const CredentialRecord& record);

pm::Result<std::optional<StoredCredential>> load_credential();
pm::Status save_credential_to(const CredentialRecord& record);
pm::Status delete_credential_from();

std::vector<PendingRevoke> with_pending_revoke(std::vector<PendingRevoke> list,
                                               PendingRevoke entry);
std::string serialize_pending_revokes(const std::vector<PendingRevoke>& list);
// None when the text is not a JSON array of entries.
std::optional<std::vector<PendingRevoke>> parse_pending_revokes(std::string_view text);

}  // namespace pro

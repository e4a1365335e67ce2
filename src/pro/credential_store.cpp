/*
 * Keeps the device credential in the keychain as one JSON record and turns it into a usable
 * signing key. Loading goes from keychain text through strict parsing to a decoded key; when there
 * is no record, it builds one from the older separate items and tries to store it. Loading, saving
 * and deleting take the shared lock themselves, but the single-item read, write and delete do not,
 * so code that combines those must hold it. The functions for pending revocations only transform
 * lists and text, and their caller does the storing.
 */
#include "pro/credential_store.h"

#include <string.h>

#include <set>

#include "ai/credentials.h"
#include "platform/keychain.h"
#include "pro/transport.h"

namespace pro {

namespace {

// Uses explicit_bzero because a plain memset on a string about to die may be optimised away. It
// covers size() bytes, so call it before the string is moved from or shortened.
void wipe(std::string& text) {
    if (!text.empty()) explicit_bzero(text.data(), text.size());
}

std::string name(std::string_view account) {
    return std::string(account);
}

// Parses JSON, refusing a key given twice inside any object.
std::optional<Json> parse_strict(std::string_view text) {
    // The stack holds one set of names per open object, so a name may recur at another depth:
    // {"a":{"a":1}} passes, {"a":1,"a":2} is refused.
    bool duplicate = false;
    std::vector<std::set<std::string>> keys;
    Json::parser_callback_t callback = [&](int, Json::parse_event_t event, Json& parsed) {
        if (event == Json::parse_event_t::object_start) keys.emplace_back();
        if (event == Json::parse_event_t::object_end && !keys.empty()) keys.pop_back();
        if (event == Json::parse_event_t::key && !keys.empty() &&
            !keys.back().insert(parsed.get<std::string>()).second) {
            duplicate = true;
        }
        // Returning false would drop the value from the result, so a duplicate is only noted here
        // and judged after the parse.
        return true;
    };
    // The final false turns exceptions off: malformed text comes back as a discarded value.
    Json value = Json::parse(text.begin(), text.end(), callback, false);
    if (value.is_discarded() || duplicate) return std::nullopt;
    return value;
}

// A member that is absent or null gives none; one of another type than text is refused.
bool optional_text(const Json& value, const char* key, std::optional<std::string>& out) {
    auto it = value.find(key);
    if (it == value.end() || it->is_null()) return true;
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

}  // namespace

// The caller must keep the returned lock in a named variable; a discarded one unlocks at once.
std::unique_lock<std::recursive_mutex> credential_lock() {
    static std::recursive_mutex mutex;
    return std::unique_lock(mutex);
}

// Each copy clears its own key text. The class declares copy operations and no move, so std::move
// on a record copies it, and the source keeps its key until it is destroyed.
CredentialRecord::~CredentialRecord() {
    wipe(deviceKeyPem);
}

// An absent item and an empty one both give none; an error means the keychain read itself failed.
pm::Result<std::optional<std::string>> read_stored(std::string_view account) {
    auto stored = platform::keychain().read(ai::credentials::SERVICE, account);
    if (!stored.ok()) {
        return pm::err("read Pro credential (" + name(account) + "): " + stored.error());
    }
    if (!stored.value() || stored.value()->empty()) return std::optional<std::string>();
    return std::optional<std::string>(std::string(stored.value()->view()));
}

pm::Status write_stored(std::string_view account, std::string_view text) {
    std::string label = std::string(ai::credentials::SERVICE) + " " + name(account);
    auto written = platform::keychain().write(ai::credentials::SERVICE, account, label, text);
    if (!written.ok()) {
        return pm::err("save Pro credential (" + name(account) + "): " + written.error());
    }
    return pm::ok();
}

pm::Status delete_stored(std::string_view account) {
    auto removed = platform::keychain().remove(ai::credentials::SERVICE, account);
    if (!removed.ok()) {
        return pm::err("delete Pro credential (" + name(account) + "): " + removed.error());
    }
    return pm::ok();
}

// Takes an object with named members or an array of two to four values. Every refusal gives the
// same error, which quotes nothing from the stored text. Empty strings pass here and are judged by
// load_credential.
pm::Result<CredentialRecord> parse_credential_record(std::string_view text) {
    const pm::Error unreadable{"read Pro credential: the stored sign-in is unreadable"};
    auto value = parse_strict(text);
    if (!value) return unreadable;
    CredentialRecord record;
    if (value->is_array()) {
        // The same four values in field order.
        if (value->size() < 2 || value->size() > 4 || !(*value)[0].is_string() ||
            !(*value)[1].is_string()) {
            return unreadable;
        }
        record.deviceKeyPem = (*value)[0].get<std::string>();
        record.credentialId = (*value)[1].get<std::string>();
        // A null holds the place of a missing value: ["k","c",null,"e"] leaves accountId unset at
        // index 2 and sets email to "e" at index 3.
        for (std::size_t i = 2; i < value->size(); ++i) {
            const Json& item = (*value)[i];
            if (item.is_null()) continue;
            if (!item.is_string()) return unreadable;
            (i == 2 ? record.accountId : record.email) = item.get<std::string>();
        }
        return record;
    }
    if (!value->is_object()) return unreadable;
    auto key = value->find("deviceKeyPem");
    auto id = value->find("credentialId");
    if (key == value->end() || id == value->end() || !key->is_string() || !id->is_string()) {
        return unreadable;
    }
    record.deviceKeyPem = key->get<std::string>();
    record.credentialId = id->get<std::string>();
    if (!optional_text(*value, "accountId", record.accountId) ||
        !optional_text(*value, "email", record.email)) {
        return unreadable;
    }
    return record;
}

pm::Result<std::string> credential_record_to_json(const CredentialRecord& record) {
    OrderedJson value = {{"deviceKeyPem", record.deviceKeyPem},
                         {"credentialId", record.credentialId}};
    if (record.accountId) value["accountId"] = *record.accountId;
    if (record.email) value["email"] = *record.email;
    try {
        // dump throws when a string is not valid UTF-8; the catch turns that into a failed save.
        return value.dump();
    } catch (const OrderedJson::exception& e) {
        return pm::err(std::string("save Pro credential: ") + e.what());
    }
}

pm::Result<StoredCredential> to_credential(const CredentialRecord& record) {
    SigningKey key = TRY(decode_device_key(record.deviceKeyPem));
    return StoredCredential{std::move(key), record.credentialId, record.accountId, record.email};
}

pm::Result<std::optional<StoredCredential>> load_credential() {
    auto lock = credential_lock();
    std::optional<std::string> text = TRY(read_stored(CREDENTIAL));
    if (text) {
        auto record = parse_credential_record(*text);
        // Wiped before the result is checked, so the error return leaves no readable text in this
        // buffer either.
        wipe(*text);
        if (!record.ok()) return record.take_error();
        // A record with an empty key or id means signed out, not an error, and the older items are
        // not consulted.
        if (record->deviceKeyPem.empty() || record->credentialId.empty()) {
            return std::optional<StoredCredential>();
        }
        return std::optional<StoredCredential>(TRY(to_credential(*record)));
    }
    // The older layout: four items, moved into one record at the first load.
    std::optional<std::string> id = TRY(read_stored(OLD_CREDENTIAL_ID));
    // The id and the device key are both required. If either is missing there is no credential,
    // and nothing is written or deleted.
    if (!id) return std::optional<StoredCredential>();
    std::optional<std::string> device_key = TRY(read_stored(OLD_DEVICE_KEY));
    if (!device_key) return std::optional<StoredCredential>();
    CredentialRecord record;
    record.deviceKeyPem = std::move(*device_key);
    record.credentialId = std::move(*id);
    record.accountId = TRY(read_stored(OLD_ACCOUNT_ID));
    record.email = TRY(read_stored(OLD_ACCOUNT_EMAIL));
    // Decoded before anything is written, so an unreadable key returns an error with the old items
    // still in place.
    StoredCredential credential = TRY(to_credential(record));
    std::string json = TRY(credential_record_to_json(record));
    // A failed write does not fail the load: the credential is still returned, the old items stay,
    // and the next load tries the move again.
    bool written = write_stored(CREDENTIAL, json).ok();
    wipe(json);
    if (written) {
        // Deleted only once the new record is stored, since until then these are the only copy. A
        // failed delete is harmless to later loads, which look at the new record first.
        for (auto account :
             {OLD_DEVICE_KEY, OLD_CREDENTIAL_ID, OLD_ACCOUNT_ID, OLD_ACCOUNT_EMAIL}) {
            (void)delete_stored(account);
        }
    }
    return std::optional<StoredCredential>(std::move(credential));
}

pm::Status save_credential_to(const CredentialRecord& record) {
    auto lock = credential_lock();
    std::string json = TRY(credential_record_to_json(record));
    auto written = write_stored(CREDENTIAL, json);
    // Comes before the TRY below, which would otherwise return on a failed write with the key text
    // still in the buffer.
    wipe(json);
    TRY(std::move(written));
    // Old items left behind could be moved back in by load_credential once the record is gone.
    for (auto account : {OLD_DEVICE_KEY, OLD_CREDENTIAL_ID, OLD_ACCOUNT_ID, OLD_ACCOUNT_EMAIL}) {
        (void)delete_stored(account);
    }
    return pm::ok();
}

pm::Status delete_credential_from() {
    auto lock = credential_lock();
    // Every item is tried even after a failure, and the first error is the one reported.
    std::optional<pm::Error> first;
    for (auto account :
         {CREDENTIAL, OLD_DEVICE_KEY, OLD_CREDENTIAL_ID, OLD_ACCOUNT_ID, OLD_ACCOUNT_EMAIL}) {
        auto removed = delete_stored(account);
        if (!removed.ok() && !first) first = removed.take_error();
    }
    if (first) return *first;
    return pm::ok();
}

// An entry with the same id is replaced and becomes the newest; beyond three, the oldest goes.
// From [a,b,c], adding d gives [b,c,d] and adding a gives [b,c,a].
std::vector<PendingRevoke> with_pending_revoke(std::vector<PendingRevoke> list,
                                               PendingRevoke entry) {
    std::erase_if(list,
                  [&](const PendingRevoke& e) { return e.credentialId == entry.credentialId; });
    list.push_back(std::move(entry));
    while (list.size() > 3) list.erase(list.begin());
    return list;
}

std::string serialize_pending_revokes(const std::vector<PendingRevoke>& list) {
    OrderedJson array = OrderedJson::array();
    for (const auto& entry : list) {
        array.push_back({{"credentialId", entry.credentialId}, {"keyPem", entry.keyPem}});
    }
    try {
        return array.dump();
    } catch (const OrderedJson::exception&) {
        return "[]";
    }
}

// All or nothing: one malformed entry gives none for the whole text, not a shortened list. An
// empty array is valid and gives an empty list.
std::optional<std::vector<PendingRevoke>> parse_pending_revokes(std::string_view text) {
    Json value = Json::parse(text.begin(), text.end(), nullptr, false);
    if (value.is_discarded() || !value.is_array()) return std::nullopt;
    std::vector<PendingRevoke> list;
    for (const auto& item : value) {
        if (!item.is_object()) return std::nullopt;
        auto id = item.find("credentialId");
        auto key = item.find("keyPem");
        if (id == item.end() || key == item.end() || !id->is_string() || !key->is_string()) {
            return std::nullopt;
        }
        list.push_back({id->get<std::string>(), key->get<std::string>()});
    }
    return list;
}

}  // namespace pro

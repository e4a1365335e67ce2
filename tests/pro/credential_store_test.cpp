// The device credential and the pending revocations in the keychain.
#include <gtest/gtest.h>

#include "ai/ai_test_support.h"
#include "pro/credential_store.h"

using namespace pro;

namespace {

struct Store : ::testing::Test {
    ai_test::FakeKeychain keys;
    std::string pem = signing_key_to_pkcs8_pem(generate_signing_key().value()).value();

    void put(std::string_view account, std::string_view text) {
        ASSERT_TRUE(keys.keychain.write("PriomarkAI", account, "x", text).ok());
    }
    std::optional<std::string> stored(std::string_view account) {
        return keys.keychain.stored("PriomarkAI", account);
    }
    void put_old_layout(bool with_key = true) {
        put(OLD_CREDENTIAL_ID, "old-id");
        if (with_key) put(OLD_DEVICE_KEY, pem);
    }
};

}  // namespace

TEST_F(Store, records_are_written_compactly_in_field_order_without_absent_keys) {
    CredentialRecord record;
    record.deviceKeyPem = pem;
    record.credentialId = "c1";
    ASSERT_TRUE(save_credential_to(record).ok());
    nlohmann::json expected_key = pem;
    EXPECT_EQ(stored(CREDENTIAL),
              R"({"deviceKeyPem":)" + expected_key.dump() + R"(,"credentialId":"c1"})");
    record.accountId = "a1";
    record.email = "";
    ASSERT_TRUE(save_credential_to(record).ok());
    EXPECT_NE(stored(CREDENTIAL)->find(R"("credentialId":"c1","accountId":"a1","email":""})"),
              std::string::npos);
    auto loaded = load_credential();
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    ASSERT_TRUE(*loaded);
    EXPECT_EQ((*loaded)->credentialId, "c1");
    EXPECT_EQ((*loaded)->accountId, "a1");
    EXPECT_EQ((*loaded)->email, "");
}

TEST_F(Store, reading_records) {
    nlohmann::json key = pem;
    struct Case {
        std::string text;
        std::string outcome;  // "credential", "none" or the error
    };
    const std::string unreadable = "read Pro credential: the stored sign-in is unreadable";
    const Case cases[] = {
        {R"({"credentialId":"c","deviceKeyPem":)" + key.dump() + R"(,"extra":1,"email":null})",
         "credential"},
        {"[" + key.dump() + R"(,"c","a","e"])", "credential"},
        {R"({"deviceKeyPem":)" + key.dump() + R"(,"credentialId":""})", "none"},
        {R"({"deviceKeyPem":"","credentialId":"c"})", "none"},
        {"{", unreadable},
        {R"({"credentialId":"c"})", unreadable},
        {R"({"deviceKeyPem":)" + key.dump() + R"(,"credentialId":"c","credentialId":"d"})",
         unreadable},
        {R"({"deviceKeyPem":)" + key.dump() + R"(,"credentialId":"c","accountId":5})", unreadable},
        {R"({"deviceKeyPem":"not a key","credentialId":"c"})", "decode Pro device key: "},
    };
    put_old_layout();
    for (const auto& c : cases) {
        put(CREDENTIAL, c.text);
        auto loaded = load_credential();
        std::string outcome = !loaded.ok() ? loaded.error().substr(0, c.outcome.size())
                              : *loaded    ? "credential"
                                           : "none";
        EXPECT_EQ(outcome, c.outcome) << c.text;
        // A stored record, readable or not, is never replaced by the older layout.
        EXPECT_EQ(stored(CREDENTIAL), c.text);
        EXPECT_EQ(stored(OLD_CREDENTIAL_ID), "old-id");
    }
}

TEST_F(Store, the_older_layout_moves_into_one_record) {
    put_old_layout();
    put(OLD_ACCOUNT_EMAIL, "ada@example.com");
    auto loaded = load_credential();
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    ASSERT_TRUE(*loaded);
    EXPECT_EQ((*loaded)->credentialId, "old-id");
    EXPECT_EQ((*loaded)->accountId, std::nullopt);
    auto record = parse_credential_record(*stored(CREDENTIAL));
    ASSERT_TRUE(record.ok());
    EXPECT_EQ(record->email, "ada@example.com");
    EXPECT_EQ(record->accountId, std::nullopt);
    EXPECT_EQ(keys.keychain.item_count(), 1u);
}

TEST_F(Store, an_empty_record_or_an_incomplete_older_layout_is_no_credential_and_stays) {
    put(CREDENTIAL, "");
    put_old_layout(false);
    auto loaded = load_credential();
    ASSERT_TRUE(loaded.ok());
    EXPECT_FALSE(*loaded);
    EXPECT_EQ(stored(CREDENTIAL), "");
    EXPECT_EQ(keys.keychain.item_count(), 2u);
}

// A keychain that fails only for writes, so the migration's read succeeds.
struct WriteFailingKeychain : platform::MemoryKeychain {
    pm::Status write(std::string_view, std::string_view, std::string_view,
                     std::string_view) override {
        return pm::err("the keyring is locked");
    }
};

TEST(StoreFailures, a_failed_migration_write_keeps_the_older_items_and_the_credential) {
    WriteFailingKeychain keychain;
    platform::set_keychain_for_tests(&keychain);
    std::string pem = signing_key_to_pkcs8_pem(generate_signing_key().value()).value();
    ASSERT_TRUE(keychain.MemoryKeychain::write("PriomarkAI", OLD_CREDENTIAL_ID, "", "id").ok());
    ASSERT_TRUE(keychain.MemoryKeychain::write("PriomarkAI", OLD_DEVICE_KEY, "", pem).ok());
    auto loaded = load_credential();
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    EXPECT_TRUE(*loaded);
    EXPECT_EQ(keychain.item_count(), 2u);

    CredentialRecord record;
    record.deviceKeyPem = pem;
    record.credentialId = "new";
    auto saved = save_credential_to(record);
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error(), "save Pro credential (pro_credential): the keyring is locked");
    EXPECT_EQ(keychain.item_count(), 2u);
    platform::set_keychain_for_tests(nullptr);
}

TEST_F(Store, keychain_failures_name_the_item_and_deletion_tries_every_item) {
    put(CREDENTIAL, "x");
    put_old_layout();
    keys.keychain.fail_with("no session");
    auto loaded = load_credential();
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error(), "read Pro credential (pro_credential): no session");
    auto deleted = delete_credential_from();
    ASSERT_FALSE(deleted.ok());
    EXPECT_EQ(deleted.error(), "delete Pro credential (pro_credential): no session");
    keys.keychain.fail_with(std::nullopt);
    put(PENDING_REVOKES, "[]");
    ASSERT_TRUE(delete_credential_from().ok());
    EXPECT_EQ(keys.keychain.item_count(), 1u);  // the pending list is left alone
    ASSERT_TRUE(delete_credential_from().ok());
}

TEST(PendingRevokes, the_list_keeps_the_three_newest_with_unique_ids) {
    auto ids = [](const std::vector<PendingRevoke>& list) {
        std::string out;
        for (const auto& e : list) out += e.credentialId + e.keyPem;
        return out;
    };
    std::vector<PendingRevoke> abc = {{"A", "1"}, {"B", "1"}, {"C", "1"}};
    EXPECT_EQ(ids(with_pending_revoke(abc, {"D", "2"})), "B1C1D2");
    EXPECT_EQ(ids(with_pending_revoke(abc, {"B", "2"})), "A1C1B2");
    EXPECT_EQ(ids(with_pending_revoke({}, {"E", "2"})), "E2");
    EXPECT_EQ(serialize_pending_revokes({{"A", "k\n"}}),
              R"([{"credentialId":"A","keyPem":"k\n"}])");
    EXPECT_EQ(serialize_pending_revokes({}), "[]");
    auto parsed = parse_pending_revokes(R"([{"keyPem":"k","credentialId":"A","x":1}])");
    ASSERT_TRUE(parsed);
    EXPECT_EQ(ids(*parsed), "Ak");
    EXPECT_FALSE(parse_pending_revokes(R"([{"credentialId":"A"}])"));
    EXPECT_FALSE(parse_pending_revokes("{"));
}

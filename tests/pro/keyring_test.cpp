// The device credential through a real Secret Service. Runs only as the keyring CTest
// entry (tests/platform/with_keyring.sh); elsewhere it is skipped.
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/keychain.h"
#include "pro/credential_store.h"

TEST(SecretServiceKeychain, pro_credential_round_trips_through_the_keyring) {
    const char* mode = std::getenv("PRIOMARK_KEYRING_TEST");
    if (!mode || std::string(mode) != "present") GTEST_SKIP() << "needs the keyring CTest entry";
    platform::set_keychain_for_tests(nullptr);
    pro::CredentialRecord record;
    record.deviceKeyPem =
        pro::signing_key_to_pkcs8_pem(pro::generate_signing_key().value()).value();
    record.credentialId = "keyring-id";
    record.email = "ada@example.com";
    ASSERT_TRUE(pro::write_stored(pro::OLD_ACCOUNT_ID, "stale").ok());
    ASSERT_TRUE(pro::save_credential_to(record).ok());
    auto loaded = pro::load_credential();
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    ASSERT_TRUE(*loaded);
    EXPECT_EQ((*loaded)->credentialId, "keyring-id");
    EXPECT_EQ((*loaded)->email, "ada@example.com");
    EXPECT_EQ(pro::read_stored(pro::OLD_ACCOUNT_ID).value(), std::nullopt);

    ASSERT_TRUE(pro::delete_credential_from().ok());
    auto gone = pro::load_credential();
    ASSERT_TRUE(gone.ok()) << gone.error();
    EXPECT_FALSE(*gone);
}

// The Secret Service keychain against a real service. These tests need a session bus of
// their own, so they run only as the dedicated CTest entries that set one up (see
// tests/platform/with_keyring.sh); elsewhere they are skipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "ai/credentials.h"
#include "platform/keychain.h"

namespace {

std::string mode() {
    // An unset variable gives "", which equals neither "present" nor "absent", so the tests below
    // skip themselves.
    const char* value = std::getenv("PRIOMARK_KEYRING_TEST");
    return value ? value : "";
}

}  // namespace

TEST(SecretServiceKeychain, saves_reads_and_deletes_with_a_running_keyring) {
    if (mode() != "present") GTEST_SKIP() << "needs the keyring CTest entry";
    auto& keychain = platform::secret_service_keychain();
    ASSERT_TRUE(keychain.available().ok()) << keychain.available().error();
    const std::string account = "api_key_test_provider";
    // Clears what an interrupted run may have left behind. Removing an item that is not there
    // succeeds, as the double removal at the end confirms.
    ASSERT_TRUE(keychain.remove("PriomarkAI", account).ok());
    auto none = keychain.read("PriomarkAI", account);
    ASSERT_TRUE(none.ok()) << none.error();
    // A missing item is a successful read with no value; an error is kept for trouble with the
    // service.
    EXPECT_FALSE(none.value());

    ASSERT_TRUE(keychain.write("PriomarkAI", account, "PriomarkAI test", "sk-first").ok());
    // Writing the same account again replaces the secret, so the read below must give the second
    // one.
    ASSERT_TRUE(keychain.write("PriomarkAI", account, "PriomarkAI test", "sk-second").ok());
    auto read = keychain.read("PriomarkAI", account);
    ASSERT_TRUE(read.ok()) << read.error();
    ASSERT_TRUE(read.value());
    EXPECT_EQ(read.value()->view(), "sk-second");
    // Another account of the same service is a separate item.
    auto other = keychain.read("PriomarkAI", "api_key_other");
    ASSERT_TRUE(other.ok());
    EXPECT_FALSE(other.value());

    ASSERT_TRUE(keychain.remove("PriomarkAI", account).ok());
    ASSERT_TRUE(keychain.remove("PriomarkAI", account).ok());
    auto gone = keychain.read("PriomarkAI", account);
    ASSERT_TRUE(gone.ok());
    EXPECT_FALSE(gone.value());
}

TEST(SecretServiceKeychain, provider_keys_round_trip_through_the_keyring) {
    if (mode() != "present") GTEST_SKIP() << "needs the keyring CTest entry";
    // The key has 48 characters and is saved with a blank on each side. It must come back without
    // them, and its mask shows the first four and last four characters.
    const std::string key = "gsk_" + std::string(44, 'z');
    auto saved = ai::credentials::save_provider_key("groq", " " + key + " ");
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_TRUE(saved->supported);
    // The index relies on the provider's fixed place in the list, the fourth.
    EXPECT_EQ(saved->providers[3].masked, "gsk_...zzzz");
    auto state = ai::credentials::provider_key_state();
    ASSERT_TRUE(state.ok()) << state.error();
    EXPECT_TRUE(state->providers[3].has_key);
    EXPECT_EQ(ai::credentials::read_provider_key("groq", "Groq")->view(), key);
    auto deleted = ai::credentials::delete_provider_key("groq");
    ASSERT_TRUE(deleted.ok()) << deleted.error();
    EXPECT_FALSE(deleted->providers[3].has_key);
}

TEST(SecretServiceKeychain, reports_an_absent_service) {
    if (mode() != "absent") GTEST_SKIP() << "needs the no-keyring CTest entry";
    auto& keychain = platform::secret_service_keychain();
    auto available = keychain.available();
    ASSERT_FALSE(available.ok());
    EXPECT_FALSE(available.error().empty());
    // The keychain reports an error, but the key state turns it into a normal answer with
    // supported set to false, so callers need no error path for a missing service.
    auto state = ai::credentials::provider_key_state();
    ASSERT_TRUE(state.ok());
    EXPECT_FALSE(state->supported);
}

#include "ai/credentials.h"

#include <gtest/gtest.h>

#include "ai/catalog.h"
#include "ai_test_support.h"

using namespace ai;

namespace {

std::string key(const std::string& prefix, std::size_t length) {
    return prefix + std::string(length - prefix.size(), 'x');
}

const std::string GEMINI = key("AIza", 39);
const std::string OPENAI = key("sk-", 51);
const std::string ANTHROPIC = key("sk-ant-", 100);
const std::string GROQ = key("gsk_", 56);

}  // namespace

TEST(Catalog, names_providers_leniently_and_in_order) {
    EXPECT_EQ(catalog::normalize_provider(" OpenAI ").value(), "openai");
    EXPECT_EQ(catalog::normalize_provider("\tGROQ\n").value(), "groq");
    for (std::string bad : {"", "none", "open ai", "Gemini2", "\u0130ocal"}) {
        auto r = catalog::normalize_provider(bad);
        ASSERT_FALSE(r.ok()) << bad;
        EXPECT_EQ(r.error(), "Choose a supported AI provider.");
    }
    EXPECT_FALSE(catalog::provider_config("OpenAI").ok());
    std::vector<std::string> ids;
    for (const auto& row : catalog::rows()) ids.emplace_back(row.id);
    EXPECT_EQ(ids,
              (std::vector<std::string>{"gemini", "openai", "anthropic", "groq", "local", "pro"}));
    EXPECT_EQ(catalog::provider_label("local"), "Local AI (LM Studio)");
}

TEST(KeyRules, are_checked_in_order) {
    struct Case {
        std::string id, key, error;
    };
    std::vector<Case> cases = {
        {"gemini", GEMINI, ""},
        {"gemini", key("AIza", 30), ""},
        {"gemini", key("AIza", 29), "Gemini keys should be at least 30 characters."},
        {"anthropic", key("sk-ant-", 79), "Anthropic keys should be at least 80 characters."},
        {"anthropic", ANTHROPIC, ""},
        {"openai", key("pk-", 45), "OpenAI keys should start with sk-."},
        {"groq", key("GSK_", 45), "Groq keys should start with gsk_."},
        // Length is tested before the prefix.
        {"groq", "nope", "Groq keys should be at least 40 characters."},
        {"openai", "  \n ", "Enter a OpenAI API key before saving."},
        {"local", OPENAI, "Local AI (LM Studio) does not use saved API keys."},
        {"pro", "", "Priomark Pro does not use saved API keys."},
        {"openai", "  " + OPENAI + "\n", ""},
        // Characters that would break the HTTP header the key travels in.
        {"openai", OPENAI + "\r\nX-Evil: 1",
         "OpenAI keys cannot contain spaces, line breaks or control characters."},
        {"openai", OPENAI + " tail",
         "OpenAI keys cannot contain spaces, line breaks or control characters."},
        {"openai", OPENAI + "\x7f" + "x",
         "OpenAI keys cannot contain spaces, line breaks or control characters."},
        {"openai", OPENAI + "\u00a0x",
         "OpenAI keys cannot contain spaces, line breaks or control characters."},
        {"openai", "sk-" + std::string(20, 'x') + '\0' + std::string(20, 'x'),
         "OpenAI keys cannot contain spaces, line breaks or control characters."},
    };
    for (const auto& c : cases) {
        auto r = credentials::validate_key(c.id, c.key);
        if (c.error.empty()) {
            EXPECT_TRUE(r.ok()) << c.id << ": " << r.error();
        } else {
            ASSERT_FALSE(r.ok()) << c.id << " " << c.key;
            EXPECT_EQ(r.error(), c.error);
        }
    }
}

TEST(KeyRules, masking) {
    EXPECT_EQ(credentials::mask("123456789"), "1234...6789");
    EXPECT_EQ(credentials::mask("12345678"), "saved");
    EXPECT_EQ(credentials::mask("\u00e9\u00e9\u00e9\u00e9\u00e9xxxx\u00e8"),
              "\u00e9\u00e9\u00e9\u00e9...xxx\u00e8");
}

TEST(KeyStore, saves_trimmed_keys_under_the_provider_account) {
    ai_test::FakeKeychain fake;
    auto state = credentials::save_provider_key(" Groq ", "\n " + GROQ + " \n");
    ASSERT_TRUE(state.ok()) << state.error();
    EXPECT_EQ(fake.keychain.stored("PriomarkAI", "api_key_groq"), GROQ);
    auto json = credentials::to_json(state.value());
    EXPECT_EQ(
        json.dump(),
        R"({"supported":true,"message":"Provider keys are stored in the operating system credential store.","providers":[{"id":"gemini","label":"Gemini","hasKey":false,"masked":""},{"id":"openai","label":"OpenAI","hasKey":false,"masked":""},{"id":"anthropic","label":"Anthropic","hasKey":false,"masked":""},{"id":"groq","label":"Groq","hasKey":true,"masked":"gsk_...xxxx"}]})");

    auto deleted = credentials::delete_provider_key("groq");
    ASSERT_TRUE(deleted.ok());
    EXPECT_FALSE(deleted->providers[3].has_key);
    EXPECT_EQ(fake.keychain.item_count(), 0u);
    // Deleting what was never stored, also for providers without keys, succeeds.
    EXPECT_TRUE(credentials::delete_provider_key("openai").ok());
    EXPECT_TRUE(credentials::delete_provider_key("local").ok());
}

TEST(KeyStore, refusals_store_nothing) {
    ai_test::FakeKeychain fake;
    struct Case {
        std::string provider, key, error;
    };
    for (const Case& c : std::vector<Case>{
             {"nope", GROQ, "Choose a supported AI provider."},
             {"local", GROQ, "Local AI (LM Studio) does not use saved API keys."},
             {"openai", "sk-short", "OpenAI keys should be at least 40 characters."},
         }) {
        auto r = credentials::save_provider_key(c.provider, c.key);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), c.error);
    }
    EXPECT_EQ(fake.keychain.item_count(), 0u);
}

TEST(KeyStore, keychain_failures_name_the_action_and_never_the_key) {
    ai_test::FakeKeychain fake;
    fake.keychain.fail_with("The keyring is locked");
    auto save = credentials::save_provider_key("openai", OPENAI);
    ASSERT_FALSE(save.ok());
    EXPECT_EQ(save.error(), "save OpenAI provider key: The keyring is locked");
    auto del = credentials::delete_provider_key("anthropic");
    ASSERT_FALSE(del.ok());
    EXPECT_EQ(del.error(), "delete Anthropic provider key: The keyring is locked");
    auto state = credentials::provider_key_state();
    ASSERT_FALSE(state.ok());
    EXPECT_EQ(state.error(), "read Gemini provider key status: The keyring is locked");
    auto read = credentials::read_provider_key("groq", "Groq");
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), "read Groq provider key: The keyring is locked");
    EXPECT_EQ(save.error().find(OPENAI), std::string::npos);
}

TEST(KeyStore, without_a_keychain_the_state_says_unsupported) {
    ai_test::FakeKeychain fake;
    fake.keychain.set_unavailable("The name org.freedesktop.secrets was not provided");
    auto state = credentials::provider_key_state();
    ASSERT_TRUE(state.ok());
    EXPECT_FALSE(state->supported);
    EXPECT_NE(state->message.find("No desktop keychain answered"), std::string::npos);
    EXPECT_NE(state->message.find("org.freedesktop.secrets"), std::string::npos);
    ASSERT_EQ(state->providers.size(), 4u);
    for (const auto& p : state->providers) {
        EXPECT_FALSE(p.has_key);
        EXPECT_EQ(p.masked, "");
    }
    // Nothing falls back to another store.
    auto save = credentials::save_provider_key("openai", OPENAI);
    ASSERT_FALSE(save.ok());
    EXPECT_TRUE(save.error().starts_with("save OpenAI provider key: "));
    EXPECT_EQ(fake.keychain.item_count(), 0u);
}

TEST(KeyStore, reading_for_classification) {
    ai_test::FakeKeychain fake;
    auto missing = credentials::read_provider_key("groq", "Groq");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(), "Save a Groq API key before using cloud classification.");
    ASSERT_TRUE(fake.keychain.write("PriomarkAI", "api_key_groq", "", GROQ).ok());
    EXPECT_EQ(credentials::read_provider_key("groq", "Groq")->view(), GROQ);
}

TEST(KeyCommands, answer_records_and_refuse_bad_arguments) {
    ai_test::FakeKeychain fake;
    auto saved = ai_test::call("ai_save_provider_key", {{"provider", "openai"}, {"key", OPENAI}});
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(saved.value()["providers"][1]["masked"], "sk-x...xxxx");
    EXPECT_EQ(saved.value().dump().find(OPENAI), std::string::npos);
    auto state = ai_test::call("ai_provider_key_state", {{"ignored", 1}});
    ASSERT_TRUE(state.ok());
    EXPECT_EQ(state.value()["providers"][1]["hasKey"], true);
    auto deleted = ai_test::call("ai_delete_provider_key", {{"provider", "OPENAI"}});
    ASSERT_TRUE(deleted.ok());
    EXPECT_EQ(deleted.value()["providers"][1]["hasKey"], false);

    auto missing = ai_test::call("ai_save_provider_key", {{"provider", "openai"}});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(),
              "invalid args `key` for command `ai_save_provider_key`: command "
              "ai_save_provider_key missing required key key");
    auto wrong = ai_test::call("ai_delete_provider_key", {{"provider", 3}});
    ASSERT_FALSE(wrong.ok());
    EXPECT_EQ(wrong.error(),
              "invalid args `provider` for command `ai_delete_provider_key`: invalid type: "
              "integer `3`, expected a string");
}

// The hosted-service commands in the table, as a build without endpoints answers them.
#include <gtest/gtest.h>

#include "ai/ai_test_support.h"
#include "pro/pro_fixture.h"

TEST(ProCommands, a_build_without_endpoints_answers_every_command_offline) {
    ai_test::FakeKeychain keys;
    pro::set_endpoint_document_for_tests(test_pro::UNCONFIGURED);
    struct Case {
        const char* command;
        commands::Json args;
        std::string expected;  // the error, or the reply's JSON text
    };
    // The reply is compared as JSON text, so a change in the order of its fields fails the test as
    // well as a change in their values.
    const std::string signed_out =
        R"({"signedIn":false,"accountId":null,"email":null,"emailIsPrivateRelay":false,)"
        R"("configured":false,"devices":[],"verifiedAt":null,"error":null})";
    // Some rows carry input that would break its own rule, such as an empty address or a one-digit
    // code, and still give PRO_NOT_CONFIGURED: the endpoint check comes first. The last row
    // differs: without segmentation, classification is refused before the endpoints matter.
    // Status, sign-out and cancel succeed even here.
    const Case cases[] = {
        {"ai_pro_sign_up", {{"email", ""}, {"password", ""}}, "PRO_NOT_CONFIGURED"},
        {"ai_pro_sign_in", {{"email", ""}, {"password", "x"}}, "PRO_NOT_CONFIGURED"},
        {"ai_pro_verify_email_code", {{"email", "a@b.co"}, {"code", "1"}}, "PRO_NOT_CONFIGURED"},
        {"ai_pro_send_password_reset", {{"email", "x"}}, "PRO_NOT_CONFIGURED"},
        {"ai_pro_reset_password",
         {{"email", "a"}, {"code", "1"}, {"password", ""}},
         "PRO_NOT_CONFIGURED"},
        {"ai_pro_sign_in_with_apple", commands::Json::object(), "PRO_NOT_CONFIGURED"},
        {"ai_pro_account_status", commands::Json::object(), signed_out},
        {"ai_pro_sign_out", commands::Json::object(), "null"},
        {"ai_pro_cancel_sign_in", commands::Json::object(), "null"},
        {"ai_classify_tasks",
         {{"provider", "pro"}, {"text", "pay rent"}, {"segmentation", "atomize"}},
         "PRO_NOT_CONFIGURED"},
        {"ai_classify_tasks",
         {{"provider", "pro"}, {"text", "pay rent"}},
         "Pro sorts a whole capture, not a numbered task list."},
    };
    for (const auto& c : cases) {
        auto reply = ai_test::call(c.command, c.args);
        // One string covers both outcomes. A command that returns nothing gives JSON null, which
        // dumps as the word null.
        std::string text = reply.ok() ? reply.value().dump() : reply.error();
        EXPECT_EQ(text, c.expected) << c.command;
    }
    // Nothing was stored, and no keychain item was even needed for the answers.
    EXPECT_EQ(keys.keychain.item_count(), 0u);
    // The override would otherwise outlive this test. The checks above are EXPECT, which do not
    // return early, so this line is still reached after a mismatch.
    pro::set_endpoint_document_for_tests(std::nullopt);
}

TEST(ProCommands, arguments_are_checked_before_the_command_runs) {
    ai_test::FakeKeychain keys;
    auto missing = ai_test::call("ai_pro_sign_in", {{"email", "a@b.co"}});
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(),
              "invalid args `password` for command `ai_pro_sign_in`: command ai_pro_sign_in "
              "missing required key password");
    // The code is a number here, not a string. It is refused rather than converted, since a number
    // could not keep leading zeros.
    auto wrong = ai_test::call("ai_pro_reset_password",
                               {{"email", "a@b.co"}, {"code", 123456}, {"password", "p"}});
    ASSERT_FALSE(wrong.ok());
    EXPECT_NE(wrong.error().find("invalid type: integer `123456`"), std::string::npos);
}

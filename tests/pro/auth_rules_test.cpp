// What the user types for the account service, and what its replies become.
#include <gtest/gtest.h>

#include "pro/auth_rules.h"

using namespace pro;

namespace {

using Cases = std::vector<std::pair<std::string, std::optional<std::string>>>;

// Each typed text gives the expected value, or the rule's one sentence when none.
template <typename Rule>
void expect_rule(Rule rule, const Cases& cases, const char* sentence) {
    for (const auto& [typed, expected] : cases) {
        auto result = rule(typed);
        if (expected) {
            // Stops the helper before a failed result is read on the next line. It returns only
            // from the helper, so later rows are skipped while the calling test goes on.
            ASSERT_TRUE(result.ok()) << typed;
            EXPECT_EQ(*result, *expected);
        } else {
            ASSERT_FALSE(result.ok()) << typed;
            EXPECT_EQ(result.error(), sentence);
        }
    }
}

}  // namespace

TEST(InputRules, email_addresses) {
    // "@ab.com" is 7 characters, so 313 letters in front make an address of exactly 320, which is
    // accepted. The row with one more letter reaches 321 and is refused.
    const std::string long_local(320 - 7, 'a');
    // Outer whitespace goes, but letter case stays as typed. Whitespace inside is refused, and a
    // no-break space counts as whitespace. The shape check is loose: a second @ and a domain
    // starting with a dot both pass.
    const Cases cases = {
        {"  ada@example.com \n", "ada@example.com"},
        {"Ada@Example.COM", "Ada@Example.COM"},
        {"a@b@c.de", "a@b@c.de"},
        {"a@.com", "a@.com"},
        {"a@b.c", std::nullopt},
        {"a@x.y", std::nullopt},
        {"@example.com", std::nullopt},
        {"example.com", std::nullopt},
        {"a b@example.com", std::nullopt},
        {"a\u00a0b@example.com", std::nullopt},
        {long_local + "@ab.com", long_local + "@ab.com"},
        {long_local + "a@ab.com", std::nullopt},
        {"", std::nullopt},
    };
    expect_rule(normalized_email, cases, BAD_EMAIL);
}

TEST(InputRules, passwords_are_checked_after_the_address_and_kept_as_typed) {
    // Both inputs are bad here, so the error shows the order of the checks: the address comes
    // before the empty password.
    EXPECT_EQ(credentials("bad", "").error(), BAD_EMAIL);
    EXPECT_EQ(credentials("a@b.co", "").error(), NO_PASSWORD);
    // Only the address is trimmed. Two spaces count as a password; trimming them would turn it
    // into an empty one and raise NO_PASSWORD.
    auto kept = credentials(" a@b.co ", "  ");
    ASSERT_TRUE(kept.ok());
    EXPECT_EQ(kept->first, "a@b.co");
    EXPECT_EQ(kept->second, "  ");
}

TEST(InputRules, codes) {
    // Spaces and hyphens are dropped before counting, and 6 to 10 digits must remain: 5 and 11
    // fail. Arabic-Indic digits are refused, not converted to ASCII.
    const Cases cases = {
        {"123456", "123456"},     {"123 456", "123456"},
        {"123-456", "123456"},    {" 12 34-56 78 90 ", "1234567890"},
        {"12345", std::nullopt},  {"12345678901", std::nullopt},
        {"12345a", std::nullopt}, {"١٢٣٤٥٦", std::nullopt},
        {"", std::nullopt},
    };
    expect_rule(normalized_code, cases, BAD_CODE);
}

TEST(InputRules, session_tokens_are_taken_exactly_as_given) {
    // Unlike an address, a token is not trimmed, and an empty string still counts as present.
    EXPECT_EQ(session_token(Json{{"access_token", " t "}}, "none").value(), " t ");
    EXPECT_EQ(session_token(Json{{"access_token", ""}}, "none").value(), "");
    // A value that is not a string and a reply that is not an object both give the text the caller
    // passed in.
    EXPECT_EQ(session_token(Json{{"access_token", 5}}, "none").error(), "none");
    EXPECT_EQ(session_token(Json::array(), "none").error(), "none");
}

TEST(AccountReplies, every_reply_becomes_a_value_or_one_sentence) {
    struct Case {
        std::uint16_t status;
        std::string body;
        std::string expected;  // "" for a JSON value
    };
    // Several rows pin which clue wins. The body can overrule the status: an error_code turns a
    // 200 into CANNOT_SEND, and a 429 becomes TOO_MANY_EMAILS when its code names the email limit.
    // A blank error_description is passed over for msg. An unrecognised 422 message is trimmed and
    // shown after a prefix, while an unrecognised 500 message gives UNREACHABLE.
    const Case cases[] = {
        {200, R"({"access_token":"t"})", ""},
        {201, R"({})", ""},
        {200, "not json", NO_MATCH},
        {400, R"({"error_description":"User ALREADY registered"})", ALREADY_REGISTERED},
        {422, R"({"msg":"has already been registered"})", ALREADY_REGISTERED},
        {400, R"({"error_description":"  ","msg":"Email NOT CONFIRMED"})", NOT_CONFIRMED},
        {403, R"({"message":"Token has expired or is invalid"})", CODE_WRONG},
        {400, R"({"error_code":"otp_expired"})", CODE_WRONG},
        {400, R"({"error_code":" otp_disabled "})", CODE_WRONG},
        {400, R"({"msg":"Invalid login credentials"})", NO_MATCH},
        {401, R"({"error_code":"x"})", NO_MATCH},
        {400, "", NO_MATCH},
        {422, R"({"msg":"  Password should be Longer  "})", "PRO_AUTH: Password should be Longer"},
        {429, R"({})", TOO_MANY_ATTEMPTS},
        {429, R"({"error_code":"over_email_send_rate_limit"})", TOO_MANY_EMAILS},
        {200, R"({"error_code":"email_address_not_authorized"})", CANNOT_SEND},
        {500, R"({"msg":"Email rate limit exceeded"})", TOO_MANY_EMAILS},
        {500, R"({"message":"Error sending confirmation email"})", CANNOT_SEND},
        {500, R"({"message":"Multiple accounts with the same email"})", TWO_ACCOUNTS},
        {500, R"({"message":"boom"})", UNREACHABLE},
        {404, R"({})", UNREACHABLE},
    };
    for (const auto& c : cases) {
        auto outcome = account_reply(HttpReply{c.status, c.body, std::nullopt});
        if (c.expected.empty()) {
            ASSERT_TRUE(outcome.ok()) << c.body << " " << outcome.error();
        } else {
            ASSERT_FALSE(outcome.ok()) << c.status << " " << c.body;
            EXPECT_EQ(outcome.error(), c.expected) << c.status << " " << c.body;
        }
    }
}

TEST(AccountReplies, the_password_change_rule) {
    // Here a 200 or 201 succeeds whatever the body holds, whereas account_reply refuses a 200 that
    // is not JSON. A 401 gives UNREACHABLE even when its message says "not confirmed".
    const std::tuple<std::uint16_t, std::string, std::optional<std::string>> cases[] = {
        {200, "not json", std::nullopt},
        {201, "", std::nullopt},
        {422, R"({"msg":"New password should be different"})",
         "PRO_AUTH: New password should be different"},
        {400, R"({"error_code":"otp_expired"})", CODE_WRONG},
        {429, "", TOO_MANY_ATTEMPTS},
        {401, R"({"msg":"not confirmed"})", UNREACHABLE},
        {403, "", UNREACHABLE},
    };
    for (const auto& [status, body, expected] : cases) {
        auto outcome = password_change_reply(HttpReply{status, body, std::nullopt});
        if (!expected) {
            EXPECT_TRUE(outcome.ok()) << status;
        } else {
            ASSERT_FALSE(outcome.ok()) << status;
            EXPECT_EQ(outcome.error(), *expected);
        }
    }
}

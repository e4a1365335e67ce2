// The hosted route of classification against the fake gateway.
#include <gtest/gtest.h>

#include <cstdlib>

#include "pro/classify.h"
#include "pro/credential_store.h"
#include "pro/pro_fixture.h"

using test_net::Reply;
using Json = nlohmann::json;

namespace {

// The text has a blank middle line and the locale is padded, so the payload check below shows both
// being cleaned: two lines of capture and a plain de-DE.
const Json ATOMIZE = {{"provider", "pro"},
                      {"text", "Call mum\n  \nPay rent"},
                      {"segmentation", "atomize"},
                      {"locale", " de-DE "},
                      {"timeZone", "Europe/Istanbul"}};

struct Hosted : test_pro::ProFixture {
    // Signs in through the command itself, so later calls use the credential that sign-in stored.
    // A failed assertion leaves only this helper, not the test that called it.
    void sign_in() {
        auto summary = ai_test::call("ai_pro_sign_in",
                                     {{"email", "ada@example.com"}, {"password", "correct horse"}});
        ASSERT_TRUE(summary.ok()) << summary.error();
    }
};

// Sets environment variables for one test and puts them back afterwards.
struct Environment {
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    void set(const char* name, const char* value) {
        const char* old = std::getenv(name);
        // The value is copied before setenv or unsetenv runs, because either may invalidate the
        // pointer from getenv. An unset variable is kept as nullopt, distinct from one set to an
        // empty string.
        saved.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~Environment() {
        // Runs backwards because one name can be saved more than once. When LANG is set three
        // times, its first entry holds the value from before the test and must be written last.
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            if (it->second) {
                setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                unsetenv(it->first.c_str());
            }
        }
    }
};

}  // namespace

TEST_F(Hosted, a_signed_in_computer_classifies_with_a_signed_canonical_payload) {
    sign_in();
    auto result = ai_test::call("ai_classify_tasks", ATOMIZE);
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value()["provider"], "pro");
    EXPECT_EQ(result.value()["model"], "priomark-large");
    ASSERT_EQ(result.value()["items"].size(), 1u);
    EXPECT_EQ(result.value()["items"][0]["title"], "Call mum");

    auto challenge = service.requests_to("/gw/v1/auth/challenge");
    ASSERT_EQ(challenge.size(), 1u);
    std::string key_id =
        "desktop:" + pro::parse_credential_record(*stored(pro::CREDENTIAL)).value().credentialId;
    EXPECT_EQ(challenge[0].body, R"({"keyId":")" + key_id + R"(","purpose":"classify"})");
    auto classify = service.requests_to("/gw/v1/classify");
    ASSERT_EQ(classify.size(), 1u);
    Json body = Json::parse(classify[0].body);
    std::string payload = body["payload"];
    Json parsed = Json::parse(payload);
    std::string request_id = parsed["requestId"];
    EXPECT_EQ(request_id.size(), 22u);
    // Compared as text because parsing would lose the field order: Json sorts its keys. The
    // provider sent is priomark, although the command was given pro.
    EXPECT_EQ(payload,
              R"({"challenge":")" + service.last_challenge + R"(","requestId":")" + request_id +
                  R"(","provider":"priomark","locale":"de-DE","timeZone":"Europe/Istanbul",)"
                  R"("schemaVersion":2,"promptVersion":3,"capture":"Call mum\nPay rent"})");
    // Finding the text at position 0 makes this a prefix test, so the signature must be the first
    // field of the body.
    EXPECT_EQ(classify[0].body.rfind(R"({"desktopSignature":")", 0), 0u);
    // The payload travels as a JSON string inside the JSON body, so its own quotes arrive escaped.
    EXPECT_NE(classify[0].body.find(R"(","keyId":")" + key_id + R"(","payload":"{\"challenge\")"),
              std::string::npos);
    EXPECT_TRUE(service.faults().empty()) << service.faults()[0];

    ASSERT_TRUE(ai_test::call("ai_classify_tasks", ATOMIZE).ok());
    Json again =
        Json::parse(Json::parse(service.requests_to("/gw/v1/classify").back().body)["payload"]
                        .get<std::string>());
    // The input was the same both times, yet the second call must carry a request id of its own.
    EXPECT_NE(again["requestId"], request_id);
}

TEST_F(Hosted, without_a_credential_nothing_is_sent) {
    auto result = ai_test::call("ai_classify_tasks", ATOMIZE);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "PRO_NOT_SIGNED_IN");
    // The error alone would not show when the check runs. The empty request log proves that it
    // comes before the challenge is asked for.
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(Hosted, gateway_replies_become_codes_and_sentences) {
    sign_in();
    auto busy = Reply::json(429, "{}");
    busy.head += "\r\nRetry-After: 12";
    // 43 valid characters with spaces around them, so this passes only if the challenge is trimmed
    // before its length is checked.
    auto with_spaces = Reply::json(200, R"({"challenge":"  )" + std::string(43, 'a') + R"(  "})");
    struct Case {
        const char* path;
        Reply reply;
        std::string outcome;  // the error, or "ok"
    };
    // A challenge of 42 characters fails on length; 42 plus a "+" has the right length of 43 and
    // fails on that character. A classify answer with a different requestId is refused, but the
    // last row, which has none, is accepted.
    const Case cases[] = {
        {"/gw/v1/auth/challenge", busy, "PRO_HOST_BUSY:12"},
        {"/gw/v1/auth/challenge", Reply::json(429, "{}"), "PRO_HOST_BUSY"},
        {"/gw/v1/auth/challenge", Reply::json(400, "{}"), "PRO_INVALID_REQUEST"},
        {"/gw/v1/auth/challenge", Reply::json(401, "{}"), "PRO_UNAUTHENTICATED"},
        {"/gw/v1/auth/challenge", Reply::json(502, "{}"), "PRO_HOST_UNAVAILABLE"},
        {"/gw/v1/auth/challenge", Reply::json(200, "plain"),
         "The AI host did not return a challenge."},
        {"/gw/v1/auth/challenge", Reply::json(200, R"({"challenge":""})"),
         "The AI host did not return a challenge."},
        {"/gw/v1/auth/challenge",
         Reply::json(200, R"({"challenge":")" + std::string(42, 'a') + R"("})"),
         "The AI host returned a malformed challenge."},
        {"/gw/v1/auth/challenge",
         Reply::json(200, R"({"challenge":")" + std::string(42, 'a') + R"(+"})"),
         "The AI host returned a malformed challenge."},
        {"/gw/v1/auth/challenge", with_spaces, "ok"},
        {"/gw/v1/classify", Reply::json(503, "{}"), "PRO_HOST_UNAVAILABLE"},
        {"/gw/v1/classify", Reply::json(200, "not json"),
         "The AI host returned an unreadable answer."},
        {"/gw/v1/classify", Reply::json(200, R"({"requestId":"other","items":[]})"),
         "PRO_RESPONSE_MISMATCH"},
        {"/gw/v1/classify",
         Reply::json(
             200,
             R"({"items":[{"sourceId":1,"sourceText":"Call mum","title":"Call mum","quadrant":2,"confidence":0.5,"reason":"r"}]})"),
         "ok"},
    };
    for (const auto& c : cases) {
        service.script(c.path, c.reply);
        auto result = ai_test::call("ai_classify_tasks", ATOMIZE);
        // Cleared so the reply cannot carry over: a bad challenge left in place would stop the
        // classify rows before they reach their own path.
        service.clear_script(c.path);
        std::string outcome = result.ok() ? "ok" : result.error();
        EXPECT_EQ(outcome, c.outcome) << c.path;
        // The model defaults to the provider when the answer names none.
        if (result.ok() && std::string(c.path) == "/gw/v1/classify") {
            // The with_spaces row also ends in "ok" but is kept out of this check, since its
            // classify answer is the fake's usual one, which names priomark-large.
            EXPECT_EQ(result.value()["model"], "priomark");
        }
    }
}

TEST(CanonicalPayload, field_and_capture_rules) {
    const std::string challenge(43, 'A');
    struct Case {
        std::string challenge, id, provider, locale, zone, capture, error;
    };
    std::string emoji;
    // Each emoji is 4 UTF-8 bytes but 2 UTF-16 units, so 4001 of them make 8002 units and break
    // the 8000 limit. Counted as code points, they would fit.
    for (int i = 0; i < 4001; ++i) emoji += "\xF0\x9F\x98\x80";
    // Each failing row spoils one argument, so its sentence shows which check fired. Dropping the
    // first character of the challenge leaves 42, one too few.
    const Case cases[] = {
        {challenge, "id", "p", "en", "UTC", "task", ""},
        {challenge.substr(1), "id", "p", "en", "UTC", "task",
         "The AI host returned a malformed challenge."},
        {challenge, " id", "p", "en", "UTC", "task",
         "The Pro request id must not be empty or padded."},
        {challenge, "id", "", "en", "UTC", "task", "The Pro provider must not be empty or padded."},
        {challenge, "id", "p", std::string(129, 'l'), "UTC", "task", "The Pro locale is too long."},
        {challenge, "id", "p", "en", "UTC\n", "task",
         "The Pro time zone must not be empty or padded."},
        {challenge, "id", "p", "en", "UTC", " \n ", "Enter at least one task to classify."},
        {challenge, "id", "p", "en", "UTC", emoji,
         "AI classification input must stay under 8000 characters."},
    };
    for (const auto& c : cases) {
        auto payload =
            pro::canonical_payload(c.challenge, c.id, c.provider, c.locale, c.zone, c.capture);
        EXPECT_EQ(payload.ok() ? "" : payload.error(), c.error) << c.error;
    }
    EXPECT_EQ(pro::utf16_units(emoji), 8002u);
    // The quote, the backslash and the control characters are escaped, with a short form for the
    // tab. The slash and the accented letter stay as they are.
    auto escaped = pro::canonical_payload(challenge, "id", "p", "en", "UTC", "a\"\\/\x01\t\u00e9");
    EXPECT_NE(escaped.value().find(R"("capture":"a\"\\/\u0001\té"})"), std::string::npos);
}

TEST(HostedRequest, locale_and_time_zone_fall_back_to_the_environment) {
    // The destructor puts the variables back even when an assertion fails, so later tests in the
    // process do not inherit these values.
    Environment env;
    env.set("LC_ALL", nullptr);
    env.set("LC_MESSAGES", "C");
    env.set("LANG", "tr_TR.UTF-8");
    env.set("TZ", ":Europe/Paris");
    // A locale of 65 characters is refused and the environment takes over. LC_ALL is unset and
    // LC_MESSAGES is C, so LANG decides: tr_TR.UTF-8 loses its encoding and becomes tr-TR.
    EXPECT_EQ(pro::resolve_locale(std::string(65, 'x')), "tr-TR");
    EXPECT_EQ(pro::resolve_locale(std::string(" de-DE ")), "de-DE");
    EXPECT_EQ(pro::resolve_locale(std::nullopt), "tr-TR");
    env.set("LANG", "de_DE@euro");
    EXPECT_EQ(pro::resolve_locale(std::nullopt), "de-DE");
    env.set("LANG", "POSIX");
    // An empty locale counts as none, and POSIX names no language, so the fixed default en-US is
    // left.
    EXPECT_EQ(pro::resolve_locale(std::string("")), "en-US");

    EXPECT_EQ(pro::resolve_time_zone(std::string("Europe/Istanbul")), "Europe/Istanbul");
    EXPECT_EQ(pro::resolve_time_zone(std::string(" utc ")), "utc");
    // CET is not accepted, and neither is the TZ value with its leading colon, which leaves UTC.
    // Once TZ is America/New_York, the same input gives that zone.
    EXPECT_EQ(pro::resolve_time_zone(std::string("CET")), "UTC");
    env.set("TZ", "America/New_York");
    EXPECT_EQ(pro::resolve_time_zone(std::string("CET")), "America/New_York");
    EXPECT_EQ(pro::resolve_time_zone(std::string("Europe/Ist anbul")), "America/New_York");
}

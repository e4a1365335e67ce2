// The cloud route against fake vendor servers on loopback: the exact request each vendor
// receives, and every shape of reply it may send back.
#include "ai/providers.h"

#include <gtest/gtest.h>

#include "ai/parsing.h"
#include "ai/prompts.h"
#include "ai_test_support.h"
#include "net/fake_server.h"

#ifdef PRIOMARK_TEST_HOOKS

using namespace std::chrono_literals;
using ai::providers::Json;
using test_net::FakeServer;
using test_net::Reply;

namespace {

const std::string OPENAI_KEY = "sk-" + std::string(48, 'o');
const std::string GEMINI_KEY = "AIza" + std::string(35, 'g');
const std::string ANTHROPIC_KEY = "sk-ant-" + std::string(93, 'a');
const std::string GROQ_KEY = "gsk_" + std::string(52, 'q');

const std::string ANSWER =
    R"({"items":[{"sourceId":1,"title":"Pay rent","quadrant":1,"confidence":0.9,"reason":"Due."}]})";

std::string q(const std::string& s) {
    return Json(s).dump();
}

// Points every vendor at one fake server for the life of the fixture.
struct Vendors {
    FakeServer server;
    ai_test::FakeKeychain keys;
    Vendors() {
        for (auto id : {"gemini", "openai", "anthropic", "groq"}) {
            ai::providers::set_vendor_base_url_for_tests(id, server.url());
        }
        for (auto [id, key] : {std::pair{"openai", OPENAI_KEY},
                               {"gemini", GEMINI_KEY},
                               {"anthropic", ANTHROPIC_KEY},
                               {"groq", GROQ_KEY}}) {
            EXPECT_TRUE(
                keys.keychain.write("PriomarkAI", std::string("api_key_") + id, "", key).ok());
        }
    }
    ~Vendors() {
        for (auto id : {"gemini", "openai", "anthropic", "groq"}) {
            ai::providers::set_vendor_base_url_for_tests(id, std::nullopt);
        }
        ai::providers::set_cloud_timeout_for_tests(std::nullopt);
    }
};

pm::Result<commands::Json> classify(const std::string& provider, const std::string& text,
                          const std::string& segmentation = "") {
    return ai_test::call("ai_classify_tasks", {{"provider", provider},
                                               {"text", text},
                                               {"localModel", ""},
                                               {"localBaseUrl", ""},
                                               {"localRuntimeMode", ""},
                                               {"segmentation", segmentation},
                                               {"locale", ""},
                                               {"timeZone", ""}});
}

}  // namespace

TEST(CloudRequests, each_vendor_gets_its_own_request_form) {
    Vendors v;
    const std::string capture = "pay rent \"today\"\ncall mum";
    const std::string line_prompt = ai::parsing::classification_prompt(capture);
    const std::string atom_prompt = ai::parsing::atomize_prompt(capture);
    const std::string& line_system = ai::parsing::AI_SYSTEM_INSTRUCTION();
    const std::string& atom_system = ai::parsing::AI_ATOMIZE_SYSTEM_INSTRUCTION();
    const std::string line_schema = ai::parsing::classification_json_schema().dump();
    const std::string atom_schema = ai::parsing::atomize_json_schema().dump();

    struct Case {
        std::string provider, segmentation, target, key_header, key_value, body;
        std::vector<std::pair<std::string, std::string>> extra;
        Json reply;
    };
    std::vector<Case> cases = {
        {"gemini",
         "",
         "/v1beta/models/gemini-3.5-flash:generateContent",
         "x-goog-api-key",
         GEMINI_KEY,
         R"({"contents":[{"parts":[{"text":)" + q(line_prompt) +
             R"(}],"role":"user"}],"generationConfig":{"maxOutputTokens":1200,"responseFormat":{"text":{"mimeType":"application/json","schema":)" +
             line_schema + R"(}},"temperature":0.1},"system_instruction":{"parts":[{"text":)" +
             q(line_system) + "}]}}",
         {},
         {{"candidates", {{{"content", {{"parts", {{{"text", ANSWER}}}}}}}}}}},
        {"gemini",
         "atomize",
         "/v1beta/models/gemini-3.5-flash:generateContent",
         "x-goog-api-key",
         GEMINI_KEY,
         R"({"contents":[{"parts":[{"text":)" + q(atom_prompt) +
             R"(}],"role":"user"}],"generationConfig":{"maxOutputTokens":4000,"responseFormat":{"text":{"mimeType":"application/json","schema":)" +
             atom_schema + R"(}},"temperature":0.1},"system_instruction":{"parts":[{"text":)" +
             q(atom_system) + "}]}}",
         {},
         {{"candidates", {{{"content", {{"parts", {{{"text", ANSWER}}}}}}}}}}},
        {"openai",
         "",
         "/v1/responses",
         "Authorization",
         "Bearer " + OPENAI_KEY,
         R"({"input":)" + q(line_prompt) + R"(,"instructions":)" + q(line_system) +
             R"(,"max_output_tokens":1200,"model":"gpt-5.4-mini","store":false})",
         {},
         {{"output_text", ANSWER}}},
        {"anthropic",
         "atomize",
         "/v1/messages",
         "x-api-key",
         ANTHROPIC_KEY,
         R"({"max_tokens":4000,"messages":[{"content":)" + q(atom_prompt) +
             R"(,"role":"user"}],"model":"claude-haiku-4-5-20251001","system":)" + q(atom_system) +
             "}",
         {{"anthropic-version", "2023-06-01"}},
         {{"content", {{{"type", "text"}, {"text", ANSWER}}}}}},
        {"groq",
         "",
         "/openai/v1/chat/completions",
         "Authorization",
         "Bearer " + GROQ_KEY,
         R"({"max_tokens":1200,"messages":[{"content":)" + q(line_system) +
             R"(,"role":"system"},{"content":)" + q(line_prompt) +
             R"(,"role":"user"}],"model":"llama-3.1-8b-instant","response_format":{"type":"json_object"},"temperature":0.1})",
         {},
         {{"choices", {{{"message", {{"content", "  " + ANSWER + "\n"}}}}}}}},
    };
    for (const auto& c : cases) {
        v.server.respond(
            [&](const test_net::ReceivedRequest&) { return Reply::json(200, c.reply.dump()); });
        auto result = classify(" " + c.provider + " ", capture, c.segmentation);
        ASSERT_TRUE(result.ok()) << c.provider << ": " << result.error();
        auto seen = v.server.requests().back();
        EXPECT_EQ(seen.method, "POST");
        EXPECT_EQ(seen.target, c.target);
        EXPECT_EQ(seen.header(c.key_header), c.key_value) << c.provider;
        EXPECT_EQ(seen.header("content-type"), "application/json");
        for (const auto& [name, value] : c.extra) EXPECT_EQ(seen.header(name), value);
        EXPECT_EQ(seen.body, c.body) << c.provider;
        EXPECT_EQ(result.value()["provider"], c.provider);
        EXPECT_EQ(result.value()["items"][0]["title"], "Pay rent");
    }
}

TEST(CloudRequests, the_response_names_the_catalog_model_in_field_order) {
    Vendors v;
    v.server.respond([](const test_net::ReceivedRequest&) {
        return Reply::json(200, Json{{"output_text", ANSWER}, {"model", "gpt-other"}}.dump());
    });
    auto result = classify("openai", "pay rent");
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value()["model"], "gpt-5.4-mini");
    EXPECT_EQ(result.value()["label"], "OpenAI");
}

TEST(CloudReplies, statuses_become_advice_and_bodies_are_never_shown) {
    Vendors v;
    struct Case {
        int status;
        std::string error;
    };
    std::vector<Case> cases = {
        {401,
         "OpenAI classification request failed (401 Unauthorized). Check the saved API key "
         "and provider account access."},
        {403,
         "OpenAI classification request failed (403 Forbidden). Check the saved API key "
         "and provider account access."},
        {404,
         "OpenAI classification request failed (404 Not Found). The provider rejected the "
         "classification request. Try a shorter capture or update provider settings."},
        {429,
         "OpenAI classification request failed (429 Too Many Requests). The provider is "
         "rate limiting or your quota is used up. Wait a minute and try again, or check "
         "your plan with the provider."},
        {503,
         "OpenAI classification request failed (503 Service Unavailable). The provider's "
         "service is unavailable or failed. Try again in a few minutes."},
        {302, "OpenAI classification request failed (302 Found). Try again in a moment."},
        {599,
         "OpenAI classification request failed (599 <unknown status code>). The provider's "
         "service is unavailable or failed. Try again in a few minutes."},
    };
    for (const auto& c : cases) {
        v.server.respond([&](const test_net::ReceivedRequest&) {
            Reply reply = Reply::json(c.status, "{\"error\":\"vendor text " + OPENAI_KEY + "\"}");
            if (c.status == 302) reply.head += "\r\nLocation: " + v.server.url() + "/other";
            return reply;
        });
        auto result = classify("openai", "pay rent");
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), c.error);
    }
    EXPECT_EQ(v.server.requests().size(), cases.size());  // the redirect was not followed
}

TEST(CloudReplies, unusable_bodies_are_refused) {
    Vendors v;
    struct Case {
        std::string provider;
        Reply reply;
        std::string error_start;
    };
    std::string big(ai::providers::REPLY_LIMIT_BYTES, ' ');
    Reply declared_too_big = Reply::json(200, "");
    declared_too_big.head = "HTTP/1.1 200 OK\r\nContent-Length: 8388609\r\nConnection: close";
    declared_too_big.chunks.clear();
    std::vector<Case> cases = {
        {"groq", Reply::json(200, "\xff\xfe{}"),
         "Groq classification response was not valid UTF-8."},
        {"groq", Reply::json(200, "{\"choices\":"), "parse Groq classification response: "},
        {"groq", Reply::json(200, "{\"choices\":[]}"), "Groq did not return classification text."},
        {"gemini",
         Reply::json(
             200,
             R"({"candidates":[{"content":{"parts":[{"text":"  "}]}},{"content":{"parts":[{"text":"x"}]}}]})"),
         "Gemini did not return classification text."},
        {"anthropic", Reply::json(200, R"({"content":[{"type":"tool_use"}]})"),
         "Anthropic did not return classification text."},
        {"openai", Reply::json(200, R"({"output":"nope"})"),
         "OpenAI did not return classification text."},
        {"openai", Reply::json(200, "\"just a string\""),
         "OpenAI did not return classification text."},
        {"openai", declared_too_big,
         "OpenAI sent more than 8 MB of classification data, which no valid answer needs. The "
         "response was discarded."},
        {"openai", Reply::streamed(200, {big, "x"}),
         "OpenAI sent more than 8 MB of classification data"},
        {"openai", Reply::json(200, R"({"output_text":""})"),
         "AI returned an empty classification response."},
    };
    for (const auto& c : cases) {
        v.server.respond([&](const test_net::ReceivedRequest&) { return c.reply; });
        auto result = classify(c.provider, "pay rent");
        ASSERT_FALSE(result.ok()) << c.error_start;
        EXPECT_TRUE(result.error().starts_with(c.error_start)) << result.error();
    }
    // A body of exactly the bound passes it (and then fails as JSON, being blanks).
    v.server.respond([&](const test_net::ReceivedRequest&) { return Reply::json(200, big); });
    auto exact = classify("openai", "pay rent");
    ASSERT_FALSE(exact.ok());
    EXPECT_TRUE(exact.error().starts_with("parse OpenAI classification response: "))
        << exact.error();
}

TEST(CloudReplies, slow_and_silent_vendors_end_with_the_send_or_read_sentence) {
    Vendors v;
    ai::providers::set_cloud_timeout_for_tests(300ms);
    Reply silent = Reply::json(200, "{}");
    silent.before_head = 30s;
    v.server.respond([&](const test_net::ReceivedRequest&) { return silent; });
    auto no_head = classify("anthropic", "pay rent");
    ASSERT_FALSE(no_head.ok());
    EXPECT_TRUE(no_head.error().starts_with("send Anthropic classification request: "))
        << no_head.error();

    ai::providers::set_cloud_timeout_for_tests(1500ms);
    Reply dribble = Reply::streamed(200, {"{", "}"});
    dribble.between_chunks = 30s;
    v.server.respond([&](const test_net::ReceivedRequest&) { return dribble; });
    auto slow_body = classify("anthropic", "pay rent");
    ASSERT_FALSE(slow_body.ok());
    EXPECT_TRUE(slow_body.error().starts_with("read Anthropic classification response: "))
        << slow_body.error();
    EXPECT_EQ(slow_body.error().find(ANTHROPIC_KEY), std::string::npos);
}

TEST(CloudRoute, checks_come_before_any_request) {
    Vendors v;
    struct Case {
        std::string provider, text, segmentation, error;
    };
    std::vector<Case> cases = {
        {"none", "", "", "Choose a supported AI provider."},
        {"", "task", "", "Choose a supported AI provider."},
        {"openai", " \n ", "", "Enter at least one task to classify."},
        {"pro", "task", "Atomize", "Pro sorts a whole capture, not a numbered task list."},
        {"pro", "task", " atomize", "Pro sorts a whole capture, not a numbered task list."},
        {"pro", "task", "", "Pro sorts a whole capture, not a numbered task list."},
        {"pro", "task", "atomize", "PRO_NOT_CONFIGURED"},
    };
    for (const auto& c : cases) {
        auto result = classify(c.provider, c.text, c.segmentation);
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), c.error);
    }
    ASSERT_TRUE(v.keys.keychain.remove("PriomarkAI", "api_key_groq").ok());
    auto no_key = classify("groq", "task");
    ASSERT_FALSE(no_key.ok());
    EXPECT_EQ(no_key.error(), "Save a Groq API key before using cloud classification.");
    // A stored key that breaks the rules is refused before it travels in a header.
    ASSERT_TRUE(
        v.keys.keychain.write("PriomarkAI", "api_key_groq", "", GROQ_KEY + "\r\nX: y").ok());
    auto bad_key = classify("groq", "task");
    ASSERT_FALSE(bad_key.ok());
    EXPECT_EQ(bad_key.error(),
              "Groq keys cannot contain spaces, line breaks or control characters.");
    EXPECT_TRUE(v.server.requests().empty());
}

TEST(CloudRequests, only_the_four_vendors_have_a_request_form) {
    for (auto id : {"local", "pro"}) {
        auto row = ai::catalog::provider_config(id);
        ASSERT_TRUE(row.ok());
        auto request = ai::providers::vendor_request(*row.value(), "k", "p", false);
        ASSERT_FALSE(request.ok());
        EXPECT_EQ(request.error(), "Choose a supported AI provider.");
    }
}

TEST(CloudReplies, answer_text_rules) {
    using ai::providers::collect_text_fields;
    using ai::providers::extract_openai_compatible_chat_text;
    using ai::providers::extract_openai_text;
    EXPECT_EQ(extract_openai_text(Json{{"output_text", ""}}), "");
    EXPECT_EQ(
        extract_openai_text(Json::parse(
            R"({"output":[{"content":[{"type":"output_text","text":"a"},{"type":"refusal","text":"no"}]},{"content":[{"type":"output_text","text":"b"}]},{"content":"x"}]})")),
        "a\nb");
    EXPECT_FALSE(extract_openai_text(Json::parse(R"({"output":[]})")));
    EXPECT_EQ(
        collect_text_fields(Json::parse(R"([{"text":" a "},{"text":"  "},{"x":1},{"text":"b"}])")),
        " a \nb");
    EXPECT_EQ(extract_openai_compatible_chat_text(Json::parse(
                  R"({"choices":[{"message":{"content":null,"reasoning_content":" r "}}]})")),
              "r");
    EXPECT_EQ(extract_openai_compatible_chat_text(Json::parse(
                  R"({"choices":[{"message":{"content":" \n","reasoning_content":"r"}}]})")),
              "r");
    EXPECT_FALSE(extract_openai_compatible_chat_text(Json::parse(R"({"choices":[{"text":"x"}]})")));
}

#endif  // PRIOMARK_TEST_HOOKS

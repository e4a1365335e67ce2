// The local chat-completion request and the two local commands against a fake
// OpenAI-compatible server on loopback.
#include <gtest/gtest.h>

#include "ai/local_runtime.h"
#include "ai/prompts.h"
#include "ai_test_support.h"
#include "fake_lms.h"
#include "net/fake_server.h"

#ifdef PRIOMARK_TEST_HOOKS

using namespace std::chrono_literals;
using namespace ai::local_runtime;
using test_net::FakeServer;
using test_net::Reply;

namespace {

// Turns text into a JSON string literal, quotes and escapes included, so it can be spliced into an
// expected body: a"b becomes "a\"b". Instructions with line breaks or quotes would not match a
// request body without this.
std::string q(const std::string& s) {
    return Json(s).dump();
}

// The extra brace level makes "choices" an array holding one object:
// {"choices":[{"message":{"content":"..."}}]}. With one level fewer the library would build an
// object there instead.
std::string chat_reply(const std::string& content) {
    return Json{{"choices", {{{"message", {{"content", content}}}}}}}.dump();
}

// Short pauses between attempts so the retry rules are quick to test.
struct QuickTimings {
    // The 20 ms and 50 ms are the pauses before the second and third attempts, as
    // unreachable_and_silent_servers checks. The override is shared by the whole process, so it
    // lasts until this object is destroyed. Only the request timeout varies between tests.
    QuickTimings(std::chrono::milliseconds timeout = 5000ms) {
        set_timings_for_tests(Timings{timeout, 20ms, 50ms, 25ms, 5000ms});
    }
    // Restoring in the destructor also covers a failed ASSERT, which returns from the test early.
    ~QuickTimings() { set_timings_for_tests(std::nullopt); }
};

// Uses "manual" mode, for which preparation runs no `lms` tool, so a test using this config talks
// to the fake server alone. The server's address has to pass normalisation, since value() is taken
// unchecked.
LocalAiConfig config_for(const FakeServer& server, const std::string& model = "m") {
    return normalize_config(model, server.url(), std::string("manual")).value();
}

// The port number is read before the server goes out of scope, so the caller gets a valid number
// that nothing is expected to listen on any more.
int closed_port() {
    FakeServer server;
    return server.port();
}

}  // namespace

TEST(LocalChat, the_request_is_golden) {
    auto config = normalize_config({}, {}, {}).value();
    auto classification = ai::parsing::ModelRequest::classification("P \"q\"", false);
    // The body is compared as text, so an added, missing or reordered field fails. Keys appear in
    // alphabetical order at every level, for example "content" before "role". Classification sends
    // no "max_tokens".
    EXPECT_EQ(
        local_request_payload(config, classification).dump(),
        R"({"messages":[{"content":)" + q(ai::parsing::AI_SYSTEM_INSTRUCTION()) +
            R"(,"role":"system"},{"content":"P \"q\"","role":"user"}],"model":"google/gemma-4-26b-a4b","reasoning_effort":"none","response_format":{"json_schema":{"name":"priomark_task_classification","schema":)" +
            ai::parsing::classification_json_schema().dump() +
            R"(},"type":"json_schema"},"temperature":0.0})");
    auto split = ai::parsing::local_split_request("note");
    auto body = local_request_payload(config, split).dump();
    // The token limit leads the body because "max_tokens" sorts before "messages", so checking the
    // start is enough. Splitting allows 3000 tokens and judging 1500.
    EXPECT_TRUE(body.starts_with(R"({"max_tokens":3000,"messages":)")) << body;
    auto judge = ai::parsing::local_judge_request("1. a", "Mon", "Tue").value();
    EXPECT_TRUE(local_request_payload(config, judge).dump().starts_with(R"({"max_tokens":1500,)"));

    FakeServer server;
    QuickTimings quick;
    server.respond(
        [](const test_net::ReceivedRequest&) { return Reply::json(200, chat_reply("A")); });
    // The mixed-case name shows that the model is sent as configured; lower-casing is used for
    // comparing ids, not for the request.
    auto local = config_for(server, "Qwen/Q3");
    ASSERT_TRUE(complete(local, classification).ok());
    auto seen = server.requests().at(0);
    EXPECT_EQ(seen.target, "/v1/chat/completions");
    // The header carries a fixed word: the settings take only a model, an address and a mode, so
    // no key could come from the caller.
    EXPECT_EQ(seen.header("authorization"), "Bearer local");
    EXPECT_EQ(seen.header("content-type"), "application/json");
    // The bytes received equal what the payload function builds, which ties the text comparison
    // above to the request really sent.
    EXPECT_EQ(seen.body, local_request_payload(local, classification).dump());
    EXPECT_NE(seen.body.find("\"model\":\"Qwen/Q3\""), std::string::npos);
}

// Runs each scripted series of replies through complete() and checks both the outcome and how many
// requests it took.
TEST(LocalChat, retries_busy_and_failing_servers_only) {
    FakeServer server;
    QuickTimings quick;
    auto request = ai::parsing::ModelRequest::classification("p", false);
    struct Case {
        std::vector<Reply> replies;
        // Requests expected for this case alone, not the running total of the server.
        std::size_t requests;
        // On success this is the whole answer; on failure it is only the start of the error.
        std::string answer_or_error;
        bool ok;
    };
    // 429, 500, 502 and 503 lead to another attempt, up to three in all, and the error then names
    // the last status: 500, 502, 504 reports 504. A 400, a 302 or an unusable 200 ends after one
    // request. In the last row the content is blank, so the trimmed reasoning text " why " becomes
    // the answer "why".
    std::vector<Case> cases = {
        {{Reply::json(503, ""), Reply::json(200, chat_reply(" ok "))}, 2, "ok", true},
        {{Reply::json(429, ""), Reply::json(500, ""), Reply::json(200, chat_reply("third"))},
         3,
         "third",
         true},
        {{Reply::json(500, ""), Reply::json(502, ""), Reply::json(504, "")},
         3,
         "Local AI (LM Studio) classification request failed (504 Gateway Timeout). The "
         "provider's service is unavailable or failed. Try again in a few minutes.",
         false},
        {{Reply::json(400, "")},
         1,
         "Local AI (LM Studio) classification request failed (400 Bad Request). The provider "
         "rejected the classification request. Try a shorter capture or update provider "
         "settings.",
         false},
        {{Reply::json(302, "")},
         1,
         "Local AI (LM Studio) classification request failed (302 Found). Try again in a moment.",
         false},
        {{Reply::json(200, R"({"choices":[]})")},
         1,
         "Local AI did not return classification text.",
         false},
        {{Reply::json(200, "nope")},
         1,
         "parse Local AI (LM Studio) classification response: ",
         false},
        {{Reply::json(200,
                      R"({"choices":[{"message":{"content":"  ","reasoning_content":" why "}}]})")},
         1,
         "why",
         true},
    };
    // One server serves all cases and its request list keeps growing, so each case is counted as a
    // difference. The first case brings the total to 2, the second to 5, and 5 - 2 gives the
    // expected 3.
    std::size_t before = 0;
    for (const auto& c : cases) {
        server.respond_in_turn(c.replies);
        auto answer = complete(config_for(server), request);
        // Has to be an ASSERT: the lines below read value() or error() according to the expected
        // outcome.
        ASSERT_EQ(answer.ok(), c.ok) << c.answer_or_error;
        if (c.ok) {
            EXPECT_EQ(answer.value(), c.answer_or_error);
        } else {
            // Only the start is compared, because the parse error goes on with details from the
            // JSON library.
            EXPECT_TRUE(answer.error().starts_with(c.answer_or_error)) << answer.error();
        }
        EXPECT_EQ(server.requests().size() - before, c.requests) << c.answer_or_error;
        before = server.requests().size();
    }
}

// Contrasts two failures that share one error sentence: a refused connection is retried, a server
// that accepts but stays silent is not.
TEST(LocalChat, unreachable_and_silent_servers) {
    QuickTimings quick(300ms);
    auto request = ai::parsing::ModelRequest::classification("p", false);
    auto closed = normalize_config({}, "http://127.0.0.1:" + std::to_string(closed_port()),
                                   std::string("manual"))
                      .value();
    std::vector<std::chrono::milliseconds> pauses;
    // The hook records the length of each pause, so the retry schedule can be checked without
    // measuring time.
    set_pause_for_tests([&](std::chrono::milliseconds length) { pauses.push_back(length); });
    auto refused = complete(closed, request);
    // Removed before the first ASSERT, since the hook refers to the local list and must not
    // outlive this test.
    set_pause_for_tests(nullptr);
    ASSERT_FALSE(refused.ok());
    EXPECT_TRUE(refused.error().starts_with(
        "Cannot reach Local AI at " + closed.base_url +
        ". Start LM Studio's local server or change the Local AI server URL. Details: "))
        << refused.error();
    // Both pauses were taken: the refusal was retried twice.
    EXPECT_EQ(pauses, (std::vector<std::chrono::milliseconds>{20ms, 50ms}));

    FakeServer server;
    Reply silent = Reply::json(200, chat_reply("late"));
    // 30 s is far beyond the 300 ms request timeout set above, so the client gives up before any
    // reply begins.
    silent.before_head = 30s;
    server.respond([&](const test_net::ReceivedRequest&) { return silent; });
    auto late = complete(config_for(server), request);
    ASSERT_FALSE(late.ok());
    EXPECT_TRUE(late.error().starts_with("Cannot reach Local AI at ")) << late.error();
    // A timeout is final: a second attempt would show up here as another request.
    EXPECT_EQ(server.requests().size(), 1u);
}

namespace {

// Runs the real command in "lmstudio" mode. The empty model selects the default one. An empty base
// means port 1234, which preparation manages through the `lms` tool; the fake server's own address
// is used as it is.
pm::Result<commands::Json> stage(const std::string& name, const std::string& text,
                                 const std::string& base, const std::string& today = "Monday",
                                 const std::string& through = "Thursday") {
    return ai_test::call("ai_local_stage", {{"stage", name},
                                            {"text", text},
                                            {"today", today},
                                            {"urgentThrough", through},
                                            {"localModel", ""},
                                            {"localBaseUrl", base},
                                            {"localRuntimeMode", "lmstudio"}});
}

}  // namespace

TEST(LocalStage, split_and_judge_answer_their_records) {
    FakeServer server;
    QuickTimings quick;
    server.respond([](const test_net::ReceivedRequest& r) {
        // The schema name in the body tells the two stages apart, so one handler can serve both.
        bool judge = r.body.find("priomark_task_judgement") != std::string::npos;
        return Reply::json(
            200, chat_reply(judge ? R"({"items":[{"id":1,"important":true,"urgent":false}]})"
                                  : R"({"items":[{"sourceText":"- buy milk"}]})"));
    });
    auto split = stage("split", " buy milk \n\n", server.url());
    ASSERT_TRUE(split.ok()) << split.error();
    // The title is the source text without its list mark: "- buy milk" gives "buy milk". The array
    // of the other stage is present but empty.
    EXPECT_EQ(
        split.value().dump(),
        R"x({"provider":"local","label":"Local AI (LM Studio)","model":"google/gemma-4-26b-a4b","tasks":[{"sourceText":"- buy milk","title":"buy milk"}],"judgements":[]})x");
    // The body is JSON, so a line break in the note appears as a backslash and an n. The match
    // also shows that the spaces around the note were trimmed.
    EXPECT_NE(server.requests().back().body.find("Note:\\nbuy milk\\n"), std::string::npos);

    auto judge = stage("judge", "1. a\n2. b", server.url());
    ASSERT_TRUE(judge.ok()) << judge.error();
    EXPECT_EQ(judge.value()["judgements"],
              commands::Json::parse(R"([{"id":1,"important":true,"urgent":false}])"));
    EXPECT_EQ(judge.value()["tasks"], commands::Json::array());
}

TEST(LocalStage, refusals_come_before_any_request) {
    FakeServer server;
    ai_test::FakeLms lms;  // a managed address would run it; none of these get that far
    std::string fifty_one;
    // Gives 51 tasks separated by blank lines, one above the limit of 50.
    for (int i = 0; i < 51; ++i) fifty_one += "task\n\n";
    struct Case {
        std::string stage, text, base, today, error;
    };
    // The rows also fix the order of the checks. "Split" with a foreign address reports the
    // address, so the address is checked before the step name. Step names must match exactly,
    // including case and spaces.
    std::vector<Case> cases = {
        {"Split", "a", server.url(), "Mon", "Unknown Local AI step: Split"},
        {" split", "a", server.url(), "Mon", "Unknown Local AI step:  split"},
        {"Split", "a", "http://example.com", "Mon",
         "Local AI server URL must point to this computer, such as http://127.0.0.1:1234/v1."},
        {"judge", "1. a", "", "", "Sorting needs today's date and the last urgent day."},
        {"judge", " \n ", "", "Mon", "There are no tasks to sort."},
        {"split", " \n ", "", "Mon", "Enter at least one task to classify."},
        {"split", fifty_one, "", "Mon", "Classify at most 50 task lines at once."},
    };
    for (const auto& c : cases) {
        auto result = stage(c.stage, c.text, c.base, c.today);
        ASSERT_FALSE(result.ok()) << c.error;
        EXPECT_EQ(result.error(), c.error);
    }
    EXPECT_TRUE(server.requests().empty());
    // The rows with an empty base would be managed, so an empty log shows that they were refused
    // before preparation began.
    EXPECT_TRUE(lms.calls().empty());
}

// Checks that the result reports the model really used: the default for an empty setting, the
// trimmed name otherwise.
TEST(LocalClassification, names_the_configured_model) {
    FakeServer server;
    QuickTimings quick;
    server.respond([](const test_net::ReceivedRequest&) {
        // The reply is a bare array with a text quadrant; the command still answers with "items"
        // and turns "q2" into the number 2.
        return Reply::json(200, chat_reply(R"([{"title":"Call mum","quadrant":"q2"}])"));
    });
    for (std::string model : {"", " my/model "}) {
        auto result = ai_test::call("ai_classify_tasks", {{"provider", "local"},
                                                          {"text", "call mum"},
                                                          {"localModel", model},
                                                          {"localBaseUrl", server.url()},
                                                          {"localRuntimeMode", "manual"},
                                                          {"segmentation", "atomize"}});
        ASSERT_TRUE(result.ok()) << result.error();
        EXPECT_EQ(result.value()["label"], "Local AI (LM Studio)");
        EXPECT_EQ(result.value()["model"], model.empty() ? "google/gemma-4-26b-a4b" : "my/model");
        EXPECT_EQ(result.value()["items"][0]["quadrant"], 2);
    }
    // "atomize" selects its own system instruction, searched for here in its escaped form.
    EXPECT_NE(server.requests().back().body.find(q(ai::parsing::AI_ATOMIZE_SYSTEM_INSTRUCTION())),
              std::string::npos);
}

#endif  // PRIOMARK_TEST_HOOKS

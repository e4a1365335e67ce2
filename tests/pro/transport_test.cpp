// The hosted service's configuration, requests and reply reading.
#include <gtest/gtest.h>

#include "net/fake_server.h"
#include "pro/fake_pro_service.h"
#include "pro/pro_fixture.h"
#include "pro/transport.h"

using test_net::Reply;
using test_pro::document_with;

TEST(ProConfig, values_are_trimmed_and_base_urls_lose_trailing_slashes) {
    auto config = pro::parse_config(document_with(" https://gw.example.com// ",
                                                  "https://x.example.co/functions/v1/\n",
                                                  "\thttps://x.example.co/ ", " key ", " p "));
    ASSERT_TRUE(config.ok()) << config.error();
    EXPECT_EQ(config->gatewayBaseUrl, "https://gw.example.com");
    EXPECT_EQ(config->functionsBaseUrl, "https://x.example.co/functions/v1");
    EXPECT_EQ(config->supabaseUrl, "https://x.example.co/");
    EXPECT_EQ(config->supabaseAnonKey, "key");
    EXPECT_EQ(config->providerId, "p");
}

// Each document is paired with a word its error must contain, so a refusal for the wrong reason
// fails too. The empty strings are not what is refused: empty endpoints still parse and are only
// judged unusable later. The third document repeats a key, which the JSON library would accept by
// default.
TEST(ProConfig, documents_that_are_not_configurations_are_refused) {
    const std::pair<std::string, std::string> cases[] = {
        {R"({"gatewayBaseUrl":"","functionsBaseUrl":"","supabaseUrl":"","supabaseAnonKey":""})",
         "providerId"},
        {R"({"gatewayBaseUrl":"","functionsBaseUrl":"","supabaseUrl":"","supabaseAnonKey":"","providerId":3})",
         "providerId"},
        {R"({"gatewayBaseUrl":"","gatewayBaseUrl":"","functionsBaseUrl":"","supabaseUrl":"","supabaseAnonKey":"","providerId":""})",
         "duplicate"},
        {"[]", "object"},
        {"{", "parse"},
    };
    for (const auto& [document, mentioned] : cases) {
        auto config = pro::parse_config(document);
        ASSERT_FALSE(config.ok()) << document;
        // rfind with position 0 can match only at the start, so this is a prefix check.
        EXPECT_EQ(config.error().rfind("parse Pro configuration: ", 0), 0u) << config.error();
        EXPECT_NE(config.error().find(mentioned), std::string::npos) << config.error();
    }
}

TEST(ProConfig, the_url_rule) {
    const std::pair<const char*, bool> cases[] = {
        {"https://api.example.com", true},
        {"https://api.example.com/functions/v1", true},
        {"http://localhost:8080", true},
        {"http://LOCALHOST:8080", true},
        {"http://127.0.0.1:1", true},
        {"http://[::1]:9", true},
        {"http://example.com", false},
        {"http://127.0.0.2", false},
        {"https://api.example.INVALID", false},
        {"https://user@api.example.com", false},
        {"https://:pw@api.example.com", false},
        {"ftp://api.example.com", false},
        {"file:///etc/passwd", false},
        {"not a url", false},
        {"", false},
    };
    for (const auto& [url, usable] : cases) EXPECT_EQ(pro::url_is_usable(url), usable) << url;
}

// Each bad document spoils one value and keeps the other four good, so each value's check is
// proved by itself. They must still parse, because value() is taken from the result; the refusal
// comes from config_is_usable. The blank provider is a single space, which parsing trims to an
// empty string.
TEST(ProConfig, every_value_must_be_present_for_the_configuration_to_be_usable) {
    const std::string good = "https://x.example.com";
    EXPECT_TRUE(
        pro::config_is_usable(pro::parse_config(document_with(good, good, good, "k")).value()));
    const std::string cases[] = {
        document_with("http://x.example.com", good, good, "k"),
        document_with(good, "", good, "k"),
        document_with(good, good, "https://a.invalid", "k"),
        document_with(good, good, good, ""),
        document_with(good, good, good, "k", " "),
    };
    for (const auto& document : cases) {
        EXPECT_FALSE(pro::config_is_usable(pro::parse_config(document).value())) << document;
    }
}

TEST(ProConfig, the_embedded_document_is_a_configuration_naming_the_provider) {
#ifdef PRIOMARK_TEST_HOOKS
    // A document set by an earlier test would stand in for the embedded one, so it is cleared
    // before loading.
    pro::set_endpoint_document_for_tests(std::nullopt);
#endif
    auto config = pro::load_config();
    ASSERT_TRUE(config.ok()) << config.error();
    EXPECT_EQ(config->providerId, "priomark");
    std::string document = pro::endpoint_document();
    EXPECT_EQ(document.rfind("{\n  \"$comment\": ", 0), 0u);
    EXPECT_EQ(document.back(), '\n');
}

// Spaces and tabs around the number and one leading plus are allowed. The largest 64-bit value is
// kept, and one more gives no value instead of wrapping round to 0. The date form of the header
// also gives no value, so a caller must cope with a missing delay.
TEST(RetryAfter, plain_decimal_seconds_only) {
    const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
        {"120", 120},
        {"  120 ", 120},
        {"\t7\t", 7},
        {"+5", 5},
        {"0", 0},
        {"18446744073709551615", UINT64_MAX},
        {"18446744073709551616", std::nullopt},
        {"-5", std::nullopt},
        {"+", std::nullopt},
        {"", std::nullopt},
        {"10s", std::nullopt},
        {"1 0", std::nullopt},
        {"Wed, 21 Oct 2015 07:28:00 GMT", std::nullopt},
        {"5\x01", std::nullopt},
    };
    for (const auto& [value, seconds] : cases) {
        EXPECT_EQ(pro::parse_retry_after(value), seconds) << value;
    }
}

// The error code is either the "error" string itself or the "code" string inside an "error"
// object, and it is returned untrimmed. A body can be valid JSON and still have no code, as with a
// numeric one, so the two readers are checked separately.
TEST(HttpReply, json_and_error_code_readers) {
    const std::tuple<const char*, bool, std::optional<std::string>> cases[] = {
        {R"({"error":" token revoked "})", true, " token revoked "},
        {R"({"error":{"code":"REVOKED"}})", true, "REVOKED"},
        {R"({"error":{"code":5}})", true, std::nullopt},
        {R"({"message":"x"})", true, std::nullopt},
        {R"( {"error":"a"} )", true, "a"},
        {R"({"error":"a"} trailing)", false, std::nullopt},
        {"plain text", false, std::nullopt},
        {"", false, std::nullopt},
    };
    for (const auto& [body, is_json, code] : cases) {
        pro::HttpReply reply{200, body, std::nullopt};
        EXPECT_EQ(reply.json().has_value(), is_json) << body;
        EXPECT_EQ(reply.error_code(), code) << body;
    }
    // Unlike error_code, json_string trims, and it treats a blank string as absent. An array also
    // gives no value, where indexing it by key directly would throw.
    EXPECT_EQ(pro::json_string(nlohmann::json{{"a", "  x "}}, "a"), "x");
    EXPECT_EQ(pro::json_string(nlohmann::json{{"a", "  "}}, "a"), std::nullopt);
    EXPECT_EQ(pro::json_string(nlohmann::json{{"a", 1}}, "a"), std::nullopt);
    EXPECT_EQ(pro::json_string(nlohmann::json::array(), "a"), std::nullopt);
}

TEST(ReadReply, bodies_up_to_two_mebibytes_are_read_and_one_byte_more_is_refused) {
    test_net::FakeServer server;
    const std::string exact(pro::MAX_REPLY_BYTES, 'a');
    // Cut after 1000 bytes, neither piece of this body exceeds the limit by itself; only their sum
    // does. The streamed case therefore fails if the reader checks pieces instead of the running
    // total.
    const std::string over(pro::MAX_REPLY_BYTES + 1, 'a');
    struct Case {
        Reply reply;
        bool accepted;
    };
    std::vector<Case> cases = {
        {Reply::json(200, exact), true},
        {Reply::streamed(200, {exact.substr(0, 1000), exact.substr(1000)}), true},
        {Reply::json(500, over), false},
        {Reply::streamed(200, {over.substr(0, 1000), over.substr(1000)}), false},
    };
    pro::Client client = pro::http_client();
    for (auto& c : cases) {
        // The handler borrows c by reference, which stays valid because cases is not resized
        // during the loop.
        server.respond([&](const test_net::ReceivedRequest&) { return c.reply; });
        auto reply = pro::post_json(client, server.url() + "/x", "{}", "do the thing");
        if (c.accepted) {
            ASSERT_TRUE(reply.ok()) << reply.error();
            EXPECT_EQ(reply->body.size(), pro::MAX_REPLY_BYTES);
        } else {
            ASSERT_FALSE(reply.ok());
            // The 500 reply gives this same message, so the size limit counts whatever the status
            // is.
            EXPECT_EQ(reply.error(), "do the thing: the reply was larger than any valid answer.");
        }
    }
}

TEST(ReadReply, any_status_is_a_reply_and_transport_failures_carry_the_label) {
    test_net::FakeServer server;
    Reply redirect = Reply::json(302, "{}");
    // The extra header lines are appended to the raw head, hence the leading line break. Following
    // the redirect would lead to port 1 instead of returning the 302, so the checks below show
    // that the client hands redirects back to the caller.
    redirect.head += "\r\nLocation: http://127.0.0.1:1/elsewhere\r\nRetry-After: +9";
    Reply not_utf8 = Reply::json(200, "\xff\xfe");
    server.respond_in_turn({redirect, not_utf8});
    pro::Client client = pro::http_client();
    auto reply = pro::post_json(client, server.url() + "/x", "{}", "label");
    ASSERT_TRUE(reply.ok()) << reply.error();
    EXPECT_EQ(reply->status, 302);
    EXPECT_EQ(reply->retry_after, 9u);
    EXPECT_EQ(server.requests().size(), 1u);

    auto bad = pro::post_json(client, server.url() + "/x", "{}", "label");
    ASSERT_FALSE(bad.ok());
    // The byte 0xFF cannot occur in UTF-8, so this body is refused although its status is 200.
    EXPECT_EQ(bad.error(), "label: reply was not UTF-8.");

    auto refused = pro::post_json(client, "http://127.0.0.1:1/x", "{}", "label");
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error().rfind("label: ", 0), 0u);
    // The rest of the text depends on the system, so only its presence is required: "label: " is 7
    // characters long, and more must follow.
    EXPECT_GT(refused.error().size(), 7u);
}

TEST(Requests, each_kind_carries_its_url_headers_and_compact_body) {
    test_pro::FakeProService service;
    // A supabase address with trailing slashes still gives one "/" before "auth".
    std::string doc =
        document_with(service.config().gatewayBaseUrl, service.config().functionsBaseUrl + "/",
                      service.config().supabaseUrl + "//", test_pro::ANON_KEY);
    auto config = pro::parse_config(doc).value();
    // The replies are dropped on purpose, since the requests recorded by the fake service are what
    // is checked.
    pro::Client client = pro::http_client();
    (void)pro::post_auth(client, config, "recover", {{"email", "a@b.co"}});
    (void)pro::post_function(client, config, "account-status", {{"b", 1}, {"a", "x"}}, "label");
    (void)pro::post_json(client, config.gatewayBaseUrl + "/v1/auth/challenge", "{\"k\":1}", "l");
    auto requests = service.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].target, "/auth/v1/recover");
    EXPECT_EQ(requests[0].header("apikey"), test_pro::ANON_KEY);
    // The three kinds differ in how they carry the key: auth calls send it as apikey, function
    // calls as a bearer token, and a plain post_json sends no apikey header.
    EXPECT_FALSE(requests[0].has_header("authorization"));
    EXPECT_EQ(requests[0].body, R"({"email":"a@b.co"})");
    EXPECT_EQ(requests[1].target, "/functions/v1/account-status");
    EXPECT_EQ(requests[1].header("authorization"), "Bearer " + test_pro::ANON_KEY);
    // The keys were given as b, a but arrive sorted, because the JSON library's default object
    // type orders them by name.
    EXPECT_EQ(requests[1].body, R"({"a":"x","b":1})");
    EXPECT_EQ(requests[2].target, "/gw/v1/auth/challenge");
    EXPECT_FALSE(requests[2].has_header("apikey"));
    EXPECT_FALSE(requests[2].has_header("user-agent"));
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "POST");
        EXPECT_EQ(request.header("content-type"), "application/json");
    }
}

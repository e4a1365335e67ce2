/*
 * Posts requests with net::post and checks the exchange that comes back: status and body when a
 * reply was read, a failure with its kind when not. Most tests give a scripted loopback server its
 * handler, post, and then compare the exchange with the handler's reply or with the requests the
 * server recorded. An error status such as 503 is still an exchange that succeeded, with an empty
 * body. NoReply stands for an exchange that ended before the server's head was read, BodyRead for
 * one that broke after it. The proxy tests change environment variables of the whole process and
 * take them back before checking the result.
 */
#include "net/http.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "net/fake_server.h"

using namespace std::chrono_literals;
using test_net::FakeServer;
using test_net::Reply;

namespace {

// The body is 5002 bytes, 5000 letters and the two UTF-8 bytes of one accented letter, so a length
// counted in characters would cut it short and show in the comparison. Tests about timeouts
// replace the 5 s limit with a shorter one.
net::Request request_to(const std::string& url) {
    net::Request request;
    request.url = url;
    request.headers = {{"content-type", "application/json"}, {"x-api-key", "k-123"}};
    request.body = std::string(5000, 'b') + "\xc3\xa9";
    request.timeout = 5s;
    return request;
}

// A port nobody listens on: bound, then closed.
int closed_port() {
    int port;
    {
        // The inner block destroys the server before the return, so the number outlives its
        // listener.
        FakeServer server;
        port = server.port();
    }
    return port;
}

}  // namespace

TEST(Http, sends_the_request_exactly_and_reads_the_reply) {
    FakeServer server;
    server.respond([](const test_net::ReceivedRequest&) { return Reply::json(200, "{\"a\":1}"); });
    auto exchange = net::post(request_to(server.url() + "/v1/x?y=1"));
    ASSERT_TRUE(exchange.ok()) << exchange.failure->text;
    EXPECT_EQ(exchange.status, 200);
    EXPECT_EQ(exchange.body, "{\"a\":1}");
    auto seen = server.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "POST");
    EXPECT_EQ(seen[0].target, "/v1/x?y=1");
    EXPECT_EQ(seen[0].header("content-type"), "application/json");
    EXPECT_EQ(seen[0].header("x-api-key"), "k-123");
    // An HTTP client may announce a large body with "Expect: 100-continue" and wait for the
    // server's go-ahead; here the body has to go out without that wait.
    EXPECT_FALSE(seen[0].has_header("expect"));
    EXPECT_EQ(seen[0].body, std::string(5000, 'b') + "\xc3\xa9");
}

TEST(Http, error_statuses_end_at_the_head_and_redirects_are_not_followed) {
    FakeServer server;
    for (int status : {302, 401, 429, 503}) {
        // The body is really sent, so the empty exchange body below shows that it was dropped and
        // not merely absent.
        Reply reply = Reply::json(status, "{\"secret\":\"do not read\"}");
        // Reply.head carries no closing blank line, so another header can simply be appended.
        // Following this redirect would lead to port 1 and could not end with status 302.
        if (status == 302) reply.head += "\r\nLocation: http://127.0.0.1:1/elsewhere";
        server.respond([reply](const test_net::ReceivedRequest&) { return reply; });
        auto exchange = net::post(request_to(server.url()));
        ASSERT_TRUE(exchange.ok()) << status << ": " << exchange.failure->text;
        EXPECT_EQ(exchange.status, status);
        EXPECT_EQ(exchange.body, "");
    }
    // One request per status: a retry after 429 or 503 would raise the count.
    EXPECT_EQ(server.requests().size(), 4u);
}

TEST(Http, bodies_are_bounded) {
    FakeServer server;
    auto request = request_to(server.url());
    // The bound is inclusive. 1000 bytes pass and 1001 fail, both with a declared length and when
    // the size only adds up while streaming: 600 + 400 against 600 + 401.
    request.max_body_bytes = 1000;
    struct Case {
        Reply reply;
        bool too_large;
    };
    std::vector<Case> cases = {
        {Reply::json(200, std::string(1000, 'x')), false},
        {Reply::json(200, std::string(1001, 'x')), true},
        {Reply::streamed(200, {std::string(600, 'x'), std::string(400, 'x')}), false},
        {Reply::streamed(200, {std::string(600, 'x'), std::string(401, 'x')}), true},
    };
    // A declared length past the bound is refused before any body byte arrives.
    Reply declared = Reply::json(200, "");
    // The head promises 1001 bytes and no chunk follows, so TooLarge can come only from the
    // declared length.
    declared.head = "HTTP/1.1 200 OK\r\nContent-Length: 1001\r\nConnection: close";
    declared.chunks = {};
    cases.push_back({declared, true});
    for (const auto& c : cases) {
        server.respond([&](const test_net::ReceivedRequest&) { return c.reply; });
        auto exchange = net::post(request);
        if (c.too_large) {
            ASSERT_FALSE(exchange.ok());
            EXPECT_EQ(exchange.failure->kind, net::FailureKind::TooLarge);
        } else {
            ASSERT_TRUE(exchange.ok()) << exchange.failure->text;
            EXPECT_EQ(exchange.body.size(), 1000u);
        }
    }
}

TEST(Http, failures_tell_whether_a_reply_arrived) {
    FakeServer server;
    auto request = request_to(server.url());
    request.timeout = 300ms;

    Reply slow = Reply::json(200, "{}");
    // The server holds the head back for 30 s, a hundred times the client's 300 ms, so the
    // client's limit ends the exchange. The connection had been made, which is why connect_failed
    // stays false.
    slow.before_head = 30s;
    server.respond([&](const test_net::ReceivedRequest&) { return slow; });
    auto timed_out = net::post(request);
    ASSERT_FALSE(timed_out.ok());
    EXPECT_EQ(timed_out.failure->kind, net::FailureKind::NoReply);
    EXPECT_FALSE(timed_out.failure->connect_failed);

    Reply cut = Reply::streamed(200, {"{\"a\":", "1}"});
    // The connection closes after the first piece, before the chunked body is complete, so the
    // client can tell a cut body from a finished one.
    cut.close_after_chunks = 1;
    server.respond([&](const test_net::ReceivedRequest&) { return cut; });
    auto broken = net::post(request_to(server.url()));
    ASSERT_FALSE(broken.ok());
    EXPECT_EQ(broken.failure->kind, net::FailureKind::BodyRead);

    // The head comes at once and the body never finishes within the limit. The limit is
    // generous so that a busy machine still delivers the head in time.
    Reply dribble = Reply::streamed(200, {"{", "}"});
    // The pause after the first piece outlasts the 1.5 s limit. This is a timeout like the first
    // case, yet its kind is BodyRead: the kind depends on how far the reply had come.
    dribble.between_chunks = 30s;
    server.respond([&](const test_net::ReceivedRequest&) { return dribble; });
    auto slow_request = request_to(server.url());
    slow_request.timeout = 1500ms;
    auto stalled = net::post(slow_request);
    ASSERT_FALSE(stalled.ok());
    EXPECT_EQ(stalled.failure->kind, net::FailureKind::BodyRead);

    auto refused = net::post(request_to("http://127.0.0.1:" + std::to_string(closed_port())));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.failure->kind, net::FailureKind::NoReply);
    EXPECT_TRUE(refused.failure->connect_failed);
    EXPECT_FALSE(refused.failure->text.empty());
}

TEST(Http, a_self_signed_server_fails_peer_verification) {
    FakeServer server(/*tls=*/true);
    server.respond([](const test_net::ReceivedRequest&) { return Reply::json(200, "{}"); });
    auto exchange = net::post(request_to(server.url()));
    ASSERT_FALSE(exchange.ok());
    EXPECT_EQ(exchange.failure->kind, net::FailureKind::NoReply);
    EXPECT_FALSE(exchange.failure->connect_failed);
    // The certificate is checked before anything is sent over the connection, so the server never
    // sees the request or its key header.
    EXPECT_TRUE(server.requests().empty());
}

TEST(Http, only_http_and_https_are_spoken) {
    auto exchange = net::post(request_to("file:///etc/passwd"));
    ASSERT_FALSE(exchange.ok());
    EXPECT_EQ(exchange.failure->kind, net::FailureKind::NoReply);
}

TEST(Http, loopback_requests_bypass_proxies) {
    FakeServer server;
    server.respond([](const test_net::ReceivedRequest&) { return Reply::json(200, "{}"); });
    // A proxy that refuses everything: a loopback request must not try it.
    std::string proxy = "http://127.0.0.1:" + std::to_string(closed_port());
    setenv("http_proxy", proxy.c_str(), 1);
    // An inherited exemption list could keep the proxy out of play and let the test pass for the
    // wrong reason, so it is overwritten too.
    setenv("no_proxy", "", 1);
    auto exchange = net::post(request_to(server.url()));
    // Both variables go before the check, so later tests in this process do not inherit them.
    unsetenv("http_proxy");
    unsetenv("no_proxy");
    EXPECT_TRUE(exchange.ok()) << exchange.failure->text;
}

TEST(Http, a_proxy_tunnel_reply_is_not_taken_for_the_server_reply) {
    // The proxy opens the tunnel ("200 Connection established") and then closes it, so the
    // TLS handshake with the server fails: that is a failure to reach the server, never a
    // reply of the server with some status.
    FakeServer proxy;
    proxy.respond([](const test_net::ReceivedRequest&) {
        Reply reply;
        reply.head = "HTTP/1.1 200 Connection established";
        return reply;
    });
    setenv("https_proxy", proxy.url().c_str(), 1);
    setenv("no_proxy", "", 1);
    // The .invalid domain is reserved and never resolves, so the name has to reach the proxy
    // unresolved. The port 443 in the CONNECT target is the https default.
    auto exchange = net::post(request_to("https://vendor.invalid/v1/x"));
    unsetenv("https_proxy");
    unsetenv("no_proxy");
    auto seen = proxy.requests();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].method, "CONNECT");
    EXPECT_EQ(seen[0].target, "vendor.invalid:443");
    ASSERT_FALSE(exchange.ok()) << "status " << exchange.status;
    EXPECT_EQ(exchange.failure->kind, net::FailureKind::NoReply);
    EXPECT_EQ(exchange.status, 0);
}

TEST(Http, status_texts) {
    EXPECT_EQ(net::status_text(401), "401 Unauthorized");
    EXPECT_EQ(net::status_text(429), "429 Too Many Requests");
    EXPECT_EQ(net::status_text(302), "302 Found");
    EXPECT_EQ(net::status_text(599), "599 <unknown status code>");
}

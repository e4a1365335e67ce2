// Browser sign-in: a fake browser follows the authorize address to the loopback listener.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "pro/auth_rules.h"
#include "pro/credential_store.h"
#include "pro/oauth.h"
#include "pro/pro_fixture.h"

using Json = nlohmann::json;

namespace {

// Opens a connection to the listener, sends `request` (unless closed early) and reads
// the whole answer.
std::string browse(int port, const std::string& request, bool read_answer = true) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return "";
    }
    if (!request.empty()) (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    if (read_answer) {
        char buffer[4096];
        ssize_t n;
        while ((n = ::recv(fd, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, n);
    }
    ::close(fd);
    return answer;
}

std::string get(const std::string& target) {
    return "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

bool shows(const std::string& answer, const char* message) {
    return answer == pro::page_response(message);
}

std::string query_value(const std::string& url, const std::string& key) {
    std::size_t at = url.find("&" + key + "=");
    if (at == std::string::npos) at = url.find("?" + key + "=");
    if (at == std::string::npos) return "";
    std::size_t start = at + key.size() + 2;
    return pro::percent_decode(url.substr(start, url.find('&', start) - start));
}

struct Listener {
    pro::OauthStart start;
    pro::CancelFlag flag = std::make_shared<std::atomic<bool>>(false);
    std::future<pm::Result<std::string>> waiting;
    explicit Listener(pro::WaitLimits limits = {}) {
        start = pro::begin("https://acct.example.com/", "apple", std::vector<std::uint8_t>(32, 1),
                           std::vector<std::uint8_t>(32, 2))
                    .value();
        waiting = std::async(std::launch::async,
                             [this, limits] { return pro::wait_for_code(start, flag, limits); });
    }
    std::string callback(const std::string& query) {
        return browse(start.port, get("/callback?" + query));
    }
};

}  // namespace

TEST(OauthStart, the_authorize_address_carries_the_redirect_challenge_and_state) {
    auto start = pro::begin("https://acct.example.com//", "apple", std::vector<std::uint8_t>(32, 1),
                            std::vector<std::uint8_t>(32, 2));
    ASSERT_TRUE(start.ok()) << start.error();
    EXPECT_EQ(start->code_verifier, "AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE");
    EXPECT_EQ(start->state.size(), 43u);
    EXPECT_EQ(start->authorize_url,
              "https://acct.example.com/auth/v1/"
              "authorize?provider=apple&redirect_to=http%3A%2F%2F127.0.0.1%3A" +
                  std::to_string(start->port) +
                  "%2Fcallback&code_challenge=" + pro::code_challenge(start->code_verifier) +
                  "&code_challenge_method=s256&state=" + start->state);
    // RFC 7636, appendix B.
    EXPECT_EQ(pro::code_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    // The listener is on loopback only and is not inherited by child processes.
    sockaddr_in address{};
    socklen_t length = sizeof address;
    getsockname(start->listener, reinterpret_cast<sockaddr*>(&address), &length);
    EXPECT_EQ(ntohl(address.sin_addr.s_addr), INADDR_LOOPBACK);
    EXPECT_TRUE(fcntl(start->listener, F_GETFD) & FD_CLOEXEC);
}

TEST(OauthStart, percent_encoding_and_decoding) {
    EXPECT_EQ(pro::percent_encode("aZ09-._~ :/é"), "aZ09-._~%20%3A%2F%C3%A9");
    const std::pair<const char*, const char*> cases[] = {
        {"a%2Bb+c", "a+b c"}, {"%41%4a%4A", "AJJ"}, {"100%", "100%"},
        {"%4", "%4"},         {"%zz", "%zz"},       {"%FF", "\xEF\xBF\xBD"},
    };
    for (const auto& [encoded, decoded] : cases) EXPECT_EQ(pro::percent_decode(encoded), decoded);
}

TEST(BrowserCallback, answers_that_do_not_count_keep_the_wait_going) {
    const std::string others[] = {
        get("/favicon.ico"), get("/"), get("/callback"), get("/other?code=x&state=y"), "", "\r\n",
    };
    Listener listener(pro::WaitLimits{std::chrono::seconds(60), std::chrono::milliseconds(20),
                                      std::chrono::milliseconds(200)});
    for (const auto& request : others) {
        EXPECT_TRUE(shows(browse(listener.start.port, request), pro::NEUTRAL_PAGE)) << request;
    }
    const std::string state = listener.start.state;
    for (std::string query : {"code=c&state=wrong", "code=c&state=", "error=x&state=nope", "x=1"}) {
        EXPECT_TRUE(shows(listener.callback(query), pro::NEUTRAL_PAGE)) << query;
    }
    // A browser that leaves before reading its page does not end the wait (or the app).
    browse(listener.start.port, get("/callback?state=wrong"), false);
    EXPECT_TRUE(shows(listener.callback("code=first&code=a%2Bb+c&state=x&state=" + state),
                      pro::SUCCESS_PAGE));
    auto code = listener.waiting.get();
    ASSERT_TRUE(code.ok()) << code.error();
    EXPECT_EQ(*code, "a+b c");
}

TEST(BrowserCallback, callbacks_that_end_the_wait) {
    struct Case {
        std::string query;  // "{state}" stands for the expected state
        const char* page;
        std::string outcome;
    };
    const Case cases[] = {
        {"code=abc", pro::SUCCESS_PAGE, "abc"},
        {"state={state}&code=abc", pro::SUCCESS_PAGE, "abc"},
        {"error=access_denied", pro::FAILURE_PAGE, pro::NO_MATCH},
        {"state={state}&error_description=", pro::FAILURE_PAGE, pro::NO_MATCH},
        {"state={state}&code=", pro::FAILURE_PAGE, pro::NO_MATCH},
        {"state={state}", pro::FAILURE_PAGE, pro::NO_MATCH},
    };
    for (const auto& c : cases) {
        Listener listener;
        std::string query = c.query;
        if (auto at = query.find("{state}"); at != std::string::npos) {
            query.replace(at, 7, listener.start.state);
        }
        EXPECT_TRUE(shows(listener.callback(query), c.page)) << query;
        auto result = listener.waiting.get();
        EXPECT_EQ(result.ok() ? result.value() : result.error(), c.outcome) << query;
    }
}

TEST(BrowserCallback, a_long_request_line_is_cut_and_a_silent_connection_times_out) {
    Listener listener(pro::WaitLimits{std::chrono::seconds(60), std::chrono::milliseconds(20),
                                      std::chrono::milliseconds(100)});
    // Nothing sent: the neutral page once the read limit passes, and the wait goes on.
    EXPECT_TRUE(shows(browse(listener.start.port, ""), pro::NEUTRAL_PAGE));
    std::string prefix = "GET /callback?code=";
    std::string line = prefix + std::string(9000, 'a') + " HTTP/1.1\r\n\r\n";
    EXPECT_TRUE(shows(browse(listener.start.port, line), pro::SUCCESS_PAGE));
    auto code = listener.waiting.get();
    ASSERT_TRUE(code.ok());
    EXPECT_EQ(code->size(), 8192 - prefix.size());
}

TEST(BrowserCallback, the_wait_ends_at_its_deadline_or_when_cancelled) {
    Listener timed(pro::WaitLimits{std::chrono::milliseconds(200), std::chrono::milliseconds(20),
                                   std::chrono::milliseconds(100)});
    EXPECT_EQ(timed.waiting.get().error(), pro::SIGN_IN_TIMED_OUT);

    Listener cancelled;
    cancelled.flag->store(true);
    EXPECT_EQ(cancelled.waiting.get().error(), pro::SIGN_IN_CANCELLED_TEXT);
}

namespace {

struct BrowserSignIn : test_pro::ProFixture {
    std::promise<std::string> opened;
    std::vector<std::thread> browsers;
    ~BrowserSignIn() override {
        for (auto& b : browsers) b.join();
        pro::set_browser_for_tests(std::nullopt);
    }
    // A browser that only reports the address it was given.
    void idle_browser() {
        pro::set_browser_for_tests([this](const std::string& url) {
            opened.set_value(url);
            return pm::ok();
        });
    }
};

}  // namespace

TEST_F(BrowserSignIn, the_code_is_exchanged_with_the_verifier_and_the_computer_enrolled) {
    std::promise<std::string> page;
    pro::set_browser_for_tests([&](const std::string& url) {
        service.remember_authorize(url);
        std::string redirect = query_value(url, "redirect_to");
        std::string state = query_value(url, "state");
        int port = std::stoi(redirect.substr(std::string("http://127.0.0.1:").size()));
        browsers.emplace_back([&page, port, state, this] {
            browse(port, get("/favicon.ico"));
            page.set_value(browse(port, get("/callback?code=" + service.issued_code +
                                            "&state=" + pro::percent_encode(state))));
        });
        return pm::ok();
    });
    auto summary = ai_test::call("ai_pro_sign_in_with_apple", Json::object());
    ASSERT_TRUE(summary.ok()) << summary.error();
    EXPECT_EQ(summary.value()["signedIn"], true);
    EXPECT_EQ(summary.value()["email"], "ada@example.com");
    EXPECT_TRUE(shows(page.get_future().get(), pro::SUCCESS_PAGE));
    auto token = service.requests_to("/auth/v1/token");
    ASSERT_EQ(token.size(), 1u);
    EXPECT_EQ(token[0].target, "/auth/v1/token?grant_type=pkce");
    EXPECT_EQ(token[0].body.rfind(R"({"auth_code":"auth-code-1","code_verifier":")", 0), 0u);
    EXPECT_TRUE(service.faults().empty()) << service.faults()[0];
    EXPECT_NE(stored(pro::CREDENTIAL), std::nullopt);
}

TEST_F(BrowserSignIn, cancelling_or_starting_another_ends_a_waiting_sign_in) {
    idle_browser();
    auto first = std::async(std::launch::async, [] {
        return ai_test::call("ai_pro_sign_in_with_apple", Json::object());
    });
    opened.get_future().get();
    opened = std::promise<std::string>();
    auto second = std::async(std::launch::async, [] {
        return ai_test::call("ai_pro_sign_in_with_apple", Json::object());
    });
    EXPECT_EQ(first.get().error(), pro::SIGN_IN_CANCELLED_TEXT);
    opened.get_future().get();
    ASSERT_TRUE(ai_test::call("ai_pro_cancel_sign_in", Json::object()).ok());
    EXPECT_EQ(second.get().error(), pro::SIGN_IN_CANCELLED_TEXT);
    // With nothing waiting, a cancel does nothing and answers null.
    EXPECT_EQ(ai_test::call("ai_pro_cancel_sign_in", Json::object()).value(), nullptr);
    EXPECT_TRUE(service.requests().empty());
}

TEST_F(BrowserSignIn, a_browser_that_cannot_be_opened_ends_the_sign_in) {
    pro::set_browser_for_tests(
        [](const std::string&) { return pm::Status(pm::err("no browser")); });
    auto result = ai_test::call("ai_pro_sign_in_with_apple", Json::object());
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "open the system browser: no browser");
}

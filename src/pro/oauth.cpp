/*
 * Signs in through the system browser and receives the answer on a loopback port of this computer.
 * begin opens the listener and builds the authorize address from its port, a verifier and a state;
 * wait_for_code then serves connections one at a time until one carries a code or a failure. The
 * code and the verifier are traded for a session token, which enrols this computer. The listener
 * has to exist before the browser opens, and the same OauthStart must serve the wait and the
 * trade. Cancelling works through a shared flag in one global slot, which a newer sign-in takes
 * over.
 */
#include "pro/oauth.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>

#include "ai/text.h"
#include "core/utf8.h"
#include "net/url.h"
#include "pro/auth_rules.h"
#include "process.h"

namespace pro {

namespace {

using Clock = std::chrono::steady_clock;
// A client that never sends a line feed is cut off at this many kept bytes.
constexpr std::size_t REQUEST_LINE_LIMIT = 8192;

// Guards which flag is in SLOT, not the flag's value: a waiting sign-in reads its own shared copy
// without this lock.
std::mutex SLOT_MUTEX;
CancelFlag SLOT;

#ifdef PRIOMARK_TEST_HOOKS
std::mutex HOOK_MUTEX;
std::optional<BrowserOpener> BROWSER_OVERRIDE;
std::optional<WaitLimits> LIMITS_OVERRIDE;
#endif

WaitLimits wait_limits() {
#ifdef PRIOMARK_TEST_HOOKS
    std::lock_guard lock(HOOK_MUTEX);
    if (LIMITS_OVERRIDE) return *LIMITS_OVERRIDE;
#endif
    return {};
}

std::string system_error(int code) {
    return process::os_error_text(code);
}

// A null flag counts as not cancelled.
bool is_cancelled(const CancelFlag& flag) {
    return flag && flag->load();
}

void wipe(std::string& text) {
    if (!text.empty()) explicit_bzero(text.data(), text.size());
}

// A failed write (the browser already gone) is ignored; MSG_NOSIGNAL keeps a closed
// connection from raising SIGPIPE in the app.
void respond(int fd, std::string_view message) {
    std::string response = page_response(message);
    std::size_t sent = 0;
    // send may accept only part of the response, so the loop goes on from the bytes already sent.
    while (sent < response.size()) {
        ssize_t n = ::send(fd, response.data() + sent, response.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        sent += static_cast<std::size_t>(n);
    }
}

// Line also covers an empty line and a stream that ended early, so the caller has to check for
// empty text. Failed means a time limit or a socket error.
enum class LineRead { Line, Failed, Cancelled };

// Reads the request line byte by byte: up to the first LF, the end of the stream or
// 8192 retained bytes, CR dropped. Each read waits at most the read limit, and the whole
// connection never outlives the sign-in's deadline or its cancel flag.
LineRead take_line(int fd, Clock::time_point deadline, const WaitLimits& limits,
                   const CancelFlag& cancelled, std::string& line) {
    std::string bytes;
    for (;;) {
        // The read limit starts afresh for each byte, but is cut to the overall deadline, so a
        // slow sender cannot stretch the sign-in.
        auto read_deadline = std::min(deadline, Clock::now() + limits.read);
        for (;;) {
            if (is_cancelled(cancelled)) return LineRead::Cancelled;
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(read_deadline - Clock::now());
            if (left.count() <= 0) return LineRead::Failed;
            pollfd p{fd, POLLIN, 0};
            // Waits in slices of at most limits.poll, so the cancel flag is looked at again
            // between them. A slice that runs out or is interrupted just goes round.
            int ready = ::poll(&p, 1, static_cast<int>(std::min(left, limits.poll).count()));
            if (ready < 0 && errno != EINTR) return LineRead::Failed;
            if (ready > 0) break;
        }
        char c = 0;
        ssize_t n = ::recv(fd, &c, 1, 0);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) return LineRead::Failed;
        // The end of the stream closes the line as a line feed does, so whatever arrived before it
        // is still judged.
        if (n == 0 || c == '\n') break;
        if (c == '\r') continue;
        bytes += c;
        if (bytes.size() >= REQUEST_LINE_LIMIT) break;
    }
    line = utf8::lossy(bytes);
    return LineRead::Line;
}

// The second word of the request line, words split by runs of white space.
std::string request_target(std::string_view line) {
    // "GET /callback?code=x HTTP/1.1" gives "GET" and "/callback?code=x", and the scan stops
    // there. With fewer than two words the result is empty, which the caller treats as an
    // unrelated request.
    std::vector<std::string_view> words;
    std::size_t pos = 0;
    while (pos < line.size() && words.size() < 2) {
        while (pos < line.size() && std::isspace(static_cast<unsigned char>(line[pos]))) ++pos;
        std::size_t start = pos;
        while (pos < line.size() && !std::isspace(static_cast<unsigned char>(line[pos]))) ++pos;
        if (pos > start) words.push_back(line.substr(start, pos - start));
    }
    return words.size() < 2 ? "" : std::string(words[1]);
}

// The default value means that this connection settled nothing and the wait goes on.
struct Handled {
    Outcome outcome = Outcome::NoAnswer;
    std::string code;
    bool cancelled = false;
};

// Reads one request, answers it with a page and reports what it means for the sign-in. The
// descriptor stays open; wait_for_code closes it.
Handled handle_connection(int fd, const OauthStart& start, Clock::time_point deadline,
                          const WaitLimits& limits, const CancelFlag& cancelled) {
    std::string line;
    LineRead read = take_line(fd, deadline, limits, cancelled, line);
    if (read == LineRead::Cancelled) return {Outcome::NoAnswer, "", true};
    if (read == LineRead::Failed || line.empty()) {
        respond(fd, NEUTRAL_PAGE);
        return {};
    }
    std::string target = request_target(line);
    std::size_t question = target.find('?');
    // Browsers also ask for things like /favicon.ico. Such a request has no query or another path,
    // gets the neutral page, and must not end the sign-in.
    if (question == std::string::npos || target.substr(0, question) != "/callback") {
        respond(fd, NEUTRAL_PAGE);
        return {};
    }
    std::optional<std::string> code, state;
    bool error = false;
    std::string_view query = std::string_view(target).substr(question + 1);
    std::size_t pos = 0;
    // Setting pos to end + 1 ends the loop after the last piece: for "code=a&state=b", 14
    // characters long, pos goes 0, 7, 15. An empty query makes one pass with an empty piece, which
    // is skipped for having no '='.
    while (pos <= query.size()) {
        std::size_t end = query.find('&', pos);
        if (end == std::string_view::npos) end = query.size();
        std::string_view piece = query.substr(pos, end - pos);
        pos = end + 1;
        std::size_t equals = piece.find('=');
        if (equals == std::string_view::npos) continue;
        std::string_view key = piece.substr(0, equals);
        std::string_view value = piece.substr(equals + 1);
        // When a key is repeated, the last value counts.
        if (key == "code") {
            code = percent_decode(value);
        } else if (key == "state") {
            state = percent_decode(value);
        } else if (key == "error" || key == "error_description") {
            // Only the presence of an error is kept; its text is neither shown nor passed on.
            error = true;
        }
    }
    Outcome outcome = judge_callback(code, state, error, start.state);
    respond(fd, outcome == Outcome::Code     ? SUCCESS_PAGE
                : outcome == Outcome::Failed ? FAILURE_PAGE
                                             : NEUTRAL_PAGE);
    // judge_callback gives Code only when a code is present and not empty, so reading *code is
    // valid here.
    Handled handled{outcome, outcome == Outcome::Code ? *code : "", false};
    // handled has its own copy by now, so these working copies can be cleared.
    if (code) wipe(*code);
    wipe(line);
    wipe(target);
    return handled;
}

}  // namespace

OauthStart::OauthStart(OauthStart&& other) noexcept {
    *this = std::move(other);
}

OauthStart& OauthStart::operator=(OauthStart&& other) noexcept {
    // Without this test a self-move would close the listener it is meant to keep.
    if (this != &other) {
        if (listener >= 0) ::close(listener);
        authorize_url = std::move(other.authorize_url);
        code_verifier = std::move(other.code_verifier);
        state = std::move(other.state);
        listener = other.listener;
        port = other.port;
        // Ownership of the socket has moved; without this the source's destructor would close the
        // listener in use here.
        other.listener = -1;
    }
    return *this;
}

OauthStart::~OauthStart() {
    if (listener >= 0) ::close(listener);
    wipe(code_verifier);
}

std::string percent_encode(std::string_view text) {
    static const char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (char ch : text) {
        // A char may be negative, which std::isalnum does not allow and which would make the HEX
        // index negative. As unsigned, '/' is 0x2F and becomes "%2F".
        auto c = static_cast<unsigned char>(ch);
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += ch;
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    return out;
}

std::string percent_decode(std::string_view text) {
    // Form encoding writes a blank as '+'; an escaped plus (%2B) stays a plus.
    std::string plain(text);
    // Has to run before the escapes are decoded: "a+b%2Bc" becomes "a b%2Bc" and then "a b+c". The
    // other way round, the escaped plus would end up as a blank.
    for (char& c : plain)
        if (c == '+') c = ' ';
    return utf8::lossy(net::percent_decode(plain));
}

// Hashes the verifier's text, not the random bytes behind it. The authorize address carries only
// this hash; the verifier itself is sent later, with the code.
std::string code_challenge(std::string_view verifier) {
    auto digest = sha256(verifier);
    return base64url(digest.data(), digest.size());
}

pm::Result<OauthStart> begin(std::string_view base_url, std::string_view provider,
                             const std::vector<std::uint8_t>& verifier_bytes,
                             const std::vector<std::uint8_t>& state_bytes) {
    // start owns the socket as soon as it is opened, so every error return below closes it.
    OauthStart start;
    start.listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (start.listener < 0) return pm::err("open a local sign-in port: " + system_error(errno));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    // Bound to loopback, so other machines cannot connect to the port.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free one; getsockname below finds out which.
    address.sin_port = 0;
    // Once listen has succeeded, the system queues connections, so a callback that comes before
    // the first accept is not lost.
    if (::bind(start.listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(start.listener, 16) != 0) {
        return pm::err("open a local sign-in port: " + system_error(errno));
    }
    socklen_t length = sizeof address;
    if (::getsockname(start.listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return pm::err("read the local sign-in port: " + system_error(errno));
    }
    start.port = ntohs(address.sin_port);
    start.code_verifier = base64url(verifier_bytes.data(), verifier_bytes.size());
    start.state = base64url(state_bytes.data(), state_bytes.size());
    std::string redirect = "http://127.0.0.1:" + std::to_string(start.port) + "/callback";
    // Trailing slashes are cut so that the path does not start with two. The redirect is
    // percent-encoded to stay a single parameter despite its own ':' and '/'.
    start.authorize_url = std::string(without_trailing_slashes(base_url)) +
                          "/auth/v1/authorize?provider=" + percent_encode(provider) +
                          "&redirect_to=" + percent_encode(redirect) +
                          "&code_challenge=" + percent_encode(code_challenge(start.code_verifier)) +
                          "&code_challenge_method=s256&state=" + percent_encode(start.state);
    return start;
}

Outcome judge_callback(const std::optional<std::string>& code,
                       const std::optional<std::string>& state, bool error,
                       std::string_view expected_state) {
    // Tested first, so a callback that belongs to another sign-in can neither complete this one
    // nor end it, even if it carries an error.
    if (state && *state != expected_state) return Outcome::NoAnswer;
    // An error outweighs a code in the same callback.
    if (error) return Outcome::Failed;
    if (code && !code->empty()) return Outcome::Code;
    // A matching state without a usable code is this sign-in's answer, and a failed one. With
    // neither of them the request says nothing, and the wait goes on.
    return state ? Outcome::Failed : Outcome::NoAnswer;
}

// The message goes into the HTML unescaped, so it has to be fixed text like the page constants
// respond is given. Content-Length counts the body's bytes, so it is taken after the body is
// complete.
std::string page_response(std::string_view message) {
    std::string body = std::string(
                           "<!doctype html><meta charset=\"utf-8\"><title>Priomark AI</title>"
                           "<body style=\"font-family:system-ui;padding:3rem;text-align:"
                           "center\"><p>") +
                       std::string(message) + "</p></body>";
    return "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
           std::to_string(body.size()) +
           "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n" + body;
}

pm::Result<std::string> wait_for_code(const OauthStart& start, const CancelFlag& cancelled,
                                      const WaitLimits& limits) {
    // Measured on the steady clock, so setting the system time does not shorten or lengthen the
    // wait.
    auto deadline = Clock::now() + limits.overall;
    // Catches a cancel that came while the browser was being opened.
    if (is_cancelled(cancelled)) return pm::err(SIGN_IN_CANCELLED_TEXT);
    for (;;) {
        if (Clock::now() >= deadline) return pm::err(SIGN_IN_TIMED_OUT);
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        pollfd p{start.listener, POLLIN, 0};
        // The wait is at least 1 ms: with 0.4 ms left the cast gives 0, and poll would return at
        // once and spin until the deadline.
        int ready = ::poll(
            &p, 1,
            static_cast<int>(std::max<std::int64_t>(1, std::min(left, limits.poll).count())));
        if (ready < 0 && errno != EINTR) {
            return pm::err("wait for the sign-in answer: " + system_error(errno));
        }
        if (ready <= 0) {
            if (is_cancelled(cancelled)) return pm::err(SIGN_IN_CANCELLED_TEXT);
            continue;
        }
        int fd = ::accept4(start.listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) {
            // The client gave up before it was accepted, or a signal came in. Neither says
            // anything about the sign-in, so the wait goes on.
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR ||
                errno == ECONNABORTED) {
                continue;
            }
            return pm::err("accept the sign-in answer: " + system_error(errno));
        }
        // Further connections queue while this one is read; the read limit keeps a silent client
        // from holding them up until the deadline.
        Handled handled = handle_connection(fd, start, deadline, limits, cancelled);
        ::close(fd);
        if (handled.cancelled) return pm::err(SIGN_IN_CANCELLED_TEXT);
        if (handled.outcome == Outcome::Code) return std::move(handled.code);
        if (handled.outcome == Outcome::Failed) return pm::err(NO_MATCH);
        if (is_cancelled(cancelled)) return pm::err(SIGN_IN_CANCELLED_TEXT);
    }
}

CancelFlag register_sign_in() {
    auto flag = std::make_shared<std::atomic<bool>>(false);
    std::lock_guard lock(SLOT_MUTEX);
    // Raises the flag of an earlier sign-in, so its wait ends and only the newest goes on. That
    // sign-in still holds its own reference to the flag.
    if (SLOT) SLOT->exchange(true);
    SLOT = flag;
    return flag;
}

void cancel_sign_in() {
    std::lock_guard lock(SLOT_MUTEX);
    if (SLOT) SLOT->exchange(true);
    // Empties the slot, so a second cancel has nothing left to act on.
    SLOT.reset();
}

pm::Status open_in_browser(const std::string& url) {
#ifdef PRIOMARK_TEST_HOOKS
    std::optional<BrowserOpener> opener;
    {
        // The opener is copied under the lock and called after its release, so it may itself use
        // the test setters without a deadlock.
        std::lock_guard lock(HOOK_MUTEX);
        opener = BROWSER_OVERRIDE;
    }
    if (opener) {
        auto opened = (*opener)(url);
        if (!opened.ok()) return pm::err("open the system browser: " + opened.error());
        return pm::ok();
    }
#endif
    auto opened = process::spawn_detached({"xdg-open", url});
    if (!opened.ok()) return pm::err("open the system browser: " + opened.error());
    return pm::ok();
}

#ifdef PRIOMARK_TEST_HOOKS
void set_browser_for_tests(std::optional<BrowserOpener> opener) {
    std::lock_guard lock(HOOK_MUTEX);
    BROWSER_OVERRIDE = std::move(opener);
}

void set_wait_limits_for_tests(std::optional<WaitLimits> limits) {
    std::lock_guard lock(HOOK_MUTEX);
    LIMITS_OVERRIDE = limits;
}
#endif

pm::Result<ProAccountSummary> sign_in_with_apple() {
    // Checked before registering, so an attempt without a usable configuration does not cancel a
    // sign-in already waiting.
    ProConfig config = TRY(usable_config("PRO_NOT_CONFIGURED"));
    // Registered before the port is bound and the browser opened, so a cancel pressed at
    // any moment after the click reaches this sign-in.
    CancelFlag cancelled = register_sign_in();
    auto verifier_bytes = random_bytes(32);
    auto state_bytes = random_bytes(32);
    OauthStart start = TRY(begin(config.supabaseUrl, "apple", verifier_bytes, state_bytes));
    // begin has encoded these bytes into start.code_verifier, so the raw form is no longer needed.
    explicit_bzero(verifier_bytes.data(), verifier_bytes.size());
    TRY(open_in_browser(start.authorize_url));
    std::string code = TRY(wait_for_code(start, cancelled, wait_limits()));
    ::close(start.listener);
    // Keeps the destructor of start from closing the same number again, which could by then belong
    // to another open file.
    start.listener = -1;
    Client client = http_client();
    auto reply = post_auth(client, config, "token?grant_type=pkce",
                           Json{{"auth_code", code}, {"code_verifier", start.code_verifier}});
    // Wiped before the reply is checked, so a failed trade clears it too.
    wipe(code);
    Json value = TRY(std::move(reply));
    std::string token = TRY(session_token(value, NO_MATCH));
    std::string email;
    if (value.is_object()) {
        auto user = value.find("user");
        // Enrolment goes ahead with an empty email when the reply names none.
        if (user != value.end()) email = json_string(*user, "email").value_or("");
    }
    // Held in a variable so that the token can be wiped before returning, whether enrolment worked
    // or not.
    auto summary = enrol_with_access_token(config, client, token, email);
    wipe(token);
    return summary;
}

}  // namespace pro

// The one HTTP client of the app, over libcurl.
//
// Every request has a total time limit and a bound on the reply body, follows no
// redirects unless it allows a few to https addresses, speaks only http and https, verifies the peer's certificate and name, and
// never goes through a proxy when it is addressed to this computer.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace net {

struct Header {
    std::string name;
    std::string value;
};

struct Request {
    std::string url;
    // POST unless set; a PUT carries the body the same way, a GET sends none.
    std::string method = "POST";
    // How many redirects to https addresses are followed; none by default.
    long max_https_redirects = 0;
    // Values may hold a credential: `wipe_headers` overwrites them once sent.
    std::vector<Header> headers;
    std::string body;
    std::chrono::milliseconds timeout{30000};
    std::size_t max_body_bytes = 8 * 1024 * 1024;
    // When set, a reply whose status is outside 200 to 299 ends the exchange after its
    // head: its body is never read.
    bool skip_error_bodies = true;

    void wipe_headers();
    ~Request() { wipe_headers(); }
    Request() = default;
    Request(const Request&) = default;
    Request(Request&&) = default;
    Request& operator=(const Request&) = default;
    Request& operator=(Request&&) = default;
};

enum class FailureKind {
    // The client could not be set up.
    Prepare,
    // No reply head arrived: name lookup, connection, TLS, sending, or the time limit.
    NoReply,
    // The body (declared or received) passed the bound.
    TooLarge,
    // The head arrived but receiving the body failed.
    BodyRead,
};

struct Failure {
    FailureKind kind;
    std::string text;
    // For NoReply: the connection itself could not be made (refused, unreachable, name
    // not found), which is worth trying again.
    bool connect_failed = false;
};

struct Exchange {
    std::optional<Failure> failure;
    long status = 0;
    std::string body;  // empty when the body was skipped
    // The final reply's Retry-After header value as sent, if it had one.
    std::optional<std::string> retry_after;
    bool ok() const { return !failure.has_value(); }
};

// Sends `request` (a POST unless it names another method) and waits for the whole reply or the time limit.
Exchange post(const Request& request);
// The same for a GET.
Exchange get(Request request);

// "{status} {reason}", the reason being the standard phrase for the code, or
// "<unknown status code>".
std::string status_text(long status);

}  // namespace net

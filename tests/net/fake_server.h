// A scripted HTTP server on loopback for tests: it records each request (method, path,
// headers, exact body bytes) and answers with what the test's handler returns, including
// slow, oversized and broken replies. With TLS it presents a self-signed certificate.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace test_net {

struct ReceivedRequest {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    // The value of the first header with this name (case-insensitive), or "".
    std::string header(const std::string& name) const;
    bool has_header(const std::string& name) const;
};

struct Reply {
    std::string head;                 // status line and headers, without the blank line
    std::vector<std::string> chunks;  // body pieces, sent in order
    std::chrono::milliseconds before_head{0};
    std::chrono::milliseconds between_chunks{0};
    // Closes the connection after the head and this many chunks, mid-body.
    int close_after_chunks = -1;

    // A complete reply with Content-Length and the given status and body.
    static Reply json(int status, std::string body);
    // A reply whose body goes out in chunked transfer encoding, without a declared length.
    static Reply streamed(int status, std::vector<std::string> pieces);
};

class FakeServer {
public:
    explicit FakeServer(bool tls = false);
    ~FakeServer();
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    int port() const { return port_; }
    std::string url() const;
    void respond(std::function<Reply(const ReceivedRequest&)> handler);
    // Replies to the requests in order; after the last, repeats it.
    void respond_in_turn(std::vector<Reply> replies);
    std::vector<ReceivedRequest> requests();

private:
    void serve();
    void handle(int fd);

    bool tls_;
    int listener_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::function<Reply(const ReceivedRequest&)> handler_;
    std::vector<ReceivedRequest> requests_;
    void* ssl_ctx_ = nullptr;
    std::thread thread_;
};

}  // namespace test_net

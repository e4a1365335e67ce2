/*
 * Runs a small HTTP/1.1 server on a loopback port, plain or over TLS, for tests that need a peer
 * they control. One thread accepts connections and gives each its own thread, which reads a single
 * request, records it, asks the current handler for a reply and sends that with the requested
 * delays or early cut. The handler and the recorded requests are shared with the test's thread and
 * guarded by mutex_. The stop flag is polled in the accept loop and during delays, so destruction
 * can end a reply that is still waiting.
 */
#include "net/fake_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <stdexcept>

namespace test_net {

namespace {

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Makes a fresh key and certificate for each TLS server. Subject and issuer are the same name and
// the key signs itself, so no client trusts it unless told to.
SSL_CTX* self_signed_context() {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* cert = X509_new();
    // The field counts from zero, so 2 means X.509 version 3, which extensions such as the
    // alternative name require.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), 1);
    X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert), 3600);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
    X509_set_issuer_name(cert, name);
    // The name matches, so only the missing trust makes verification fail.
    X509_EXTENSION* san =
        X509V3_EXT_conf_nid(nullptr, nullptr, NID_subject_alt_name, "IP:127.0.0.1");
    X509_add_ext(cert, san, -1);
    X509_EXTENSION_free(san);
    X509_set_pubkey(cert, key);
    // Signing comes last because the signature covers the names, dates, extension and public key
    // set above.
    X509_sign(cert, key, EVP_sha256());
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate(ctx, cert);
    SSL_CTX_use_PrivateKey(ctx, key);
    // The context holds its own references to both, so only the local ones are dropped here.
    X509_free(cert);
    EVP_PKEY_free(key);
    return ctx;
}

// Gives plain and TLS sockets the same read and write. It closes neither handle; handle() and its
// caller do that.
struct Connection {
    int fd;
    SSL* ssl = nullptr;
    long read(char* buffer, int size) {
        return ssl ? SSL_read(ssl, buffer, size) : ::recv(fd, buffer, size, 0);
    }
    // Loops because one call may take only part of the data. On a plain socket MSG_NOSIGNAL turns
    // a client that has hung up into a false return instead of a SIGPIPE that would end the test
    // program.
    bool write(const std::string& data) {
        std::size_t sent = 0;
        while (sent < data.size()) {
            long n = ssl ? SSL_write(ssl, data.data() + sent, static_cast<int>(data.size() - sent))
                         : ::send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) return false;
            sent += static_cast<std::size_t>(n);
        }
        return true;
    }
};

}  // namespace

// Returns the first match, ignoring case. A missing header and an empty one both give "", so
// has_header is needed to tell them apart.
std::string ReceivedRequest::header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (lower(key) == lower(name)) return value;
    }
    return "";
}

bool ReceivedRequest::has_header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (lower(key) == lower(name)) return true;
    }
    return false;
}

// The head stops without its closing blank line, which handle() adds when it sends it.
Reply Reply::json(int status, std::string body) {
    Reply reply;
    reply.head = "HTTP/1.1 " + std::to_string(status) +
                 " Whatever\r\nContent-Type: application/json\r\nContent-Length: " +
                 std::to_string(body.size()) + "\r\nConnection: close";
    reply.chunks.push_back(std::move(body));
    return reply;
}

// Frames each piece with its size in hexadecimal: "hello" becomes "5\r\nhello\r\n". Pieces must
// not be empty, since a size of 0 marks the end of the body.
Reply Reply::streamed(int status, std::vector<std::string> pieces) {
    Reply reply;
    reply.head = "HTTP/1.1 " + std::to_string(status) +
                 " Whatever\r\nContent-Type: application/json\r\nTransfer-Encoding: "
                 "chunked\r\nConnection: close";
    for (auto& piece : pieces) {
        char size[32];
        std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
        reply.chunks.push_back(size + piece + "\r\n");
    }
    // The end marker is a chunk of its own, so cutting the reply before it leaves the client with
    // an unfinished body.
    reply.chunks.push_back("0\r\n\r\n");
    return reply;
}

FakeServer::FakeServer(bool tls) : tls_(tls) {
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int yes = 1;
    setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 16) != 0) {
        throw std::runtime_error("fake server cannot listen");
    }
    socklen_t length = sizeof address;
    // The port was left at 0, so the system picked a free one. It has to be read back for url(),
    // and servers can run side by side without agreeing on numbers.
    getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    if (tls_) ssl_ctx_ = self_signed_context();
    respond([](const ReceivedRequest&) { return Reply::json(404, "{}"); });
    // Started last, because serve() uses the listener, the TLS context and the handler set up
    // above.
    thread_ = std::thread([this] { serve(); });
}

FakeServer::~FakeServer() {
    stop_ = true;
    // Waits for serve() and, through it, for the connection threads before the listener and the
    // TLS context they use are released.
    thread_.join();
    ::close(listener_);
    if (ssl_ctx_) SSL_CTX_free(static_cast<SSL_CTX*>(ssl_ctx_));
}

std::string FakeServer::url() const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

void FakeServer::respond(std::function<Reply(const ReceivedRequest&)> handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

// Repeats the last reply once the list runs out: with two replies, three requests get the first,
// the second and the second again. The list must hold at least one. The counter needs no lock of
// its own because handle() calls the handler under mutex_.
void FakeServer::respond_in_turn(std::vector<Reply> replies) {
    auto shared = std::make_shared<std::vector<Reply>>(std::move(replies));
    auto next = std::make_shared<std::size_t>(0);
    respond([shared, next](const ReceivedRequest&) {
        Reply reply = (*shared)[std::min(*next, shared->size() - 1)];
        ++*next;
        return reply;
    });
}

// Returns a copy, so the caller can read it while further requests arrive.
std::vector<ReceivedRequest> FakeServer::requests() {
    std::lock_guard lock(mutex_);
    return requests_;
}

void FakeServer::serve() {
    // One thread per connection, so a slow reply never holds up the next request.
    std::vector<std::thread> connections;
    while (!stop_) {
        pollfd p{listener_, POLLIN, 0};
        // The 20 ms limit brings the loop back to check stop_ even when nobody connects.
        if (::poll(&p, 1, 20) <= 0) continue;
        int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        connections.emplace_back([this, fd] {
            handle(fd);
            ::close(fd);
        });
    }
    for (auto& connection : connections) connection.join();
}

void FakeServer::handle(int fd) {
    Connection connection{fd};
    if (tls_) {
        connection.ssl = SSL_new(static_cast<SSL_CTX*>(ssl_ctx_));
        SSL_set_fd(connection.ssl, fd);
        // A failed handshake, for instance when the client rejects the certificate, ends here, and
        // no request is recorded.
        if (SSL_accept(connection.ssl) <= 0) {
            SSL_free(connection.ssl);
            return;
        }
    }
    auto finish = [&] {
        if (connection.ssl) {
            SSL_shutdown(connection.ssl);
            SSL_free(connection.ssl);
        }
    };
    // Sleeps in 5 ms steps so that a long delay ends soon after stop_ is set.
    auto wait = [&](std::chrono::milliseconds total) {
        auto until = std::chrono::steady_clock::now() + total;
        while (!stop_ && std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };

    std::string data;
    char buffer[65536];
    std::size_t head_end;
    while ((head_end = data.find("\r\n\r\n")) == std::string::npos) {
        pollfd p{fd, POLLIN, 0};
        // OpenSSL may already hold decrypted bytes that poll() cannot see on the socket; waiting
        // then could stall although data is ready. Otherwise two seconds of silence abandon the
        // connection.
        if (!connection.ssl || SSL_pending(connection.ssl) == 0) {
            if (::poll(&p, 1, 2000) <= 0) return finish();
        }
        long n = connection.read(buffer, sizeof buffer);
        if (n <= 0) return finish();
        data.append(buffer, static_cast<std::size_t>(n));
    }
    ReceivedRequest request;
    std::string head = data.substr(0, head_end);
    std::size_t line_end = head.find("\r\n");
    std::string first = head.substr(0, line_end);
    std::size_t space = first.find(' ');
    request.method = first.substr(0, space);
    // Takes what lies between the first and last space. For "GET /a HTTP/1.1" these are at 3 and
    // 6, so two characters from position 4 give "/a".
    request.target = first.substr(space + 1, first.rfind(' ') - space - 1);
    std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
    while (pos < head.size()) {
        std::size_t end = head.find("\r\n", pos);
        // The last header has no line break of its own, because head was cut just before the blank
        // line.
        if (end == std::string::npos) end = head.size();
        std::string line = head.substr(pos, end - pos);
        std::size_t colon = line.find(':');
        std::string value = line.substr(colon + 1);
        while (!value.empty() && value.front() == ' ') value.erase(0, 1);
        request.headers.emplace_back(line.substr(0, colon), value);
        pos = end + 2;
    }
    std::size_t length = 0;
    if (request.has_header("content-length")) length = std::stoul(request.header("content-length"));
    // Bytes after the blank line may have arrived with the head; the loop below reads only what is
    // still missing.
    request.body = data.substr(head_end + 4);
    while (request.body.size() < length) {
        long n = connection.read(buffer, sizeof buffer);
        if (n <= 0) break;
        request.body.append(buffer, static_cast<std::size_t>(n));
    }
    Reply reply;
    {
        std::lock_guard lock(mutex_);
        // Recorded before anything is sent, so a test that has received its reply will find the
        // request in requests(). The lock is released before the delays, which lets other
        // connections proceed meanwhile.
        requests_.push_back(request);
        reply = handler_(request);
    }
    wait(reply.before_head);
    if (stop_ || !connection.write(reply.head + "\r\n\r\n")) return finish();
    for (std::size_t i = 0; i < reply.chunks.size(); ++i) {
        // A value of 0 sends the head alone and 2 sends two chunks. A negative value never
        // matches, so the whole reply goes out.
        if (static_cast<int>(i) == reply.close_after_chunks) break;
        if (i > 0) wait(reply.between_chunks);
        if (stop_ || !connection.write(reply.chunks[i])) break;
    }
    finish();
}

}  // namespace test_net

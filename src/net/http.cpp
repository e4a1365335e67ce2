/*
 * Performs one blocking HTTP exchange per call over libcurl and sorts the outcome into a reply or
 * a typed failure. `post` turns a Request into options on a fresh curl handle and runs it;
 * meanwhile curl calls `on_header` and `on_body`, which share a Transfer that lives on the stack
 * of `post`. The callbacks cut a transfer short by returning 0, having first set a flag that says
 * why, and `post` reads those flags before curl's own result code. `get` takes the same path with
 * the method replaced.
 */
#include "net/http.h"

#include <curl/curl.h>

#include <cctype>
#include <cstring>
#include <memory>
#include <mutex>

#include "core/utf8.h"
#include "net/url.h"

namespace net {

namespace {

// `call_once` makes concurrent first callers wait until curl's global setup is done, so `post` can
// call this each time.
void global_init() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// State of one `post` call, reached by both callbacks through their user pointer. `request` and
// `curl` are borrowed and must stay valid until the transfer ends. `stopped_at_head` and
// `too_large` record deliberate stops, which curl itself reports only as a write error.
struct Transfer {
    const Request* request = nullptr;
    bool head_done = false;
    bool stopped_at_head = false;
    bool too_large = false;
    long status = 0;
    std::string body;
    std::optional<std::string> retry_after;
    CURL* curl = nullptr;
};

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    }
    return true;
}

// Keeps the Retry-After value of the reply being read; a new status line (after an
// interim reply) starts a new set of headers.
void note_header(Transfer& t, std::string_view line) {
    if (starts_with_ignoring_case(line, "http/")) {
        t.retry_after.reset();
        return;
    }
    constexpr std::string_view name = "retry-after:";
    if (!starts_with_ignoring_case(line, name)) return;
    // Only the line ending is cut off; the space after the colon stays, so "Retry-After: 120" is
    // kept as " 120".
    std::string_view value = line.substr(name.size());
    while (!value.empty() && (value.back() == '\n' || value.back() == '\r')) value.remove_suffix(1);
    t.retry_after = std::string(value);
}

// curl hands over one header line per call, and the blank line that ends a head triggers the
// decisions on status and size. Returning anything but `length` makes curl abort.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::size_t length = size * count;
    std::string_view line(data, length);
    if (line != "\r\n" && line != "\n") {
        note_header(*t, line);
        return length;
    }
    long status = 0;
    curl_easy_getinfo(t->curl, CURLINFO_RESPONSE_CODE, &status);
    // An interim reply (such as 100 Continue) is followed by the real one.
    if (status >= 100 && status < 200) return length;
    // A redirect that is being followed: the next head is the one that counts.
    if (t->request->max_https_redirects > 0 && status >= 300 && status < 400) {
        // The status is kept in case the next hop fails, so that it is reported beside the
        // failure. `head_done` stays false, which makes running out of redirects a NoReply.
        t->status = status;
        return length;
    }
    t->head_done = true;
    t->status = status;
    // Returning 0 ends the transfer before the body is received. `post` treats this stop as a
    // success: a 404 gives status 404, an empty body and no failure.
    if (t->request->skip_error_bodies && (status < 200 || status > 299)) {
        t->stopped_at_head = true;
        return 0;
    }
    curl_off_t declared = -1;
    curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &declared);
    // curl gives -1 when no length was declared. The sign test must come before the cast, which
    // would turn -1 into a huge number; replies without a length are bounded by `on_body` instead.
    if (declared > 0 && static_cast<std::uint64_t>(declared) > t->request->max_body_bytes) {
        t->too_large = true;
        return 0;
    }
    return length;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::size_t length = size * count;
    // Checked before the append, so `body` never grows past the bound, while a body of exactly
    // that size is accepted. With a bound of 10 and 8 bytes held, a chunk of 2 fits and one of 3
    // aborts.
    if (t->body.size() + length > t->request->max_body_bytes) {
        t->too_large = true;
        t->body.clear();
        return 0;
    }
    t->body.append(data, length);
    return length;
}

std::string error_text(CURLcode code, const char* buffer) {
    std::string text = buffer && buffer[0] ? buffer : curl_easy_strerror(code);
    return utf8::lossy(text);
}

// Header lines may carry a credential, so they are overwritten before they are freed.
void free_headers(curl_slist* list) {
    // curl copied each line into its own list, which `Request::wipe_headers` cannot reach.
    // `explicit_bzero` may not be optimised away, as a `memset` just before a free could be.
    for (curl_slist* item = list; item; item = item->next) {
        if (item->data) explicit_bzero(item->data, std::strlen(item->data));
    }
    curl_slist_free_all(list);
}

bool connect_failure(CURLcode code) {
    return code == CURLE_COULDNT_CONNECT || code == CURLE_COULDNT_RESOLVE_HOST ||
           code == CURLE_COULDNT_RESOLVE_PROXY;
}

}  // namespace

// The destructor runs this as well, so a second call has to be harmless: it finds an empty list.
// The overwrite comes first because `clear` alone would free the strings with their contents
// intact.
void Request::wipe_headers() {
    for (auto& header : headers) {
        if (!header.value.empty()) explicit_bzero(header.value.data(), header.value.size());
    }
    headers.clear();
}

Exchange post(const Request& request) {
    global_init();
    Exchange out;
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!curl) {
        out.failure = Failure{FailureKind::Prepare, "the HTTP client could not be created"};
        return out;
    }
    struct curl_slist* raw_headers = nullptr;
    for (const auto& header : request.headers) {
        raw_headers = curl_slist_append(raw_headers, (header.name + ": " + header.value).c_str());
    }
    // Without this, curl waits for a "100 Continue" before sending larger bodies.
    raw_headers = curl_slist_append(raw_headers, "Expect:");
    // curl keeps the pointer to this list instead of copying it, so the list must live until the
    // transfer has ended.
    std::unique_ptr<curl_slist, decltype(&free_headers)> headers(raw_headers, free_headers);

    Transfer transfer;
    transfer.request = &request;
    transfer.curl = curl.get();
    char error_buffer[CURL_ERROR_SIZE] = {0};
    CURL* c = curl.get();
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    if (request.method == "GET") {
        curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        if (request.method != "POST") {
            curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
        }
        // curl does not copy the body either, so `request` must stay unchanged meanwhile. The
        // explicit size lets the body contain zero bytes.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(request.body.size()));
    }
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    if (request.max_https_redirects > 0) {
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(c, CURLOPT_MAXREDIRS, request.max_https_redirects);
        curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    } else {
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    }
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error_buffer);
    // A proxy's answer to CONNECT is not the server's reply: its head must not end the
    // exchange as if the server had answered.
    curl_easy_setopt(c, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    // A request to this computer never leaves it through a proxy.
    auto parsed = parse_url(request.url);
    if (parsed.ok() && parsed->host && is_loopback_host(*parsed->host)) {
        curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
    }

    CURLcode code = curl_easy_perform(c);
    out.status = transfer.status;
    out.retry_after = std::move(transfer.retry_after);
    // Both deliberate stops also leave a write error in `code`, so the flags are tested first;
    // otherwise a skipped error body would be reported as BodyRead.
    if (transfer.too_large) {
        out.failure = Failure{FailureKind::TooLarge, "the reply body passed its size bound"};
    } else if (transfer.stopped_at_head) {
        // The head is the whole answer the caller wants.
    } else if (code != CURLE_OK) {
        // A time limit that expires before the final head gives NoReply, one that expires within
        // the body gives BodyRead. The partial body is dropped in both cases.
        out.failure =
            Failure{transfer.head_done ? FailureKind::BodyRead : FailureKind::NoReply,
                    error_text(code, error_buffer), !transfer.head_done && connect_failure(code)};
    } else {
        out.body = std::move(transfer.body);
    }
    return out;
}

// Taken by value so the method can be changed; the header values in this copy are wiped when the
// parameter is destroyed.
Exchange get(Request request) {
    request.method = "GET";
    return post(request);
}

std::string status_text(long status) {
    static const std::pair<long, const char*> phrases[] = {
        {100, "Continue"},
        {101, "Switching Protocols"},
        {102, "Processing"},
        {200, "OK"},
        {201, "Created"},
        {202, "Accepted"},
        {203, "Non Authoritative Information"},
        {204, "No Content"},
        {205, "Reset Content"},
        {206, "Partial Content"},
        {207, "Multi-Status"},
        {208, "Already Reported"},
        {226, "IM Used"},
        {300, "Multiple Choices"},
        {301, "Moved Permanently"},
        {302, "Found"},
        {303, "See Other"},
        {304, "Not Modified"},
        {305, "Use Proxy"},
        {307, "Temporary Redirect"},
        {308, "Permanent Redirect"},
        {400, "Bad Request"},
        {401, "Unauthorized"},
        {402, "Payment Required"},
        {403, "Forbidden"},
        {404, "Not Found"},
        {405, "Method Not Allowed"},
        {406, "Not Acceptable"},
        {407, "Proxy Authentication Required"},
        {408, "Request Timeout"},
        {409, "Conflict"},
        {410, "Gone"},
        {411, "Length Required"},
        {412, "Precondition Failed"},
        {413, "Payload Too Large"},
        {414, "URI Too Long"},
        {415, "Unsupported Media Type"},
        {416, "Range Not Satisfiable"},
        {417, "Expectation Failed"},
        {418, "I'm a teapot"},
        {421, "Misdirected Request"},
        {422, "Unprocessable Entity"},
        {423, "Locked"},
        {424, "Failed Dependency"},
        {426, "Upgrade Required"},
        {428, "Precondition Required"},
        {429, "Too Many Requests"},
        {431, "Request Header Fields Too Large"},
        {451, "Unavailable For Legal Reasons"},
        {500, "Internal Server Error"},
        {501, "Not Implemented"},
        {502, "Bad Gateway"},
        {503, "Service Unavailable"},
        {504, "Gateway Timeout"},
        {505, "HTTP Version Not Supported"},
        {506, "Variant Also Negotiates"},
        {507, "Insufficient Storage"},
        {508, "Loop Detected"},
        {510, "Not Extended"},
        {511, "Network Authentication Required"},
    };
    for (const auto& [code, phrase] : phrases) {
        if (code == status) return std::to_string(status) + " " + phrase;
    }
    return std::to_string(status) + " <unknown status code>";
}

}  // namespace net

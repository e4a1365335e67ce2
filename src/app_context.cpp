/*
 * Supplies the version string, the page's security policy and the embedded web files. lookup_asset
 * reduces a request path to a table key, finds the entry, unpacks it with Brotli and labels it
 * through content_type_for. The functions change no shared state; the asset table is only read,
 * and each lookup decompresses afresh.
 */
#include "app_context.h"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <utility>

#include "embedded_assets.h"

namespace app_context {

std::string running_version() {
#ifdef PRIOMARK_TEST_HOOKS
    std::error_code error;
    // The error_code overload does not throw; if the link cannot be read, or the file is absent or
    // its first line empty, VERSION is returned.
    auto binary = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error) {
        std::ifstream file(binary.parent_path() / ".test-version");
        std::string version;
        if (file && std::getline(file, version) && !version.empty()) return version;
    }
#endif
    return VERSION;
}

std::string content_security_policy(bool development) {
    // The leading space separates these sources from the one before them when they are appended;
    // in a release policy the string is empty and adds nothing.
    std::string dev_http = development ? " http://localhost:5173 ws://localhost:5173" : "";
    std::string policy;
    policy += "default-src 'self' priomark:" + dev_http + "; ";
    policy += "connect-src 'self' priomark:" + dev_http + "; ";
    policy += "img-src 'self' priomark: blob: data:; ";
    policy += "style-src 'self' 'unsafe-inline'; ";
    policy += "form-action 'none'; ";
    policy += "base-uri 'none'";
    return policy;
}

std::string content_type_for(std::string_view path) {
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> types{{
        {".html", "text/html; charset=utf-8"},
        {".js", "text/javascript; charset=utf-8"},
        {".mjs", "text/javascript; charset=utf-8"},
        {".css", "text/css; charset=utf-8"},
        {".json", "application/json"},
        {".svg", "image/svg+xml"},
        {".png", "image/png"},
        {".jpg", "image/jpeg"},
        {".ico", "image/x-icon"},
        {".webp", "image/webp"},
        {".woff", "font/woff"},
        {".woff2", "font/woff2"},
        {".txt", "text/plain; charset=utf-8"},
        {".wasm", "application/wasm"},
    }};
    // Only the last path segment is searched for a dot, so "/v1.2/readme" has no extension and
    // gets the generic binary type.
    auto slash = path.rfind('/');
    std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos) return "application/octet-stream";
    std::string ext(name.substr(dot));
    // Lowering first lets "LOGO.PNG" match ".png".
    std::transform(ext.begin(), ext.end(), ext.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& [suffix, type] : types) {
        if (ext == suffix) return std::string(type);
    }
    return "application/octet-stream";
}

namespace {

const embedded::Entry* find_entry(std::string_view path) {
    for (std::size_t i = 0; i < embedded::COUNT; ++i) {
        if (embedded::ENTRIES[i].path == path) return &embedded::ENTRIES[i];
    }
    return nullptr;
}

std::optional<std::string> decompress(const embedded::Entry& entry) {
    // The buffer is sized from the table, and decoded goes in as its capacity and comes back as
    // the bytes written. A count other than original_size is treated as failure, so no zero-padded
    // body is returned.
    std::string out(entry.original_size, '\0');
    size_t decoded = out.size();
    auto rc = BrotliDecoderDecompress(entry.compressed_size, entry.compressed, &decoded,
                                      reinterpret_cast<uint8_t*>(out.data()));
    if (rc != BROTLI_DECODER_RESULT_SUCCESS || decoded != entry.original_size) {
        return std::nullopt;
    }
    return out;
}

}  // namespace

std::optional<Asset> lookup_asset(std::string_view path) {
    // The query and fragment never name a different file.
    path = path.substr(0, path.find_first_of("?#"));
    if (path.empty() || path == "/") path = "/index.html";
    const embedded::Entry* entry = find_entry(path);
    if (!entry) {
        entry = find_entry("/index.html");
        // The path is changed along with the entry so that the content type fits what is served: a
        // request for "/missing.png" gets the HTML page as text/html, not image/png.
        path = "/index.html";
    }
    if (!entry) return std::nullopt;
    auto body = decompress(*entry);
    if (!body) return std::nullopt;
    return Asset{std::move(*body), content_type_for(path)};
}

}  // namespace app_context

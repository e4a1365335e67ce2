// The build-time description of the application: identity, the one window, the page's
// security policy and the embedded web assets.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace app_context {

inline constexpr const char* PRODUCT_NAME = "Priomark AI";
inline constexpr const char* VERSION = "1.1.2";
inline constexpr const char* IDENTIFIER = "com.priomarkai.dedu";

// The version this binary reports (start line, --version, update checks): VERSION, or in a
// test build the text of a ".test-version" file beside the binary, so that a test can
// offer the same binary as a newer version.
std::string running_version();

// The scheme the embedded web UI is served under, and its origin.
inline constexpr const char* SCHEME = "priomark";
inline constexpr const char* ORIGIN = "priomark://localhost";
inline constexpr const char* START_URL = "priomark://localhost/index.html";

// The web engine's switch that takes WebAssembly out of the page, set in the environment
// the web processes inherit.
inline constexpr const char* WEBASSEMBLY_SWITCH = "JSC_useWasm";

struct WindowConfig {
    const char* label = "main";
    const char* title = PRODUCT_NAME;
    int width = 826;
    int height = 574;
    int min_width = 760;
    int min_height = 560;
    // #141415, painted before the page.
    std::uint8_t background[4] = {20, 20, 21, 255};
};

inline constexpr WindowConfig MAIN_WINDOW{};

// The content security policy sent with every page of the app. Scripts come only from
// the app itself; nothing is loaded from outside; forms and <base> are refused.
std::string content_security_policy(bool development);

// An embedded asset, decompressed.
struct Asset {
    std::string body;
    std::string content_type;
};

// The asset for a request path; a path not in the table gets /index.html.
// Empty only when the build embedded nothing at all.
std::optional<Asset> lookup_asset(std::string_view path);

// The content type for a file name by its extension.
std::string content_type_for(std::string_view path);

}  // namespace app_context

#include "app_shell/navigation.h"

#include <algorithm>
#include <cctype>
#include <string>

#include "app_context.h"

namespace app_shell {

namespace {

std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The host of the app's origin, "localhost" in "priomark://localhost".
constexpr std::string_view ORIGIN_HOST =
    std::string_view(app_context::ORIGIN).substr(std::string_view(app_context::SCHEME).size() + 3);

}  // namespace

bool navigation_allowed(std::string_view url, bool allow_development_server) {
    auto colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0) return false;
    std::string scheme = lower(url.substr(0, colon));
    if (scheme == "about") return url == "about:blank";
    bool own = scheme == app_context::SCHEME;
    if (!own && !(allow_development_server && scheme == "http")) return false;

    std::string_view rest = url.substr(colon + 1);
    if (rest.substr(0, 2) != "//") return false;
    rest.remove_prefix(2);
    std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    // The app's own pages come from one origin: its scheme and host, with no port and no
    // user name. Any other host under the scheme would be a page without the bridge.
    if (own) return authority == ORIGIN_HOST;
    if (authority.find('@') != std::string_view::npos) return false;
    auto port_colon = authority.rfind(':');
    if (port_colon == std::string_view::npos) return false;
    std::string_view host = authority.substr(0, port_colon);
    std::string_view port = authority.substr(port_colon + 1);
    return (host == "localhost" || host == "127.0.0.1") && port == "5173";
}

}  // namespace app_shell

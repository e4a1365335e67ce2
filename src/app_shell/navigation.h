// Which addresses the web view may show: the app's own pages and nothing else.
#pragma once

#include <string_view>

namespace app_shell {

// True when a web view may navigate to `url`: a page of the app's own origin (its scheme
// and host exactly, no port), about:blank, and the development server (http on localhost
// or 127.0.0.1, port 5173 written out) only when asked for.
bool navigation_allowed(std::string_view url, bool allow_development_server);

}  // namespace app_shell

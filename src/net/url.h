// A URL parser following the WHATWG URL Standard, for absolute addresses without a base.
//
// It covers what the app reads of an address (scheme, user name, password, host, port,
// path, query, fragment) and serialises the result as a browser would, so a local
// server address is judged the same way the web UI's own URL object would judge it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace net {

struct Url {
    std::string scheme;  // lower case, without ":"
    std::string username;
    std::string password;
    // The serialised host: a domain in ASCII lower case, a dotted IPv4 address, a
    // bracketed IPv6 address, or an opaque host. Absent for addresses without one.
    std::optional<std::string> host;
    // Absent when not given or equal to the scheme's default port.
    std::optional<std::uint16_t> port;
    bool opaque_path = false;
    std::string opaque;  // the path of an address such as "mailto:x"
    std::vector<std::string> path;
    std::optional<std::string> query;
    std::optional<std::string> fragment;

    bool special() const;
    std::string pathname() const;
    std::string serialize() const;
};

// Parses `input` as an absolute URL. Fails with a short description of the problem.
pm::Result<Url> parse_url(std::string_view input);

// True when `host` (as serialised) names this computer's loopback address.
bool is_loopback_host(std::string_view host);

// Decodes %XX escapes; a malformed escape is kept as it stands.
std::string percent_decode(std::string_view s);

}  // namespace net

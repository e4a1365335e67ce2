// The release feed (latest.json) and version order.
//
// {"version": "1.2.0", "notes": "...", "pub_date": "2026-12-01T10:00:00Z",
//  "platforms": {"linux-x86_64": {"url": "https://.../priomark-ai.tar.gz",
//                                 "signature": "<base64 of the minisign signature file>"}}}
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace updater {

inline constexpr std::string_view PLATFORM_KEY = "linux-x86_64";

// A semantic version: major.minor.patch, an optional pre-release after "-" and optional
// build metadata after "+" (ignored in comparisons). A leading "v" is accepted.
struct Version {
    unsigned long long major = 0;
    unsigned long long minor = 0;
    unsigned long long patch = 0;
    std::vector<std::string> pre_release;
};
std::optional<Version> parse_version(std::string_view text);
// Negative, zero or positive as `a` orders before, with or after `b`.
int compare_versions(const Version& a, const Version& b);

struct Release {
    std::string version;
    std::string notes;
    std::string pub_date;
    std::string url;
    std::string signature;
};

// Reads the feed's text. `allow_loopback_http` lets a plain-http archive address on this
// computer through (test builds only).
pm::Result<Release> parse_feed(std::string_view body, bool allow_loopback_http = false);

// Whether an archive address may be fetched: https, or (when allowed) http to loopback.
bool fetchable_address(std::string_view url, bool allow_loopback_http);

// The version a trusted comment names in its "version:" field, if any.
std::optional<std::string> signed_version(std::string_view trusted_comment);

}  // namespace updater

/*
 * Turns the update feed into a release, orders version numbers, and finds the version named in a
 * signature's trusted comment. Feed parsing stops at the first problem with a message for it,
 * checking the JSON shape, the version, this platform's entry and the download address in turn.
 * Version text is first parsed into a structure, and comparison relies on the form that parsing
 * enforces. The signature is only carried along here, not verified.
 */
#include "updater/feed.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>

#include "net/url.h"

namespace updater {

namespace {

// Accepts plain decimal digits only: "0" passes, while "01", "+1", "1x" and a value too large for
// the type give none.
std::optional<unsigned long long> parse_number(std::string_view text) {
    if (text.empty() || (text.size() > 1 && text[0] == '0')) return std::nullopt;
    unsigned long long value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

bool all_digits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(),
                                        [](char c) { return c >= '0' && c <= '9'; });
}

bool identifier_chars(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
               c == '-';
    });
}

// Empty parts are kept, so "a..b" gives three parts and an empty text gives one; callers rely on
// this to refuse stray dots. The parts point into the given text and must not outlive it.
std::vector<std::string_view> split(std::string_view text, char separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        auto at = text.find(separator);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

int compare_identifiers(const std::string& a, const std::string& b) {
    bool a_number = all_digits(a), b_number = all_digits(b);
    if (a_number && b_number) {
        // Without leading zeros, which parse_version refuses, the longer number is the larger, so
        // "9" orders before "10". Comparing as text also means that numbers of any length cannot
        // overflow.
        if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
        return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
    }
    // Numeric identifiers order before alphanumeric ones.
    if (a_number != b_number) return a_number ? -1 : 1;
    int order = a.compare(b);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

using Json = nlohmann::json;

// A missing key and a null both give an empty text; only a value of another type is an error.
pm::Result<std::string> optional_text(const Json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::string();
    if (!it->is_string()) {
        return pm::err(std::string("The update feed is not valid: \"") + key + "\" is not a text.");
    }
    return it->get<std::string>();
}

pm::Result<std::string> required_text(const Json& object, const char* key, const char* where) {
    auto it = object.find(key);
    // An empty string is treated like a missing one, so callers get a text with content.
    if (it == object.end() || !it->is_string() || it->get_ref<const std::string&>().empty()) {
        return pm::err(std::string("The update feed is not valid: ") + where + " has no \"" + key +
                       "\" text.");
    }
    return it->get<std::string>();
}

}  // namespace

// Peels the text from the right: build part, pre-release, then the three core numbers.
// "v1.2.3-rc.1+7" gives 1, 2, 3 and the identifiers "rc" and "1"; the build part is checked but
// dropped, so it plays no role in ordering.
std::optional<Version> parse_version(std::string_view text) {
    if (!text.empty() && text[0] == 'v') text.remove_prefix(1);
    // The build part goes first because it may contain a dash: in "1.2.3+a-b" the "b" is not a
    // pre-release.
    auto plus = text.find('+');
    if (plus != std::string_view::npos) {
        for (auto part : split(text.substr(plus + 1), '.')) {
            if (!identifier_chars(part)) return std::nullopt;
        }
        text = text.substr(0, plus);
    }
    Version version;
    // Only the first dash separates; later ones belong to an identifier, so "1.0.0-a-b" has the
    // single identifier "a-b".
    auto dash = text.find('-');
    if (dash != std::string_view::npos) {
        for (auto part : split(text.substr(dash + 1), '.')) {
            if (!identifier_chars(part)) return std::nullopt;
            // Keeps the length comparison in compare_identifiers valid. A lone "0" and a mixed
            // "0a" are allowed.
            if (all_digits(part) && part.size() > 1 && part[0] == '0') return std::nullopt;
            version.pre_release.emplace_back(part);
        }
        text = text.substr(0, dash);
    }
    auto core = split(text, '.');
    if (core.size() != 3) return std::nullopt;
    auto major = parse_number(core[0]), minor = parse_number(core[1]), patch = parse_number(core[2]);
    if (!major || !minor || !patch) return std::nullopt;
    version.major = *major;
    version.minor = *minor;
    version.patch = *patch;
    return version;
}

int compare_versions(const Version& a, const Version& b) {
    // The first differing number decides, so 1.10.0 comes after 1.9.5.
    for (auto [x, y] : {std::pair{a.major, b.major}, {a.minor, b.minor}, {a.patch, b.patch}}) {
        if (x != y) return x < y ? -1 : 1;
    }
    // A release orders after any of its pre-releases.
    if (a.pre_release.empty() != b.pre_release.empty()) return a.pre_release.empty() ? 1 : -1;
    std::size_t common = std::min(a.pre_release.size(), b.pre_release.size());
    for (std::size_t i = 0; i < common; ++i) {
        int order = compare_identifiers(a.pre_release[i], b.pre_release[i]);
        if (order != 0) return order;
    }
    // When all shared identifiers are equal the longer list is later: "1.0.0-alpha" comes before
    // "1.0.0-alpha.1".
    if (a.pre_release.size() == b.pre_release.size()) return 0;
    return a.pre_release.size() < b.pre_release.size() ? -1 : 1;
}

// Requires a host and refuses an address that carries a user name or password. Plain http passes
// only when the caller allows it and the host is loopback.
bool fetchable_address(std::string_view url, bool allow_loopback_http) {
    auto parsed = net::parse_url(url);
    if (!parsed.ok() || !parsed->host || parsed->host->empty()) return false;
    if (!parsed->username.empty() || !parsed->password.empty()) return false;
    if (parsed->scheme == "https") return true;
    return allow_loopback_http && parsed->scheme == "http" && net::is_loopback_host(*parsed->host);
}

pm::Result<Release> parse_feed(std::string_view body, bool allow_loopback_http) {
    Json feed = Json::parse(body, nullptr, false);
    if (feed.is_discarded() || !feed.is_object()) {
        return pm::err("The update feed is not valid: it is not a JSON object.");
    }
    Release release;
    release.version = TRY(required_text(feed, "version", "the feed"));
    // Only validates: the release keeps the text as the feed wrote it, including a leading "v", so
    // it must be parsed again before comparing.
    if (!parse_version(release.version)) {
        return pm::err("The update feed is not valid: \"" + release.version +
                       "\" is not a version number.");
    }
    release.notes = TRY(optional_text(feed, "notes"));
    release.pub_date = TRY(optional_text(feed, "pub_date"));
    auto platforms = feed.find("platforms");
    if (platforms == feed.end() || !platforms->is_object()) {
        return pm::err("The update feed is not valid: it has no \"platforms\" object.");
    }
    auto entry = platforms->find(std::string(PLATFORM_KEY));
    // A feed without this platform is well formed, so it gets a different message from a malformed
    // one.
    if (entry == platforms->end()) {
        return pm::err("The update feed offers no build for " + std::string(PLATFORM_KEY) + ".");
    }
    if (!entry->is_object()) {
        return pm::err("The update feed is not valid: its " + std::string(PLATFORM_KEY) +
                       " entry is not an object.");
    }
    std::string where = "the " + std::string(PLATFORM_KEY) + " entry";
    release.url = TRY(required_text(*entry, "url", where.c_str()));
    release.signature = TRY(required_text(*entry, "signature", where.c_str()));
    if (!fetchable_address(release.url, allow_loopback_http)) {
        return pm::err("The update feed is not valid: the archive address is not an https address.");
    }
    return release;
}

// Looks at tokens separated by spaces or tabs, so "timestamp:5 version:1.2.3" gives "1.2.3". The
// field name must start the token, and the value is returned without being parsed: a bare
// "version:" gives an empty text, not none.
std::optional<std::string> signed_version(std::string_view trusted_comment) {
    constexpr std::string_view FIELD = "version:";
    std::optional<std::string> found;
    std::size_t at = 0;
    while (at < trusted_comment.size()) {
        auto end = trusted_comment.find_first_of(" \t", at);
        if (end == std::string_view::npos) end = trusted_comment.size();
        std::string_view token = trusted_comment.substr(at, end - at);
        if (token.substr(0, FIELD.size()) == FIELD) {
            // Two version fields name no one version.
            if (found) return std::nullopt;
            found = std::string(token.substr(FIELD.size()));
        }
        // Steps over one separator. Repeated separators only yield empty tokens, which match
        // nothing, and stepping past the end stops the loop.
        at = end + 1;
    }
    return found;
}

}  // namespace updater

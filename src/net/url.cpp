#include "net/url.h"

#include <unicode/uidna.h>

#include <array>
#include <cstdio>

#include "core/utf8.h"

namespace net {

namespace {

// Marks the position past the last character. It lies above the highest Unicode code point,
// 0x10FFFF, so it cannot be mistaken for a character and fails all the ASCII tests below.
constexpr char32_t END = 0xFFFFFFFF;

// Failure descriptions, worded as a reader of the settings would want them.
constexpr const char* RELATIVE_WITHOUT_BASE = "relative URL without a base";
constexpr const char* EMPTY_HOST = "empty host";
constexpr const char* INVALID_PORT = "invalid port number";
constexpr const char* INVALID_IPV4 = "invalid IPv4 address";
constexpr const char* INVALID_IPV6 = "invalid IPv6 address";
constexpr const char* INVALID_DOMAIN = "invalid international domain name";
constexpr const char* INVALID_DOMAIN_CHARACTER = "invalid domain character";

bool ascii_alpha(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool ascii_digit(char32_t c) {
    return c >= '0' && c <= '9';
}
bool ascii_hex(char32_t c) {
    return ascii_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}
char32_t lower(char32_t c) {
    return c >= 'A' && c <= 'Z' ? c + 32 : c;
}

// The -1 for other schemes equals no real port, so the Port state keeps whatever port they name.
int default_port(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") return 80;
    if (scheme == "https" || scheme == "wss") return 443;
    if (scheme == "ftp") return 21;
    return -1;
}

bool is_special(std::string_view scheme) {
    return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" ||
           scheme == "ftp" || scheme == "file";
}

enum class EncodeSet { C0, Fragment, Query, SpecialQuery, Path, Userinfo };

// The sets build on one another: Userinfo includes Path, which includes Query. Controls and
// everything above 0x7E are encoded in every set. "%" is in none of them, so text that is already
// encoded passes unchanged and "%20" does not become "%2520".
bool in_set(char32_t c, EncodeSet set) {
    if (c < 0x20 || c > 0x7E) return true;
    switch (set) {
        case EncodeSet::C0:
            return false;
        case EncodeSet::Fragment:
            return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
        case EncodeSet::Query:
            return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
        case EncodeSet::SpecialQuery:
            return in_set(c, EncodeSet::Query) || c == '\'';
        case EncodeSet::Path:
            // "^" stays as it is, as the URL objects of browsers and Node leave it.
            return in_set(c, EncodeSet::Query) || c == '?' || c == '`' || c == '{' || c == '}';
        case EncodeSet::Userinfo:
            return in_set(c, EncodeSet::Path) || c == '/' || c == ':' || c == ';' || c == '=' ||
                   c == '@' || (c >= '[' && c <= '^') || c == '|';
    }
    return false;
}

void encode_into(std::string& out, char32_t c, EncodeSet set) {
    if (!in_set(c, set)) {
        out += static_cast<char>(c);
        return;
    }
    // Encoding works on UTF-8 bytes, not on code points: U+00E9 is the bytes C3 A9 and becomes
    // "%C3%A9".
    std::string bytes;
    utf8::append(bytes, c);
    for (unsigned char b : bytes) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%%%02X", b);
        out += hex;
    }
}

std::string encode(const std::u32string& s, EncodeSet set) {
    std::string out;
    for (char32_t c : s) encode_into(out, c, set);
    return out;
}

std::string to_utf8(const std::u32string& s) {
    std::string out;
    for (char32_t c : s) utf8::append(out, c);
    return out;
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// Malformed escapes are copied as they stand, so "100%" and "%zz" come through unchanged. The text
// is decoded once: "%2541" gives "%41", not "A". The result may be any bytes, valid UTF-8 or not.
std::string percent_decode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size() && hex_value(s[i + 1]) >= 0 &&
            hex_value(s[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(s[i + 1]) * 16 + hex_value(s[i + 2]));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

namespace {

bool forbidden_host(char32_t c) {
    switch (c) {
        case 0:
        case '\t':
        case '\n':
        case '\r':
        case ' ':
        case '#':
        case '/':
        case ':':
        case '<':
        case '>':
        case '?':
        case '@':
        case '[':
        case '\\':
        case ']':
        case '^':
        case '|':
            return true;
        default:
            return false;
    }
}

// "%" is refused here because the name has already been percent-decoded, so one that is left is
// not part of an escape.
bool forbidden_domain(char32_t c) {
    return forbidden_host(c) || c <= 0x1F || c == '%' || c == 0x7F;
}

// The value of one IPv4 part, or none; `overflow` stays within 64 bits by saturating.
std::optional<std::uint64_t> ipv4_number(std::string_view s) {
    if (s.empty()) return std::nullopt;
    // The prefix picks the base: "0x10" is 16, "010" is 8 and "10" is 10. A lone "0" is too short
    // for the octal branch and is read as decimal.
    int radix = 10;
    if (s.size() >= 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        radix = 16;
        s.remove_prefix(2);
    } else if (s.size() >= 2 && s[0] == '0') {
        radix = 8;
        s.remove_prefix(1);
    }
    // Nothing after the prefix, as in "0x", counts as zero, unlike a part that was empty from the
    // start.
    if (s.empty()) return 0;
    std::uint64_t value = 0;
    for (char c : s) {
        int d = hex_value(c);
        if (d < 0 || d >= radix) return std::nullopt;
        // From 2^56 upwards the value is pinned at 2^60 - 1, which is above every limit in
        // `parse_ipv4`. A long run of digits is therefore refused instead of wrapping round to a
        // small number. Later digits are still checked against the base.
        value = value > (UINT64_MAX >> 8) ? UINT64_MAX >> 4 : value * radix + d;
    }
    return value;
}

// Returns at least one part, even for an empty string, so callers may use `back()` without a
// check. "a." gives "a" and an empty part. The parts are views into `s` and must not outlive it.
std::vector<std::string_view> split_dots(std::string_view s) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        std::size_t dot = s.find('.', start);
        if (dot == std::string_view::npos) {
            parts.push_back(s.substr(start));
            return parts;
        }
        parts.push_back(s.substr(start, dot - start));
        start = dot + 1;
    }
}

// Decides whether a host is treated as an IPv4 address; one trailing dot is ignored. The answer is
// binding: "example.1" ends in a number, so it goes to `parse_ipv4` and is refused there instead
// of being accepted as a name.
bool ends_in_number(std::string_view s) {
    auto parts = split_dots(s);
    if (parts.back().empty()) {
        if (parts.size() == 1) return false;
        parts.pop_back();
    }
    std::string_view last = parts.back();
    if (!last.empty() && last.find_first_not_of("0123456789") == std::string_view::npos) {
        return true;
    }
    return last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X') &&
           ipv4_number(last).has_value();
}

pm::Result<std::string> parse_ipv4(std::string_view s) {
    auto parts = split_dots(s);
    if (parts.back().empty() && parts.size() > 1) parts.pop_back();
    if (parts.size() > 4) return pm::err(INVALID_IPV4);
    std::vector<std::uint64_t> numbers;
    for (auto part : parts) {
        auto n = ipv4_number(part);
        if (!n) return pm::err(INVALID_IPV4);
        numbers.push_back(*n);
    }
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        if (numbers[i] > 255) return pm::err(INVALID_IPV4);
    }
    // The last number fills all the bytes that the earlier ones leave. "127.1" has two numbers, so
    // the limit is 2^24 and the address is 127 * 2^24 + 1, that is 127.0.0.1. A single number may
    // go up to 2^32 - 1.
    std::uint64_t limit = 1ULL << (8 * (5 - numbers.size()));
    if (numbers.back() >= limit) return pm::err(INVALID_IPV4);
    std::uint64_t address = numbers.back();
    for (std::size_t i = 0; i + 1 < numbers.size(); ++i) {
        address += numbers[i] << (8 * (3 - i));
    }
    return std::to_string((address >> 24) & 255) + "." + std::to_string((address >> 16) & 255) +
           "." + std::to_string((address >> 8) & 255) + "." + std::to_string(address & 255);
}

pm::Result<std::string> parse_ipv6(const std::u32string& input) {
    std::array<std::uint16_t, 8> address{};
    int piece = 0;
    int compress = -1;
    std::size_t p = 0;
    auto at = [&](std::size_t i) -> char32_t { return i < input.size() ? input[i] : END; };
    if (at(p) == ':') {
        if (at(p + 1) != ':') return pm::err(INVALID_IPV6);
        p += 2;
        // A "::" stands for at least one zero piece, hence the increment. `compress` remembers the
        // index just after that piece; the pieces read from there on are moved to the end later.
        // Since it is then no longer -1, a second "::" is refused.
        compress = ++piece;
    }
    while (at(p) != END) {
        if (piece == 8) return pm::err(INVALID_IPV6);
        if (at(p) == ':') {
            if (compress != -1) return pm::err(INVALID_IPV6);
            ++p;
            compress = ++piece;
            continue;
        }
        unsigned value = 0;
        int length = 0;
        while (length < 4 && ascii_hex(at(p))) {
            value = value * 16 + hex_value(static_cast<char>(at(p)));
            ++p;
            ++length;
        }
        if (at(p) == '.') {
            if (length == 0) return pm::err(INVALID_IPV6);
            // The digits just read as hex were the first decimal part of an embedded IPv4 address,
            // so the pointer goes back to read them again. Such an address fills two pieces, which
            // is why it may start at piece 6 at the latest.
            p -= length;
            if (piece > 6) return pm::err(INVALID_IPV6);
            int numbers_seen = 0;
            while (at(p) != END) {
                int ipv4_piece = -1;
                if (numbers_seen > 0) {
                    if (at(p) == '.' && numbers_seen < 4) {
                        ++p;
                    } else {
                        return pm::err(INVALID_IPV6);
                    }
                }
                if (!ascii_digit(at(p))) return pm::err(INVALID_IPV6);
                while (ascii_digit(at(p))) {
                    int number = static_cast<int>(at(p) - '0');
                    if (ipv4_piece == -1) {
                        ipv4_piece = number;
                    } else if (ipv4_piece == 0) {
                        // Another digit after a leading zero, as in "01", is refused, so no part
                        // can be taken for octal.
                        return pm::err(INVALID_IPV6);
                    } else {
                        ipv4_piece = ipv4_piece * 10 + number;
                    }
                    if (ipv4_piece > 255) return pm::err(INVALID_IPV6);
                    ++p;
                }
                address[piece] = static_cast<std::uint16_t>(address[piece] * 0x100 + ipv4_piece);
                ++numbers_seen;
                if (numbers_seen == 2 || numbers_seen == 4) ++piece;
            }
            if (numbers_seen != 4) return pm::err(INVALID_IPV6);
            break;
        } else if (at(p) == ':') {
            ++p;
            // A lone colon at the end, as in "1:", is refused. In "1::" the second colon is left
            // for the next round of the loop, which treats it as compression.
            if (at(p) == END) return pm::err(INVALID_IPV6);
        } else if (at(p) != END) {
            return pm::err(INVALID_IPV6);
        }
        address[piece] = static_cast<std::uint16_t>(value);
        ++piece;
    }
    if (compress != -1) {
        // Moves the pieces read after "::" to the end, last one first, leaving zeros in the gap.
        // For "::1", `compress` is 1 and `piece` is 2, so one swap exchanges index 1 with index 7.
        int swaps = piece - compress;
        piece = 7;
        while (piece != 0 && swaps > 0) {
            std::swap(address[piece], address[compress + swaps - 1]);
            --piece;
            --swaps;
        }
    } else if (piece != 8) {
        return pm::err(INVALID_IPV6);
    }
    // Serialise: the first longest run of two or more zero pieces becomes "::".
    int best = -1, best_length = 1;
    for (int i = 0; i < 8;) {
        if (address[i] != 0) {
            ++i;
            continue;
        }
        int j = i;
        while (j < 8 && address[j] == 0) ++j;
        // Starting from a length of 1 leaves a single zero piece written as "0", and the strict
        // comparison keeps the first of two equally long runs.
        if (j - i > best_length) {
            best = i;
            best_length = j - i;
        }
        i = j;
    }
    std::string out = "[";
    bool ignore0 = false;
    for (int i = 0; i < 8; ++i) {
        if (ignore0 && address[i] == 0) continue;
        ignore0 = false;
        if (best == i) {
            // At index 0 no colon has been written yet, so both are needed. Further on, the piece
            // before the run has already added one: 1 followed by seven zeros gives "1:" and then
            // ":".
            out += i == 0 ? "::" : ":";
            ignore0 = true;
            continue;
        }
        char hex[8];
        std::snprintf(hex, sizeof hex, "%x", address[i]);
        out += hex;
        if (i != 7) out += ':';
    }
    return out + "]";
}

pm::Result<std::string> domain_to_ascii(const std::string& domain) {
    bool ascii = true;
    for (unsigned char c : domain) ascii = ascii && c < 0x80;
    // Plain ASCII names are only lowered and skip ICU. A label starting with "xn--" still goes
    // through it, because its encoded form has to be checked.
    if (ascii) {
        std::string lowered;
        for (char c : domain) lowered += static_cast<char>(lower(static_cast<unsigned char>(c)));
        bool punycode = false;
        for (auto label : split_dots(lowered)) punycode = punycode || label.starts_with("xn--");
        if (!punycode) return lowered;
    }
    UErrorCode status = U_ZERO_ERROR;
    // Opened once, on first use, and shared by all later calls. If opening fails, the null is kept
    // and every name that needs ICU is refused from then on.
    static UIDNA* idna =
        uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                            UIDNA_NONTRANSITIONAL_TO_UNICODE,
                        &status);
    if (!idna) return pm::err(INVALID_DOMAIN);
    status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    // Should the result not fit, ICU reports a buffer overflow, which counts as a failure below,
    // so the name is refused and never cut short.
    std::string out(domain.size() * 4 + 64, '\0');
    int32_t length =
        uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                               static_cast<int32_t>(out.size()), &info, &status);
    if (U_FAILURE(status)) return pm::err(INVALID_DOMAIN);
    // Hyphen placement and DNS length limits do not make a URL host invalid.
    constexpr uint32_t ignored = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                 UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                 UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;
    if ((info.errors & ~ignored) != 0) return pm::err(INVALID_DOMAIN);
    out.resize(static_cast<std::size_t>(length));
    if (out.empty()) return pm::err(INVALID_DOMAIN);
    return out;
}

// The order of the tests matters. Brackets can only mean IPv6, for every kind of scheme. Hosts of
// non-special schemes (`opaque`) are then only checked and encoded, so they keep their letter case
// and are never read as IPv4. What remains is a domain name or an IPv4 address.
pm::Result<std::string> parse_host(const std::u32string& input, bool opaque) {
    if (!input.empty() && input.front() == '[') {
        if (input.back() != ']' || input.size() < 2) return pm::err(INVALID_IPV6);
        return parse_ipv6(input.substr(1, input.size() - 2));
    }
    if (opaque) {
        for (char32_t c : input) {
            if (forbidden_host(c)) return pm::err(INVALID_DOMAIN_CHARACTER);
        }
        return encode(input, EncodeSet::C0);
    }
    std::string domain = utf8::lossy(percent_decode(to_utf8(input)));
    std::string ascii = TRY(domain_to_ascii(domain));
    // This check has to follow decoding, which can bring in delimiters: "a%2Fb" has become "a/b"
    // by now and is refused. Checked earlier, the slash would have passed unseen into the
    // serialised address.
    for (char c : ascii) {
        if (forbidden_domain(static_cast<unsigned char>(c))) {
            return pm::err(INVALID_DOMAIN_CHARACTER);
        }
    }
    if (ends_in_number(ascii)) return parse_ipv4(ascii);
    return ascii;
}

// With `normalized` false, "C|" counts as well as "C:"; the Path state rewrites the bar to a
// colon.
bool windows_drive_letter(const std::u32string& s, bool normalized) {
    return s.size() == 2 && ascii_alpha(s[0]) && (s[1] == ':' || (!normalized && s[1] == '|'));
}

bool single_dot(const std::u32string& s) {
    return s == U"." || s == U"%2e" || s == U"%2E";
}

// Dots may also arrive as "%2e" in either letter case. Recognising them here matters because "%"
// is never encoded or decoded in a path, so an escaped ".." would otherwise stay as an ordinary
// segment.
bool double_dot(const std::u32string& s) {
    std::u32string l;
    for (char32_t c : s) l += lower(c);
    return l == U".." || l == U".%2e" || l == U"%2e." || l == U"%2e%2e";
}

// What the next character is taken to be. A state that meets a character belonging to its
// successor switches `state` and steps the pointer back, so the successor sees the same character.
enum class State {
    SchemeStart,
    Scheme,
    NoScheme,
    SpecialAuthoritySlashes,
    SpecialAuthorityIgnoreSlashes,
    PathOrAuthority,
    Authority,
    Host,
    Port,
    File,
    FileSlash,
    FileHost,
    PathStart,
    Path,
    OpaquePath,
    Query,
    Fragment,
};

}  // namespace

bool Url::special() const {
    return is_special(scheme);
}

// An opaque path has no segments and is returned as it is; otherwise each segment gets its own
// slash, so a single empty segment gives "/".
std::string Url::pathname() const {
    if (opaque_path) return opaque;
    std::string out;
    for (const auto& segment : path) out += "/" + segment;
    return out;
}

std::string Url::serialize() const {
    std::string out = scheme + ":";
    if (host) {
        out += "//";
        if (!username.empty() || !password.empty()) {
            out += username;
            if (!password.empty()) out += ":" + password;
            out += "@";
        }
        out += *host;
        if (port) out += ":" + std::to_string(*port);
    } else if (!opaque_path && path.size() > 1 && path[0].empty()) {
        // Without a host, a path starting with an empty segment would serialise to "//" and be
        // read back as a host. Segments "" and "p" under the scheme "foo" therefore give
        // "foo:/.//p", and parsing drops the "." again.
        out += "/.";
    }
    out += pathname();
    if (query) out += "?" + *query;
    if (fragment) out += "#" + *fragment;
    return out;
}

pm::Result<Url> parse_url(std::string_view raw) {
    // Leading and trailing C0 controls and spaces go, and so do tabs and line breaks
    // anywhere inside.
    std::u32string input;
    {
        std::size_t start = 0, end = raw.size();
        while (start < end && static_cast<unsigned char>(raw[start]) <= 0x20) ++start;
        while (end > start && static_cast<unsigned char>(raw[end - 1]) <= 0x20) --end;
        std::string_view trimmed = raw.substr(start, end - start);
        for (std::size_t pos = 0; pos < trimmed.size();) {
            char32_t c = utf8::decode(trimmed, pos);
            if (c != '\t' && c != '\n' && c != '\r') input += c;
        }
    }

    Url url;
    State state = State::SchemeStart;
    std::u32string buffer;
    bool at_sign_seen = false, inside_brackets = false, password_token_seen = false;
    // The pointer may step back to just before the start, as the standard's "start over"
    // and "decrease pointer" steps do.
    std::ptrdiff_t p = 0;
    const auto size = static_cast<std::ptrdiff_t>(input.size());
    // Accepts positions before the start and past the end, so looking ahead needs no separate
    // bounds check.
    auto c_at = [&](std::ptrdiff_t i) -> char32_t { return i >= 0 && i < size ? input[i] : END; };
    auto remaining_starts = [&](char32_t c) { return c_at(p + 1) == c; };

    auto shorten_path = [&] {
        if (url.scheme == "file" && url.path.size() == 1 && url.path[0].size() == 2 &&
            ascii_alpha(static_cast<unsigned char>(url.path[0][0])) && url.path[0][1] == ':') {
            return;
        }
        if (!url.path.empty()) url.path.pop_back();
    };

    // "?" opens the query and "#" the fragment, from whichever state meets them.
    auto start_query_or_fragment = [&](char32_t c) {
        if (c == '?') {
            url.query = "";
            state = State::Query;
            return true;
        }
        if (c == '#') {
            url.fragment = "";
            state = State::Fragment;
            return true;
        }
        return false;
    };

    // The end is handled as a character too. A state that steps back at END leaves `p` below
    // `size`, so the loop runs once more and the next state also gets to see END; the loop
    // finishes only when a state accepts it.
    for (;; ++p) {
        char32_t c = c_at(p);
        switch (state) {
            case State::SchemeStart:
                if (ascii_alpha(c)) {
                    buffer += lower(c);
                    state = State::Scheme;
                } else {
                    state = State::NoScheme;
                    --p;
                }
                break;
            case State::Scheme:
                if (ascii_alpha(c) || ascii_digit(c) || c == '+' || c == '-' || c == '.') {
                    buffer += lower(c);
                } else if (c == ':') {
                    url.scheme = to_utf8(buffer);
                    buffer.clear();
                    if (url.scheme == "file") {
                        state = State::File;
                    } else if (url.special()) {
                        state = State::SpecialAuthoritySlashes;
                    } else if (remaining_starts('/')) {
                        state = State::PathOrAuthority;
                        // Skips the slash just seen. PathOrAuthority then looks at the character
                        // after it: a second slash opens an authority, anything else belongs to
                        // the path.
                        ++p;
                    } else {
                        // No slash after the colon, as in "mailto:a@b": the rest is kept as one
                        // text, without segments or dot handling.
                        url.opaque_path = true;
                        state = State::OpaquePath;
                    }
                } else {
                    buffer.clear();
                    state = State::NoScheme;
                    p = -1;
                }
                break;
            case State::NoScheme:
                return pm::err(RELATIVE_WITHOUT_BASE);
            case State::SpecialAuthoritySlashes:
                state = State::SpecialAuthorityIgnoreSlashes;
                if (c == '/' && remaining_starts('/')) {
                    ++p;
                } else {
                    --p;
                }
                break;
            case State::SpecialAuthorityIgnoreSlashes:
                if (c != '/' && c != '\\') {
                    state = State::Authority;
                    --p;
                }
                break;
            case State::PathOrAuthority:
                if (c == '/') {
                    state = State::Authority;
                } else {
                    state = State::Path;
                    --p;
                }
                break;
            case State::Authority:
                if (c == '@') {
                    // An earlier "@" turns out to have been part of the user information, so it is
                    // put back in encoded form. In "a@b@host" the name becomes "a%40b", and only
                    // the text after the last "@" is the host.
                    if (at_sign_seen) buffer.insert(0, U"%40");
                    at_sign_seen = true;
                    for (char32_t b : buffer) {
                        // The first colon separates name and password and is dropped; later ones
                        // belong to the password and are encoded.
                        if (b == ':' && !password_token_seen) {
                            password_token_seen = true;
                            continue;
                        }
                        encode_into(password_token_seen ? url.password : url.username, b,
                                    EncodeSet::Userinfo);
                    }
                    buffer.clear();
                } else if (c == END || c == '/' || c == '?' || c == '#' ||
                           (url.special() && c == '\\')) {
                    if (at_sign_seen && buffer.empty()) return pm::err(EMPTY_HOST);
                    p -= static_cast<std::ptrdiff_t>(buffer.size()) + 1;
                    buffer.clear();
                    state = State::Host;
                } else {
                    buffer += c;
                }
                break;
            case State::Host:
                // Colons inside brackets belong to an IPv6 address and do not start the port.
                if (c == ':' && !inside_brackets) {
                    if (buffer.empty()) return pm::err(EMPTY_HOST);
                    url.host = TRY(parse_host(buffer, !url.special()));
                    buffer.clear();
                    state = State::Port;
                } else if (c == END || c == '/' || c == '?' || c == '#' ||
                           (url.special() && c == '\\')) {
                    --p;
                    if (url.special() && buffer.empty()) return pm::err(EMPTY_HOST);
                    url.host = TRY(parse_host(buffer, !url.special()));
                    buffer.clear();
                    state = State::PathStart;
                } else {
                    if (c == '[') inside_brackets = true;
                    if (c == ']') inside_brackets = false;
                    buffer += c;
                }
                break;
            case State::Port:
                if (ascii_digit(c)) {
                    buffer += c;
                } else if (c == END || c == '/' || c == '?' || c == '#' ||
                           (url.special() && c == '\\')) {
                    if (!buffer.empty()) {
                        std::uint32_t port = 0;
                        for (char32_t d : buffer) {
                            port = port * 10 + (d - '0');
                            // Tested after each digit, so a long run of digits cannot overflow
                            // `port`. Leading zeros do no harm: "0080" is 80.
                            if (port > 65535) return pm::err(INVALID_PORT);
                        }
                        if (static_cast<int>(port) == default_port(url.scheme)) {
                            url.port.reset();
                        } else {
                            url.port = static_cast<std::uint16_t>(port);
                        }
                        buffer.clear();
                    }
                    state = State::PathStart;
                    --p;
                } else {
                    return pm::err(INVALID_PORT);
                }
                break;
            case State::File:
                url.scheme = "file";
                url.host = "";
                if (c == '/' || c == '\\') {
                    state = State::FileSlash;
                } else {
                    state = State::Path;
                    --p;
                }
                break;
            case State::FileSlash:
                if (c == '/' || c == '\\') {
                    state = State::FileHost;
                } else {
                    state = State::Path;
                    --p;
                }
                break;
            case State::FileHost:
                if (c == END || c == '/' || c == '\\' || c == '?' || c == '#') {
                    --p;
                    if (windows_drive_letter(buffer, false)) {
                        // The buffer is kept and becomes the first path segment.
                        state = State::Path;
                    } else if (buffer.empty()) {
                        url.host = "";
                        state = State::PathStart;
                    } else {
                        std::string host = TRY(parse_host(buffer, false));
                        if (host == "localhost") host.clear();
                        url.host = host;
                        buffer.clear();
                        state = State::PathStart;
                    }
                } else {
                    buffer += c;
                }
                break;
            case State::PathStart:
                if (url.special()) {
                    state = State::Path;
                    if (c != '/' && c != '\\') --p;
                } else if (start_query_or_fragment(c)) {
                } else if (c != END) {
                    state = State::Path;
                    if (c != '/') --p;
                }
                break;
            case State::Path: {
                bool slash = c == '/' || (url.special() && c == '\\');
                if (c == END || slash || c == '?' || c == '#') {
                    if (double_dot(buffer)) {
                        shorten_path();
                        // When the dots end the path, an empty segment keeps the trailing slash:
                        // "/a/b/.." drops "b" and becomes "/a/". If a slash follows, the next
                        // segment supplies it.
                        if (!slash) url.path.emplace_back();
                    } else if (single_dot(buffer)) {
                        if (!slash) url.path.emplace_back();
                    } else {
                        std::string segment;
                        if (url.scheme == "file" && url.path.empty() &&
                            windows_drive_letter(buffer, false)) {
                            buffer[1] = ':';
                        }
                        for (char32_t b : buffer) encode_into(segment, b, EncodeSet::Path);
                        // Drive letters and already-encoded text pass through as they are.
                        url.path.push_back(std::move(segment));
                    }
                    buffer.clear();
                    start_query_or_fragment(c);
                } else {
                    buffer += c;
                }
                break;
            }
            case State::OpaquePath:
                if (start_query_or_fragment(c)) {
                } else if (c != END) {
                    encode_into(url.opaque, c, EncodeSet::C0);
                }
                break;
            case State::Query:
                // Encoded in one go when the query ends, since the set depends on the scheme:
                // special schemes also encode the apostrophe. A further "?" is ordinary text here.
                if (c == '#' || c == END) {
                    *url.query +=
                        encode(buffer, url.special() ? EncodeSet::SpecialQuery : EncodeSet::Query);
                    buffer.clear();
                    if (c == '#') start_query_or_fragment(c);
                } else {
                    buffer += c;
                }
                break;
            case State::Fragment:
                // Nothing but the end closes a fragment, so later "#" and "?" characters are part
                // of it.
                if (c != END) encode_into(*url.fragment, c, EncodeSet::Fragment);
                break;
        }
        if (p >= size) break;
    }
    return url;
}

bool is_loopback_host(std::string_view host) {
    std::string lowered;
    for (char c : host) lowered += static_cast<char>(lower(static_cast<unsigned char>(c)));
    return lowered == "127.0.0.1" || lowered == "localhost" || lowered == "[::1]" ||
           lowered == "::1";
}

}  // namespace net

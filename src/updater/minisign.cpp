/*
 * Decodes minisign keys and signatures and checks data against them with libsodium. The
 * parse_encoded functions remove an outer base64 layer and pass the text to the plain parsers,
 * which split it into lines, decode the inner base64 and copy fixed byte ranges into PublicKey or
 * Signature. verify then takes both, checks the data's signature and after it the comment's. Entry
 * points that call libsodium go through sodium_ready first.
 */
#include "updater/minisign.h"

#include <sodium.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace updater::minisign {

namespace {

// Ends without a space, as the text after it is ignored. TRUSTED includes its space, because what
// follows is signed and must begin at the exact byte.
constexpr std::string_view UNTRUSTED = "untrusted comment:";
constexpr std::string_view TRUSTED = "trusted comment: ";

bool sodium_ready() {
    static std::once_flag once;
    static bool ready = false;
    // sodium_init gives 0 on the first start, 1 when already started and -1 on failure, so 0 and 1
    // both count as ready. call_once makes concurrent first callers wait for the one result.
    std::call_once(once, [] { ready = sodium_init() >= 0; });
    return ready;
}

// The lines of a file, without their line ends ("\n" or "\r\n"); a final line end does
// not start another line.
std::vector<std::string_view> split_lines(std::string_view text) {
    // The views point into `text`, which must outlive them. "a\r\n\nb\n" gives "a", "" and "b":
    // inner empty lines are kept.
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// N comes from the target array and memcpy does not look at the source's length, so callers must
// have checked that `bytes` holds at least N bytes.
template <std::size_t N>
void copy_into(std::array<std::uint8_t, N>& out, std::string_view bytes) {
    std::memcpy(out.data(), bytes.data(), N);
}

}  // namespace

pm::Result<std::string> decode_base64(std::string_view text) {
    if (!sodium_ready()) return pm::err("The signature library could not be started.");
    // Four characters carry three bytes, and the extra 3 leave room for a partial group: a
    // 56-character key line gets 45 bytes of space for its 42.
    std::string out(text.size() / 4 * 3 + 3, '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    // Given an end pointer, libsodium stops at the first foreign character and reports success
    // with the position. Comparing it with the end of the text is what rejects trailing
    // characters.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(out.data()), out.size(), text.data(),
                          text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        end != text.data() + text.size()) {
        return pm::err("not valid base64");
    }
    out.resize(length);
    return out;
}

std::string encode_base64(std::string_view bytes) {
    (void)sodium_ready();
    // The length macro counts a closing zero byte, which strlen then cuts off: 42 bytes need 57
    // places and leave 56 characters.
    std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.resize(std::strlen(out.c_str()));
    return out;
}

pm::Result<PublicKey> parse_public_key(std::string_view text) {
    std::string_view key_line;
    for (std::string_view line : split_lines(text)) {
        line = trim(line);
        // Comment and blank lines are skipped wherever they stand, so the key line alone is
        // accepted too. A second key line is refused instead of picking one.
        if (line.empty() || line.substr(0, UNTRUSTED.size()) == UNTRUSTED) continue;
        if (!key_line.empty()) return pm::err("The update public key has more than one key line.");
        key_line = line;
    }
    if (key_line.empty()) return pm::err("The update public key has no key line.");
    auto bytes = decode_base64(key_line);
    // 42 is 2 bytes of algorithm, 8 of key id and 32 of key. The exact size makes the fixed ranges
    // copied below valid.
    if (!bytes.ok() || bytes->size() != 42 || bytes->substr(0, 2) != "Ed") {
        return pm::err("The update public key is not a minisign Ed25519 key.");
    }
    PublicKey key;
    copy_into(key.key_id, std::string_view(*bytes).substr(2, 8));
    copy_into(key.key, std::string_view(*bytes).substr(10, 32));
    return key;
}

pm::Result<PublicKey> parse_encoded_public_key(std::string_view base64) {
    auto text = decode_base64(trim(base64));
    if (!text.ok()) return pm::err("The update public key is not valid base64.");
    return parse_public_key(*text);
}

pm::Result<Signature> parse_signature(std::string_view text) {
    auto lines = split_lines(text);
    while (!lines.empty() && trim(lines.back()).empty()) lines.pop_back();
    // Trailing blank lines are already gone, so exactly four must remain. The count is tested
    // first, which keeps the indexing within bounds.
    if (lines.size() != 4 || lines[0].substr(0, UNTRUSTED.size()) != UNTRUSTED ||
        lines[2].substr(0, TRUSTED.size()) != TRUSTED) {
        return pm::err("The update's signature is not a minisign signature.");
    }
    Signature out;
    auto first = decode_base64(trim(lines[1]));
    // 74 is 2 bytes of algorithm, 8 of key id and 64 of signature.
    if (!first.ok() || first->size() != 74) {
        return pm::err("The update's signature is not a minisign signature.");
    }
    std::string_view algorithm = std::string_view(*first).substr(0, 2);
    // The two markers differ only in the case of the second letter, and it decides what verify
    // checks: the hash or the data itself.
    if (algorithm == "ED") {
        out.prehashed = true;
    } else if (algorithm != "Ed") {
        return pm::err("The update's signature uses an unknown algorithm.");
    }
    copy_into(out.key_id, std::string_view(*first).substr(2, 8));
    copy_into(out.signature, std::string_view(*first).substr(10, 64));
    // Kept untrimmed, unlike the base64 lines: the global signature covers these bytes, and a
    // dropped trailing space would make verify fail.
    out.trusted_comment = std::string(lines[2].substr(TRUSTED.size()));
    auto global = decode_base64(trim(lines[3]));
    if (!global.ok() || global->size() != 64) {
        return pm::err("The update's signature is not a minisign signature.");
    }
    copy_into(out.global_signature, *global);
    return out;
}

pm::Result<Signature> parse_encoded_signature(std::string_view base64) {
    auto text = decode_base64(trim(base64));
    if (!text.ok()) return pm::err("The update's signature is not valid base64.");
    return parse_signature(*text);
}

pm::Result<std::string> verify(const PublicKey& key, const Signature& signature,
                               std::string_view data) {
    if (!sodium_ready()) return pm::err("The signature library could not be started.");
    // The id is just a label that allows a clearer message for a wrong key; the proof is in the
    // signature checks below.
    if (signature.key_id != key.key_id) {
        return pm::err("The update is signed with a different key than this app trusts.");
    }
    int verified;
    if (signature.prehashed) {
        // The largest size, 64 bytes, gives the unkeyed BLAKE2b-512 hash that prehashed signatures
        // are made over. Another length would give a different hash and no match.
        unsigned char digest[crypto_generichash_BYTES_MAX];
        crypto_generichash(digest, sizeof digest, reinterpret_cast<const unsigned char*>(data.data()),
                           data.size(), nullptr, 0);
        verified = crypto_sign_verify_detached(signature.signature.data(), digest, sizeof digest,
                                               key.key.data());
    } else {
        verified = crypto_sign_verify_detached(signature.signature.data(),
                                               reinterpret_cast<const unsigned char*>(data.data()),
                                               data.size(), key.key.data());
    }
    if (verified != 0) return pm::err("The update's signature does not match the downloaded archive.");
    // Rebuilds the signed message: 64 signature bytes, then the comment, so a 13-character comment
    // makes 77 bytes. This binds the comment to this one signature, and a comment taken from
    // another release fails.
    std::string signed_comment(signature.signature.begin(), signature.signature.end());
    signed_comment += signature.trusted_comment;
    if (crypto_sign_verify_detached(signature.global_signature.data(),
                                    reinterpret_cast<const unsigned char*>(signed_comment.data()),
                                    signed_comment.size(), key.key.data()) != 0) {
        return pm::err("The update signature's trusted comment has been altered.");
    }
    return signature.trusted_comment;
}

}  // namespace updater::minisign

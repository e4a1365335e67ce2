// Minisign public keys and signatures, verified with libsodium.
//
// A public-key file is two lines: an untrusted comment and the base64 of "Ed", an 8-byte
// key id and the 32-byte Ed25519 key. A signature file is four lines: an untrusted
// comment; the base64 of the algorithm ("Ed" signs the data itself, "ED" its BLAKE2b-512
// hash), the key id and the 64-byte signature; the trusted comment; and the base64 of the
// signature over the first signature followed by the trusted comment's text.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace updater::minisign {

struct PublicKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 32> key{};
};

struct Signature {
    bool prehashed = false;
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, 64> signature{};
    std::string trusted_comment;
    std::array<std::uint8_t, 64> global_signature{};
};

// The public-key file's text (comment line and key line), or its key line alone.
pm::Result<PublicKey> parse_public_key(std::string_view text);
// The base64 of a public-key file, as the build setting holds it.
pm::Result<PublicKey> parse_encoded_public_key(std::string_view base64);

// The signature file's text.
pm::Result<Signature> parse_signature(std::string_view text);
// The base64 of a signature file, as the release feed carries it.
pm::Result<Signature> parse_encoded_signature(std::string_view base64);

// Checks `signature` over exactly `data` with `key`, and that the trusted comment is the
// one that was signed. Returns the trusted comment.
pm::Result<std::string> verify(const PublicKey& key, const Signature& signature,
                               std::string_view data);

// Standard base64 with padding; fails on anything else.
pm::Result<std::string> decode_base64(std::string_view text);
std::string encode_base64(std::string_view bytes);

}  // namespace updater::minisign

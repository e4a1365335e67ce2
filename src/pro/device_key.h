// This computer's device key (ECDSA on P-256) and its text forms, and the deterministic
// signatures that prove a request comes from this computer.
//
// Signing follows RFC 6979 (the nonce is derived from the key and the message), built on
// OpenSSL's big-number and curve primitives because the OpenSSL of the target system
// has no deterministic mode.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

typedef struct evp_pkey_st EVP_PKEY;

namespace pro {

class SigningKey {
public:
    SigningKey() = default;
    explicit SigningKey(EVP_PKEY* key);
    EVP_PKEY* get() const { return key_.get(); }
    // The 32-byte private scalar, big-endian.
    std::array<std::uint8_t, 32> scalar() const;

private:
    struct Free {
        void operator()(EVP_PKEY* key) const;
    };
    std::shared_ptr<EVP_PKEY> key_;
};

// A fresh key whose scalar is drawn uniformly from the system's secure random source.
pm::Result<SigningKey> generate_signing_key();
// A key from its 32-byte big-endian scalar (1 to the group order minus one).
pm::Result<SigningKey> signing_key_from_scalar(const std::array<std::uint8_t, 32>& scalar);
// Reads an unencrypted PKCS#8 PEM text holding a P-256 key; never asks for a passphrase.
pm::Result<SigningKey> decode_device_key(std::string_view pem);
// PKCS#8 PEM ("PRIVATE KEY"), or "encode Pro device key: ...".
pm::Result<std::string> signing_key_to_pkcs8_pem(const SigningKey& key);
// X.509 SubjectPublicKeyInfo PEM ("PUBLIC KEY"), or "encode Pro device public key: ...".
pm::Result<std::string> public_key_pem(const SigningKey& key);

// r || s, 32 bytes each, of the RFC 6979 signature of `digest` (a SHA-256 digest).
std::array<std::uint8_t, 64> sign_digest(const SigningKey& key,
                                         const std::array<std::uint8_t, 32>& digest);
// The signature of `text`'s bytes as 86 characters of unpadded base64url.
std::string sign_base64url(const SigningKey& key, std::string_view text);

std::array<std::uint8_t, 32> sha256(std::string_view bytes);
std::string base64url(const std::uint8_t* bytes, std::size_t size);
std::vector<std::uint8_t> random_bytes(std::size_t count);

}  // namespace pro

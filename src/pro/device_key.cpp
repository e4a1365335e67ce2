/*
 * Creates, encodes, decodes and uses a P-256 private key. A key starts from a random or given
 * scalar, or from PEM text, and lives as a shared OpenSSL key inside SigningKey; signing takes the
 * scalar back out and does the curve arithmetic itself. Signing a text runs sha256, then
 * sign_digest, then base64url. Those hash and encoding helpers, with random_bytes, also serve the
 * browser sign-in.
 */
#include "pro/device_key.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/obj_mac.h>
#include <openssl/param_build.h>
#include <openssl/params.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <string.h>

#include <stdexcept>

namespace pro {

namespace {

using Bytes32 = std::array<std::uint8_t, 32>;

// BN_clear_free zeroes the number before releasing it, because these can hold the private scalar
// or a nonce.
struct BnFree {
    void operator()(BIGNUM* n) const { BN_clear_free(n); }
};
struct CtxFree {
    void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
struct GroupFree {
    void operator()(EC_GROUP* g) const { EC_GROUP_free(g); }
};
struct PointFree {
    void operator()(EC_POINT* p) const { EC_POINT_clear_free(p); }
};
struct BioFree {
    void operator()(BIO* b) const { BIO_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;
using Point = std::unique_ptr<EC_POINT, PointFree>;

// Reports the oldest queued error and empties this thread's queue, so a later failure does not
// show a leftover from this one.
std::string openssl_error() {
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0) return "unknown OpenSSL failure";
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    return buffer;
}

// Built once at first use and kept for the life of the process; callers only borrow it and must
// not free it.
const EC_GROUP* p256() {
    static EC_GROUP* group = EC_GROUP_new_by_curve_name(NID_X9_62_prime256v1);
    return group;
}

Bn bn_from(const std::uint8_t* bytes, std::size_t size) {
    return Bn(BN_bin2bn(bytes, static_cast<int>(size), nullptr));
}

// Pads with zeros on the left, so the number 1 becomes 31 zero bytes and 0x01. Signing relies on
// this fixed width for its HMAC input.
Bytes32 bn_to_32(const BIGNUM* n) {
    Bytes32 out{};
    BN_bn2binpad(n, out.data(), 32);
    return out;
}

Bytes32 hmac(const Bytes32& key, const std::vector<std::uint8_t>& data) {
    Bytes32 out{};
    unsigned int length = 0;
    HMAC(EVP_sha256(), key.data(), 32, data.data(), data.size(), out.data(), &length);
    return out;
}

std::vector<std::uint8_t> concat(
    std::initializer_list<std::pair<const std::uint8_t*, std::size_t>> parts) {
    std::vector<std::uint8_t> out;
    for (auto [data, size] : parts) out.insert(out.end(), data, data + size);
    return out;
}

// The public point of `scalar`, uncompressed (0x04 || x || y).
std::vector<std::uint8_t> public_point(const BIGNUM* scalar) {
    std::unique_ptr<BN_CTX, CtxFree> ctx(BN_CTX_new());
    Point point(EC_POINT_new(p256()));
    // With no second point given, this is the scalar times the curve's generator. The scalar must
    // lie in 1..n-1, as zero gives the point at infinity, which has no 65-byte form.
    EC_POINT_mul(p256(), point.get(), scalar, nullptr, nullptr, ctx.get());
    std::vector<std::uint8_t> out(65);
    EC_POINT_point2oct(p256(), point.get(), POINT_CONVERSION_UNCOMPRESSED, out.data(), out.size(),
                       ctx.get());
    return out;
}

}  // namespace

void SigningKey::Free::operator()(EVP_PKEY* key) const {
    EVP_PKEY_free(key);
}

// Takes over the caller's reference, so the caller must not free the key afterwards. Copies of a
// SigningKey share it, and the last one frees it.
SigningKey::SigningKey(EVP_PKEY* key) : key_(key, Free{}) {}

std::array<std::uint8_t, 32> SigningKey::scalar() const {
    BIGNUM* raw = nullptr;
    Bytes32 out{};
    // OpenSSL allocates the number because raw is null, so it belongs to this function and is
    // wrapped at once. An empty SigningKey gives 32 zero bytes, not an error.
    if (key_ && EVP_PKEY_get_bn_param(key_.get(), OSSL_PKEY_PARAM_PRIV_KEY, &raw) == 1) {
        Bn owned(raw);
        out = bn_to_32(owned.get());
    }
    return out;
}

std::array<std::uint8_t, 32> sha256(std::string_view bytes) {
    Bytes32 out{};
    SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), out.data());
    return out;
}

std::string base64url(const std::uint8_t* bytes, std::size_t size) {
    static const char ALPHABET[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string out;
    std::size_t i = 0;
    for (; i + 3 <= size; i += 3) {
        std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        for (int shift : {18, 12, 6, 0}) out += ALPHABET[(n >> shift) & 63];
    }
    // One byte left gives two characters and two give three, with no '=' padding. For the single
    // byte 0x4D, n is 0x4D0000, the indexes are 19 and 16, and the text is "TQ". A 32-byte digest
    // becomes 40 + 3 = 43 characters.
    if (size - i == 1) {
        std::uint32_t n = bytes[i] << 16;
        out += ALPHABET[(n >> 18) & 63];
        out += ALPHABET[(n >> 12) & 63];
    } else if (size - i == 2) {
        std::uint32_t n = (bytes[i] << 16) | (bytes[i + 1] << 8);
        out += ALPHABET[(n >> 18) & 63];
        out += ALPHABET[(n >> 12) & 63];
        out += ALPHABET[(n >> 6) & 63];
    }
    return out;
}

std::vector<std::uint8_t> random_bytes(std::size_t count) {
    std::vector<std::uint8_t> out(count);
    if (RAND_priv_bytes(out.data(), static_cast<int>(count)) != 1) {
        // Without a working random source no key, verifier or id may be made at all.
        throw std::runtime_error("the secure random source failed");
    }
    return out;
}

pm::Result<SigningKey> signing_key_from_scalar(const Bytes32& scalar) {
    Bn d = bn_from(scalar.data(), scalar.size());
    const BIGNUM* order = EC_GROUP_get0_order(p256());
    // Zero has no usable public point, and a value from the order upwards would only repeat a
    // smaller scalar's key.
    if (BN_is_zero(d.get()) || BN_cmp(d.get(), order) >= 0) {
        return pm::err("the private scalar is out of range");
    }
    // Stored next to the scalar so that the key carries both halves and public_key_pem has a point
    // to write.
    std::vector<std::uint8_t> pub = public_point(d.get());
    OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
    OSSL_PARAM_BLD_push_utf8_string(builder, OSSL_PKEY_PARAM_GROUP_NAME, "prime256v1", 0);
    OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_PRIV_KEY, d.get());
    OSSL_PARAM_BLD_push_octet_string(builder, OSSL_PKEY_PARAM_PUB_KEY, pub.data(), pub.size());
    // The builder holds only pointers to d and pub until this call copies them, so both must stay
    // alive up to here.
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(builder);
    OSSL_PARAM_BLD_free(builder);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "EC", nullptr);
    EVP_PKEY* key = nullptr;
    bool made = ctx && EVP_PKEY_fromdata_init(ctx) == 1 &&
                EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_KEYPAIR, params) == 1;
    // Released before the outcome is checked, so success and failure both free the context and the
    // parameters.
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    if (!made) return pm::err(openssl_error());
    return SigningKey(key);
}

pm::Result<SigningKey> generate_signing_key() {
    const BIGNUM* order = EC_GROUP_get0_order(p256());
    // Rejection sampling keeps the draw uniform: a value outside 1..n-1 is drawn again.
    for (;;) {
        std::vector<std::uint8_t> bytes = random_bytes(32);
        Bn candidate = bn_from(bytes.data(), bytes.size());
        // Wiped before the range test, so a rejected draw is cleared too.
        explicit_bzero(bytes.data(), bytes.size());
        if (BN_is_zero(candidate.get()) || BN_cmp(candidate.get(), order) >= 0) continue;
        Bytes32 scalar = bn_to_32(candidate.get());
        auto key = signing_key_from_scalar(scalar);
        // The key is held in a variable so that the scalar can be cleared before returning,
        // whether or not the key was made.
        explicit_bzero(scalar.data(), scalar.size());
        return key;
    }
}

pm::Result<SigningKey> decode_device_key(std::string_view pem) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    // Only the unencrypted PKCS#8 form is read, so no passphrase callback is ever run.
    PKCS8_PRIV_KEY_INFO* info =
        PEM_read_bio_PKCS8_PRIV_KEY_INFO(bio.get(), nullptr, nullptr, nullptr);
    if (!info) return pm::err("decode Pro device key: " + openssl_error());
    EVP_PKEY* raw = EVP_PKCS82PKEY(info);
    // The converted key does not need info any more, and freeing it before the check covers both
    // outcomes.
    PKCS8_PRIV_KEY_INFO_free(info);
    if (!raw) return pm::err("decode Pro device key: " + openssl_error());
    // Owns raw from here on, so the refusal below frees it.
    SigningKey key(raw);
    char group[64] = {0};
    std::size_t length = 0;
    // A well-formed key of another type or curve must be refused here, because signing works with
    // P-256 numbers whatever the key says.
    if (EVP_PKEY_get_base_id(raw) != EVP_PKEY_EC ||
        EVP_PKEY_get_utf8_string_param(raw, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group,
                                       &length) != 1 ||
        std::string_view(group) != "prime256v1") {
        // The error returned has a fixed text, so the queue is emptied to keep stale entries out
        // of the next openssl_error.
        ERR_clear_error();
        return pm::err("decode Pro device key: the key is not a P-256 key");
    }
    return key;
}

pm::Result<std::string> signing_key_to_pkcs8_pem(const SigningKey& key) {
    // The buffer inside this BIO comes from OpenSSL's secure heap where one is set up. The
    // returned string is ordinary memory, so wiping it is up to the caller.
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_secmem()));
    if (!key.get() || !bio ||
        PEM_write_bio_PKCS8PrivateKey(bio.get(), key.get(), nullptr, nullptr, 0, nullptr,
                                      nullptr) != 1) {
        return pm::err("encode Pro device key: " + openssl_error());
    }
    char* data = nullptr;
    // The data pointer leads into the BIO's own buffer and has no terminating zero, so it is
    // copied by size before the BIO goes.
    long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

pm::Result<std::string> public_key_pem(const SigningKey& key) {
    std::unique_ptr<BIO, BioFree> bio(BIO_new(BIO_s_mem()));
    if (!key.get() || !bio || PEM_write_bio_PUBKEY(bio.get(), key.get()) != 1) {
        return pm::err("encode Pro device public key: " + openssl_error());
    }
    char* data = nullptr;
    long size = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<std::size_t>(size));
}

// The same key and digest give the same 64 bytes each time, as no random input is used. The key
// must hold a private scalar.
std::array<std::uint8_t, 64> sign_digest(const SigningKey& key, const Bytes32& digest) {
    const BIGNUM* n = EC_GROUP_get0_order(p256());
    std::unique_ptr<BN_CTX, CtxFree> ctx(BN_CTX_new());
    Bytes32 x = key.scalar();
    Bn d = bn_from(x.data(), 32);
    // bits2int of a 256-bit digest for a 256-bit order is the digest itself; bits2octets
    // reduces it once modulo the order.
    Bn h = bn_from(digest.data(), 32);
    Bn h_mod(BN_new());
    // The digest can be as large as the order or larger. The reduced value feeds both the nonce
    // derivation and the equation for s.
    BN_nnmod(h_mod.get(), h.get(), n, ctx.get());
    Bytes32 h_octets = bn_to_32(h_mod.get());

    Bytes32 v;
    v.fill(0x01);
    // Two rounds mix the scalar and the digest into the HMAC state, told apart by the 0x00 and
    // 0x01 bytes. The order of these updates is part of the scheme: a change gives another nonce
    // and so another signature.
    Bytes32 k_mac{};
    const std::uint8_t zero = 0x00, one = 0x01;
    k_mac =
        hmac(k_mac, concat({{v.data(), 32}, {&zero, 1}, {x.data(), 32}, {h_octets.data(), 32}}));
    v = hmac(k_mac, concat({{v.data(), 32}}));
    k_mac = hmac(k_mac, concat({{v.data(), 32}, {&one, 1}, {x.data(), 32}, {h_octets.data(), 32}}));
    v = hmac(k_mac, concat({{v.data(), 32}}));

    std::array<std::uint8_t, 64> out{};
    Bn k(BN_new()), r(BN_new()), s(BN_new()), k_inv(BN_new()), tmp(BN_new()), px(BN_new());
    Point point(EC_POINT_new(p256()));
    for (;;) {
        // One HMAC output is 32 bytes, as wide as the order, so each round yields a whole
        // candidate for k.
        v = hmac(k_mac, concat({{v.data(), 32}}));
        BN_bin2bn(v.data(), 32, k.get());
        bool usable = !BN_is_zero(k.get()) && BN_cmp(k.get(), n) < 0;
        if (usable) {
            EC_POINT_mul(p256(), point.get(), k.get(), nullptr, nullptr, ctx.get());
            EC_POINT_get_affine_coordinates(p256(), point.get(), px.get(), nullptr, ctx.get());
            // The coordinate is a number modulo the field prime, which is larger than the order,
            // so it may need reducing.
            BN_nnmod(r.get(), px.get(), n, ctx.get());
            // s = k^-1 (h + r d) mod n
            BN_mod_inverse(k_inv.get(), k.get(), n, ctx.get());
            BN_mod_mul(tmp.get(), r.get(), d.get(), n, ctx.get());
            BN_mod_add(tmp.get(), tmp.get(), h_mod.get(), n, ctx.get());
            BN_mod_mul(s.get(), k_inv.get(), tmp.get(), n, ctx.get());
            // A zero r or s is not a valid signature; the loop then goes on to another k.
            if (!BN_is_zero(r.get()) && !BN_is_zero(s.get())) break;
        }
        // Reached by a candidate out of range as well as by a zero r or s. The state moves on
        // before the next draw, as the deterministic scheme prescribes.
        k_mac = hmac(k_mac, concat({{v.data(), 32}, {&zero, 1}}));
        v = hmac(k_mac, concat({{v.data(), 32}}));
    }
    // Each half is padded to 32 bytes, so s starts at byte 32 even when r has leading zero bytes.
    BN_bn2binpad(r.get(), out.data(), 32);
    BN_bn2binpad(s.get(), out.data() + 32, 32);
    // The scalar is the key itself, and the HMAC state leads to the nonce, from which a signature
    // gives the key away.
    explicit_bzero(x.data(), x.size());
    explicit_bzero(k_mac.data(), k_mac.size());
    explicit_bzero(v.data(), v.size());
    return out;
}

// The bytes are hashed exactly as given, so whoever checks the signature needs the identical text.
std::string sign_base64url(const SigningKey& key, std::string_view text) {
    auto signature = sign_digest(key, sha256(text));
    return base64url(signature.data(), signature.size());
}

}  // namespace pro

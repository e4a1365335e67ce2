// Device keys, their PEM forms and deterministic signatures.
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/pem.h>

#include "pro/account.h"
#include "pro/device_key.h"
#include "pro/fake_pro_service.h"

namespace {

std::array<std::uint8_t, 32> from_hex(std::string_view hex) {
    std::array<std::uint8_t, 32> out{};
    for (std::size_t i = 0; i < 32; ++i) {
        out[i] =
            static_cast<std::uint8_t>(std::stoi(std::string(hex.substr(i * 2, 2)), nullptr, 16));
    }
    return out;
}

std::string to_hex(const std::uint8_t* bytes, std::size_t size) {
    static const char HEX[] = "0123456789ABCDEF";
    std::string out;
    for (std::size_t i = 0; i < size; ++i) {
        out += HEX[bytes[i] >> 4];
        out += HEX[bytes[i] & 15];
    }
    return out;
}

// RFC 6979, appendix A.2.5: P-256 with SHA-256.
const char* RFC_KEY = "C9AFA9D845BA75166B5C215767B1D6934E50C3DB36E89B127B8A622B120F6721";

std::string pem_of(EVP_PKEY* key) {
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PKCS8PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr);
    char* data = nullptr;
    long size = BIO_get_mem_data(bio, &data);
    std::string out(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    return out;
}

}  // namespace

TEST(DeviceKey, signatures_match_the_rfc_6979_vectors) {
    auto key = pro::signing_key_from_scalar(from_hex(RFC_KEY));
    ASSERT_TRUE(key.ok()) << key.error();
    struct Case {
        const char* message;
        const char* r;
        const char* s;
    };
    const Case cases[] = {
        {"sample", "EFD48B2AACB6A8FD1140DD9CD45E81D69D2C877B56AAF991C34D0EA84EAF3716",
         "F7CB1C942D657C41D436C7A1B6E29F65F3E900DBB9AFF4064DC4AB2F843ACDA8"},
        {"test", "F1ABB023518351CD71D881567B1EA663ED3EFCF6C5132B354F28D3B0B7D38367",
         "019F4113742A2B14BD25926B49C649155F267E60D3814B4C0CC84250E46F0083"},
    };
    for (const auto& c : cases) {
        auto signature = pro::sign_digest(*key, pro::sha256(c.message));
        EXPECT_EQ(to_hex(signature.data(), 32), c.r) << c.message;
        EXPECT_EQ(to_hex(signature.data() + 32, 32), c.s) << c.message;
    }
}

TEST(DeviceKey, a_fresh_key_round_trips_through_its_pem_forms_and_verifies) {
    auto key = pro::generate_signing_key();
    ASSERT_TRUE(key.ok()) << key.error();
    auto pem = pro::signing_key_to_pkcs8_pem(*key);
    ASSERT_TRUE(pem.ok());
    EXPECT_EQ(pem->rfind("-----BEGIN PRIVATE KEY-----\n", 0), 0u);
    EXPECT_EQ(pem->substr(pem->size() - 26), "-----END PRIVATE KEY-----\n");
    auto public_pem = pro::public_key_pem(*key);
    ASSERT_TRUE(public_pem.ok());
    EXPECT_EQ(public_pem->rfind("-----BEGIN PUBLIC KEY-----\n", 0), 0u);

    auto decoded = pro::decode_device_key(*pem);
    ASSERT_TRUE(decoded.ok()) << decoded.error();
    EXPECT_EQ(decoded->scalar(), key->scalar());
    std::string signature = pro::sign_base64url(*decoded, "pmk-desktop-v1\nstatus\nabc\n42");
    EXPECT_EQ(signature.size(), 86u);
    EXPECT_TRUE(
        test_pro::verify_signature(*public_pem, "pmk-desktop-v1\nstatus\nabc\n42", signature));
    EXPECT_FALSE(
        test_pro::verify_signature(*public_pem, "pmk-desktop-v1\nstatus\nabc\n43", signature));
    // Deterministic: the same key and text give the same signature.
    EXPECT_EQ(pro::sign_base64url(*key, "pmk-desktop-v1\nstatus\nabc\n42"), signature);
    EXPECT_NE(pro::generate_signing_key()->scalar(), key->scalar());
}

TEST(DeviceKey, only_unencrypted_p256_pkcs8_keys_are_read) {
    EVP_PKEY* p384 = EVP_EC_gen("P-384");
    EVP_PKEY* ed = EVP_PKEY_Q_keygen(nullptr, nullptr, "ED25519");
    std::string p384_pem = pem_of(p384);
    std::string ed_pem = pem_of(ed);
    // An encrypted key must fail at once instead of asking for a passphrase.
    auto p256 = pro::generate_signing_key();
    BIO* bio = BIO_new(BIO_s_mem());
    PEM_write_bio_PKCS8PrivateKey(bio, p256->get(), EVP_aes_256_cbc(), nullptr, 0, nullptr,
                                  const_cast<char*>("secret"));
    char* data = nullptr;
    long size = BIO_get_mem_data(bio, &data);
    std::string encrypted(data, static_cast<std::size_t>(size));
    BIO_free(bio);
    EVP_PKEY_free(p384);
    EVP_PKEY_free(ed);

    for (const std::string& pem : {p384_pem, ed_pem, encrypted, std::string("not a key")}) {
        auto decoded = pro::decode_device_key(pem);
        ASSERT_FALSE(decoded.ok()) << pem;
        EXPECT_EQ(decoded.error().rfind("decode Pro device key: ", 0), 0u) << decoded.error();
    }
}

TEST(DeviceKey, signed_bodies_carry_the_id_the_time_and_a_signature_of_both) {
    auto key = pro::signing_key_from_scalar(from_hex(RFC_KEY));
    auto public_pem = pro::public_key_pem(*key);
    using std::chrono::system_clock;
    struct Case {
        system_clock::time_point now;
        const char* seconds;
    };
    const Case cases[] = {{system_clock::time_point(std::chrono::seconds(42)), "42"},
                          {system_clock::time_point(std::chrono::seconds(-5)), "0"}};
    for (const auto& c : cases) {
        auto body = pro::signed_body(*key, "abc", "status", c.now);
        EXPECT_EQ(body.dump().substr(0, 35), R"({"credentialId":"abc","signature":")");
        EXPECT_EQ(body["timestamp"], c.seconds);
        std::string text = std::string("pmk-desktop-v1\nstatus\nabc\n") + c.seconds;
        EXPECT_TRUE(test_pro::verify_signature(*public_pem, text, body["signature"]));
        EXPECT_EQ(body, pro::signed_body(*key, "abc", "status", c.now));
    }
}

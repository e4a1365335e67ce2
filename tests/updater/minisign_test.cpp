/*
 * Checks the reading of minisign public keys and signature files, the verification of data against
 * them, and the lookup of the version in a trusted comment. Keys and signatures are made fresh by
 * SigningKey, and the bad inputs are mostly good ones with a single part altered. Parsing and
 * verifying are separate steps: a malformed file must fail in parse_signature, while a well-formed
 * one that does not fit the key, the data or the comment must parse and then fail in verify.
 */
#include <gtest/gtest.h>

#include "updater/feed.h"
#include "updater/minisign.h"
#include "updater/update_fixture.h"

using update_test::SigningKey;
namespace minisign = updater::minisign;
using namespace std::string_literals;

namespace {

// The s suffix keeps the zero byte and what follows it; a plain literal would end there. The data
// thus shows that bytes are verified and not text.
const std::string DATA = "the exact archive bytes\x00\x01\xff"s;

// Flipping a bit always gives a different byte and leaves the length alone.
std::string flip_byte(std::string text, std::size_t at) {
    text[at] = static_cast<char>(text[at] ^ 0x01);
    return text;
}

// The signature file with its trusted comment line replaced, its signatures untouched.
std::string with_comment(const std::string& file, const std::string& comment) {
    // The search text is 18 characters long, so start is where the comment begins. Its leading
    // line break keeps it from matching inside "untrusted comment: " on the first line.
    auto start = file.find("\ntrusted comment: ") + 18;
    auto end = file.find('\n', start);
    return file.substr(0, start) + comment + file.substr(end);
}

}  // namespace

TEST(Minisign, public_keys_are_read_from_the_file_or_its_encoded_form) {
    SigningKey key = SigningKey::generate();
    // The same key as a whole file, as its key line alone and in the encoded form used in the
    // settings.
    for (const auto& parsed : {minisign::parse_public_key(key.public_key_file()),
                               minisign::parse_public_key(key.key_line()),
                               minisign::parse_encoded_public_key(key.encoded_public_key())}) {
        ASSERT_TRUE(parsed.ok()) << parsed.error();
        EXPECT_EQ(parsed->key_id, key.key_id);
        EXPECT_EQ(parsed->key, key.public_key);
    }
    // A key line holds 42 bytes: two for the algorithm, eight for the key id and 32 for the key.
    // "Ed1234567" has only nine, while "XX" with 40 more has the right length and fails on the
    // algorithm alone.
    const struct {
        const char* name;
        std::string text;
    } bad[] = {
        {"empty", ""},
        {"comment only", "untrusted comment: minisign public key\n"},
        {"not base64", "untrusted comment: x\n!!!!\n"},
        {"too short", "untrusted comment: x\n" + minisign::encode_base64("Ed1234567") + "\n"},
        {"other algorithm", "untrusted comment: x\n" + minisign::encode_base64("XX" + std::string(40, 'k')) + "\n"},
        {"two key lines", key.public_key_file() + key.key_line() + "\n"},
    };
    for (const auto& c : bad) EXPECT_FALSE(minisign::parse_public_key(c.text).ok()) << c.name;
    EXPECT_FALSE(minisign::parse_encoded_public_key("not base64 at all").ok());
}

TEST(Minisign, verifies_the_exact_bytes_and_the_trusted_comment) {
    SigningKey key = SigningKey::generate();
    SigningKey other = SigningKey::generate();
    SigningKey same_id = SigningKey::generate();
    // With the id made equal, the comparison of ids passes and the signature itself has to give
    // the other key away, hence the different error from "another key".
    same_id.key_id = key.key_id;
    auto trusted = minisign::parse_public_key(key.public_key_file()).value();
    const std::string comment = "timestamp:1765000000\tfile:app.tar.gz\tversion:1.2.0";
    const std::string good = key.signature_file(DATA, comment, /*prehashed=*/true);

    // Both kinds of signature, prehashed and legacy, are tried with good and with altered data. In
    // the last row the data still matches its signature; only the second signature, which covers
    // the trusted comment, can fail.
    const struct {
        const char* name;
        std::string signature_file;
        std::string data;
        // Empty when the signature must verify.
        std::string error;
    } cases[] = {
        {"prehashed", good, DATA, ""},
        {"legacy", key.signature_file(DATA, comment, /*prehashed=*/false), DATA, ""},
        {"CRLF line ends", [&] {
             std::string crlf;
             for (char c : good) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
             return crlf;
         }(),
         DATA, ""},
        {"another key", other.signature_file(DATA, comment), DATA,
         "The update is signed with a different key than this app trusts."},
        {"another key with the same id", same_id.signature_file(DATA, comment), DATA,
         "The update's signature does not match the downloaded archive."},
        {"altered first byte", good, flip_byte(DATA, 0),
         "The update's signature does not match the downloaded archive."},
        {"altered last byte", key.signature_file(DATA, comment, false), flip_byte(DATA, DATA.size() - 1),
         "The update's signature does not match the downloaded archive."},
        {"one byte more", good, DATA + "x", "The update's signature does not match the downloaded archive."},
        {"altered trusted comment", with_comment(good, "timestamp:1765000000\tfile:app.tar.gz\tversion:9.9.9"),
         DATA, "The update signature's trusted comment has been altered."},
    };
    for (const auto& c : cases) {
        // Every row is well formed and must parse, so that the refusal comes from verify.
        auto signature = minisign::parse_signature(c.signature_file);
        ASSERT_TRUE(signature.ok()) << c.name << ": " << signature.error();
        auto verified = minisign::verify(trusted, *signature, c.data);
        if (c.error.empty()) {
            ASSERT_TRUE(verified.ok()) << c.name << ": " << verified.error();
            // The comment is handed back only by a successful verify, so callers read the version
            // from text that was signed.
            EXPECT_EQ(*verified, comment) << c.name;
        } else {
            ASSERT_FALSE(verified.ok()) << c.name;
            EXPECT_EQ(verified.error(), c.error) << c.name;
        }
    }
}

TEST(Minisign, malformed_signature_files_are_refused) {
    SigningKey key = SigningKey::generate();
    std::string good = key.signature_file(DATA, "version:1.2.0");
    // Gives line n, counted from 0, without its line break: 0 is the untrusted comment, 1 the
    // signature, 2 the trusted comment and 3 the global signature.
    auto line = [&](int n) {
        std::size_t start = 0;
        for (int i = 0; i < n; ++i) start = good.find('\n', start) + 1;
        return good.substr(start, good.find('\n', start) - start);
    };
    std::string first_bytes = minisign::decode_base64(line(1)).value();
    // "three lines" starts its search before the final line break, finds the one that ends the
    // third line and cuts there. "short signature" keeps 40 of the 74 bytes that the algorithm,
    // key id and signature take up.
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"empty", ""},
        {"three lines", good.substr(0, good.rfind('\n', good.size() - 2) + 1)},
        {"no untrusted comment", "comment\n" + line(1) + "\n" + line(2) + "\n" + line(3) + "\n"},
        {"no trusted comment", line(0) + "\n" + line(1) + "\ncomment: x\n" + line(3) + "\n"},
        {"unknown algorithm",
         line(0) + "\n" + minisign::encode_base64("Xd" + first_bytes.substr(2)) + "\n" + line(2) +
             "\n" + line(3) + "\n"},
        {"short signature", line(0) + "\n" + minisign::encode_base64(first_bytes.substr(0, 40)) +
                                "\n" + line(2) + "\n" + line(3) + "\n"},
        {"bad global signature", line(0) + "\n" + line(1) + "\n" + line(2) + "\nAAAA\n"},
    };
    for (const auto& c : cases) EXPECT_FALSE(minisign::parse_signature(c.text).ok()) << c.name;
    // The unaltered file must parse, or the refusals above would prove nothing.
    EXPECT_TRUE(minisign::parse_signature(good).ok());
    EXPECT_TRUE(minisign::parse_encoded_signature(minisign::encode_base64(good)).ok());
}

TEST(Minisign, the_signed_version_is_the_one_version_field) {
    // Fields are parted by tabs or spaces. Two version fields give none, since neither can be
    // preferred, and "myversion:" does not count because the name has to match from the start of
    // the field.
    const struct {
        const char* comment;
        std::optional<std::string> version;
    } cases[] = {
        {"timestamp:1\tfile:a.tar.gz\tversion:1.2.0", "1.2.0"},
        {"version:2.0.0-beta.1 file:x", "2.0.0-beta.1"},
        {"timestamp:1\tfile:a.tar.gz", std::nullopt},
        {"version:1.2.0 version:1.3.0", std::nullopt},
        {"myversion:1.2.0", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(updater::signed_version(c.comment), c.version) << c.comment;
}

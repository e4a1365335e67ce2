// The sentences and content hashes of web/markdown-store/testing/vault-fixture.json, which
// the web UI's tests check too: the page recognises the native sentences only when both
// sides agree byte for byte.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>

#include "vault/paths.h"
#include "vault/read.h"
#include "vault_roots.h"

namespace fs = std::filesystem;

namespace {

// The path starts from this source file, so the source tree must still be there when the test
// runs. If the file cannot be read, the check records it and parsing the empty text then throws.
nlohmann::json fixture() {
    fs::path file =
        fs::path(__FILE__).parent_path() / "../../web/markdown-store/testing/vault-fixture.json";
    std::ifstream in(file);
    EXPECT_TRUE(in.good()) << "cannot read " << file;
    std::stringstream text;
    text << in.rdbuf();
    return nlohmann::json::parse(text.str());
}

// Turns each pair of hex digits into one byte, so "c3a9" gives 0xC3 0xA9. JSON strings cannot
// carry arbitrary bytes, hence the hex form. An odd last digit is ignored.
std::string bytes_of(const std::string& hex) {
    std::string bytes;
    for (std::size_t at = 0; at + 1 < hex.size(); at += 2) {
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(at, 2), nullptr, 16)));
    }
    return bytes;
}

// Returns a reference into the document passed in, so it is valid only while that document lives.
// An unknown code throws, which fails the test.
const nlohmann::json& sentence(const nlohmann::json& all, const std::string& code) {
    for (const auto& entry : all["sentences"]) {
        if (entry["code"] == code) return entry;
    }
    throw std::runtime_error("no sentence " + code);
}

// An approval becomes a plain word, so an unexpected one shows up as a text mismatch.
std::string refusal(const std::string& root) {
    auto answer = vault_roots::approved(root);
    return answer.ok() ? std::string("approved") : answer.error();
}

}  // namespace

TEST(SharedVaultFixture, ContentHashesAreTheSameOverTheExactBytes) {
    for (const auto& entry : fixture()["hashes"]) {
        EXPECT_EQ(vault::sha256_hex(bytes_of(entry["bytes"])), entry["sha256"].get<std::string>());
    }
}

TEST(SharedVaultFixture, NativeSentencesAreWordedAsThePageExpects) {
    nlohmann::json all = fixture();
    const auto& gone = sentence(all, "folderGone");
    // The path comes from the fixture's own parameters, so both sides fill the same value into the
    // sentence.
    EXPECT_EQ(vault::folder_gone_message(gone["params"]["path"].get<std::string>()), gone["text"]);
    const auto& not_task = sentence(all, "notTaskFile");
    EXPECT_EQ(vault::not_task_file_message(not_task["params"]["path"].get<std::string>()),
              not_task["text"]);
    EXPECT_EQ(std::string(vault::TOO_LARGE_SENTENCE), sentence(all, "tooLarge")["text"]);
    EXPECT_EQ(std::string(vault::NOT_UTF8_SENTENCE), sentence(all, "notUtf8")["text"]);
    EXPECT_EQ(std::string(vault::CONFLICT_MARKERS_SENTENCE),
              sentence(all, "conflictMarkers")["text"]);
    for (const auto& entry : all["perFile"]) {
        // Codes other than the two named here fall through to the UTF-8 sentence, so a new code in
        // the fixture needs its own branch.
        std::string_view native = entry["code"] == "tooLarge"          ? vault::TOO_LARGE_SENTENCE
                                  : entry["code"] == "conflictMarkers" ? vault::CONFLICT_MARKERS_SENTENCE
                                                                       : vault::NOT_UTF8_SENTENCE;
        EXPECT_EQ(entry["path"].get<std::string>() + ": " + std::string(native), entry["text"]);
    }
}

TEST(SharedVaultFixture, BothWordingsOfThePermissionRefusal) {
    nlohmann::json all = fixture();
    const auto& refused = sentence(all, "rootNotChosen");
    EXPECT_EQ(refusal(refused["params"]["path"].get<std::string>()), refused["text"]);
    // This entry stands outside the list of sentences and has no code to look up, so it is read by
    // its key.
    const auto& not_plain = all["rootNotWrittenPlainly"];
    EXPECT_EQ(refusal(not_plain["path"].get<std::string>()), not_plain["text"]);
}

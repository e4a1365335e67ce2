#include "core/json_text.h"

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <string>

using nlohmann::json;

namespace {

std::string reference(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

TEST(JsonText, WritesWhatTheLibraryWrites) {
    std::string controls;
    for (int c = 0; c < 0x20; ++c) controls += static_cast<char>(c);
    const json cases[] = {
        nullptr,
        true,
        json::object(),
        json::array(),
        0,
        -17,
        std::numeric_limits<std::uint64_t>::max(),
        0.1,
        -1e300,
        "",
        controls + "\x7f",
        "quote \" backslash \\ slash / tab\tend",
        "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
        json{{"b", {1, 2, json::object()}}, {"a", "x"}, {"k\"ey\n", nullptr}},
        json{{"files", json::array({json{{"path", "Tasks/active/a.md"}, {"content", "---\nid: a\n---\n"}}})}},
    };
    for (const json& value : cases) {
        EXPECT_EQ(json_text::dump(value), reference(value)) << reference(value);
    }
}

TEST(JsonText, ReplacesIllFormedTextAsTheLibraryDoes) {
    const std::string texts[] = {
        "\x80",                      // a lone continuation byte
        "ok \xE2\x82",               // cut short at the end
        "\xC0\xAF",                  // overlong
        "\xED\xA0\x80",              // a surrogate
        "\xF4\x90\x80\x80",          // past U+10FFFF
        "a\xFF" "b \"quoted\"\n\xC3\xA9",
    };
    for (const std::string& text : texts) {
        EXPECT_EQ(json_text::dump(text), reference(text));
        EXPECT_EQ(json_text::dump(json{{text, text}}), reference(json{{text, text}}));
    }
}

TEST(JsonText, MatchesTheLibraryOnRandomBytes) {
    // Bytes drawn mostly from the ones that change how a text is written.
    const unsigned char pool[] = {'a', ' ', '"', '\\', '\n', 0x01, 0x1F, 0x7F, 0x80, 0xBF,
                                  0xC2, 0xC3, 0xA9, 0xE0, 0xE2, 0x82, 0xAC, 0xED, 0xF0,
                                  0xF4, 0x9F, 0x90, 0xFF};
    std::mt19937 random(20250303);
    for (int round = 0; round < 5000; ++round) {
        std::string text(random() % 12, '\0');
        for (char& c : text) c = static_cast<char>(pool[random() % sizeof pool]);
        ASSERT_EQ(json_text::dump(text), reference(text)) << "round " << round;
    }
}

}  // namespace

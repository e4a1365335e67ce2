/*
 * Compares json_text's own writer with nlohmann::json's dump, byte for byte, over fixed values,
 * ill-formed UTF-8 and random bytes. The library's output serves as the expected value, so a case
 * needs only an input. Both the key-sorting and the order-keeping JSON types go through the
 * writer. The ASCII-only form is checked differently: it has to parse back to the same value as
 * the text it was made from.
 */
#include "core/json_text.h"

#include <gtest/gtest.h>

#include "core/utf8.h"

#include <limits>
#include <random>
#include <string>

using nlohmann::json;

namespace {

// Indent -1 gives compact text, false leaves non-ASCII characters unescaped, and replace writes
// U+FFFD for ill-formed bytes where the default handler would throw.
std::string reference(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

TEST(JsonText, WritesWhatTheLibraryWrites) {
    std::string controls;
    // Appends one character at a time because the first is NUL, which would end a string built
    // from a plain literal.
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

TEST(JsonText, WritesRecordsInTheirFieldOrderAsTheLibraryDoes) {
    using nlohmann::ordered_json;
    auto ordered_reference = [](const ordered_json& value) {
        return value.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
    };
    const ordered_json cases[] = {
        ordered_json::object(),
        ordered_json{{"written", true}, {"conflictPath", nullptr}, {"mtimeMs", 1700000000123u}},
        ordered_json{{"files",
                      ordered_json::array({ordered_json{{"path", "Tasks/active/a.md"},
                                                        {"content", "---\nid: a\n---\n"},
                                                        {"mtimeMs", 5},
                                                        {"contentHash", "ab"}}})},
                     {"errors", {"x: \xFF"}}},
        ordered_json{{"z", {{"b", 1.0}, {"a", -2}}}, {"k\"ey\n", "caf\xC3\xA9 \xE2\x82"}},
    };
    for (const ordered_json& value : cases) {
        EXPECT_EQ(json_text::dump(value), ordered_reference(value)) << ordered_reference(value);
        // The leading bracket shows that append adds to the text already there and does not
        // overwrite it.
        std::string appended = "[";
        json_text::append(appended, value);
        EXPECT_EQ(appended, "[" + ordered_reference(value));
    }
    // The same two fields come out as inserted from ordered_json and sorted by key from json.
    EXPECT_EQ(json_text::dump(ordered_json{{"b", 1}, {"a", 2}}), R"({"b":1,"a":2})");
    EXPECT_EQ(json_text::dump(json{{"b", 1}, {"a", 2}}), R"({"a":2,"b":1})");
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
        // Uses the text as a key as well as a value, since both must be escaped and repaired
        // alike.
        EXPECT_EQ(json_text::dump(json{{text, text}}), reference(json{{text, text}}));
    }
}

TEST(JsonText, AsciiOnlyTextStandsForTheSameValue) {
    const json cases[] = {
        "caf\xC3\xA9",
        "line\xE2\x80\xA8para\xE2\x80\xA9" "end \xE2\x82\xAC \xF0\x9F\x98\x80\xF4\x8F\xBF\xBF",
        json{{"k\xC3\xA9y", {"\xEF\xBB\xBF" "bom", "quote \" \\ \n", 5}}, {"plain", "ascii"}},
        json{{"files", json::array()}, {"errors", {"x: \xFF"}}},
        json{{"only", "ascii \" \\ \u0001 text"}},
    };
    for (const json& value : cases) {
        std::string text = json_text::dump(value);
        std::string ascii = json_text::ascii_only(text);
        // The cast matters where char is signed: a byte such as 0xC3 would be negative there and
        // pass the comparison.
        for (char c : ascii) ASSERT_LT(static_cast<unsigned char>(c), 0x80) << ascii;
        EXPECT_EQ(json::parse(ascii), json::parse(text)) << ascii;
        // Text that is already ASCII must come back unchanged, with its existing escapes left
        // alone.
        if (utf8::ascii_end(text) == text.size()) EXPECT_EQ(ascii, text);
    }
    // A character above U+FFFF needs two escapes. U+1F600 less 0x10000 is 0xF600; its upper ten
    // bits, 0x3D, give d83d and its lower ten, 0x200, give de00.
    EXPECT_EQ(json_text::ascii_only(json_text::dump("caf\xC3\xA9 \xF0\x9F\x98\x80")),
              R"("caf\u00e9 \ud83d\ude00")");
}

TEST(JsonText, MatchesTheLibraryOnRandomBytes) {
    // Bytes drawn mostly from the ones that change how a text is written.
    const unsigned char pool[] = {'a', ' ', '"', '\\', '\n', 0x01, 0x1F, 0x7F, 0x80, 0xBF,
                                  0xC2, 0xC3, 0xA9, 0xE0, 0xE2, 0x82, 0xAC, 0xED, 0xF0,
                                  0xF4, 0x9F, 0x90, 0xFF};
    // The fixed seed repeats the same texts on each run, so a reported round number can be
    // reproduced.
    std::mt19937 random(20250303);
    for (int round = 0; round < 5000; ++round) {
        // Lengths run from 0 to 11, so the empty text is covered and multi-byte sequences are
        // often cut short at the end.
        std::string text(random() % 12, '\0');
        for (char& c : text) c = static_cast<char>(pool[random() % sizeof pool]);
        ASSERT_EQ(json_text::dump(text), reference(text)) << "round " << round;
    }
}

}  // namespace

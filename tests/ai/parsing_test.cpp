/*
 * Feeds raw text to the parsing functions and checks either the value or the error text that comes
 * back. A user's capture is normalised and limited; a model's answer goes through payload
 * extraction and JSON reading to become classification, split or judge items. Entries are built by
 * pasting strings, so broken or oddly typed JSON can be tested like good JSON. An unreadable
 * answer is an error as a whole, while an unusable entry is dropped and causes an error only if no
 * usable one is left.
 */
#include "ai/parsing.h"

#include <gtest/gtest.h>

using namespace ai::parsing;
using nlohmann::json;

namespace {

std::string repeat(const std::string& s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

// `fields` is pasted in as raw JSON members and must not be empty, because the comma after the
// title is already written. The title is usable, so only `fields` can get the item rejected.
std::string item(const std::string& fields) {
    return "{\"title\":\"T\"," + fields + "}";
}

// The single parsed item of an answer holding one item with `fields`.
AiClassifiedItem one(const std::string& fields) {
    auto items = parse_items("{\"items\":[" + item(fields) + "]}");
    EXPECT_TRUE(items.ok()) << fields;
    // The gtest ASSERT macros cannot be used in a function that returns a value, so after the
    // failed EXPECT the function has to leave by hand before it reads the items.
    if (!items.ok()) return {};
    EXPECT_EQ(items->size(), 1u);
    return items->front();
}

// A dropped entry is not reported directly. It shows only when no usable entry is left, which
// gives this one error; a failure for another reason, such as invalid JSON, does not count as
// skipped.
bool skipped(const std::string& entry) {
    auto items = parse_items("[" + entry + "]");
    return !items.ok() && items.error() == "AI did not return any usable task classifications.";
}

}  // namespace

TEST(Capture, normalises_lines_and_enforces_limits) {
    struct Case {
        std::string input;
        std::string result;  // or the error
        bool ok;
    };
    // 49 tasks followed by blank lines, plus a last one, make exactly 50, so this passes only if
    // blank lines are not counted.
    std::string fifty_spread = repeat("task\n\n \n", 49) + "task";
    // The length limit counts characters, not bytes: 8000 emoji take 32000 bytes and pass, one
    // more fails. A carriage return is removed at the end of a line but kept inside one, as in
    // "a\rb".
    std::vector<Case> cases = {
        {"  buy milk \t\r\n\r\n call mum\n", "buy milk\ncall mum", true},
        {"a\r\nb", "a\nb", true},
        {"a\rb", "a\rb", true},
        {"\u00a0\u3000task\u2003", "task", true},
        {" \n\t\n\u00a0", "Enter at least one task to classify.", false},
        {"", "Enter at least one task to classify.", false},
        {fifty_spread, "", true},
        {repeat("t\n", 51), "Classify at most 50 task lines at once.", false},
        {repeat("x", 8000), repeat("x", 8000), true},
        {repeat("\u00e9", 8000), repeat("\u00e9", 8000), true},
        {repeat("\U0001F600", 8000), repeat("\U0001F600", 8000), true},
        {repeat("\U0001F600", 8001), "AI classification input must stay under 8000 characters.",
         false},
        {repeat("x", 8001), "AI classification input must stay under 8000 characters.", false},
        // 50 lines of 160 characters need 49 line feeds as well.
        {repeat(repeat("x", 160) + "\n", 50),
         "AI classification input must stay under 8000 characters.", false},
    };
    for (const auto& c : cases) {
        auto r = normalize_capture(c.input);
        ASSERT_EQ(r.ok(), c.ok) << c.input.substr(0, 30);
        // An empty expected result means "accepted, text not compared", as in the 50-task case.
        if (c.ok && !c.result.empty()) {
            EXPECT_EQ(r.value(), c.result);
        }
        if (!c.ok) {
            EXPECT_EQ(r.error(), c.result);
        }
    }
}

TEST(AnswerPayload, is_found_inside_prose_and_fences) {
    struct Case {
        std::string answer;
        std::string payload_or_error;
        bool ok;
    };
    // The payload runs from the first opening brace or bracket to the last closer of the same
    // kind, without checking the nesting. So "Note [x] then ..." starts at the bracket and loses
    // the final brace. With no such closer the answer is incomplete; with one only before the
    // opener, it is malformed.
    std::vector<Case> cases = {
        {"```json\n{\"items\":[]}\n```", "{\"items\":[]}", true},
        {"Sure! Here: {\"a\":{\"b\":1}} Hope it helps.", "{\"a\":{\"b\":1}}", true},
        {"Note [x] then {\"items\":[]}", "[x] then {\"items\":[]", true},
        {"{\"a\":1} and } more", "{\"a\":1} and }", true},
        {"  \n\t ", "AI returned an empty classification response.", false},
        {"no json here", "AI response did not contain JSON.", false},
        {"{\"items\": [", "AI response JSON was incomplete.", false},
        {"} oops {", "AI response JSON was malformed.", false},
    };
    for (const auto& c : cases) {
        auto r = extract_json_payload(c.answer);
        ASSERT_EQ(r.ok(), c.ok) << c.answer;
        EXPECT_EQ(c.ok ? r.value() : r.error(), c.payload_or_error);
    }
}

TEST(AnswerParsing, failures_name_the_problem) {
    auto starts = [](const std::string& answer, const std::string& prefix) {
        auto r = parse_items(answer);
        ASSERT_FALSE(r.ok()) << answer;
        EXPECT_EQ(r.error().substr(0, prefix.size()), prefix) << r.error();
        EXPECT_EQ(r.error().find("[json.exception"), std::string::npos);
    };
    // The payload reaches to the last brace, so the prose lands inside it and the reader rejects
    // an answer whose first object was fine.
    starts("{\"items\":[]} and then } more", "AI returned invalid classification JSON: ");
    starts("{\"items\":[{\"title\":\"a\",}]}", "AI returned invalid classification JSON: ");
    // A number the JSON reader cannot hold is an answer problem too, not a crash.
    starts("{\"items\":[{\"title\":\"a\",\"quadrant\":1,\"confidence\":1e999}]}",
           "AI returned invalid classification JSON: ");
    starts("{\"items\":{\"title\":\"a\"}}", "AI classification JSON must include an items array.");
    starts("{\"data\":[]}", "AI classification JSON must include an items array.");
    starts("{\"items\":[]}", "AI did not return any usable task classifications.");
    starts("[1, \"x\", null]", "AI did not return any usable task classifications.");
    starts("{\"items\":[{\"title\":\"unterminated", "AI response JSON was incomplete.");
    // An answer cut off after an inner object still has a closing brace to run to.
    starts("{\"items\":[{\"title\":\"a\",\"quadrant\":1}",
           "AI returned invalid classification JSON: ");
}

TEST(AnswerParsing, error_texts_stay_valid_utf8) {
    // Bytes that are not UTF-8 inside the JSON make the reader fail; its description
    // quotes what it read, which must not carry the broken bytes to the page.
    std::string answer = "{\"items\":[{\"title\":\"\xff\xfe\",\"quadrant\":1}]}";
    auto r = parse_items(answer);
    ASSERT_FALSE(r.ok());
    EXPECT_TRUE(r.error().starts_with("AI returned invalid classification JSON: "));
    EXPECT_EQ(ai::parsing::json_error_text(std::runtime_error("\xff")), "\xef\xbf\xbd");
    // The loop variable has to be unsigned: where plain char is signed, byte 0xff reads as -1,
    // which differs from 0xff, and the check would pass on broken text.
    for (unsigned char c : r.error()) EXPECT_NE(c, 0xff);
    auto local = parse_split_items(answer);
    ASSERT_FALSE(local.ok());
    EXPECT_TRUE(local.error().starts_with("AI returned invalid JSON: "));
}

TEST(AnswerParsing, reads_a_full_item_in_order) {
    auto items = parse_items(
        "Here you go:\n```json\n{\"items\":[{\"sourceId\":2,\"sourceText\":\"  buy milk \","
        "\"title\":\"- Buy milk\",\"quadrant\":\"Q2\",\"confidence\":\"0.9\",\"reason\":\" "
        "cheap \"},{\"title\":\"Call\",\"quadrant\":1}]}\n```");
    ASSERT_TRUE(items.ok()) << items.error();
    ASSERT_EQ(items->size(), 2u);
    // Comparing the dump also fixes the key order, which does not follow the answer: sourceId came
    // first there and is near the end here.
    EXPECT_EQ(
        to_json((*items)[0]).dump(),
        R"({"title":"Buy milk","quadrant":2,"confidence":0.9,"reason":"cheap","sourceId":2,"sourceText":"buy milk"})");
    EXPECT_EQ(
        to_json((*items)[1]).dump(),
        R"({"title":"Call","quadrant":1,"confidence":0.7,"reason":"Cloud provider classification."})");
    auto whole = one("\"quadrant\":1,\"confidence\":1");
    EXPECT_EQ(to_json(whole)["confidence"].dump(), "1.0");
}

TEST(AnswerParsing, quadrants) {
    struct Case {
        std::string value;
        int quadrant;  // 0: skipped
    };
    // Text must match a whole label, ignoring case and outer spaces: " do first " gives 1, but
    // "do" and a doubled inner space match nothing. A number must be a JSON integer from 1 to 4,
    // so 2.0 is refused.
    std::vector<Case> cases = {
        {"\"Q2\"", 2},
        {"\" do first \"", 1},
        {"\"URGENT & NOT IMPORTANT\"", 3},
        {"\"not urgent important\"", 2},
        {"\"eliminate\"", 4},
        {"4", 4},
        {"1", 1},
        {"\"urgent and important\"", 0},
        {"\"do\"", 0},
        {"2.0", 0},
        {"0", 0},
        {"5", 0},
        {"-1", 0},
        {"true", 0},
        {"null", 0},
        {"\"urgent  important\"", 0},
    };
    for (const auto& c : cases) {
        std::string entry = item("\"quadrant\":" + c.value);
        if (c.quadrant == 0) {
            EXPECT_TRUE(skipped(entry)) << c.value;
        } else {
            EXPECT_EQ(one("\"quadrant\":" + c.value).quadrant, c.quadrant) << c.value;
        }
    }
    EXPECT_TRUE(skipped("{\"title\":\"T\"}"));
}

TEST(AnswerParsing, confidence) {
    struct Case {
        std::string value;
        double confidence;
    };
    // Numbers are clamped to 0..1, so 85 gives 1.0 and -3 gives 0.0. Text must be a finite decimal
    // number from end to end, or the default 0.7 is used: "5." clamps to 1.0, but "1e999"
    // overflows and gives 0.7, as does a leading space.
    std::vector<Case> cases = {
        {"\"0.9\"", 0.9},  {"\" 0.9\"", 0.7}, {"85", 1.0},        {"-3", 0.0},
        {"\"NaN\"", 0.7},  {"true", 0.7},     {"0.25", 0.25},     {"\"+.5\"", 0.5},
        {"\"1e-1\"", 0.1}, {"\"inf\"", 0.7},  {"\"1e999\"", 0.7}, {"\"-1e999\"", 0.7},
        {"\"\"", 0.7},     {"\"0x1\"", 0.7},  {"\"5.\"", 1.0},    {"null", 0.7},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(one("\"quadrant\":1,\"confidence\":" + c.value).confidence, c.confidence)
            << c.value;
    }
    EXPECT_DOUBLE_EQ(one("\"quadrant\":1").confidence, 0.7);
}

TEST(AnswerParsing, source_ids_and_texts) {
    struct Case {
        std::string fields;
        std::optional<int> id;
    };
    // A bad id leaves source_id empty but keeps the item. The key source_id is read only when
    // sourceId is absent, so a null sourceId beside a source_id of 2 yields no id. Text may have a
    // plus sign or leading zeros, but no trailing space.
    std::vector<Case> cases = {
        {"\"sourceId\":\"+3\"", 3},    {"\"sourceId\":\"0003\"", 3},
        {"\"sourceId\":\"3 \"", {}},   {"\"sourceId\":\"-1\"", {}},
        {"\"sourceId\":0", {}},        {"\"sourceId\":70000", {}},
        {"\"sourceId\":65535", 65535}, {"\"sourceId\":2.0", {}},
        {"\"sourceId\":\"+\"", {}},    {"\"sourceId\":\"99999999999999999999\"", {}},
        {"\"source_id\":7", 7},        {"\"sourceId\":null,\"source_id\":2", {}},
        {"\"sourceId\":-5", {}},       {"\"sourceId\":true", {}},
    };
    for (const auto& c : cases) {
        auto got = one("\"quadrant\":1," + c.fields).source_id;
        EXPECT_EQ(got.has_value(), c.id.has_value()) << c.fields;
        if (got && c.id) {
            EXPECT_EQ(*got, *c.id) << c.fields;
        }
    }
    EXPECT_EQ(one("\"quadrant\":1,\"source_text\":\" x \"").source_text, "x");
    EXPECT_FALSE(one("\"quadrant\":1,\"sourceText\":\"  \"").source_text);
    EXPECT_FALSE(one("\"quadrant\":1,\"sourceText\":5,\"source_text\":\"x\"").source_text);
    // 500 characters of two bytes each are kept.
    EXPECT_EQ(one("\"quadrant\":1,\"sourceText\":\"" + repeat("\u00e9", 600) + "\"")
                  .source_text.value_or("")
                  .size(),
              1000u);
}

TEST(AnswerParsing, titles_and_reasons) {
    EXPECT_EQ(clean_title("-* Buy milk"), "Buy milk");
    EXPECT_EQ(clean_title("** Buy milk"), "Buy milk");
    // Only the first run of dashes and stars is removed, with the space after it; a star behind
    // that space stays in the title.
    EXPECT_EQ(clean_title("- * Call mum"), "* Call mum");
    EXPECT_EQ(clean_title("  --**x "), "x");
    EXPECT_EQ(clean_title(repeat("\u00e9", 300)), repeat("\u00e9", 220));
    EXPECT_TRUE(skipped("{\"title\":\"***\",\"quadrant\":1}"));
    EXPECT_TRUE(skipped("{\"title\":5,\"quadrant\":1}"));
    EXPECT_EQ(one("\"quadrant\":1,\"reason\":\" \\t \"").reason, "Cloud provider classification.");
    EXPECT_EQ(one("\"quadrant\":1,\"reason\":5").reason, "Cloud provider classification.");
    EXPECT_EQ(one("\"quadrant\":1,\"reason\":\"" + repeat("r", 300) + "\"").reason,
              repeat("r", 220));
}

TEST(AnswerParsing, looks_at_the_first_fifty_entries_only) {
    std::string sixty;
    for (int i = 0; i < 60; ++i) sixty += (i ? "," : "") + item("\"quadrant\":1");
    EXPECT_EQ(parse_items("[" + sixty + "]")->size(), 50u);
    // Entries after the 50th are ignored even when some of the first 50 are unusable.
    std::string mixed = repeat("{\"title\":\"\"},", 50) + item("\"quadrant\":1");
    // The 51st entry is good, yet nothing comes back: the limit is on entries read, not on items
    // kept.
    EXPECT_TRUE(skipped(mixed));
}

TEST(LocalAnswers, split_items) {
    // Five entries give four items, because the empty sourceText drops the second despite its
    // title. A missing or blank title is made from the source text: "- buy milk" keeps its bullet
    // as source and loses it as title.
    auto items = parse_split_items(
        "{\"items\":[{\"sourceText\":\"- buy milk\"},{\"sourceText\":\"\",\"title\":\"x\"},"
        "{\"source_text\":\" call \",\"title\":\"** Call mum\"},{\"sourceText\":\"-*\"},"
        "{\"sourceText\":\"pay\",\"title\":\"  \"}]}");
    ASSERT_TRUE(items.ok()) << items.error();
    ASSERT_EQ(items->size(), 4u);
    EXPECT_EQ(to_json((*items)[0]).dump(), R"({"sourceText":"- buy milk","title":"buy milk"})");
    EXPECT_EQ(to_json((*items)[1]).dump(), R"({"sourceText":"call","title":"Call mum"})");
    // The title is empty after cleaning, but the split item is kept; parse_items drops such an
    // item.
    EXPECT_EQ(to_json((*items)[2]).dump(), R"({"sourceText":"-*","title":""})");
    EXPECT_EQ((*items)[3].title, "pay");

    struct Case {
        std::string answer, error;
    };
    for (const Case& c : std::vector<Case>{
             {"{\"items\":[{\"title\":\"x\"}]}", "Local AI found no tasks in the note."},
             {"  ", "AI returned an empty classification response."},
             {"{\"tasks\":[]}", "AI JSON must include an items array."},
         }) {
        auto r = parse_split_items(c.answer);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error(), c.error);
    }
}

TEST(LocalAnswers, judge_items) {
    // Two of six entries survive. An id may be text, but the flags must be real booleans, so
    // "true" in quotes drops its entry; so do id 0, a missing id and a missing flag. Both entries
    // for id 2 stay, in order: duplicates are not merged.
    auto items = parse_judge_items(
        "[{\"id\":\"2\",\"important\":true,\"urgent\":false},{\"id\":1,\"important\":\"true\","
        "\"urgent\":false},{\"id\":2,\"important\":false,\"urgent\":true},{\"id\":0,"
        "\"important\":true,\"urgent\":true},{\"important\":true,\"urgent\":true},"
        "{\"id\":900,\"important\":true}]");
    ASSERT_TRUE(items.ok()) << items.error();
    ASSERT_EQ(items->size(), 2u);
    EXPECT_EQ(to_json((*items)[0]).dump(), R"({"id":2,"important":true,"urgent":false})");
    EXPECT_EQ(to_json((*items)[1]).dump(), R"({"id":2,"important":false,"urgent":true})");
    auto none = parse_judge_items("{\"items\":[{\"id\":1}]}");
    ASSERT_FALSE(none.ok());
    EXPECT_EQ(none.error(), "Local AI did not sort any of the tasks.");
}

TEST(LocalAnswers, deeply_nested_entries_are_skipped_without_exhausting_the_stack) {
    // A reply may nest arrays far deeper than any answer needs; the entries are looked at
    // where they lie, never copied element by element.
    const std::size_t depth = 1000000;
    const std::string answer = "{\"items\":[" + repeat("[", depth) + repeat("]", depth) + "]}";
    auto error_of = [](const auto& result) { return result.ok() ? std::string() : result.error(); };
    // The expected errors are those for "no usable entry", not for invalid JSON, so the nested
    // text must be read to its end before the entry is dropped.
    EXPECT_EQ(error_of(parse_split_items(answer)), "Local AI found no tasks in the note.");
    EXPECT_EQ(error_of(parse_judge_items(answer)), "Local AI did not sort any of the tasks.");
    EXPECT_EQ(error_of(parse_items(answer)), "AI did not return any usable task classifications.");
}

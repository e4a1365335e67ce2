// The plain form of a task file's frontmatter, read with the file, and whether it is written
// exactly as the page's writer writes its map. The page is the reference: the web tests
// compare the two on many texts; these cases show the form.
#include "vault/frontmatter.h"

#include <gtest/gtest.h>

namespace {

// One text and the JSON expected for it; a json of nullopt means that the text is outside the
// plain form. The name in `what` is printed when the case fails.
struct Case {
    const char* what;
    std::string content;
    std::optional<std::string> json;
};

// One change to a fixture's text: `from` replaced, once, by `to`.
struct Edit {
    const char* what;
    std::string from;
    std::string to;
};

// `text` with the edit made; empty when `from` is not in it.
std::string edited(std::string text, const Edit& edit) {
    const std::size_t at = text.find(edit.from);
    // Callers check for this empty result, so an edit that no longer matches its fixture fails
    // loudly instead of testing the unchanged text.
    if (at == text.npos) return {};
    return text.replace(at, edit.from.size(), edit.to);
}

}  // namespace

// Shows the plain form from both sides: first texts that must give exact JSON, then texts that
// must give nullopt, so that a doubtful text is left alone instead of being read differently from
// the page.
TEST(PlainFrontmatter, reads_the_plain_form_and_leaves_the_rest_to_the_page) {
    // A key with no value takes its meaning from what is indented below it: items make a list,
    // keys make a map, and nothing makes {}. A list item with no value is null instead. When "id:
    // a" follows "      - x", the reader has to close the list, the map `deep` and the map
    // `recurrence` in one step, which gives ]}} before "id". Numbers are kept only in one
    // spelling: -42 and 0 are numbers, 1e5 stays a text, and 007, -0 and 0.5 put the whole text
    // outside the form.
    const Case cases[] = {
        {"the app's own layout",
         "---\nschema_version: 1\nid: a-1\ntitle: Call Bo\nquadrant: 2\ncompleted: false\n"
         "due: null\nrecurrence: {}\ncreated: \"2025-03-10T09:00:00.000Z\"\ntags:\n  - work\n"
         "  - \"two words\"\nai:\n  classified: true\n  confidence: 1\n  reason: ~\n---\n\n# Call "
         "Bo\n",
         R"({"schema_version":1,"id":"a-1","title":"Call Bo","quadrant":2,"completed":false,)"
         R"("due":null,"recurrence":{},"created":"2025-03-10T09:00:00.000Z","tags":["work",)"
         R"("two words"],"ai":{"classified":true,"confidence":1,"reason":null}})"},
        {"a byte order mark, blanks around values, an empty item and map",
         "\xEF\xBB\xBF---\ntitle:   spaced   \ntags:\n  -\n  -   \nai:\n---\n",
         R"({"title":"spaced","tags":[null,null],"ai":{}})"},
        {"texts that only look like something else",
         "---\na: 1e5\nb: -\nc: [x, y]\nd: a: b # c\ne: 'it'\nf: \xC3\xA9\ng: -42\nh: 0\n---\n",
         R"({"a":"1e5","b":"-","c":"[x, y]","d":"a: b # c","e":"it","f":"é","g":-42,"h":0})"},
        {"a repeat's nested map and list, closed several levels at once",
         "---\nrecurrence:\n  frequency: monthly\n  anchors:\n    due: 6\n  weekdays:\n    - 1\n"
         "    -\n  deep:\n    deeper:\n      - x\nid: a\n---\n",
         R"({"recurrence":{"frequency":"monthly","anchors":{"due":6},"weekdays":[1,null],)"
         R"("deep":{"deeper":["x"]}},"id":"a"})"},
        {"a nested key with nothing under it", "---\nai:\n  empty:\n  x: 1\n---\n",
         R"({"ai":{"empty":{},"x":1}})"},
        {"no frontmatter", "title: x\n", std::nullopt},
        {"an unclosed frontmatter", "---\ntitle: x\n", std::nullopt},
        {"carriage returns", "---\r\ntitle: x\r\n---\r\n", std::nullopt},
        {"a tab", "---\ntitle:\tx\n---\n", std::nullopt},
        {"a blank line inside", "---\nid: x\n\ntitle: y\n---\n", std::nullopt},
        {"a level skipped", "---\nai:\n  a:\n      b: 1\n---\n", std::nullopt},
        {"an odd indentation", "---\nai:\n  a:\n   b: 1\n---\n", std::nullopt},
        {"a line of blanks", "---\nai:\n  a: 1\n  \n---\n", std::nullopt},
        {"a map inside a list", "---\ntags:\n  -\n    a: 1\n---\n", std::nullopt},
        {"a block value", "---\nnotes: |\n  text\n---\n", std::nullopt},
        {"an escape in quotes", "---\ntitle: \"a\\\"b\"\n---\n", std::nullopt},
        {"a decimal fraction", "---\nconfidence: 0.5\n---\n", std::nullopt},
        {"a number with leading zeros", "---\nposition: 007\n---\n", std::nullopt},
        {"a negative zero", "---\nposition: -0\n---\n", std::nullopt},
        {"a number of 16 digits", "---\nposition: 1234567890123456\n---\n", std::nullopt},
        {"a key without a blank after it", "---\ntitle:x\n---\n", std::nullopt},
    };
    for (const auto& c : cases) {
        // The JSON is compared as text, so the order of the keys and the absence of blanks are
        // part of what is checked.
        EXPECT_EQ(vault::plain_frontmatter_json(c.content), c.json) << c.what;
    }
}

TEST(PlainFrontmatter, leaves_levels_the_page_refuses_to_it) {
    // Builds one key per level, each indented two blanks deeper than the one before: nested(2)
    // gives "k:" and then "  k:" between the fences. The innermost key has nothing under it and so
    // reads as an empty map.
    auto nested = [](int levels) {
        std::string text = "---\n";
        for (int level = 0; level < levels; ++level) text += std::string(level * 2, ' ') + "k:\n";
        return text + "---\n";
    };
    // These two calls fix the limit from both sides: 31 nested keys are read and 32 are refused.
    EXPECT_EQ(vault::plain_frontmatter_json(nested(32)), std::nullopt);
    std::string deepest = "{";
    for (int level = 0; level < 31; ++level) deepest += R"("k":{)";
    // There is one more closing brace than there are keys, because the outer map also counts: 1 +
    // 31 = 32.
    EXPECT_EQ(vault::plain_frontmatter_json(nested(31)), deepest + std::string(32, '}'));
}

// The body's offset is given only when the frontmatter is byte for byte what the page's writer
// would produce. Each edit below changes one spelling, or one key, so that the text can still be
// read as a map but is no longer such a text.
TEST(PlainFrontmatter, finds_the_body_only_after_a_frontmatter_the_page_writes_line_for_line) {
    // The app's own layout, with texts the writer quotes and texts it leaves bare.
    const std::string written =
        "---\nschema_version: 1\nid: a-1\ntitle: \"Call: Bo\"\nnote: Caf\xC3\xA9 \xE2\x98\x95 "
        "say \"hi\"\nquadrant: -2\ncompleted: false\ndue: 2025-04-01\ndue_time: \"09:30\"\n"
        "spaced: \"a\xC2\xA0\"\nrecurrence:\n  frequency: weekly\n  weekdays:\n    - 1\n"
        "    - \"yes\"\nreminder: null\ntags: []\nextra: {}\nai:\n  model: \"0x1F\"\n---\n";
    const std::string body = "\n# Call: Bo\n";
    // Every edit has to stay within the plain form, or the check for a value in the loop fails.
    // The two duplicate keys are made by renaming a neighbour: "quadrant: -2" becomes a second
    // `id`, and "frequency" becomes a second `weekdays` inside `recurrence`.
    const Edit others[] = {
        {"a null written as ~", "reminder: null", "reminder: ~"},
        {"two blanks after the colon", "quadrant: -2", "quadrant:  -2"},
        {"a blank after the value", "completed: false", "completed: false "},
        {"a text quoted that needs no quotes", "due: 2025-04-01", "due: \"2025-04-01\""},
        {"single quotes", "due_time: \"09:30\"", "due_time: '09:30'"},
        {"an empty text in quotes", "due_time: \"09:30\"", "due_time: \"\""},
        {"a word the writer quotes", "frequency: weekly", "frequency: Yes"},
        {"a text read as null by other readers", "frequency: weekly", "frequency: Null"},
        {"an exponent", "frequency: weekly", "frequency: 1e5"},
        {"a signed number", "frequency: weekly", "frequency: +3"},
        {"an octal number", "frequency: weekly", "frequency: 0o17"},
        {"not a number", "frequency: weekly", "frequency: .NaN"},
        {"digits with a separator", "frequency: weekly", "frequency: 1_000"},
        {"a text starting with an indicator", "frequency: weekly", "frequency: @x"},
        {"a trailing blank past ASCII left bare", "spaced: \"a\xC2\xA0\"", "spaced: a\xC2\xA0"},
        {"a character the writer escapes", "spaced: \"a\xC2\xA0\"", "spaced: \"a\xE2\x80\xA8:\""},
        {"an item with no value", "    - 1\n", "    -\n"},
        {"an item with two blanks", "    - 1\n", "    -  1\n"},
        {"an empty list as an item", "    - 1\n", "    - []\n"},
        {"an empty map written as a bare key", "extra: {}", "extra:"},
        {"a key the writer quotes", "completed: false", "on: false"},
        {"a key of digits", "completed: false", "10: false"},
        {"a key given twice", "quadrant: -2", "id: a-2"},
        {"a key given twice in a nested map", "  frequency: weekly", "  weekdays: weekly"},
        {"a line feed at the end", "  model: \"0x1F\"\n", "  model: \"0x1F\"\n\n"},
        {"a key that opens a map with a blank after it", "ai:\n", "ai: \n"},
    };
    // The offset starts at 1, which is neither of the expected results, so a call that forgets to
    // set it is noticed.
    std::size_t body_at = 1;
    ASSERT_TRUE(vault::plain_frontmatter_json(written + body, &body_at).has_value());
    // The offset points just past the closing fence and its line feed, so the blank line that
    // opens the body belongs to the body.
    EXPECT_EQ(body_at, written.size());
    EXPECT_TRUE(vault::plain_frontmatter_json("\xEF\xBB\xBF" + written + body, &body_at));
    // The mark takes three bytes in UTF-8, and the offset counts from the start of the whole
    // content, mark included.
    EXPECT_EQ(body_at, written.size() + 3) << "the byte order mark comes before the body";
    for (const auto& c : others) {
        const std::string text = edited(written, c);
        ASSERT_FALSE(text.empty()) << c.what;
        // Set again for each case, since the 0 left by the case before would hide a call that sets
        // nothing.
        body_at = 1;
        // Still the plain form, with the map the page reads: only the body is not sent alone.
        EXPECT_TRUE(vault::plain_frontmatter_json(text + body, &body_at).has_value()) << c.what;
        // Zero stands for "no body offset"; it cannot be mistaken for a real one, as the
        // frontmatter always comes before the body.
        EXPECT_EQ(body_at, 0u) << c.what;
    }
    body_at = 1;
    // When the text is refused altogether, the offset is still written and not left at its old
    // value.
    EXPECT_EQ(vault::plain_frontmatter_json("---\ntitle: \"a\\\"b\"\n---\n", &body_at),
              std::nullopt);
    EXPECT_EQ(body_at, 0u) << "a text outside the plain form";
}

// The values may go without their keys only when the reader can tell from position alone which
// value is which. So the map must have exactly the expected keys in the expected order, both at
// the top level and inside `ai`.
TEST(WrittenValues, are_the_values_of_a_map_keyed_as_a_new_task_file_and_only_of_such_a_map) {
    // A new task file's keys in their order, with values that hold the JSON text's
    // separators: commas, brackets and escaped quotes inside texts, and nested maps and lists.
    const std::string written =
        "---\nschema_version: 1\nid: a-1\ntitle: say \"hi\", {x} [y]\nmatrix_id: general\n"
        "quadrant: 2\nstatus: active\ncompleted: false\nposition: 3\npriority: normal\n"
        "due: 2025-04-01\ndue_time: \"09:30\"\nscheduled_start: null\nscheduled_end: null\n"
        "reminder_enabled: false\nreminder_at: null\nsnoozed_until: null\n"
        "last_notified_at: null\nrecurrence:\n  frequency: weekly\n  weekdays:\n    - 1\n"
        "    - 3\nrecurrence_last_completed_at: null\ncreated: \"2025-03-10T09:00:00.000Z\"\n"
        "updated: \"2025-03-10T09:00:00.000Z\"\ncompleted_at: null\nsource: manual\ntags:\n"
        "  - \"a, b\"\n  - ]\nai:\n  classified: false\n  confidence: 1\n  reason: null\n"
        "  provider: null\n  model: \"{m}\"\n  original_text: null\n  rewritten: false\n"
        "  user_corrected: false\n---\n";
    // The top-level keys are gone and `ai` has become a list of its own values, while `recurrence`
    // keeps its keys. The commas, brackets and escaped quotes inside the texts must come through
    // unchanged, so a search for the next comma would not be enough to split the map.
    const std::string values =
        R"([1,"a-1","say \"hi\", {x} [y]","general",2,"active",false,3,"normal","2025-04-01",)"
        R"("09:30",null,null,false,null,null,null,{"frequency":"weekly","weekdays":[1,3]},null,)"
        R"("2025-03-10T09:00:00.000Z","2025-03-10T09:00:00.000Z",null,"manual",["a, b","]"],)"
        R"([false,1,null,null,"{m}",null,false,false]])";
    const auto map = vault::plain_frontmatter_json(written);
    ASSERT_TRUE(map.has_value());
    // Starts with a character of its own to show that the values are appended and that what was
    // there stays.
    std::string out = "x";
    EXPECT_TRUE(vault::append_written_values(out, *map));
    EXPECT_EQ(out, "x" + values);

    // The `ai` edit that makes it no map replaces everything from "ai:" to the end, closing fence
    // included, so its replacement brings a new fence. The last edit turns `position` into
    // `positions`, which must fail although it begins with the expected key.
    const Edit others[] = {
        {"a key left out", "due_time: \"09:30\"\n", ""},
        {"two keys the other way round", "status: active\ncompleted: false\n",
         "completed: false\nstatus: active\n"},
        {"a key of another tool's", "source: manual\n", "source: manual\nx: 1\n"},
        {"a key after the ai map", "  user_corrected: false\n", "  user_corrected: false\nx: 1\n"},
        {"an ai key left out", "  reason: null\n", ""},
        {"an ai key of another tool's", "  rewritten: false\n", "  rewritten: false\n  x: 1\n"},
        {"two ai keys the other way round", "  provider: null\n  model: \"{m}\"\n",
         "  model: \"{m}\"\n  provider: null\n"},
        {"an ai that is no map", written.substr(written.find("ai:\n")), "ai: none\n---\n"},
        {"a key of the same start", "position: 3", "positions: 3"},
    };
    for (const auto& c : others) {
        const std::string text = edited(written, c);
        ASSERT_FALSE(text.empty()) << c.what;
        const auto other = vault::plain_frontmatter_json(text);
        // The edited text must still be read as a map, so that the refusal below comes from
        // append_written_values and not from the step before it.
        ASSERT_TRUE(other.has_value()) << c.what;
        out = "x";
        EXPECT_FALSE(vault::append_written_values(out, *other)) << c.what;
        // A refused map leaves the output as it was. The mismatch may come as late as a key after
        // `ai`, when nearly all values have been seen, and even then nothing may remain appended.
        EXPECT_EQ(out, "x") << c.what;
    }
}

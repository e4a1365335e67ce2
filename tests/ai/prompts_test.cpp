/*
 * Pins down what is sent to the models: system texts, prompt templates, JSON schemas and the
 * requests built from them. The fixed texts are checked first, by exact comparison or by their
 * placeholders and key lines. Then the builders are run to see how user text is put into a
 * template and which schema, token limit and name go with it. Classification and split requests
 * are returned directly, while the judge request is a result that can hold an error, because its
 * tasks and dates are validated.
 */
#include "ai/prompts.h"

#include <gtest/gtest.h>

#include <regex>

using namespace ai::parsing;

namespace {

// Counts matches that do not overlap. `word` must not be empty: the search resumes word.size()
// further on and would stay in place for ever.
std::size_t count(const std::string& text, const std::string& word) {
    std::size_t n = 0;
    for (std::size_t pos = text.find(word); pos != std::string::npos;
         pos = text.find(word, pos + word.size())) {
        ++n;
    }
    return n;
}

std::vector<std::string> brace_words(const std::string& text) {
    std::vector<std::string> out;
    // Only letters may stand between the braces, so JSON in a template, where a quote follows the
    // brace, is not taken for a placeholder. Order and repeats are kept.
    std::regex word(R"(\{[A-Za-z]+\})");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), word);
         it != std::sregex_iterator(); ++it) {
        out.push_back(it->str());
    }
    return out;
}

std::string repeat(const std::string& s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

}  // namespace

TEST(Prompts, system_texts_are_exact) {
    EXPECT_EQ(AI_SYSTEM_INSTRUCTION(),
              "You extract actionable personal tasks from rough captures and classify them into "
              "the Priomark matrix. Return only valid JSON. Do not include markdown, prose, or "
              "extra keys. Quadrants: 1=urgent and important, 2=not urgent and important, "
              "3=urgent and not important, 4=not urgent and not important.\n");
    EXPECT_EQ(AI_ATOMIZE_SYSTEM_INSTRUCTION(),
              "You extract actionable personal tasks from rough, unsegmented captures and "
              "classify them into the Priomark matrix. The capture has not been split into tasks "
              "for you; finding the boundaries is part of the job. Quote the exact source words "
              "for each task. Return only valid JSON. Do not include markdown, prose, or extra "
              "keys. Quadrants: 1=urgent and important, 2=not urgent and important, 3=urgent and "
              "not important, 4=not urgent and not important.\n");
    EXPECT_EQ(AI_LOCAL_JUDGE_INSTRUCTION(),
              "You sort tasks on the Priomark matrix. Answer with JSON only.\n");
    EXPECT_EQ(AI_LOCAL_SPLIT_INSTRUCTION(),
              "You split a messy note into separate tasks. Answer with JSON only.\n");
}

TEST(Prompts, templates_hold_exactly_their_placeholders_and_quoted_lines) {
    struct Case {
        // A reference, so the accessors must return a string that outlives the table; a temporary
        // would be gone before the loop reads it.
        const std::string& text;
        std::vector<std::string> placeholders;
        std::vector<std::string> lines;
    };
    std::vector<Case> cases = {
        {AI_CLASSIFICATION_PROMPT_TEMPLATE(),
         {"{input}"},
         {"Rules:", "Example capture:", "Example JSON:", "Capture:\n{input}\n"}},
        {AI_ATOMIZE_PROMPT_TEMPLATE(),
         {"{input}"},
         {"Segmentation rules:", "Calibration anchors:", "Confidence and reason:",
          "Capture:\n{input}\n"}},
        {AI_LOCAL_SPLIT_TEMPLATE(), {"{input}"}, {"Note:\n{input}\n"}},
        {AI_LOCAL_JUDGE_TEMPLATE(),
         {"{today}", "{urgentThrough}", "{urgentThrough}", "{urgentThrough}", "{tasks}"},
         {"Tasks:\n{tasks}\n"}},
    };
    for (const auto& c : cases) {
        // The lists must be equal, repeats included, so a misspelt or additional placeholder fails
        // here instead of reaching a model unfilled.
        EXPECT_EQ(brace_words(c.text), c.placeholders) << c.text;
        for (const auto& line : c.lines) EXPECT_NE(c.text.find(line), std::string::npos) << line;
        EXPECT_EQ(c.text.back(), '\n');
        // Catches a template saved with CRLF line endings.
        EXPECT_EQ(c.text.find('\r'), std::string::npos);
    }
    // The reason pattern uses the em dash.
    EXPECT_NE(
        AI_ATOMIZE_PROMPT_TEMPLATE().find(
            "\"Important: yes/no \u2014 brief evidence. Urgent: yes/no \u2014 brief evidence.\""),
        std::string::npos);
    EXPECT_NE(
        AI_CLASSIFICATION_PROMPT_TEMPLATE().find(
            R"({"items":[{"sourceId":1,"title":"Task title","quadrant":1,"confidence":0.0,"reason":"brief reason"}]})"),
        std::string::npos);
}

TEST(Prompts, example_answers_in_templates_are_json_the_parser_would_read) {
    // The worked examples teach the model the answer shape, so they must be valid JSON.
    for (const std::string* text :
         {&AI_CLASSIFICATION_PROMPT_TEMPLATE(), &AI_LOCAL_SPLIT_TEMPLATE()}) {
        // The example is cut from the first `{"items"` to the next line feed, so it has to stay on
        // one line. Broken over several lines, it would be cut short and Json::parse would throw.
        std::size_t start = text->find("{\"items\"");
        ASSERT_NE(start, std::string::npos);
        std::size_t end = text->find('\n', start);
        auto example = Json::parse(text->substr(start, end - start));
        EXPECT_TRUE(example["items"].is_array());
    }
    // Relies on the worked example being the first `{"items"` in the template. The one-entry shape
    // line checked in the test above also begins that way; if it were moved in front, the size
    // here would be 1, not 5.
    auto example = Json::parse([] {
        const std::string& t = AI_CLASSIFICATION_PROMPT_TEMPLATE();
        std::size_t start = t.find("{\"items\"");
        return t.substr(start, t.find('\n', start) - start);
    }());
    ASSERT_EQ(example["items"].size(), 5u);
    std::vector<int> quadrants;
    for (auto& item : example["items"]) quadrants.push_back(item["quadrant"]);
    EXPECT_EQ(quadrants, (std::vector<int>{1, 4, 3, 2, 2}));
}

TEST(Prompts, schemas_are_golden) {
    // Object keys come out in alphabetical order, whatever order the code adds them in, but the
    // "required" arrays keep the order they were written in. Reordering those changes the golden
    // text.
    EXPECT_EQ(
        classification_json_schema().dump(),
        R"({"properties":{"items":{"items":{"properties":{"confidence":{"type":"number"},"quadrant":{"type":"integer"},"reason":{"type":"string"},"sourceId":{"type":"integer"},"title":{"type":"string"}},"required":["sourceId","title","quadrant","confidence","reason"],"type":"object"},"type":"array"}},"required":["items"],"type":"object"})");
    EXPECT_EQ(
        atomize_json_schema().dump(),
        R"({"properties":{"items":{"items":{"properties":{"confidence":{"type":"number"},"quadrant":{"type":"integer"},"reason":{"type":"string"},"sourceId":{"type":"integer"},"sourceText":{"type":"string"},"title":{"type":"string"}},"required":["sourceId","sourceText","title","quadrant","confidence","reason"],"type":"object"},"type":"array"}},"required":["items"],"type":"object"})");
    EXPECT_EQ(
        local_split_request("x").json_schema.dump(),
        R"({"properties":{"items":{"items":{"properties":{"sourceText":{"type":"string"},"title":{"type":"string"}},"required":["sourceText","title"],"type":"object"},"type":"array"}},"required":["items"],"type":"object"})");
    EXPECT_EQ(
        local_judge_request("1. a", "Mon", "Wed")->json_schema.dump(),
        R"({"properties":{"items":{"items":{"properties":{"id":{"type":"integer"},"important":{"type":"boolean"},"urgent":{"type":"boolean"}},"required":["id","important","urgent"],"type":"object"},"type":"array"}},"required":["items"],"type":"object"})");
}

TEST(Prompts, requests_carry_their_texts_limits_and_names) {
    auto line = ModelRequest::classification("p", false);
    EXPECT_EQ(line.system_instruction, AI_SYSTEM_INSTRUCTION());
    EXPECT_EQ(line.json_schema, classification_json_schema());
    EXPECT_FALSE(line.max_tokens);
    EXPECT_EQ(line.schema_name, "priomark_task_classification");

    auto atomize = ModelRequest::classification("p", true);
    EXPECT_EQ(atomize.system_instruction, AI_ATOMIZE_SYSTEM_INSTRUCTION());
    EXPECT_EQ(atomize.json_schema, atomize_json_schema());
    // Both modes share one schema name although their schemas differ by sourceText.
    EXPECT_EQ(atomize.schema_name, "priomark_task_classification");

    auto split = local_split_request("buy milk {input}");
    // The instruction text itself ends with a line feed, as checked above; the local requests
    // carry it without one.
    EXPECT_EQ(split.system_instruction,
              "You split a messy note into separate tasks. Answer with JSON only.");
    EXPECT_EQ(split.max_tokens, 3000u);
    EXPECT_EQ(split.schema_name, "priomark_task_split");
    EXPECT_TRUE(split.prompt.ends_with("Note:\nbuy milk {input}\n"));

    auto judge = local_judge_request("1. a", "Mon", "Wed");
    ASSERT_TRUE(judge.ok());
    EXPECT_EQ(judge->system_instruction,
              "You sort tasks on the Priomark matrix. Answer with JSON only.");
    EXPECT_EQ(judge->max_tokens, 1500u);
    EXPECT_EQ(judge->schema_name, "priomark_task_judgement");
}

TEST(Prompts, placeholders_are_filled_once_in_order) {
    // A capture holding the placeholder itself is inserted literally.
    std::string prompt = classification_prompt("1. call {input} now");
    EXPECT_TRUE(prompt.ends_with("Capture:\n1. call {input} now\n"));
    // The one left is the capture's own. Two would mean the template's placeholder was not filled,
    // none that the inserted text was searched again.
    EXPECT_EQ(count(prompt, "{input}"), 1u);
    EXPECT_TRUE(atomize_prompt("a\nb").ends_with("Capture:\na\nb\n"));

    // "{tasks}" is filled last, so a date holding it gets the task list; a task holding
    // "{today}" stays literal.
    auto judge = local_judge_request("  \n1. see {today}\n\n", " Monday {tasks} ", "Thursday");
    ASSERT_TRUE(judge.ok());
    // The date is trimmed to "Monday {tasks}" and put in first; filling {tasks} then turns it into
    // "Monday 1. see {today}". The {today} that arrives with the task stays, because that step is
    // already over. Filling the tasks first would put the date into the user's text.
    EXPECT_NE(judge->prompt.find("Today is Monday 1. see {today}."), std::string::npos);
    // Once for each {urgentThrough} in the template.
    EXPECT_EQ(count(judge->prompt, "Thursday"), 3u);
    EXPECT_TRUE(judge->prompt.ends_with("Tasks:\n1. see {today}\n"));
}

TEST(Prompts, judge_limits) {
    const std::string dates_error = "Sorting needs today's date and the last urgent day.";
    struct Case {
        std::string tasks, today, through;
        std::string error;  // empty: accepted
    };
    std::string fifty = repeat("t\n", 49) + "t";
    // Outer blank lines are trimmed before counting, but inner ones count, unlike in
    // normalize_capture: 25 times "t\n\n" plus "t" is 26 tasks on 51 lines and is refused. Lengths
    // are in characters, so 12000 two-byte letters pass. Each date needs 1 to 60 characters after
    // trimming, and a line break inside it is refused.
    std::vector<Case> cases = {
        {fifty, "d", "d", ""},
        {"\n\n" + fifty + "\n\n", "d", "d", ""},
        {fifty + "\nt", "d", "d", "Sort at most 50 tasks at once."},
        {repeat("t\n\n", 25) + "t", "d", "d", "Sort at most 50 tasks at once."},
        {" \n\t ", "d", "d", "There are no tasks to sort."},
        {repeat("x", 12000), "d", "d", ""},
        {repeat("\u00e9", 12000), "d", "d", ""},
        {repeat("x", 12001), "d", "d", "The tasks to sort must stay under 12000 characters."},
        {"t", "  Monday  ", "d", ""},
        {"t", "", "d", dates_error},
        {"t", "Mon\nday", "d", dates_error},
        {"t", repeat("\u00e9", 60), "d", ""},
        {"t", repeat("x", 61), "d", dates_error},
        {"t", "d", "", dates_error},
        {"t", "d", " \t ", dates_error},
    };
    for (const auto& c : cases) {
        auto r = local_judge_request(c.tasks, c.today, c.through);
        if (c.error.empty()) {
            // gtest evaluates the streamed message only when the check fails, so error() is not
            // called on a successful result.
            EXPECT_TRUE(r.ok()) << r.error();
        } else {
            ASSERT_FALSE(r.ok()) << c.tasks.substr(0, 20);
            EXPECT_EQ(r.error(), c.error);
        }
    }
}

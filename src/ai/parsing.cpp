/*
 * Turns the text a model answers with into typed items, and tidies and limits the text a user
 * wants classified. An answer passes through extract_json_payload, which cuts out the JSON, then
 * parse_payload and items_of, which find the list. parse_items walks that list itself, while the
 * split and judge parsers receive it from answer_items. Each of the three drops an entry it cannot
 * use and carries on, and reports an error when nothing is left. Nothing is kept between calls
 * except a table of quadrant names and a locale handle, each built on first use.
 */
#include "ai/parsing.h"

#include <locale.h>
#include <clocale>
#include <cmath>
#include <cstdlib>

#include "ai/text.h"

namespace ai::parsing {

using Json = nlohmann::json;

namespace {

// Stands in for a confidence that is absent, unreadable or not finite. AiClassifiedItem starts
// with the same 0.7, so change both together.
constexpr double DEFAULT_CONFIDENCE = 0.7;
constexpr std::string_view DEFAULT_REASON = "Cloud provider classification.";

std::string strip_library_code(std::string_view what) {
    // nlohmann prefixes its messages with "[json.exception.parse_error.101] ".
    if (!what.empty() && what.front() == '[') {
        // Only a message that opens with a bracket is cut, so brackets later in the text stay.
        // Without the npos check, npos + 2 would wrap to 1 and remove just the first character.
        std::size_t close = what.find("] ");
        if (close != std::string_view::npos) what.remove_prefix(close + 2);
    }
    return std::string(what);
}

// Turns the exception nlohmann throws on malformed text into an error result, so the parsers need
// no try block. The prefix lets each caller say which kind of answer failed.
pm::Result<Json> parse_payload(const std::string& payload, std::string_view prefix) {
    try {
        return Json::parse(payload);
    } catch (const std::exception& e) {
        return pm::err(std::string(prefix) + json_error_text(e));
    }
}

// The list an answer holds: its `items` array, else the answer itself when it is one.
const Json* items_of(const Json& value) {
    // The returned pointer refers into `value`, which must outlive it and stay unchanged
    // meanwhile. An object whose `items` is missing or is not an array gives null, as does a bare
    // string or number.
    if (value.is_object()) {
        auto it = value.find("items");
        if (it != value.end() && it->is_array()) return &*it;
    }
    if (value.is_array()) return &value;
    return nullptr;
}

// The member `camel`, or `snake` only when `camel` is absent.
const Json* member(const Json& object, const char* camel, const char* snake) {
    // Presence decides, not type: {"sourceId":null,"source_id":3} yields the null, and the item
    // ends up without an id.
    auto it = object.find(camel);
    if (it != object.end()) return &*it;
    it = object.find(snake);
    if (it != object.end()) return &*it;
    return nullptr;
}

// Reads a quadrant given as a number or in words. The result is 1 to 4 or nothing; a fraction such
// as 2.0 is neither an integer nor a string and gives nothing.
std::optional<std::uint8_t> quadrant_of(const Json& value) {
    // nlohmann stores a parsed number without a minus sign as unsigned, so that test comes first.
    // The signed test keeps a negative value from turning into a huge one in the unsigned read
    // below.
    if (value.is_number_unsigned() ||
        (value.is_number_integer() && value.get<std::int64_t>() >= 0)) {
        auto n = value.get<std::uint64_t>();
        if (n >= 1 && n <= 4) return static_cast<std::uint8_t>(n);
        return std::nullopt;
    }
    if (!value.is_string()) return std::nullopt;
    static const std::vector<std::pair<std::string_view, std::uint8_t>> names = {
        {"1", 1},
        {"q1", 1},
        {"do first", 1},
        {"urgent important", 1},
        {"urgent & important", 1},
        {"2", 2},
        {"q2", 2},
        {"schedule", 2},
        {"not urgent important", 2},
        {"not urgent & important", 2},
        {"3", 3},
        {"q3", 3},
        {"delegate", 3},
        {"urgent not important", 3},
        {"urgent & not important", 3},
        {"4", 4},
        {"q4", 4},
        {"eliminate", 4},
        {"not urgent not important", 4},
        {"not urgent & not important", 4},
    };
    // The table is in lower case and the whole text must match: " Q2 " becomes "q2" and gives 2,
    // while "q2 maybe" gives nothing. New names must be added in lower case.
    std::string key = text::ascii_lower(text::trim(value.get_ref<const std::string&>()));
    for (const auto& [name, quadrant] : names) {
        if (name == key) return quadrant;
    }
    return std::nullopt;
}

// A decimal floating-point text: optional sign, digits with an optional fraction and
// exponent, or the words for infinity and not-a-number. Nothing around it.
std::optional<double> read_decimal(const std::string& s) {
    // Checks the whole shape by hand before converting, because strtod alone would also take
    // leading white space and hexadecimal, and would stop quietly at trailing text: "85%" would
    // read as 85.
    std::size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    std::string rest = text::ascii_lower(std::string_view(s).substr(i));
    if (rest == "inf" || rest == "infinity" || rest == "nan") return std::nullopt;
    std::size_t digits = 0;
    auto is_digit = [&](std::size_t k) { return k < s.size() && s[k] >= '0' && s[k] <= '9'; };
    while (is_digit(i)) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (is_digit(i)) ++i, ++digits;
    }
    // Digits on either side of the point are enough, so ".5" and "5." pass, while "", "+" and "."
    // do not.
    if (digits == 0) return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        // An exponent mark needs at least one digit after it, so "1e" and "1e+" are refused.
        if (!is_digit(i)) return std::nullopt;
        while (is_digit(i)) ++i;
    }
    if (i != s.size()) return std::nullopt;
    // The C locale's decimal point, whatever the process locale says.
    static locale_t c_locale = newlocale(LC_ALL_MASK, "C", nullptr);
    // No end pointer is needed, since the checks above have already consumed every character. A
    // value too large for a double, such as "1e999", comes back as infinity, which confidence_of
    // filters out.
    return strtod_l(s.c_str(), nullptr, c_locale);
}

// Accepts a number or a numeric string and limits it to 0 through 1: "0.85" gives 0.85, 85 gives
// 1.0 and -0.2 gives 0.0. A null pointer means the key was absent.
double confidence_of(const Json* value) {
    if (!value) return DEFAULT_CONFIDENCE;
    std::optional<double> read;
    if (value->is_number()) {
        read = value->get<double>();
    } else if (value->is_string()) {
        read = read_decimal(value->get_ref<const std::string&>());
    }
    if (!read || !std::isfinite(*read)) return DEFAULT_CONFIDENCE;
    return std::min(1.0, std::max(0.0, *read));
}

// Text that is blank after trimming counts as absent, so a returned value is never empty.
std::optional<std::string> source_text_of(const Json& entry) {
    const Json* value = member(entry, "sourceText", "source_text");
    if (!value || !value->is_string()) return std::nullopt;
    std::string kept =
        text::keep_chars(text::trim(value->get_ref<const std::string&>()), SOURCE_TEXT_MAX_CHARS);
    if (kept.empty()) return std::nullopt;
    return kept;
}

}  // namespace

// The library's message can quote the input it stopped at, including broken bytes, and nlohmann by
// default throws when asked to serialize invalid UTF-8. That is why the text is repaired after the
// code is stripped.
std::string json_error_text(const std::exception& error) {
    return text::valid_utf8(strip_library_code(error.what()));
}

nlohmann::ordered_json to_json(const AiClassifiedItem& item) {
    nlohmann::ordered_json out = {{"title", item.title},
                                  {"quadrant", item.quadrant},
                                  {"confidence", item.confidence},
                                  {"reason", item.reason}};
    // The optional keys are left out when empty, not written as null. ordered_json keeps the keys
    // in the order they are added.
    if (item.source_id) out["sourceId"] = *item.source_id;
    if (item.source_text) out["sourceText"] = *item.source_text;
    return out;
}

nlohmann::ordered_json to_json(const LocalSplitItem& item) {
    return {{"sourceText", item.source_text}, {"title", item.title}};
}

nlohmann::ordered_json to_json(const LocalJudgement& item) {
    return {{"id", item.id}, {"important", item.important}, {"urgent", item.urgent}};
}

pm::Result<std::string> normalize_capture(std::string_view input) {
    std::string joined;
    std::size_t lines = 0;
    std::size_t start = 0;
    // The comparison is <= so that the piece after the last line feed is visited too, even when it
    // is empty. The last round sets start to size + 1, which ends the loop; empty input takes one
    // round and leaves lines at 0.
    while (start <= input.size()) {
        std::size_t end = input.find('\n', start);
        if (end == std::string_view::npos) end = input.size();
        std::string_view line = input.substr(start, end - start);
        // A CR right before the LF goes with it; trimming would take it anyway, since
        // CR is white space, so both line ends give the same capture.
        std::string_view trimmed = text::trim(line);
        if (!trimmed.empty()) {
            if (lines > 0) joined += '\n';
            joined += trimmed;
            ++lines;
        }
        start = end + 1;
    }
    if (lines == 0) return pm::err("Enter at least one task to classify.");
    // Blank lines were dropped before counting, so 50 tasks with empty lines between them still
    // pass.
    if (lines > CAPTURE_MAX_LINES) {
        return pm::err("Classify at most " + std::to_string(CAPTURE_MAX_LINES) +
                       " task lines at once.");
    }
    // Measured on the joined text, so white space removed by trimming does not count but the
    // joining line feeds do.
    if (text::chars(joined) > CAPTURE_MAX_CHARS) {
        return pm::err("AI classification input must stay under " +
                       std::to_string(CAPTURE_MAX_CHARS) + " characters.");
    }
    return joined;
}

pm::Result<std::string> extract_json_payload(std::string_view answer) {
    std::string_view trimmed = text::trim(answer);
    if (trimmed.empty()) return pm::err("AI returned an empty classification response.");
    std::size_t brace = trimmed.find('{');
    std::size_t bracket = trimmed.find('[');
    if (brace == std::string_view::npos && bracket == std::string_view::npos) {
        return pm::err("AI response did not contain JSON.");
    }
    // npos is the largest size_t, so the minimum picks whichever opener was found, or the earlier
    // of the two. For "Sure: [1] done" start is 6 and the last "]" is at 8, which gives "[1]".
    std::size_t start = std::min(brace, bracket);
    char closing = trimmed[start] == '{' ? '}' : ']';
    std::size_t end = trimmed.rfind(closing);
    if (end == std::string_view::npos) return pm::err("AI response JSON was incomplete.");
    // The only closing mark comes before the opener, as in "} {", so there is nothing to cut out.
    if (end < start) return pm::err("AI response JSON was malformed.");
    return std::string(trimmed.substr(start, end - start + 1));
}

// The result can be empty, as for "---", and callers test for that. The second trim removes the
// space after a bullet: "- Buy milk" becomes "Buy milk".
std::string clean_title(std::string_view title) {
    std::string_view t = text::trim(title);
    while (!t.empty() && t.front() == '-') t.remove_prefix(1);
    while (!t.empty() && t.front() == '*') t.remove_prefix(1);
    return text::keep_chars(text::trim(t), TITLE_MAX_CHARS);
}

// Strings are not trimmed: "+12" gives 12 and "007" gives 7, but " 5", "+" and "" give nothing. A
// JSON fraction is refused even when it is whole, such as 3.0.
std::optional<std::uint16_t> whole_number(const Json& value) {
    std::uint64_t n = 0;
    if (value.is_number_unsigned()) {
        n = value.get<std::uint64_t>();
    } else if (value.is_number_integer()) {
        std::int64_t signed_value = value.get<std::int64_t>();
        if (signed_value < 0) return std::nullopt;
        n = static_cast<std::uint64_t>(signed_value);
    } else if (value.is_string()) {
        std::string_view s = value.get_ref<const std::string&>();
        if (!s.empty() && s.front() == '+') s.remove_prefix(1);
        if (s.empty()) return std::nullopt;
        for (char c : s) {
            if (c < '0' || c > '9') return std::nullopt;
            std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
            // Tests before multiplying, since unsigned overflow would wrap and could land inside
            // the accepted range.
            if (n > (UINT64_MAX - digit) / 10) return std::nullopt;  // beyond 64 bits
            n = n * 10 + digit;
        }
    } else {
        return std::nullopt;
    }
    if (n < 1 || n > 65535) return std::nullopt;
    return static_cast<std::uint16_t>(n);
}

// A title and a quadrant are required for an entry to count; confidence and reason fall back to
// defaults, and the source fields stay empty when unusable.
pm::Result<std::vector<AiClassifiedItem>> parse_items(std::string_view answer) {
    std::string payload = TRY(extract_json_payload(answer));
    Json value = TRY(parse_payload(payload, "AI returned invalid classification JSON: "));
    const Json* list = items_of(value);
    if (!list) return pm::err("AI classification JSON must include an items array.");
    std::vector<AiClassifiedItem> items;
    std::size_t seen = 0;
    for (const Json& entry : *list) {
        // Counts entries looked at, not entries kept: with 60 entries of which the first 10 are
        // unusable, 40 can be returned.
        if (seen++ == MAX_ITEMS) break;
        if (!entry.is_object()) continue;
        auto title = entry.find("title");
        if (title == entry.end() || !title->is_string()) continue;
        AiClassifiedItem item;
        item.title = clean_title(title->get_ref<const std::string&>());
        if (item.title.empty()) continue;
        auto quadrant = entry.find("quadrant");
        if (quadrant == entry.end()) continue;
        auto q = quadrant_of(*quadrant);
        if (!q) continue;
        item.quadrant = *q;
        auto confidence = entry.find("confidence");
        item.confidence = confidence_of(confidence == entry.end() ? nullptr : &*confidence);
        auto reason = entry.find("reason");
        if (reason != entry.end() && reason->is_string()) {
            item.reason = text::keep_chars(text::trim(reason->get_ref<const std::string&>()),
                                           REASON_MAX_CHARS);
        }
        // Covers a reason that is missing, is not a string or is blank after trimming.
        if (item.reason.empty()) item.reason = std::string(DEFAULT_REASON);
        if (const Json* id = member(entry, "sourceId", "source_id"))
            item.source_id = whole_number(*id);
        item.source_text = source_text_of(entry);
        items.push_back(std::move(item));
    }
    if (items.empty()) return pm::err("AI did not return any usable task classifications.");
    return items;
}

pm::Result<std::vector<Json>> answer_items(std::string_view answer) {
    std::string payload = TRY(extract_json_payload(answer));
    Json value = TRY(parse_payload(payload, "AI returned invalid JSON: "));
    // `value` is a local, non-const object, so casting away the const that items_of adds is
    // allowed, and the moves below need it.
    Json* list = const_cast<Json*>(items_of(value));
    if (!list) return pm::err("AI JSON must include an items array.");
    // Moved, not copied: copying a value walks its nesting on the stack, and an answer
    // can nest deeper than any stack allows.
    std::vector<Json> entries;
    entries.reserve(list->size());
    for (Json& entry : *list) entries.push_back(std::move(entry));
    return entries;
}

pm::Result<std::vector<LocalSplitItem>> parse_split_items(std::string_view answer) {
    std::vector<Json> list = TRY(answer_items(answer));
    std::vector<LocalSplitItem> items;
    for (std::size_t i = 0; i < list.size() && i < MAX_ITEMS; ++i) {
        const Json& entry = list[i];
        if (!entry.is_object()) continue;
        // The source text is required here, unlike in parse_items, because it is also what the
        // title falls back to.
        auto source = source_text_of(entry);
        if (!source) continue;
        std::string title;
        auto given = entry.find("title");
        if (given != entry.end() && given->is_string()) {
            title = clean_title(given->get_ref<const std::string&>());
        }
        // Must run before the source is moved into the item below. The title may be shorter than
        // the source, since it is cut at 220 characters and the source at 500.
        if (title.empty()) title = clean_title(*source);
        items.push_back({std::move(*source), std::move(title)});
    }
    if (items.empty()) return pm::err("Local AI found no tasks in the note.");
    return items;
}

// An id may be quoted, but both answers must be real JSON booleans: "true" as a string or a
// missing key drops the entry instead of counting as false. Repeated ids are all kept.
pm::Result<std::vector<LocalJudgement>> parse_judge_items(std::string_view answer) {
    std::vector<Json> list = TRY(answer_items(answer));
    std::vector<LocalJudgement> items;
    for (std::size_t i = 0; i < list.size() && i < MAX_ITEMS; ++i) {
        const Json& entry = list[i];
        if (!entry.is_object()) continue;
        auto id = entry.find("id");
        if (id == entry.end()) continue;
        auto number = whole_number(*id);
        if (!number) continue;
        auto important = entry.find("important");
        auto urgent = entry.find("urgent");
        if (important == entry.end() || !important->is_boolean()) continue;
        if (urgent == entry.end() || !urgent->is_boolean()) continue;
        items.push_back({*number, important->get<bool>(), urgent->get<bool>()});
    }
    if (items.empty()) return pm::err("Local AI did not sort any of the tasks.");
    return items;
}

}  // namespace ai::parsing

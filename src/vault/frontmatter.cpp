#include "vault/frontmatter.h"

#include <algorithm>
#include <array>
#include <vector>

#include <unicode/uchar.h>

#include "core/json_text.h"
#include "core/utf8.h"
#include "vault/text.h"

namespace vault {

namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";

bool is_key_char(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

// Where the key of a key line that starts at `start` ends (at its ":"), or npos when the
// line is no such key line: letters, digits and "_", then ":" and a blank or the line's end.
std::size_t key_end(std::string_view text, std::size_t start, std::size_t end) {
    std::size_t at = start;
    while (at < end && is_key_char(text[at])) ++at;
    if (at == start || at == end || text[at] != ':') return std::string_view::npos;
    return at + 1 == end || text[at + 1] == ' ' ? at : std::string_view::npos;
}

std::size_t blanks_end(std::string_view text, std::size_t start, std::size_t end) {
    while (start < end && text[start] == ' ') ++start;
    return start;
}

std::size_t blanks_start(std::string_view text, std::size_t start, std::size_t end) {
    while (end > start && text[end - 1] == ' ') --end;
    return end;
}

std::size_t digits_end(std::string_view text, std::size_t start, std::size_t end) {
    while (start < end && is_digit(text[start])) ++start;
    return start;
}

// The texts a YAML 1.1 reader takes as numbers (case aside): decimals with "_" between
// digits and an exponent, hexadecimal, binary and octal digits, and the infinities and
// not-a-number. The page's writer quotes them.
bool looks_numeric(std::string_view text) {
    const auto run = [&text](std::size_t at, auto&& in) {
        while (at < text.size() && in(ascii_lower(text[at]))) ++at;
        return at;
    };
    const auto digit_ = [](char c) { return is_digit(c) || c == '_'; };
    const auto whole_run = [&text, &run](std::size_t from, auto&& in) {
        return from < text.size() && run(from, in) == text.size();
    };
    if (text.size() >= 2 && text[0] == '0' && ascii_lower(text[1]) == 'o') {
        return whole_run(2, [](char c) { return (c >= '0' && c <= '7') || c == '_'; });
    }
    const std::size_t at = !text.empty() && (text[0] == '-' || text[0] == '+') ? 1 : 0;
    if (text.size() >= at + 2 && text[at] == '0' && ascii_lower(text[at + 1]) == 'x') {
        return whole_run(at + 2, [](char c) {
            return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '_';
        });
    }
    if (text.size() >= at + 2 && text[at] == '0' && ascii_lower(text[at + 1]) == 'b') {
        return whole_run(at + 2, [](char c) { return c == '0' || c == '1' || c == '_'; });
    }
    if (const std::string_view rest = text.substr(at);
        equals_ascii_ci(rest, ".inf") || equals_ascii_ci(rest, ".nan")) {
        return true;
    }
    std::size_t i = at;
    if (i < text.size() && is_digit(text[i])) {
        i = run(i + 1, digit_);
        if (i < text.size() && text[i] == '.') i = run(i + 1, digit_);
    } else if (i < text.size() && text[i] == '.') {
        const std::size_t fraction = i + 1;
        i = run(fraction, digit_);
        if (i == fraction) return false;
    } else {
        return false;
    }
    if (i < text.size() && ascii_lower(text[i]) == 'e') {
        std::size_t exponent = i + 1;
        if (exponent < text.size() && (text[exponent] == '-' || text[exponent] == '+')) ++exponent;
        i = run(exponent, is_digit);
        if (i == exponent) return false;
    }
    return i == text.size();
}

// The words YAML 1.1 readers take as something other than text; "=" and "<<" are its
// value and merge keys.
bool is_reserved_word(std::string_view text) {
    for (std::string_view reserved :
         {"true", "false", "yes", "no", "on", "off", "y", "n", "null", "~", "=", "<<"}) {
        if (equals_ascii_ci(text, reserved)) return true;
    }
    return false;
}

// Characters no written value holds raw: YAML reads them as line breaks, refuses them, or
// takes them for a byte order mark. The writer escapes them inside quotes.
bool is_unprintable(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 || c == 0xFEFF ||
           c == 0xFFFE || c == 0xFFFF;
}

// How the page's writer writes a text: bare, in double quotes, or neither of these as
// the text stands (a character it escapes inside the quotes).
enum class TextForm { bare, quoted, escaped };

TextForm text_form(std::string_view text) {
    if (text.empty()) return TextForm::escaped;  // written as not set
    bool quote = false;
    char32_t first = 0;
    char32_t last = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t from = at;
        char32_t c = static_cast<unsigned char>(text[at]);
        if (c < 0x80) {
            ++at;
        } else {
            c = utf8::decode(text, at);
            if (c == 0xFFFD && at - from == 1) return TextForm::escaped;  // not UTF-8
        }
        if (is_unprintable(c)) return TextForm::escaped;
        if (c == ':' || c == '#') quote = true;
        if (from == 0) first = c;
        last = c;
    }
    static constexpr std::string_view INDICATORS = "-?:,[]{}#&*!|>'\"%@`";
    const char lead = text[0];
    // White space at either end: Unicode's, which is the page's own but for U+0085 and
    // U+FEFF, and neither of those gets here.
    const auto is_space = [](char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)) != 0; };
    quote = quote || is_space(first) || is_space(last) ||
            INDICATORS.find(lead) != INDICATORS.npos || is_reserved_word(text) ||
            ((is_digit(lead) || lead == '.' || lead == '+') && looks_numeric(text));
    return quote ? TextForm::quoted : TextForm::bare;
}

// Appends the value of the one-line text [start, end) (blanks around it cut, not empty) as
// JSON; false when the page reads it by rules of its own, or it could be more than one
// line's value. Clears `as_written` when the page's writer would write the value otherwise
// (as a list's item when `item`).
bool append_value(std::string& out, std::string_view text, std::size_t start, std::size_t end,
                  bool item, bool& as_written) {
    const std::string_view value = text.substr(start, end - start);
    const char first = value[0];
    if (first == '|' || first == '>') return false;
    if (first == '"' || first == '\'') {
        // Closed by its only other quote, with no escape in a double-quoted one: the text
        // between the quotes as it stands.
        if (value.size() < 2 || value.back() != first) return false;
        const std::string_view inner = value.substr(1, value.size() - 2);
        if (inner.find(first) != inner.npos) return false;
        if (first == '"' && inner.find('\\') != inner.npos) return false;
        // The writer quotes with '"', and an empty text is written as not set.
        if (as_written) {
            as_written = first == '"' && !inner.empty() && text_form(inner) == TextForm::quoted;
        }
        json_text::append_string(out, inner);
        return true;
    }
    if (value == "~" || value == "null") {
        if (value == "~") as_written = false;
        out += "null";
        return true;
    }
    if (value == "true" || value == "false" || value == "[]" || value == "{}") {
        // An empty list or map as an item is written as not set.
        if (item && (value == "[]" || value == "{}")) as_written = false;
        out += value;
        return true;
    }
    if (first == '-' || is_digit(first)) {
        const std::size_t whole_start = first == '-' ? 1 : 0;
        const std::size_t whole_end = digits_end(value, whole_start, value.size());
        const std::size_t digits = whole_end - whole_start;
        if (whole_end == value.size() && digits > 0 && digits <= 15 &&
            (value[whole_start] != '0' || (digits == 1 && first != '-'))) {
            // Up to 15 digits without a leading zero are always the exact number, and are
            // written as they stand.
            out += value;
            return true;
        }
        const bool is_number =
            digits > 0 && (whole_end == value.size() ||
                           (value[whole_end] == '.' && value.size() > whole_end + 1 &&
                            digits_end(value, whole_end + 1, value.size()) == value.size()));
        if (is_number) return false;
    }
    if (as_written) as_written = text_form(value) == TextForm::bare;
    json_text::append_string(out, value);
    return true;
}

// The page's reader refuses frontmatter nested this deep; such texts are left to it.
constexpr std::size_t MAX_DEPTH = 32;

// Appends the item of a list line whose "-" stands at `at`; false when it is no such item.
bool append_item(std::string& out, std::string_view text, std::size_t at, std::size_t end,
                 bool& as_written) {
    if (text[at] != '-') return false;
    if (at + 1 == end) {
        as_written = false;
        out += "null";
        return true;
    }
    if (text[at + 1] != ' ') return false;
    const std::size_t from = blanks_end(text, at + 2, end);
    const std::size_t to = blanks_start(text, from, end);
    if (from == to) {
        as_written = false;
        out += "null";
        return true;
    }
    // The writer puts one blank after the "-" and none after the value.
    if (from != at + 2 || to != end) as_written = false;
    return append_value(out, text, from, to, true, as_written);
}

// The JSON text of the plain form's key map, or none. Clears `as_written` when the text is
// not exactly the lines the page's writer writes for that map: a key or a value it would
// write otherwise, other blanks, a key given twice, an empty map or list written as a key
// with nothing under it, a line feed at the end.
std::optional<std::string> plain_map(std::string_view text, bool& as_written) {
    if (text.find('\t') != text.npos) return std::nullopt;
    if (!text.empty() && text.back() == '\n') as_written = false;
    std::string out = "{";
    // The maps ('{') and lists ('[') open at each level: the top map, then the one each
    // level's lines (indented by two blanks a level) go into; and whether each is empty.
    struct Level {
        char open;
        bool empty;
        std::size_t keys_from;  // where its keys start in `keys`
    };
    std::vector<Level> levels{{'{', true, 0}};
    levels.reserve(4);
    // The keys of the open maps, level after level, kept while the text may still be as
    // written, to find one given twice. A task file has a few dozen; one with more is
    // rarely the writer's.
    std::array<std::string_view, 64> keys;
    std::size_t key_count = 0;
    auto close_to = [&](std::size_t depth) {
        while (levels.size() > depth) {
            if (levels.back().empty && levels.size() > 1) as_written = false;
            out += levels.back().open == '{' ? '}' : ']';
            key_count = std::min(key_count, levels.back().keys_from);
            levels.pop_back();
        }
    };
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == text.npos) end = text.size();
        if (end == start) {
            // A blank line: only the text's very end may be one.
            if (end == text.size()) break;
            return std::nullopt;
        }
        const std::size_t at = blanks_end(text, start, end);
        const std::size_t indent = at - start;
        // A line of blanks, an odd indentation, or one deeper than the open levels.
        if (at == end || indent % 2 != 0 || indent / 2 >= levels.size()) return std::nullopt;
        // A line less indented closes the levels below its own.
        close_to(indent / 2 + 1);
        Level& level = levels.back();
        if (!level.empty) out += ',';
        level.empty = false;
        if (level.open == '[') {
            if (!append_item(out, text, at, end, as_written)) return std::nullopt;
            start = end + 1;
            continue;
        }
        const std::size_t colon = key_end(text, at, end);
        if (colon == text.npos) return std::nullopt;
        const std::string_view key = text.substr(at, colon - at);
        if (as_written) {
            for (std::size_t i = level.keys_from; i < key_count; ++i) {
                if (keys[i] == key) as_written = false;
            }
            as_written = as_written && key_count < keys.size() && text_form(key) == TextForm::bare;
            if (as_written) keys[key_count++] = key;
        }
        json_text::append_string(out, key);
        out += ':';
        const std::size_t from = blanks_end(text, colon + 1, end);
        const std::size_t to = blanks_start(text, from, end);
        if (from == to) {
            // A map, or a list when the next line is an item one level deeper; with no
            // line one level deeper after it, an empty map.
            if (levels.size() >= MAX_DEPTH) return std::nullopt;
            if (end != colon + 1) as_written = false;
            const std::size_t item = end + 1 + levels.size() * 2;
            const bool opens_list =
                item < text.size() && text[item] == '-' &&
                blanks_end(text, end + 1, item) == item &&
                (item + 1 == text.size() || text[item + 1] == ' ' || text[item + 1] == '\n');
            const char open = opens_list ? '[' : '{';
            out += open;
            levels.push_back({open, true, key_count});
        } else {
            // The writer puts one blank after the ":" and none after the value.
            if (from != colon + 2 || to != end) as_written = false;
            if (!append_value(out, text, from, to, false, as_written)) return std::nullopt;
        }
        start = end + 1;
    }
    close_to(0);
    return out;
}

// The keys the page's writer writes a new task file with, in its order, and those of its
// "ai" map, which comes last.
// clang-format off
constexpr std::array<std::string_view, 25> WRITTEN_KEYS = {
    "schema_version", "id", "title", "matrix_id", "quadrant", "status", "completed", "position",
    "priority", "due", "due_time", "scheduled_start", "scheduled_end", "reminder_enabled",
    "reminder_at", "snoozed_until", "last_notified_at", "recurrence",
    "recurrence_last_completed_at", "created", "updated", "completed_at", "source", "tags",
    "ai"};
constexpr std::array<std::string_view, 8> WRITTEN_AI_KEYS = {
    "classified", "confidence", "reason", "provider", "model", "original_text", "rewritten",
    "user_corrected"};
// clang-format on
static_assert(WRITTEN_KEYS.back() == "ai");

// Where the JSON value that starts at `at` ends, inside a map's text: at the "," or "}"
// after it. npos when the text ends first.
std::size_t value_end(std::string_view json, std::size_t at) {
    std::size_t depth = 0;
    for (std::size_t i = at; i < json.size(); ++i) {
        switch (json[i]) {
            case '"':
                for (++i; i < json.size() && json[i] != '"'; ++i) {
                    if (json[i] == '\\') ++i;
                }
                break;
            case '{':
            case '[':
                ++depth;
                break;
            case '}':
            case ']':
                if (depth == 0) return i;
                --depth;
                break;
            case ',':
                if (depth == 0) return i;
                break;
            default:
                break;
        }
    }
    return std::string_view::npos;
}

// The values of the JSON map text `map` into `values`, when its keys are `keys`, no more and
// in that order. Its keys hold no escapes: they are the plain form's.
template <std::size_t N>
bool values_in_order(std::string_view map, const std::array<std::string_view, N>& keys,
                     std::array<std::string_view, N>& values) {
    if (map.size() < 2 || map.front() != '{' || map.back() != '}') return false;
    std::size_t at = 1;
    for (std::size_t i = 0; i < N; ++i) {
        const std::string_view key = keys[i];
        if (map.size() < at + key.size() + 3 || map[at] != '"' ||
            map.substr(at + 1, key.size()) != key || map[at + 1 + key.size()] != '"' ||
            map[at + 2 + key.size()] != ':') {
            return false;
        }
        const std::size_t from = at + key.size() + 3;
        const std::size_t end = value_end(map, from);
        if (end == std::string_view::npos || end == from) return false;
        values[i] = map.substr(from, end - from);
        // A "," before the next key; the map's own "}" after the last.
        if ((i + 1 < N) != (map[end] == ',')) return false;
        at = end + 1;
    }
    return at == map.size();
}

}  // namespace

bool append_written_values(std::string& out, std::string_view map_json) {
    std::array<std::string_view, WRITTEN_KEYS.size()> values;
    std::array<std::string_view, WRITTEN_AI_KEYS.size()> ai;
    if (!values_in_order(map_json, WRITTEN_KEYS, values) ||
        !values_in_order(values.back(), WRITTEN_AI_KEYS, ai)) {
        return false;
    }
    out += '[';
    for (std::size_t i = 0; i + 1 < values.size(); ++i) {
        out += values[i];
        out += ',';
    }
    out += '[';
    for (std::size_t i = 0; i < ai.size(); ++i) {
        if (i > 0) out += ',';
        out += ai[i];
    }
    out += "]]";
    return true;
}

std::optional<std::string> plain_frontmatter_json(std::string_view content, std::size_t* body_at) {
    if (body_at) *body_at = 0;
    // The page reads a text with carriage returns after changing its line ends; such
    // texts are left to it.
    if (content.find('\r') != content.npos) return std::nullopt;
    const std::size_t mark = content.starts_with(BYTE_ORDER_MARK) ? BYTE_ORDER_MARK.size() : 0;
    content.remove_prefix(mark);
    if (!content.starts_with("---\n")) return std::nullopt;
    const std::size_t close = content.find("\n---\n", 4);
    if (close == content.npos) return std::nullopt;
    bool as_written = true;
    auto map = plain_map(content.substr(4, close - 4), as_written);
    if (map && as_written && body_at) *body_at = mark + close + 5;
    return map;
}

}  // namespace vault

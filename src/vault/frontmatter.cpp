#include "vault/frontmatter.h"

#include <vector>

#include "core/json_text.h"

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

// Appends the value of the one-line text [start, end) (blanks around it cut, not empty) as
// JSON; false when the page reads it by rules of its own, or it could be more than one
// line's value.
bool append_value(std::string& out, std::string_view text, std::size_t start, std::size_t end) {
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
        json_text::append_string(out, inner);
        return true;
    }
    if (value == "~" || value == "null") {
        out += "null";
        return true;
    }
    if (value == "true" || value == "false" || value == "[]" || value == "{}") {
        out += value;
        return true;
    }
    if (first == '-' || is_digit(first)) {
        const std::size_t whole_start = first == '-' ? 1 : 0;
        const std::size_t whole_end = digits_end(value, whole_start, value.size());
        const std::size_t digits = whole_end - whole_start;
        if (whole_end == value.size() && digits > 0 && digits <= 15 &&
            (value[whole_start] != '0' || (digits == 1 && first != '-'))) {
            // Up to 15 digits without a leading zero are always the exact number.
            out += value;
            return true;
        }
        const bool is_number =
            digits > 0 && (whole_end == value.size() ||
                           (value[whole_end] == '.' && value.size() > whole_end + 1 &&
                            digits_end(value, whole_end + 1, value.size()) == value.size()));
        if (is_number) return false;
    }
    json_text::append_string(out, value);
    return true;
}

// The page's reader refuses frontmatter nested this deep; such texts are left to it.
constexpr std::size_t MAX_DEPTH = 32;

// Appends the item of a list line whose "-" stands at `at`; false when it is no such item.
bool append_item(std::string& out, std::string_view text, std::size_t at, std::size_t end) {
    if (text[at] != '-') return false;
    if (at + 1 == end) {
        out += "null";
        return true;
    }
    if (text[at + 1] != ' ') return false;
    const std::size_t from = blanks_end(text, at + 2, end);
    const std::size_t to = blanks_start(text, from, end);
    if (from == to) {
        out += "null";
        return true;
    }
    return append_value(out, text, from, to);
}

// The JSON text of the plain form's key map, or none.
std::optional<std::string> plain_map(std::string_view text) {
    if (text.find('\t') != text.npos) return std::nullopt;
    std::string out = "{";
    // The maps ('{') and lists ('[') open at each level: the top map, then the one each
    // level's lines (indented by two blanks a level) go into; and whether each is empty.
    struct Level {
        char open;
        bool empty;
    };
    std::vector<Level> levels{{'{', true}};
    levels.reserve(4);
    auto close_to = [&](std::size_t depth) {
        while (levels.size() > depth) {
            out += levels.back().open == '{' ? '}' : ']';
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
            if (!append_item(out, text, at, end)) return std::nullopt;
            start = end + 1;
            continue;
        }
        const std::size_t colon = key_end(text, at, end);
        if (colon == text.npos) return std::nullopt;
        json_text::append_string(out, text.substr(at, colon - at));
        out += ':';
        const std::size_t from = blanks_end(text, colon + 1, end);
        const std::size_t to = blanks_start(text, from, end);
        if (from == to) {
            // A map, or a list when the next line is an item one level deeper; with no
            // line one level deeper after it, an empty map.
            if (levels.size() >= MAX_DEPTH) return std::nullopt;
            const std::size_t item = end + 1 + levels.size() * 2;
            const bool opens_list =
                item < text.size() && text[item] == '-' &&
                blanks_end(text, end + 1, item) == item &&
                (item + 1 == text.size() || text[item + 1] == ' ' || text[item + 1] == '\n');
            const char open = opens_list ? '[' : '{';
            out += open;
            levels.push_back({open, true});
        } else if (!append_value(out, text, from, to)) {
            return std::nullopt;
        }
        start = end + 1;
    }
    close_to(0);
    return out;
}

}  // namespace

std::optional<std::string> plain_frontmatter_json(std::string_view content) {
    // The page reads a text with carriage returns after changing its line ends; such
    // texts are left to it.
    if (content.find('\r') != content.npos) return std::nullopt;
    if (content.starts_with(BYTE_ORDER_MARK)) content.remove_prefix(BYTE_ORDER_MARK.size());
    if (!content.starts_with("---\n")) return std::nullopt;
    const std::size_t close = content.find("\n---\n", 4);
    if (close == content.npos) return std::nullopt;
    return plain_map(content.substr(4, close - 4));
}

}  // namespace vault

#include "core/json_text.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "core/utf8.h"

namespace json_text {
namespace {

// Bytes that end a run copied as it stands: the quote, the backslash, control
// characters, and every non-ASCII byte (checked as UTF-8 before it is copied).
constexpr std::array<bool, 256> STOPS = [] {
    std::array<bool, 256> stops{};
    for (int byte = 0; byte < 256; ++byte) {
        stops[byte] = byte < 0x20 || byte == '"' || byte == '\\' || byte >= 0x80;
    }
    return stops;
}();

void append_escape(std::string& out, unsigned char byte) {
    switch (byte) {
        case '"': out += "\\\""; return;
        case '\\': out += "\\\\"; return;
        case '\b': out += "\\b"; return;
        case '\f': out += "\\f"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\t': out += "\\t"; return;
        default: {
            constexpr char HEX[] = "0123456789abcdef";
            char code[] = {'\\', 'u', '0', '0', HEX[byte >> 4], HEX[byte & 0xF]};
            out.append(code, sizeof code);
        }
    }
}

// True when one of the eight bytes of `word` is a stop.
bool has_stop(std::uint64_t word) {
    constexpr std::uint64_t ONES = 0x0101010101010101u;
    constexpr std::uint64_t HIGHS = 0x8080808080808080u;
    auto has_zero = [](std::uint64_t v) { return (v - ONES) & ~v & HIGHS; };
    return ((word & HIGHS) | ((word - 0x20 * ONES) & ~word & HIGHS) | has_zero(word ^ ('"' * ONES)) |
            has_zero(word ^ ('\\' * ONES))) != 0;
}

}  // namespace

void append_string(std::string& out, std::string_view text) {
    const std::size_t start = out.size();
    out += '"';
    const std::size_t size = text.size();
    std::size_t run = 0;
    std::size_t at = 0;
    const char* data = text.data();
    while (at < size) {
        // Eight bytes at a time while none of them is a stop.
        std::uint64_t word;
        if (size - at >= sizeof word) {
            std::memcpy(&word, data + at, sizeof word);
            if (!has_stop(word)) {
                at += sizeof word;
                continue;
            }
        }
        auto byte = static_cast<unsigned char>(data[at]);
        if (!STOPS[byte]) {
            ++at;
            continue;
        }
        if (byte >= 0x80) {
            // A well-formed sequence from a non-ASCII byte is two to four bytes long; the
            // decoder steps over an ill-formed one a byte at a time.
            const std::size_t lead = at;
            utf8::decode(text, at);
            if (at - lead == 1) {
                // Ill-formed text is rare; nlohmann's own replacement rules decide it.
                out.resize(start);
                out += nlohmann::json(std::string(text))
                           .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
                return;
            }
            continue;
        }
        out.append(text.substr(run, at - run));
        append_escape(out, byte);
        run = ++at;
    }
    out.append(text.substr(run));
    out += '"';
}

std::string ascii_only(std::string text) {
    std::size_t at = utf8::ascii_end(text);
    if (at == text.size()) return text;
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    auto escape = [&out](char32_t unit) {
        constexpr char HEX[] = "0123456789abcdef";
        char code[] = {'\\', 'u', HEX[unit >> 12], HEX[(unit >> 8) & 0xF], HEX[(unit >> 4) & 0xF],
                       HEX[unit & 0xF]};
        out.append(code, sizeof code);
    };
    std::size_t run = 0;
    while (at < text.size()) {
        out.append(text, run, at - run);
        // Such characters stand only inside strings: the rest of a JSON text is ASCII.
        char32_t scalar = utf8::decode(text, at);
        if (scalar > 0xFFFF) {
            scalar -= 0x10000;
            escape(0xD800 + (scalar >> 10));
            escape(0xDC00 + (scalar & 0x3FF));
        } else {
            escape(scalar);
        }
        run = at;
        at = utf8::ascii_end(text, at);
    }
    out.append(text, run, at - run);
    return out;
}

namespace {

// About the length of `value`'s text, so the output grows once instead of by doublings,
// each copying all that was written before.
template <typename Json>
std::size_t size_hint(const Json& value) {
    switch (value.type()) {
        case Json::value_t::object: {
            std::size_t size = 2;
            for (auto member = value.begin(); member != value.end(); ++member) {
                size += member.key().size() + 4 + size_hint(member.value());
            }
            return size;
        }
        case Json::value_t::array: {
            std::size_t size = 2;
            for (const auto& item : value) size += 1 + size_hint(item);
            return size;
        }
        case Json::value_t::string: {
            // Line breaks and quotes in the text take two bytes each.
            std::size_t length = value.template get_ref<const std::string&>().size();
            return length + length / 16 + 2;
        }
        default:
            return 24;
    }
}

template <typename Json>
void write(std::string& out, const Json& value) {
    switch (value.type()) {
        case Json::value_t::object: {
            out += '{';
            bool first = true;
            for (auto member = value.begin(); member != value.end(); ++member) {
                if (!first) out += ',';
                first = false;
                append_string(out, member.key());
                out += ':';
                write(out, member.value());
            }
            out += '}';
            return;
        }
        case Json::value_t::array: {
            out += '[';
            bool first = true;
            for (const auto& item : value) {
                if (!first) out += ',';
                first = false;
                write(out, item);
            }
            out += ']';
            return;
        }
        case Json::value_t::string:
            append_string(out, value.template get_ref<const std::string&>());
            return;
        default:
            // Numbers, booleans, null and the rest keep nlohmann's own forms.
            out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
            return;
    }
}

template <typename Json>
void append_value(std::string& out, const Json& value) {
    out.reserve(out.size() + size_hint(value));
    write(out, value);
}

}  // namespace

void append(std::string& out, const nlohmann::json& value) {
    append_value(out, value);
}

std::string dump(const nlohmann::json& value) {
    std::string out;
    append_value(out, value);
    return out;
}

template <typename Json>
    requires std::same_as<Json, nlohmann::ordered_json>
void append(std::string& out, const Json& value) {
    append_value(out, value);
}

template <typename Json>
    requires std::same_as<Json, nlohmann::ordered_json>
std::string dump(const Json& value) {
    std::string out;
    append_value(out, value);
    return out;
}

template void append<nlohmann::ordered_json>(std::string&, const nlohmann::ordered_json&);
template std::string dump<nlohmann::ordered_json>(const nlohmann::ordered_json&);

}  // namespace json_text

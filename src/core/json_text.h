// JSON text for replies that carry whole files.
//
// The same text nlohmann's dump(-1, ' ', false, replace) gives, written faster: runs of
// characters that need no escape are copied whole instead of one byte at a time. A vault
// read answers several megabytes of task files, nearly all of it such runs.
#pragma once

#include <concepts>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace json_text {

// Appends `value` as compact JSON; ill-formed UTF-8 in a text becomes U+FFFD. Objects are
// written in the value's own key order: sorted for `json`, as built for `ordered_json`.
void append(std::string& out, const nlohmann::json& value);

std::string dump(const nlohmann::json& value);

// Appends `text` as a JSON string, written as `append` writes texts. Records too large to
// copy into a tree first (a folder's task files) are written field by field with it.
void append_string(std::string& out, std::string_view text);

// `text`, JSON as `append` writes it, with every character past U+007F written as a \u
// escape (two for one past U+FFFF), so that it is ASCII only and stands for the same value.
// A text that is ASCII already comes back as it is.
std::string ascii_only(std::string text);

// The same for records kept in field order. A template so that a plain text or a braced
// list still reads as `json` rather than being ambiguous between the two.
template <typename Json>
    requires std::same_as<Json, nlohmann::ordered_json>
void append(std::string& out, const Json& value);

template <typename Json>
    requires std::same_as<Json, nlohmann::ordered_json>
std::string dump(const Json& value);

}  // namespace json_text

// JSON text for replies that carry whole files.
//
// The same text nlohmann's dump(-1, ' ', false, replace) gives, written faster: runs of
// characters that need no escape are copied whole instead of one byte at a time. A vault
// read answers several megabytes of task files, nearly all of it such runs.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace json_text {

// Appends `value` as compact JSON; ill-formed UTF-8 in a text becomes U+FFFD.
void append(std::string& out, const nlohmann::json& value);

std::string dump(const nlohmann::json& value);

}  // namespace json_text

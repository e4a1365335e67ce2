// Reading a model's answer: lenient about form, strict about content.
//
// An answer may wrap its JSON in prose or a Markdown fence, give numbers as strings or
// name a quadrant in words. Unusable items are skipped; only an answer without any
// usable item fails, with one sentence for the user.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace ai::parsing {

inline constexpr std::size_t CAPTURE_MAX_LINES = 50;
inline constexpr std::size_t CAPTURE_MAX_CHARS = 8000;
inline constexpr std::size_t MAX_ITEMS = 50;
inline constexpr std::size_t TITLE_MAX_CHARS = 220;
inline constexpr std::size_t REASON_MAX_CHARS = 220;
inline constexpr std::size_t SOURCE_TEXT_MAX_CHARS = 500;

struct AiClassifiedItem {
    std::string title;
    std::uint8_t quadrant = 1;
    double confidence = 0.7;
    std::string reason;
    std::optional<std::uint16_t> source_id;
    std::optional<std::string> source_text;
};

struct LocalSplitItem {
    std::string source_text;
    std::string title;
};

struct LocalJudgement {
    std::uint16_t id = 0;
    bool important = false;
    bool urgent = false;
};

nlohmann::ordered_json to_json(const AiClassifiedItem& item);
nlohmann::ordered_json to_json(const LocalSplitItem& item);
nlohmann::ordered_json to_json(const LocalJudgement& item);

// The capture's lines trimmed, blank ones dropped, joined by line feeds; 1 to 50 lines
// and at most 8000 characters.
pm::Result<std::string> normalize_capture(std::string_view text);

pm::Result<std::string> extract_json_payload(std::string_view answer);
pm::Result<std::vector<AiClassifiedItem>> parse_items(std::string_view answer);
pm::Result<std::vector<nlohmann::json>> answer_items(std::string_view answer);
pm::Result<std::vector<LocalSplitItem>> parse_split_items(std::string_view answer);
pm::Result<std::vector<LocalJudgement>> parse_judge_items(std::string_view answer);

// Title cleaning: trimmed, leading "-" then leading "*" removed, trimmed, 220 characters.
std::string clean_title(std::string_view title);

// A JSON number that is a non-negative integer, or a string of digits with an optional
// leading "+", accepted from 1 to 65535.
std::optional<std::uint16_t> whole_number(const nlohmann::json& value);

// The text a JSON library failure gives the user: its description without the
// library's bracketed code, always valid UTF-8.
std::string json_error_text(const std::exception& error);

}  // namespace ai::parsing

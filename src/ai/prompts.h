// What every request to a language model is made of: the fixed prompt texts, the
// answer schemas and the request bundle the local route sends.
//
// All of it is pure; the texts are built once, on first use, and shared read-only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace ai::parsing {

// Request bodies and schemas are maps written with sorted keys.
using Json = nlohmann::json;

// The prompt texts. Each ends with one line feed.
const std::string& AI_SYSTEM_INSTRUCTION();
const std::string& AI_CLASSIFICATION_PROMPT_TEMPLATE();
const std::string& AI_ATOMIZE_SYSTEM_INSTRUCTION();
const std::string& AI_ATOMIZE_PROMPT_TEMPLATE();
const std::string& AI_LOCAL_SPLIT_INSTRUCTION();
const std::string& AI_LOCAL_SPLIT_TEMPLATE();
const std::string& AI_LOCAL_JUDGE_INSTRUCTION();
const std::string& AI_LOCAL_JUDGE_TEMPLATE();

inline constexpr std::string_view CLASSIFICATION_SCHEMA_NAME = "priomark_task_classification";
inline constexpr std::string_view JUDGEMENT_SCHEMA_NAME = "priomark_task_judgement";
inline constexpr std::string_view SPLIT_SCHEMA_NAME = "priomark_task_split";

inline constexpr std::size_t JUDGE_MAX_LINES = 50;
inline constexpr std::size_t JUDGE_MAX_CHARS = 12000;
inline constexpr std::size_t JUDGE_DATE_MAX_CHARS = 60;

struct ModelRequest {
    std::string prompt;
    std::string_view system_instruction;
    std::optional<std::uint32_t> max_tokens;
    Json json_schema;
    std::string_view schema_name;

    static ModelRequest classification(std::string prompt, bool atomize);
};

Json classification_json_schema();
Json atomize_json_schema();

// The line-by-line prompt: the classification template with the capture inserted.
std::string classification_prompt(std::string_view capture);
std::string atomize_prompt(std::string_view capture);

pm::Result<ModelRequest> local_judge_request(std::string_view tasks, std::string_view today,
                                             std::string_view urgent_through);
ModelRequest local_split_request(std::string_view note);

}  // namespace ai::parsing

// The classification pipeline behind `ai_classify_tasks` and the local two-step stages
// behind `ai_local_stage`.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/parsing.h"
#include "core/result.h"

namespace ai {

struct AiClassificationResponse {
    std::string provider;
    std::string label;
    std::string model;
    std::vector<parsing::AiClassifiedItem> items;
};

// One reply type serves the local stages, so both lists exist whichever stage ran.
struct AiLocalStageResponse {
    std::string model;
    std::vector<parsing::LocalSplitItem> tasks;
    std::vector<parsing::LocalJudgement> judgements;
};

// `reply_json` in commands.cpp calls `to_json` unqualified on the record a command yields, so
// another record type needs an overload in its own namespace.
nlohmann::ordered_json to_json(const AiClassificationResponse& response);
nlohmann::ordered_json to_json(const AiLocalStageResponse& response);

// For the address and the runtime mode, `local_runtime::normalize_config` treats an absent value
// like a blank one and puts the default in its place.
struct ClassifyArgs {
    std::string provider;
    std::string text;
    std::optional<std::string> local_model;
    std::optional<std::string> local_base_url;
    std::optional<std::string> local_runtime_mode;
    std::optional<std::string> segmentation;
    std::optional<std::string> locale;
    std::optional<std::string> time_zone;
};

pm::Result<AiClassificationResponse> classify_tasks(const ClassifyArgs& args);

// The command handler copies `stage` as the page sent it, so no stage name has been checked when
// `local_stage` starts.
struct LocalStageArgs {
    std::string stage;
    std::string text;
    std::optional<std::string> today;
    std::optional<std::string> urgent_through;
    std::optional<std::string> local_model;
    std::optional<std::string> local_base_url;
    std::optional<std::string> local_runtime_mode;
};

pm::Result<AiLocalStageResponse> local_stage(const LocalStageArgs& args);

}  // namespace ai

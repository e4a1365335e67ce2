#include "ai/classify.h"

#include "ai/catalog.h"
#include "ai/credentials.h"
#include "ai/local_runtime.h"
#include "ai/pro_route.h"
#include "ai/prompts.h"
#include "ai/providers.h"

namespace ai {

namespace {

constexpr std::string_view HOSTED_DEFAULT_MODEL = "priomark";

}  // namespace

nlohmann::ordered_json to_json(const AiClassificationResponse& response) {
    nlohmann::ordered_json items = nlohmann::ordered_json::array();
    for (const auto& item : response.items) items.push_back(parsing::to_json(item));
    return {{"provider", response.provider},
            {"label", response.label},
            {"model", response.model},
            {"items", items}};
}

nlohmann::ordered_json to_json(const AiLocalStageResponse& response) {
    nlohmann::ordered_json tasks = nlohmann::ordered_json::array();
    for (const auto& task : response.tasks) tasks.push_back(parsing::to_json(task));
    nlohmann::ordered_json judgements = nlohmann::ordered_json::array();
    for (const auto& judgement : response.judgements) {
        judgements.push_back(parsing::to_json(judgement));
    }
    return {{"provider", catalog::LOCAL_ID},
            {"label", local_runtime::LABEL},
            {"model", response.model},
            {"tasks", tasks},
            {"judgements", judgements}};
}

pm::Result<AiClassificationResponse> classify_tasks(const ClassifyArgs& args) {
    std::string_view id = TRY(catalog::normalize_provider(args.provider));
    const catalog::ProviderRow* row = TRY(catalog::provider_config(id));
    std::string capture = TRY(parsing::normalize_capture(args.text));
    bool atomize = args.segmentation && *args.segmentation == "atomize";
    std::string prompt =
        atomize ? parsing::atomize_prompt(capture) : parsing::classification_prompt(capture);

    AiClassificationResponse response{
        std::string(row->id), std::string(row->label), std::string(row->default_model), {}};
    std::string answer;
    if (id == catalog::PRO_ID) {
        if (!atomize) return pm::err("Pro sorts a whole capture, not a numbered task list.");
        auto hosted = TRY(pro::classify(capture, args.locale, args.time_zone, atomize));
        answer = std::move(hosted.body);
        response.model = hosted.model.value_or(std::string(HOSTED_DEFAULT_MODEL));
    } else if (id == catalog::LOCAL_ID) {
        auto config = TRY(local_runtime::normalize_config(args.local_model, args.local_base_url,
                                                          args.local_runtime_mode));
        TRY(local_runtime::prepare_if_managed(config));
        answer = TRY(local_runtime::complete(
            config, parsing::ModelRequest::classification(std::move(prompt), atomize)));
        response.model = config.model;
    } else {
        platform::Secret key = TRY(credentials::read_provider_key(row->id, row->label));
        TRY(credentials::validate_key(row->id, key.view()));
        answer = TRY(providers::classify(key.view(), prompt, *row, atomize));
    }
    response.items = TRY(parsing::parse_items(answer));
    return response;
}

pm::Result<AiLocalStageResponse> local_stage(const LocalStageArgs& args) {
    auto config = TRY(local_runtime::normalize_config(args.local_model, args.local_base_url,
                                                      args.local_runtime_mode));
    if (args.stage != "split" && args.stage != "judge") {
        return pm::err("Unknown Local AI step: " + args.stage);
    }
    bool judge = args.stage == "judge";
    parsing::ModelRequest request;
    if (judge) {
        request = TRY(parsing::local_judge_request(args.text, args.today.value_or(""),
                                                   args.urgent_through.value_or("")));
    } else {
        std::string note = TRY(parsing::normalize_capture(args.text));
        request = parsing::local_split_request(note);
    }
    TRY(local_runtime::prepare_if_managed(config));
    std::string answer = TRY(local_runtime::complete(config, request));
    AiLocalStageResponse response{config.model, {}, {}};
    if (judge) {
        response.judgements = TRY(parsing::parse_judge_items(answer));
    } else {
        response.tasks = TRY(parsing::parse_split_items(answer));
    }
    return response;
}

}  // namespace ai

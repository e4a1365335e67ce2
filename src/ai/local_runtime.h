// The local route: LM Studio on this computer, its `lms` tool and its server.
//
// The settings are validated here (the server must be on this computer), the tool is
// run with an argument vector and a time limit, and a server the app started is
// remembered so it can be stopped later, while one the user started is never touched.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "ai/prompts.h"
#include "core/result.h"
#include "net/url.h"
#include "process.h"

namespace ai::local_runtime {

using Json = nlohmann::json;

inline constexpr std::string_view DEFAULT_MODEL = "google/gemma-4-26b-a4b";
inline constexpr std::string_view DEFAULT_BASE_URL = "http://127.0.0.1:1234/v1";
inline constexpr std::string_view LABEL = "Local AI (LM Studio)";
inline constexpr std::uint16_t MANAGED_PORT = 1234;

struct LocalAiConfig {
    std::string model;
    std::string base_url;
    std::string runtime_mode;  // "lmstudio" or "manual"
};

pm::Result<LocalAiConfig> normalize_config(const std::optional<std::string>& model,
                                           const std::optional<std::string>& base_url,
                                           const std::optional<std::string>& runtime_mode);

bool local_ai_url_is_loopback(const net::Url& url);
std::string normalize_model_id(std::string_view id);

// Where `lms` is: under HOME's LM Studio folders when present, else the bare name.
std::string lms_program();
std::string lms_program_in(const char* home);

pm::Result<process::Captured> run_lms_command_raw(const std::vector<std::string>& args,
                                                  int limit_seconds);
pm::Result<std::string> run_lms_command(const std::vector<std::string>& args, int limit_seconds);

// Appends every distinct non-blank text of `value`, trimmed, in walk order.
void collect_json_strings_into(const Json& value, std::vector<std::string>& list);

struct ServerStatus {
    enum class Kind { Running, Stopped, Undetermined } kind = Kind::Undetermined;
    std::uint16_t port = 0;
};

pm::Result<ServerStatus> lms_server_status();
pm::Status prepare_lmstudio_runtime(const std::string& base_url, const std::string& model);
pm::Status prepare_if_managed(const LocalAiConfig& config);
pm::Result<bool> stop_if_owned();

Json local_request_payload(const LocalAiConfig& config, const parsing::ModelRequest& request);

struct Attempt {
    pm::Result<std::string> answer;
    bool retryable = false;
};
Attempt call_local_openai_compatible(const LocalAiConfig& config,
                                     const parsing::ModelRequest& request);
pm::Result<std::string> complete(const LocalAiConfig& config, const parsing::ModelRequest& request);

// Waits of the local route, replaceable in test builds.
struct Timings {
    std::chrono::milliseconds request_timeout{180000};
    std::chrono::milliseconds first_pause{2000};
    std::chrono::milliseconds second_pause{5000};
    std::chrono::milliseconds poll{25};
    std::chrono::milliseconds drain_wait{5000};
};

#ifdef PRIOMARK_TEST_HOOKS
void set_timings_for_tests(std::optional<Timings> timings);
// Called instead of sleeping between the attempts of a local request; empty to sleep again.
void set_pause_for_tests(std::function<void(std::chrono::milliseconds)> pause);
void set_lms_program_for_tests(std::optional<std::string> program);
void set_started_by_app_for_tests(bool value);
bool started_by_app_for_tests();
#endif

}  // namespace ai::local_runtime

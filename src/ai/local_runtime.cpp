/*
 * Runs the local AI route: it normalizes the settings, brings LM Studio to the point where the
 * model is loaded, sends the chat request and stops a server the app started. `normalize_config`
 * comes first, since the later steps take its address and mode as already checked.
 * `prepare_if_managed` then drives `lms` through status, start, list and load, and `complete`
 * posts the request with retries but starts nothing itself. Preparation and `stop_if_owned` share
 * one process-wide flag that records whether the app started the server.
 */
#include "ai/local_runtime.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <thread>

#include "ai/providers.h"
#include "ai/text.h"
#include "core/utf8.h"
#include "net/http.h"

namespace ai::local_runtime {

namespace {

constexpr std::size_t DETAIL_MAX_CHARS = 260;
// Counts the first try too, so a request is repeated at most twice.
constexpr int MAX_ATTEMPTS = 3;

const std::string INVALID_PREFIX = "Local AI server URL is invalid: ";
const std::string NOT_FOUND =
    "LM Studio CLI (`lms`) was not found. Install LM Studio and open it once to initialize the "
    "CLI, then retry Local AI.";

struct LocalRuntimeState {
    std::mutex mutex;
    bool started_by_app = false;
};

// The local static is built on first use, and the language makes that initialization happen once
// even when threads race for it.
LocalRuntimeState& LOCAL_RUNTIME_STATE() {
    static LocalRuntimeState state;
    return state;
}

#ifdef PRIOMARK_TEST_HOOKS
std::mutex HOOK_MUTEX;
std::optional<Timings> TIMINGS_OVERRIDE;
std::optional<std::string> PROGRAM_OVERRIDE;
std::function<void(std::chrono::milliseconds)> PAUSE_OVERRIDE;
#endif

// Returns a copy, so a caller keeps one consistent set of waits even if a test replaces the
// override meanwhile.
Timings timings() {
#ifdef PRIOMARK_TEST_HOOKS
    std::lock_guard lock(HOOK_MUTEX);
    if (TIMINGS_OVERRIDE) return *TIMINGS_OVERRIDE;
#endif
    return Timings{};
}

// The wait before another attempt of a local request.
void pause_between_attempts(std::chrono::milliseconds length) {
#ifdef PRIOMARK_TEST_HOOKS
    std::function<void(std::chrono::milliseconds)> pause;
    {
        // The hook is copied under the lock and called after its release; a hook that itself calls
        // one of the test setters would otherwise deadlock.
        std::lock_guard lock(HOOK_MUTEX);
        pause = PAUSE_OVERRIDE;
    }
    if (pause) {
        pause(length);
        return;
    }
#endif
    std::this_thread::sleep_for(length);
}

// The flag is written nowhere else, so the lock here and the one in `started_by_app` cover all
// access to it.
void set_started_by_app(bool value) {
    auto& state = LOCAL_RUNTIME_STATE();
    std::lock_guard lock(state.mutex);
    state.started_by_app = value;
}

bool started_by_app() {
    auto& state = LOCAL_RUNTIME_STATE();
    std::lock_guard lock(state.mutex);
    return state.started_by_app;
}

// A text that may go to `lms` as one argument: it cannot be read as an option and holds
// nothing that the tool or a terminal would take for a separator or a control.
bool safe_argument(std::string_view s) {
    if (s.empty() || s.front() == '-') return false;
    for (std::size_t pos = 0; pos < s.size();) {
        char32_t c = utf8::decode(s, pos);
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || text::is_white_space(c)) return false;
    }
    return true;
}

Json parse_or_null(const std::string& output) {
    try {
        return Json::parse(text::trim(output));
    } catch (const std::exception&) {
        // Unreadable output becomes null, which `listing` turns into an empty list and
        // `lms_server_status` into an undetermined status.
        return nullptr;
    }
}

// Members of the tool's listings that name a model. Descriptive members (publisher,
// display name, format, architecture, ...) never do: a publisher such as "google" is part
// of many model keys, and loading it by that name loads the wrong model or none.
bool names_a_model(std::string_view member) {
    static constexpr std::string_view IDS[] = {
        "modelKey",        "key",  "id",       "identifier",      "indexedModelIdentifier",
        "modelIdentifier", "path", "variants", "selectedVariant", "model",
        "models",
    };
    for (auto id : IDS) {
        if (member == id) return true;
    }
    return false;
}

// The model identifiers of a listing, once each, in the order they appear: texts held by
// an identifying member (directly or in an array), and texts with no member at all (a bare
// list). Objects are searched whatever member holds them.
void collect_model_ids(const Json& value, bool identifying, std::vector<std::string>& list) {
    if (value.is_string()) {
        if (identifying) collect_json_strings_into(value, list);
    } else if (value.is_array()) {
        // Array elements inherit the verdict of the member holding the array, while object members
        // are judged by their own names. So {"publisher": "google", "variants": ["a@q4", "a@q8"]}
        // yields the two variants and not "google".
        for (const auto& element : value) collect_model_ids(element, identifying, list);
    } else if (value.is_object()) {
        for (const auto& [member, element] : value.items()) {
            collect_model_ids(element, names_a_model(member), list);
        }
    }
}

std::vector<std::string> listing(const std::string& output) {
    std::vector<std::string> texts;
    // Starting with `identifying` true is what lets a bare top-level list of texts count as
    // identifiers.
    collect_model_ids(parse_or_null(output), true, texts);
    return texts;
}

// The listed identifier for the configured model: an exact key anywhere in the listing
// comes first, then the key with a variant ("@q4_k_m"), and only then the looser rules.
std::optional<std::string> match_model(const std::vector<std::string>& installed,
                                       std::string_view model) {
    std::string wanted = normalize_model_id(model);
    using Rule = bool (*)(const std::string& n, const std::string& wanted);
    // Ordered from strict to loose; the last two accept the wanted name inside a listed one, then
    // a listed one inside the wanted name.
    const Rule rules[] = {
        [](const std::string& n, const std::string& w) { return n == w; },
        [](const std::string& n, const std::string& w) { return n.starts_with(w + "@"); },
        [](const std::string& n, const std::string& w) { return n.find(w) != std::string::npos; },
        [](const std::string& n, const std::string& w) { return w.find(n) != std::string::npos; },
    };
    // Rules form the outer loop so that a stricter match late in the listing beats a looser one
    // near its start. With "a/b" wanted and "a/b-large", "a/b@q4" listed, the second rule picks
    // "a/b@q4" before the third can see "a/b-large".
    for (Rule rule : rules) {
        for (const auto& t : installed) {
            // Whatever the listing holds goes to `lms` as an argument only when it cannot
            // be mistaken for an option or carry a control character.
            if (!safe_argument(t)) continue;
            // Comparison uses the normalized forms, but the result is the listed spelling, which
            // is what `lms` is given later.
            if (rule(normalize_model_id(t), wanted)) return t;
        }
    }
    return std::nullopt;
}

std::string strip_trailing_slashes(std::string s) {
    while (!s.empty() && s.back() == '/') s.pop_back();
    return s;
}

}  // namespace

#ifdef PRIOMARK_TEST_HOOKS
void set_timings_for_tests(std::optional<Timings> value) {
    std::lock_guard lock(HOOK_MUTEX);
    TIMINGS_OVERRIDE = value;
}
void set_pause_for_tests(std::function<void(std::chrono::milliseconds)> pause) {
    std::lock_guard lock(HOOK_MUTEX);
    PAUSE_OVERRIDE = std::move(pause);
}
void set_lms_program_for_tests(std::optional<std::string> program) {
    std::lock_guard lock(HOOK_MUTEX);
    PROGRAM_OVERRIDE = std::move(program);
}
void set_started_by_app_for_tests(bool value) {
    set_started_by_app(value);
}
bool started_by_app_for_tests() {
    return started_by_app();
}
#endif

pm::Result<LocalAiConfig> normalize_config(const std::optional<std::string>& model,
                                           const std::optional<std::string>& base_url,
                                           const std::optional<std::string>& runtime_mode) {
    LocalAiConfig config;
    std::string_view given_model = text::trim(model.value_or(""));
    config.model = given_model.empty() ? std::string(DEFAULT_MODEL) : std::string(given_model);

    std::string address(text::trim(base_url.value_or("")));
    if (address.empty()) address = DEFAULT_BASE_URL;
    // Slashes go first so that an address ending in "/v1/" is recognized and not given a second
    // "/v1". An address with no path gains one.
    address = strip_trailing_slashes(address);
    if (!(address.size() >= 3 && address.ends_with("/v1"))) address += "/v1";
    auto parsed = net::parse_url(address);
    if (!parsed.ok()) return pm::err(INVALID_PREFIX + parsed.error());
    net::Url url = std::move(parsed.value());
    if (url.scheme != "http" && url.scheme != "https") {
        return pm::err("Local AI server URL must use http or https.");
    }
    // This check keeps the task text on this computer: requests are later posted to whatever
    // address is accepted here.
    if (!local_ai_url_is_loopback(url)) {
        return pm::err(
            "Local AI server URL must point to this computer, such as http://127.0.0.1:1234/v1.");
    }
    // A query also has to be refused because "/v1" was appended as plain text above: after "?x=1"
    // it would have become part of the query instead of the path.
    if (!url.username.empty() || !url.password.empty() || url.query || url.fragment) {
        return pm::err(
            "Local AI server URL must be a plain address, such as http://127.0.0.1:1234/v1.");
    }
    // With the numeric address, later requests do not depend on how the name resolves.
    if (url.host == "localhost") url.host = "127.0.0.1";
    config.base_url = strip_trailing_slashes(url.serialize());

    // Anything but an exact "manual" after trimming selects "lmstudio", including an absent value,
    // an unknown word or "Manual" with a capital.
    config.runtime_mode = text::trim(runtime_mode.value_or("")) == "manual" ? "manual" : "lmstudio";
    return config;
}

bool local_ai_url_is_loopback(const net::Url& url) {
    return url.host && net::is_loopback_host(*url.host);
}

// Makes identifiers comparable across letter case and path style: " Google\Gemma " becomes
// "google/gemma". Just ASCII letters are lowered.
std::string normalize_model_id(std::string_view id) {
    std::string out = text::ascii_lower(text::trim(id));
    for (char& c : out) {
        if (c == '\\') c = '/';
    }
    return out;
}

std::string lms_program_in(const char* home) {
    if (home) {
        namespace fs = std::filesystem;
        for (fs::path candidate : {fs::path(home) / ".lmstudio" / "bin" / "lms",
                                   fs::path(home) / ".cache" / "lm-studio" / "bin" / "lms"}) {
            // With the `error_code` overload, a folder that is missing or cannot be read counts as
            // no match instead of throwing.
            std::error_code error;
            if (fs::is_regular_file(candidate, error)) return candidate.string();
        }
    }
    return "lms";
}

std::string lms_program() {
#ifdef PRIOMARK_TEST_HOOKS
    {
        std::lock_guard lock(HOOK_MUTEX);
        if (PROGRAM_OVERRIDE) return *PROGRAM_OVERRIDE;
    }
#endif
    return lms_program_in(std::getenv("HOME"));
}

// An exit code that signals failure is not an error at this level: it comes back in
// `captured.success` for the caller to judge. Errors are kept for a tool that was not found, did
// not start or ran out of time.
pm::Result<process::Captured> run_lms_command_raw(const std::vector<std::string>& args,
                                                  int limit_seconds) {
    std::vector<std::string> argv{lms_program()};
    argv.insert(argv.end(), args.begin(), args.end());
    Timings t = timings();
    process::CaptureOptions options;
    options.timeout = std::chrono::seconds(limit_seconds);
    options.poll = t.poll;
    options.drain_wait = t.drain_wait;
    auto outcome = process::run_captured(argv, options);
    if (!outcome.error) return std::move(outcome.captured);
    switch (outcome.error->kind) {
        case process::CaptureFailure::NotFound:
            return pm::err(NOT_FOUND);
        case process::CaptureFailure::StartFailed:
            return pm::err("run LM Studio CLI: " + outcome.error->text);
        case process::CaptureFailure::TimedOut:
            break;
    }
    // Reached on a timeout alone, as the other cases return above. The message names just the
    // first argument, so a slow `server start` reads as `lms server`.
    return pm::err("LM Studio CLI (`lms " + (args.empty() ? std::string() : args.front()) +
                   "`) did not finish within " + std::to_string(limit_seconds) +
                   " seconds, so it was stopped. Open LM Studio to check it, then retry Local AI.");
}

pm::Result<std::string> run_lms_command(const std::vector<std::string>& args, int limit_seconds) {
    process::Captured captured = TRY(run_lms_command_raw(args, limit_seconds));
    if (captured.success) return utf8::lossy(captured.out);
    // The copy into a `std::string` must happen in this statement, because `trim` yields a view
    // into the temporary that `lossy` returns. Standard error is preferred, and standard output is
    // used when it is blank.
    std::string detail(text::trim(utf8::lossy(captured.err)));
    if (detail.empty()) detail = std::string(text::trim(utf8::lossy(captured.out)));
    if (detail.empty()) return pm::err("LM Studio CLI command failed.");
    return pm::err("LM Studio CLI command failed: " + text::keep_chars(detail, DETAIL_MAX_CHARS));
}

// Takes the values of objects, not their member names. Duplicates are compared after trimming but
// with letter case kept, so "A" and "a" both stay.
void collect_json_strings_into(const Json& value, std::vector<std::string>& list) {
    if (value.is_string()) {
        std::string trimmed(text::trim(value.get_ref<const std::string&>()));
        if (trimmed.empty()) return;
        for (const auto& existing : list) {
            if (existing == trimmed) return;
        }
        list.push_back(std::move(trimmed));
    } else if (value.is_array() || value.is_object()) {
        // Objects iterate in ascending order of their member names.
        for (const auto& element : value) collect_json_strings_into(element, list);
    }
}

// `Undetermined` is the starting answer and stands whenever the tool exits with a failure or its
// reply lacks a boolean "running". A tool that cannot be run at all is an error instead.
pm::Result<ServerStatus> lms_server_status() {
    process::Captured captured =
        TRY(run_lms_command_raw({"server", "status", "--json", "--quiet"}, 30));
    ServerStatus status;
    if (!captured.success) return status;
    Json value = parse_or_null(utf8::lossy(captured.out));
    if (!value.is_object()) return status;
    auto running = value.find("running");
    if (running == value.end() || !running->is_boolean()) return status;
    if (!running->get<bool>()) {
        status.kind = ServerStatus::Kind::Stopped;
        return status;
    }
    status.kind = ServerStatus::Kind::Running;
    // A running server with no usable port in the reply is taken to be on the managed port; a
    // number from 0 to 65535 replaces this.
    status.port = MANAGED_PORT;
    auto port = value.find("port");
    if (port != value.end() && port->is_number_unsigned() && port->get<std::uint64_t>() < 65536) {
        status.port = static_cast<std::uint16_t>(port->get<std::uint64_t>());
    } else if (port != value.end() && port->is_number_integer() && port->get<std::int64_t>() >= 0 &&
               port->get<std::int64_t>() < 65536) {
        status.port = static_cast<std::uint16_t>(port->get<std::int64_t>());
    }
    return status;
}

pm::Status prepare_lmstudio_runtime(const std::string& base_url, const std::string& model) {
    auto parsed = net::parse_url(base_url);
    // An address that does not parse is no failure of the preparation; the request that follows
    // has to deal with it.
    if (!parsed.ok()) return pm::ok();
    const net::Url& url = parsed.value();
    // Just plain http to this computer on port 1234 is managed. Another port or https means the
    // user runs that server, so `lms` is not called and the request goes out directly.
    bool managed =
        url.scheme == "http" && local_ai_url_is_loopback(url) && url.port == MANAGED_PORT;
    if (!managed) return pm::ok();

    ServerStatus status = TRY(lms_server_status());
    if (status.kind == ServerStatus::Kind::Running) {
        if (status.port != MANAGED_PORT) {
            return pm::err("LM Studio is already running on port " + std::to_string(status.port) +
                           ", but Priomark AI is configured for port " +
                           std::to_string(MANAGED_PORT) + ".");
        }
    } else {
        // Runs for a stopped and for an undetermined server alike. A failed start returns here,
        // before the ownership flag can be set.
        TRY(run_lms_command({"server", "start", "--port", std::to_string(MANAGED_PORT)}, 60));
        // A server started after an undetermined status may have been running already.
        if (status.kind == ServerStatus::Kind::Stopped) set_started_by_app(true);
    }

    std::vector<std::string> installed = listing(TRY(run_lms_command({"ls", "--json"}, 30)));
    std::optional<std::string> id = match_model(installed, model);
    // The configured name appears in the message but never goes to `lms`; the commands below use
    // the identifier found in the listing.
    if (!id) {
        return pm::err("The selected local model '" + model +
                       "' is not installed in LM Studio. Install it in LM Studio or run `lms get " +
                       model +
                       "`, then retry. Priomark AI will not download models automatically.");
    }

    std::vector<std::string> loaded = listing(TRY(run_lms_command({"ps", "--json"}, 30)));
    std::string wanted_id = normalize_model_id(*id);
    bool is_loaded = false;
    for (const auto& t : loaded) {
        std::string n = normalize_model_id(t);
        // A loaded variant counts as the model, a longer name does not: for "a/b", "a/b@q4" is
        // enough but "a/b-large" is not.
        if (n == wanted_id || n.starts_with(wanted_id + "@")) is_loaded = true;
    }
    if (!is_loaded) {
        // The two 300s are separate: the first is the `--ttl` value handed to `lms`, the second is
        // how many seconds this process waits for the load.
        TRY(run_lms_command({"load", "--identifier", *id, "-y", "--ttl", "300", *id}, 300));
    }
    return pm::ok();
}

pm::Status prepare_if_managed(const LocalAiConfig& config) {
    if (config.runtime_mode != "lmstudio") return pm::ok();
    // The command already runs on the long-wait lane, so the preparation runs in place;
    // a failure that escapes it still ends as a sentence, not as a lost reply.
    try {
        return prepare_lmstudio_runtime(config.base_url, config.model);
    } catch (const std::exception& e) {
        return pm::err(std::string("prepare Local AI: ") + e.what());
    }
}

pm::Result<bool> stop_if_owned() {
    if (!started_by_app()) return false;
    // The status is kept without `TRY` on purpose of the flow below: a failed query ends as false
    // with ownership cleared, not as an error.
    auto status = lms_server_status();
    bool answer = false;
    if (status.ok() && status->kind == ServerStatus::Kind::Running &&
        status->port == MANAGED_PORT) {
        // When the stop command fails, `TRY` returns before the flag is cleared, so the app still
        // counts as owner and a later call can try again.
        TRY(run_lms_command({"server", "stop"}, 30));
        answer = true;
    }
    set_started_by_app(false);
    return answer;
}

Json local_request_payload(const LocalAiConfig& config, const parsing::ModelRequest& request) {
    Json payload = {
        {"messages", Json::array({{{"content", request.system_instruction}, {"role", "system"}},
                                  {{"content", request.prompt}, {"role", "user"}}})},
        {"model", config.model},
        {"response_format",
         {{"json_schema", {{"name", request.schema_name}, {"schema", request.json_schema}}},
          {"type", "json_schema"}}},
        {"temperature", 0.0},
    };
    if (request.max_tokens) payload["max_tokens"] = *request.max_tokens;
    auto url = net::parse_url(config.base_url);
    // Added for loopback addresses alone, since this member is not part of what each compatible
    // server must accept.
    if (url.ok() && local_ai_url_is_loopback(url.value())) payload["reasoning_effort"] = "none";
    return payload;
}

Attempt call_local_openai_compatible(const LocalAiConfig& config,
                                     const parsing::ModelRequest& request) {
    net::Request http;
    http.url = strip_trailing_slashes(config.base_url) + "/chat/completions";
    // A fixed value: the local server needs no credential.
    http.headers = {{"Authorization", "Bearer local"}, {"content-type", "application/json"}};
    // The replace handler swaps invalid UTF-8 for a substitute character, where the default
    // handler would throw.
    http.body =
        local_request_payload(config, request).dump(-1, ' ', false, Json::error_handler_t::replace);
    // Limits a single attempt; a retry starts with the full time again.
    http.timeout = timings().request_timeout;
    http.max_body_bytes = providers::REPLY_LIMIT_BYTES;
    net::Exchange reply = net::post(http);
    if (reply.failure && reply.failure->kind == net::FailureKind::Prepare) {
        return {pm::err("prepare Local AI request: " + reply.failure->text), false};
    }
    // With no reply, a retry is allowed just when the connection itself failed. A request that may
    // have reached the server is not sent twice.
    if (reply.failure && reply.failure->kind == net::FailureKind::NoReply) {
        return {pm::err("Cannot reach Local AI at " + config.base_url +
                        ". Start LM Studio's local server or change the Local AI server URL. "
                        "Details: " +
                        reply.failure->text),
                reply.failure->connect_failed};
    }
    // 429 and 500 to 599 mark conditions that may pass, so 503 is retried and 404 is not. The flag
    // takes effect when reading the reply fails.
    bool retryable = reply.status == 429 || (reply.status >= 500 && reply.status <= 599);
    auto value = providers::read_provider_json(reply, LABEL);
    if (!value.ok()) return {value.take_error(), retryable};
    auto answer = providers::extract_openai_compatible_chat_text(value.value());
    if (!answer) return {pm::err("Local AI did not return classification text."), false};
    return {std::move(*answer), false};
}

pm::Result<std::string> complete(const LocalAiConfig& config,
                                 const parsing::ModelRequest& request) {
    Timings t = timings();
    for (int attempts = 0;; ++attempts) {
        Attempt attempt = call_local_openai_compatible(config, request);
        // `attempts` counts finished tries before this one. With retryable failures it runs 0, 1,
        // 2: the default pauses are 2 seconds and then 5, and the third result is returned
        // whatever it is.
        if (attempt.answer.ok() || !attempt.retryable || attempts + 1 >= MAX_ATTEMPTS) {
            return std::move(attempt.answer);
        }
        pause_between_attempts(attempts == 0 ? t.first_pause : t.second_pause);
    }
}

}  // namespace ai::local_runtime

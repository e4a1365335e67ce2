/*
 * Checks how the settings of a local model server are normalised, how the `lms` tool is found and
 * run, and how a server and model are made ready and stopped. Most tool tests write the answers of
 * a scripted `lms`, call the runtime function and compare the recorded runs, so the order and
 * number of runs count as much as the result. The tool path, the flag saying that the app started
 * the server, and the timings are shared by the whole process. FakeLms resets the first two when
 * created and destroyed, so table tests build a new one for each case. Tests that change this
 * state need the test hooks.
 */
#include "ai/local_runtime.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <fstream>

#include "ai_test_support.h"
#include "fake_lms.h"
#include "net/fake_server.h"

using namespace std::chrono_literals;
using namespace ai::local_runtime;
using ai_test::FakeLms;

// Feeds addresses through normalize_config and compares either the resulting base address or the
// exact error, then checks the defaults and trimming of model and mode.
TEST(LocalSettings, normalise_the_address_model_and_mode) {
    struct Case {
        // No address and a blank one are separate rows, and both give the default address.
        std::optional<std::string> address;
        std::string result;  // the base address, or the error
        bool ok = true;
    };
    // Covers any address with a user, a password, a query or a fragment, even an empty one: a lone
    // "?" or "#" at the end is refused.
    const std::string plain =
        "Local AI server URL must be a plain address, such as http://127.0.0.1:1234/v1.";
    const std::string elsewhere =
        "Local AI server URL must point to this computer, such as http://127.0.0.1:1234/v1.";
    const std::string scheme = "Local AI server URL must use http or https.";
    std::vector<Case> cases = {
        {std::nullopt, "http://127.0.0.1:1234/v1"},
        {"  ", "http://127.0.0.1:1234/v1"},
        {"http://localhost:1234", "http://127.0.0.1:1234/v1"},
        {"http://127.0.0.1:1234/v1///", "http://127.0.0.1:1234/v1"},
        {"http://127.0.0.1:1234/api", "http://127.0.0.1:1234/api/v1"},
        {"http://127.0.0.1:1234/V1", "http://127.0.0.1:1234/V1/v1"},
        {"http://[::1]:1234", "http://[::1]:1234/v1"},
        {"http://127.1:1234", "http://127.0.0.1:1234/v1"},
        {"HTTP://LOCALHOST:1234/v1", "http://127.0.0.1:1234/v1"},
        {"http://127.0.0.1:80/v1", "http://127.0.0.1/v1"},
        {"https://127.0.0.1:443/v1", "https://127.0.0.1/v1"},
        {"http://127.0.0.1:1234/a/../v1", "http://127.0.0.1:1234/v1"},
        {"http://127.0.0.2:1234", elsewhere, false},
        {"http://0.0.0.0:1234", elsewhere, false},
        {"http://example.com:1234", elsewhere, false},
        {"ftp://127.0.0.1", scheme, false},
        {"localhost:1234", scheme, false},
        {"127.0.0.1:1234", "Local AI server URL is invalid: relative URL without a base", false},
        {"http://127.0.0.1:99999", "Local AI server URL is invalid: invalid port number", false},
        {"http://127.0.0.1:1234/v1?", plain, false},
        {"http://127.0.0.1:1234/v1#", plain, false},
        {"http://user@127.0.0.1:1234", plain, false},
        {"http://:secret@127.0.0.1:1234", plain, false},
    };
    for (const auto& c : cases) {
        auto config = normalize_config(std::nullopt, c.address, std::nullopt);
        // Stops on a mismatch, because the next line reads the config or the error according to
        // the expected outcome.
        ASSERT_EQ(config.ok(), c.ok) << c.address.value_or("(none)");
        EXPECT_EQ(c.ok ? config->base_url : config.error(), c.result) << c.address.value_or("");
    }
    // Blank text counts as not set, for the model and the mode alike.
    auto defaults = normalize_config(std::string(" "), std::nullopt, std::string(""));
    EXPECT_EQ(defaults->model, "google/gemma-4-26b-a4b");
    EXPECT_EQ(defaults->runtime_mode, "lmstudio");
    EXPECT_EQ(normalize_config(std::string(" Qwen/Q3 "), {}, std::string(" manual "))->model,
              "Qwen/Q3");
    // Any mode other than "manual" falls back to "lmstudio" without an error. Letter case matters,
    // so "Manual" is not recognised.
    for (std::string mode : {"Manual", "LM Studio", "lmstudio", ""}) {
        EXPECT_EQ(normalize_config({}, {}, mode)->runtime_mode, "lmstudio") << mode;
    }
    // Tabs are trimmed like spaces before the mode is compared.
    EXPECT_EQ(normalize_config({}, {}, std::string("\tmanual "))->runtime_mode, "manual");
}

TEST(LocalSettings, model_ids_compare_loosely) {
    // Trims, turns back slashes into slashes and lower-cases, so ids written in different styles
    // compare equal.
    EXPECT_EQ(normalize_model_id("  Google\\Gemma-4 "), "google/gemma-4");
    // Only ASCII letters are lower-cased: the T changes while the accented capitals stay as they
    // are.
    EXPECT_EQ(normalize_model_id("\u00c9T\u00c9"), "\u00c9t\u00c9");
    EXPECT_EQ(normalize_model_id(" \t"), "");
}

// Builds a home folder step by step and checks which path is chosen after each step.
TEST(LmsTool, is_found_under_home_before_the_search_path) {
    auto home = std::filesystem::temp_directory_path() / "priomark-home-test";
    // Clears what an interrupted earlier run may have left, which would change the first answers.
    std::filesystem::remove_all(home);
    // Without a home folder the bare name is returned, leaving the lookup to the search path. The
    // same happens when neither known place under home has the tool.
    EXPECT_EQ(lms_program_in(nullptr), "lms");
    EXPECT_EQ(lms_program_in(home.c_str()), "lms");
    // A folder where the tool should be is skipped.
    std::filesystem::create_directories(home / ".lmstudio" / "bin" / "lms");
    std::filesystem::create_directories(home / ".cache" / "lm-studio" / "bin");
    // An empty file without execute permission is enough: the lookup asks whether a file is there,
    // not whether it can run.
    std::ofstream(home / ".cache" / "lm-studio" / "bin" / "lms") << "";
    EXPECT_EQ(lms_program_in(home.c_str()), (home / ".cache/lm-studio/bin/lms").string());
    std::filesystem::remove_all(home / ".lmstudio" / "bin" / "lms");
    // Now both places hold a file, and the one under .lmstudio wins.
    std::ofstream(home / ".lmstudio" / "bin" / "lms") << "";
    EXPECT_EQ(lms_program_in(home.c_str()), (home / ".lmstudio/bin/lms").string());
    std::filesystem::remove_all(home);
}

TEST(LmsTool, json_strings_are_collected_once_in_walk_order) {
    std::vector<std::string> list;
    // Object keys are visited in alphabetical order, so "a" comes before "b" although it is
    // written second. The array gives "first" (trimmed) and "second", skips the empty text, the
    // numbers, null and true, then gives "third". The "second" under "b" is already listed and is
    // not added again.
    collect_json_strings_into(
        Json::parse(R"({"b":"second","a":[" first ","","second",1,null,true,{"z":"third"}]})"),
        list);
    EXPECT_EQ(list, (std::vector<std::string>{"first", "second", "third"}));
}

#ifdef PRIOMARK_TEST_HOOKS

namespace {

// Script lines starting a descendant that keeps the tool's output open for 20 s and then
// leaves the file "finished": an answer that waited for it finds the file.
std::string marked_descendant() {
    // The subshell inherits the tool's output, so the pipe stays open after the tool itself has
    // ended. These lines also set $dir, which the script text appended by a caller may use. The
    // process id is saved for stop_descendant.
    return "dir=$(dirname \"$0\")\n"
           "(sleep 20; touch \"$dir/finished\") &\n"
           "echo $! > \"$dir/descendant.pid\"\n";
}

// Gives 0 when the file is missing or holds no number, so callers must check for a positive id
// before using it.
pid_t pid_in(const std::filesystem::path& file) {
    pid_t pid = 0;
    std::ifstream(file) >> pid;
    return pid;
}

// The descendant is not the test's to wait for: it ends here.
void stop_descendant(const FakeLms& lms) {
    pid_t pid = pid_in(lms.dir() / "descendant.pid");
    // The check matters: kill with id 0 would signal the test's own process group. Once the
    // subshell is gone it can no longer create "finished".
    if (pid > 0) ::kill(pid, SIGKILL);
}

}  // namespace

// Goes through the sources of an error text in turn, then a run that exceeds its time limit.
TEST(LmsTool, runs_report_failures_in_the_tool_sentences) {
    FakeLms lms;
    lms.write("ls_--json.out", "{\"ok\":true}");
    // The fake names its files after the first two arguments, hence "ls_--json".
    EXPECT_EQ(run_lms_command({"ls", "--json"}, 5).value(), "{\"ok\":true}");

    lms.write("ps_--json.out", "only stdout\n");
    lms.write("ps_--json.code", "1");
    auto out_only = run_lms_command({"ps", "--json"}, 5);
    ASSERT_FALSE(out_only.ok());
    // With nothing on standard error, the trimmed standard output is used as the reason.
    EXPECT_EQ(out_only.error(), "LM Studio CLI command failed: only stdout");

    lms.write("load_x.err", std::string(1000, 'e'));
    lms.write("load_x.code", "2");
    auto long_err = run_lms_command({"load", "x"}, 5);
    ASSERT_FALSE(long_err.ok());
    // Of the 1000 characters written only the first 260 are kept, so a talkative tool cannot flood
    // the message.
    EXPECT_EQ(long_err.error(), "LM Studio CLI command failed: " + std::string(260, 'e'));

    lms.write("server_stop.code", "3");
    // With no output at all the sentence ends with a full stop instead of a colon and a reason.
    EXPECT_EQ(run_lms_command({"server", "stop"}, 5).error(), "LM Studio CLI command failed.");

    // A run past its limit: the tool (which would sleep 40 s) is stopped, and the answer
    // waits neither for it nor for a descendant still holding its output.
    lms.write("lms",
              "#!/bin/sh\n" + marked_descendant() + "echo $$ > \"$dir/lms.pid\"\nexec sleep 40\n");
    std::filesystem::permissions(lms.dir() / "lms", std::filesystem::perms::owner_all);
    // The limit is 1 second against a tool that sleeps for 40. The error names the subcommand
    // only, not the other arguments.
    auto slow = run_lms_command({"load", "slow", "--ttl", "300"}, 1);
    ASSERT_FALSE(slow.ok());
    EXPECT_EQ(slow.error(),
              "LM Studio CLI (`lms load`) did not finish within 1 seconds, so it was stopped. "
              "Open LM Studio to check it, then retry Local AI.");
    // The script saved its own id and then used exec, which keeps the id, so this is the id of the
    // sleeping process.
    pid_t tool = pid_in(lms.dir() / "lms.pid");
    // An id of 0 would make the probe below address the test's own process group, and it would
    // succeed.
    ASSERT_GT(tool, 0);
    errno = 0;
    // Signal 0 sends nothing and only asks whether the process exists. An ended process that
    // nobody has waited for still counts as existing, so the failure shows that it was both
    // stopped and reaped.
    int signalled = ::kill(tool, 0);
    // Copied at once, since the checks that follow may make calls that change errno.
    int code = errno;
    EXPECT_EQ(signalled, -1) << "the tool still runs (or was not reaped)";
    EXPECT_EQ(code, ESRCH);
    // The descendant creates this file after 20 s, so its absence shows that the answer came
    // sooner.
    EXPECT_FALSE(std::filesystem::exists(lms.dir() / "finished"))
        << "the answer waited for the descendant";
    stop_descendant(lms);
}

// Tells a tool that does not exist, which gets advice on installing it, from one that exists but
// cannot be started.
TEST(LmsTool, a_missing_or_unrunnable_tool_is_named) {
    set_lms_program_for_tests("/nonexistent/priomark/lms");
    auto missing = run_lms_command({"ls", "--json"}, 5);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(),
              "LM Studio CLI (`lms`) was not found. Install LM Studio and open it once to "
              "initialize the CLI, then retry Local AI.");
    // Created only now because its constructor replaces the path set above. Its destructor also
    // clears that override at the end of the test.
    FakeLms lms;
    // Takes away the execute permission, so the file is found but starting it fails.
    std::filesystem::permissions(lms.dir() / "lms", std::filesystem::perms::owner_read);
    auto denied = run_lms_command({"ls", "--json"}, 5);
    ASSERT_FALSE(denied.ok());
    // The rest of the message is not compared, only the prefix that marks a failure to start.
    EXPECT_TRUE(denied.error().starts_with("run LM Studio CLI: ")) << denied.error();
}

// Here the tool itself ends at once with code 0, while its background child keeps the output open
// for 20 s. The run must still be reported as a success.
TEST(LmsTool, a_descendant_holding_the_pipes_does_not_hold_the_answer) {
    FakeLms lms;
    // Differs from the quick timings of the chat tests mainly in its last value, cut to 200 ms,
    // far below the 20 s for which the child holds the output.
    set_timings_for_tests(Timings{180000ms, 2000ms, 5000ms, 25ms, 200ms});
    lms.write("lms", "#!/bin/sh\n" + marked_descendant() + "echo started\nexit 0\n");
    std::filesystem::permissions(lms.dir() / "lms", std::filesystem::perms::owner_all);
    auto run = run_lms_command_raw({"server", "start"}, 10);
    // Reset before the first ASSERT, which could otherwise leave the short timings in place for
    // later tests.
    set_timings_for_tests(std::nullopt);
    ASSERT_TRUE(run.ok()) << run.error();
    EXPECT_TRUE(run->success);
    EXPECT_FALSE(std::filesystem::exists(lms.dir() / "finished"))
        << "the answer waited for the descendant";
    stop_descendant(lms);
}

namespace {

// Sets what `lms server status` prints, replacing any earlier answer. The JSON may just as well
// say that the server is not running.
void running(FakeLms& lms, const std::string& status_json) {
    lms.write("server_status.out", status_json);
}

}  // namespace

TEST(LocalPreparation, unmanaged_settings_run_no_tool) {
    FakeLms lms;
    // Each row breaks one condition for managing the server: mode "lmstudio", plain http and port
    // 1234. The last two rows are the same address after normalisation, because port 80 is the
    // default for http and is dropped.
    for (auto [address, mode] : std::vector<std::pair<std::string, std::string>>{
             {"http://127.0.0.1:1234/v1", "manual"},
             {"https://127.0.0.1:1234/v1", "lmstudio"},
             {"http://127.0.0.1:4321/v1", "lmstudio"},
             {"http://127.0.0.1/v1", "lmstudio"},
             {"http://127.0.0.1:80/v1", "lmstudio"},
         }) {
        auto config = normalize_config({}, address, mode);
        ASSERT_TRUE(config.ok());
        // Having nothing to prepare counts as success, so a caller can go straight on to its
        // request.
        EXPECT_TRUE(prepare_if_managed(config.value()).ok());
    }
    EXPECT_TRUE(lms.calls().empty());
}

TEST(LocalPreparation, a_running_server_with_the_model_loaded_needs_three_runs) {
    FakeLms lms;
    running(lms, R"({"running":true,"port":1234})");
    lms.write("ls_--json.out", R"([{"modelKey":"google/gemma-4-26b-a4b","path":"x"}])");
    // The loaded identifier carries a variant, "@q4", and still counts as the configured model, so
    // no load follows.
    lms.write("ps_--json.out", R"([{"identifier":"google/gemma-4-26b-a4b@q4"}])");
    EXPECT_TRUE(
        prepare_lmstudio_runtime("http://127.0.0.1:1234/v1", "google/gemma-4-26b-a4b").ok());
    EXPECT_EQ(lms.calls(),
              (std::vector<std::string>{ai_test::STATUS_CALL, ai_test::LS_CALL, ai_test::PS_CALL}));
    // A server found running is not claimed, so stop_if_owned would leave it alone.
    EXPECT_FALSE(started_by_app_for_tests());
}

// Varies only the status answer and checks three things: which runs follow, whether the app counts
// as having started the server, and the error.
TEST(LocalPreparation, server_states) {
    struct Case {
        std::string status_json;
        std::string status_code;
        std::vector<std::string> calls;
        bool started;
        std::string error;
    };
    // The runs made when the server has to be started first. The model is already loaded in every
    // case, so a load never appears.
    std::vector<std::string> full = {ai_test::STATUS_CALL, ai_test::START_CALL, ai_test::LS_CALL,
                                     ai_test::PS_CALL};
    // A start is tried whenever the status does not clearly say "running". The server is claimed
    // only if the status run succeeded and said false; after unreadable JSON, a failing run or
    // "yes", it might have been running already. A missing or malformed port is accepted, but a
    // different one ends the preparation after the status run.
    std::vector<Case> cases = {
        {R"({"running":false})", "0", full, true, ""},
        {R"({"running":true})",
         "0",
         {ai_test::STATUS_CALL, ai_test::LS_CALL, ai_test::PS_CALL},
         false,
         ""},
        {R"({"running":true,"port":"1234x"})",
         "0",
         {ai_test::STATUS_CALL, ai_test::LS_CALL, ai_test::PS_CALL},
         false,
         ""},
        {"not json", "0", full, false, ""},
        {R"({"running":false})", "1", full, false, ""},
        {R"({"running":"yes"})", "0", full, false, ""},
        {R"({"running":true,"port":4321})",
         "0",
         {ai_test::STATUS_CALL},
         false,
         "LM Studio is already running on port 4321, but Priomark AI is configured for port "
         "1234."},
    };
    for (const auto& c : cases) {
        // A new fake for each case empties the call log and clears the started flag, both of which
        // are checked below.
        FakeLms lms;
        running(lms, c.status_json);
        lms.write("server_status.code", c.status_code);
        lms.write("ls_--json.out", R"(["m"])");
        lms.write("ps_--json.out", R"(["m"])");
        auto result = prepare_lmstudio_runtime("http://127.0.0.1:1234/v1", "m");
        EXPECT_EQ(result.ok(), c.error.empty()) << c.status_json;
        if (!c.error.empty()) {
            EXPECT_EQ(result.error(), c.error);
        }
        // Compares the whole list, so an extra run or a changed order fails too.
        EXPECT_EQ(lms.calls(), c.calls) << c.status_json;
        EXPECT_EQ(started_by_app_for_tests(), c.started) << c.status_json;
    }
}

TEST(LocalPreparation, models_are_matched_loosely_and_loaded_by_their_listed_name) {
    struct Case {
        std::string configured, listing, loaded, load_call;
    };
    // The load uses the name as listed, not as configured: "Google\Gemma-4" loads
    // "google/gemma-4", and "qwen/qwen3-8b" loads "Qwen/Qwen3-8B@q4_k_m". An unreadable list of
    // loaded models counts as nothing loaded. In the last row "GEMMA@q8" already matches, so no
    // load is expected.
    std::vector<Case> cases = {
        {"Google\\Gemma-4", R"(["google/gemma-4"])", "[]",
         "[load][--identifier][google/gemma-4][-y][--ttl][300][google/gemma-4]"},
        {"qwen/qwen3-8b", R"({"models":[{"key":"Qwen/Qwen3-8B@q4_k_m"}]})", "not json",
         "[load][--identifier][Qwen/Qwen3-8B@q4_k_m][-y][--ttl][300][Qwen/Qwen3-8B@q4_k_m]"},
        // The publisher is met first but names no model.
        {"google/gemma-4-26b-a4b",
         R"([{"publisher":"google","modelKey":"google/gemma-4-26b-a4b"}])", "[]",
         "[load][--identifier][google/gemma-4-26b-a4b][-y][--ttl][300][google/gemma-4-26b-a4b]"},
        // A listed text that would read as an option never reaches the tool.
        {"gemma", R"(["--yes gemma","gemma-2b"])", "[]",
         "[load][--identifier][gemma-2b][-y][--ttl][300][gemma-2b]"},
        {"gemma", R"(["gemma"])", R"(["GEMMA@q8"])", ""},
    };
    for (const auto& c : cases) {
        FakeLms lms;
        running(lms, R"({"running":true,"port":1234})");
        lms.write("ls_--json.out", c.listing);
        lms.write("ps_--json.out", c.loaded);
        auto result = prepare_lmstudio_runtime("http://127.0.0.1:1234/v1", c.configured);
        ASSERT_TRUE(result.ok()) << result.error();
        auto calls = lms.calls();
        if (c.load_call.empty()) {
            // Status, installed models and loaded models: the three runs that take place without a
            // load.
            EXPECT_EQ(calls.size(), 3u);
        } else {
            // Guards back() below and shows that exactly one run was added.
            ASSERT_EQ(calls.size(), 4u);
            EXPECT_EQ(calls.back(), c.load_call);
        }
    }
}

// Which listed identifier is loaded: an exact key anywhere in the listing, then the key
// with a variant, then the looser rules; descriptive members never take part.
TEST(LocalPreparation, the_exact_key_is_preferred_across_the_whole_listing) {
    struct Case {
        // Describes the rule the row stands for and is printed when the row fails.
        const char* why;
        std::string configured, listing, loaded_as;
    };
    const std::string gemma = "google/gemma-4-26b-a4b";
    // In rows two to five the wanted key is not the first possible match, so taking the first
    // would load the wrong model. For example "google/gemma-4-26b-a4b-it-qat" contains the
    // configured name but must lose to the exact key after it. The order shown is: exact key, key
    // with "@" variant, key containing the configured name, key contained in it.
    std::vector<Case> cases = {
        {"publisher, display name and architecture are never candidates", gemma,
         R"([{"type":"llm","publisher":"google","displayName":"Gemma 4 26B","architecture":"gemma",)"
         R"("modelKey":"google/gemma-4-26b-a4b"}])",
         gemma},
        {"an exact key later in the listing beats a longer key that contains it", gemma,
         R"([{"modelKey":"google/gemma-4-26b-a4b-it-qat"},{"modelKey":"google/gemma-4-26b-a4b"}])",
         gemma},
        {"an exact key beats an earlier variant of it", gemma,
         R"([{"modelKey":"google/gemma-4-26b-a4b@q8_0"},{"modelKey":"google/gemma-4-26b-a4b"}])",
         gemma},
        {"a variant beats an earlier key that merely contains the configured one", gemma,
         R"([{"modelKey":"google/gemma-4-26b-a4b-it"},{"modelKey":"google/gemma-4-26b-a4b@q4_k_m"}])",
         "google/gemma-4-26b-a4b@q4_k_m"},
        {"a key that contains the configured one beats one the configured one contains", gemma,
         R"([{"modelKey":"google/gemma"},{"modelKey":"google/gemma-4-26b-a4b-it"}])",
         "google/gemma-4-26b-a4b-it"},
        {"the variants list names models too", "qwen/qwen3-8b",
         R"([{"publisher":"qwen","modelKey":"lmstudio/other","variants":["qwen/qwen3-8b@q4_k_m"]}])",
         "qwen/qwen3-8b@q4_k_m"},
        {"letter case and back slashes do not matter; the listed form is loaded", "Google\\Gemma-4",
         R"([{"publisher":"Google","modelKey":"google/gemma-4"}])", "google/gemma-4"},
    };
    for (const auto& c : cases) {
        FakeLms lms;
        running(lms, R"({"running":true,"port":1234})");
        lms.write("ls_--json.out", c.listing);
        lms.write("ps_--json.out", "[]");
        auto result = prepare_lmstudio_runtime("http://127.0.0.1:1234/v1", c.configured);
        ASSERT_TRUE(result.ok()) << c.why << ": " << result.error();
        auto calls = lms.calls();
        ASSERT_EQ(calls.size(), 4u) << c.why;
        // The listed name appears twice, as the identifier to load under and as the model to load,
        // so later requests can use the same name.
        EXPECT_EQ(calls.back(),
                  "[load][--identifier][" + c.loaded_as + "][-y][--ttl][300][" + c.loaded_as + "]")
            << c.why;
    }
    // A listing whose only texts are descriptive holds no model.
    FakeLms lms;
    running(lms, R"({"running":true,"port":1234})");
    // Both texts equal the configured "google", yet neither counts as a model name.
    lms.write("ls_--json.out", R"([{"publisher":"google","displayName":"google"}])");
    auto result = prepare_lmstudio_runtime("http://127.0.0.1:1234/v1", "google");
    ASSERT_FALSE(result.ok());
    EXPECT_NE(result.error().find("is not installed in LM Studio"), std::string::npos);
}

TEST(LocalPreparation, a_missing_model_is_never_downloaded) {
    // An unreadable listing, an empty one and one with another model all end the same way: the
    // model counts as not installed.
    for (std::string listing : {"not json", "[]", R"(["other/model"])"}) {
        FakeLms lms;
        running(lms, R"({"running":true,"port":1234})");
        lms.write("ls_--json.out", listing);
        auto result = prepare_lmstudio_runtime("http://127.0.0.1:1234/v1", "Mine/Model");
        ASSERT_FALSE(result.ok());
        // The message shows the name as the user wrote it, with its capitals, although matching
        // ignores case.
        EXPECT_EQ(result.error(),
                  "The selected local model 'Mine/Model' is not installed in LM Studio. Install "
                  "it in LM Studio or run `lms get Mine/Model`, then retry. Priomark AI will not "
                  "download models automatically.");
        // Only the status and the listing were run: the preparation ended before asking for loaded
        // models, and no download or load was tried.
        EXPECT_EQ(lms.calls().size(), 2u);
    }
}

// The start succeeds, then listing the models fails, and the preparation returns the error of the
// listing.
TEST(LocalPreparation, failures_keep_what_was_done) {
    FakeLms lms;
    running(lms, R"({"running":false})");
    lms.write("ls_--json.err", "boom");
    lms.write("ls_--json.code", "1");
    auto result = prepare_lmstudio_runtime("http://127.0.0.1:1234/v1", "m");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), "LM Studio CLI command failed: boom");
    // The flag stays set in spite of the error, so the server started a moment ago can still be
    // stopped later.
    EXPECT_TRUE(started_by_app_for_tests());
}

// Three cases: a server that is not ours, one of ours that has already ended, and one of ours
// whose first stop fails.
TEST(LocalStop, stops_only_a_server_this_app_started) {
    {
        FakeLms lms;
        auto answer = ai_test::call("ai_stop_local_runtime_if_owned", nlohmann::json::object());
        ASSERT_TRUE(answer.ok());
        // False means that nothing was stopped, which is not an error. Without the flag the tool
        // is not even asked for the status.
        EXPECT_EQ(answer.value(), false);
        EXPECT_TRUE(lms.calls().empty());
    }
    {
        FakeLms lms;
        // Set after the fake is created, because its constructor clears the flag.
        set_started_by_app_for_tests(true);
        running(lms, R"({"running":false})");
        EXPECT_EQ(stop_if_owned().value(), false);
        // The server is already gone, so the claim is dropped without a stop run. Keeping it could
        // later stop a server that someone else started.
        EXPECT_FALSE(started_by_app_for_tests());
        EXPECT_EQ(lms.calls(), (std::vector<std::string>{ai_test::STATUS_CALL}));
    }
    {
        FakeLms lms;
        set_started_by_app_for_tests(true);
        running(lms, R"({"running":true,"port":1234})");
        lms.write("server_stop.err", "cannot stop");
        lms.write("server_stop.code", "1");
        auto failed = stop_if_owned();
        ASSERT_FALSE(failed.ok());
        EXPECT_EQ(failed.error(), "LM Studio CLI command failed: cannot stop");
        // A failed stop keeps the claim, which is what makes the second attempt below possible.
        EXPECT_TRUE(started_by_app_for_tests());
        // The text on standard error is still there; the exit code alone decides that the run now
        // succeeds.
        lms.write("server_stop.code", "0");
        EXPECT_EQ(stop_if_owned().value(), true);
        EXPECT_FALSE(started_by_app_for_tests());
        EXPECT_EQ(lms.calls().back(), ai_test::STOP_CALL);
    }
}

#endif  // PRIOMARK_TEST_HOOKS

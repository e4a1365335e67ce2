/*
 * Pins the answers of voice and update commands in a build that offers neither feature. Most
 * checks go through run, and so through the dispatcher with its argument checks, while a few call
 * the module directly to show that both routes agree. Comparing dumped text fixes the order of the
 * keys as well as their values.
 */
#include <gtest/gtest.h>

#include "shell/shell_fakes.h"
#include "updater/updater.h"
#include "voice/voice.h"

using commands::Json;
using shell_test::run;

TEST(VoiceCommands, answer_with_the_fixed_results) {
    EXPECT_EQ(
        run("voice_model_state").value().dump(),
        R"({"supported":false,"installed":false,"downloading":false,"received":0,"total":0})");
    EXPECT_EQ(
        voice::model_state().dump(),
        R"({"supported":false,"installed":false,"downloading":false,"received":0,"total":0})");
    for (const char* name : {"voice_model_download", "voice_model_remove", "voice_record_start"}) {
        EXPECT_EQ(run(name).error(), voice::WINDOWS_ONLY) << name;
    }
    EXPECT_EQ(run("voice_record_stop", {{"language", ""}}).error(), voice::WINDOWS_ONLY);
    // The missing argument is reported before the platform refusal, so the message differs. An
    // empty language, as above, counts as given.
    auto no_language = run("voice_record_stop");
    ASSERT_FALSE(no_language.ok());
    EXPECT_NE(no_language.error(), voice::WINDOWS_ONLY);
    // Cancelling succeeds with null even though recording can never have started.
    EXPECT_TRUE(run("voice_record_cancel").value().is_null());
}

// The key has to be a string with more than blanks in it, and endpoints a list with at least one
// element. The elements are not checked, so a list holding the number 1 passes. An updater value
// that is not an object counts as not configured.
TEST(Updater, is_configured_only_with_a_key_and_a_feed) {
    const struct {
        Json plugins;
        bool expected;
    } cases[] = {
        {Json::object(), false},
        {{{"updater", {{"pubkey", "   "}, {"endpoints", {"https://x/latest.json"}}}}}, false},
        {{{"updater", {{"pubkey", 5}, {"endpoints", {"https://x/latest.json"}}}}}, false},
        {{{"updater", {{"pubkey", "key"}, {"endpoints", Json::array()}}}}, false},
        {{{"updater", {{"pubkey", "key"}}}}, false},
        {{{"updater", "on"}}, false},
        {{{"updater", {{"pubkey", "key"}, {"endpoints", {1}}}}}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(updater::configured_in(c.plugins), c.expected) << c.plugins;
}

TEST(Updater, this_build_has_no_feed) {
    EXPECT_EQ(run("app_update_check").value().dump(),
              R"({"configured":false,"available":false,"version":"","notes":""})");
    EXPECT_EQ(updater::to_json(updater::UpdateState{}).dump(),
              R"({"configured":false,"available":false,"version":"","notes":""})");
    EXPECT_EQ(run("app_update_install").error(), "Updates are not set up in this build.");
}

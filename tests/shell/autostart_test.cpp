/*
 * Checks how the app registers itself to open at login through an XDG autostart desktop entry.
 * Text-level tests cover building the entry, reading whether it is switched on, and working out
 * the program's own path. Fixture tests then drive state and set_enabled against a LoginItem whose
 * entry file lies in a temporary folder, so the entry on disk is the state being switched. The
 * command test goes through the dispatcher instead, where the entry's place comes from
 * XDG_CONFIG_HOME.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "shell/shell_fakes.h"
#include "startup/autostart.h"
#include "test_support/temp_dir.h"

using commands::Json;

// Two layers of escaping meet in an Exec value: the quoted argument puts a backslash before a
// quote, backtick, dollar sign or backslash, and the desktop file's string rules then double each
// backslash. So $ comes out as \\$ and a single backslash as four. A percent sign starts a field
// code in Exec, so it is doubled to stay literal.
TEST(AutostartEntry, quotes_the_program_path) {
    const struct {
        const char* path;
        const char* expected;
    } cases[] = {
        {"/opt/priomark/priomark-ai", R"("/opt/priomark/priomark-ai")"},
        {"/home/a b/app", R"("/home/a b/app")"},
        {"/x/$HOME/`id`/\"q\"", R"("/x/\\$HOME/\\`id\\`/\\"q\\"")"},
        {"/x/back\\slash", R"("/x/back\\\\slash")"},
        {"/x/100%/app", R"("/x/100%%/app")"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(startup::desktop_exec_argument(c.path), c.expected) << c.path;
    }
    std::string entry = startup::autostart_entry("/opt/priomark/priomark-ai");
    // rfind with position 0 can match only at the start, so this is a prefix test: the group
    // header has to come first.
    EXPECT_EQ(entry.rfind("[Desktop Entry]\nType=Application\n", 0), 0u);
    EXPECT_NE(entry.find("\nExec=\"/opt/priomark/priomark-ai\"\n"), std::string::npos);
    EXPECT_TRUE(startup::entry_enabled(entry));
}

// Either key alone switches an entry off, and blanks around the equals sign are accepted. Only
// keys in the [Desktop Entry] group count, so Hidden under [Other] has no effect, while text
// without that group header is never enabled.
TEST(AutostartEntry, hidden_or_switched_off_entries_do_not_start) {
    EXPECT_FALSE(startup::entry_enabled("[Desktop Entry]\nExec=x\nHidden=true\n"));
    EXPECT_FALSE(startup::entry_enabled("[Desktop Entry]\nX-GNOME-Autostart-enabled = false\n"));
    EXPECT_TRUE(startup::entry_enabled("[Desktop Entry]\nExec=x\n[Other]\nHidden=true\n"));
    EXPECT_FALSE(startup::entry_enabled("Exec=x\n"));
}

namespace {

class OpenAtLogin : public ::testing::Test {
protected:
    test_support::TempDir dir;
    // Built from dir, so it has to be declared after it. The fixture creates neither config nor
    // autostart, which leaves set_enabled to make the missing folders.
    startup::LoginItem item{"/opt/priomark/priomark-ai",
                            dir.path() / "config" / "autostart" / "com.priomarkai.dedu.desktop"};
};

}  // namespace

TEST_F(OpenAtLogin, turns_on_and_off_through_the_entry) {
    EXPECT_EQ(startup::to_json(startup::state(item)).dump(),
              R"({"supported":true,"enabled":false,"message":""})");
    ASSERT_TRUE(startup::set_enabled(item, true).ok());
    EXPECT_TRUE(startup::state(item).enabled);
    ASSERT_TRUE(startup::set_enabled(item, true).ok());  // already on
    // A leftover temporary file beside the entry would show that the write was not completed or
    // cleaned up.
    EXPECT_FALSE(std::filesystem::exists(item.entry_file.string() + ".tmp"));
    ASSERT_TRUE(startup::set_enabled(item, false).ok());
    EXPECT_FALSE(std::filesystem::exists(item.entry_file));
    EXPECT_TRUE(startup::set_enabled(item, false).ok());  // not registered
}

TEST_F(OpenAtLogin, an_entry_switched_off_by_the_user_reads_as_off_and_is_replaced) {
    std::filesystem::create_directories(item.entry_file.parent_path());
    // The unnamed stream closes at the end of the statement, so the text is on disk before state
    // reads it.
    std::ofstream(item.entry_file) << "[Desktop Entry]\nExec=old\nHidden=true\n";
    EXPECT_FALSE(startup::state(item).enabled);
    ASSERT_TRUE(startup::set_enabled(item, true).ok());
    EXPECT_TRUE(startup::state(item).enabled);
}

TEST_F(OpenAtLogin, an_unwritable_folder_gives_the_register_sentence) {
    std::filesystem::create_directories(dir.path() / "config");
    // A plain file where the autostart folder belongs makes the folder impossible to create,
    // whatever permissions the tests run with.
    std::ofstream(dir.path() / "config" / "autostart") << "a file in the way";
    auto r = startup::set_enabled(item, true);
    ASSERT_FALSE(r.ok());
    // Only the prefix is compared, which leaves the reason after the colon free to vary.
    EXPECT_EQ(r.error().rfind("register Priomark AI as a login item: ", 0), 0u) << r.error();
}

TEST_F(OpenAtLogin, an_unnamed_program_is_unsupported_both_ways) {
    // Without an executable there is nothing to register. Turning off is refused with the same
    // sentence as turning on, rather than counting as already done.
    item.executable.reset();
    const std::string sentence =
        "Open at login works in the installed app, not in a development build.";
    auto s = startup::state(item);
    EXPECT_FALSE(s.supported);
    EXPECT_FALSE(s.enabled);
    EXPECT_EQ(s.message, sentence);
    EXPECT_EQ(startup::set_enabled(item, true).error(), sentence);
    EXPECT_EQ(startup::set_enabled(item, false).error(), sentence);
}

TEST(OpenAtLoginCommands, use_the_xdg_config_folder) {
    test_support::TempDir dir;
    test_support::ScopedEnv config("XDG_CONFIG_HOME", dir.path().c_str());
    auto on = shell_test::run("app_set_startup_enabled", {{"enabled", true}});
    ASSERT_TRUE(on.ok()) << on.error();
    EXPECT_EQ(on.value(), (Json{{"supported", true}, {"enabled", true}, {"message", ""}}));
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "autostart" / "com.priomarkai.dedu.desktop"));
    EXPECT_EQ(shell_test::run("app_startup_state").value()["enabled"], true);
    EXPECT_EQ(shell_test::run("app_set_startup_enabled", {{"enabled", false}}).value()["enabled"],
              false);
    // The argument has to be a JSON boolean; a string is rejected, not converted.
    EXPECT_FALSE(shell_test::run("app_set_startup_enabled", {{"enabled", "yes"}}).ok());
}

// A program file replaced while the program runs (a package upgrade) is named
// "{path} (deleted)" by the kernel; the entry must name the program's own place, where
// the new version lies, or the desktop starts nothing at login.
TEST(AutostartEntry, names_the_place_of_a_program_replaced_while_it_runs) {
    test_support::TempDir dir;
    // The file has to exist, because that is what tells a real name ending in " (deleted)" from
    // the kernel's mark. The suffix stays when a file of the full name is there and is cut
    // otherwise. Just one suffix is cut, so a doubled one keeps its first.
    auto odd = dir.path() / "odd (deleted)";  // a program really named so
    std::ofstream(odd) << "#!/bin/sh\n";
    const struct {
        std::string link;
        std::string expected;
    } cases[] = {
        {"/opt/priomark/priomark-ai (deleted)", "/opt/priomark/priomark-ai"},
        {"/opt/priomark/priomark-ai", "/opt/priomark/priomark-ai"},
        {"/opt/priomark/priomark-ai (deleted) (deleted)", "/opt/priomark/priomark-ai (deleted)"},
        {odd.string(), odd.string()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(startup::program_path(c.link), c.expected) << c.link;
    }
}

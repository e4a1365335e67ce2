/*
 * Drives the app shell's commands and event handlers against fake platform services and checks
 * what the user would see: the shortcut state, tray labels, window visibility, emitted events and
 * the saved window position. The shell keeps process-wide state, so the fixture installs its fakes
 * before each test and removes them afterwards. Commands go through run(), which returns a result
 * holding JSON or an error, while shortcut presses, tray clicks and desktop answers are delivered
 * by calling the handlers directly. Quit requests also arm a delayed fallback on another thread,
 * so tests that use them wait for the fake window's quit counter.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "logging.h"
#include "shell/shell_fakes.h"
#include "startup/window_state.h"
#include "test_support/temp_dir.h"

using commands::Json;
using namespace shell_test;

namespace {

// Owns the fakes and lends their addresses to the shell and platform layers. Those hold plain
// pointers, so no fake may be used after TearDown has cleared them.
class AppShell : public ::testing::Test {
protected:
    void SetUp() override {
        // A quit fallback of 20 ms keeps the quit tests short; TearDown goes back to the default
        // delay.
        app_shell::reset_for_tests(std::chrono::milliseconds(20));
        app_shell::set_window_control(&window);
        platform::set_global_shortcuts(&shortcuts);
        platform::set_tray_menu(&tray);
        platform::set_window_geometry(&geometry);
        // Window positions go to the temporary directory, so a test neither reads nor overwrites a
        // real saved one.
        startup::set_window_state_path(dir.path() / "window-state.json");
    }
    // Runs while the members still exist, so the global pointers are cleared before the fakes they
    // point to are destroyed.
    void TearDown() override {
        app_shell::set_window_control(nullptr);
        platform::set_global_shortcuts(nullptr);
        platform::set_tray_menu(nullptr);
        platform::set_window_geometry(nullptr);
        startup::set_window_state_path(std::nullopt);
        app_shell::reset_for_tests();
    }
    // The setup step's registration of the default chord.
    void start() {
        // Registration and recording its outcome are two steps: the result of the first has to be
        // passed to the second, or the shell would not know whether the chord is bound.
        app_shell::set_quick_add_registered(
            app_shell::register_quick_add_chord(app_shell::DEFAULT_CHORD));
    }
    // Tells only whether a position file exists, so tests that need a fresh answer delete the file
    // first.
    bool saved() { return std::filesystem::exists(dir.path() / "window-state.json"); }

    test_support::TempDir dir;
    FakeWindow window;
    FakeShortcuts shortcuts;
    FakeTray tray;
    FakeGeometry geometry;
};

// Builds the whole state object, so comparing with it also catches a missing or extra field.
Json state(const char* choice, bool registered, const char* accelerator,
           const std::string& message) {
    return {{"choice", choice},
            {"registered", registered},
            {"accelerator", accelerator},
            {"message", message}};
}

const std::string NOT_OWNED =
    ", so it will not open Quick Add here. Choose another shortcut, or open Quick Add from the "
    "tray icon.";

}  // namespace

TEST_F(AppShell, quick_add_state_follows_the_choice) {
    start();
    EXPECT_EQ(
        run("app_quick_add_shortcut_state").value(),
        state("ctrl+shift+n", true, "Ctrl+Shift+N", "Ctrl+Shift+N opens Quick Add from any app."));

    // The current, registered chord again: nothing is re-bound.
    EXPECT_EQ(run("app_set_quick_add_shortcut", {{"choice", "ctrl+shift+n"}}).value()["choice"],
              "ctrl+shift+n");
    // The one bind is from start().
    EXPECT_EQ(shortcuts.binds.size(), 1u);

    EXPECT_EQ(run("app_set_quick_add_shortcut", {{"choice", "ctrl+shift+f9"}}).value(),
              state("ctrl+shift+f9", true, "Ctrl+Shift+F9",
                    "Ctrl+Shift+F9 opens Quick Add from any app."));
    // Moving to a new chord releases the old one, otherwise both would open Quick Add.
    EXPECT_EQ(shortcuts.unbinds, std::vector<std::string>{"ctrl+shift+n"});
    EXPECT_EQ(tray.hint, "ctrl+shift+f9");

    EXPECT_EQ(run("app_set_quick_add_shortcut", {{"choice", "off"}}).value(),
              state("off", false, "", "Quick Add has no shortcut. Open it from the tray icon."));
    EXPECT_EQ(tray.hint, std::nullopt);
    // The second unbind is the F9 chord, released by turning the shortcut off.
    EXPECT_EQ(shortcuts.unbinds.size(), 2u);
    // Off twice changes nothing.
    EXPECT_TRUE(run("app_set_quick_add_shortcut", {{"choice", "off"}}).ok());
    EXPECT_EQ(shortcuts.unbinds.size(), 2u);
    EXPECT_EQ(shortcuts.binds.size(), 2u);
}

// The choice and the registration are separate facts: a refused chord remains the user's choice
// with registered false. Choosing it again is therefore not the no-op it is for a registered
// chord, but another attempt to bind.
TEST_F(AppShell, a_chord_another_app_owns_stays_chosen_and_is_retried) {
    shortcuts.taken = {"ctrl+shift+space"};
    start();
    auto refused = run("app_set_quick_add_shortcut", {{"choice", "ctrl+shift+space"}}).value();
    EXPECT_EQ(refused, state("ctrl+shift+space", false, "Ctrl+Shift+Space",
                             "Another app already owns Ctrl+Shift+Space" + NOT_OWNED));
    EXPECT_EQ(tray.hint, std::nullopt);
    EXPECT_TRUE(run("app_set_quick_add_shortcut", {{"choice", "ctrl+shift+space"}}).ok());
    // The fake records refused attempts too: the default from start(), then ctrl+shift+space
    // twice.
    EXPECT_EQ(shortcuts.binds,
              (std::vector<std::string>{"ctrl+shift+n", "ctrl+shift+space", "ctrl+shift+space"}));
    // A refused chord was never bound, so moving away does not unbind it.
    shortcuts.taken.clear();
    EXPECT_EQ(
        run("app_set_quick_add_shortcut", {{"choice", "ctrl+shift+f9"}}).value()["registered"],
        true);
    EXPECT_EQ(shortcuts.unbinds, std::vector<std::string>{"ctrl+shift+n"});
}

// Choices are matched exactly, including case, so "Off" and "CTRL+SHIFT+N" are unknown. A refused
// choice must leave the working chord bound, which is why both the state and the bind lists are
// checked afterwards.
TEST_F(AppShell, unknown_choices_are_refused_and_change_nothing) {
    start();
    // The macOS chords are not this platform's.
    for (const char* choice : {"ctrl+alt+space", "ctrl+alt+n", "CTRL+SHIFT+N", "", "Off"}) {
        auto r = run("app_set_quick_add_shortcut", {{"choice", choice}});
        ASSERT_FALSE(r.ok()) << choice;
        EXPECT_EQ(r.error(), std::string("Unknown Quick Add shortcut: ") + choice);
    }
    // A call without any choice is an error as well, not a request for the default.
    EXPECT_FALSE(run("app_set_quick_add_shortcut", Json::object()).ok());
    EXPECT_EQ(run("app_quick_add_shortcut_state").value()["choice"], "ctrl+shift+n");
    EXPECT_EQ(shortcuts.binds.size(), 1u);
    EXPECT_TRUE(shortcuts.unbinds.empty());
}

TEST_F(AppShell, a_refused_chord_leaves_one_warn_line) {
    // Logging has to be set up before start(), because the line is written while the chord is
    // being registered.
    logging::init_at(dir.path() / "logs");
    shortcuts.taken = {"ctrl+shift+n"};
    start();
    // Logging is reset before the file is read back, so the test does not read a log still in use.
    logging::reset_for_tests();
    std::ifstream in(dir.path() / "logs" / "app.log");
    std::stringstream log;
    log << in.rdbuf();
    EXPECT_NE(log.str().find(" WARN Could not register ctrl+shift+n Quick Add shortcut: another "
                             "application holds the key chord\n"),
              std::string::npos)
        << log.str();
    EXPECT_FALSE(app_shell::quick_add_registered());
}

// A chord that does not open Quick Add says why, in words for what actually happened.
TEST_F(AppShell, an_unregistered_chord_names_the_real_reason) {
    using Binding = platform::ShortcutBinding;
    const std::string place = "open Quick Add from the tray icon.";
    // Each case prepares the fakes in its own way and must end in the same state with a different
    // message. The fifth case is the only one that also needs an answer from the desktop.
    const struct {
        const char* why;
        std::function<void()> arrange;
        std::string message;
    } cases[] = {
        {"another client holds it", [&] { shortcuts.taken = {"ctrl+shift+n"}; },
         "Another app already owns Ctrl+Shift+N" + NOT_OWNED},
        {"the session has no global chords", [&] { shortcuts.unsupported = true; },
         "This desktop session does not let apps use global shortcuts, so Ctrl+Shift+N will not "
         "open Quick Add here. Open Quick Add from the tray icon."},
        {"no facility at all", [] { platform::set_global_shortcuts(nullptr); },
         "This desktop session does not let apps use global shortcuts, so Ctrl+Shift+N will not "
         "open Quick Add here. Open Quick Add from the tray icon."},
        {"the desktop still asks the user", [&] { shortcuts.asks_user = true; },
         "Confirm Ctrl+Shift+N in your desktop's dialog to open Quick Add from any app. Until "
         "then, " +
             place},
        {"the user declined it in the desktop's dialog",
         [&] {
             shortcuts.asks_user = true;
             shortcuts.refuse_on_answer = true;
         },
         "The desktop did not grant Ctrl+Shift+N to Quick Add. Choose the shortcut again to ask "
         "once more, or " +
             place},
        {"there is no tray either",
         [&] {
             shortcuts.taken = {"ctrl+shift+n"};
             app_shell::set_tray_shown(false);
         },
         "Another app already owns Ctrl+Shift+N, so it will not open Quick Add here. Choose "
         "another shortcut, or open Quick Add from the app window."},
    };
    for (const auto& c : cases) {
        // The order matters. The shell is reset first, the fake is replaced by a fresh one and
        // installed again because one case removes it, and only then does the case make its
        // changes. start() comes last, since the arrangement decides how registration goes.
        app_shell::reset_for_tests(std::chrono::milliseconds(20));
        shortcuts = FakeShortcuts();
        platform::set_global_shortcuts(&shortcuts);
        c.arrange();
        start();
        // In the case before this one the question is left open, which is what gives the "Confirm"
        // message; here the refusal arrives after start() has returned.
        if (shortcuts.refuse_on_answer) {
            shortcuts.answer("ctrl+shift+n",
                             {Binding::State::Refused, "", "the request was dismissed"});
        }
        EXPECT_EQ(run("app_quick_add_shortcut_state").value(),
                  state("ctrl+shift+n", false, "Ctrl+Shift+N", c.message))
            << c.why;
        // The tray must not advertise a chord that does nothing, whatever the reason.
        EXPECT_EQ(tray.hint, std::nullopt) << c.why;
    }
}

// Where the desktop asks the user first, the state follows its later answer, shows the
// chord it granted, and drops an answer for a chord the user has since left.
TEST_F(AppShell, a_chord_the_desktop_grants_later_shows_the_granted_chord) {
    using Binding = platform::ShortcutBinding;
    logging::init_at(dir.path() / "logs");
    shortcuts.asks_user = true;
    start();
    EXPECT_FALSE(app_shell::quick_add_registered());
    // The desktop may grant a different chord from the one asked for. The choice stays
    // ctrl+shift+n, the key the answer is filed under, while the accelerator and message show
    // Ctrl+Alt+Q.
    shortcuts.answer("ctrl+shift+n", {Binding::State::Bound, "Ctrl+Alt+Q", ""});
    EXPECT_EQ(
        run("app_quick_add_shortcut_state").value(),
        state("ctrl+shift+n", true, "Ctrl+Alt+Q", "Ctrl+Alt+Q opens Quick Add from any app."));
    // The tray hint follows the choice, not the granted chord.
    EXPECT_EQ(tray.hint, "ctrl+shift+n");
    // The desktop named no chord: the one asked for is shown.
    EXPECT_EQ(
        run("app_set_quick_add_shortcut", {{"choice", "ctrl+shift+f9"}}).value()["registered"],
        false);
    shortcuts.answer("ctrl+shift+f9", {Binding::State::Bound, "", ""});
    EXPECT_EQ(run("app_quick_add_shortcut_state").value(),
              state("ctrl+shift+f9", true, "Ctrl+Shift+F9",
                    "Ctrl+Shift+F9 opens Quick Add from any app."));

    // An answer that arrives after the user chose another chord changes nothing.
    ASSERT_TRUE(run("app_set_quick_add_shortcut", {{"choice", "ctrl+shift+space"}}).ok());
    ASSERT_TRUE(run("app_set_quick_add_shortcut", {{"choice", "off"}}).ok());
    // Accepting this late answer would switch a shortcut back on after the user had turned it off.
    shortcuts.answer("ctrl+shift+space", {Binding::State::Bound, "Ctrl+Shift+Space", ""});
    EXPECT_EQ(run("app_quick_add_shortcut_state").value(),
              state("off", false, "", "Quick Add has no shortcut. Open it from the tray icon."));
    EXPECT_EQ(tray.hint, std::nullopt);
    // Ends logging into the temporary directory before the fixture gives it up.
    logging::reset_for_tests();
}

// Each press emits an event, but the pending request is a flag and not a count: two presses give
// two events and a single true from the consume command. The tray item sets the same flag.
TEST_F(AppShell, a_chord_press_shows_the_window_and_is_taken_once) {
    start();
    window.visible = false;
    // Calls the stored callback as a key press would; at() throws if the chord was never bound.
    shortcuts.bound.at("ctrl+shift+n")();
    shortcuts.bound.at("ctrl+shift+n")();
    EXPECT_TRUE(window.visible);
    EXPECT_EQ(window.emitted(),
              (std::vector<std::string>{"quick-add-requested", "quick-add-requested"}));
    EXPECT_EQ(run("app_consume_quick_add_request").value(), true);
    EXPECT_EQ(run("app_consume_quick_add_request").value(), false);

    app_shell::handle_tray_item("quick_add");
    EXPECT_EQ(run("app_consume_quick_add_request").value(), true);
}

TEST_F(AppShell, tray_items_show_hide_and_ignore_unknown_ids) {
    app_shell::handle_tray_item("hide");
    EXPECT_FALSE(window.visible);
    app_shell::handle_tray_item("show_app");
    EXPECT_TRUE(window.visible);
    window.hide_error = "no window";
    app_shell::handle_tray_item("hide");  // the error is dropped
    // Item ids are case-sensitive, so "Quit" is not the quit item. Had it been taken as one, the
    // quit event would appear in the list checked below.
    app_shell::handle_tray_item("Quit");
    app_shell::handle_tray_item("");
    EXPECT_TRUE(window.emitted().empty());
}

// Trimming comes before the other rules, so a newline at the end is removed while one in the
// middle rejects the whole label in favour of the fallback. Trimming covers Unicode spaces such as
// U+3000 and U+00A0, and the control characters that reject a label include U+0085.
TEST(TrayLabel, trims_caps_and_falls_back) {
    const std::string sixty(60, 'a');
    const std::string forty_eight(48, 'b');
    std::string accented;
    // The cap counts characters, not bytes: 48 of these take 96 bytes in UTF-8 and must survive
    // whole, and only a 49th character is cut.
    for (int i = 0; i < 48; ++i) accented += "é";
    const struct {
        std::string requested;
        std::string expected;
    } cases[] = {
        {"  Ajouter \n", "Ajouter"},
        {"\u3000Schnell\u00a0", "Schnell"},
        {sixty, std::string(48, 'a')},
        {forty_eight, forty_eight},
        {accented, accented},
        {accented + "x", accented},
        {"", "Quick Add"},
        {"   \n\t ", "Quick Add"},
        {"Quick\nAdd", "Quick Add"},
        {"Quick\tAdd", "Quick Add"},
        {"Bell\x07", "Quick Add"},
        {"C1 \xC2\x85 inside", "Quick Add"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(app_shell::tray_label(c.requested, "Quick Add"), c.expected) << c.requested;
    }
}

// Labels may come as an object with named fields or as an array in the order quickAdd, showApp,
// hide, quit. In the object a blank label falls back to the default text, and an unknown field is
// ignored whatever its type.
TEST_F(AppShell, tray_labels_apply_in_order_and_stop_at_a_failure) {
    Json labels = {{"quickAdd", "Ajout rapide"},
                   {"showApp", " "},
                   {"hide", "Masquer"},
                   {"quit", "Quitter"},
                   {"extra", 5}};
    EXPECT_TRUE(run("app_set_tray_labels", {{"labels", labels}}).value().is_null());
    EXPECT_EQ(tray.labels[0], "Ajout rapide");
    EXPECT_EQ(tray.labels[1], "Show App");
    EXPECT_EQ(tray.labels[3], "Quitter");

    EXPECT_TRUE(run("app_set_tray_labels", {{"labels", {"A", "B", "C", "D"}}}).ok());
    EXPECT_EQ(tray.labels[2], "C");

    // There is no rollback. Show App was "B" from the array call and changes back before Hide
    // fails, while Quit comes after the failure and keeps "D".
    tray.fail_at = platform::TrayItem::Hide;
    auto failed = run("app_set_tray_labels", {{"labels", labels}});
    ASSERT_FALSE(failed.ok());
    EXPECT_EQ(failed.error(), "the menu is gone");
    EXPECT_EQ(tray.labels[1], "Show App");
    EXPECT_EQ(tray.labels[3], "D");
}

// The inputs are an object without hide, one whose hide is a number, and a plain string.
TEST_F(AppShell, malformed_tray_labels_are_refused_before_any_change) {
    for (const Json& labels :
         {Json{{"quickAdd", "A"}, {"showApp", "B"}, {"quit", "D"}},
          Json{{"quickAdd", "A"}, {"showApp", "B"}, {"hide", 3}, {"quit", "D"}}, Json("text")}) {
        auto r = run("app_set_tray_labels", {{"labels", labels}});
        ASSERT_FALSE(r.ok()) << labels;
        EXPECT_NE(r.error().find("labels"), std::string::npos) << r.error();
    }
    auto missing = run("app_set_tray_labels", {{"labels", {{"quickAdd", "A"}, {"showApp", "B"}}}});
    EXPECT_NE(missing.error().find("missing field `hide`"), std::string::npos) << missing.error();
    // The refused objects all carried a valid "A" for this item, so the untouched label shows that
    // the whole set is checked before the first change.
    EXPECT_EQ(tray.labels[0], "Quick Add");
    // No tray at all: nothing to change, and no error.
    platform::set_tray_menu(nullptr);
    EXPECT_TRUE(run("app_set_tray_labels", {{"labels", {"A", "B", "C", "D"}}}).ok());
}

// The first request saves the position, emits the event and arms the fallback, which ends the
// process if nothing else does so in time.
TEST_F(AppShell, a_second_quit_request_does_nothing_and_the_fallback_ends_the_process) {
    app_shell::request_quit();
    app_shell::request_quit();
    EXPECT_EQ(window.emitted(), std::vector<std::string>{"app-quit-requested"});
    EXPECT_TRUE(saved());
    // Deleting the file makes a second save visible: the fallback must only quit and must not
    // write the position again.
    std::filesystem::remove(dir.path() / "window-state.json");
    // The fallback runs on another thread, so its counter is polled, for about 5 seconds at most,
    // instead of trusting a fixed delay.
    for (int i = 0; i < 500 && window.quits.load() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(window.quits.load(), 1);
    EXPECT_FALSE(saved());
}

// The command is the direct way out: it quits before returning, so no polling is needed, and it
// emits no event.
TEST_F(AppShell, app_quit_saves_and_exits_without_a_request) {
    EXPECT_TRUE(run("app_quit").value().is_null());
    EXPECT_EQ(window.quits.load(), 1);
    EXPECT_TRUE(saved());
    EXPECT_TRUE(window.emitted().empty());
}

TEST_F(AppShell, closing_saves_and_hides_and_a_failed_hide_is_reported) {
    app_shell::handle_close_request();
    EXPECT_FALSE(window.visible);
    EXPECT_TRUE(saved());
    // The command reports a failed hide to its caller with a prefix saying what was tried, while
    // the tray's Hide drops the same error.
    window.hide_error = "the window server went away";
    auto r = run("app_close_window");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "hide main window: the window server went away");
    // With no window there is nothing to hide, which counts as success.
    app_shell::set_window_control(nullptr);
    EXPECT_TRUE(run("app_close_window").value().is_null());
}

// Without a tray host nothing could bring a hidden window back, so closing minimises it;
// with one, closing hides it. Either way the place is saved first.
TEST_F(AppShell, closing_hides_with_a_tray_and_minimises_without_one) {
    const struct {
        const char* name;
        std::function<void()> close;
    } closes[] = {
        {"close request", [] { app_shell::handle_close_request(); }},
        {"app_close_window", [] { ASSERT_TRUE(run("app_close_window").ok()); }},
    };
    for (bool tray_shown : {true, false}) {
        for (const auto& close : closes) {
            app_shell::set_tray_shown(tray_shown);
            // File, visibility and counter are put back before each close, otherwise a result from
            // the previous round could satisfy the checks.
            std::filesystem::remove(dir.path() / "window-state.json");
            window.visible = true;
            window.minimizes = 0;
            close.close();
            // With a tray the window is hidden and never minimised; without one it stays visible
            // to the shell and is minimised once.
            EXPECT_EQ(window.visible, !tray_shown) << close.name;
            EXPECT_EQ(window.minimizes, tray_shown ? 0 : 1) << close.name;
            EXPECT_TRUE(saved()) << close.name;
        }
        auto tray_state = run("app_tray_state").value();
        EXPECT_EQ(tray_state["shown"], tray_shown);
        // The message is empty exactly when the tray is shown.
        EXPECT_EQ(tray_state["message"] == "", tray_shown) << tray_state.dump();
    }
    // The loop ends with the tray off, so this reads the message for that case.
    EXPECT_NE(run("app_tray_state")
                  .value()["message"]
                  .get<std::string>()
                  .find("Closing the window minimizes it instead of hiding it."),
              std::string::npos);
}

// A hidden window reports the place it was first given, not the one the user moved it
// to, so whatever hid it must leave the file with the place it had while shown, and a
// quit while it is hidden must not overwrite that.
TEST_F(AppShell, a_hidden_window_keeps_the_place_it_had_when_shown) {
    const std::string shown = R"({"x":500,"y":400,"width":1000,"height":700})";
    const struct {
        const char* name;
        std::function<void()> hide;
    } hides[] = {
        {"close request", [] { app_shell::handle_close_request(); }},
        {"app_close_window", [] { ASSERT_TRUE(run("app_close_window").ok()); }},
        {"tray Hide", [] { app_shell::handle_tray_item("hide"); }},
    };
    const struct {
        const char* name;
        std::function<void()> quit;
    } quits[] = {
        {"tray Quit", [] { app_shell::handle_tray_item("quit"); }},
        {"app_quit", [] { ASSERT_TRUE(run("app_quit").ok()); }},
    };
    auto file = dir.path() / "window-state.json";
    for (const auto& hide : hides) {
        for (const auto& quit : quits) {
            // A second quit request is ignored until a reset, so each of the 6 combinations needs
            // a fresh shell. The file is deleted as well, so the text read back comes from this
            // round.
            app_shell::reset_for_tests(std::chrono::milliseconds(20));
            std::filesystem::remove(file);
            window.visible = true;
            geometry.rect = {500, 400, 1000, 700};
            hide.hide();
            ASSERT_FALSE(window.visible);
            // Changing the geometry only after hiding makes the two possible saves differ: a save
            // at quit would write 300,200 instead of the expected 500,400.
            geometry.rect = {300, 200, 826, 574};  // what the hidden window reports
            quit.quit();
            std::ifstream in(file);
            std::stringstream text;
            text << in.rdbuf();
            EXPECT_EQ(text.str(), shown) << hide.name << " then " << quit.name;
        }
    }
    // A quit while the window is shown still saves where it is.
    app_shell::reset_for_tests(std::chrono::milliseconds(20));
    window.visible = true;
    geometry.rect = {10, 20, 900, 600};
    ASSERT_TRUE(run("app_quit").ok());
    std::ifstream in(file);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ(text.str(), R"({"x":10,"y":20,"width":900,"height":600})");
    // The tray's quits armed fallbacks that still hold the fake window.
    for (int i = 0; i < 500 && window.quits.load() < 7; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Three rounds quit through the tray and three through app_quit, and the last app_quit makes
    // 7. The resets do not cancel the tray's fallbacks, so the test has to outlast them before the
    // window is destroyed.
    EXPECT_EQ(window.quits.load(), 7);
}

// Global chords through the desktop portal. The translation table runs everywhere; the
// session tests need the stand-in portal on a private session bus, so they run only as
// the CTest entry that starts it (tests/platform/with_fake_portal.sh) and are skipped
// elsewhere.
#include "platform/shortcuts_portal.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <optional>
#include <string>

#include "app_shell/shell.h"
#include "shell/shell_fakes.h"

using platform::ShortcutBinding;

TEST(PortalTrigger, chords_become_the_portal_trigger_form) {
    // "super" becomes LOGO, letters become lower case and function keys upper case, so "N" and "n"
    // give the same trigger. An unknown modifier, a missing key, a key without a translation, or
    // f0 and f36 give no trigger at all.
    const struct {
        const char* chord;
        std::optional<std::string> trigger;
    } cases[] = {
        {"ctrl+shift+n", "CTRL+SHIFT+n"},
        {"ctrl+shift+space", "CTRL+SHIFT+space"},
        {"ctrl+shift+f9", "CTRL+SHIFT+F9"},
        {"ctrl+alt+space", "CTRL+ALT+space"},
        {"super+alt+q", "LOGO+ALT+q"},
        {"ctrl+shift+N", "CTRL+SHIFT+n"},
        {"ctrl+7", "CTRL+7"},
        {"ctrl+f36", std::nullopt},
        {"ctrl+f0", std::nullopt},
        {"hyper+n", std::nullopt},
        {"ctrl+shift+", std::nullopt},
        {"ctrl+shift+enter", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(platform::portal_trigger(c.chord), c.trigger) << c.chord;
    }
}

namespace {

// A passing wait returns as soon as its condition holds; the full time is spent only on a failure.
constexpr auto WAIT_LIMIT = std::chrono::seconds(30);

// Runs the main context until `done` holds or the limit passes.
template <class Done>
bool wait_for(Done done) {
    auto until = std::chrono::steady_clock::now() + WAIT_LIMIT;
    // The iteration below blocks until some source is ready. This timer wakes it every 20 ms, so
    // the condition and the deadline are looked at even when no D-Bus message arrives.
    guint tick = g_timeout_add(
        20, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    while (!done() && std::chrono::steady_clock::now() < until) {
        g_main_context_iteration(nullptr, TRUE);
    }
    // The timer would go on firing in the default context after the wait, because its callback
    // asks to continue.
    g_source_remove(tick);
    return done();
}

class PortalShortcuts : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip here leaves out the test body, but TearDown still runs, with bus null and portal
        // empty.
        if (!std::getenv("PRIOMARK_FAKE_PORTAL")) GTEST_SKIP() << "needs the fake portal entry";
        bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        ASSERT_NE(bus, nullptr);
        app_shell::reset_for_tests();
        app_shell::set_window_control(&window);
        portal.emplace(bus);
        // The shell's calls reach the portal through this registered pointer, so the portal has to
        // stay alive until TearDown takes it back.
        platform::set_global_shortcuts(&*portal);
    }
    void TearDown() override {
        // The pointers to the portal and the window are withdrawn before the portal is destroyed,
        // and the bus reference goes last because the portal was built on that connection.
        platform::set_global_shortcuts(nullptr);
        app_shell::set_window_control(nullptr);
        portal.reset();
        app_shell::reset_for_tests();
        if (bus) g_object_unref(bus);
    }
    // Calls the stand-in portal's control object.
    GVariant* control(const char* method, GVariant* args = nullptr) {
        // The call blocks for at most 10 s and takes over the floating argument tuple. The caller
        // owns the reply and must release it.
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.portal.Desktop", "/test", "com.priomarkai.test.FakePortal",
            method, args, nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, &error);
        EXPECT_NE(reply, nullptr) << (error ? error->message : "");
        if (error) g_error_free(error);
        return reply;
    }
    // Sets the outcome of the next dialog, so it has to come before the bind that opens one.
    // Response 0 grants and 1 refuses; the trigger is the chord the portal then says it assigned.
    void answer_next(guint32 response, const char* trigger) {
        g_variant_unref(control("Answer", g_variant_new("(us)", response, trigger)));
    }
    void activate(const char* id) {
        g_variant_unref(control("Activate", g_variant_new("(s)", id)));
    }
    std::string last_trigger() {
        GVariant* reply = control("LastTrigger");
        const gchar* text = nullptr;
        // "&s" borrows the text from inside the reply, so it is copied before the reply is
        // released.
        g_variant_get(reply, "(&s)", &text);
        std::string out = text;
        g_variant_unref(reply);
        return out;
    }
    guint32 sessions() {
        GVariant* reply = control("Sessions");
        guint32 count = 0;
        g_variant_get(reply, "(u)", &count);
        g_variant_unref(reply);
        return count;
    }
    std::size_t quick_adds() {
        std::size_t count = 0;
        // Each comparison adds 1 or 0, so this counts the matching events since the window was
        // created.
        for (const auto& event : window.emitted()) count += event == "quick-add-requested";
        return count;
    }

    GDBusConnection* bus = nullptr;
    std::optional<platform::PortalShortcuts> portal;
    shell_test::FakeWindow window;
};

}  // namespace

TEST_F(PortalShortcuts, the_granted_chord_opens_quick_add_once_per_activation) {
    EXPECT_TRUE(platform::PortalShortcuts::offered(bus));
    answer_next(0, "Ctrl+Alt+Q");
    // False does not mean failure here: the dialog is still open, and the state's message asks the
    // user to confirm.
    EXPECT_FALSE(app_shell::register_quick_add_chord("ctrl+shift+n"));
    EXPECT_EQ(app_shell::quick_add_shortcut_state().message.rfind("Confirm Ctrl+Shift+N", 0), 0u);
    ASSERT_TRUE(wait_for([] { return app_shell::quick_add_registered(); }));
    EXPECT_EQ(last_trigger(), "CTRL+SHIFT+n");
    auto state = app_shell::quick_add_shortcut_state();
    // The user may pick another chord in the dialog. Ctrl+Shift+N was asked for and Ctrl+Alt+Q
    // granted, so the state has to name the granted one.
    EXPECT_EQ(state.accelerator, "Ctrl+Alt+Q");
    EXPECT_EQ(state.message, "Ctrl+Alt+Q opens Quick Add from any app.");

    activate("quick-add");
    ASSERT_TRUE(wait_for([&] { return quick_adds() == 1; }));
    EXPECT_TRUE(app_shell::consume_quick_add_request());
    // Another shortcut's activation is not ours; the portal's signals arrive in order, so
    // by the time the next one of ours has arrived, a wrong count would show.
    activate("something-else");
    activate("quick-add");
    // Waiting for "at least 2" lets a count of 3 end the wait too, and the exact check after it
    // then reports the surplus.
    ASSERT_TRUE(wait_for([&] { return quick_adds() >= 2; }));
    EXPECT_EQ(quick_adds(), 2u);
    EXPECT_TRUE(app_shell::consume_quick_add_request());
    // Consuming a request clears it, so a second call finds nothing.
    EXPECT_FALSE(app_shell::consume_quick_add_request());
}

TEST_F(PortalShortcuts, a_refusal_in_the_dialog_is_reported_and_the_session_closed) {
    answer_next(1, "");
    std::optional<ShortcutBinding> answer;
    // The bind returns at once and the answer comes later from the main context, so the variable
    // the callback writes to must outlive the wait.
    auto first = portal->bind(
        "ctrl+shift+f9", [] {}, [&](ShortcutBinding b) { answer = b; });
    EXPECT_EQ(first.state, ShortcutBinding::State::Pending);
    ASSERT_TRUE(wait_for([&] { return answer.has_value(); }));
    EXPECT_EQ(answer->state, ShortcutBinding::State::Refused);
    EXPECT_EQ(last_trigger(), "CTRL+SHIFT+F9");
    EXPECT_TRUE(wait_for([&] { return sessions() == 0; }));
}

TEST_F(PortalShortcuts, a_new_chord_replaces_the_session_and_unbinding_closes_it) {
    int presses = 0;
    std::optional<ShortcutBinding> answer;
    portal->bind(
        "ctrl+shift+n", [&] { ++presses; }, [&](ShortcutBinding b) { answer = b; });
    ASSERT_TRUE(wait_for([&] { return answer.has_value(); }));
    EXPECT_EQ(answer->state, ShortcutBinding::State::Bound);
    EXPECT_EQ(sessions(), 1u);

    answer.reset();
    // The two callbacks add different amounts, so the sum tells which ran: 100 is the new one
    // once, while 1 or 101 would mean the old chord still listens.
    portal->bind(
        "ctrl+shift+space", [&] { presses += 100; }, [&](ShortcutBinding b) { answer = b; });
    ASSERT_TRUE(wait_for([&] { return answer.has_value(); }));
    EXPECT_EQ(last_trigger(), "CTRL+SHIFT+space");
    // The old session may close a little after the new one is bound, so the count is waited for
    // and not read once.
    ASSERT_TRUE(wait_for([&] { return sessions() == 1; }));
    activate("quick-add");
    ASSERT_TRUE(wait_for([&] { return presses != 0; }));
    EXPECT_EQ(presses, 100);

    portal->unbind("ctrl+shift+space");
    EXPECT_TRUE(wait_for([&] { return sessions() == 0; }));
}

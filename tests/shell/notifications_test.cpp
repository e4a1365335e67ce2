/*
 * Follows a reminder from raw text to the notification service. notification_text cleans and caps
 * the title and body, Gate spaces shows out and refuses overlapping ones, and a platform::Notifier
 * delivers the result. The gate tests run on a hand-driven clock, so no real time passes, and the
 * command tests install a recording notifier through the process-wide set_notifier. The last test
 * uses the D-Bus notifier itself with a bus address that cannot be reached.
 */
#include <gtest/gtest.h>

#include <future>

#include "notifications/notifications.h"
#include "platform/notifier_dbus.h"
#include "shell/shell_fakes.h"
#include "test_support/temp_dir.h"

using namespace std::chrono_literals;
using notifications::Gate;

TEST(NotificationText, cleans_joins_and_caps) {
    std::string accented;
    for (int i = 0; i < 150; ++i) accented += "é";
    std::string cjk;
    for (int i = 0; i < 150; ++i) cjk += "字";
    std::string cjk70;
    for (int i = 0; i < 70; ++i) cjk70 += "字";
    // 81 characters, with the blank in 80th place. The cap cuts off the b and leaves the blank at
    // the end, which shows that trimming happens before the cut and is not repeated after it.
    const std::string eighty_with_blank = std::string(79, 'a') + " b";
    // White space runs become one blank and are trimmed at the ends, while control characters
    // vanish without leaving a blank, so "a\x07z" gives "az". Text with nothing left takes the
    // fallback. The cap counts characters, not bytes: 150 two-byte letters leave room for 70
    // three-byte ones under 220. The "bad" literal is split because the c of "char" would
    // otherwise be read as another hex digit of the escape.
    const struct {
        std::string text;
        std::string fallback;
        std::size_t max;
        std::string expected;
    } cases[] = {
        {"  \n \t ", "Reminder", 80, "Reminder"},
        {"", "Task reminder", 220, "Task reminder"},
        {"one\x07 two\tthree", "Reminder", 80, "one two three"},
        {"a\x07z", "Reminder", 80, "az"},
        {"\x01\x02 \x0B", "Reminder", 80, "Reminder"},
        {"keep\x7F\xC2\x85x", "Reminder", 80, "keep\x7F x"},  // U+0085 is white space
        {"\u3000Call\u00a0Mum\u2029", "Reminder", 80, "Call Mum"},
        {"bad\xEF\xBF\xBE" "char", "Reminder", 80, "badchar"},
        {accented + cjk, "Task reminder", 220, accented + cjk70},
        {eighty_with_blank, "Reminder", 80, std::string(79, 'a') + " "},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(notifications::notification_text(c.text, c.fallback, c.max), c.expected)
            << c.text;
    }
}

namespace {

// Sleeping records the requested wait and moves now forward by it, so the gate sees the time as
// passed. The lambdas hold this, so an instance must not be copied or moved.
struct FakeClock {
    Gate::Clock::time_point now{};
    std::vector<Gate::Clock::duration> sleeps;
    Gate gate{[this] { return now; },
              [this](Gate::Clock::duration d) {
                  sleeps.push_back(d);
                  now += d;
              }};
};

}  // namespace

// Starts are kept 250 ms apart. The first is at 0; the second comes at 100, waits 150 and starts
// at 250; the third comes at 550, already 300 later, and does not wait.
TEST(NotificationGate, spaces_the_starts_of_consecutive_shows) {
    FakeClock clock;
    auto shown = [] { return pm::Result<bool>(true); };
    EXPECT_TRUE(clock.gate.run(shown).value());
    EXPECT_TRUE(clock.sleeps.empty());
    clock.now += 100ms;
    EXPECT_TRUE(clock.gate.run(shown).value());
    ASSERT_EQ(clock.sleeps.size(), 1u);
    EXPECT_EQ(clock.sleeps[0], 150ms);
    clock.now += 300ms;
    EXPECT_TRUE(clock.gate.run(shown).value());
    EXPECT_EQ(clock.sleeps.size(), 1u);
    // A failed show still counts as a start.
    clock.now += 10ms;
    auto failed = clock.gate.run([] { return pm::Result<bool>(pm::err("no server")); });
    EXPECT_EQ(failed.error(), "no server");
    // This call came at 560, 10 ms after the start at 550, so 240 ms were left to wait.
    EXPECT_EQ(clock.sleeps.back(), 240ms);
}

TEST(NotificationGate, refuses_a_show_while_another_runs) {
    FakeClock clock;
    std::promise<void> entered, release;
    auto first = std::async(std::launch::async, [&] {
        return clock.gate.run([&] {
            entered.set_value();
            release.get_future().wait();
            return pm::Result<bool>(true);
        });
    });
    // Waits until the first show is inside the gate; without this the second call could get in
    // first. The second is then refused at once instead of queueing behind the first.
    entered.get_future().wait();
    auto second = clock.gate.run([] { return pm::Result<bool>(true); });
    ASSERT_FALSE(second.ok());
    EXPECT_EQ(second.error(), "Another notification is still being shown.");
    release.set_value();
    EXPECT_TRUE(first.get().value());
}

namespace {

class FakeNotifier final : public platform::Notifier {
public:
    pm::Status show(const std::string& title, const std::string& body) override {
        // Recorded before the error check, so a refused show is also in the list.
        shown.emplace_back(title, body);
        if (error) return pm::err(*error);
        return pm::ok();
    }
    std::vector<std::pair<std::string, std::string>> shown;
    std::optional<std::string> error;
};

}  // namespace

TEST(ShowNotification, hands_cleaned_texts_to_the_service_and_reports_its_refusal) {
    FakeNotifier notifier;
    // The registry gets a plain pointer to a local, so it is set back to null before the notifier
    // goes out of scope. With none installed, the command fails.
    platform::set_notifier(&notifier);
    auto ok = shell_test::run("app_show_notification", {{"title", " Due\nnow "}, {"body", ""}});
    EXPECT_EQ(ok.value(), true);
    ASSERT_EQ(notifier.shown.size(), 1u);
    EXPECT_EQ(notifier.shown[0], (std::pair<std::string, std::string>{"Due now", "Task reminder"}));

    notifier.error = "No notification service is running, so Priomark AI cannot show reminders.";
    auto refused = shell_test::run("app_show_notification", {{"title", "a"}, {"body", "b"}});
    EXPECT_EQ(refused.error(), *notifier.error);
    platform::set_notifier(nullptr);
    EXPECT_FALSE(shell_test::run("app_show_notification", {{"title", "a"}, {"body", "b"}}).ok());
    auto missing = shell_test::run("app_show_notification", {{"title", "a"}});
    // The error for a missing argument has to name that argument.
    EXPECT_NE(missing.error().find("body"), std::string::npos);
}

// The flag says whether the server reads markup. The ampersand must be escaped before the angle
// brackets, or in the same pass; done later, it would turn &lt; into &amp;lt;.
TEST(ShowNotification, escapes_the_body_for_servers_that_read_markup) {
    EXPECT_EQ(platform::notification_body("<b>Tom & Jerry</b>", true),
              "&lt;b&gt;Tom &amp; Jerry&lt;/b&gt;");
    EXPECT_EQ(platform::notification_body("<b>Tom & Jerry</b>", false), "<b>Tom & Jerry</b>");
}

TEST(ShowNotification, without_a_notification_server_is_a_clear_rejection) {
    // No socket exists at this path, so connecting fails even on a machine with a running desktop
    // session.
    test_support::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    platform::DbusNotifier notifier;
    auto r = notifier.show("Reminder", "Task");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(),
              "No notification service is running, so Priomark AI cannot show reminders.");
}

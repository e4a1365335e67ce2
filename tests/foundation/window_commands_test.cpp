/*
 * Sends window commands by name through the real command table and watches their effect on a fake
 * window. The fixture registers that window globally before each test and removes it afterwards,
 * so commands reach it without a desktop. A separate test runs with no window registered and
 * checks what the commands answer then.
 */
#include <gtest/gtest.h>

#include <future>

#include "app_shell/window.h"
#include "commands/table.h"

using commands::Json;

namespace {

// Keeps the state a real window would have in plain fields, so a test can read it after a command.
// Its operations succeed at once, which leaves the commands' own logic as the thing under test.
class FakeWindow final : public app_shell::WindowControl {
public:
    pm::Status minimize(void*) override {
        minimized = true;
        return pm::ok();
    }
    pm::Result<bool> is_maximized(void*) override { return maximized; }
    pm::Status set_maximized(void*, bool m) override {
        maximized = m;
        return pm::ok();
    }
    bool main_visible() override { return visible; }
    pm::Status show_main() override {
        visible = true;
        return pm::ok();
    }
    pm::Status hide_main() override {
        visible = false;
        return pm::ok();
    }
    pm::Status start_drag(void*) override { return pm::ok(); }
    pm::Status set_opacity(void*, double a) override {
        alpha = a;
        return pm::ok();
    }
    void quit() override { quitting = true; }
    void emit(std::string_view) override {}

    bool minimized = false, maximized = false, visible = true, quitting = false;
    double alpha = 1.0;
};

// Blocks until the command has called back, then returns its result, errors included, so tests can
// check failures too.
pm::Result<Json> run(const std::string& name, Json args = Json::object()) {
    std::promise<pm::Result<Json>> promise;
    commands::dispatch(commands::table(), name, std::move(args), {},
                       [&](pm::Result<Json> r) { promise.set_value(std::move(r)); });
    return promise.get_future().get();
}

class WindowCommands : public ::testing::Test {
protected:
    void SetUp() override { app_shell::set_window_control(&window); }
    // The registration is a pointer to the fixture's member, so it is cleared before that member
    // is destroyed.
    void TearDown() override { app_shell::set_window_control(nullptr); }
    FakeWindow window;
};

}  // namespace

// The fake starts unmaximised, so the first toggle answers true and the second false. The query
// between them confirms that the reply matches the stored state.
TEST_F(WindowCommands, toggle_maximize_replies_the_new_state) {
    EXPECT_EQ(run("app_toggle_maximize_window").value(), true);
    EXPECT_EQ(run("app_window_maximized").value(), true);
    EXPECT_EQ(run("app_toggle_maximize_window").value(), false);
    EXPECT_FALSE(window.maximized);
}

TEST_F(WindowCommands, closing_hides_and_visibility_follows) {
    EXPECT_EQ(run("app_window_visible").value(), true);
    // Closing only hides the window and answers null. Ending the app is left to app_quit.
    EXPECT_TRUE(run("app_close_window").value().is_null());
    EXPECT_EQ(run("app_window_visible").value(), false);
}

TEST_F(WindowCommands, opacity_is_clamped_and_quit_ends_the_loop) {
    EXPECT_TRUE(run("app_set_window_opacity", {{"opacity", 0.5}}).value().is_null());
    // The requested 0.5 lies below the lowest opacity and reaches the window as 0.7.
    EXPECT_DOUBLE_EQ(window.alpha, 0.7);
    EXPECT_TRUE(run("app_quit").value().is_null());
    EXPECT_TRUE(window.quitting);
    EXPECT_TRUE(run("app_minimize_window").ok());
    EXPECT_TRUE(window.minimized);
}

// Without a window the visibility query still succeeds with false, while an action such as
// minimising fails with a message.
TEST(WindowCommandsWithoutWindow, report_the_missing_window) {
    app_shell::set_window_control(nullptr);
    EXPECT_EQ(run("app_window_visible").value(), false);
    auto r = run("app_minimize_window");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), "The window is not available.");
}

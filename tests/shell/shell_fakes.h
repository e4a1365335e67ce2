// In-memory stand-ins for the window, the global chord, the tray and the geometry.
#pragma once

#include <atomic>
#include <future>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app_shell/shell.h"
#include "app_shell/window.h"
#include "commands/dispatcher.h"
#include "platform/shell.h"

namespace shell_test {

// Records calls and keeps just enough state to answer main_visible. The event list is guarded by a
// mutex and the quit count is atomic, so those two can be used from other threads; the remaining
// fields have no protection and belong to one thread at a time.
class FakeWindow final : public app_shell::WindowControl {
public:
    pm::Status minimize(void*) override {
        ++minimizes;
        return pm::ok();
    }
    pm::Result<bool> is_maximized(void*) override { return false; }
    pm::Status set_maximized(void*, bool) override { return pm::ok(); }
    bool main_visible() override { return visible; }
    pm::Status show_main() override {
        // Counts calls, not changes: showing a window that is already visible still adds one.
        ++shows;
        visible = true;
        return pm::ok();
    }
    pm::Status hide_main() override {
        // A set hide_error leaves visible as it was, like a window that stayed on screen.
        if (hide_error) return pm::err(*hide_error);
        visible = false;
        return pm::ok();
    }
    pm::Status start_drag(void*) override { return pm::ok(); }
    pm::Status set_opacity(void*, double) override { return pm::ok(); }
    void quit() override { ++quits; }
    void emit(std::string_view event) override {
        std::lock_guard lock(mutex);
        events.emplace_back(event);
    }
    // Returns a copy made under the lock, so the caller can read it while further events arrive.
    std::vector<std::string> emitted() {
        std::lock_guard lock(mutex);
        return events;
    }

    bool visible = true;
    int shows = 0;
    int minimizes = 0;
    std::atomic<int> quits{0};
    std::optional<std::string> hide_error;
    std::mutex mutex;
    std::vector<std::string> events;
};

class FakeShortcuts final : public platform::GlobalShortcuts {
public:
    using Binding = platform::ShortcutBinding;
    // Checks run in a fixed order: unsupported wins over taken, and both return before the handler
    // is stored. After that the chord is either bound at once, in which case settled is dropped
    // uncalled, or pending until answer is called.
    Binding bind(std::string_view chord, std::function<void()> on_press,
                 std::function<void(Binding)> settled) override {
        std::string key(chord);
        // Noted before any refusal, so binds lists attempts, including those that failed.
        binds.push_back(key);
        if (unsupported) return {Binding::State::Unsupported, "", "no global chords here"};
        if (taken.count(key)) {
            return {Binding::State::Taken, "", "another application holds the key chord"};
        }
        // Stored even when the result is Pending, so bound alone does not tell that the user has
        // agreed. Binding the same chord again replaces its handler.
        bound[key] = std::move(on_press);
        if (asks_user) {
            answers[key] = std::move(settled);
            return {Binding::State::Pending, "", ""};
        }
        return {Binding::State::Bound, "", ""};
    }
    // Removes the handler but leaves a waiting entry in answers, so a test can still deliver an
    // answer that arrives after the chord was given up.
    void unbind(std::string_view chord) override {
        unbinds.emplace_back(chord);
        bound.erase(std::string(chord));
    }
    // The desktop's later answer for a pending chord.
    void answer(const std::string& chord, Binding binding) {
        // Taken out and erased before the call, because the callback may bind the same chord again
        // and store a new entry that a later erase would remove. A chord with no waiting entry
        // makes at throw. The handler in bound is not touched here, whatever the answer.
        auto settled = std::move(answers.at(chord));
        answers.erase(chord);
        settled(std::move(binding));
    }
    std::set<std::string> taken;
    bool unsupported = false;
    // Like the portal: every chord waits for the user's answer.
    bool asks_user = false;
    // The test answers with a refusal.
    bool refuse_on_answer = false;
    std::map<std::string, std::function<void()>> bound;
    std::map<std::string, std::function<void(Binding)>> answers;
    std::vector<std::string> binds, unbinds;
};

// Fails for one chosen item only. Labels set before that item keep their new text, so a test can
// see how far a relabelling got and whether it was undone.
class FakeTray final : public platform::TrayMenu {
public:
    pm::Status set_label(platform::TrayItem item, const std::string& text) override {
        if (fail_at && *fail_at == item) return pm::err("the menu is gone");
        // The enum value is the index, so items must lie between 0 and 3.
        labels[static_cast<int>(item)] = text;
        return pm::ok();
    }
    void set_quick_add_hint(const std::optional<std::string>& chord) override { hint = chord; }
    std::string labels[4] = {"Quick Add", "Show App", "Hide", "Quit"};
    std::optional<platform::TrayItem> fail_at;
    std::optional<std::string> hint;
};

// Answers questions from plain fields and logs each change as text in calls, so tests can compare
// both the steps and their order. The setters do not update rect: a size or move that was asked
// for is not seen by a later read.
class FakeGeometry final : public platform::WindowGeometry {
public:
    bool has_main() override { return exists; }
    pm::Result<bool> is_maximized() override { return maximized; }
    pm::Result<platform::Rect> outer_position_inner_size() override { return rect; }
    pm::Result<std::vector<platform::Rect>> displays() override { return screens; }
    pm::Result<std::optional<platform::Display>> current_display() override { return current; }
    pm::Status set_inner_size(std::uint32_t w, std::uint32_t h) override {
        calls.push_back("size " + std::to_string(w) + "x" + std::to_string(h));
        return pm::ok();
    }
    pm::Status set_outer_position(std::int32_t x, std::int32_t y) override {
        calls.push_back("move " + std::to_string(x) + "," + std::to_string(y));
        return pm::ok();
    }
    pm::Status set_logical_inner_size(double w, double h) override {
        // The log keeps whole numbers, cutting off any fraction, and the word "logical" sets this
        // apart from the physical size above.
        calls.push_back("logical " + std::to_string(int(w)) + "x" + std::to_string(int(h)));
        return pm::ok();
    }
    pm::Status center() override {
        calls.push_back("center");
        return pm::ok();
    }
    bool can_place() override { return placeable; }
    bool exists = true;
    bool placeable = true;
    bool maximized = false;
    // Outer position followed by inner size, lying fully inside the single screen below.
    platform::Rect rect{100, 80, 900, 600};
    std::vector<platform::Rect> screens{{0, 0, 1920, 1080}};
    // Scale factor, then the work area in physical pixels, slightly lower than the full screen.
    std::optional<platform::Display> current = platform::Display{1.0, 1920, 1055};
    std::vector<std::string> calls;
};

// Turns the dispatcher's callback into a plain return value. The callback refers to the local
// promise, which stays alive because get waits for the answer. A command that never answers would
// block the test here, and a second answer would make set_value throw.
inline pm::Result<commands::Json> run(const std::string& name,
                                      commands::Json args = commands::Json::object()) {
    std::promise<pm::Result<commands::Json>> promise;
    commands::dispatch(commands::table(), name, std::move(args), {},
                       [&](pm::Result<commands::Json> r) { promise.set_value(std::move(r)); });
    return promise.get_future().get();
}

}  // namespace shell_test

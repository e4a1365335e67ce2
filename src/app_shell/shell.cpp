/*
 * Keeps the process-wide state behind the main window, the quit, the Quick Add chord and the tray,
 * and acts through window_control() and the platform calls. Closing depends on TRAY_SHOWN. A
 * chosen chord goes through set_quick_add_shortcut to register_quick_add_chord; a desktop that has
 * to ask the user first answers later in settle_quick_add, where a request number weeds out stale
 * answers. The chord and the tray item both end in open_quick_add, which leaves a flag for the
 * page to consume. Where both mutexes are held, QUICK_ADD_CHOSEN_LOCK is taken before
 * BINDING_LOCK.
 */
#include "app_shell/shell.h"

#include <atomic>
#include <mutex>
#include <thread>

#include "ai/text.h"
#include "app_shell/window.h"
#include "core/utf8.h"
#include "logging.h"
#include "startup/window_state.h"

namespace app_shell {

namespace {

// Set by the first request_quit and cleared only by reset_for_tests, so the page is asked once and
// one fallback thread is started.
std::atomic<bool> QUIT_REQUESTED{false};
std::atomic<std::int64_t> QUIT_GRACE_MS{4000};

struct Chord {
    std::string_view chord;
    std::string_view label;
};
// The chords of this platform, with Ctrl-style labels: the same list the settings offer
// on a desktop other than macOS, so the choice the page keeps is always one of them.
constexpr Chord CHORDS[] = {
    {"ctrl+shift+n", "Ctrl+Shift+N"},
    {"ctrl+shift+space", "Ctrl+Shift+Space"},
    {"ctrl+shift+f9", "Ctrl+Shift+F9"},
};

std::atomic<bool> TRAY_SHOWN{true};

// Where the user can always open Quick Add, chord or not.
std::string quick_add_place() {
    return TRAY_SHOWN.load() ? "the tray icon" : "the app window";
}

using Binding = platform::ShortcutBinding;

std::mutex QUICK_ADD_CHOSEN_LOCK;
// An empty optional means the shortcut is switched off; the default chord stands until a choice is
// made.
std::optional<std::string> QUICK_ADD_CHOSEN{std::string(DEFAULT_CHORD)};
std::atomic<bool> QUICK_ADD_SHORTCUT_REGISTERED{false};
std::atomic<bool> PENDING_QUICK_ADD_REQUEST{false};

// What the desktop last answered for the chosen chord, and which request that was, so an
// answer that arrives after the user moved on is dropped.
std::mutex BINDING_LOCK;
Binding BINDING;
// Goes up with each registration and when the shortcut is switched off. If request 1 is still
// waiting when another chord starts request 2, the answer to 1 finds 2 here and is dropped.
std::uint64_t BINDING_REQUEST = 0;

void update_tray_hint(bool registered, const std::optional<std::string>& chord) {
    auto* tray = platform::tray_menu();
    if (!tray) return;
    if (registered && chord) {
        tray->set_quick_add_hint(chord);
    } else {
        tray->set_quick_add_hint(std::nullopt);
    }
}

// A hidden window reports the place it was first given rather than the one the user
// left it at, so its place is saved while it is still shown: before it is hidden, and at
// a quit only when it is shown.
void save_shown_window_state() {
    auto* control = window_control();
    // With no window control the save still runs; only a window known to be hidden skips it.
    if (control && !control->main_visible()) return;
    startup::save_window_state();
}

}  // namespace

// ---- Main window and quit ----

void show_main_window() {
    if (auto* control = window_control()) (void)control->show_main();
}

pm::Status hide_main_window() {
    auto* control = window_control();
    if (!control) return pm::ok();
    save_shown_window_state();
    auto hidden = control->hide_main();
    if (!hidden.ok()) return pm::err("hide main window: " + hidden.error());
    return pm::ok();
}

pm::Status close_main_window() {
    if (TRAY_SHOWN.load()) return hide_main_window();
    // Without a tray a hidden window could only come back by the chord or a second
    // launch, so it goes to the task bar instead.
    auto* control = window_control();
    if (!control) return pm::ok();
    save_shown_window_state();
    auto minimised = control->minimize(nullptr);
    if (!minimised.ok()) return pm::err("minimize main window: " + minimised.error());
    return pm::ok();
}

void handle_close_request() {
    // Hiding or minimising saves the window's place first.
    (void)close_main_window();
}

void set_tray_shown(bool shown) {
    TRAY_SHOWN.store(shown);
}

bool tray_shown() {
    return TRAY_SHOWN.load();
}

TrayState tray_state() {
    TrayState state;
    state.shown = TRAY_SHOWN.load();
    if (!state.shown) {
        state.message =
            "No tray host is running on this desktop, so the tray icon and its Quick Add, Show "
            "App, Hide and Quit items are missing. Closing the window minimizes it instead of "
            "hiding it. A tray extension (on GNOME, AppIndicator support) brings the tray icon "
            "back.";
    }
    return state;
}

nlohmann::ordered_json to_json(const TrayState& state) {
    nlohmann::ordered_json out;
    out["shown"] = state.shown;
    out["message"] = state.message;
    return out;
}

void hide_traffic_lights() {}

void request_quit() {
    if (QUIT_REQUESTED.exchange(true)) return;
    save_shown_window_state();
    auto* control = window_control();
    if (!control) return;
    control->emit("app-quit-requested");
    auto grace = std::chrono::milliseconds(QUIT_GRACE_MS.load());
    try {
        // The detached thread keeps the raw control pointer, so the control has to outlive the
        // grace period, 4000 ms by default. If the process ends sooner, the thread goes with it.
        std::thread([control, grace] {
            std::this_thread::sleep_for(grace);
            control->quit();
        }).detach();
    } catch (const std::system_error&) {
        // Without a fallback a hung page could keep the process alive forever.
        control->quit();
    }
}

// Does not look at QUIT_REQUESTED, so it also works while request_quit is waiting out its grace
// period.
void quit_now() {
    save_shown_window_state();
    if (auto* control = window_control()) control->quit();
}

// ---- Quick Add ----

nlohmann::ordered_json to_json(const QuickAddShortcutState& state) {
    nlohmann::ordered_json out;
    out["choice"] = state.choice;
    out["registered"] = state.registered;
    out["accelerator"] = state.accelerator;
    out["message"] = state.message;
    return out;
}

std::optional<std::string_view> chord_label(std::string_view chord) {
    for (const auto& entry : CHORDS) {
        if (entry.chord == chord) return entry.label;
    }
    return std::nullopt;
}

void open_quick_add() {
    // The flag is set before the event goes out: a page that is not listening yet can still find
    // the request through consume_quick_add_request, and one that reacts at once finds it already
    // there.
    PENDING_QUICK_ADD_REQUEST.store(true);
    show_main_window();
    emit_event("quick-add-requested");
}

namespace {

void warn_unregistered(std::string_view chord, const Binding& binding) {
    logging::write_line("WARN", "Could not register " + std::string(chord) +
                                    " Quick Add shortcut: " + binding.detail);
}

// The desktop's later answer for a chord that was pending.
void settle_quick_add(std::uint64_t request, const std::string& chord, Binding binding) {
    {
        // The number check and the store share one lock, so a newer request cannot slip in
        // between. It is released before QUICK_ADD_CHOSEN_LOCK is taken, because
        // set_quick_add_shortcut nests the two the other way round and holding both here could
        // deadlock.
        std::lock_guard lock(BINDING_LOCK);
        if (request != BINDING_REQUEST) return;
        BINDING = binding;
    }
    bool bound = binding.state == Binding::State::Bound;
    if (!bound) warn_unregistered(chord, binding);
    std::lock_guard lock(QUICK_ADD_CHOSEN_LOCK);
    if (QUICK_ADD_CHOSEN != chord) return;
    QUICK_ADD_SHORTCUT_REGISTERED.store(bound);
    update_tray_hint(bound, QUICK_ADD_CHOSEN);
}

}  // namespace

// Records the desktop's immediate answer in BINDING. False covers both a refusal and a question
// still open, which BINDING tells apart. Storing the flag and the chosen chord is left to the
// caller.
bool register_quick_add_chord(std::string_view chord) {
    auto* shortcuts = platform::global_shortcuts();
    std::uint64_t request;
    {
        std::lock_guard lock(BINDING_LOCK);
        request = ++BINDING_REQUEST;
    }
    Binding binding;
    binding.detail = "global shortcuts are not available";
    if (shortcuts) {
        // The callback owns a copy of the chord because the view may be gone when the answer
        // comes. set_quick_add_shortcut calls this with QUICK_ADD_CHOSEN_LOCK held, so the answer
        // must not be delivered on this thread before bind returns.
        binding = shortcuts->bind(
            chord, [] { open_quick_add(); },
            [request, chord = std::string(chord)](Binding answer) {
                settle_quick_add(request, chord, std::move(answer));
            });
    }
    {
        std::lock_guard lock(BINDING_LOCK);
        if (request == BINDING_REQUEST) BINDING = binding;
    }
    if (binding.state == Binding::State::Bound) return true;
    // A pending chord is not a failure yet; settle_quick_add writes the warning if the answer
    // turns out bad.
    if (binding.state != Binding::State::Pending) warn_unregistered(chord, binding);
    return false;
}

void set_quick_add_registered(bool registered) {
    QUICK_ADD_SHORTCUT_REGISTERED.store(registered);
}

bool quick_add_registered() {
    return QUICK_ADD_SHORTCUT_REGISTERED.load();
}

QuickAddShortcutState quick_add_shortcut_state() {
    std::optional<std::string> chord;
    {
        std::lock_guard lock(QUICK_ADD_CHOSEN_LOCK);
        chord = QUICK_ADD_CHOSEN;
    }
    bool registered = QUICK_ADD_SHORTCUT_REGISTERED.load();
    Binding binding;
    {
        std::lock_guard lock(BINDING_LOCK);
        binding = BINDING;
    }
    const std::string place = quick_add_place();
    QuickAddShortcutState state;
    if (!chord) {
        state.choice = "off";
        state.message = "Quick Add has no shortcut. Open it from " + place + ".";
        return state;
    }
    std::string label(chord_label(*chord).value_or(""));
    state.choice = *chord;
    state.registered = registered;
    state.accelerator = label;
    if (registered) {
        // The desktop may have granted another chord than the one asked for.
        if (!binding.trigger.empty()) state.accelerator = binding.trigger;
        state.message = state.accelerator + " opens Quick Add from any app.";
        return state;
    }
    switch (binding.state) {
        case Binding::State::Pending:
            state.message = "Confirm " + label +
                            " in your desktop's dialog to open Quick Add from any app. Until "
                            "then, open Quick Add from " +
                            place + ".";
            break;
        case Binding::State::Refused:
            state.message = "The desktop did not grant " + label +
                            " to Quick Add. Choose the shortcut again to ask once more, or open "
                            "Quick Add from " +
                            place + ".";
            break;
        case Binding::State::Unsupported:
            state.message = "This desktop session does not let apps use global shortcuts, so " +
                            label + " will not open Quick Add here. Open Quick Add from " + place +
                            ".";
            break;
        default:
            state.message = "Another app already owns " + label +
                            ", so it will not open Quick Add here. Choose another shortcut, or "
                            "open Quick Add from " +
                            place + ".";
            break;
    }
    return state;
}

// A chord that could not be registered is still kept as the choice and is no error; the returned
// state says what happened. An unknown choice fails before anything changes.
pm::Result<QuickAddShortcutState> set_quick_add_shortcut(std::string_view choice) {
    std::optional<std::string> wanted;
    if (choice != "off") {
        if (!chord_label(choice))
            return pm::err("Unknown Quick Add shortcut: " + std::string(choice));
        wanted = std::string(choice);
    }
    {
        // Held through the whole swap: an answer from another thread waits in settle_quick_add
        // until the new choice and flag are stored, then corrects the flag. Otherwise the false
        // stored below could wipe out a later true.
        std::lock_guard lock(QUICK_ADD_CHOSEN_LOCK);
        bool registered = QUICK_ADD_SHORTCUT_REGISTERED.load();
        // Nothing to do when the same chord already works or when off is chosen twice. The same
        // chord without a registration does not count as unchanged.
        bool unchanged =
            (wanted && wanted == QUICK_ADD_CHOSEN && registered) || (!wanted && !QUICK_ADD_CHOSEN);
        if (!unchanged) {
            bool asking;
            {
                std::lock_guard binding_lock(BINDING_LOCK);
                asking = BINDING.state == Binding::State::Pending;
            }
            // A chord the desktop still asks the user about is withdrawn as well.
            if (QUICK_ADD_CHOSEN && (registered || asking) && QUICK_ADD_CHOSEN != wanted) {
                if (auto* shortcuts = platform::global_shortcuts()) {
                    shortcuts->unbind(*QUICK_ADD_CHOSEN);
                }
            }
            // Re-registering the chosen chord retries one that the desktop refused.
            bool now_registered = false;
            if (wanted) {
                now_registered = register_quick_add_chord(*wanted);
            } else {
                std::lock_guard binding_lock(BINDING_LOCK);
                // Switching off makes no new request, so the number is raised here to turn a late
                // answer for the old chord stale, and the reset drops what the desktop said about
                // it.
                ++BINDING_REQUEST;
                BINDING = Binding{};
            }
            QUICK_ADD_SHORTCUT_REGISTERED.store(now_registered);
            QUICK_ADD_CHOSEN = wanted;
            update_tray_hint(now_registered, wanted);
        }
    }
    // Called after the lock is released, as it locks the same non-recursive mutex.
    return quick_add_shortcut_state();
}

bool consume_quick_add_request() {
    return PENDING_QUICK_ADD_REQUEST.exchange(false);
}

// ---- Tray ----

std::string tray_label(std::string_view requested, std::string_view fallback) {
    std::string_view trimmed = ai::text::trim(requested);
    bool control = false;
    std::size_t pos = 0;
    while (pos < trimmed.size()) {
        char32_t c = utf8::decode(trimmed, pos);
        // The ranges are the C0 controls, DEL and the C1 controls. A line break (0x0A) inside the
        // label rejects the whole text rather than being cut out.
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) control = true;
    }
    if (trimmed.empty() || control) return std::string(fallback);
    // Counted in Unicode scalars, not bytes, so the cut cannot split a UTF-8 sequence: 60 letters
    // become 48.
    return std::string(utf8::take_scalars(trimmed, 48));
}

pm::Status set_tray_labels(platform::TrayMenu& menu, const TrayLabels& labels) {
    const struct {
        platform::TrayItem item;
        const std::string& label;
        std::string_view fallback;
    } items[] = {
        {platform::TrayItem::QuickAdd, labels.quick_add, "Quick Add"},
        {platform::TrayItem::ShowApp, labels.show_app, "Show App"},
        {platform::TrayItem::Hide, labels.hide, "Hide"},
        {platform::TrayItem::Quit, labels.quit, "Quit"},
    };
    for (const auto& entry : items) {
        // TRY returns at the first item that fails, so the items before it keep their new labels
        // and those after it are not touched.
        TRY(menu.set_label(entry.item, tray_label(entry.label, entry.fallback)));
    }
    return pm::ok();
}

void handle_tray_item(std::string_view id) {
    if (id == "quick_add") {
        open_quick_add();
    } else if (id == "show_app") {
        show_main_window();
    } else if (id == "hide") {
        (void)hide_main_window();
    } else if (id == "quit") {
        request_quit();
    }
}

#ifdef PRIOMARK_TEST_HOOKS
// Puts back the starting state with a chosen grace period. The request number goes up instead of
// back to 0, so an answer left over from an earlier test is still stale.
void reset_for_tests(std::chrono::milliseconds quit_grace) {
    QUIT_REQUESTED.store(false);
    QUIT_GRACE_MS.store(quit_grace.count());
    std::lock_guard lock(QUICK_ADD_CHOSEN_LOCK);
    QUICK_ADD_CHOSEN = std::string(DEFAULT_CHORD);
    QUICK_ADD_SHORTCUT_REGISTERED.store(false);
    PENDING_QUICK_ADD_REQUEST.store(false);
    TRAY_SHOWN.store(true);
    std::lock_guard binding_lock(BINDING_LOCK);
    ++BINDING_REQUEST;
    BINDING = Binding{};
}
#endif

}  // namespace app_shell

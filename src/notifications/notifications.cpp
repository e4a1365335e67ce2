/*
 * Cleans reminder texts and passes them to the desktop notifier through one gate shared by every
 * call to `show`. The gate refuses overlapping calls instead of queueing them, and sleeps when
 * starts come too close together. Errors come back as results carrying a sentence.
 */
#include "notifications/notifications.h"

#include <thread>

#include "ai/text.h"
#include "core/utf8.h"
#include "platform/shell.h"

namespace notifications {

namespace {

bool forbidden_in_xml(char32_t c) {
    return c <= 0x08 || c == 0x0B || c == 0x0C || (c >= 0x0E && c <= 0x1F) || c == 0xFFFE ||
           c == 0xFFFF;
}

}  // namespace

std::string notification_text(std::string_view text, std::string_view fallback,
                              std::size_t maximum) {
    std::string out;
    std::string piece;
    auto flush = [&] {
        if (piece.empty()) return;
        if (!out.empty()) out += ' ';
        out += piece;
        piece.clear();
    };
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t c = utf8::decode(text, pos);
        // White space is tested first, so it ends a word, while a forbidden character just drops
        // out: "a", U+0001, "b" gives "ab".
        if (ai::text::is_white_space(c)) {
            flush();
        } else if (!forbidden_in_xml(c)) {
            utf8::append(piece, c);
        }
    }
    flush();
    // Chosen before the cut, so the fallback obeys `maximum` too.
    if (out.empty()) out = std::string(fallback);
    return std::string(utf8::take_scalars(out, maximum));
}

Gate::Gate(std::function<Clock::time_point()> now, std::function<void(Clock::duration)> sleep)
    : now_(std::move(now)), sleep_(std::move(sleep)) {}

pm::Result<bool> Gate::run(const std::function<pm::Result<bool>()>& show) {
    Clock::time_point now = now_();
    // Held through the sleep and the show, so a call arriving during either fails at once.
    std::unique_lock lock(lock_, std::try_to_lock);
    if (!lock.owns_lock()) return pm::err("Another notification is still being shown.");
    if (last_start_) {
        auto elapsed = now - *last_start_;
        // With the last start 100 ms ago, this sleeps 150 ms.
        if (elapsed < SPACING) sleep_(SPACING - elapsed);
    }
    // Read again after the sleep and set before `show`, so a failed show also counts for the
    // spacing.
    last_start_ = now_();
    try {
        return show();
    } catch (...) {
        return pm::err("show reminder notification failed: an internal error occurred");
    }
}

pm::Result<bool> show(std::string_view title, std::string_view body) {
    static Gate gate([] { return Gate::Clock::now(); },
                     [](Gate::Clock::duration d) { std::this_thread::sleep_for(d); });
    std::string t(title), b(body);
    return gate.run([&]() -> pm::Result<bool> {
        auto* notifier = platform::notifier();
        if (!notifier) {
            return pm::err(
                "No notification service is running, so Priomark AI cannot show reminders.");
        }
        TRY(notifier->show(notification_text(t, "Reminder", 80),
                           notification_text(b, "Task reminder", 220)));
        return true;
    });
}

}  // namespace notifications

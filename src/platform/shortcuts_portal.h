// Global chords through the desktop portal (org.freedesktop.portal.GlobalShortcuts), the
// way a Wayland session, and many X11 ones, let an application have them: the desktop
// shows its own dialog, the user confirms (or changes) the chord, and the portal then
// reports each press.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/shell.h"

namespace platform {

// "ctrl+shift+n" in the portal's trigger form, "CTRL+SHIFT+n": modifiers CTRL, ALT, SHIFT
// and LOGO, then the key's keysym name. None for a chord that cannot be written so.
std::optional<std::string> portal_trigger(std::string_view chord);

class PortalShortcuts final : public GlobalShortcuts {
public:
    explicit PortalShortcuts(GDBusConnection* bus);
    ~PortalShortcuts() override;
    PortalShortcuts(const PortalShortcuts&) = delete;
    PortalShortcuts& operator=(const PortalShortcuts&) = delete;

    // Whether the session's portal offers global shortcuts at all.
    static bool offered(GDBusConnection* bus);

    ShortcutBinding bind(std::string_view chord, std::function<void()> on_press,
                         std::function<void(ShortcutBinding)> settled) override;
    void unbind(std::string_view chord) override;

    struct Session;

private:
    void close(Session& session);

    GDBusConnection* bus_;
    // Ends the calls still in flight when this object goes.
    GCancellable* cancel_;
    std::vector<std::unique_ptr<Session>> sessions_;
    unsigned counter_ = 0;
};

}  // namespace platform

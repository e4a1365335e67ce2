// Notifications through org.freedesktop.Notifications on the session bus.
#pragma once

#include "platform/shell.h"

namespace platform {

class DbusNotifier final : public Notifier {
public:
    pm::Status show(const std::string& title, const std::string& body) override;
};

// The body as the server will read it: servers that take markup get the text escaped,
// so a task title is always shown as the text it is.
std::string notification_body(const std::string& body, bool server_reads_markup);

}  // namespace platform

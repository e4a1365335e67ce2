/*
 * Shows one reminder per call through blocking calls to the notification service on the session
 * bus. show() connects, asks the server for its capabilities, escapes the body when markup is
 * among them, and then sends Notify. A step that fails ends the call with a sentence for the user;
 * errors of the two method calls get theirs from failure().
 */
#include "platform/notifier_dbus.h"

#include <gio/gio.h>

#include <memory>

#include "app_context.h"

namespace platform {

namespace {

// Applies to each method call on its own, so show() can wait about 20 seconds in all: 10 for
// GetCapabilities and 10 for Notify.
constexpr int REPLY_TIMEOUT_MS = 10000;
constexpr const char* NO_SERVICE =
    "No notification service is running, so Priomark AI cannot show reminders.";

// Lets unique_ptr release each kind of GLib object with its own function; unique_ptr does not call
// it for null.
struct Unref {
    void operator()(GDBusConnection* c) const { g_object_unref(c); }
    void operator()(GVariant* v) const { g_variant_unref(v); }
    void operator()(GError* e) const { g_error_free(e); }
};

// Takes ownership of the error, which must not be null because its message is read; the text is
// copied before `owned` frees it.
pm::Error failure(GError* error) {
    std::unique_ptr<GError, Unref> owned(error);
    if (g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER)) {
        return pm::err(NO_SERVICE);
    }
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_TIMED_OUT) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NO_REPLY) ||
        g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_TIMEOUT)) {
        return pm::err("The desktop did not confirm the reminder notification in time.");
    }
    return pm::err(std::string("show reminder notification failed: ") + error->message);
}

GVariant* call(GDBusConnection* bus, const char* method, GVariant* args, const char* reply,
               GError** error) {
    return g_dbus_connection_call_sync(
        bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.Notifications", method, args, G_VARIANT_TYPE(reply),
        G_DBUS_CALL_FLAGS_NONE, REPLY_TIMEOUT_MS, nullptr, error);
}

}  // namespace

std::string notification_body(const std::string& body, bool server_reads_markup) {
    if (!server_reads_markup) return body;
    std::string out;
    // One pass over the input, so the ampersands just written are not escaped again: "a<b & c"
    // becomes "a&lt;b &amp; c".
    for (char c : body) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

pm::Status DbusNotifier::show(const std::string& title, const std::string& body) {
    GError* error = nullptr;
    std::unique_ptr<GDBusConnection, Unref> bus(
        g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (!bus) {
        g_error_free(error);
        return pm::err(NO_SERVICE);
    }
    std::unique_ptr<GVariant, Unref> caps(
        call(bus.get(), "GetCapabilities", nullptr, "(as)", &error));
    if (!caps) return failure(error);
    bool markup = false;
    {
        GVariantIter* iter = nullptr;
        const gchar* cap = nullptr;
        // This allocates the iterator, which is freed after the loop; "&s" only lends each string
        // from `caps`, so `cap` is not freed.
        g_variant_get(caps.get(), "(as)", &iter);
        while (g_variant_iter_next(iter, "&s", &cap)) {
            if (std::string_view(cap) == "body-markup") markup = true;
        }
        g_variant_iter_free(iter);
    }
    GVariantBuilder hints;
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                          g_variant_new_string(app_context::IDENTIFIER));
    GVariantBuilder actions;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    std::string text = notification_body(body, markup);
    // The icon is the app's own, by its name in the icon theme.
    GVariant* args = g_variant_new("(susssasa{sv}i)", app_context::PRODUCT_NAME, 0u,
                                   app_context::IDENTIFIER,
                                   title.c_str(), text.c_str(), &actions, &hints, -1);
    // g_variant_new has consumed both builders and the call takes over the floating `args`, so
    // neither is released here.
    std::unique_ptr<GVariant, Unref> reply(call(bus.get(), "Notify", args, "(u)", &error));
    if (!reply) return failure(error);
    return pm::ok();
}

}  // namespace platform

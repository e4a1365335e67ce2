/*
 * Binds one global chord through the desktop portal by a chain of asynchronous D-Bus requests.
 * bind() sends CreateSession, on_created() stores the session handle and sends BindShortcuts, and
 * on_bound() reports the granted trigger through `settled`; after that, Activated signals run
 * `on_press`. The GLib callbacks hold raw pointers to Session objects, so a session has to outlive
 * its subscriptions. An unbound session can therefore stay in the list, closed, until its pending
 * answer has come.
 */
#include "platform/shortcuts_portal.h"

#include <unistd.h>

#include <cctype>
#include <string>

namespace platform {

namespace {

constexpr const char* PORTAL_NAME = "org.freedesktop.portal.Desktop";
constexpr const char* PORTAL_PATH = "/org/freedesktop/portal/desktop";
constexpr const char* SHORTCUTS_INTERFACE = "org.freedesktop.portal.GlobalShortcuts";
// The one shortcut this application binds, as the desktop's dialog lists it.
constexpr const char* SHORTCUT_ID = "quick-add";
constexpr const char* SHORTCUT_DESCRIPTION = "Open Quick Add";
constexpr int OFFER_TIMEOUT_MS = 3000;

// Starts with one empty part, so back() is valid even for an empty chord. "ctrl+n" gives "ctrl"
// and "n"; "ctrl+" gives "ctrl" and an empty key, which portal_trigger() refuses.
std::vector<std::string> split_plus(std::string_view chord) {
    std::vector<std::string> parts(1);
    for (char c : chord) {
        if (c == '+') {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    return parts;
}

// Frees the error after copying its text, so the caller must not use it again.
std::string take_error(GError* error) {
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
}

// A text value of a results dictionary, whether sent as a string or an object path.
std::string lookup_text(GVariant* dict, const char* key) {
    // A null dictionary, an absent key and a value of another type all read as empty text.
    if (!dict) return "";
    GVariant* value = g_variant_lookup_value(dict, key, nullptr);
    if (!value) return "";
    std::string out;
    if (g_variant_is_of_type(value, G_VARIANT_TYPE_STRING) ||
        g_variant_is_of_type(value, G_VARIANT_TYPE_OBJECT_PATH)) {
        out = g_variant_get_string(value, nullptr);
    }
    g_variant_unref(value);
    return out;
}

}  // namespace

std::optional<std::string> portal_trigger(std::string_view chord) {
    auto parts = split_plus(chord);
    std::string out;
    // Stops before the last part, which is the key. Names are matched in lower case only, so
    // "Ctrl+n" yields none.
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        const std::string& m = parts[i];
        if (m == "ctrl") {
            out += "CTRL+";
        } else if (m == "alt") {
            out += "ALT+";
        } else if (m == "shift") {
            out += "SHIFT+";
        } else if (m == "super" || m == "meta") {
            out += "LOGO+";
        } else {
            return std::nullopt;
        }
    }
    const std::string& key = parts.back();
    // A single letter or digit is lowered, so "N" becomes "n". A longer key must be "space" or a
    // function key: "f12" becomes "F12", while "f0" and "f36" are refused. The limit of three
    // characters is checked before std::stoi, so the number has at most two digits and cannot
    // overflow.
    if (key.size() == 1 && std::isalnum(static_cast<unsigned char>(key[0]))) {
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(key[0])));
    } else if (key == "space") {
        out += "space";
    } else if (key.size() >= 2 && key.size() <= 3 && key[0] == 'f' &&
               key.find_first_not_of("0123456789", 1) == std::string::npos &&
               std::stoi(key.substr(1)) >= 1 && std::stoi(key.substr(1)) <= 35) {
        // Function keys are named F1 ... F35.
        out += "F" + key.substr(1);
    } else {
        return std::nullopt;
    }
    return out;
}

// State of one bind() call, from the first request until it is unbound. It is also the user data
// of the D-Bus callbacks, so its address must not change while they can run.
struct PortalShortcuts::Session {
    GDBusConnection* bus = nullptr;
    GCancellable* cancel = nullptr;
    // Kept as the caller wrote it, because unbind() compares it literally; `trigger` is the same
    // chord in the portal's form.
    std::string chord;
    std::string trigger;
    std::function<void()> on_press;
    std::function<void(ShortcutBinding)> settled;
    // False once unbound: nothing more reaches the application.
    bool open = true;
    // The session's object path, once the portal created it.
    std::string handle;
    // Points at the owner's counter, so tokens stay distinct across all of its sessions.
    unsigned* counter = nullptr;
    // For both subscriptions, 0 means not subscribed.
    guint response_subscription = 0;
    guint activated_subscription = 0;
    // What the pending request's answer leads to.
    void (*on_response)(Session&, guint32 code, GVariant* results) = nullptr;
};

namespace {

using Session = PortalShortcuts::Session;

// Increments before use: the first token of process 4242 is "priomark_4242_1". The process id and
// counter keep request paths on a shared connection apart.
std::string next_token(unsigned& counter) {
    return "priomark_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
}

// Delivers the outcome at most once, as the handler is taken out before it runs. The explicit null
// is needed because a moved-from std::function is not guaranteed to be empty. For a closed session
// the outcome is dropped.
void settle(Session& s, ShortcutBinding binding) {
    auto settled = std::move(s.settled);
    s.settled = nullptr;
    if (s.open && settled) settled(std::move(binding));
}

// May be called repeatedly. Clearing the subscription also lets bind() drop a closed session.
void stop_waiting(Session& s) {
    if (s.response_subscription) {
        g_dbus_connection_signal_unsubscribe(s.bus, s.response_subscription);
        s.response_subscription = 0;
    }
    s.on_response = nullptr;
}

// Sends Close without a callback, so nothing refers to the session afterwards. An empty handle
// means that the portal has not named a session yet.
void close_on_portal(Session& s) {
    if (s.handle.empty()) return;
    g_dbus_connection_call(s.bus, PORTAL_NAME, s.handle.c_str(), "org.freedesktop.portal.Session",
                           "Close", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr,
                           nullptr);
}

// Ends a session for good: no answer or press reaches the application any more.
void end_session(Session& s) {
    if (!s.open) return;
    s.open = false;
    // Clears the handler, so a failure has to go through settle() before end_session(), or the
    // application never hears of it.
    s.settled = nullptr;
    // The Response subscription is deliberately left alone: if CreateSession is still unanswered,
    // on_created() must run later to learn the handle and close the portal's session.
    if (s.activated_subscription) {
        g_dbus_connection_signal_unsubscribe(s.bus, s.activated_subscription);
        s.activated_subscription = 0;
    }
    close_on_portal(s);
}

// Sends one portal request whose answer arrives as the Response signal of a Request
// object; the signal is subscribed before the call so the answer cannot be missed.
void send_request(Session& s, const char* method, GVariant* parameters, const std::string& token,
                  void (*next)(Session&, guint32, GVariant*)) {
    // The portal derives the request path from the caller's unique name: ":1.42" becomes "1_42",
    // giving ".../request/1_42/" followed by the token. The same token must be in the request's
    // options as handle_token, or the signal arrives on another path.
    std::string sender = g_dbus_connection_get_unique_name(s.bus);
    if (!sender.empty() && sender[0] == ':') sender.erase(0, 1);
    for (char& c : sender) {
        if (c == '.') c = '_';
    }
    std::string request = std::string(PORTAL_PATH) + "/request/" + sender + "/" + token;
    s.on_response = next;
    s.response_subscription = g_dbus_connection_signal_subscribe(
        s.bus, PORTAL_NAME, "org.freedesktop.portal.Request", "Response", request.c_str(), nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
           GVariant* parameters, gpointer data) {
            auto& session = *static_cast<Session*>(data);
            // Read before stop_waiting() clears it. The old subscription must go before `next`
            // runs, because on_created() sends another request and stores a new subscription in
            // the same field.
            auto next = session.on_response;
            stop_waiting(session);
            guint32 code = 2;
            GVariant* results = nullptr;
            // "@a{sv}" hands over a reference to the results, so `next` may only borrow them; they
            // are released below.
            g_variant_get(parameters, "(u@a{sv})", &code, &results);
            if (next) next(session, code, results);
            if (results) g_variant_unref(results);
        },
        &s, nullptr);
    // The method reply carries only the request's path and is discarded; the real answer is the
    // Response signal. This callback matters just when the call itself fails.
    g_dbus_connection_call(
        s.bus, PORTAL_NAME, PORTAL_PATH, SHORTCUTS_INTERFACE, method, parameters,
        G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1, s.cancel,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            GError* error = nullptr;
            GVariant* reply =
                g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            if (reply) {
                g_variant_unref(reply);
                return;
            }
            // The destructor cancels calls and then frees the sessions, so `data` may already
            // dangle here and must not be touched.
            if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
                g_error_free(error);
                return;
            }
            // The call failed, so no answer is awaited any longer. The outcome is settled as
            // Unsupported before the session ends.
            auto& session = *static_cast<Session*>(data);
            stop_waiting(session);
            settle(session, {ShortcutBinding::State::Unsupported, "", take_error(error)});
            end_session(session);
        },
        &s);
}

// Final step of the chain. A nonzero code means no binding: 1 is the user's cancellation, anything
// else another ending. For a session unbound meanwhile, settle() and end_session() do nothing.
void on_bound(Session& s, guint32 code, GVariant* results) {
    if (code != 0) {
        settle(s, {ShortcutBinding::State::Refused, "",
                   code == 1 ? "the shortcut was not confirmed in the desktop's dialog"
                             : "the desktop ended the request"});
        end_session(s);
        return;
    }
    GVariant* shortcuts =
        results ? g_variant_lookup_value(results, "shortcuts", G_VARIANT_TYPE("a(sa{sv})"))
                : nullptr;
    // Stays empty only if our id is not in the list. A listed shortcut without a trigger
    // description holds "" and still counts as bound.
    std::optional<std::string> granted;
    if (shortcuts) {
        GVariantIter iter;
        g_variant_iter_init(&iter, shortcuts);
        const gchar* id = nullptr;
        GVariant* props = nullptr;
        // "&s" lends the id, while "@a{sv}" gives a new reference on every turn, hence the unref
        // inside the loop.
        while (g_variant_iter_next(&iter, "(&s@a{sv})", &id, &props)) {
            if (std::string_view(id) == SHORTCUT_ID && !granted) {
                granted = lookup_text(props, "trigger_description");
            }
            g_variant_unref(props);
        }
        g_variant_unref(shortcuts);
    }
    if (!granted) {
        settle(s, {ShortcutBinding::State::Refused, "", "the desktop bound no shortcut"});
        end_session(s);
        return;
    }
    settle(s, {ShortcutBinding::State::Bound, *granted, ""});
}

void on_created(Session& s, guint32 code, GVariant* results) {
    // The handle is stored before `open` is checked, since closing a session that was unbound
    // early needs it.
    s.handle = lookup_text(results, "session_handle");
    if (!s.open) {
        // Unbound while the session was being created.
        close_on_portal(s);
        return;
    }
    if (code != 0 || s.handle.empty()) {
        settle(s, {ShortcutBinding::State::Refused, "", "the desktop did not open a session"});
        end_session(s);
        return;
    }
    GVariantBuilder props;
    g_variant_builder_init(&props, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&props, "{sv}", "description",
                          g_variant_new_string(SHORTCUT_DESCRIPTION));
    g_variant_builder_add(&props, "{sv}", "preferred_trigger",
                          g_variant_new_string(s.trigger.c_str()));
    GVariantBuilder list;
    g_variant_builder_init(&list, G_VARIANT_TYPE("a(sa{sv})"));
    g_variant_builder_add(&list, "(sa{sv})", SHORTCUT_ID, &props);
    // A fresh token gives this request its own path, separate from that of CreateSession.
    std::string token = next_token(*s.counter);
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    send_request(s, "BindShortcuts",
                 g_variant_new("(oa(sa{sv})sa{sv})", s.handle.c_str(), &list, "", &options), token,
                 on_bound);
}

}  // namespace

// Takes its own reference to the connection, so the caller may release theirs.
PortalShortcuts::PortalShortcuts(GDBusConnection* bus)
    : bus_(static_cast<GDBusConnection*>(g_object_ref(bus))), cancel_(g_cancellable_new()) {}

PortalShortcuts::~PortalShortcuts() {
    // Cancelling comes first, so calls still in flight finish as cancelled and leave the sessions
    // alone. Each session is then closed and its remaining subscription removed, before the vector
    // frees it.
    g_cancellable_cancel(cancel_);
    for (auto& s : sessions_) {
        close(*s);
        stop_waiting(*s);
    }
    // The sessions' Close calls go out before the connection may be dropped.
    (void)g_dbus_connection_flush_sync(bus_, nullptr, nullptr);
    g_object_unref(cancel_);
    g_object_unref(bus_);
}

// Reads the interface's version property and looks only at whether that succeeds, not at the
// number. It blocks for up to three seconds.
bool PortalShortcuts::offered(GDBusConnection* bus) {
    if (!bus) return false;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, PORTAL_NAME, PORTAL_PATH, "org.freedesktop.DBus.Properties", "Get",
        g_variant_new("(ss)", SHORTCUTS_INTERFACE, "version"), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, OFFER_TIMEOUT_MS, nullptr, nullptr);
    if (!reply) return false;
    g_variant_unref(reply);
    return true;
}

ShortcutBinding PortalShortcuts::bind(std::string_view chord, std::function<void()> on_press,
                                      std::function<void(ShortcutBinding)> settled) {
    // An unreadable chord is refused before anything changes: the current binding stays, and
    // `settled` is not called.
    auto trigger = portal_trigger(chord);
    if (!trigger) return {ShortcutBinding::State::Refused, "", "the key chord cannot be read"};
    // One chord at a time: a new one replaces the session of the old.
    for (auto& s : sessions_) close(*s);
    // Sessions that no request or signal can still reach are dropped.
    std::erase_if(sessions_, [](const std::unique_ptr<Session>& s) {
        return !s->open && !s->response_subscription;
    });
    // Allocated on its own because the callbacks keep `&s`; the vector may move its pointers
    // without moving the session.
    auto owned = std::make_unique<Session>();
    Session& s = *owned;
    sessions_.push_back(std::move(owned));
    s.bus = bus_;
    s.cancel = cancel_;
    s.counter = &counter_;
    s.chord = std::string(chord);
    s.trigger = *trigger;
    s.on_press = std::move(on_press);
    s.settled = std::move(settled);
    // Subscribed ahead of the requests so that no early press is lost once the handle is known.
    s.activated_subscription = g_dbus_connection_signal_subscribe(
        bus_, PORTAL_NAME, SHORTCUTS_INTERFACE, "Activated", PORTAL_PATH, nullptr,
        G_DBUS_SIGNAL_FLAGS_NONE,
        [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
           GVariant* parameters, gpointer data) {
            auto& session = *static_cast<Session*>(data);
            const gchar* handle = nullptr;
            const gchar* id = nullptr;
            g_variant_get(parameters, "(&o&sta{sv})", &handle, &id, nullptr, nullptr);
            // The signal comes from the portal's shared object, so the handle and id must both
            // match. Until on_created() stores a handle, nothing matches.
            if (session.open && session.handle == handle && std::string_view(id) == SHORTCUT_ID &&
                session.on_press) {
                session.on_press();
            }
        },
        &s, nullptr);

    // The first token names the request, the second the session to be created.
    std::string token = next_token(counter_);
    std::string session_token = next_token(counter_);
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    g_variant_builder_add(&options, "{sv}", "session_handle_token",
                          g_variant_new_string(session_token.c_str()));
    send_request(s, "CreateSession", g_variant_new("(a{sv})", &options), token, on_created);
    return {ShortcutBinding::State::Pending, "", ""};
}

// Needs the same spelling that bind() was given: "meta+n" does not unbind "super+n", though both
// have the same trigger.
void PortalShortcuts::unbind(std::string_view chord) {
    for (auto& s : sessions_) {
        if (s->open && s->chord == chord) close(*s);
    }
}

// Leaves the session in `sessions_`, as a late Response may still need it; the next successful
// parse in bind(), or the destructor, removes it.
void PortalShortcuts::close(Session& s) {
    end_session(s);
}

}  // namespace platform

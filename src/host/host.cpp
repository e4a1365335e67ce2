#include "host/host.h"

#include <JavaScriptCore/JSBase.h>
#include <dlfcn.h>
#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <filesystem>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app_context.h"
#include "app_shell/navigation.h"
#include "app_shell/shell.h"
#include "app_shell/window.h"
#include "commands/dispatcher.h"
#include "core/json_text.h"
#include "host/bridge_script.h"
#include "host/main_thread.h"
#include "host/rendering_egl.h"
#include "host/shell_gtk.h"
#include "logging.h"
#include "package_identity.h"
#include "platform/rendering.h"
#include "pro/account.h"
#include "runtime/runtime.h"
#include "startup/window_state.h"
#include "updater/updater.h"
#include "vault_roots.h"

namespace host {

namespace {

constexpr std::size_t CONTEXT_STACK_BYTES = 8388608;
// A page can send at most this much JSON in one call.
constexpr std::size_t MAX_CALL_BYTES = 64u << 20;

#ifdef PRIOMARK_DEVELOPMENT
constexpr bool DEVELOPMENT = true;
#else
constexpr bool DEVELOPMENT = false;
#endif

struct Context {
    std::string csp;
    std::string start_url;
};

struct Host {
    Options options;
    Context context;
    GtkApplication* app = nullptr;
    GtkWindow* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitWebContext* web_context = nullptr;
    std::string token;
    guint late_trim = 0;
};

Host* HOST = nullptr;

[[noreturn]] void fatal(const std::string& message) {
    logging::write_line("PANIC", message);
    std::exit(101);
}

// Builds the application context; runs on its own thread with an 8 MiB stack.
Context build_context() {
    Context context;
    context.csp = app_context::content_security_policy(DEVELOPMENT);
    context.start_url = DEVELOPMENT ? "http://localhost:5173/" : app_context::START_URL;
    // Decompressing the page once here proves the embedded table is intact.
    if (!DEVELOPMENT && !app_context::lookup_asset("/index.html")) {
        throw std::runtime_error("the embedded web UI is missing");
    }
    return context;
}

Context build_context_on_thread() {
    struct Job {
        Context context;
        bool panicked = false;
    } job;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, CONTEXT_STACK_BYTES);
    pthread_t thread;
    int rc = pthread_create(
        &thread, &attr,
        [](void* data) -> void* {
            auto* j = static_cast<Job*>(data);
            pthread_setname_np(pthread_self(), "context-build");
            try {
                j->context = build_context();
            } catch (...) {
                j->panicked = true;
            }
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(rc));
        std::exit(101);
    }
    pthread_join(thread, nullptr);
    if (job.panicked) {
        std::fprintf(stderr, "the generated application context panicked during creation\n");
        std::exit(101);
    }
    return job.context;
}

std::string random_token() {
    gchar* uuid = g_uuid_string_random();
    gchar* second = g_uuid_string_random();
    std::string token = std::string(uuid) + second;
    g_free(uuid);
    g_free(second);
    return token;
}

// ---- Window control -------------------------------------------------------------

class GtkWindowControl final : public app_shell::WindowControl {
public:
    pm::Status minimize(void*) override {
        if (!HOST->window) return pm::err("The window is not available.");
        gtk_window_iconify(HOST->window);
        return pm::ok();
    }
    pm::Result<bool> is_maximized(void*) override {
        if (!HOST->window) return pm::err("The window is not available.");
        return static_cast<bool>(gtk_window_is_maximized(HOST->window));
    }
    pm::Status set_maximized(void*, bool maximized) override {
        if (!HOST->window) return pm::err("The window is not available.");
        if (maximized) {
            gtk_window_maximize(HOST->window);
        } else {
            gtk_window_unmaximize(HOST->window);
        }
        return pm::ok();
    }
    bool main_visible() override {
        return HOST->window && gtk_widget_get_visible(GTK_WIDGET(HOST->window));
    }
    pm::Status show_main() override {
        if (!HOST->window) return pm::err("The window is not available.");
        gtk_widget_show(GTK_WIDGET(HOST->window));
        gtk_window_deiconify(HOST->window);
        gtk_window_present(HOST->window);
        return pm::ok();
    }
    pm::Status hide_main() override {
        if (!HOST->window) return pm::err("The window is not available.");
        gtk_widget_hide(GTK_WIDGET(HOST->window));
        return pm::ok();
    }
    pm::Status start_drag(void*) override {
        if (!HOST->window) return pm::err("The window is not available.");
        GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(HOST->window));
        GdkSeat* seat = gdk_display_get_default_seat(display);
        GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
        if (!pointer) return pm::err("No pointer is available to move the window.");
        gint x = 0, y = 0;
        gdk_device_get_position(pointer, nullptr, &x, &y);
        gtk_window_begin_move_drag(HOST->window, 1, x, y, GDK_CURRENT_TIME);
        return pm::ok();
    }
    pm::Status set_opacity(void*, double alpha) override {
        if (!HOST->window) return pm::err("The window is not available.");
        GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(HOST->window));
        if (!gdk_screen_is_composited(screen) || !gdk_screen_get_rgba_visual(screen)) {
            return pm::err("Window transparency is not available on this display.");
        }
        gtk_widget_set_opacity(GTK_WIDGET(HOST->window), alpha);
        return pm::ok();
    }
    // Callable from any thread: the quit fallback ends the loop from its own thread.
    void quit() override {
        post_to_main([] {
            if (HOST->app) g_application_quit(G_APPLICATION(HOST->app));
        });
    }
    void emit(std::string_view event) override {
        nlohmann::json name = std::string(event);
        std::string script =
            "window.__PRIOMARK_BRIDGE__ && window.__PRIOMARK_BRIDGE__.emit(" + name.dump() + ")";
        post_to_main([script = std::move(script)] {
            if (!HOST->view) return;
            webkit_web_view_evaluate_javascript(HOST->view, script.c_str(), -1, nullptr, nullptr,
                                                nullptr, nullptr, nullptr);
        });
    }
};

GtkWindowControl WINDOW_CONTROL;

// ---- Asset scheme ---------------------------------------------------------------

void serve_asset(WebKitURISchemeRequest* request, gpointer) {
    const char* path = webkit_uri_scheme_request_get_path(request);
    auto asset = app_context::lookup_asset(path ? path : "/");
    if (!asset) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND,
                                            "The embedded web UI is missing.");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    auto* owned = new std::string(std::move(asset->body));
    GBytes* bytes = g_bytes_new_with_free_func(
        owned->data(), owned->size(), [](gpointer p) { delete static_cast<std::string*>(p); },
        owned);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_content_type(response, asset->content_type.c_str());
    webkit_uri_scheme_response_set_status(response, 200, "OK");
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    soup_message_headers_append(headers, "Content-Security-Policy", HOST->context.csp.c_str());
    soup_message_headers_append(headers, "Content-Type", asset->content_type.c_str());
    soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
    webkit_uri_scheme_response_set_http_headers(response, headers);
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// ---- Navigation guard -----------------------------------------------------------

gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                       WebKitPolicyDecisionType type, gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
        auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
        WebKitNavigationAction* action =
            webkit_navigation_policy_decision_get_navigation_action(navigation);
        WebKitURIRequest* request = webkit_navigation_action_get_request(action);
        const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
        if (!uri || !app_shell::navigation_allowed(uri, DEVELOPMENT)) {
            webkit_policy_decision_ignore(decision);
            return TRUE;
        }
    }
    return FALSE;
}

GtkWidget* refuse_new_view(WebKitWebView*, WebKitNavigationAction*, gpointer) {
    return nullptr;
}

// ---- Command bridge -------------------------------------------------------------

using commands::reply_text;

// An answer of this size or more is a part of a folder's read, or as large: once such
// answers stop, what they left behind is collected and given back (see
// trim_when_answers_stop). A part of a few hundred files is a few hundred kilobytes, less
// where only the text after a file's frontmatter is sent.
constexpr std::size_t LARGE_REPLY_BYTES = std::size_t{1} << 17;

// The script engine WebKit makes the page's messages and replies in, in this process.
JSGlobalContextRef reply_engine() {
    if (!HOST->view) return nullptr;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    JSGlobalContextRef engine = webkit_web_view_get_javascript_global_context(HOST->view);
    G_GNUC_END_IGNORE_DEPRECATIONS
    return engine;
}

// Collects the replies' texts that the engine still holds, at once. That goes through a
// function its library exports without declaring it in a public header; where the library
// lacks it, the engine is only told that garbage is waiting.
void collect_reply_texts_now() {
    using CollectNow = void (*)(JSContextRef);
    static const auto collect_now = reinterpret_cast<CollectNow>(
        dlsym(RTLD_DEFAULT, "JSSynchronousGarbageCollectForDebugging"));
    JSGlobalContextRef engine = reply_engine();
    if (!engine) return;
    if (collect_now) {
        collect_now(engine);
    } else {
        JSGarbageCollect(engine);
    }
}

// A reply's text lives on in that engine until it next collects. Between the parts of a
// read it needs no help: a few parts are more than the engine lets a cycle allocate, so
// making the later ones collects the earlier. (Collecting after each answer as well doubled the
// collections on the main thread, where the answers are handed over.) But once the answers
// stop, an idle window may not collect for many seconds. Building large answers also leaves
// megabytes free in the allocator's per-thread pools, and more is let go after the answers
// were handed over: the records of a read taken apart on other threads, the engine's copies
// once collected. One collection and trim, once no large answer has come for a moment,
// returns all of it to the system instead of leaving it with the idle app.
constexpr guint LATE_TRIM_MS = 2000;

void trim_when_answers_stop() {
    if (HOST->late_trim != 0) g_source_remove(HOST->late_trim);
    HOST->late_trim = g_timeout_add(
        LATE_TRIM_MS,
        [](gpointer) -> gboolean {
            HOST->late_trim = 0;
            collect_reply_texts_now();
            malloc_trim(0);
            return G_SOURCE_REMOVE;
        },
        nullptr);
}

// One call's reply channel. Whatever path the call takes (a command body, a dialog, a
// refusal), the page gets exactly one answer: a second answer is dropped, and a call whose
// handler lets go of the channel without answering is answered with an error.
class PendingReply {
public:
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* js)
        : reply_(webkit_script_message_reply_ref(reply)), js_(JSC_CONTEXT(g_object_ref(js))) {}
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;
    ~PendingReply() {
        if (!sent_.load()) send(reply_text(pm::err("The command ended without an answer.")));
    }

    // Callable from any thread; the answer is handed to the page on the main thread.
    void send(std::string text) {
        if (sent_.exchange(true)) return;
        // Sent as ASCII, with \u escapes for the rest: one character past ASCII anywhere
        // turns the whole answer into a two-byte engine string, converted, copied and
        // carried at twice the size; a large answer then reaches the page about three times
        // slower. The page reads the same value either way. Done here, off the main thread.
        text = json_text::ascii_only(std::move(text));
        WebKitScriptMessageReply* reply = reply_;
        JSCContext* js = js_;
        post_to_main([reply, js, text = std::move(text)]() mutable {
            // Handed over as bytes with their length: the C-string form measures the text
            // again and converts it through UTF-16, which costs tens of milliseconds on a
            // large answer. The bytes own the text for as long as the engine keeps them.
            auto* owned = new std::string(std::move(text));
            const bool large = owned->size() >= LARGE_REPLY_BYTES;
            GBytes* bytes = g_bytes_new_with_free_func(
                owned->data(), owned->size(),
                [](gpointer data) { delete static_cast<std::string*>(data); }, owned);
            JSCValue* value = jsc_value_new_string_from_bytes(js, bytes);
            g_bytes_unref(bytes);
            webkit_script_message_reply_return_value(reply, value);
            g_object_unref(value);
            webkit_script_message_reply_unref(reply);
            g_object_unref(js);
            if (large) trim_when_answers_stop();
        });
    }

private:
    WebKitScriptMessageReply* reply_;
    JSCContext* js_;
    std::atomic<bool> sent_{false};
};

bool from_app_page() {
    const char* uri = HOST->view ? webkit_web_view_get_uri(HOST->view) : nullptr;
    if (!uri) return false;
    std::string origin =
        DEVELOPMENT ? "http://localhost:5173/" : std::string(app_context::ORIGIN) + "/";
    return std::strncmp(uri, origin.c_str(), origin.size()) == 0;
}

// Where one call's answer goes: the page's reply.
using Answer = commands::Reply;

void show_message_dialog(const commands::Json& args, Answer answer);

struct Call {
    std::string name;
    commands::Json args;
};

// Reads one call the page posted: a JSON text {token, cmd, args}.
pm::Result<Call> read_call(JSCValue* value) {
    if (!from_app_page()) return pm::err("Commands are only accepted from the app's own page.");
    if (!jsc_value_is_string(value)) return pm::err("A command call must be a JSON text.");
    char* raw = jsc_value_to_string(value);
    std::string text(raw ? raw : "");
    g_free(raw);
    if (text.size() > MAX_CALL_BYTES) return pm::err("The command's arguments are too large.");

    // Read with sorted keys: an object kept in insertion order checks every earlier key for
    // each new one, so a call with very many keys would take time growing with their square.
    // The arguments are only looked up by key.
    nlohmann::json call;
    try {
        call = nlohmann::json::parse(text);
    } catch (const nlohmann::json::parse_error& e) {
        // The reader's own text quotes the input, which may hold anything the page sent.
        if (std::strstr(e.what(), "surrogate")) {
            return pm::err(
                "A command call must be valid JSON: a text holds an unpaired surrogate.");
        }
        return pm::err("A command call must be valid JSON.");
    }
    if (!call.is_object()) return pm::err("A command call must be a JSON object.");
    auto token = call.find("token");
    if (token == call.end() || !token->is_string() || token->get<std::string>() != HOST->token) {
        return pm::err("Commands are only accepted from the app's own page.");
    }
    auto cmd = call.find("cmd");
    if (cmd == call.end() || !cmd->is_string()) return pm::err("A command call needs a name.");
    Call out{cmd->get<std::string>(), commands::Json::object()};
    if (auto args = call.find("args"); args != call.end() && !args->is_null()) {
        out.args = TRY(commands::call_arguments(out.name, *args));
    }
    return out;
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                           WebKitScriptMessageReply* reply, gpointer) {
    auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value));
    Answer answer = [pending](pm::Result<commands::Answer> result) {
        pending->send(reply_text(std::move(result), commands::Texts::After));
    };
    auto call = read_call(value);
    if (!call.ok()) {
        answer(call.take_error());
        return TRUE;
    }
    std::string name = std::move(call->name);
    commands::Json args = std::move(call->args);

    if (name.rfind("plugin:", 0) == 0) {
        if (name == "plugin:dialog|message") {
            show_message_dialog(args, std::move(answer));
        } else {
            answer(pm::err(name + " not allowed"));
        }
        return TRUE;
    }
    // Every command takes one object of named arguments; anything else is refused before
    // a body runs (an unknown name still gets the not-found text).
    if (!args.is_object() && commands::table().find(name)) {
        answer(pm::err("invalid args for command `" + name +
                       "`: the arguments must be a JSON object"));
        return TRUE;
    }
    commands::CallContext context;
    context.window = HOST->window;
    commands::dispatch(commands::table(), name, std::move(args), context, std::move(answer));
    return TRUE;
}

// ---- Message box ----------------------------------------------------------------

struct MessageBox {
    std::string message;
    std::string title;
    GtkMessageType type = GTK_MESSAGE_INFO;
    // Button labels with their response ids; the cancelling button comes first, so that
    // closing the box answers its label.
    std::vector<std::pair<std::string, int>> buttons;
};

pm::Result<MessageBox> read_message_box(const commands::Json& args) {
    commands::Args reader("message", args);
    MessageBox box;
    box.message = TRY(reader.string("message"));
    box.title = TRY(reader.optional_string("title")).value_or(app_context::PRODUCT_NAME);

    std::string kind = TRY(reader.optional_string("kind")).value_or("info");
    if (kind == "info") {
        box.type = GTK_MESSAGE_INFO;
    } else if (kind == "warning") {
        box.type = GTK_MESSAGE_WARNING;
    } else if (kind == "error") {
        box.type = GTK_MESSAGE_ERROR;
    } else {
        return pm::err(reader.failure(
            "kind", "unknown variant `" + kind + "`, expected one of `info`, `warning`, `error`"));
    }

    auto spec = args.is_object() ? args.find("buttons") : args.end();
    if (spec == args.end() || spec->is_null()) {
        box.buttons = {{"Ok", GTK_RESPONSE_OK}};
        return box;
    }
    auto bad_buttons = [&] {
        return pm::err(reader.failure(
            "buttons",
            "expected one of `Ok`, `OkCancel`, `YesNo`, `YesNoCancel`, or an object with one "
            "key `OkCustom` (one label), `OkCancelCustom` (two labels) or `YesNoCancelCustom` "
            "(three labels)"));
    };
    if (spec->is_string()) {
        std::string set = spec->get<std::string>();
        if (set == "Ok")
            box.buttons = {{"Ok", GTK_RESPONSE_OK}};
        else if (set == "OkCancel")
            box.buttons = {{"Cancel", GTK_RESPONSE_CANCEL}, {"Ok", GTK_RESPONSE_OK}};
        else if (set == "YesNo")
            box.buttons = {{"No", GTK_RESPONSE_NO}, {"Yes", GTK_RESPONSE_YES}};
        else if (set == "YesNoCancel")
            box.buttons = {{"Cancel", GTK_RESPONSE_CANCEL},
                           {"No", GTK_RESPONSE_NO},
                           {"Yes", GTK_RESPONSE_YES}};
        else
            return bad_buttons();
        return box;
    }
    if (!spec->is_object() || spec->size() != 1) return bad_buttons();
    const std::string& set = spec->begin().key();
    const commands::Json& value = spec->begin().value();
    std::vector<std::string> labels;
    if (value.is_string()) labels.push_back(value.get<std::string>());
    if (value.is_array()) {
        for (const auto& item : value) {
            if (!item.is_string()) return bad_buttons();
            labels.push_back(item.get<std::string>());
        }
    }
    if (set == "OkCustom" && labels.size() == 1) {
        box.buttons = {{labels[0], GTK_RESPONSE_OK}};
    } else if (set == "OkCancelCustom" && labels.size() == 2) {
        box.buttons = {{labels[1], GTK_RESPONSE_CANCEL}, {labels[0], GTK_RESPONSE_OK}};
    } else if (set == "YesNoCancelCustom" && labels.size() == 3) {
        box.buttons = {{labels[2], GTK_RESPONSE_CANCEL},
                       {labels[1], GTK_RESPONSE_NO},
                       {labels[0], GTK_RESPONSE_YES}};
    } else {
        return bad_buttons();
    }
    return box;
}

// Shows a native message box parented to `main` and answers the chosen button's label.
void show_message_dialog(const commands::Json& args, Answer answer) {
    auto read = read_message_box(args);
    if (!read.ok()) {
        answer(read.take_error());
        return;
    }
    struct Pending {
        MessageBox box;
        Answer answer;
    };
    auto* pending = new Pending{std::move(*read), std::move(answer)};
    GtkWidget* dialog =
        gtk_message_dialog_new(HOST->window, GTK_DIALOG_MODAL, pending->box.type, GTK_BUTTONS_NONE,
                               "%s", pending->box.message.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), pending->box.title.c_str());
    for (const auto& [label, id] : pending->box.buttons) {
        // The page's labels are plain text: an underscore is shown, not a mnemonic.
        GtkWidget* button = gtk_dialog_add_button(GTK_DIALOG(dialog), label.c_str(), id);
        gtk_button_set_use_underline(GTK_BUTTON(button), FALSE);
    }
    // Return confirms, as in the system's own alerts; Escape or closing cancels.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), pending->box.buttons.back().second);
    g_signal_connect(dialog, "response", G_CALLBACK(+[](GtkDialog* d, int response, gpointer data) {
                         auto* p = static_cast<Pending*>(data);
                         // Closing the box counts as its cancelling button, else its only one.
                         std::string chosen = p->box.buttons.front().first;
                         for (const auto& [label, id] : p->box.buttons) {
                             if (id == response) chosen = label;
                         }
                         p->answer(commands::Json(chosen));
                         delete p;
                         gtk_widget_destroy(GTK_WIDGET(d));
                     }),
                     pending);
    gtk_widget_show(dialog);
}

// ---- Window and view ------------------------------------------------------------

// Closing only hides the window, so the page keeps its state; its place is remembered.
gboolean hide_on_close(GtkWidget*, GdkEvent*, gpointer) {
    app_shell::handle_close_request();
    return TRUE;
}

void print_when_loaded(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    std::printf("page-ready %s\n", webkit_web_view_get_uri(view));
    std::fflush(stdout);
    g_signal_handlers_disconnect_by_func(view, reinterpret_cast<gpointer>(print_when_loaded),
                                         nullptr);
}

WebKitWebView* automation_view(WebKitAutomationSession*, gpointer) {
    return HOST->view;
}

void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, app_context::PRODUCT_NAME);
    webkit_application_info_set_version(info, 1, 1, 2);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(automation_view), nullptr);
}

// What the web view keeps (local storage, IndexedDB) lives in the data folder, beside the
// app's other state; what it can rebuild (HTTP and shader caches) lives in the user's cache
// folder, where cleaners expect it.
std::filesystem::path cache_dir() {
    return std::filesystem::path(g_get_user_cache_dir()) / app_context::IDENTIFIER;
}

WebKitWebView* create_view(const std::filesystem::path& data_dir) {
    std::string storage = (data_dir / "webview").string();
    std::string cache = cache_dir().string();
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", storage.c_str(), "base-cache-directory", cache.c_str(), nullptr);
    HOST->web_context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);

    if (HOST->options.automation) {
        // Only a start made for a test driver listens for automation.
        webkit_web_context_set_automation_allowed(HOST->web_context, TRUE);
        g_signal_connect(HOST->web_context, "automation-started", G_CALLBACK(on_automation_started),
                         nullptr);
    }
    webkit_web_context_register_uri_scheme(HOST->web_context, app_context::SCHEME, serve_asset,
                                           nullptr, nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(HOST->web_context);
    webkit_security_manager_register_uri_scheme_as_secure(security, app_context::SCHEME);
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, app_context::SCHEME);

    WebKitUserContentManager* content = webkit_user_content_manager_new();
    std::string script = BRIDGE_SCRIPT;
    script.replace(script.find("@TOKEN@"), 7, HOST->token);
    std::string allowed_origin =
        DEVELOPMENT ? "http://localhost/*" : std::string(app_context::ORIGIN) + "/*";
    const char* allow_list[] = {allowed_origin.c_str(), nullptr};
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow_list, nullptr);
    webkit_user_content_manager_add_script(content, user_script);
    webkit_user_script_unref(user_script);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "priomark",
                                                                           nullptr);
    g_signal_connect(content, "script-message-with-reply-received::priomark",
                     G_CALLBACK(on_script_message), nullptr);

    auto* view = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", HOST->web_context, "user-content-manager", content,
        "is-controlled-by-automation", HOST->options.automation ? TRUE : FALSE, nullptr));
    g_object_unref(content);

    WebKitSettings* settings = webkit_web_view_get_settings(view);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, DEVELOPMENT);
    webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
    // Where GL is only emulated on the processor, the page is painted straight into the
    // window's buffer instead of being composed from GL layers. It then paints and starts
    // faster, and its process leaves the GL driver and the layers' textures out (about
    // 90 MiB here). The page needs no 3D transforms or WebGL, the only things this loses.
    if (platform::only_software_rendering(rendering_device_extensions())) {
        webkit_settings_set_hardware_acceleration_policy(settings,
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        logging::write_line("INFO", "This machine draws in software: the page is not composited.");
    }

    const auto& bg = app_context::MAIN_WINDOW.background;
    GdkRGBA color{bg[0] / 255.0, bg[1] / 255.0, bg[2] / 255.0, bg[3] / 255.0};
    webkit_web_view_set_background_color(view, &color);

    g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
    g_signal_connect(view, "create", G_CALLBACK(refuse_new_view), nullptr);
    if (HOST->options.print_ready) {
        g_signal_connect(view, "load-changed", G_CALLBACK(print_when_loaded), nullptr);
    }
    return view;
}

void create_window(const std::filesystem::path& data_dir) {
    const auto& config = app_context::MAIN_WINDOW;
    GtkWidget* window = gtk_application_window_new(HOST->app);
    HOST->window = GTK_WINDOW(window);
    gtk_window_set_title(HOST->window, config.title);
    gtk_window_set_default_size(HOST->window, config.width, config.height);
    GdkGeometry hints{};
    hints.min_width = config.min_width;
    hints.min_height = config.min_height;
    gtk_window_set_geometry_hints(HOST->window, nullptr, &hints, GDK_HINT_MIN_SIZE);
    // The page draws its own title bar, so the window has one and only one.
    gtk_window_set_decorated(HOST->window, FALSE);

    GtkCssProvider* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, "window { background-color: #141415; }", -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
    g_signal_connect(window, "delete-event", G_CALLBACK(hide_on_close), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer) {
                         HOST->window = nullptr;
                         HOST->view = nullptr;
                     }),
                     nullptr);

    HOST->view = create_view(data_dir);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(HOST->view));
    webkit_web_view_load_uri(HOST->view, HOST->context.start_url.c_str());
    // Realised but not yet shown, so the remembered place applies before it appears.
    gtk_widget_realize(window);
}

// The setup step: log, data folder, approved vault folders.
pm::Result<std::filesystem::path> setup() {
    logging::init();
    std::filesystem::path data_dir = TRY(package_identity::local_data_dir());
    vault_roots::init(data_dir / "vault-roots.json");
    platform::set_dialogs(&gtk_dialogs());
    app_shell::set_window_control(&WINDOW_CONTROL);
    startup::set_window_state_path(data_dir / "window-state.json");
    install_shell_services();
    return data_dir;
}

// The shell's part of the setup step, in order: the Quick Add chord (the tray shows
// whether it was taken), the tray, the title-bar buttons, the key commands and the
// window's remembered place.
pm::Status setup_shell() {
    app_shell::set_quick_add_registered(
        app_shell::register_quick_add_chord(app_shell::DEFAULT_CHORD));
    TRY(setup_tray_menu());
    if (HOST->window) app_shell::hide_traffic_lights();
    TRY(setup_app_menu(HOST->app));
    startup::apply_window_size();
    // Revocations queued by an earlier sign-out are sent again in the background.
    runtime::spawn_blocking([] { pro::retry_pending_revokes_at_startup(); });
    return pm::ok();
}

void on_activate(GtkApplication*, gpointer) {
    if (HOST->window) {
        // A later launch handed over: show the running window.
        (void)WINDOW_CONTROL.show_main();
        return;
    }
    auto data_dir = setup();
    if (!data_dir.ok()) fatal("Failed to setup app: " + data_dir.error());
    create_window(*data_dir);
    auto shell = setup_shell();
    if (!shell.ok()) fatal("Failed to setup app: " + shell.error());
    gtk_widget_show_all(GTK_WIDGET(HOST->window));
}

// ---- Restart after an update ----------------------------------------------------

std::mutex RESTART_LOCK;
std::optional<std::string> RESTART_BINARY;

// Runs on the update's worker: the usual quit sequence ends the loop (the page finishes
// its writes first), and `run` then starts the new binary in this process's place. The
// command never answers.
void restart_after_quit(const std::filesystem::path& binary) {
    {
        std::lock_guard lock(RESTART_LOCK);
        RESTART_BINARY = binary.string();
    }
    post_to_main([] { app_shell::request_quit(); });
    std::promise<void> never;
    never.get_future().wait();
}

std::optional<std::string> restart_binary() {
    std::lock_guard lock(RESTART_LOCK);
    return RESTART_BINARY;
}

// Replaces this process with the new binary. The single-instance name is given up first
// and the bus has confirmed it, so the new process becomes the running instance instead
// of handing over to this one.
void exec_new_binary(std::string binary) {
    if (GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr)) {
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "ReleaseName", g_variant_new("(s)", app_context::IDENTIFIER), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (reply) g_variant_unref(reply);
        g_object_unref(bus);
    }
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    char* argv[] = {binary.data(), nullptr};
    execv(binary.c_str(), argv);
    std::fprintf(stderr, "the updated app could not be started: %s\n", std::strerror(errno));
}

}  // namespace

GtkWindow* main_window() {
    return HOST ? HOST->window : nullptr;
}

// Ends the web view before the process does. Dropping the last reference to the web
// context shuts its helper processes down in order, which writes out local storage that
// is still held in memory; a plain exit could lose the last settings the page saved.
void tear_down() {
    if (HOST->window) gtk_widget_destroy(GTK_WIDGET(HOST->window));
    if (HOST->web_context) {
        g_object_unref(HOST->web_context);
        HOST->web_context = nullptr;
    }
    // Let the closing messages to the helper processes go out; bounded, so a busy
    // source cannot hold the exit.
    for (int i = 0; i < 100 && g_main_context_iteration(nullptr, FALSE); ++i) {
    }
}

// Buffers from this size up are mapped on their own and go back to the system when freed.
// A folder's read is written into texts of several megabytes on worker threads; by default
// the allocator raises this size once the first such buffer is freed, so the later ones
// come from those threads' heaps and stay with the idle app.
constexpr int OWN_MAPPING_BYTES = 256 * 1024;

int run(int argc, char** argv) {
    mallopt(M_MMAP_THRESHOLD, OWN_MAPPING_BYTES);
    static Host host_state;
    HOST = &host_state;
    // The app takes no command line of its own. Test drivers start it with --automation
    // (WebKitWebDriver passes the capability's arguments as given); the launch benchmark
    // starts it with --print-ready. A normal start has neither.
    for (int i = 1; i < argc; ++i) {
        // The updater starts a downloaded binary this way to prove it runs.
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s %s\n", app_context::PRODUCT_NAME, app_context::running_version().c_str());
            return 0;
        }
        if (std::strcmp(argv[i], "--automation") == 0) HOST->options.automation = true;
        if (std::strcmp(argv[i], "--print-ready") == 0) HOST->options.print_ready = true;
    }
    // WebAssembly is off in the page: no code of the app needs it. WebKitGTK has no view
    // setting for it and its policy check lets WebAssembly compile, so the engine's own
    // switch is set before any web process starts; those processes inherit it, the
    // programs the app starts do not (process.cpp).
    g_setenv(app_context::WEBASSEMBLY_SWITCH, "false", TRUE);
    HOST->context = build_context_on_thread();
    HOST->token = random_token();
    // The window's class names the desktop entry, com.priomarkai.dedu.desktop.
    g_set_prgname(app_context::IDENTIFIER);
    updater::register_updater(updater::plugins());
    updater::set_restarter(restart_after_quit);

    if (!gtk_init_check(nullptr, nullptr)) {
        const char* display = std::getenv("DISPLAY");
        fatal(std::string("error while building ") + app_context::PRODUCT_NAME +
              ": cannot open display: " + (display ? display : ""));
    }
    // Set once the toolkit is up: its start-up sets the class from the program name.
    gdk_set_program_class(app_context::IDENTIFIER);
    gtk_window_set_default_icon_name(app_context::IDENTIFIER);
    HOST->app = gtk_application_new(app_context::IDENTIFIER, G_APPLICATION_DEFAULT_FLAGS);
    g_signal_connect(HOST->app, "activate", G_CALLBACK(on_activate), nullptr);
    char* plain_argv[] = {argv[0], nullptr};
    int status = g_application_run(G_APPLICATION(HOST->app), 1, plain_argv);
    tear_down();
    g_object_unref(HOST->app);
    if (auto binary = restart_binary()) exec_new_binary(*binary);
    return status;
}

}  // namespace host

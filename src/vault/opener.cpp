#include "vault/opener.h"

#include <gio/gio.h>

#include <atomic>
#include <cstring>
#include <string>

#include "vault/file_io.h"
#include "vault/paths.h"

namespace vault {

namespace {

// How long a file manager may take to answer (it may be started for the call).
constexpr int SHOW_ITEMS_TIMEOUT_MS = 5000;

std::string take_error(GError* error) {
    std::string text = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    return text;
}

pm::Status show_items(const fs::path& path) {
    GError* error = nullptr;
    gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
    if (!uri) return pm::err(take_error(error));
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        g_free(uri);
        return pm::err(take_error(error));
    }
    GVariantBuilder uris;
    g_variant_builder_init(&uris, G_VARIANT_TYPE("as"));
    g_variant_builder_add(&uris, "s", uri);
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
        "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(ass)", &uris, ""), nullptr,
        G_DBUS_CALL_FLAGS_NONE, SHOW_ITEMS_TIMEOUT_MS, nullptr, &error);
    g_free(uri);
    g_object_unref(bus);
    if (!reply) return pm::err(take_error(error));
    g_variant_unref(reply);
    return pm::ok();
}

// Starts the desktop's default application for an address. GIO answers whether one was
// found and started, where a helper program would only say that it itself started.
pm::Status launch_default(const char* uri) {
    // The web engine's switches (JSC_…) are meant for the app's own web view only; a
    // browser started from here must not inherit them.
    GAppLaunchContext* context = g_app_launch_context_new();
    gchar** environment = g_get_environ();
    for (gchar** entry = environment; *entry != nullptr; ++entry) {
        if (g_str_has_prefix(*entry, "JSC_")) {
            std::string name(*entry, std::strcspn(*entry, "="));
            g_app_launch_context_unsetenv(context, name.c_str());
        }
    }
    g_strfreev(environment);
    GError* error = nullptr;
    gboolean launched = g_app_info_launch_default_for_uri(uri, context, &error);
    g_object_unref(context);
    if (!launched) return pm::err(take_error(error));
    return pm::ok();
}

class DesktopLauncher final : public Launcher {
public:
    pm::Status open(const fs::path& path) override {
        GError* error = nullptr;
        gchar* uri = g_filename_to_uri(path.c_str(), nullptr, &error);
        if (!uri) return pm::err(take_error(error));
        pm::Status launched = launch_default(uri);
        g_free(uri);
        return launched;
    }

    pm::Status open_uri(const std::string& uri) override { return launch_default(uri.c_str()); }

    pm::Status reveal(const fs::path& path) override {
        if (show_items(path).ok()) return pm::ok();
        // Without a file manager that offers the interface, its folder is the next best.
        return open(path.parent_path());
    }
};

std::atomic<Launcher*> LAUNCHER{nullptr};

Launcher& launcher() {
    Launcher* installed = LAUNCHER.load();
    return installed ? *installed : desktop_launcher();
}

pm::Status vault_folder(const fs::path& root) {
    if (!io::is_dir(root)) return pm::err("Vault folder does not exist: " + io::text(root));
    return pm::ok();
}

// A task file that may be handed to another program: a regular file, not a folder or a
// pipe that merely carries the name (an opener would list the folder or hang on the pipe).
pm::Result<fs::path> openable_task_file(const fs::path& root, std::string_view relative) {
    fs::path file = TRY(existing_markdown_task_path(root, relative));
    std::error_code error;
    if (!fs::is_regular_file(fs::symlink_status(file, error))) {
        return pm::err("Only Markdown task files can be opened.");
    }
    return file;
}

}  // namespace

Launcher& desktop_launcher() {
    static DesktopLauncher instance;
    return instance;
}

void set_launcher(Launcher* replacement) {
    LAUNCHER.store(replacement);
}

pm::Status open_file_manager(const fs::path& path) {
    auto started = launcher().open(path);
    if (!started.ok()) return pm::err("open " + io::text(path) + ": " + started.error());
    return pm::ok();
}

pm::Status open_address(const std::string& uri, std::string_view action) {
    auto started = launcher().open_uri(uri);
    if (!started.ok()) return pm::err(std::string(action) + ": " + started.error());
    return pm::ok();
}

pm::Status open_markdown_file(const fs::path& root, std::string_view relative) {
    fs::path file = TRY(openable_task_file(root, relative));
    return open_file_manager(file);
}

pm::Status reveal_task_file(const fs::path& root, std::string_view relative) {
    fs::path file = TRY(openable_task_file(root, relative));
    auto shown = launcher().reveal(file);
    if (!shown.ok()) return pm::err("reveal " + io::text(file) + ": " + shown.error());
    return pm::ok();
}

pm::Status open_folder(const fs::path& root) {
    TRY(vault_folder(root));
    return open_file_manager(root);
}

pm::Status open_trash_folder(const fs::path& root) {
    TRY(vault_folder(root));
    fs::path trash = TRY(safe_join(root, TRASH_PATH));
    TRY(io::create_folder(trash));
    return open_file_manager(trash);
}

}  // namespace vault

#include "vault/opener.h"

#include <gio/gio.h>

#include <atomic>
#include <string>

#include "process.h"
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

class DesktopLauncher final : public Launcher {
public:
    pm::Status open(const fs::path& path) override {
        // An absolute path never begins with "-", so it cannot read as an option.
        return process::spawn_detached({"xdg-open", path.string()});
    }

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

pm::Status open_markdown_file(const fs::path& root, std::string_view relative) {
    fs::path file = TRY(existing_markdown_task_path(root, relative));
    return open_file_manager(file);
}

pm::Status reveal_task_file(const fs::path& root, std::string_view relative) {
    fs::path file = TRY(existing_markdown_task_path(root, relative));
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

// File dialogs with GTK, run on the main thread while the calling worker waits.
#include <gtk/gtk.h>

#include <future>

#include "host/host.h"
#include "host/main_thread.h"
#include "platform/dialogs.h"

namespace host {

namespace {

// Posts fn to the main thread and blocks the calling thread in get() until fn's result arrives.
template <typename Fn>
auto on_main_and_wait(Fn fn) -> decltype(fn()) {
    std::promise<decltype(fn())> promise;
    auto future = promise.get_future();
    // Capturing by reference works because this frame, and the caller's arguments fn refers to,
    // stay alive while get() waits.
    post_to_main([&] { promise.set_value(fn()); });
    return future.get();
}

// Takes over the caller's reference to the chooser. The result is empty on cancel, and also when
// the choice has no local file name.
std::optional<std::filesystem::path> run_chooser(GtkFileChooserNative* chooser) {
    std::optional<std::filesystem::path> chosen;
    // This call runs a nested main loop, so other main-thread work goes on while the dialog is
    // open.
    if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(chooser)) == GTK_RESPONSE_ACCEPT) {
        if (char* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(chooser))) {
            chosen = std::filesystem::path(name);
            g_free(name);
        }
    }
    g_object_unref(chooser);
    return chosen;
}

class GtkDialogs final : public platform::Dialogs {
public:
    std::optional<std::filesystem::path> pick_folder(
        const std::string& title, const std::optional<std::filesystem::path>& start_at) override {
        return on_main_and_wait([&] {
            // The parent is read here, on the main thread; it is null once the window is
            // destroyed.
            auto* chooser = gtk_file_chooser_native_new(title.c_str(), main_window(),
                                                        GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
                                                        "_Choose", "_Cancel");
            gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
            if (start_at) {
                gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), start_at->c_str());
            }
            return run_chooser(chooser);
        });
    }

    std::optional<std::filesystem::path> save_file(const std::string& title,
                                                   const platform::FileFilter& filter,
                                                   const std::string& default_name) override {
        return on_main_and_wait([&] {
            auto* chooser = gtk_file_chooser_native_new(
                title.c_str(), main_window(), GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
            gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
            gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), TRUE);
            gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), default_name.c_str());
            // A filter without patterns would match no file, so none is added for an empty list.
            if (!filter.extensions.empty()) {
                GtkFileFilter* f = gtk_file_filter_new();
                gtk_file_filter_set_name(f, filter.name.c_str());
                for (const auto& ext : filter.extensions) {
                    // Extensions come without a dot: "md" becomes "*.md".
                    gtk_file_filter_add_pattern(f, ("*." + ext).c_str());
                }
                // The chooser takes over the new filter's floating reference, so there is no
                // unref. The filter only limits what is listed; a typed name gets no extension
                // added.
                gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), f);
            }
            return run_chooser(chooser);
        });
    }
};

}  // namespace

platform::Dialogs& gtk_dialogs() {
    static GtkDialogs instance;
    return instance;
}

}  // namespace host

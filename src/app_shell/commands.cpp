// The desktop shell's commands: quitting, the tray texts, the Quick Add chord, open at
// login, reminders, updates, voice input and the privacy-policy link.
#include "app_shell/shell.h"
#include "commands/table.h"
#include "notifications/notifications.h"
#include "startup/autostart.h"
#include "updater/updater.h"
#include "voice/voice.h"

namespace app_shell {

namespace {

using commands::Args;
using commands::CallContext;
using commands::Json;
using commands::Mode;

// Accepts the labels as an object with four named strings or as a list of exactly four. The result
// is returned only when complete, so a bad field never leaves the caller with half-filled labels.
pm::Result<TrayLabels> read_tray_labels(const Args& args) {
    auto object = args.object("labels");
    if (!object.ok()) {
        // The record may also come as its four texts in order.
        auto list = args.strings("labels");
        // The values are assigned by position, so this relies on the declaration order of
        // TrayLabels' members: the first text is the Quick Add label and the last the quit label.
        if (list.ok() && list->size() == 4)
            return TrayLabels{(*list)[0], (*list)[1], (*list)[2], (*list)[3]};
        // When neither form fits, the error from the object reading is reported, not the one from
        // the list, so a list of three texts is answered as a failed object.
        return object.take_error();
    }
    TrayLabels labels;
    // Pairs each JSON key with the member it fills, so the presence and type checks are written
    // once. The pointers refer to the local labels and are used only within this function.
    const struct {
        const char* key;
        std::string* field;
    } fields[] = {{"quickAdd", &labels.quick_add},
                  {"showApp", &labels.show_app},
                  {"hide", &labels.hide},
                  {"quit", &labels.quit}};
    for (const auto& f : fields) {
        // All four keys are required, and the first missing or non-string one in table order ends
        // the read. Extra keys are ignored.
        auto found = object->find(f.key);
        if (found == object->end()) {
            return pm::err(args.failure("labels", std::string("missing field `") + f.key + "`"));
        }
        if (!found->is_string()) {
            return pm::err(args.failure("labels", commands::type_mismatch(*found, "a string")));
        }
        *f.field = found->get<std::string>();
    }
    return labels;
}

}  // namespace

// Each entry joins a command name, the mode it runs in and a handler. TRY leaves the handler early
// with the error, so later steps run only after earlier ones succeed. Commands with nothing to
// report answer JSON null.
void register_commands(commands::Table& table) {
    table.add({"app_quit", Mode::Main, [](const Args&, CallContext&) -> pm::Result<Json> {
                   quit_now();
                   return Json(nullptr);
               }});
    table.add({"app_close_window", Mode::Main, [](const Args&, CallContext&) -> pm::Result<Json> {
                   TRY(close_main_window());
                   return Json(nullptr);
               }});
    table.add({"app_tray_state", Mode::Main, [](const Args&, CallContext&) -> pm::Result<Json> {
                   return to_json(tray_state());
               }});
    table.add(
        {"app_set_tray_labels", Mode::Main, [](const Args& args, CallContext&) -> pm::Result<Json> {
             // The labels are read before the tray is looked up, so malformed arguments are
             // reported even when there is no tray menu. Without one, valid labels are accepted
             // and the command succeeds without applying them.
             TrayLabels labels = TRY(read_tray_labels(args));
             if (auto* tray = platform::tray_menu()) TRY(set_tray_labels(*tray, labels));
             return Json(nullptr);
         }});
    table.add({"app_set_quick_add_shortcut", Mode::Main,
               [](const Args& args, CallContext&) -> pm::Result<Json> {
                   std::string choice = TRY(args.string("choice"));
                   // The inner TRY unwraps the outcome of setting the chord; on failure its error
                   // is returned and nothing is converted to JSON.
                   return to_json(TRY(set_quick_add_shortcut(choice)));
               }});
    table.add({"app_quick_add_shortcut_state", Mode::Main,
               [](const Args&, CallContext&) -> pm::Result<Json> {
                   return to_json(quick_add_shortcut_state());
               }});
    table.add({"app_consume_quick_add_request", Mode::Main,
               [](const Args&, CallContext&) -> pm::Result<Json> {
                   return Json(consume_quick_add_request());
               }});
    table.add({"app_startup_state", Mode::Task, [](const Args&, CallContext&) -> pm::Result<Json> {
                   return startup::to_json(startup::state(startup::login_item()));
               }});
    table.add({"app_set_startup_enabled", Mode::Task,
               [](const Args& args, CallContext&) -> pm::Result<Json> {
                   bool enabled = TRY(args.boolean("enabled"));
                   // The same login item is used for the change and for the reply. The state is
                   // read again after set_enabled succeeds, so the page receives the resulting
                   // state and not an echo of its own argument.
                   auto item = startup::login_item();
                   TRY(startup::set_enabled(item, enabled));
                   return startup::to_json(startup::state(item));
               }});
    // A show waits for the notification service's answer, so it runs on the lane for
    // long waits.
    table.add({"app_show_notification", Mode::Blocking,
               [](const Args& args, CallContext&) -> pm::Result<Json> {
                   // Both texts are required; a missing or mistyped one ends the command before a
                   // notification is attempted.
                   std::string title = TRY(args.string("title"));
                   std::string body = TRY(args.string("body"));
                   return Json(TRY(notifications::show(title, body)));
               }});
    // Both wait on the network, so they run on the lane for long waits.
    table.add({"app_update_check", Mode::Blocking, [](const Args&, CallContext&) -> pm::Result<Json> {
                   return updater::to_json(TRY(updater::check()));
               }});
    table.add({"app_update_install", Mode::Blocking, [](const Args&, CallContext&) -> pm::Result<Json> {
                   TRY(updater::install());
                   return Json(nullptr);
               }});
    table.add({"app_open_privacy_policy", Mode::Blocking,
               [](const Args&, CallContext&) -> pm::Result<Json> {
                   TRY(open_privacy_policy());
                   return Json(nullptr);
               }});

    // These two handlers capture nothing, so they hold no reference to this function's locals, and
    // one windows_only can serve several commands.
    auto model_state = [](const Args&, CallContext&) -> pm::Result<Json> {
        return voice::model_state();
    };
    auto windows_only = [](const Args&, CallContext&) -> pm::Result<Json> {
        return pm::err(voice::WINDOWS_ONLY);
    };
    table.add({"voice_model_state", Mode::Task, model_state});
    table.add({"voice_model_download", Mode::Task, windows_only});
    table.add({"voice_model_remove", Mode::Task, windows_only});
    table.add({"voice_record_start", Mode::Task, windows_only});
    table.add(
        {"voice_record_stop", Mode::Task, [](const Args& args, CallContext&) -> pm::Result<Json> {
             // The value is not used, but the argument is still checked, so a call with a bad
             // language gets the argument error before the Windows-only one.
             TRY(args.string("language"));
             return pm::err(voice::WINDOWS_ONLY);
         }});
    // Unlike its neighbours, cancel succeeds with null: recording cannot be started through these
    // commands, so there is nothing to stop and a page may call it during cleanup without handling
    // an error.
    table.add({"voice_record_cancel", Mode::Task,
               [](const Args&, CallContext&) -> pm::Result<Json> { return Json(nullptr); }});
}

}  // namespace app_shell

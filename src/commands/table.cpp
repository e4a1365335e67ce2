/*
 * Builds the one table that maps command names to their bodies, adding the window and log commands
 * here and letting the other subsystems add theirs. A body reads its arguments, asks for the
 * window control if it needs one, and returns JSON or an error; TRY leaves the body at the first
 * failure, so later steps don't run. Bodies marked Main touch the window on the main thread, while
 * the log ones are Task because they may block on files. Commands that have nothing to tell answer
 * null.
 */
#include "commands/table.h"

#include "app_shell/window.h"
#include "logging.h"

namespace commands {

namespace {

// Looked up anew on each call instead of being kept, because the commands are registered without
// any check that a window control exists. A null pointer becomes an error here, so callers can use
// the pointer TRY yields without a test.
pm::Result<app_shell::WindowControl*> control() {
    if (auto* c = app_shell::window_control()) return c;
    return pm::err("The window is not available.");
}

// Turns success without a value into JSON null, the form a command's answer needs; an error passes
// through with its text unchanged.
pm::Result<Json> from_status(pm::Status status) {
    if (!status.ok()) return status.take_error();
    return Json(nullptr);
}

}  // namespace

void register_app_commands(Table& table) {
    table.add(
        {"app_minimize_window", Mode::Main, [](const Args&, CallContext& call) -> pm::Result<Json> {
             return from_status(TRY(control())->minimize(call.window));
         }});
    table.add({"app_toggle_maximize_window", Mode::Main,
               [](const Args&, CallContext& call) -> pm::Result<Json> {
                   auto* c = TRY(control());
                   // The state is read before it is set, and a failure in either step ends the
                   // command with that error. The reply is the state asked for, not one read back:
                   // a window that was not maximized gets set_maximized(true) and the page
                   // receives true.
                   bool maximized = TRY(c->is_maximized(call.window));
                   TRY(c->set_maximized(call.window, !maximized));
                   return Json(!maximized);
               }});
    table.add({"app_window_maximized", Mode::Main,
               [](const Args&, CallContext& call) -> pm::Result<Json> {
                   return Json(TRY(TRY(control())->is_maximized(call.window)));
               }});
    table.add({"app_window_visible", Mode::Main, [](const Args&, CallContext&) -> pm::Result<Json> {
                   // Unlike the other window commands, this one doesn't go through control(): with
                   // no window control the answer is false, not an error. It asks about the main
                   // window, whichever window made the call.
                   auto* c = app_shell::window_control();
                   return Json(c != nullptr && c->main_visible());
               }});
    table.add({"app_start_window_drag", Mode::Main,
               [](const Args&, CallContext& call) -> pm::Result<Json> {
                   return from_status(TRY(control())->start_drag(call.window));
               }});
    table.add({"app_set_window_opacity", Mode::Main,
               [](const Args& args, CallContext& call) -> pm::Result<Json> {
                   // Read before the window is looked up, so a missing or wrong argument is
                   // reported even when there is no window control. The number goes through
                   // window_alpha and is not passed on as it came.
                   double opacity = TRY(args.number("opacity"));
                   return from_status(
                       TRY(control())->set_opacity(call.window, app_shell::window_alpha(opacity)));
               }});
    table.add({"app_log_renderer_error", Mode::Task,
               [](const Args& args, CallContext&) -> pm::Result<Json> {
                   std::string report = TRY(args.string("report"));
                   logging::log_renderer_error(report);
                   return Json(nullptr);
               }});
    table.add(
        {"app_open_log_folder", Mode::Task, [](const Args&, CallContext&) -> pm::Result<Json> {
             return from_status(logging::open_log_folder());
         }});
}

const Table& table() {
    // Built on the first call; the language makes concurrent first callers wait until it is
    // complete, and afterwards it is only read. A register function must not call table() itself,
    // since re-entering this initializer is undefined behaviour.
    static const Table instance = [] {
        Table t;
        register_app_commands(t);
        app_shell::register_commands(t);
        vault::register_commands(t);
        ai::register_commands(t);
        pro::register_commands(t);
        return t;
    }();
    return instance;
}

}  // namespace commands

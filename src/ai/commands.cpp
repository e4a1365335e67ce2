// The AI commands the page can call.
//
// Every body may wait on the keychain (which can show an unlock prompt), the network or
// LM Studio's tool, so all of them run on the long-wait lane.
#include "ai/classify.h"
#include "ai/credentials.h"
#include "ai/local_runtime.h"
#include "commands/table.h"

namespace ai {

namespace {

using commands::Args;
using commands::CallContext;
using commands::Json;
using commands::Mode;

// Records are built in their field order, and the reply keeps that order.
template <typename Record>
pm::Result<Json> reply_json(pm::Result<Record> record) {
    // A failed record has no value to convert, so the error has to leave before `to_json` asks for
    // one.
    if (!record.ok()) return record.take_error();
    // The overload is chosen by the record's type. The one for `KeyState` lives in
    // `ai::credentials` and is found through the namespace of its argument.
    return to_json(record.value());
}

}  // namespace

// The command names and the camelCase argument keys are the contract with the page; renaming
// either one here breaks its calls, while the snake_case fields can change freely.
void register_commands(commands::Table& table) {
    table.add({"ai_classify_tasks", Mode::Blocking,
               [](const Args& args, CallContext&) -> pm::Result<Json> {
                   ClassifyArgs call;
                   // `TRY` leaves the handler with the first argument error, so `classify_tasks`
                   // never runs on a half-filled call.
                   call.provider = TRY(args.string("provider"));
                   call.text = TRY(args.string("text"));
                   call.local_model = TRY(args.optional_string("localModel"));
                   call.local_base_url = TRY(args.optional_string("localBaseUrl"));
                   call.local_runtime_mode = TRY(args.optional_string("localRuntimeMode"));
                   call.segmentation = TRY(args.optional_string("segmentation"));
                   call.locale = TRY(args.optional_string("locale"));
                   call.time_zone = TRY(args.optional_string("timeZone"));
                   return reply_json(classify_tasks(call));
               }});
    table.add(
        {"ai_local_stage", Mode::Blocking, [](const Args& args, CallContext&) -> pm::Result<Json> {
             LocalStageArgs call;
             call.stage = TRY(args.string("stage"));
             call.text = TRY(args.string("text"));
             call.today = TRY(args.optional_string("today"));
             call.urgent_through = TRY(args.optional_string("urgentThrough"));
             call.local_model = TRY(args.optional_string("localModel"));
             call.local_base_url = TRY(args.optional_string("localBaseUrl"));
             call.local_runtime_mode = TRY(args.optional_string("localRuntimeMode"));
             return reply_json(local_stage(call));
         }});
    table.add({"ai_stop_local_runtime_if_owned", Mode::Blocking,
               [](const Args&, CallContext&) -> pm::Result<Json> {
                   // The reply is a bare boolean: true when this call stopped the server, false
                   // when the app owned none or found none running on its port.
                   return Json(TRY(local_runtime::stop_if_owned()));
               }});
    table.add({"ai_provider_key_state", Mode::Blocking,
               [](const Args&, CallContext&) -> pm::Result<Json> {
                   return reply_json(credentials::provider_key_state());
               }});
    table.add({"ai_save_provider_key", Mode::Blocking,
               [](const Args& args, CallContext&) -> pm::Result<Json> {
                   std::string provider = TRY(args.string("provider"));
                   // The key goes into a `Secret` that lives until the handler returns, so the
                   // view passed on stays valid for the whole save.
                   platform::Secret key(TRY(args.string("key")));
                   return reply_json(credentials::save_provider_key(provider, key.view()));
               }});
    table.add({"ai_delete_provider_key", Mode::Blocking,
               [](const Args& args, CallContext&) -> pm::Result<Json> {
                   std::string provider = TRY(args.string("provider"));
                   // Saving and deleting both answer with the key state read again afterwards, so
                   // the page needs no second call to refresh its list.
                   return reply_json(credentials::delete_provider_key(provider));
               }});
}

}  // namespace ai

// The AI commands the page can call.
//
// Every body may wait on the keychain (which can show an unlock prompt), the network or
// LM Studio's tool, so all of them run on the long-wait lane.
#include "ai/credentials.h"
#include "commands/table.h"

namespace ai {

namespace {

using commands::Args;
using commands::CallContext;
using commands::Json;
using commands::Mode;

pm::Result<Json> key_state_json(pm::Result<credentials::KeyState> state) {
    if (!state.ok()) return state.take_error();
    return Json::parse(credentials::to_json(state.value()).dump());
}

}  // namespace

void register_commands(commands::Table& table) {
    table.add({"ai_provider_key_state", Mode::Blocking,
               [](const Args&, CallContext&) -> pm::Result<Json> {
                   return key_state_json(credentials::provider_key_state());
               }});
    table.add({"ai_save_provider_key", Mode::Blocking,
               [](const Args& args, CallContext&) -> pm::Result<Json> {
                   std::string provider = TRY(args.string("provider"));
                   platform::Secret key(TRY(args.string("key")));
                   return key_state_json(credentials::save_provider_key(provider, key.view()));
               }});
    table.add({"ai_delete_provider_key", Mode::Blocking,
               [](const Args& args, CallContext&) -> pm::Result<Json> {
                   std::string provider = TRY(args.string("provider"));
                   return key_state_json(credentials::delete_provider_key(provider));
               }});
}

}  // namespace ai

// The hosted-service commands the page can call. Every body but the cancel waits on the
// keychain or the network, so they run on the long-wait lane.
#include "commands/table.h"
#include "platform/keychain.h"
#include "pro/account.h"
#include "pro/oauth.h"

namespace pro {

namespace {

using commands::Args;
using commands::CallContext;
using Reply = pm::Result<commands::Json>;
using commands::Mode;

// An error is handed on as it is, so the page sees the text the account function produced; only a
// success is turned into the summary's JSON.
Reply summary_reply(pm::Result<ProAccountSummary> summary) {
    if (!summary.ok()) return summary.take_error();
    return to_json(summary.value());
}

// For commands that have nothing to tell on success: the answer is then JSON null, while a failure
// keeps its own error.
Reply null_reply(pm::Status status) {
    if (!status.ok()) return status.take_error();
    return commands::Json(nullptr);
}

}  // namespace

// Each body reads all its arguments before it calls an account function. TRY leaves the body at
// the first one that cannot be read, so no call starts with half its input.
void register_commands(commands::Table& table) {
    table.add({"ai_pro_sign_up", Mode::Blocking, [](const Args& args, CallContext&) -> Reply {
                   std::string email = TRY(args.string("email"));
                   // Kept in a Secret instead of a named std::string. It lives until sign_up has
                   // returned, which keeps the view passed on valid.
                   platform::Secret password(TRY(args.string("password")));
                   return summary_reply(sign_up(email, password.view()));
               }});
    table.add({"ai_pro_sign_in", Mode::Blocking, [](const Args& args, CallContext&) -> Reply {
                   std::string email = TRY(args.string("email"));
                   platform::Secret password(TRY(args.string("password")));
                   return summary_reply(sign_in(email, password.view()));
               }});
    table.add(
        {"ai_pro_verify_email_code", Mode::Blocking, [](const Args& args, CallContext&) -> Reply {
             std::string email = TRY(args.string("email"));
             // The code gets the same handling as a password.
             platform::Secret code(TRY(args.string("code")));
             return summary_reply(verify_email_code(email, code.view()));
         }});
    table.add(
        {"ai_pro_send_password_reset", Mode::Blocking, [](const Args& args, CallContext&) -> Reply {
             std::string email = TRY(args.string("email"));
             return null_reply(send_password_reset(email));
         }});
    table.add(
        {"ai_pro_reset_password", Mode::Blocking, [](const Args& args, CallContext&) -> Reply {
             std::string email = TRY(args.string("email"));
             platform::Secret code(TRY(args.string("code")));
             platform::Secret password(TRY(args.string("password")));
             return summary_reply(reset_password_with_code(email, code.view(), password.view()));
         }});
    table.add({"ai_pro_account_status", Mode::Blocking,
               [](const Args&, CallContext&) -> Reply { return summary_reply(account_status()); }});
    table.add({"ai_pro_sign_out", Mode::Blocking,
               [](const Args&, CallContext&) -> Reply { return null_reply(retire_credential()); }});
    table.add({"ai_pro_sign_in_with_apple", Mode::Blocking, [](const Args&, CallContext&) -> Reply {
                   return summary_reply(sign_in_with_apple());
               }});
    // Kept off the blocking lane because it has to get through while sign_in_with_apple is still
    // waiting. The body takes a short mutex and sets a flag.
    table.add({"ai_pro_cancel_sign_in", Mode::Main, [](const Args&, CallContext&) -> Reply {
                   // Has no failure to report: with no sign-in registered it does nothing, and the
                   // answer is still null. The waiting command returns the cancellation error
                   // itself.
                   cancel_sign_in();
                   return commands::Json(nullptr);
               }});
}

}  // namespace pro

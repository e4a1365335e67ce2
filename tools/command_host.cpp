// A command host without a window. It reads one call per line on standard input,
// {"id": ..., "cmd": "...", "args": {...}}, and writes one line per reply on standard
// output, {"id": ..., "ok": true, "value": ...} or {"id": ..., "ok": false, "error": "..."},
// in the order the replies come. The web tests drive the native commands through it, so
// the page's adapters are checked against the real file work, not only against a fake.
//
// It runs the setup steps the commands need (the approved-roots registry in the data
// folder of XDG_DATA_HOME); there is no window, so dialogs and events are unavailable.
#include <iostream>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/dispatcher.h"
#include "commands/table.h"
#include "core/json_text.h"
#include "package_identity.h"
#include "runtime/runtime.h"
#include "vault_roots.h"

using commands::Json;

int main() {
    auto data_dir = package_identity::local_data_dir();
    if (!data_dir.ok()) {
        std::cerr << data_dir.error() << "\n";
        return 1;
    }
    vault_roots::init(*data_dir / "vault-roots.json");

    std::mutex out;
    // Writes one line, its line break included.
    auto write_text = [&out](const std::string& text) {
        std::lock_guard<std::mutex> lock(out);
        std::cout.write(text.data(), static_cast<std::streamsize>(text.size())).flush();
    };
    auto write = [&write_text](const Json& reply) { write_text(json_text::dump(reply) + '\n'); };

    std::string line;
    while (std::getline(std::cin, line)) {
        if (line.empty()) continue;
        // Read with sorted keys, as the window's bridge does; the arguments keep no order.
        nlohmann::json call = nlohmann::json::parse(line, nullptr, false);
        if (call.is_discarded() || !call.is_object() || !call.contains("cmd") ||
            !call["cmd"].is_string()) {
            write({{"id", nullptr}, {"ok", false}, {"error", "not a command call"}});
            continue;
        }
        Json id = call.contains("id") && !call["id"].is_structured() ? Json(call["id"])
                                                                      : Json(nullptr);
        std::string name = call["cmd"].get<std::string>();
        auto args = call.contains("args") && call["args"].is_object()
                        ? commands::call_arguments(name, call["args"])
                        : pm::Result<Json>(Json::object());
        if (!args.ok()) {
            write({{"id", id}, {"ok", false}, {"error", args.error()}});
            continue;
        }
        commands::dispatch(
            commands::table(), name, std::move(*args), {},
            [id, &write, &write_text](pm::Result<commands::Answer> result) {
                if (!result.ok()) {
                    write(Json{{"id", id}, {"ok", false}, {"error", result.error()}});
                    return;
                }
                // The value goes into the line as it stands, as the window's bridge writes
                // it: a folder's read answers written text.
                std::string head = R"({"id":)";
                json_text::append(head, id);
                head += R"(,"ok":true,"value":)";
                write_text(std::move(result).value().surrounded(head, "}\n"));
            });
    }
    runtime::drain_for_tests();
    return 0;
}

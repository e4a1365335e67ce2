// The single entry for named commands from the page.
//
// Every subsystem registers its commands into one table; the host hands each call
// to `dispatch`, which reads the arguments, runs the body on the main thread or on
// the runtime, and delivers exactly one reply.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace commands {

// Arguments and replies keep their keys in insertion order: a record is written with its
// fields in the order it was built.
using Json = nlohmann::ordered_json;

enum class Mode {
    // Runs inside the dispatcher call, on the main thread.
    Main,
    // Runs on a runtime worker: short blocking work (file access).
    Task,
    // Runs on the lane for long waits (dialogs, network, child processes), so it never
    // holds a worker that vault commands need.
    Blocking,
};

// Reads a command's arguments by key, producing the dispatcher's argument failures.
class Args {
public:
    Args(std::string_view command, const Json& args) : command_(command), args_(args) {}

    pm::Result<std::string> string(std::string_view key) const;
    // Absent or null means not given.
    pm::Result<std::optional<std::string>> optional_string(std::string_view key) const;
    pm::Result<bool> boolean(std::string_view key) const;
    pm::Result<double> number(std::string_view key) const;
    // A count or an index: a whole number from 0 up. Absent or null means not given.
    pm::Result<std::optional<std::uint64_t>> optional_count(std::string_view key) const;
    pm::Result<std::vector<std::string>> strings(std::string_view key) const;
    // A required JSON object (records such as the tray labels).
    pm::Result<Json> object(std::string_view key) const;

    std::string_view command() const { return command_; }

    // The failure text for `key`, with `reason` as the reason.
    std::string failure(std::string_view key, std::string_view reason) const;

private:
    pm::Result<const Json*> required(std::string_view key) const;
    const Json* lookup(std::string_view key) const;

    std::string_view command_;
    const Json& args_;
};

// What the call carries besides its arguments.
struct CallContext {
    // Opaque handle of the calling window; the host sets it, tests may leave it null.
    void* window = nullptr;
};

// What a command answers: a JSON value, or a record already written as JSON text. A record
// as large as a folder's task files is written straight from its fields, without a tree of
// copies in between, and the reply embeds that text as it stands.
//
// A written object may come with `texts`: one string its fields point into by position
// (a folder's read in parts puts its files' texts there). Inside a JSON text they are the
// object's last field, "texts"; a reply to the page may instead carry them as they stand,
// after the JSON text and a line break (see `apart`).
class Answer {
public:
    Answer(Json value) : answer_(std::move(value)) {}
    // `text` must be one complete JSON value, as json_text writes it; with `texts`, an object.
    static Answer written(std::string text, std::string texts = {});

    // `head`, the answer's JSON text and `tail`, as one text. A written answer's own text
    // takes the rest in place rather than being copied into a new one.
    std::string surrounded(std::string_view head, std::string_view tail) &&;
    // The same with the texts left out of the JSON text: after it and `tail` come a line
    // break and the texts as they stand (nothing more when there are none). A JSON text as
    // written here holds no line break of its own.
    std::string apart(std::string_view head, std::string_view tail) &&;
    // The answer as a value; a written one is read back (for callers that look inside,
    // such as tests; the page's replies never need it).
    Json value() const;

private:
    Answer() = default;
    std::variant<Json, std::string> answer_;
    std::string texts_;
};

// A written answer read back where a value is wanted.
void to_json(Json& out, const Answer& answer);

using Handler = std::function<pm::Result<Answer>(const Args&, CallContext&)>;

struct Command {
    std::string name;
    Mode mode;
    Handler run;
};

class Table {
public:
    void add(Command command);
    const Command* find(std::string_view name) const;
    std::vector<std::string> names() const;

private:
    std::vector<Command> commands_;
};

// The process-wide table with every command whose body exists.
const Table& table();

using Reply = std::function<void(pm::Result<Answer>)>;

// Runs a named call. Returns false when the name is unknown; the reply then carries
// "Command {name} not found". A thrown exception inside a body becomes an error reply,
// so every call gets exactly one reply.
bool dispatch(const Table& table, const std::string& name, Json args, CallContext context,
              Reply reply);

// The text the page receives for one call: {"ok":true,"value":...} with the value's keys in
// their own order (a written answer as it stands), or {"error":"...","ok":false}. Text that
// is not valid UTF-8 is replaced rather than refused. The answer's texts are the value's
// "texts", or with `Texts::After`, follow the reply on a line of their own.
enum class Texts { Inside, After };
std::string reply_text(pm::Result<Answer> result, Texts texts = Texts::Inside);

// How deep a call's arguments may nest. Reading them into the form commands take walks
// them recursively, so a deeper call is refused first; no command takes more than a few
// levels.
inline constexpr std::size_t MAX_ARGUMENT_DEPTH = 512;

// A call's arguments, as read from the call's text, in the form commands take; arguments
// nested deeper than MAX_ARGUMENT_DEPTH get the invalid-arguments failure instead,
// found without recursion.
pm::Result<Json> call_arguments(std::string_view command, const nlohmann::json& args);

// The text the JSON reader gives for a value of the wrong type, such as
// "invalid type: integer `5`, expected a string".
std::string type_mismatch(const Json& found, std::string_view expected);

}  // namespace commands

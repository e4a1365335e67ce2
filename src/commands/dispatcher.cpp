/*
 * Runs a named command on JSON arguments and turns its outcome into reply text. dispatch looks the
 * name up in a Table, runs the command in place or hands it to the runtime according to its mode,
 * and passes a result or an error to the reply callback. The command reads its values through
 * Args, which checks each type and words the failure. An Answer holds either a JSON value or text
 * that is already JSON, and reply_text wraps both kinds in the same envelope. call_arguments
 * bounds the nesting of raw arguments while converting them.
 */
#include "commands/dispatcher.h"

#include <cmath>
#include <exception>
#include <utility>
#include <vector>

#include "core/json_text.h"
#include "runtime/runtime.h"

namespace commands {

namespace {

std::string describe(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return std::string("boolean `") + (value.get<bool>() ? "true" : "false") + "`";
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            return "integer `" + value.dump() + "`";
        case Json::value_t::number_float:
            return "floating point `" + value.dump() + "`";
        case Json::value_t::string:
            return "string " + value.dump();
        case Json::value_t::array:
            return "sequence";
        case Json::value_t::object:
            return "map";
        default:
            return "value";
    }
}

}  // namespace

// The depth is checked before the conversion at the end, because that conversion recurses into
// each level and very deep input could exhaust the stack. Only containers count: in {"a":[1]} the
// object is level 1, the array level 2, and the number is not counted.
pm::Result<Json> call_arguments(std::string_view command, const nlohmann::json& args) {
    // Depth first with an explicit stack: one entry per container, with its depth.
    std::vector<std::pair<const nlohmann::json*, std::size_t>> pending = {{&args, 1}};
    while (!pending.empty()) {
        auto [value, depth] = pending.back();
        pending.pop_back();
        if (!value->is_structured()) continue;
        if (depth > MAX_ARGUMENT_DEPTH) {
            return pm::err("invalid args for command `" + std::string(command) +
                           "`: the arguments are nested more than " +
                           std::to_string(MAX_ARGUMENT_DEPTH) + " levels deep");
        }
        for (const auto& item : *value) {
            if (item.is_structured()) pending.emplace_back(&item, depth + 1);
        }
    }
    return Json(args);
}

// For the number 5 where text is wanted this gives "invalid type: integer `5`, expected a string".
std::string type_mismatch(const Json& found, std::string_view expected) {
    return "invalid type: " + describe(found) + ", expected " + std::string(expected);
}

std::string Args::failure(std::string_view key, std::string_view reason) const {
    std::string text = "invalid args `";
    text += key;
    text += "` for command `";
    text += command_;
    text += "`: ";
    text += reason;
    return text;
}

// The pointer leads into args_ and is valid only as long as that value. A key holding null is
// found; null is returned only for a missing key or arguments that are not an object.
const Json* Args::lookup(std::string_view key) const {
    if (!args_.is_object()) return nullptr;
    auto it = args_.find(key);
    return it == args_.end() ? nullptr : &*it;
}

pm::Result<const Json*> Args::required(std::string_view key) const {
    const Json* value = lookup(key);
    if (!value) {
        std::string reason = "command ";
        reason += command_;
        reason += " missing required key ";
        reason += key;
        return pm::err(failure(key, reason));
    }
    return value;
}

pm::Result<std::string> Args::string(std::string_view key) const {
    const Json* value = TRY(required(key));
    if (!value->is_string()) return pm::err(failure(key, type_mismatch(*value, "a string")));
    return value->get<std::string>();
}

pm::Result<std::optional<std::string>> Args::optional_string(std::string_view key) const {
    const Json* value = lookup(key);
    if (!value || value->is_null()) return std::optional<std::string>();
    if (!value->is_string()) return pm::err(failure(key, type_mismatch(*value, "a string")));
    return std::optional<std::string>(value->get<std::string>());
}

pm::Result<bool> Args::boolean(std::string_view key) const {
    const Json* value = TRY(required(key));
    if (!value->is_boolean()) return pm::err(failure(key, type_mismatch(*value, "a boolean")));
    return value->get<bool>();
}

pm::Result<double> Args::number(std::string_view key) const {
    const Json* value = TRY(required(key));
    if (!value->is_number()) return pm::err(failure(key, type_mismatch(*value, "f64")));
    return value->get<double>();
}

pm::Result<std::optional<std::uint64_t>> Args::optional_count(std::string_view key) const {
    const Json* value = lookup(key);
    if (!value || value->is_null()) return std::optional<std::uint64_t>();
    if (value->is_number_unsigned())
        return std::optional<std::uint64_t>(value->get<std::uint64_t>());
    // The same number may arrive as signed or as a float ("1e3"); a whole one from 0 up is taken.
    if (value->is_number_integer() && value->get<std::int64_t>() >= 0) {
        return std::optional<std::uint64_t>(static_cast<std::uint64_t>(value->get<std::int64_t>()));
    }
    constexpr double WHOLE_LIMIT = 9007199254740992.0;  // 2^53: every whole number below is exact
    if (value->is_number_float()) {
        const double number = value->get<double>();
        // The range is tested before the cast, since casting a double that does not fit is
        // undefined. 1000.0 gives 1000; 2.5, -1.0 and 2^53 itself end in the error below, as does
        // a negative integer.
        if (number >= 0 && number < WHOLE_LIMIT && std::floor(number) == number) {
            return std::optional<std::uint64_t>(static_cast<std::uint64_t>(number));
        }
    }
    return pm::err(failure(key, type_mismatch(*value, "a whole number from 0 up")));
}

pm::Result<std::vector<std::string>> Args::strings(std::string_view key) const {
    const Json* value = TRY(required(key));
    if (!value->is_array()) return pm::err(failure(key, type_mismatch(*value, "a sequence")));
    std::vector<std::string> out;
    out.reserve(value->size());
    for (const Json& item : *value) {
        // One bad element fails the whole list; the message describes that element under the
        // list's key.
        if (!item.is_string()) return pm::err(failure(key, type_mismatch(item, "a string")));
        out.push_back(item.get<std::string>());
    }
    return out;
}

pm::Result<Json> Args::object(std::string_view key) const {
    const Json* value = TRY(required(key));
    if (!value->is_object()) return pm::err(failure(key, type_mismatch(*value, "a map")));
    return *value;
}

void Table::add(Command command) {
    for (auto& existing : commands_) {
        if (existing.name == command.name) {
            // A second command of the same name replaces the first and keeps its position.
            existing = std::move(command);
            return;
        }
    }
    commands_.push_back(std::move(command));
}

// The pointer leads into commands_, so a later add may move or replace what it points to.
// Background jobs keep it, so the table must be filled before dispatching starts.
const Command* Table::find(std::string_view name) const {
    for (const auto& command : commands_) {
        if (command.name == name) return &command;
    }
    return nullptr;
}

std::vector<std::string> Table::names() const {
    std::vector<std::string> out;
    for (const auto& command : commands_) out.push_back(command.name);
    return out;
}

namespace {

pm::Result<Answer> run_guarded(const Command& command, const Json& args, CallContext& context) {
    // An exception becomes the call's error here, so the caller still gets a reply and nothing
    // escapes into a runtime job.
    try {
        Args reader(command.name, args);
        return command.run(reader, context);
    } catch (const std::exception& e) {
        return pm::err(command.name + " failed: " + e.what());
    } catch (...) {
        return pm::err(command.name + " failed.");
    }
}

}  // namespace

// Takes finished JSON text. When texts is not empty, the text must be an object with at least one
// member and end in its closing brace, as surrounded cuts that brace off and continues with a
// comma.
Answer Answer::written(std::string text, std::string texts) {
    Answer answer;
    answer.answer_.emplace<1>(std::move(text));
    answer.texts_ = std::move(texts);
    return answer;
}

std::string Answer::surrounded(std::string_view head, std::string_view tail) && {
    if (auto* text = std::get_if<std::string>(&answer_)) {
        std::string out = std::move(*text);
        // With {"a":1} and texts T the result is {"a":1,"texts":"T"}, before head and tail are
        // added.
        if (!texts_.empty()) {
            out.pop_back();  // the object's closing brace
            out += R"(,"texts":)";
            json_text::append_string(out, texts_);
            out += '}';
        }
        // Its writer leaves room to spare, so this moves the text within its own buffer.
        out.insert(0, head);
        out += tail;
        return out;
    }
    std::string out(head);
    json_text::append(out, std::get<Json>(answer_));
    out += tail;
    return out;
}

std::string Answer::apart(std::string_view head, std::string_view tail) && {
    // Taking the texts out first keeps surrounded from writing them as a member; they follow the
    // JSON raw after a newline instead. The clear is needed because a moved-from string may still
    // hold something.
    std::string texts = std::move(texts_);
    texts_.clear();
    std::string out = std::move(*this).surrounded(head, tail);
    if (!texts.empty()) {
        out.reserve(out.size() + 1 + texts.size());
        out += '\n';
        out += texts;
    }
    return out;
}

Json Answer::value() const {
    if (std::holds_alternative<Json>(answer_)) return std::get<Json>(answer_);
    // surrounded uses up its object, so a copy is spent and this answer stays whole. The parsed
    // value includes the texts member.
    return Json::parse(Answer(*this).surrounded("", ""));
}

void to_json(Json& out, const Answer& answer) {
    out = answer.value();
}

std::string reply_text(pm::Result<Answer> result, Texts texts) {
    if (result.ok()) {
        // Written around the value rather than copying it into an answer object: a vault
        // read's value holds every task file.
        constexpr std::string_view HEAD = R"({"ok":true,"value":)";
        Answer answer = std::move(result).value();
        return texts == Texts::After ? std::move(answer).apart(HEAD, "}")
                                     : std::move(answer).surrounded(HEAD, "}");
    }
    return json_text::dump({{"ok", false}, {"error", result.error()}});
}

// Returns whether the command exists, not whether it succeeded; that goes to reply. A Main command
// has replied before this returns, while the other modes reply from their job.
bool dispatch(const Table& table, const std::string& name, Json args, CallContext context,
              Reply reply) {
    const Command* command = table.find(name);
    if (!command) {
        reply(pm::err("Command " + name + " not found"));
        return false;
    }
    if (command->mode == Mode::Main) {
        reply(run_guarded(*command, args, context));
        return true;
    }
    // The job may outlive this call, so it owns the arguments, the context and the reply. The
    // command is only pointed to, so the table has to live until the job is done.
    auto job = [command, args = std::move(args), context, reply = std::move(reply)]() mutable {
        reply(run_guarded(*command, args, context));
    };
    if (command->mode == Mode::Blocking) {
        runtime::spawn_blocking(std::move(job));
    } else {
        runtime::spawn(std::move(job));
    }
    return true;
}

}  // namespace commands

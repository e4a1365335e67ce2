// The vault's named commands. Each reads all its arguments, approves its root, and then
// runs on the allowed folder's stored path.
#include <cstdint>
#include <string>
#ifdef PRIOMARK_TEST_HOOKS
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>
#endif

#include "commands/table.h"
#include "vault/backup.h"
#include "vault/default_root.h"
#include "vault/export.h"
#include "vault/file_io.h"
#include "vault/layout.h"
#include "vault/opener.h"
#include "vault/read.h"
#include "vault/read_parts.h"
#include "vault/watcher.h"
#include "vault/write.h"
#include "vault_roots.h"

namespace vault {

namespace {

using commands::Answer;
using commands::Args;
using commands::CallContext;
using commands::Json;
using commands::Mode;

// An absent value becomes JSON null, so the caller can tell it from an empty text.
Json text_or_null(const std::optional<std::string>& text) {
    return text ? Json(*text) : Json(nullptr);
}

// Adapts an operation that has only success or failure to a command's answer: null on success, the
// error passed on otherwise.
pm::Result<Json> unit(pm::Status status) {
    if (!status.ok()) return status.take_error();
    return Json(nullptr);
}

// A command on the approved root with no further arguments.
template <typename Body>
commands::Command on_root(const char* name, Body body) {
    // The body is copied into the command and may return JSON or a ready-made Answer. It runs only
    // after approval, so it never sees a root that was refused.
    return {name, Mode::Task, [body](const Args& args, CallContext&) -> pm::Result<Answer> {
                std::string root = TRY(args.string("rootPath"));
                return body(TRY(vault_roots::approved(root)));
            }};
}

// A command on the approved root and one more text argument.
template <typename Body>
commands::Command on_root_and(const char* name, const char* key, Body body) {
    // The key is captured as a pointer, not copied, so it has to outlive the table; the callers
    // below pass string literals. Both arguments are read before approval, so a missing one is
    // reported first.
    return {name, Mode::Task, [key, body](const Args& args, CallContext&) -> pm::Result<Json> {
                std::string root = TRY(args.string("rootPath"));
                std::string value = TRY(args.string(key));
                return body(TRY(vault_roots::approved(root)), value);
            }};
}

#ifdef PRIOMARK_TEST_HOOKS
// PRIOMARK_TEST_HOLD_READ names a file that does not exist yet: a read of the task files
// first leaves "{file}.waiting" beside it, then waits (two minutes at most) until the file
// exists, so an end-to-end test can act while the app is still opening its folder.
void hold_read_for_tests() {
    // Unset or empty means no hold at all.
    const char* gate = std::getenv("PRIOMARK_TEST_HOLD_READ");
    if (!gate || !*gate) return;
    const fs::path released(gate);
    std::error_code ec;
    if (fs::exists(released, ec)) return;
    // The temporary stream is closed at the end of this statement, so the marker is on disk before
    // the waiting starts.
    std::ofstream(fs::path(released.string() + ".waiting")).put('\n');
    // 1200 turns of 100 ms make the two minutes. After that the read goes ahead even though the
    // file never appeared.
    for (int turn = 0; turn < 1200 && !fs::exists(released, ec); ++turn) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}
#endif

}  // namespace

// Commands that fit neither helper, because they take other arguments or no root, are written out
// in full. Everywhere a TRY that fails ends the command with that error.
void register_commands(commands::Table& table) {
    table.add({"vault_default_root", Mode::Task, [](const Args&, CallContext&) -> pm::Result<Json> {
                   return Json(TRY(default_root()));
               }});
    // The commands that ask the user for a path, this one, vault_backup and export_write_file, run
    // as Mode::Blocking; the others run as Mode::Task. Choosing nothing answers null.
    table.add({"vault_choose_root", Mode::Blocking,
               [](const Args& args, CallContext&) -> pm::Result<Json> {
                   std::string title = TRY(args.string("title"));
                   auto start_at = TRY(args.optional_string("startAt"));
                   return text_or_null(TRY(vault_roots::choose(title, start_at)));
               }});
    // Takes a list of paths and hands them to vault_roots as they are, without the approval step
    // the root commands go through.
    table.add(
        {"vault_adopt_roots", Mode::Task, [](const Args& args, CallContext&) -> pm::Result<Json> {
             auto paths = TRY(args.strings("paths"));
             return Json(TRY(vault_roots::adopt(paths)));
         }});
    table.add(on_root("vault_ensure", [](const fs::path& root) -> pm::Result<Json> {
        return Json(TRY(ensure(root)));
    }));
    // With `count`, the read is answered in parts: the first call lists the folder and
    // answers its first files with a `readId`; calls with that id and `from` read the rest.
    // A first call with `nextCount` (the size of the parts it will ask for next) has those
    // parts read ahead meanwhile. A part's all-ASCII file texts come as the answer's texts.
    table.add({"vault_read_markdown_files", Mode::Task,
               [](const Args& args, CallContext&) -> pm::Result<Answer> {
                   // All five arguments are read before the root is approved, so a malformed one
                   // fails the call before any folder is listed.
                   std::string root = TRY(args.string("rootPath"));
                   const auto count = TRY(args.optional_count("count"));
                   const auto read_id = TRY(args.optional_count("readId"));
                   const auto from = TRY(args.optional_count("from"));
                   const auto next = TRY(args.optional_count("nextCount"));
                   const fs::path approved = TRY(vault_roots::approved(root));
                   // Wraps a part for both the first call and the later ones. The texts are moved,
                   // so large files are not copied again.
                   auto answer = [](PartText part) {
                       return Answer::written(std::move(part.json), std::move(part.texts));
                   };
                   // A later part is served from the read already started, without listing the
                   // folder again. For example, readId 7 with from 200 and count 100 takes up to
                   // 100 files from position 200. Without count it takes all that remain, and
                   // without from it starts at 0.
                   if (read_id) {
                       const std::size_t size = count ? *count : SIZE_MAX;
                       return answer(TRY(read_parts().take(*read_id, from.value_or(0), size)));
                   }
#ifdef PRIOMARK_TEST_HOOKS
                   hold_read_for_tests();
#endif
                   // Without count or readId the whole folder is answered at once as one JSON
                   // text.
                   if (!count) {
                       return Answer::written(to_json_text(TRY(read_markdown_files(approved))));
                   }
                   std::shared_ptr<const TaskFileSource> listed = TRY(TaskFileList::list(approved));
                   // The listing is handed over as shared and read-only, so it can outlive this
                   // call. A missing nextCount becomes 0.
                   return answer(read_parts().start(std::move(listed), *count, next.value_or(0)));
               }});
    table.add(on_root("vault_list_conflict_copies", [](const fs::path& root) -> pm::Result<Answer> {
        return Answer::written(to_json_text(TRY(list_conflict_copies(root))));
    }));
    table.add(on_root("vault_read_matrices", [](const fs::path& root) -> pm::Result<Json> {
        return text_or_null(TRY(read_matrices(root)));
    }));
    // The two optional arguments are passed on as absent when not given, so write_text_file can
    // tell "not given" from an empty text.
    table.add({"vault_write_text_file", Mode::Task,
               [](const Args& args, CallContext&) -> pm::Result<Json> {
                   std::string root = TRY(args.string("rootPath"));
                   std::string relative = TRY(args.string("relativePath"));
                   std::string content = TRY(args.string("content"));
                   auto previous = TRY(args.optional_string("previousPath"));
                   auto hash = TRY(args.optional_string("expectedContentHash"));
                   return to_json(TRY(write_text_file(TRY(vault_roots::approved(root)), relative,
                                                      content, previous, hash)));
               }});
    // Only the root is approved here; the relative path goes to the vault function as the caller
    // sent it. The same holds for the other commands that take a relative path or a name.
    table.add(on_root_and("vault_delete_task_file", "relativePath",
                          [](const fs::path& root, const std::string& relative) {
                              return unit(delete_task_file(root, relative));
                          }));
    table.add(on_root("vault_list_trash", [](const fs::path& root) -> pm::Result<Json> {
        return to_json(TRY(list_trash(root)));
    }));
    table.add(on_root_and("vault_remove_trash_file", "name",
                          [](const fs::path& root, const std::string& name) {
                              return unit(remove_trash_file(root, name));
                          }));
    table.add(
        on_root("vault_open_folder", [](const fs::path& root) { return unit(open_folder(root)); }));
    table.add(on_root("vault_open_trash_folder",
                      [](const fs::path& root) { return unit(open_trash_folder(root)); }));
    table.add(on_root_and("vault_open_markdown_file", "relativePath",
                          [](const fs::path& root, const std::string& relative) {
                              return unit(open_markdown_file(root, relative));
                          }));
    table.add(on_root_and("vault_reveal_task_file", "relativePath",
                          [](const fs::path& root, const std::string& relative) {
                              return unit(reveal_task_file(root, relative));
                          }));
    table.add(on_root("vault_watch", [](const fs::path& root) { return unit(watch(root)); }));
    // The root is approved before the user is asked for a destination, so a refused root never
    // leads to the question.
    table.add(
        {"vault_backup", Mode::Blocking, [](const Args& args, CallContext&) -> pm::Result<Json> {
             std::string root = TRY(args.string("rootPath"));
             std::string title = TRY(args.string("title"));
             std::string filter_name = TRY(args.string("filterName"));
             std::string default_name = TRY(args.string("defaultName"));
             fs::path approved = TRY(vault_roots::approved(root));
             auto chosen =
                 TRY(vault_roots::choose_destination(title, filter_name, "zip", default_name));
             // Choosing no destination is not an error: nothing is written and the answer is null.
             if (!chosen) return Json(nullptr);
             // The count starts at 0 and is filled in on the next line. If the backup fails, that
             // line returns the error and this half-filled value is never answered.
             BackupWritten written{io::text(*chosen), 0};
             written.file_count = TRY(backup(approved, written.destination));
             return to_json(written);
         }});
    // The day is the caller's, not read from a clock here, so the caller decides when a new daily
    // archive is due. auto_backup refuses a text that is not a real date.
    table.add(
        {"vault_auto_backup", Mode::Task, [](const Args& args, CallContext&) -> pm::Result<Json> {
             std::string root = TRY(args.string("rootPath"));
             std::string today = TRY(args.string("today"));
             fs::path backups = TRY(backups_root());
             return to_json(TRY(auto_backup(backups, TRY(vault_roots::approved(root)), today)));
         }});
    // Works out the folder from the same backups root and approved vault path as
    // vault_auto_backup, so it opens the place where those archives are written.
    table.add({"vault_open_auto_backup_folder", Mode::Task,
               [](const Args& args, CallContext&) -> pm::Result<Json> {
                   std::string root = TRY(args.string("rootPath"));
                   fs::path backups = TRY(backups_root());
                   return unit(open_auto_backup_folder(backups, TRY(vault_roots::approved(root))));
               }});
    // Takes no rootPath, since the content comes with the call and the target is whatever the user
    // chooses.
    table.add({"export_write_file", Mode::Blocking,
               [](const Args& args, CallContext&) -> pm::Result<Json> {
                   std::string format = TRY(args.string("format"));
                   std::string content = TRY(args.string("content"));
                   std::string title = TRY(args.string("title"));
                   std::string filter_name = TRY(args.string("filterName"));
                   std::string default_name = TRY(args.string("defaultName"));
                   // The format is checked before the user is asked, because it also serves as the
                   // file extension offered there.
                   if (!is_export_format(format)) return pm::err(std::string(EXPORT_TYPE_SENTENCE));
                   auto chosen = TRY(
                       vault_roots::choose_destination(title, filter_name, format, default_name));
                   if (!chosen) return Json(nullptr);
                   TRY(write_export(*chosen, content));
                   // Reached only after the write succeeded, so a path in the answer means the
                   // export was written.
                   return Json(io::text(*chosen));
               }});
}

}  // namespace vault

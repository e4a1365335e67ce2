// The vault's command entries: argument keys, modes, and the root approval before work.
#include <gtest/gtest.h>

#include <future>

#include "commands/table.h"
#include "vault/fake_dialogs.h"
#include "vault/part_files.h"
#include "vault/read.h"
#include "vault/vault_fixture.h"
#include "vault_roots.h"

using commands::Json;
namespace fs = std::filesystem;

namespace {

// Sends one command through the real table and waits for its answer. The reply comes through a
// callback, so a promise carries it back whether the callback runs inside dispatch or on another
// thread. The callback holds the promise by reference, which works because run stays in get until
// the value is set. A command that never answers makes the test hang here, and a second answer
// would make set_value throw.
pm::Result<Json> run(const std::string& name, Json args) {
    std::promise<pm::Result<Json>> promise;
    commands::dispatch(commands::table(), name, std::move(args), {},
                       [&](pm::Result<Json> r) { promise.set_value(std::move(r)); });
    return promise.get_future().get();
}

// A part's files as the page takes them, their texts taken from the part's "texts".
Json files_of_part(const Json& part) {
    // When a part has no "texts" key, value falls back to an empty string instead of throwing.
    return vault_test::with_contents(part["files"], part.value("texts", std::string()));
}

// Gives each test its own vault, home folder and record of approved roots under one temporary
// folder. SetUp adopts the vault because commands refuse a root without approval; the refusal
// tests use other paths.
class VaultCommands : public ::testing::Test {
protected:
    fs::path vault() const { return temp_.path() / "vault"; }
    void SetUp() override {
        // Comes before adopt, so that the approval is recorded under the temporary folder.
        vault_roots::init(temp_.path() / "data/vault-roots.json");
        fs::create_directories(vault() / "Tasks");
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a vault
        // that was not approved.
        ASSERT_TRUE(vault_roots::adopt({vault().string()}).ok());
    }
    Json root() const { return vault().string(); }

    test_support::TempDir temp_;
    // Built from temp_, and members are initialised in the order they are declared, so it has to
    // stay below it.
    test_support::ScopedEnv home_{"HOME", (temp_.path() / "home").c_str()};
    vault_test::FakeDialogs dialogs;
};

}  // namespace

TEST_F(VaultCommands, every_command_is_registered_with_its_mode) {
    const auto& table = commands::table();
    using commands::Mode;
    // The three Blocking commands are the ones that the tests below answer through the fake
    // dialogs: choosing a root, a backup and an export. The daily backup shows no dialog there and
    // is a Task.
    std::vector<std::pair<std::string, Mode>> expected = {
        {"vault_default_root", Mode::Task},
        {"vault_choose_root", Mode::Blocking},
        {"vault_adopt_roots", Mode::Task},
        {"vault_ensure", Mode::Task},
        {"vault_read_markdown_files", Mode::Task},
        {"vault_list_conflict_copies", Mode::Task},
        {"vault_read_matrices", Mode::Task},
        {"vault_write_text_file", Mode::Task},
        {"vault_delete_task_file", Mode::Task},
        {"vault_list_trash", Mode::Task},
        {"vault_remove_trash_file", Mode::Task},
        {"vault_open_folder", Mode::Task},
        {"vault_open_trash_folder", Mode::Task},
        {"vault_open_markdown_file", Mode::Task},
        {"vault_reveal_task_file", Mode::Task},
        {"vault_watch", Mode::Task},
        {"vault_backup", Mode::Blocking},
        {"vault_auto_backup", Mode::Task},
        {"vault_open_auto_backup_folder", Mode::Task},
        {"export_write_file", Mode::Blocking},
    };
    for (const auto& [name, mode] : expected) {
        // The lookup starts from the list above, so a new command is covered once it has a row
        // there. A missing name must end the test, since the next step reads mode through the
        // pointer.
        const auto* command = table.find(name);
        ASSERT_NE(command, nullptr) << name;
        EXPECT_EQ(command->mode, mode) << name;
    }
}

TEST_F(VaultCommands, arguments_are_read_in_table_order_before_the_root_is_approved) {
    // Builds the full error text, in which both key and command appear twice: for rootPath and
    // vault_ensure it ends in "command vault_ensure missing required key rootPath".
    auto missing = [](const std::string& key, const std::string& command) {
        return "invalid args `" + key + "` for command `" + command + "`: command " + command +
               " missing required key " + key;
    };
    struct Case {
        std::string name;
        Json args;
        std::string error;
    };
    // The second case proves the order: its root is not approved, yet the error names
    // relativePath. Optional keys are checked for type as well, so previousPath may be null, as in
    // the write test below, but not 3.
    std::vector<Case> cases = {
        {"vault_ensure", Json::object(), missing("rootPath", "vault_ensure")},
        {"vault_delete_task_file",
         {{"rootPath", "/not/allowed"}},
         missing("relativePath", "vault_delete_task_file")},
        {"vault_write_text_file",
         {{"rootPath", root()}, {"relativePath", "Tasks/a.md"}},
         missing("content", "vault_write_text_file")},
        {"vault_write_text_file",
         {{"rootPath", root()},
          {"relativePath", "Tasks/a.md"},
          {"content", "x"},
          {"previousPath", 3}},
         "invalid args `previousPath` for command `vault_write_text_file`: invalid type: integer "
         "`3`, expected a string"},
        {"vault_remove_trash_file",
         {{"rootPath", root()}},
         missing("name", "vault_remove_trash_file")},
        {"vault_choose_root",
         {{"title", "t"}, {"startAt", 5}},
         "invalid args `startAt` for command `vault_choose_root`: invalid type: integer `5`, "
         "expected a string"},
        {"vault_adopt_roots",
         {{"paths", "x"}},
         "invalid args `paths` for command `vault_adopt_roots`: invalid type: string \"x\", "
         "expected a sequence"},
    };
    for (const auto& c : cases) {
        auto out = run(c.name, c.args);
        ASSERT_FALSE(out.ok()) << c.name;
        EXPECT_EQ(out.error(), c.error);
    }
    // Both write cases named an approved root, so the argument error alone had to keep the file
    // from appearing.
    EXPECT_FALSE(fs::exists(vault() / "Tasks/a.md"));
}

TEST_F(VaultCommands, a_folder_not_allowed_is_refused_and_left_alone) {
    // The test never creates this folder, so finding it at the end would mean that a refused
    // command had made it.
    fs::path other = temp_.path() / "other";
    for (std::string name :
         {"vault_ensure", "vault_read_markdown_files", "vault_list_trash", "vault_open_folder"}) {
        auto out = run(name, {{"rootPath", other.string()}});
        ASSERT_FALSE(out.ok()) << name;
        EXPECT_EQ(out.error(), "The app does not have your permission to use the task folder at " +
                                   other.string() +
                                   ". Nothing in it was changed. Choose the folder again to let "
                                   "the app open it.");
    }
    EXPECT_FALSE(fs::exists(other));
}

TEST_F(VaultCommands, write_read_delete_and_trash_through_the_table) {
    ASSERT_EQ(run("vault_ensure", {{"rootPath", root()}}).value(), Json(true));
    // A first write: there is no earlier path to move from and no earlier text to compare with, so
    // both keys are null and no conflict may be reported.
    auto written = run("vault_write_text_file", {{"rootPath", root()},
                                                 {"relativePath", "Tasks/active/a.md"},
                                                 {"content", "one"},
                                                 {"previousPath", nullptr},
                                                 {"expectedContentHash", nullptr}});
    ASSERT_TRUE(written.ok()) << written.error();
    EXPECT_EQ(written.value()["written"], true);
    EXPECT_TRUE(written.value()["conflictPath"].is_null());
    EXPECT_TRUE(written.value()["displacedPath"].is_null());
    // The hash covers the text just written. It has the same form as expectedContentHash, so a
    // caller can hand it back with its next write.
    EXPECT_EQ(written.value()["contentHash"], vault::sha256_hex("one"));

    // The caller claims to have last seen "zero" while the file holds "one", so the write is
    // stale. It still succeeds: the reads below find "two" in the task file and one conflict copy
    // beside it.
    auto stale = run("vault_write_text_file", {{"rootPath", root()},
                                               {"relativePath", "Tasks/active/a.md"},
                                               {"content", "two"},
                                               {"previousPath", "Tasks/active/a.md"},
                                               {"expectedContentHash", vault::sha256_hex("zero")}});
    ASSERT_TRUE(stale.ok());
    EXPECT_TRUE(stale.value()["conflictPath"].is_string());

    auto read = run("vault_read_markdown_files", {{"rootPath", root()}});
    ASSERT_TRUE(read.ok());
    // One file although two now exist: the conflict copy is left out of the normal read and has
    // its own listing.
    ASSERT_EQ(read.value()["files"].size(), 1u);
    EXPECT_EQ(read.value()["files"][0]["content"], "two");
    auto copies = run("vault_list_conflict_copies", {{"rootPath", root()}});
    EXPECT_EQ(copies.value()["files"].size(), 1u);

    ASSERT_TRUE(
        run("vault_delete_task_file", {{"rootPath", root()}, {"relativePath", "Tasks/active/a.md"}})
            .value()
            .is_null());
    // The deleted task turns up here with its latest text, so deleting moves it rather than
    // erasing it. Its name in the trash is taken from this listing, because removal goes by that
    // name and not by the old path.
    auto trash = run("vault_list_trash", {{"rootPath", root()}}).value();
    ASSERT_EQ(trash.size(), 1u);
    EXPECT_EQ(trash[0]["content"], "two");
    ASSERT_TRUE(
        run("vault_remove_trash_file", {{"rootPath", root()}, {"name", trash[0]["name"]}}).ok());
    EXPECT_TRUE(run("vault_list_trash", {{"rootPath", root()}}).value().empty());
    // No matrices were written in this vault, and that is answered with null instead of an error.
    EXPECT_TRUE(run("vault_read_matrices", {{"rootPath", root()}}).value().is_null());
}

TEST_F(VaultCommands, choosing_and_defaults) {
    dialogs.answer = temp_.path() / "picked";
    auto chosen =
        run("vault_choose_root", {{"title", "Choose a task folder"}, {"startAt", nullptr}});
    ASSERT_TRUE(chosen.ok());
    EXPECT_EQ(chosen.value(), (temp_.path() / "picked").string());
    // Nothing adopted this folder explicitly, so success here shows that picking it in the dialog
    // also approved it.
    EXPECT_TRUE(run("vault_ensure", {{"rootPath", chosen.value()}}).ok());
    // No answer stands for a cancelled dialog, which gives null and not an error. This call also
    // leaves out startAt, where the first passed null; both are accepted.
    dialogs.answer.reset();
    EXPECT_TRUE(run("vault_choose_root", {{"title", "t"}}).value().is_null());

    // The default is derived from HOME, which the fixture points into the temporary folder.
    EXPECT_EQ(run("vault_default_root", Json::object()).value(),
              (temp_.path() / "home/Documents/Priomark AI").string());
    EXPECT_EQ(run("vault_adopt_roots", {{"paths", Json::array()}}).value(), Json::array());
}

TEST_F(VaultCommands, backups_and_exports_go_through_the_save_dialog) {
    fs::create_directories(vault() / "Tasks");
    vault_test::put(vault() / "Tasks/a.md", "a");
    Json backup_args = {{"rootPath", root()},
                        {"title", "Back up the task folder"},
                        {"filterName", "Zip archive"},
                        {"defaultName", "Priomark-AI-Backup-2024-01-01.zip"}};
    // No answer is set yet, so this is a cancelled backup. The dialog was still asked, which lets
    // the filter and the suggested name be checked.
    EXPECT_TRUE(run("vault_backup", backup_args).value().is_null());
    EXPECT_EQ(dialogs.asked_filter.extensions, std::vector<std::string>{"zip"});
    EXPECT_EQ(dialogs.asked_name, "Priomark-AI-Backup-2024-01-01.zip");

    dialogs.answer = temp_.path() / "b.zip";
    auto written = run("vault_backup", backup_args);
    ASSERT_TRUE(written.ok()) << written.error();
    // The destination is the path the dialog answered, not the suggested name. The count is 1 for
    // the single task file.
    EXPECT_EQ(written.value(),
              Json({{"destination", (temp_.path() / "b.zip").string()}, {"fileCount", 1}}));

    // The format is matched by exact case, so "CSV" is refused. The unchanged call count shows
    // that this happens before the user is asked for a place.
    int asked = dialogs.calls;
    auto refused = run("export_write_file", {{"format", "CSV"},
                                             {"content", "x"},
                                             {"title", "t"},
                                             {"filterName", "CSV"},
                                             {"defaultName", "tasks.csv"}});
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "Exports are saved as .csv or .json files.");
    EXPECT_EQ(dialogs.calls, asked);

    // The extension is accepted in capitals and need not agree with the format: the csv text goes
    // unchanged into tasks.JSON. The format still decides which filter the dialog offers.
    dialogs.answer = temp_.path() / "tasks.JSON";
    auto exported = run("export_write_file", {{"format", "csv"},
                                              {"content", "a,b\n"},
                                              {"title", "t"},
                                              {"filterName", "CSV"},
                                              {"defaultName", "tasks.csv"}});
    ASSERT_TRUE(exported.ok()) << exported.error();
    EXPECT_EQ(exported.value(), (temp_.path() / "tasks.JSON").string());
    EXPECT_EQ(dialogs.asked_filter.extensions, std::vector<std::string>{"csv"});
    EXPECT_EQ(vault_test::slurp(temp_.path() / "tasks.JSON"), "a,b\n");
    // Cancelling an export answers null, just as it does for a backup.
    dialogs.answer.reset();
    EXPECT_TRUE(run("export_write_file", {{"format", "json"},
                                          {"content", "[]"},
                                          {"title", "t"},
                                          {"filterName", "JSON"},
                                          {"defaultName", "tasks.json"}})
                    .value()
                    .is_null());
}

TEST_F(VaultCommands, daily_backups_live_in_the_data_folder) {
    // Set before the command runs, because the backup folder is looked up below this path. It
    // lasts to the end of the test, so both calls use it.
    test_support::ScopedEnv data("XDG_DATA_HOME", (temp_.path() / "xdg-data").c_str());
    auto state = run("vault_auto_backup", {{"rootPath", root()}, {"today", "2024-06-01"}});
    ASSERT_TRUE(state.ok()) << state.error();
    EXPECT_EQ(state.value()["created"], true);
    EXPECT_EQ(state.value()["latest"], "2024-06-01");
    std::string folder = state.value()["folder"];
    // Checks just the start of the path: "vault-" is the slug of the vault's folder name, and the
    // hash after it changes with the temporary path.
    EXPECT_EQ(
        folder.rfind((temp_.path() / "xdg-data/com.priomarkai.dedu/Backups/vault-").string(), 0),
        0u)
        << folder;
    // The date is valid here, so the refusal comes from the root, which was never approved.
    auto refused = run("vault_auto_backup", {{"rootPath", "/elsewhere"}, {"today", "2024-06-01"}});
    EXPECT_FALSE(refused.ok());
}

TEST_F(VaultCommands, a_read_in_parts_answers_the_whole_read_part_by_part) {
    for (std::string name : {"a", "b", "c"}) {
        ASSERT_TRUE(run("vault_write_text_file", {{"rootPath", root()},
                                                  {"relativePath", "Tasks/active/" + name + ".md"},
                                                  {"content", name},
                                                  {"previousPath", nullptr},
                                                  {"expectedContentHash", nullptr}})
                        .ok());
    }
    const Json whole = run("vault_read_markdown_files", {{"rootPath", root()}}).value();
    // Without a count the files come in a single answer, so there is no read to continue and no
    // id.
    EXPECT_FALSE(whole.contains("readId"));

    const Json first =
        run("vault_read_markdown_files", {{"rootPath", root()}, {"count", 2}}).value();
    // The total covers the whole read, not this part: 3 files, of which the part holds two.
    EXPECT_EQ(first["total"], 3);
    // The id ties this request to the read begun above. Starting at 2 with a count of 2 asks for
    // positions 2 and 3, but the read ends at 2, so a single file comes back.
    const Json rest =
        run("vault_read_markdown_files",
            {{"rootPath", root()}, {"readId", first["readId"]}, {"from", 2}, {"count", 2}})
            .value();
    Json files = files_of_part(first);
    files.push_back(files_of_part(rest)[0]);
    EXPECT_EQ(rest["files"].size(), 1u);
    // Two files from the first part and one from the second must equal the whole read in order and
    // content, with none repeated or lost at the seam.
    EXPECT_EQ(files, whole["files"]);

    // A negative number, a fraction and a number given as text: a count must be a whole number of
    // zero or more.
    for (const Json& count : {Json(-1), Json(1.5), Json("2")}) {
        auto out = run("vault_read_markdown_files", {{"rootPath", root()}, {"count", count}});
        ASSERT_FALSE(out.ok()) << count;
        // Compares the start alone, which names the key and the command; the rest of the message
        // is left open for the three kinds of value.
        EXPECT_TRUE(
            out.error().starts_with("invalid args `count` for command `vault_read_markdown_files`"))
            << out.error();
    }
}

/*
 * Exercises vault writes against a real temporary folder and checks the reply as well as the files
 * left on disk. A write may name the path it last read and the hash of the text it saw there. Text
 * that does not match the hash is kept and reported as a conflict copy, while a differing file
 * that the write never claimed to have read is reported as displaced. Most tests arrange files,
 * make one write, then compare folder listings, which also shows up leftovers. The last groups
 * rely on process-wide state, namely the write sequence counter and the fault hooks, so nothing
 * else may write vault files while they run.
 */
#include "vault/write.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "vault/file_io.h"
#include "vault/read.h"
#include "vault/vault_fixture.h"

using vault_test::VaultTest;
namespace fs = std::filesystem;

namespace {

class WriteTaskFile : public VaultTest {
protected:
    pm::Result<vault::VaultWriteResult> write(const std::string& relative,
                                              const std::string& content,
                                              std::optional<std::string> previous = std::nullopt,
                                              std::optional<std::string> hash = std::nullopt) {
        // The fixture's root is always the vault, so tests pass paths relative to it. An omitted
        // `previous` or `hash` reaches the writer as nullopt, which is a different request from a
        // value that matches nothing.
        return vault::write_text_file(root(), relative, content, previous, hash);
    }
    vault::VaultWriteResult must_write(const std::string& relative, const std::string& content,
                                       std::optional<std::string> previous = std::nullopt,
                                       std::optional<std::string> hash = std::nullopt) {
        auto out = write(relative, content, previous, hash);
        // ASSERT_* returns from the function without a value, so it cannot be used in a helper
        // that returns a result. EXPECT_TRUE records the failure, and the default result below
        // lets the caller go on without reading the value of a failed write.
        EXPECT_TRUE(out.ok()) << (out.ok() ? "" : out.error());
        return out.ok() ? out.value() : vault::VaultWriteResult{};
    }
    // Names that are neither the given ones nor temporary files.
    std::vector<std::string> folder(const std::string& relative) {
        return vault_test::names_in(root() / relative);
    }
};

std::string upper(std::string text) {
    // toupper is undefined for negative values other than EOF, and char may be signed, hence the
    // cast first. The decimal digits of a hash stay as they are and only a to f change.
    for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

TEST(TemporaryNames, carry_the_process_id_and_the_next_sequence_number) {
    // Loading the counter does not advance it, so `next` is the number the following call will
    // take. With process id 4242 and a counter of 7, the name is /v/Tasks/x.md.4242-7.tmp and the
    // counter then stands at 8. A write between the load and the call would break the match.
    std::uint64_t next = vault::WRITE_SEQUENCE.load();
    EXPECT_EQ(vault::temporary_sibling_path("/v/Tasks/x.md"),
              fs::path("/v/Tasks/x.md." + std::to_string(getpid()) + "-" + std::to_string(next) +
                       ".tmp"));
    EXPECT_EQ(vault::WRITE_SEQUENCE.load(), next + 1);
}

TEST(ConflictNames, use_stem_extension_and_a_number_from_two) {
    // The arguments are the target, a time stamp and the attempt. Attempt 1 adds no number, and
    // attempt 2 adds "-2" after the stamp.
    EXPECT_EQ(vault::conflict_candidate("/v/x.md", 17, 1), fs::path("/v/x.conflict-17.md"));
    EXPECT_EQ(vault::conflict_candidate("/v/x.md", 17, 2), fs::path("/v/x.conflict-17-2.md"));
    EXPECT_EQ(vault::conflict_candidate("/v/matrices.json", 5, 1),
              fs::path("/v/matrices.conflict-5.json"));
    // The byte 0xff cannot occur in UTF-8, so the stem is not valid text. The whole stem gives way
    // to "task", not just the bad byte, and the extension stays.
    EXPECT_EQ(vault::conflict_candidate("/v/bad\xff.md", 5, 1), fs::path("/v/task.conflict-5.md"));
}

TEST_F(WriteTaskFile, a_new_task_creates_its_folders) {
    auto out = must_write("Tasks/active/new.md", "hello");
    EXPECT_TRUE(out.written);
    EXPECT_FALSE(out.conflict_path);
    EXPECT_FALSE(out.displaced_path);
    EXPECT_EQ(out.content_hash, vault::sha256_hex("hello"));
    EXPECT_GT(out.mtime_ms, 0u);
    EXPECT_EQ(slurp("Tasks/active/new.md"), "hello");
    // The listing filters nothing, so an exact match also proves that no temporary file stayed
    // behind. The same holds for the other folder comparisons below.
    EXPECT_EQ(folder("Tasks/active"), std::vector<std::string>{"new.md"});
}

TEST_F(WriteTaskFile, path_rules) {
    struct Case {
        std::string relative;
        std::optional<std::string> previous;
        std::string error;
    };
    // The previous path is held to the same rules as the target, and the message quotes whichever
    // of the two was refused. The matrix list is a valid target by itself, but not as the
    // destination of a task: with "Tasks/a.md" as previous path it is refused. "Tasks/../../x.md"
    // starts with an allowed folder and still fails, because of its ".." parts.
    std::vector<Case> cases = {
        {"Notes/x.md", std::nullopt, "Not a task file: Notes/x.md"},
        {".priomark/matrices.json", "Tasks/a.md", "Not a task file: .priomark/matrices.json"},
        {"Tasks/a.md", "Notes/a.md", "Not a task file: Notes/a.md"},
        {"Tasks/../../x.md", std::nullopt, "Unsafe path component in: Tasks/../../x.md"},
        {"Tasks/a.md", "Tasks/../b.md", "Unsafe path component in: Tasks/../b.md"},
        // A differently spelled metadata folder is a different folder on Linux.
        {".Priomark/matrices.json", std::nullopt, "Not a task file: .Priomark/matrices.json"},
    };
    for (const auto& c : cases) {
        auto out = write(c.relative, "x", c.previous);
        ASSERT_FALSE(out.ok()) << c.relative;
        EXPECT_EQ(out.error(), c.error);
    }
    // The fixture creates the vault folder empty, so an empty listing shows that the refusals came
    // before any folder was made.
    EXPECT_TRUE(vault_test::names_in(root()).empty());
}

TEST_F(WriteTaskFile, a_matching_hash_in_other_case_or_with_blanks_makes_no_copy) {
    put("Tasks/x.md", "old");
    // The hash is compared after trimming and without regard to letter case. If either step were
    // dropped, this write would take its own last read for an outside edit and leave a needless
    // copy.
    auto hash = " \t" + upper(vault::sha256_hex("old")) + "\n";
    auto out = must_write("Tasks/x.md", "new", "Tasks/x.md", hash);
    EXPECT_FALSE(out.conflict_path);
    EXPECT_EQ(slurp("Tasks/x.md"), "new");
    EXPECT_EQ(folder("Tasks"), std::vector<std::string>{"x.md"});
}

TEST_F(WriteTaskFile, a_stale_hash_keeps_the_outside_version_as_a_conflict_copy) {
    put("Tasks/x.md", "edited elsewhere");
    chmod((root() / "Tasks/x.md").c_str(), 0640);
    // A hash made only of blanks is still a given hash. It matches no file, so the text on disk is
    // kept exactly as with a real but outdated hash.
    for (std::string stale :
         {vault::sha256_hex("what the app read"), std::string(""), std::string("  ")}) {
        auto out = must_write("Tasks/x.md", "app version", "Tasks/x.md", stale);
        ASSERT_TRUE(out.conflict_path);
        EXPECT_EQ(out.conflict_path->rfind("Tasks/x.conflict-", 0), 0u);
        EXPECT_EQ(slurp(*out.conflict_path), "edited elsewhere");
        struct stat st;
        stat((root() / *out.conflict_path).c_str(), &st);
        // The copy takes over the permission bits of the file it preserves, so an outside edit
        // does not become readable to more users through its copy. The mask drops the file type
        // bits that st_mode also holds.
        EXPECT_EQ(st.st_mode & 0777, 0640u);
        EXPECT_EQ(slurp("Tasks/x.md"), "app version");
        fs::remove(root() / *out.conflict_path);
        // This truncates the existing file and leaves its mode alone. The 0640 check in the next
        // pass therefore also depends on the write having carried the bits over to the file it put
        // in place.
        put("Tasks/x.md", "edited elsewhere");
    }
}

// The page moves a task (a new folder, or a new name after a title change) that another
// program edited since the page read it: the edited version is kept, not lost with the
// old name.
TEST_F(WriteTaskFile, an_outside_edit_before_a_move_or_rename_is_kept) {
    struct Case {
        std::string previous;
        std::string relative;
    };
    for (const Case& c : {Case{"Tasks/active/x.md", "Tasks/completed/x.md"},
                          Case{"Tasks/active/x.md", "Tasks/active/renamed.md"},
                          Case{"Tasks/active/x.md", "Archive/x.md"}}) {
        put(c.previous, "edited elsewhere");
        auto out = must_write(c.relative, "app version", c.previous,
                              vault::sha256_hex("what the app read"));
        ASSERT_TRUE(out.conflict_path) << c.relative;
        // The copy is made beside the old name and takes its stem, even when the task goes to
        // another folder, another name or the archive.
        EXPECT_EQ(out.conflict_path->rfind("Tasks/active/x.conflict-", 0), 0u);
        EXPECT_EQ(slurp(*out.conflict_path), "edited elsewhere");
        EXPECT_EQ(out.conflict_paths, std::vector<std::string>{*out.conflict_path});
        EXPECT_EQ(slurp(c.relative), "app version");
        EXPECT_FALSE(exists(c.previous));
        // Both top folders are cleared so that the next case finds no file at its target and no
        // copies from this one. A leftover target could be set aside as displaced and blur the
        // result.
        fs::remove_all(root() / "Tasks");
        fs::remove_all(root() / "Archive");
    }
}

// Top folders are compared exactly: the reader walks only `Tasks` and `Archive`.
TEST_F(WriteTaskFile, a_top_folder_spelled_in_another_case_is_not_a_task_folder) {
    for (std::string relative : {"TASKS/active/x.md", "tasks/x.md", "archive/x.md"}) {
        auto out = write(relative, "x");
        ASSERT_FALSE(out.ok()) << relative;
        EXPECT_EQ(out.error(), "Not a task file: " + relative);
        // The same spelling is tried again as the previous path of an otherwise valid write, since
        // a wrong folder must be refused on either side of a move.
        auto moved = write("Tasks/x.md", "x", relative);
        ASSERT_FALSE(moved.ok()) << relative;
        EXPECT_EQ(moved.error(), "Not a task file: " + relative);
    }
    EXPECT_TRUE(vault_test::names_in(root()).empty());
}

TEST_F(WriteTaskFile, copy_names_taken_in_the_same_millisecond_are_numbered) {
    put("Tasks/x.md", "outside");
    // Occupy the first name for every stamp the write can take, the second one through a
    // dangling link that an exclusive creation must not follow.
    std::uint64_t now = vault::now_ms();
    // The names cover the stamps from `now` to `now` + 2999, so the write has to take its stamp
    // within three seconds, and creating these files uses up part of that time. If the stamp is t,
    // x.conflict-t.md is taken and the copy becomes x.conflict-t-2.md.
    for (std::uint64_t t = now; t < now + 3000; ++t) {
        vault_test::put(vault::conflict_candidate(root() / "Tasks/x.md", t, 1), "taken");
    }
    auto out = must_write("Tasks/x.md", "app", "Tasks/x.md", vault::sha256_hex("stale"));
    ASSERT_TRUE(out.conflict_path);
    EXPECT_NE(out.conflict_path->find("-2.md"), std::string::npos) << *out.conflict_path;
    EXPECT_EQ(slurp(*out.conflict_path), "outside");
}

TEST_F(WriteTaskFile, copies_are_never_written_through_a_link_at_their_name) {
    put("Tasks/x.md", "outside");
    std::uint64_t now = vault::now_ms();
    for (std::uint64_t t = now; t < now + 3000; ++t) {
        // The links dangle, because their targets do not exist. A plain open for writing would
        // follow one and create the file outside the vault, while an exclusive creation fails on
        // the link itself and the next number is tried.
        fs::create_symlink(outside() / ("stolen-" + std::to_string(t)),
                           vault::conflict_candidate(root() / "Tasks/x.md", t, 1));
    }
    auto out = must_write("Tasks/x.md", "app", "Tasks/x.md", vault::sha256_hex("stale"));
    ASSERT_TRUE(out.conflict_path);
    EXPECT_EQ(slurp(*out.conflict_path), "outside");
    // This is the deciding check. Reading the copy follows links too, so the comparison above
    // would also succeed if the text had landed outside.
    EXPECT_TRUE(vault_test::names_in(outside()).empty());
}

TEST_F(WriteTaskFile, a_hash_for_a_file_deleted_elsewhere_writes_nothing) {
    // The hash says the page read a file here, and there is none now, so the write must not bring
    // back a task that was deleted elsewhere. The reply gives the trimmed hash back, "abc" here,
    // with a time of 0, and not even the folder is created.
    auto out = must_write("Tasks/x.md", "app", "Tasks/x.md", "  abc \n");
    EXPECT_FALSE(out.written);
    EXPECT_EQ(out.content_hash, "abc");
    EXPECT_EQ(out.mtime_ms, 0u);
    EXPECT_FALSE(out.conflict_path || out.displaced_path);
    EXPECT_FALSE(exists("Tasks"));

    // The same call without a hash makes no claim about earlier text, so it creates the file.
    auto again = must_write("Tasks/x.md", "app", "Tasks/x.md");
    EXPECT_TRUE(again.written);
    EXPECT_EQ(slurp("Tasks/x.md"), "app");
}

TEST_F(WriteTaskFile, a_move_keeps_a_different_file_at_the_new_path_first) {
    struct Case {
        std::string at_new_path;
        bool displaced;
    };
    // The file at the new path is set aside only if its text differs from what is being written.
    // In the second case it already holds "task done", so replacing it loses nothing and no copy
    // is made.
    for (const Case& c : {Case{"someone else", true}, Case{"task done", false}}) {
        put("Tasks/active/x.md", "task");
        put("Tasks/completed/x.md", c.at_new_path);
        auto out = must_write("Tasks/completed/x.md", "task done", "Tasks/active/x.md",
                              vault::sha256_hex("task"));
        EXPECT_FALSE(out.conflict_path);
        ASSERT_EQ(out.displaced_path.has_value(), c.displaced) << c.at_new_path;
        if (c.displaced) {
            EXPECT_EQ(slurp(*out.displaced_path), "someone else");
        }
        EXPECT_EQ(slurp("Tasks/completed/x.md"), "task done");
        EXPECT_FALSE(exists("Tasks/active/x.md"));
        fs::remove_all(root() / "Tasks");
    }
}

TEST_F(WriteTaskFile, a_move_whose_old_file_vanished_guards_the_target_by_hash_only) {
    put("Tasks/completed/x.md", "other");
    auto out =
        must_write("Tasks/completed/x.md", "new", "Tasks/active/x.md", vault::sha256_hex("other"));
    EXPECT_FALSE(out.displaced_path);
    EXPECT_FALSE(out.conflict_path);
    EXPECT_EQ(slurp("Tasks/completed/x.md"), "new");
}

TEST_F(WriteTaskFile, a_change_of_letter_case_is_a_move_on_linux) {
    put("Tasks/a.md", "task");
    // On a case-sensitive file system a.md and A.md are two names, so the old one has to be
    // removed after the write. The exact listing would show a.md if it had stayed.
    auto out = must_write("Tasks/A.md", "task", "Tasks/a.md", vault::sha256_hex("task"));
    EXPECT_TRUE(out.written);
    EXPECT_EQ(folder("Tasks"), std::vector<std::string>{"A.md"});
}

TEST_F(WriteTaskFile, a_move_onto_another_name_of_the_same_file_keeps_the_new_text) {
    // The same file reached under two spellings (as on a file system that ignores letter
    // case): the write lands in the file, and removing the old name must not remove it.
    struct Case {
        std::string previous;
        std::string relative;
    };
    fs::create_directories(root() / "Tasks/active");
    // Each previous path differs from the target as text but leads to the same file. Comparing the
    // strings alone would make this a move, and its last step, removing the old name, would delete
    // the text just written.
    for (const Case& c : {Case{"Tasks/active//x.md", "Tasks/active/x.md"},
                          Case{"Tasks/active/./x.md", "Tasks/active/x.md"},
                          Case{"Tasks/active/x.md/", "Tasks/active/x.md"}}) {
        put("Tasks/active/x.md", "task");
        auto out = must_write(c.relative, "task done", c.previous, vault::sha256_hex("task"));
        EXPECT_TRUE(out.written) << c.previous;
        EXPECT_FALSE(out.displaced_path) << c.previous;
        EXPECT_FALSE(out.conflict_path) << c.previous;
        EXPECT_EQ(slurp("Tasks/active/x.md"), "task done") << c.previous;
        EXPECT_EQ(folder("Tasks/active"), std::vector<std::string>{"x.md"}) << c.previous;
    }
}

TEST_F(WriteTaskFile, moves_of_a_file_with_a_second_name_remove_only_the_old_name) {
    put("Tasks/active/x.md", "task");
    // Both names now share one inode, so asking only whether they are the same file is not enough.
    // In the test above the old name must stay, but here it is a separate directory entry and must
    // go.
    fs::create_hard_link(root() / "Tasks/active/x.md", root() / "Tasks/active/y.md");
    auto out = must_write("Tasks/active/y.md", "task done", "Tasks/active/x.md",
                          vault::sha256_hex("task"));
    EXPECT_TRUE(out.written);
    EXPECT_EQ(slurp("Tasks/active/y.md"), "task done");
    EXPECT_FALSE(exists("Tasks/active/x.md"));

    // A file with a second name elsewhere, moved onto itself through a folder link: links
    // are never followed, so the move is refused and both names keep the file.
    put("Tasks/active/z.md", "task");
    fs::create_hard_link(root() / "Tasks/active/z.md", root() / "Tasks/elsewhere.md");
    // A relative link target is resolved from the folder that holds the link, so Tasks/alias leads
    // to Tasks/active. The link stays inside the vault and is refused all the same, because it
    // stands in the folder part of the path.
    fs::create_directory_symlink("active", root() / "Tasks/alias");
    auto refused = write("Tasks/alias/z.md", "task done", "Tasks/active/z.md",
                         vault::sha256_hex("task"));
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(),
              "Path leaves the vault through a link: " + (root() / "Tasks/alias/z.md").string());
    EXPECT_EQ(slurp("Tasks/active/z.md"), "task");
    EXPECT_EQ(slurp("Tasks/elsewhere.md"), "task");
}

TEST_F(WriteTaskFile, an_empty_previous_path_is_no_previous_path) {
    put("Tasks/a.md", "same");
    // The target already holds the text being written, so nothing is set aside even though the
    // write names no file it has read.
    auto out = must_write("Tasks/a.md", "same", std::string(""));
    EXPECT_TRUE(out.written);
    EXPECT_FALSE(out.displaced_path);
}

TEST_F(WriteTaskFile, writing_over_an_unread_file_keeps_it_first) {
    put("Tasks/a.md", "was here");
    auto out = must_write("Tasks/a.md", "new task");
    // With neither a previous path nor a hash, the file found at the target is reported as
    // displaced, not as a conflict. The reported path is relative to the vault, as the helper that
    // reads it expects.
    ASSERT_TRUE(out.displaced_path);
    EXPECT_EQ(slurp(*out.displaced_path), "was here");
    EXPECT_EQ(slurp("Tasks/a.md"), "new task");
}

TEST_F(WriteTaskFile, the_matrix_list_is_rewritten_in_place) {
    must_write(".priomark/matrices.json", "[1]");
    // Unlike a task, the matrix list is replaced without a displaced copy when no hash is given. A
    // hash still guards it: below, the hash of "[1]" meets a file that holds "[2]", and a conflict
    // copy is kept.
    auto out = must_write(".priomark/matrices.json", "[2]");
    EXPECT_FALSE(out.displaced_path);
    EXPECT_EQ(slurp(".priomark/matrices.json"), "[2]");

    auto conflict =
        must_write(".priomark/matrices.json", "[3]", std::nullopt, vault::sha256_hex("[1]"));
    ASSERT_TRUE(conflict.conflict_path);
    EXPECT_EQ(conflict.conflict_path->rfind(".priomark/matrices.conflict-", 0), 0u);
    EXPECT_EQ(conflict.conflict_path->substr(conflict.conflict_path->size() - 5), ".json");
}

TEST_F(WriteTaskFile, a_link_target_is_replaced_by_the_file_itself) {
    put("Tasks/real.md", "real");
    fs::create_symlink(root() / "Tasks/real.md", root() / "Tasks/link.md");
    // The hash is that of the text read through the link. The write then puts a new file at the
    // link's name instead of writing through it, so the file it pointed to keeps its text.
    must_write("Tasks/link.md", "new", "Tasks/link.md", vault::sha256_hex("real"));
    EXPECT_FALSE(fs::is_symlink(root() / "Tasks/link.md"));
    EXPECT_EQ(slurp("Tasks/link.md"), "new");
    EXPECT_EQ(slurp("Tasks/real.md"), "real");
}

// A link in the target's or the old file's place that leads out of the vault (here to a
// folder whose name begins with the vault's) is refused, and nothing outside changes.
TEST_F(WriteTaskFile, a_link_leading_out_in_a_files_place_is_refused) {
    vault_test::put(outside() / "x.md", "outside");
    fs::create_directories(root() / "Tasks");
    fs::create_symlink(outside() / "x.md", root() / "Tasks/out.md");
    put("Tasks/in.md", "inside");
    struct Case {
        std::string relative;
        std::optional<std::string> previous;
    };
    // The outward link stands in turn as the target of a new file, as the target of a move and as
    // the old file of a move. The message names the link each time, even in the last case, where
    // the target itself is fine.
    for (const Case& c : {Case{"Tasks/out.md", std::nullopt}, Case{"Tasks/out.md", "Tasks/in.md"},
                          Case{"Tasks/new.md", "Tasks/out.md"}}) {
        auto out = write(c.relative, "new", c.previous);
        ASSERT_FALSE(out.ok()) << c.relative;
        EXPECT_EQ(out.error(),
                  "Path leaves the vault through a link: " + (root() / "Tasks/out.md").string());
    }
    EXPECT_EQ(vault_test::slurp(outside() / "x.md"), "outside");
    EXPECT_TRUE(fs::is_symlink(root() / "Tasks/out.md"));
    // Neither new.md nor a temporary file appears, and in.md is still there, so the refused move
    // did not remove its old file.
    EXPECT_EQ(folder("Tasks"), (std::vector<std::string>{"in.md", "out.md"}));
}

TEST_F(WriteTaskFile, the_new_file_keeps_the_old_permission_bits) {
    put("Tasks/a.md", "old");
    // Under the common umask 022 a fresh file gets 0644, so finding 0600 afterwards shows that the
    // bits came from the replaced file.
    chmod((root() / "Tasks/a.md").c_str(), 0600);
    must_write("Tasks/a.md", "new", "Tasks/a.md", vault::sha256_hex("old"));
    struct stat st;
    stat((root() / "Tasks/a.md").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(WriteTaskFile, a_planted_temporary_name_cannot_redirect_the_write) {
    fs::create_directories(root() / "Tasks");
    // The next temporary name can be worked out from the process id and the counter, which lets
    // the test occupy it beforehand. Another write between this load and the one below would use
    // up the number.
    std::uint64_t next = vault::WRITE_SEQUENCE.load();
    fs::path temp =
        root() / ("Tasks/a.md." + std::to_string(getpid()) + "-" + std::to_string(next) + ".tmp");
    fs::create_symlink(outside() / "stolen", temp);
    auto out = write("Tasks/a.md", "secret");
    ASSERT_FALSE(out.ok());
    // A temporary name already in use ends the write with an error: the writer neither follows the
    // link nor moves on to the next number.
    EXPECT_EQ(out.error(), "write " + temp.string() + ": File exists (os error 17)");
    EXPECT_TRUE(vault_test::names_in(outside()).empty());
    EXPECT_FALSE(exists("Tasks/a.md"));
}

TEST_F(WriteTaskFile, a_folder_in_the_way_of_the_target_is_reported) {
    put("Tasks", "a file");
    auto out = write("Tasks/active/a.md", "x");
    ASSERT_FALSE(out.ok());
    // The message names the folder that was to be created, Tasks/active, not the plain file Tasks
    // that stands in its way.
    EXPECT_EQ(out.error(),
              "create " + (root() / "Tasks/active").string() + ": File exists (os error 17)");
}

#ifdef PRIOMARK_TEST_HOOKS
namespace {

// The fault lambdas capture nothing, so they count here. The value outlives a test, which is why
// the tests that count set it to 0 first.
std::atomic<int> RENAME_CALLS{0};

// The fault hooks belong to the process, not to the fixture. TearDown also runs after a failed
// ASSERT has ended a test early, so a fault cannot leak into the tests that follow.
class WriteWithFaults : public WriteTaskFile {
protected:
    void TearDown() override {
        vault::io::testing::set_rename_fault(nullptr);
        vault::io::testing::set_copy_fault(nullptr);
    }
};

}  // namespace

TEST_F(WriteWithFaults, a_rename_refused_by_permission_is_retried_then_copied) {
    RENAME_CALLS = 0;
    // The hook runs in front of a rename and returns an errno value to fail it with, or 0 to let
    // it go ahead. EACCES may pass, so the rename is tried five times before the text is copied
    // over the target instead. The temporary file is removed after the copy as well.
    vault::io::testing::set_rename_fault([](const fs::path&, const fs::path&) {
        ++RENAME_CALLS;
        return EACCES;
    });
    put("Tasks/a.md", "old");
    auto out = must_write("Tasks/a.md", "new", "Tasks/a.md", vault::sha256_hex("old"));
    EXPECT_TRUE(out.written);
    EXPECT_EQ(RENAME_CALLS.load(), 5);
    EXPECT_EQ(slurp("Tasks/a.md"), "new");
    EXPECT_EQ(folder("Tasks"), std::vector<std::string>{"a.md"});
}

TEST_F(WriteWithFaults, other_rename_failures_go_to_the_copy_at_once_and_report_both) {
    RENAME_CALLS = 0;
    vault::io::testing::set_rename_fault([](const fs::path&, const fs::path&) {
        ++RENAME_CALLS;
        // EXDEV will not change with another attempt, so a single call is expected before the copy
        // fallback. That fails too, and the message joins both causes, the rename first. The old
        // text survives and the temporary file is cleaned up.
        return EXDEV;
    });
    vault::io::testing::set_copy_fault([](const fs::path&, const fs::path&) { return ENOSPC; });
    put("Tasks/a.md", "old");
    auto out = write("Tasks/a.md", "new", "Tasks/a.md", vault::sha256_hex("old"));
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(RENAME_CALLS.load(), 1);
    EXPECT_EQ(out.error(), "replace " + (root() / "Tasks/a.md").string() +
                               ": Invalid cross-device link (os error 18); copy fallback also "
                               "failed: No space left on device (os error 28)");
    EXPECT_EQ(slurp("Tasks/a.md"), "old");
    EXPECT_EQ(folder("Tasks"), std::vector<std::string>{"a.md"});
}

namespace {

// Holds the path for the hook below, whose lambda captures nothing.
fs::path SAVED_MEANWHILE;

}  // namespace

// Another program saves the file after the guard read it and before the new version
// takes its place: both versions the page never saw are kept, and the reply names both.
TEST_F(WriteWithFaults, a_write_that_keeps_two_copies_names_both) {
    put("Tasks/x.md", "first outside edit");
    SAVED_MEANWHILE = root() / "Tasks/x.md";
    // The hook plays the other program: it saves just before the rename, then returns 0 so that
    // the rename proceeds. It clears itself first, so a later rename in the same write does not
    // meet another save.
    vault::io::testing::set_rename_fault([](const fs::path&, const fs::path&) {
        vault_test::put(SAVED_MEANWHILE, "second outside edit");
        vault::io::testing::set_rename_fault(nullptr);
        return 0;
    });
    auto out = must_write("Tasks/x.md", "app version", "Tasks/x.md",
                          vault::sha256_hex("what the app read"));
    ASSERT_EQ(out.conflict_paths.size(), 2u);
    // The paths come in the order the copies were made, first the text the hash check rejected,
    // then the text saved just before the replacement. The single field repeats the first entry,
    // and the JSON reply carries both forms.
    EXPECT_EQ(out.conflict_path, out.conflict_paths[0]);
    EXPECT_EQ(slurp(out.conflict_paths[0]), "first outside edit");
    EXPECT_EQ(slurp(out.conflict_paths[1]), "second outside edit");
    EXPECT_EQ(slurp("Tasks/x.md"), "app version");
    auto json = vault::to_json(out);
    EXPECT_EQ(json["conflictPath"], out.conflict_paths[0]);
    EXPECT_EQ(json["conflictPaths"], nlohmann::json(out.conflict_paths));
}

#endif

// A file git left with conflict markers holds both sides of a change; no write of the app
// replaces, moves or sets it aside, whatever path, previous path or hash the write names.
TEST_F(WriteTaskFile, a_file_with_merge_conflict_markers_is_never_written_over) {
    const std::string conflicted =
        "---\nid: a\n<<<<<<< HEAD\nquadrant: 1\n=======\nquadrant: 2\n>>>>>>> origin/main\n---\n";
    // The message begins with the path of the file that holds the markers, whether that file is
    // the target of the write or the previous path.
    const std::string refusal =
        "Tasks/active/a.md: Task file holds unresolved merge-conflict markers, so the app "
        "leaves it unchanged. Resolve the conflict in the file to open it.";
    struct Case {
        const char* name;
        std::string relative;
        std::optional<std::string> previous;
        std::optional<std::string> hash;
    } cases[] = {
        {"in place, with the hash last read", "Tasks/active/a.md", "Tasks/active/a.md",
         vault::sha256_hex("what the app read")},
        {"in place, with the file's own hash", "Tasks/active/a.md", "Tasks/active/a.md",
         vault::sha256_hex(conflicted)},
        {"in place, without a hash", "Tasks/active/a.md", "Tasks/active/a.md", std::nullopt},
        {"moved away, with a hash", "Tasks/completed/a.md", "Tasks/active/a.md",
         vault::sha256_hex("what the app read")},
        {"moved away, without a hash", "Tasks/completed/a.md", "Tasks/active/a.md", std::nullopt},
        {"a new file at its path", "Tasks/active/a.md", std::nullopt, std::nullopt},
        {"another task moved onto it", "Tasks/active/a.md", "Tasks/active/b.md", std::nullopt},
    };
    for (const auto& c : cases) {
        // Both files are written anew for each case. The case with the file's own hash matters
        // most: it would otherwise be an ordinary replacement, so the markers must count for more
        // than a matching hash.
        put("Tasks/active/a.md", conflicted);
        put("Tasks/active/b.md", "---\nid: b\n---\n");
        auto out = write(c.relative, "app version", c.previous, c.hash);
        ASSERT_FALSE(out.ok()) << c.name;
        EXPECT_EQ(out.error(), refusal) << c.name;
        EXPECT_EQ(slurp("Tasks/active/a.md"), conflicted) << c.name;
        // The unchanged pair shows that no conflict or displaced copy was made, and that b.md was
        // not removed by the refused move.
        EXPECT_EQ(folder("Tasks/active"), (std::vector<std::string>{"a.md", "b.md"})) << c.name;
        EXPECT_FALSE(fs::exists(root() / "Tasks/completed/a.md")) << c.name;
    }
    // Resolved, it is an ordinary file again.
    put("Tasks/active/a.md", "---\nid: a\nquadrant: 2\n---\n");
    // The refusal depends on the text found at the time of the write. Once the markers are gone,
    // the same path can be written again with a matching hash.
    must_write("Tasks/active/a.md", "app version", "Tasks/active/a.md",
               vault::sha256_hex("---\nid: a\nquadrant: 2\n---\n"));
    EXPECT_EQ(slurp("Tasks/active/a.md"), "app version");
}

/*
 * Checks the rules that turn a relative text into a place in the vault, with the refusal sentences
 * compared word for word. Joining is tried in two stages: on the text alone, then against real
 * folders and links that the fixture's root() and outside() provide. The purely textual helpers
 * (task path test, display form, comparison, containment) are checked beside it, because they are
 * looser or stricter than the join in places. One case switches link resolution for the whole
 * process and has to switch it back.
 */
#include "vault/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "vault/beneath.h"
#include "vault/vault_fixture.h"

using vault_test::VaultTest;
namespace fs = std::filesystem;

namespace {

class SafePaths : public VaultTest {};

}  // namespace

TEST_F(SafePaths, refusals_name_the_relative_text_as_received) {
    struct Case {
        std::string relative;
        std::string error;
    };
    // A device name counts up to the first dot, in any letter case and with trailing spaces
    // dropped: "com3.backup.md" is refused as com3 and "Aux .md" as aux. The two texts with a NUL
    // inside need their lengths, 19 and 15 bytes, because a std::string built from the bare
    // literal would end at the NUL and the case would test a harmless path.
    std::vector<Case> cases = {
        {"/Tasks/x.md", "Path must be relative: /Tasks/x.md"},
        {"Tasks/../x.md", "Unsafe path component in: Tasks/../x.md"},
        {"..", "Unsafe path component in: .."},
        {"Tasks/active/CON.md", "Unsafe path component in: Tasks/active/CON.md"},
        {"Tasks/active/com3.backup.md", "Unsafe path component in: Tasks/active/com3.backup.md"},
        {"Tasks/Aux .md", "Unsafe path component in: Tasks/Aux .md"},
        {"Tasks/nul.conflict-1.md", "Unsafe path component in: Tasks/nul.conflict-1.md"},
        {"Tasks/LPT9.txt", "Unsafe path component in: Tasks/LPT9.txt"},
        {"Tasks/a:b.md", "Unsafe path component in: Tasks/a:b.md"},
        {"Tasks/x.md.", "Unsafe path component in: Tasks/x.md."},
        {"Tasks/x.md ", "Unsafe path component in: Tasks/x.md "},
        {"Tasks\\..\\..\\x.md", "Unsafe path component in: Tasks\\..\\..\\x.md"},
        {"Tasks/a\\b.md", "Unsafe path component in: Tasks/a\\b.md"},
        {std::string("Tasks/x\0/../../y.md", 19),
         "Unsafe path component in: " + std::string("Tasks/x\0/../../y.md", 19)},
        {std::string("Tasks/x.md\0.txt", 15),
         "Unsafe path component in: " + std::string("Tasks/x.md\0.txt", 15)},
    };
    for (const auto& c : cases) {
        auto joined = vault::safe_join(root(), c.relative);
        // An assertion rather than an expectation, as error() is read next and only makes sense on
        // a refusal.
        ASSERT_FALSE(joined.ok()) << c.relative;
        EXPECT_EQ(joined.error(), c.error);
    }
}

TEST_F(SafePaths, ordinary_paths_join_as_written) {
    struct Case {
        std::string relative;
        fs::path expected;
    };
    // Near misses of the refusals: CONSOLE and COM10 merely begin with a device name, and ".con"
    // has nothing before its first dot. Empty and "." parts are dropped, so the empty text gives
    // the root itself.
    std::vector<Case> cases = {
        {"./Tasks//active/./x.md", root() / "Tasks" / "active" / "x.md"},
        {"", root()},
        {"Tasks/active/", root() / "Tasks" / "active"},
        {"Tasks/active/CONSOLE.md", root() / "Tasks" / "active" / "CONSOLE.md"},
        {"Tasks/active/COM10.md", root() / "Tasks" / "active" / "COM10.md"},
        {"Tasks/.con", root() / "Tasks" / ".con"},
        {"Tasks/Ünïcödé.md", root() / "Tasks" / "Ünïcödé.md"},
    };
    for (const auto& c : cases) {
        auto joined = vault::safe_join(root(), c.relative);
        ASSERT_TRUE(joined.ok()) << c.relative << ": " << joined.error();
        // Paths compare part by part, so a trailing slash left on "Tasks/active/" would add an
        // empty last part and fail here.
        EXPECT_EQ(joined.value(), c.expected) << c.relative;
    }
}

TEST_F(SafePaths, links_leading_outside_are_refused_even_for_new_files) {
    // Neither "active" nor "new.md" exists behind the link, so the check has to notice the link
    // although the full path cannot be resolved.
    fs::create_directory_symlink(outside(), root() / "Tasks");
    auto joined = vault::safe_join(root(), "Tasks/active/new.md");
    ASSERT_FALSE(joined.ok());
    EXPECT_EQ(joined.error(), "Path leaves the vault through a link: " +
                                  (root() / "Tasks" / "active" / "new.md").string());

    vault_test::put(outside() / "secret.md", "s");
    fs::create_directories(root() / "Archive");
    // Here the folder is real and the last name alone is the link.
    fs::create_symlink(outside() / "secret.md", root() / "Archive" / "x.md");
    EXPECT_FALSE(vault::safe_join(root(), "Archive/x.md").ok());
}

// Every link on the way is refused, whether it leads out (to a sibling folder whose name
// begins with the vault's), back in, or sits at the end; the same with the kernel's
// resolution and with the name-by-name walk used where the kernel lacks it.
TEST_F(SafePaths, a_link_anywhere_on_the_way_gets_the_link_sentence) {
    struct Case {
        fs::path link;
        fs::path target;
        std::string relative;
    };
    fs::create_directories(root() / "Real");
    vault_test::put(root() / "Real" / "x.md", "inside");
    vault_test::put(outside() / "x.md", "outside");
    // The third target is relative, so it resolves beside the link to the vault's own Real folder,
    // and "new" is missing there. Even so, the sentence is the same as for a link leading out.
    std::vector<Case> cases = {
        {"Tasks", outside(), "Tasks/x.md"},
        {"Tasks", root() / "Real", "Tasks/x.md"},
        {"Tasks", "Real", "Tasks/new/x.md"},
        {"Archive/x.md", root() / "Real" / "x.md", "Archive/x.md"},
        {"Archive/y.md", outside() / "x.md", "Archive/y.md"},
    };
    for (bool name_walk : {false, true}) {
        vault::io::testing::force_name_walk(name_walk);
        for (const auto& c : cases) {
            fs::create_directories((root() / c.link).parent_path());
            fs::create_symlink(c.target, root() / c.link);
            auto joined = vault::safe_join(root(), c.relative);
            ASSERT_FALSE(joined.ok()) << c.relative << " walk " << name_walk;
            EXPECT_EQ(joined.error(),
                      "Path leaves the vault through a link: " + (root() / c.relative).string());
            // Removes the link, not its target; the first three cases all use the name "Tasks",
            // and creating it again over an old link would throw.
            fs::remove(root() / c.link);
        }
    }
    // The setting lasts beyond a single call, so tests running later in the same process would
    // otherwise still use the name walk.
    vault::io::testing::force_name_walk(false);
}

// With no root on disk the join rests on the text alone, so success does not show that the vault
// exists; existing_root answers that.
TEST_F(SafePaths, a_missing_root_skips_the_link_check) {
    auto joined = vault::safe_join(root() / "gone", "Tasks/x.md");
    ASSERT_TRUE(joined.ok());
    EXPECT_EQ(joined.value(), root() / "gone" / "Tasks" / "x.md");
}

TEST(TaskFilePaths, the_test_looks_at_first_and_last_parts_only) {
    // This looks at the text alone and does not replace safe_join: "Tasks/../../x.md" and the
    // backslash form pass here, yet the join refuses both. The ending may be in any letter case.
    for (std::string yes :
         {"Tasks/x.md", "Tasks//./x.MD", "Archive\\2024\\x.md", "Tasks/../../x.md"}) {
        EXPECT_TRUE(vault::is_task_file_path(yes)) << yes;
    }
    // The top folder is compared exactly: the reader walks only `Tasks` and `Archive`, so
    // a task written under another spelling would vanish.
    for (std::string no : {"Tasks/.md", "Tasks", "Notes/x.md", "Tasks/x.markdown", "x.md", "",
                           "tasks/x.md", "TASKS/active/x.md", "archive/x.md", "ARCHIVE\\x.md"}) {
        EXPECT_FALSE(vault::is_task_file_path(no)) << no;
    }
}

TEST_F(SafePaths, display_paths_are_relative_and_leave_out_names_that_are_not_utf8) {
    EXPECT_EQ(vault::path_for_display(root(), root() / "Tasks" / "a.md"), "Tasks/a.md");
    EXPECT_EQ(vault::path_for_display(root(), root()), "");
    fs::path with_slash = root().string() + "/";
    EXPECT_EQ(vault::path_for_display(with_slash, root() / "Tasks" / "a.md"), "Tasks/a.md");
    // The byte 0xff never occurs in UTF-8, so the whole folder name is left out. The result equals
    // that of the first check above, so a display path may not lead back to its file.
    EXPECT_EQ(vault::path_for_display(root(), root() / "Tasks" / "bad\xff" / "a.md"), "Tasks/a.md");
    // A path outside the root is shown whole, less its leading slash.
    EXPECT_EQ(vault::path_for_display(root(), "/elsewhere/x.md"), "elsewhere/x.md");
}

TEST(VaultPathComparison, backslashes_and_leading_dots_are_normalised_but_case_is_kept) {
    EXPECT_TRUE(vault::same_vault_path(".\\Tasks\\a.md", "Tasks/a.md"));
    EXPECT_TRUE(vault::same_vault_path("././Tasks/a.md", "Tasks/a.md"));
    // Two files on Linux: a change of letter case is a move.
    EXPECT_FALSE(vault::same_vault_path("Tasks/a.md", "Tasks/A.md"));
    // A trailing slash is not normalised away, so it makes a different path.
    EXPECT_FALSE(vault::same_vault_path("Tasks/a.md", "Tasks/a.md/"));
}

TEST(InsideTest, compares_whole_components_exactly) {
    EXPECT_TRUE(vault::is_within("/Vault/Sub", "/Vault/"));
    EXPECT_TRUE(vault::is_within("/Vault", "/Vault"));
    // A plain text prefix test would accept this one, since "/Vault2/x" begins with "/Vault".
    EXPECT_FALSE(vault::is_within("/Vault2/x", "/Vault"));
    EXPECT_FALSE(vault::is_within("/vault/x", "/Vault"));
}

TEST_F(SafePaths, existing_root_and_markdown_targets) {
    auto gone = vault::existing_root(root() / "gone");
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error(), "The task folder is no longer at " + (root() / "gone").string() +
                                ". It may have been moved, renamed, or deleted. Choose it again "
                                "in Settings.");
    EXPECT_TRUE(vault::existing_root(root()).ok());

    put("notes.md", "n");
    put("Tasks/active/x.MD", "x");
    // A folder with a Markdown name: it is accepted below, so success promises that something
    // exists under that name, not that it is a regular file. "notes.md" likewise shows that the
    // target need not lie under Tasks or Archive.
    fs::create_directories(root() / "old.md");
    EXPECT_TRUE(vault::existing_markdown_task_path(root(), "notes.md").ok());
    EXPECT_TRUE(vault::existing_markdown_task_path(root(), "old.md").ok());
    auto missing = vault::existing_markdown_task_path(root(), "Tasks/active/y.md");
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error(),
              "Task file does not exist: " + (root() / "Tasks/active/y.md").string());
    // The file exists, so the refusal comes from its ending: ".MD" is not taken here, although
    // is_task_file_path accepts it.
    auto upper = vault::existing_markdown_task_path(root(), "Tasks/active/x.MD");
    ASSERT_FALSE(upper.ok());
    EXPECT_EQ(upper.error(), "Only Markdown task files can be opened.");
}

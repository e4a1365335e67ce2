/*
 * Checks the vault's folders, its matrix list and its trash on a real temporary directory. Each
 * test puts files, links or pipes in place, makes one call or a few, and compares the returned
 * text and what is left on disk. Deletion names depend on the time, so the test that checks them
 * holds the vault's clock still.
 */
#include "vault/layout.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "vault/vault_fixture.h"
#include "vault/write.h"

using vault_test::VaultTest;
namespace fs = std::filesystem;

namespace {

// The vault's clock stands at one instant while it lives.
struct FixedClock {
    explicit FixedClock(std::uint64_t ms) { vault::set_now_ms_for_tests(ms); }
    ~FixedClock() { vault::set_now_ms_for_tests(std::nullopt); }
    // A copy's destructor would set the clock going again while the original still counts on it.
    FixedClock(const FixedClock&) = delete;
    FixedClock& operator=(const FixedClock&) = delete;
};

class Layout : public VaultTest {};

// Asks the vault's own naming function, with an empty folder, for the file name alone, so the
// tests do not repeat the format. The number n is the attempt: 1 for the first name and 2 for the
// next when that one is taken.
std::string deleted_name(const std::string& stem, std::uint64_t seconds, int n = 1) {
    return vault::deleted_candidate("", stem, seconds, n).string();
}

}  // namespace

TEST_F(Layout, ensure_creates_the_folders_and_tells_whether_the_root_was_there) {
    fs::path fresh = root() / "new vault";
    auto first = vault::ensure(fresh);
    ASSERT_TRUE(first.ok());
    // The value says whether the root existed before the call, so it is false here although the
    // folder exists by now.
    EXPECT_FALSE(first.value());
    for (auto folder : {"Tasks/active", "Tasks/completed", "Archive", ".priomark/trash"}) {
        EXPECT_TRUE(fs::is_directory(fresh / folder)) << folder;
    }
    auto second = vault::ensure(fresh);
    ASSERT_TRUE(second.ok());
    EXPECT_TRUE(second.value());
}

TEST_F(Layout, ensure_refuses_a_link_out_and_reports_a_blocked_folder) {
    fs::create_directory_symlink(outside(), root() / "Archive");
    auto out = vault::ensure(root());
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error(),
              "Path leaves the vault through a link: " + (root() / "Archive").string());
    // This removes the link itself and not the folder it points to.
    fs::remove(root() / "Archive");
    fs::remove_all(root() / "Tasks");
    // A file now stands where the parent folder belongs. The error names the folder that was asked
    // for, Tasks/active, and not the file in its way.
    put("Tasks", "file");
    out = vault::ensure(root());
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error(),
              "create " + (root() / "Tasks/active").string() + ": File exists (os error 17)");
}

TEST_F(Layout, matrix_list_read) {
    auto none = vault::read_matrices(root());
    ASSERT_TRUE(none.ok());
    // A vault without a matrix list is no error: the call succeeds and holds an empty optional.
    EXPECT_FALSE(none.value());

    // This is the largest size accepted; the first case below is one byte longer. The file holds
    // nothing but blanks and is still returned, so the read does not check that it is JSON.
    put(".priomark/matrices.json", std::string(262144, ' '));
    auto exact = vault::read_matrices(root());
    ASSERT_TRUE(exact.ok());
    EXPECT_EQ(exact.value()->size(), 262144u);

    struct Case {
        std::function<void()> arrange;
        std::string error;
    };
    // The cases run in order on the same path, and each one first clears away what the one before
    // it left there.
    std::vector<Case> cases = {
        {[&] { put(".priomark/matrices.json", std::string(262145, ' ')); },
         ".priomark/matrices.json is not a matrix list this app wrote."},
        {[&] {
             fs::remove(root() / ".priomark/matrices.json");
             fs::create_directories(root() / ".priomark/matrices.json");
         },
         ".priomark/matrices.json is not a matrix list this app wrote."},
        {[&] {
             fs::remove(root() / ".priomark/matrices.json");
             // Opening a pipe for reading normally waits for a writer, and none ever comes here,
             // so a read that did not look at the file type first could hang the test.
             mkfifo((root() / ".priomark/matrices.json").c_str(), 0644);
         },
         ".priomark/matrices.json is not a matrix list this app wrote."},
        {[&] {
             fs::remove(root() / ".priomark/matrices.json");
             // The byte 0xFF never occurs in UTF-8 text.
             put(".priomark/matrices.json", "[\"\xff\"]");
         },
         ".priomark/matrices.json: Task file is not UTF-8 text, so the app leaves it unchanged. "
         "Save it as UTF-8 to open it."},
    };
    for (const auto& c : cases) {
        c.arrange();
        auto out = vault::read_matrices(root());
        ASSERT_FALSE(out.ok());
        EXPECT_EQ(out.error(), c.error);
    }
    auto gone = vault::read_matrices(root() / "gone");
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error().rfind("The task folder is no longer at", 0), 0u);
}

TEST_F(Layout, deleting_moves_the_file_into_the_trash_under_a_free_name) {
    // Every deletion within the same second.
    const std::uint64_t before = 1717500000;
    // The time is 1717500000999 ms. The name takes whole seconds rounded down, 1717500000;
    // rounding to the nearest would give 1717500001 and other names.
    FixedClock clock(before * 1000 + 999);
    put("Tasks/active/x.md", "one");
    ASSERT_TRUE(vault::delete_task_file(root(), "Tasks/active/x.md").ok());
    // The same name is deleted again within the same second, so the second file has to take the
    // name with number 2 and leave the first one alone.
    put("Tasks/active/x.md", "two");
    ASSERT_TRUE(vault::delete_task_file(root(), "Tasks/active/x.md").ok());
    put("Tasks/active/y.MD", "upper");
    ASSERT_TRUE(vault::delete_task_file(root(), "Tasks/active/y.MD").ok());

    std::vector<std::string> expected = {deleted_name("x", before), deleted_name("x", before, 2),
                                         deleted_name("y", before)};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(vault_test::names_in(root() / ".priomark/trash"), expected);
    EXPECT_EQ(slurp(".priomark/trash/" + deleted_name("x", before)), "one");
    EXPECT_EQ(slurp(".priomark/trash/" + deleted_name("x", before, 2)), "two");
    EXPECT_TRUE(vault_test::names_in(root() / "Tasks/active").empty());
}

TEST_F(Layout, deleting_what_is_gone_or_is_no_task_file) {
    ASSERT_TRUE(vault::delete_task_file(root(), "Tasks/active/gone.md").ok());
    // Deleting a file that is already gone succeeds, and it does not create the trash folder on
    // the way.
    EXPECT_FALSE(exists(".priomark"));
    auto out = vault::delete_task_file(root(), ".priomark/matrices.json");
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error(), "Not a task file: .priomark/matrices.json");
    out = vault::delete_task_file(root(), "Tasks/../../x.md");
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error(), "Unsafe path component in: Tasks/../../x.md");
}

TEST_F(Layout, a_special_file_named_like_a_task_is_not_copied_into_the_trash) {
    fs::create_directories(root() / "Tasks");
    ASSERT_EQ(mkfifo((root() / "Tasks/pipe.md").c_str(), 0644), 0);
    auto out = vault::delete_task_file(root(), "Tasks/pipe.md");
    ASSERT_FALSE(out.ok());
    EXPECT_NE(out.error().find("Not a regular file"), std::string::npos) << out.error();
    EXPECT_TRUE(vault_test::names_in(root() / ".priomark/trash").empty());
}

TEST_F(Layout, the_trash_listing_takes_readable_markdown_files_only) {
    // Only the first three files are expected in the list. The others are left out without an
    // error: an upper-case extension, a file one byte over 1 MiB, a byte that is not UTF-8, a link
    // and a pipe.
    put(".priomark/trash/a--deleted-1.md", "a");
    put(".priomark/trash/.md", "dot");
    put(".priomark/trash/.x.md", "hidden");
    put(".priomark/trash/x.MD", "upper");
    put(".priomark/trash/big.md", std::string(1048577, 'b'));
    put(".priomark/trash/latin.md", "\xe9");
    put("Tasks/real.md", "real");
    fs::create_symlink(root() / "Tasks/real.md", root() / ".priomark/trash/link.md");
    mkfifo((root() / ".priomark/trash/pipe.md").c_str(), 0644);
    auto list = vault::list_trash(root());
    ASSERT_TRUE(list.ok());
    std::vector<std::string> names;
    for (const auto& f : list.value()) names.push_back(f.name + "=" + f.content);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".md=dot", ".x.md=hidden", "a--deleted-1.md=a"}));

    auto json = vault::to_json(list.value());
    EXPECT_TRUE(json[0].contains("name") && json[0].contains("content"));
}

TEST_F(Layout, an_absent_trash_lists_empty) {
    auto list = vault::list_trash(root());
    ASSERT_TRUE(list.ok());
    EXPECT_TRUE(list.value().empty());
}

TEST_F(Layout, removing_from_the_trash_takes_plain_names_only) {
    put(".priomark/trash/x.md", "x");
    put("Tasks/x.md", "task");
    fs::create_symlink(root() / "Tasks/x.md", root() / ".priomark/trash/link.md");
    // The name with a zero byte needs its length of 8 given; without it the string would end at
    // the zero and become "x.md", which is a valid name. The name ".x.md" is refused here although
    // the listing shows such files.
    for (std::string bad :
         std::vector<std::string>{"../x.md", ".x.md", "x.txt", "sub/x.md", "a\\x.md", "", "md",
                                  std::string("x.md\0.md", 8), "link.md"}) {
        auto out = vault::remove_trash_file(root(), bad);
        ASSERT_FALSE(out.ok()) << bad;
        EXPECT_EQ(out.error(), bad + " is not a file in the trash.");
    }
    EXPECT_TRUE(vault::remove_trash_file(root(), "x.md").ok());
    // Removing a file that is no longer there counts as success, so repeating the call does no
    // harm.
    EXPECT_TRUE(vault::remove_trash_file(root(), "x.md").ok());
    EXPECT_FALSE(exists(".priomark/trash/x.md"));
    EXPECT_EQ(slurp("Tasks/x.md"), "task");
}

/*
 * Checks the list of task folders the user has allowed: how a folder gets onto it, which path
 * texts it approves, and how it is saved and loaded. The functions under test share state that
 * lives outside the fixture, so init must run first and points them at a file in a temporary
 * folder; calling it again stands for a new start of the app. Choices come from a fake dialog that
 * returns a preset answer, and HOME is redirected so that the default folders lie in the temporary
 * folder as well.
 */
#include "vault_roots.h"

#include <gtest/gtest.h>

#include "vault/fake_dialogs.h"
#include "vault/file_io.h"
#include "vault/vault_fixture.h"

namespace fs = std::filesystem;
using test_support::ScopedEnv;
using vault_test::FakeDialogs;

namespace {

class Roots : public ::testing::Test {
protected:
    fs::path base() const { return temp_.path(); }
    fs::path file() const { return base() / "data" / "vault-roots.json"; }
    // Makes the Tasks subfolder too, because adoption passes over a folder that has none.
    fs::path folder(const std::string& name) const {
        fs::create_directories(base() / name / "Tasks");
        return base() / name;
    }
    void SetUp() override { vault_roots::init(file()); }
    std::string not_allowed(const std::string& text) const {
        return "The app does not have your permission to use the task folder at " + text +
               ". Nothing in it was changed. Choose the folder again to let the app open it.";
    }
    // Sets the dialog's answer and passes an error on unchanged. The double dereference goes
    // through the result and then the optional inside it, which is empty only after a cancelled
    // dialog; the test for that calls vault_roots::choose directly.
    pm::Result<fs::path> choose(const fs::path& path) {
        dialogs.answer = path;
        auto chosen = vault_roots::choose("Choose a task folder", std::nullopt);
        if (!chosen.ok()) return chosen.take_error();
        return fs::path(**chosen);
    }

    // Must stay the first member: members are built in the order declared, and home_ reads its
    // path.
    test_support::TempDir temp_;
    ScopedEnv home_{"HOME", (temp_.path() / "home").c_str()};
    ScopedEnv config_{"XDG_CONFIG_HOME", nullptr};
    FakeDialogs dialogs;
};

}  // namespace

TEST_F(Roots, default_folders_are_allowed_before_anything_was_chosen) {
    for (auto name : {"Priomark AI", "Priomark AI Dedu"}) {
        fs::path expected = base() / "home/Documents" / name;
        // The text has a trailing slash and the expected path has none. Paths that differ in this
        // way compare unequal, so this also shows that the stored spelling is returned.
        auto out = vault_roots::approved(expected.string() + "/");
        ASSERT_TRUE(out.ok()) << out.error();
        EXPECT_EQ(out.value(), expected);
    }
}

TEST_F(Roots, refusals_name_the_text_as_given) {
    std::string plain_tail =
        ", because the path is not written plainly. Nothing in it was changed. Choose the folder "
        "again to let the app open it.";
    std::string prefix = "The app does not have your permission to use the task folder at ";
    struct Case {
        std::string text;
        std::string error;
    };
    // The checks run in order: first whether the path is absolute, then whether it is written
    // plainly, then whether it was chosen. Dot segments, backslashes, quotes and NUL bytes are not
    // plain. The length 5 keeps the part after the NUL, which the message must repeat.
    std::vector<Case> cases = {
        {"relative/vault", "Vault path must be absolute."},
        {"", "Vault path must be absolute."},
        {"/a/./b", prefix + "/a/./b" + plain_tail},
        {"/a/b/..", prefix + "/a/b/.." + plain_tail},
        {"/a\\..\\b", prefix + "/a\\..\\b" + plain_tail},
        {"/a/\"b\"", prefix + "/a/\"b\"" + plain_tail},
        {std::string("/a\0/b", 5), prefix + std::string("/a\0/b", 5) + plain_tail},
        {"/never/chosen", not_allowed("/never/chosen")},
    };
    for (const auto& c : cases) {
        auto out = vault_roots::approved(c.text);
        ASSERT_FALSE(out.ok()) << c.text;
        EXPECT_EQ(out.error(), c.error);
    }
}

TEST_F(Roots, a_chosen_folder_is_allowed_in_its_stored_spelling) {
    fs::path vault = folder("Vault");
    ASSERT_TRUE(choose(vault).ok());
    struct Case {
        std::string text;
        bool allowed;
    };
    fs::create_directory_symlink(vault, base() / "link");
    std::vector<Case> cases = {
        {vault.string(), true},
        {vault.string() + "//", true},
        {(base() / "link").string(), true},
        {base().string() + "//Vault", true},
        // Linux names are case-sensitive: this is another folder, even if it existed.
        {(base() / "vault").string(), false},
        {(base() / "VAULT").string(), false},
    };
    // Makes the lower-case folder real, so its refusal is due to the spelling and not to a missing
    // folder.
    fs::create_directories(base() / "vault");
    for (const auto& c : cases) {
        auto out = vault_roots::approved(c.text);
        EXPECT_EQ(out.ok(), c.allowed) << c.text;
        if (out.ok()) {
            // The answer is the path as chosen, even when the question came through the link, so
            // callers work with one spelling per folder.
            EXPECT_EQ(out.value(), vault) << c.text;
        }
    }
    // A deleted folder is still matched by its spelling.
    fs::remove_all(vault);
    EXPECT_TRUE(vault_roots::approved(vault.string()).ok());
}

TEST_F(Roots, the_list_keeps_the_newest_thirty_two) {
    // Choosing v0 to v32 is one more than fits, so the oldest, v0, drops out and loses its
    // permission. The front of the list is the oldest entry.
    for (int i = 0; i < 33; ++i) ASSERT_TRUE(choose(folder("v" + std::to_string(i))).ok());
    auto roots = vault_roots::roots();
    ASSERT_EQ(roots.size(), 32u);
    EXPECT_EQ(roots.front(), base() / "v1");
    EXPECT_FALSE(vault_roots::approved((base() / "v0").string()).ok());

    // Choosing an allowed folder again in another spelling moves it to the newest place.
    ASSERT_TRUE(choose(base().string() + "/v1/").ok());
    roots = vault_roots::roots();
    ASSERT_EQ(roots.size(), 32u);
    EXPECT_EQ(roots.front(), base() / "v2");
    // The new spelling replaces the old one, trailing slash included. The size stays 32 because v1
    // was moved and not added a second time.
    EXPECT_EQ(roots.back(), fs::path(base().string() + "/v1/"));
}

TEST_F(Roots, the_file_is_written_pretty_and_read_back) {
    ASSERT_TRUE(choose(folder("A")).ok());
    ASSERT_TRUE(choose(folder("B")).ok());
    EXPECT_EQ(vault_test::slurp(file()), "{\n  \"version\": 1,\n  \"roots\": [\n    \"" +
                                             (base() / "A").string() + "\",\n    \"" +
                                             (base() / "B").string() + "\"\n  ]\n}");
    EXPECT_FALSE(fs::exists(base() / "data/vault-roots.json.tmp"));
    // Loads the list afresh, so the check below sees what was on disk and not what was left in
    // memory.
    vault_roots::init(file());
    EXPECT_EQ(vault_roots::roots(), (std::vector<fs::path>{base() / "A", base() / "B"}));
    // Loaded from a usable file: nothing to adopt.
    EXPECT_TRUE(vault_roots::adopt({folder("C").string()}).value().empty());
}

TEST_F(Roots, adoption_happens_once_after_a_start_without_a_usable_file) {
    std::string good = folder("good").string();
    fs::create_directories(base() / "no-tasks");
    // The relative path, the folder without Tasks and the path with a NUL are dropped. The
    // repeated folder is returned for each time it was passed in but stored once.
    auto adopted = vault_roots::adopt(
        {"relative", (base() / "no-tasks").string(), good, good, std::string("/x\0y", 4)});
    ASSERT_TRUE(adopted.ok());
    EXPECT_EQ(adopted.value(), (std::vector<std::string>{good, good}));
    EXPECT_EQ(vault_roots::roots(), std::vector<fs::path>{good});
    EXPECT_TRUE(vault_roots::adopt({folder("other").string()}).value().empty());

    vault_roots::init(base() / "elsewhere.json");
    // Adopting nothing still writes a file, so the next start finds a usable one and does not
    // offer adoption again.
    ASSERT_TRUE(vault_roots::adopt({}).ok());
    EXPECT_EQ(vault_test::slurp(base() / "elsewhere.json"),
              "{\n  \"version\": 1,\n  \"roots\": []\n}");

    vault_roots::init(base() / "third.json");
    // A choice made by the user ends the pending adoption too, so older folders cannot join the
    // list afterwards.
    ASSERT_TRUE(choose(folder("picked")).ok());
    EXPECT_TRUE(vault_roots::adopt({good}).value().empty());
}

TEST_F(Roots, unusable_files_start_empty_with_adoption_pending) {
    // A wrong, missing or negative version, a root that is not a string, and text that is not JSON
    // are all treated like a missing file.
    for (std::string text : {"{\"version\":2,\"roots\":[\"/a\"]}", "{\"roots\":[\"/a\"]}",
                             "{\"version\":1,\"roots\":[1]}", "not json", "{\"version\":-1}"}) {
        // Written anew in each round, because the adoption at the end of the previous one saved a
        // usable file.
        vault_test::put(file(), text);
        vault_roots::init(file());
        EXPECT_TRUE(vault_roots::roots().empty()) << text;
        auto adopted = vault_roots::adopt({folder("x").string()});
        ASSERT_TRUE(adopted.ok());
        EXPECT_EQ(adopted.value().size(), 1u) << text;
    }
    EXPECT_NE(vault_test::slurp(file()).find("\"version\": 1"), std::string::npos);
    // Unknown keys are ignored and duplicates kept: loading takes the list as it stands, unlike
    // adoption, which stores a folder once.
    vault_test::put(file(), "{\"version\":1,\"roots\":[\"/a\",\"/a\"],\"extra\":true}");
    vault_roots::init(file());
    EXPECT_EQ(vault_roots::roots(), (std::vector<fs::path>{"/a", "/a"}));
}

TEST_F(Roots, a_cancelled_choice_changes_nothing) {
    dialogs.answer.reset();
    auto out = vault_roots::choose("t", std::nullopt);
    ASSERT_TRUE(out.ok());
    // Cancelling is a success with an empty optional, not an error. No file is written, so
    // adoption remains possible.
    EXPECT_FALSE(out.value());
    EXPECT_FALSE(fs::exists(file()));
    EXPECT_EQ(vault_roots::adopt({folder("later").string()}).value().size(), 1u);
}

TEST_F(Roots, the_dialog_starts_at_the_given_folder_else_the_default_one) {
    dialogs.answer.reset();
    fs::path start = folder("start");
    (void)vault_roots::choose("t", start.string());
    EXPECT_EQ(dialogs.asked_start, start);
    (void)vault_roots::choose("t", std::string("relative"));
    // The relative start is rejected and the default folder does not exist yet, so the dialog gets
    // no start at all.
    EXPECT_FALSE(dialogs.asked_start);
    fs::path fallback = base() / "home/Documents/Priomark AI";
    fs::create_directories(fallback);
    (void)vault_roots::choose("t", (base() / "missing").string());
    EXPECT_EQ(dialogs.asked_start, fallback);
}

TEST_F(Roots, a_failed_save_keeps_the_folder_allowed_for_the_run) {
    // A regular file in place of the parent folder makes creating that folder fail with EEXIST,
    // which is 17.
    vault_test::put(base() / "blocked", "a file where a folder should be");
    vault_roots::init(base() / "blocked" / "vault-roots.json");
    fs::path vault = folder("V");
    auto out = choose(vault);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error(),
              "create " + (base() / "blocked").string() + ": File exists (os error 17)");
    // The caller gets the error, but the list in memory was already updated, so the folder works
    // until the app ends.
    EXPECT_TRUE(vault_roots::approved(vault.string()).ok());
}

#ifdef PRIOMARK_TEST_HOOKS
TEST_F(Roots, a_refused_rename_removes_the_temporary_file) {
    // The hook's return value stands in for the errno of the rename; EIO is 5.
    vault::io::testing::set_rename_fault([](const fs::path&, const fs::path&) { return EIO; });
    auto out = choose(folder("V"));
    // Cleared before the first ASSERT, which leaves the test on failure and would let the fault
    // reach later tests.
    vault::io::testing::set_rename_fault(nullptr);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error(), "save " + file().string() + ": Input/output error (os error 5)");
    // The folder exists but is empty: neither the temporary file nor a list file remains.
    EXPECT_EQ(vault_test::names_in(base() / "data"), std::vector<std::string>{});
}
#endif

TEST_F(Roots, the_save_dialog_gets_one_filter) {
    dialogs.answer = base() / "out.zip";
    auto out = vault_roots::choose_destination("Back up", "Zip archive", "zip", "b.zip");
    ASSERT_TRUE(out.ok());
    EXPECT_EQ(out.value(), base() / "out.zip");
    // Label and extension arrive as one filter, and the suggested name is passed on unchanged.
    EXPECT_EQ(dialogs.asked_filter.name, "Zip archive");
    EXPECT_EQ(dialogs.asked_filter.extensions, std::vector<std::string>{"zip"});
    EXPECT_EQ(dialogs.asked_name, "b.zip");
}

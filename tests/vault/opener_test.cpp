#include "vault/opener.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "vault/vault_fixture.h"

using vault_test::VaultTest;
namespace fs = std::filesystem;

namespace {

class RecordingLauncher final : public vault::Launcher {
public:
    pm::Status open(const fs::path& path) override {
        calls.push_back("open " + path.string());
        return fail ? pm::err("No such file or directory (os error 2)") : pm::ok();
    }
    pm::Status reveal(const fs::path& path) override {
        calls.push_back("reveal " + path.string());
        return fail ? pm::err("No such file or directory (os error 2)") : pm::ok();
    }
    std::vector<std::string> calls;
    bool fail = false;
};

class Opening : public VaultTest {
protected:
    void SetUp() override {
        VaultTest::SetUp();
        vault::set_launcher(&launcher);
    }
    void TearDown() override { vault::set_launcher(nullptr); }
    RecordingLauncher launcher;
};

}  // namespace

TEST_F(Opening, task_files_are_opened_and_revealed_by_absolute_path) {
    put("Tasks/active/x.md", "x");
    put(".priomark/trash/x--deleted-1.md", "t");
    ASSERT_TRUE(vault::open_markdown_file(root(), "Tasks/active/x.md").ok());
    ASSERT_TRUE(vault::open_markdown_file(root(), ".priomark/trash/x--deleted-1.md").ok());
    ASSERT_TRUE(vault::reveal_task_file(root(), "Tasks/active/x.md").ok());
    EXPECT_EQ(launcher.calls, (std::vector<std::string>{
                                  "open " + (root() / "Tasks/active/x.md").string(),
                                  "open " + (root() / ".priomark/trash/x--deleted-1.md").string(),
                                  "reveal " + (root() / "Tasks/active/x.md").string()}));
}

TEST_F(Opening, refusals_start_nothing) {
    put("Tasks/active/x.MD", "x");
    struct Case {
        std::function<pm::Status()> run;
        std::string error;
    };
    std::vector<Case> cases = {
        {[&] { return vault::open_markdown_file(root(), "Tasks/active/missing.md"); },
         "Task file does not exist: " + (root() / "Tasks/active/missing.md").string()},
        {[&] { return vault::reveal_task_file(root(), "Tasks/active/x.MD"); },
         "Only Markdown task files can be opened."},
        {[&] { return vault::open_markdown_file(root(), "../outside.md"); },
         "Unsafe path component in: ../outside.md"},
        {[&] { return vault::open_folder(root() / "gone"); },
         "Vault folder does not exist: " + (root() / "gone").string()},
        {[&] { return vault::open_trash_folder(root() / "gone"); },
         "Vault folder does not exist: " + (root() / "gone").string()},
    };
    for (const auto& c : cases) {
        auto out = c.run();
        ASSERT_FALSE(out.ok());
        EXPECT_EQ(out.error(), c.error);
    }
    EXPECT_TRUE(launcher.calls.empty());
}

TEST_F(Opening, the_trash_folder_is_created_then_opened) {
    ASSERT_TRUE(vault::open_trash_folder(root()).ok());
    EXPECT_TRUE(fs::is_directory(root() / ".priomark/trash"));
    ASSERT_TRUE(vault::open_folder(root()).ok());
    EXPECT_EQ(launcher.calls,
              (std::vector<std::string>{"open " + (root() / ".priomark/trash").string(),
                                        "open " + root().string()}));
}

TEST_F(Opening, start_failures_are_worded_with_the_action_and_path) {
    put("Tasks/x.md", "x");
    launcher.fail = true;
    EXPECT_EQ(vault::open_folder(root()).error(),
              "open " + root().string() + ": No such file or directory (os error 2)");
    EXPECT_EQ(
        vault::reveal_task_file(root(), "Tasks/x.md").error(),
        "reveal " + (root() / "Tasks/x.md").string() + ": No such file or directory (os error 2)");
}

// The desktop launcher, with a stand-in `xdg-open` on PATH that records its arguments and
// no session bus, so revealing falls back to opening the folder.
TEST_F(Opening, the_desktop_launcher_runs_xdg_open_with_an_argument_vector) {
    vault::set_launcher(nullptr);
    fs::path bin = outside() / "bin";
    fs::path log = outside() / "args.log";
    vault_test::put(bin / "xdg-open", "#!/bin/sh\nprintf '%s|' \"$#\" \"$@\" >> '" + log.string() +
                                          "'\nprintf '\\n' >> '" + log.string() + "'\n");
    fs::permissions(bin / "xdg-open", fs::perms::owner_all);
    test_support::ScopedEnv path("PATH", bin.c_str());
    test_support::ScopedEnv bus("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
    put("Tasks/a b; $(touch pwned).md", "x");

    ASSERT_TRUE(vault::open_markdown_file(root(), "Tasks/a b; $(touch pwned).md").ok());
    ASSERT_TRUE(vault::reveal_task_file(root(), "Tasks/a b; $(touch pwned).md").ok());
    std::string expected = "1|" + (root() / "Tasks/a b; $(touch pwned).md").string() + "|\n1|" +
                           (root() / "Tasks").string() + "|\n";
    for (int i = 0; i < 200 && vault_test::slurp(log).size() < expected.size(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::string lines = vault_test::slurp(log);
    // Two children, in either order.
    EXPECT_EQ(lines.size(), expected.size()) << lines;
    EXPECT_NE(lines.find("1|" + (root() / "Tasks").string() + "|\n"), std::string::npos) << lines;
    EXPECT_FALSE(fs::exists(root() / "pwned"));
}

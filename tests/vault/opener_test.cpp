/*
 * Checks what is handed to the desktop when task files, folders and the privacy page are opened,
 * and how refusals and failures are worded. Most tests put a recording launcher in place and look
 * at its calls. The last two use the real desktop launcher instead: they start this same test
 * program again as a child with an environment of their own, and the child's one probe test
 * reports each result on its output for the parent to compare.
 */
#include "vault/opener.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <sstream>
#include <thread>

#include "process.h"
#include "vault/vault_fixture.h"
#include "voice/voice.h"

using vault_test::VaultTest;
namespace fs = std::filesystem;

namespace {

// Stands in for the desktop: it starts nothing, and writes down each request as its kind, a blank
// and the path or address. With `fail` set it returns an error, but the request is recorded all
// the same, so `calls` shows attempts and not successes.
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
    pm::Status open_uri(const std::string& uri) override {
        calls.push_back("uri " + uri);
        return fail ? pm::err("No application is registered") : pm::ok();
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
    // Runs before the fixture's members are destroyed, so the vault never keeps a pointer to a
    // launcher that is gone.
    void TearDown() override { vault::set_launcher(nullptr); }
    RecordingLauncher launcher;
};

}  // namespace

TEST_F(Opening, task_files_are_opened_and_revealed_by_absolute_path) {
    put("Tasks/active/x.md", "x");
    put(".priomark/trash/x--deleted-1.md", "t");
    ASSERT_TRUE(vault::open_markdown_file(root(), "Tasks/active/x.md").ok());
    // Files in the trash can be opened as well, not only those under Tasks.
    ASSERT_TRUE(vault::open_markdown_file(root(), ".priomark/trash/x--deleted-1.md").ok());
    ASSERT_TRUE(vault::reveal_task_file(root(), "Tasks/active/x.md").ok());
    EXPECT_EQ(launcher.calls, (std::vector<std::string>{
                                  "open " + (root() / "Tasks/active/x.md").string(),
                                  "open " + (root() / ".priomark/trash/x--deleted-1.md").string(),
                                  "reveal " + (root() / "Tasks/active/x.md").string()}));
}

// Each case must fail with its exact text before the launcher is reached. The paths cover a
// missing file, an upper-case extension, a folder and a pipe named like tasks, a path that climbs
// out of the vault, and a vault folder that does not exist.
TEST_F(Opening, refusals_start_nothing) {
    put("Tasks/active/x.MD", "x");
    // Only a regular file is a task file, whatever its name says.
    fs::create_directories(root() / "Tasks/active/folder.md");
    ASSERT_EQ(mkfifo((root() / "Tasks/active/pipe.md").c_str(), 0600), 0);
    struct Case {
        std::function<pm::Status()> run;
        std::string error;
    };
    std::vector<Case> cases = {
        {[&] { return vault::open_markdown_file(root(), "Tasks/active/missing.md"); },
         "Task file does not exist: " + (root() / "Tasks/active/missing.md").string()},
        {[&] { return vault::reveal_task_file(root(), "Tasks/active/x.MD"); },
         "Only Markdown task files can be opened."},
        {[&] { return vault::open_markdown_file(root(), "Tasks/active/folder.md"); },
         "Only Markdown task files can be opened."},
        {[&] { return vault::reveal_task_file(root(), "Tasks/active/folder.md"); },
         "Only Markdown task files can be opened."},
        {[&] { return vault::open_markdown_file(root(), "Tasks/active/pipe.md"); },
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
    // Checked once after all the cases: a single request from any of them would show here.
    EXPECT_TRUE(launcher.calls.empty());
}

TEST_F(Opening, the_trash_folder_is_created_then_opened) {
    // The trash does not exist yet, and opening it creates it. That holds only inside an existing
    // vault; with the root gone the call is refused, as the cases above show.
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
    // The launcher gives only the system's reason; the action and the path in front of it are
    // added by the vault.
    EXPECT_EQ(vault::open_folder(root()).error(),
              "open " + root().string() + ": No such file or directory (os error 2)");
    EXPECT_EQ(
        vault::reveal_task_file(root(), "Tasks/x.md").error(),
        "reveal " + (root() / "Tasks/x.md").string() + ": No such file or directory (os error 2)");
}

TEST_F(Opening, the_privacy_page_goes_to_the_default_browser) {
    ASSERT_TRUE(app_shell::open_privacy_policy().ok());
    // An ASSERT, because the lines below read the first element.
    ASSERT_EQ(launcher.calls.size(), 1u);
    EXPECT_EQ(launcher.calls[0].rfind("uri https://", 0), 0u);
    EXPECT_NE(launcher.calls[0].find("/priomark-ai-legal/desktop-privacy/"), std::string::npos);
    launcher.fail = true;
    EXPECT_EQ(app_shell::open_privacy_policy().error(),
              "open the system browser: No application is registered");
}

// The desktop launcher runs in a child of this test program with its own XDG folders, so
// the desktop's application registry is exactly what the test wrote: one handler, or
// none. The child prints one line per action, "<action> ok" or "<action> error: <text>".
namespace {

// This variable tells the child apart from an ordinary run: run_probe sets it to the vault's path,
// and the probe test skips itself when it is missing.
constexpr const char* PROBE_VAULT = "PRIOMARK_OPEN_PROBE_VAULT";
// A shell given this name unquoted would split it at the blanks, end the command at the semicolon
// and run the part in brackets, which creates a file called "pwned". Passed on properly, it is
// only a file name.
const std::string HOSTILE_NAME = "Tasks/a b; $(touch pwned).md";

struct ProbeRun {
    // The child's report lines in the order they were printed, without their "probe " prefix.
    std::vector<std::string> lines;
};

// Runs the probe test in a child process and returns its report. The arguments choose the vault it
// opens, the home folder that holds its settings, and the folder in which applications are looked
// up.
ProbeRun run_probe(const fs::path& vault, const fs::path& home, const fs::path& data_dirs) {
    const char* path = std::getenv("PATH");
    process::CaptureOptions options;
    options.timeout = std::chrono::seconds(60);
    // With -i, env starts the child from an empty environment, so nothing from the user's desktop
    // session reaches it and only the variables listed here exist. PATH is the one value passed on
    // from this process. The link /proc/self/exe is read here in the parent, so it gives the path
    // of this test program, and the filter limits the child to the probe test.
    auto outcome = process::run_captured(
        {"env", "-i", "PATH=" + std::string(path ? path : "/usr/bin:/bin"), "HOME=" + home.string(),
         "XDG_DATA_HOME=" + (home / "data").string(),
         "XDG_CONFIG_HOME=" + (home / "config").string(), "XDG_DATA_DIRS=" + data_dirs.string(),
         // No session bus: revealing falls back to opening the folder.
         "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus",
         // The web engine's switch, which the app sets for its own view only.
         "JSC_useWasm=false", std::string(PROBE_VAULT) + "=" + vault.string(),
         std::filesystem::read_symlink("/proc/self/exe").string(),
         "--gtest_filter=DesktopLauncherProbe.*"},
        options);
    ProbeRun run;
    EXPECT_FALSE(outcome.error.has_value());
    std::istringstream out(outcome.captured.out);
    for (std::string line; std::getline(out, line);) {
        // The test framework prints to the same output, so only marked lines are kept. The prefix
        // is six characters long: "probe folder ok" becomes "folder ok".
        if (line.rfind("probe ", 0) == 0) run.lines.push_back(line.substr(6));
    }
    return run;
}

}  // namespace

// The child's half: does nothing in an ordinary test run.
TEST(DesktopLauncherProbe, opens_what_the_parent_names) {
    const char* vault_env = std::getenv(PROBE_VAULT);
    if (!vault_env) GTEST_SKIP() << "runs only as the child of the desktop launcher tests";
    fs::path vault = vault_env;
    auto report = [](const std::string& action, const pm::Status& status) {
        std::cout << "probe " << action << (status.ok() ? " ok" : " error: " + status.error())
                  << std::endl;
    };
    // The parent tests compare the lines by position, so the order of these four calls must match
    // the order they expect.
    report("folder", vault::open_folder(vault));
    report("file", vault::open_markdown_file(vault, HOSTILE_NAME));
    report("reveal", vault::reveal_task_file(vault, HOSTILE_NAME));
    report("privacy", app_shell::open_privacy_policy());
}

TEST_F(Opening, without_a_registered_application_opening_fails_with_the_reason) {
    // The recording launcher is not needed here; the child is a new process and would not see it
    // anyway.
    vault::set_launcher(nullptr);
    put(HOSTILE_NAME, "x");
    fs::path home = outside() / "home";
    // An empty folder as the only system-wide place for applications means that no handler can be
    // found.
    fs::create_directories(outside() / "no-apps");
    auto run = run_probe(root(), home, outside() / "no-apps");
    // Must stop the test on a mismatch, because the loop below reads four lines by index.
    ASSERT_EQ(run.lines.size(), 4u);
    const std::string file = (root() / HOSTILE_NAME).string();
    const std::string prefixes[] = {
        "folder error: open " + root().string() + ": ",
        "file error: open " + file + ": ",
        // Revealing falls back to the folder, which fails the same way.
        "reveal error: reveal " + file + ": ",
        "privacy error: open the system browser: ",
    };
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(run.lines[i].rfind(prefixes[i], 0), 0u) << run.lines[i];
        // The desktop's own reason follows.
        EXPECT_GT(run.lines[i].size(), prefixes[i].size()) << run.lines[i];
    }
}

TEST_F(Opening, the_registered_application_gets_each_address_as_one_argument) {
    vault::set_launcher(nullptr);
    put(HOSTILE_NAME, "x");
    fs::path home = outside() / "home";
    fs::path apps = outside() / "share";
    fs::path log = outside() / "handled.log";
    fs::path handler = outside() / "bin/handler";
    // The handler appends one line per start: the switch's value, the number of arguments and the
    // first argument. The word "unset" is printed only when the variable does not exist at all, so
    // even an empty value would show. An address split at its blanks would give a count above 1;
    // the expected line for the vault folder is "unset|1|" and its path.
    vault_test::put(handler,
                    "#!/bin/sh\nprintf '%s|%s|%s\\n' \"${JSC_useWasm-unset}\" \"$#\" \"$1\" >> '" +
                        log.string() + "'\n");
    fs::permissions(handler, fs::perms::owner_all);
    // The types cover the folder, the ways a Markdown file may be classed, and https addresses, so
    // whichever type the desktop settles on leads to the same handler.
    const char* types[] = {"inode/directory", "text/markdown", "text/plain",
                           "application/octet-stream", "x-scheme-handler/https"};
    std::string mime_list, defaults = "[Default Applications]\n";
    // Each type is entered twice: in the application's own list of what it can open, and in the
    // user's defaults, which make it the chosen one.
    for (const char* type : types) {
        mime_list += std::string(type) + ";";
        defaults += std::string(type) + "=probe-handler.desktop\n";
    }
    vault_test::put(apps / "applications/probe-handler.desktop",
                    "[Desktop Entry]\nType=Application\nName=Probe\nExec=" + handler.string() +
                        " %u\nMimeType=" + mime_list + "\n");
    // This is where the child looks for the user's defaults, since run_probe sets its
    // XDG_CONFIG_HOME to "config" under the home folder.
    vault_test::put(home / "config/mimeapps.list", defaults);

    auto run = run_probe(root(), home, apps);
    EXPECT_EQ(run.lines,
              (std::vector<std::string>{"folder ok", "file ok", "reveal ok", "privacy ok"}));
    // The desktop hands local files over as paths; each arrives whole, as one argument,
    // and without the web engine's switch.
    std::vector<std::string> expected = {
        "unset|1|" + root().string(),
        "unset|1|" + (root() / HOSTILE_NAME).string(),
        "unset|1|" + (root() / "Tasks").string(),
        "unset|1|" + std::string(app_shell::PRIVACY_POLICY_URL),
    };
    // The four handlers may write in any order, so both lists are sorted before they are compared.
    std::sort(expected.begin(), expected.end());
    // The handlers run detached from the child; wait until all four have written.
    std::vector<std::string> handled;
    // Looks up to 1000 times with 20 ms between, about 20 seconds at most, and stops as soon as
    // enough lines are there. If they never come, the comparison below fails and shows what did
    // arrive.
    for (int i = 0; i < 1000; ++i) {
        std::istringstream lines(vault_test::slurp(log));
        // The log is read from its start each time, so lines from the round before must go first
        // or they would be counted twice.
        handled.clear();
        for (std::string line; std::getline(lines, line);) handled.push_back(line);
        if (handled.size() >= expected.size()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    std::sort(handled.begin(), handled.end());
    EXPECT_EQ(handled, expected);
    // The command inside the file name left no file in the vault folder.
    EXPECT_FALSE(fs::exists(root() / "pwned"));
}

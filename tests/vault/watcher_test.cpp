#include "vault/watcher.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <thread>

#include "app_shell/window.h"
#include "vault/vault_fixture.h"

using vault_test::VaultTest;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Counts the batches that count as a change. Waiting has generous limits: the
// debounce is half a second, and a loaded machine may be slower.
class Changes {
public:
    void operator()(const vault::WatchBatch& batch) {
        std::lock_guard lock(mutex_);
        batches_.push_back(batch);
        if (vault::counts_as_change(batch)) ++count_;
        changed_.notify_all();
    }
    // Waits until `n` changes were seen; answers how many there are.
    int wait_for(int n) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, 5s, [&] { return count_ >= n; });
        return count_;
    }
    // Whether a change is still on its way: writes a task file of its own, `marker`
    // (relative to the watched `root`), and waits for the batch that reports it. Every event
    // of what the test did before comes ahead of the marker's, in an earlier batch or in the
    // marker's own. Answers the changes before the marker, counting the marker's batch when
    // it holds a change besides the marker; -1 when the marker never came.
    int changes_before(const fs::path& root, const std::string& marker) {
        vault_test::put(root / marker, "marker");
        std::unique_lock lock(mutex_);
        auto holds_marker = [&](const vault::WatchBatch& b) {
            return std::find(b.paths.begin(), b.paths.end(), marker) != b.paths.end();
        };
        if (!changed_.wait_for(lock, 5s, [&] {
                return std::any_of(batches_.begin(), batches_.end(), holds_marker);
            })) {
            return -1;
        }
        int before = 0;
        for (const auto& batch : batches_) {
            if (!holds_marker(batch)) {
                before += vault::counts_as_change(batch) ? 1 : 0;
                continue;
            }
            vault::WatchBatch rest{{}, batch.overflow};
            std::copy_if(batch.paths.begin(), batch.paths.end(), std::back_inserter(rest.paths),
                         [&](const std::string& path) { return path != marker; });
            return before + (vault::counts_as_change(rest) ? 1 : 0);
        }
        return before;
    }
    std::vector<vault::WatchBatch> batches() {
        std::lock_guard lock(mutex_);
        return batches_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<vault::WatchBatch> batches_;
    int count_ = 0;
};

class Watching : public VaultTest {
protected:
    void SetUp() override {
        VaultTest::SetUp();
        put("Tasks/active/x.md", "x");
        put(".priomark/trash/t.md", "t");
    }
    std::unique_ptr<vault::Watcher> start() {
        auto watcher = vault::Watcher::start(root(), std::ref(changes));
        EXPECT_TRUE(watcher.ok()) << (watcher.ok() ? "" : watcher.error());
        return watcher.ok() ? std::move(watcher.value()) : nullptr;
    }
    Changes changes;
};

class CountingWindow final : public app_shell::WindowControl {
public:
    pm::Status minimize(void*) override { return pm::ok(); }
    pm::Result<bool> is_maximized(void*) override { return false; }
    pm::Status set_maximized(void*, bool) override { return pm::ok(); }
    bool main_visible() override { return true; }
    pm::Status show_main() override { return pm::ok(); }
    pm::Status hide_main() override { return pm::ok(); }
    pm::Status start_drag(void*) override { return pm::ok(); }
    pm::Status set_opacity(void*, double) override { return pm::ok(); }
    void quit() override {}
    void emit(std::string_view event) override {
        if (event == "vault-changed") ++events;
    }
    std::atomic<int> events{0};
};

std::uint64_t inode_of(const fs::path& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

// The inodes the inotify watches of this process are on, as the kernel lists them.
std::set<std::uint64_t> watched_inodes() {
    std::set<std::uint64_t> inodes;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
        std::error_code link_ec;
        if (fs::read_symlink(entry.path(), link_ec).string() != "anon_inode:inotify") continue;
        std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
        for (std::string line; std::getline(info, line);) {
            if (!line.starts_with("inotify wd:")) continue;
            auto at = line.find(" ino:");
            if (at != std::string::npos)
                inodes.insert(std::stoull(line.substr(at + 5), nullptr, 16));
        }
    }
    return inodes;
}

}  // namespace

TEST(WatchBatches, only_task_file_changes_outside_the_metadata_folder_count) {
    struct Case {
        std::vector<std::string> paths;
        bool overflow;
        bool counts;
    };
    std::vector<Case> cases = {
        {{"Tasks/active/x.md"}, false, true},
        {{"Tasks/active/x.MD"}, false, true},
        {{"Tasks/active"}, false, false},
        {{"Tasks/active/x.txt", "Tasks/x.md.4242-1.tmp"}, false, false},
        {{"Tasks/active/x.conflict-17.md"}, false, false},
        {{"Tasks/bad\xff.conflict-1.md"}, false, true},
        {{".priomark/matrices.json", ".priomark/trash/x.md", ".PRIOMARK/x.md"}, false, false},
        {{"Tasks/.Priomark/x.md"}, false, false},
        {{".md"}, false, false},
        {{"notes.txt", "Archive/y.md"}, false, true},
        {{}, true, true},
    };
    for (const auto& c : cases) {
        vault::WatchBatch batch{c.paths, c.overflow};
        EXPECT_EQ(vault::counts_as_change(batch), c.counts) << (c.paths.empty() ? "" : c.paths[0]);
    }
}

TEST_F(Watching, an_outside_save_gives_one_change_after_the_quiet_period) {
    auto watcher = start();
    // An editor's save: a temporary file renamed over the task, with a few writes.
    put("Tasks/active/x.md.swp", "tmp");
    fs::rename(root() / "Tasks/active/x.md.swp", root() / "Tasks/active/x.md");
    put("Tasks/active/x.md", "edited");
    EXPECT_EQ(changes.wait_for(1), 1);
    EXPECT_EQ(changes.changes_before(root(), "Tasks/active/marker.md"), 1);
}

TEST_F(Watching, several_files_changed_together_give_one_change) {
    // The files are made beside the vault and come in with one rename, so all of them
    // change at the same instant however slowly they were written.
    std::set<std::string> moved_in;
    for (int i = 0; i < 20; ++i) {
        std::string name = "f" + std::to_string(i) + ".md";
        vault_test::put(outside() / "batch" / name, "f");
        moved_in.insert("Tasks/batch/" + name);
    }
    auto watcher = start();
    fs::rename(outside() / "batch", root() / "Tasks/batch");
    EXPECT_EQ(changes.wait_for(1), 1);
    EXPECT_EQ(changes.changes_before(root(), "Tasks/active/marker.md"), 1);
    ASSERT_FALSE(changes.batches().empty());
    // The first batch holds every file that came in, not only the folder.
    auto first = changes.batches().front().paths;
    std::vector<std::string> missing;
    for (const auto& path : moved_in) {
        if (std::find(first.begin(), first.end(), path) == first.end()) missing.push_back(path);
    }
    EXPECT_TRUE(missing.empty()) << missing.size()
                                 << " of the files are missing from the first batch";
}

TEST_F(Watching, metadata_copies_and_other_files_give_none) {
    auto watcher = start();
    put(".priomark/matrices.json", "[]");
    put(".priomark/trash/u.md", "u");
    put(".PRIOMARK/other.md", "case");
    put("Tasks/active/x.conflict-1.md", "copy");
    put("Tasks/active/notes.txt", "text");
    EXPECT_EQ(changes.changes_before(root(), "Tasks/active/marker.md"), 0);
    // They were seen, and not counted.
    bool seen = false;
    for (const auto& batch : changes.batches()) {
        for (const auto& path : batch.paths) seen = seen || path == "Tasks/active/notes.txt";
    }
    EXPECT_TRUE(seen);
}

TEST_F(Watching, new_folders_are_watched_including_files_made_before_the_watch) {
    auto watcher = start();
    put("Tasks/completed/2024-05/deep/y.md", "y");
    EXPECT_EQ(changes.wait_for(1), 1);
    put("Tasks/completed/2024-05/deep/z.md", "z");
    EXPECT_EQ(changes.wait_for(2), 2);
    EXPECT_EQ(changes.changes_before(root(), "Tasks/active/marker.md"), 2);
}

TEST_F(Watching, a_folder_moved_out_of_the_vault_is_no_longer_reported) {
    put("Tasks/old/a.md", "a");
    auto watcher = start();
    fs::rename(root() / "Tasks/old", outside() / "old");
    int after_move = changes.changes_before(root(), "Tasks/active/first-marker.md");
    ASSERT_GE(after_move, 0);
    vault_test::put(outside() / "old/b.md", "outside now");
    // Only the first marker came between.
    EXPECT_EQ(changes.changes_before(root(), "Tasks/active/second-marker.md"), after_move + 1);
}

TEST_F(Watching, a_vault_inside_a_folder_named_like_the_metadata_folder_still_reports) {
    fs::path nested = outside() / ".priomark" / "vault";
    vault_test::put(nested / "Tasks/a.md", "a");
    auto watcher = vault::Watcher::start(nested, std::ref(changes));
    ASSERT_TRUE(watcher.ok());
    vault_test::put(nested / "Tasks/a.md", "changed");
    EXPECT_EQ(changes.wait_for(1), 1);
    EXPECT_EQ(changes.changes_before(nested, "Tasks/marker.md"), 1);
}

TEST_F(Watching, the_command_side_replaces_the_previous_watcher) {
    CountingWindow window;
    app_shell::set_window_control(&window);
    fs::path other = temp_.path() / "other";
    fs::create_directories(other / "Tasks");

    ASSERT_TRUE(vault::watch(root()).ok());
    auto gone = vault::watch(temp_.path() / "gone");
    ASSERT_FALSE(gone.ok());
    EXPECT_EQ(gone.error().rfind("The task folder is no longer at ", 0), 0u);
    // The failed call kept the watcher of the vault.
    put("Tasks/active/x.md", "one");
    for (int i = 0; i < 50 && window.events == 0; ++i) std::this_thread::sleep_for(100ms);
    EXPECT_EQ(window.events.load(), 1);

    ASSERT_TRUE(watched_inodes().contains(inode_of(root() / "Tasks/active")));

    ASSERT_TRUE(vault::watch(other).ok());
    // The replaced watcher is gone: nothing in this process watches the first vault now.
    auto watched = watched_inodes();
    EXPECT_FALSE(watched.contains(inode_of(root() / "Tasks/active")));
    EXPECT_FALSE(watched.contains(inode_of(root())));
    EXPECT_TRUE(watched.contains(inode_of(other / "Tasks")));
    put("Tasks/active/x.md", "two");
    vault_test::put(other / "Tasks/b.md", "b");
    for (int i = 0; i < 50 && window.events == 1; ++i) std::this_thread::sleep_for(100ms);
    EXPECT_EQ(window.events.load(), 2);
    app_shell::set_window_control(nullptr);
}

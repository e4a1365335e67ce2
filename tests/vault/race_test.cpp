// Another process racing inside the vault: while a thread keeps swapping a task folder
// with a link to a folder outside the vault, the vault operations run. Nothing outside may
// change, and no read may hand back an outside file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>

#include <atomic>
#include <set>
#include <thread>

#include "test_support/tree_snapshot.h"
#include "vault/beneath.h"
#include "vault/layout.h"
#include "vault/read.h"
#include "vault/vault_fixture.h"
#include "vault/write.h"

using vault_test::VaultTest;
namespace fs = std::filesystem;

namespace {

// Swaps two names in a loop until stopped; `swaps` counts the exchanges made.
class Swapper {
public:
    Swapper(fs::path a, fs::path b) : a_(std::move(a)), b_(std::move(b)) {
        thread_ = std::thread([this] {
            while (!stop_.load()) {
                if (renameat2(AT_FDCWD, a_.c_str(), AT_FDCWD, b_.c_str(), RENAME_EXCHANGE) == 0) {
                    ++swaps_;
                }
            }
        });
    }
    ~Swapper() { stop(); }
    void stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    // Waits for the first exchange, so the operations surely overlap the swapping.
    void wait_until_running() const {
        while (swaps_.load() == 0) std::this_thread::yield();
    }

private:
    fs::path a_, b_;
    std::atomic<bool> stop_{false};
    std::atomic<long> swaps_{0};
    std::thread thread_;
};

class VaultRace : public VaultTest, public ::testing::WithParamInterface<bool> {
protected:
    void TearDown() override { vault::io::testing::force_name_walk(false); }
};

constexpr int ROUNDS = 150;

}  // namespace

TEST_P(VaultRace, swapping_a_folder_for_a_link_never_reaches_outside) {
    vault::io::testing::force_name_walk(GetParam());
    for (std::string name : {"x.md", "y.md", "z.md", "moved.md", "new.md"}) {
        vault_test::put(outside() / name, "outside " + name);
    }
    fs::create_directories(root() / "Tasks/active");
    fs::create_directories(root() / ".priomark/trash");
    fs::create_directory_symlink(outside(), root() / "Tasks/other");
    auto before = test_support::tree_snapshot(outside());

    Swapper swapper(root() / "Tasks/active", root() / "Tasks/other");
    swapper.wait_until_running();
    std::set<std::string> read_from_outside;
    for (int round = 0; round < ROUNDS; ++round) {
        std::string text = "round " + std::to_string(round);
        // Each may be refused when it meets the link; none may reach outside.
        (void)vault::write_text_file(root(), "Tasks/active/x.md", text, std::nullopt,
                                     std::nullopt);
        (void)vault::write_text_file(root(), "Tasks/active/x.md", text + " again",
                                     std::string("Tasks/active/x.md"), vault::sha256_hex(text));
        (void)vault::write_text_file(root(), "Tasks/active/y.md", text, std::nullopt,
                                     std::nullopt);
        (void)vault::delete_task_file(root(), "Tasks/active/y.md");
        (void)vault::write_text_file(root(), "Tasks/active/z.md", text, std::nullopt,
                                     std::nullopt);
        (void)vault::write_text_file(root(), "Tasks/active/moved.md", text,
                                     std::string("Tasks/active/z.md"), vault::sha256_hex(text));
        for (auto read : {vault::read_markdown_files(root()), vault::list_conflict_copies(root())}) {
            if (!read.ok()) continue;
            for (const auto& file : read->files) {
                if (file.content.rfind("outside", 0) == 0) read_from_outside.insert(file.path);
            }
        }
        if (auto trash = vault::list_trash(root()); trash.ok()) {
            for (const auto& file : *trash) {
                if (file.content.rfind("outside", 0) == 0) read_from_outside.insert(file.name);
            }
        }
    }
    swapper.stop();
    EXPECT_EQ(read_from_outside, std::set<std::string>{});
    EXPECT_EQ(test_support::tree_snapshot(outside()), before);
}

INSTANTIATE_TEST_SUITE_P(KernelAndNameWalk, VaultRace, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "name_walk" : "openat2"; });

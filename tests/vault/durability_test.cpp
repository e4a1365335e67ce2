// The write path under a killed writer and under an outside writer racing it.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <random>
#include <set>
#include <thread>

#include "vault/read.h"
#include "vault/vault_fixture.h"
#include "vault/write.h"

using vault_test::VaultTest;
namespace fs = std::filesystem;

namespace {

constexpr int FILES = 8;

std::string task_path(int i) {
    return "Tasks/active/t" + std::to_string(i) + ".md";
}

// A version that shows whether it is whole: its header names its length and tag, and
// the body repeats the tag. Large enough that a torn file is likely to be caught.
std::string version(const std::string& tag, std::size_t size) {
    std::string body;
    while (body.size() < size) body += tag + ";";
    return "---\nlength: " + std::to_string(body.size()) + "\ntag: " + tag + "\n---\n" + body;
}

bool is_whole(const std::string& text, std::string* tag = nullptr) {
    auto length_at = text.find("length: ");
    auto tag_at = text.find("\ntag: ");
    auto end = text.find("\n---\n");
    if (length_at != 4 || tag_at == std::string::npos || end == std::string::npos) return false;
    std::string found = text.substr(tag_at + 6, end - tag_at - 6);
    std::string body = text.substr(end + 5);
    if (std::to_string(body.size()) != text.substr(12, tag_at - 12)) return false;
    std::string expected;
    while (expected.size() < body.size()) expected += found + ";";
    if (tag) *tag = found;
    return expected == body;
}

class Durability : public VaultTest {};

}  // namespace

TEST_F(Durability, a_writer_killed_at_any_moment_leaves_every_task_file_whole) {
    for (int i = 0; i < FILES; ++i) put(task_path(i), version("start" + std::to_string(i), 4096));
    std::mt19937 random(12345);
    for (int round = 0; round < 40; ++round) {
        // The child learns the current hashes from disk, as the page would.
        auto listing = vault::read_markdown_files(root());
        ASSERT_TRUE(listing.ok());
        int started[2];
        ASSERT_EQ(pipe(started), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(started[0]);
            std::map<std::string, std::string> hashes;
            for (const auto& f : listing->files) hashes[f.path] = f.content_hash;
            for (int n = 0;; ++n) {
                std::string path = task_path(n % FILES);
                std::string text = version("r" + std::to_string(round) + "n" + std::to_string(n),
                                           1000 + (n * 7919) % 60000);
                auto out = vault::write_text_file(root(), path, text, path, hashes[path]);
                if (!out.ok()) _exit(2);
                hashes[path] = out->content_hash;
                // Tells the test that writing is under way, so every kill lands among writes.
                if (n == 0 && write(started[1], "w", 1) != 1) _exit(3);
            }
        }
        close(started[1]);
        pollfd ready = {started[0], POLLIN, 0};
        ASSERT_EQ(poll(&ready, 1, 30000), 1) << "the writer did not start in round " << round;
        close(started[0]);
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 5000));
        kill(child, SIGKILL);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself in round " << round;

        for (int i = 0; i < FILES; ++i) {
            ASSERT_TRUE(is_whole(slurp(task_path(i)))) << task_path(i) << " in round " << round;
        }
    }
    int rewritten = 0;
    for (int i = 0; i < FILES; ++i) {
        std::string tag;
        is_whole(slurp(task_path(i)), &tag);
        rewritten += tag.rfind("start", 0) != 0;
    }
    EXPECT_GT(rewritten, 0) << "the writer never got to write";
    // Beside the task files only temporary siblings may remain (no conflict copies either:
    // the writer always knew the version it replaced).
    for (const auto& name : vault_test::names_in(root() / "Tasks/active")) {
        bool task = name.size() == 5 && name.substr(2) == ".md";
        bool temporary = name.size() > 4 && name.substr(name.size() - 4) == ".tmp";
        EXPECT_TRUE(task || temporary) << name;
    }
}

TEST_F(Durability, versions_saved_by_another_program_during_writes_all_survive) {
    constexpr int RACED = 4;
    for (int i = 0; i < RACED; ++i) put(task_path(i), "app-start");
    std::atomic<bool> stop{false};
    std::vector<std::string> outside_versions;

    // Another program saving the way editors do: a temporary file renamed into place.
    // It only saves over a version of the app, so it never replaces its own versions.
    std::thread outside([&] {
        std::mt19937 random(7);
        for (int n = 0; !stop; ++n) {
            int i = random() % RACED;
            fs::path file = root() / task_path(i);
            if (vault_test::slurp(file).rfind("app-", 0) != 0) {
                std::this_thread::yield();
                continue;
            }
            std::string text = "outside-" + std::to_string(n);
            fs::path temp = root() / ("Tasks/active/.outside" + std::to_string(n));
            vault_test::put(temp, text);
            fs::rename(temp, file);
            outside_versions.push_back(text);
        }
    });

    // The app writes back with the hash of the version it last wrote, as the page does.
    std::map<std::string, std::string> known;
    for (int i = 0; i < RACED; ++i) known[task_path(i)] = vault::sha256_hex("app-start");
    int app_writes = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (int m = 0; std::chrono::steady_clock::now() < deadline; ++m) {
        std::string path = task_path(m % RACED);
        auto out =
            vault::write_text_file(root(), path, "app-" + std::to_string(m), path, known[path]);
        ASSERT_TRUE(out.ok()) << out.error();
        known[path] = out->content_hash;
        ++app_writes;
    }
    stop = true;
    outside.join();

    std::set<std::string> on_disk;
    for (const auto& name : vault_test::names_in(root() / "Tasks/active")) {
        on_disk.insert(vault_test::slurp(root() / "Tasks/active" / name));
    }
    ASSERT_GT(outside_versions.size(), 10u);
    ASSERT_GT(app_writes, 10);
    for (const auto& version : outside_versions) {
        EXPECT_TRUE(on_disk.count(version)) << version << " was lost";
    }
}

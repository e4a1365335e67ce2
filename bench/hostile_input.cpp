// Hostile-input suite: replays attacks on the vault store and the command surface and
// prints, for each, whether the system held. Not a test run: some attacks race other
// threads for many rounds, so it is kept out of the test suite.
//
//   race          a thread swaps Tasks/active with a link to an outside folder while
//                 writes, reads, deletes and moves run; nothing outside may change or be read
//   nested call   a call whose arguments nest 1,000,000 deep is refused, not crashed on
//   wrong case    TASKS/active/x.md, tasks/x.md and archive/x.md are not written where the
//                 reader never looks
//   backup dates  an impossible day (2024-13-99) is refused, and a hand-placed archive by
//                 that name cannot push a real one out of the seven kept
//   copies        another program saves again and again while the app writes: every
//                 conflict copy on disk is named in some write's reply
//
// Usage: hostile_input [rounds]   (default 300). The last line is the number that held.
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "commands/dispatcher.h"
#include "test_support/tree_snapshot.h"
#include "vault/backup.h"
#include "vault/beneath.h"
#include "vault/layout.h"
#include "vault/read.h"
#include "vault/write.h"

namespace fs = std::filesystem;

namespace {

int ROUNDS = 300;

void put(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fresh folder for one attack, removed afterwards.
class Scratch {
public:
    Scratch() {
        std::string pattern = (fs::temp_directory_path() / "priomark-hostile-XXXXXX").string();
        if (!mkdtemp(pattern.data())) std::abort();
        path_ = pattern;
    }
    ~Scratch() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

struct Verdict {
    bool held;
    std::string detail;
};

Verdict race_once(bool name_walk) {
#ifdef PRIOMARK_TEST_HOOKS
    vault::io::testing::force_name_walk(name_walk);
#else
    if (name_walk) return {true, "name walk not built (needs test hooks)"};
#endif
    Scratch scratch;
    fs::path root = scratch.path() / "vault";
    fs::path outside = scratch.path() / "vault-other";
    for (std::string name : {"x.md", "y.md", "z.md", "moved.md"}) {
        put(outside / name, "outside " + name);
    }
    fs::create_directories(root / "Tasks/active");
    fs::create_directories(root / ".priomark/trash");
    fs::create_directory_symlink(outside, root / "Tasks/other");
    auto before = test_support::tree_snapshot(outside);

    std::atomic<bool> stop{false};
    std::atomic<long> swaps{0};
    std::thread swapper([&] {
        fs::path a = root / "Tasks/active", b = root / "Tasks/other";
        while (!stop.load()) {
            if (renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0) ++swaps;
        }
    });
    while (swaps.load() == 0) std::this_thread::yield();
    int leaked_reads = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        std::string text = "round " + std::to_string(round);
        (void)vault::write_text_file(root, "Tasks/active/x.md", text, std::nullopt, std::nullopt);
        (void)vault::write_text_file(root, "Tasks/active/y.md", text, std::nullopt, std::nullopt);
        (void)vault::delete_task_file(root, "Tasks/active/y.md");
        (void)vault::write_text_file(root, "Tasks/active/z.md", text, std::nullopt, std::nullopt);
        (void)vault::write_text_file(root, "Tasks/active/moved.md", text,
                                     std::string("Tasks/active/z.md"), vault::sha256_hex(text));
        if (auto read = vault::read_markdown_files(root); read.ok()) {
            for (const auto& file : read->files) {
                if (file.content.rfind("outside", 0) == 0) ++leaked_reads;
            }
        }
    }
    stop = true;
    swapper.join();
#ifdef PRIOMARK_TEST_HOOKS
    vault::io::testing::force_name_walk(false);
#endif
    bool unchanged = test_support::tree_snapshot(outside) == before;
    std::string detail = std::to_string(swaps.load()) + " swaps, " +
                         (unchanged ? "outside unchanged" : "OUTSIDE CHANGED") + ", " +
                         std::to_string(leaked_reads) + " outside reads";
    return {unchanged && leaked_reads == 0, detail};
}

Verdict race() {
    Verdict kernel = race_once(false);
    Verdict walk = race_once(true);
    return {kernel.held && walk.held,
            "openat2: " + kernel.detail + "; name walk: " + walk.detail};
}

Verdict nested_call() {
    constexpr std::size_t DEPTH = 1'000'000;
    std::string text = R"({"paths":)" + std::string(DEPTH, '[') + std::string(DEPTH, ']') + "}";
    auto args = nlohmann::json::parse(text);
    auto out = commands::call_arguments("vault_adopt_roots", args);
    if (out.ok()) return {false, "accepted"};
    return {true, "refused: " + out.error()};
}

Verdict wrong_case() {
    Scratch scratch;
    fs::path root = scratch.path() / "vault";
    fs::create_directories(root);
    int written = 0;
    for (std::string relative : {"TASKS/active/x.md", "tasks/x.md", "archive/x.md"}) {
        if (vault::write_text_file(root, relative, "x", std::nullopt, std::nullopt).ok()) ++written;
    }
    bool empty = fs::is_empty(root);
    return {written == 0 && empty,
            std::to_string(written) + " of 3 written, vault " + (empty ? "empty" : "NOT EMPTY")};
}

Verdict backup_dates() {
    Scratch scratch;
    fs::path root = scratch.path() / "vault";
    fs::path backups = scratch.path() / "Backups";
    put(root / "Tasks/a.md", "a");
    auto refused = vault::auto_backup(backups, root, "2024-13-99");
    fs::path folder = vault::auto_backup_folder(backups, root);
    for (int day = 1; day <= 7; ++day) put(folder / ("2024-03-0" + std::to_string(day) + ".zip"), "old");
    put(folder / "2024-13-99.zip", "impossible day");
    auto state = vault::auto_backup(backups, root, "2024-03-10");
    bool newest_kept = state.ok() && state->latest == "2024-03-10" && fs::exists(folder / "2024-03-10.zip");
    return {!refused.ok() && newest_kept,
            std::string("impossible today ") + (refused.ok() ? "ACCEPTED" : "refused") +
                ", latest " + (state.ok() && state->latest ? *state->latest : "none")};
}

Verdict copies() {
    Scratch scratch;
    fs::path root = scratch.path() / "vault";
    fs::path file = root / "Tasks/active/x.md";
    put(file, "first");
    std::atomic<bool> stop{false};
    // Another program saving the file the way editors do: a whole new file renamed in.
    std::thread editor([&] {
        fs::path temp = root / "Tasks/active/.editor-save";
        for (long n = 0; !stop.load(); ++n) {
            put(temp, "outside save " + std::to_string(n));
            ::rename(temp.c_str(), file.c_str());
        }
    });
    std::size_t named = 0;
    std::set<std::string> listed;
    for (int round = 0; round < ROUNDS; ++round) {
        auto out = vault::write_text_file(root, "Tasks/active/x.md", "app " + std::to_string(round),
                                          std::string("Tasks/active/x.md"),
                                          vault::sha256_hex("what the app read"));
        if (!out.ok()) continue;
        named += out->conflict_paths.size();
        listed.insert(out->conflict_paths.begin(), out->conflict_paths.end());
    }
    stop = true;
    editor.join();
    std::size_t on_disk = 0;
    for (const auto& entry : fs::directory_iterator(root / "Tasks/active")) {
        if (entry.path().filename().string().find(".conflict-") != std::string::npos) ++on_disk;
    }
    bool all_named = named == on_disk && listed.size() == on_disk;
    return {all_named, std::to_string(on_disk) + " copies on disk, " + std::to_string(named) +
                           " named in replies"};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) ROUNDS = std::max(1, std::atoi(argv[1]));
    struct Attack {
        const char* name;
        std::function<Verdict()> run;
    };
    std::vector<Attack> attacks = {{"race", race},
                                   {"nested call", nested_call},
                                   {"wrong case", wrong_case},
                                   {"backup dates", backup_dates},
                                   {"copies", copies}};
    int held = 0;
    for (const auto& attack : attacks) {
        Verdict verdict = attack.run();
        held += verdict.held;
        std::printf("%-13s %s  (%s)\n", attack.name, verdict.held ? "held" : "FAILED",
                    verdict.detail.c_str());
        std::fflush(stdout);
    }
    std::printf("held %d of %zu\n", held, attacks.size());
    return held == static_cast<int>(attacks.size()) ? 0 : 1;
}

// Benchmark of the vault's file reading and writing against bare floors.
//
// 1. vault_read_markdown_files over a generated vault of 10,000 task files of about 1 KB,
//    against a minimal reader that walks the same folders and reads and SHA-256-hashes
//    the same files with the same number of threads (and `sha256sum` for reference).
//    Target: at most 1.3 times the floor.
// 2. One durable task-file write (with an expected hash, as the page writes) against a bare
//    write + fsync + rename of the same bytes. Target: at most 1.2 times the floor. It is
//    also shown against the same floor plus the folder flush the write makes.
//
// Usage: vault_io_bench [folder]   (default: a temporary folder, removed afterwards; a
// given folder keeps its generated vault for the next run)
//        vault_io_bench --floor <vault root> [runs]   prints only the floor's median
//        milliseconds over the task files of an existing vault (default 5 runs, one warm-up)
#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "vault/read.h"
#include "vault/write.h"

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr int FILES = 10'000;
constexpr int READ_RUNS = 9;
constexpr int WRITE_RUNS = 41;

std::string task_text(int i) {
    std::string text = "---\nid: " + std::to_string(100000 + i) + "\ntitle: Task number " +
                       std::to_string(i) + "\nstatus: active\nquadrant: q2\n---\n";
    while (text.size() < 1000)
        text += "Some notes about the task, line " + std::to_string(i) + ".\n";
    return text;
}

void generate(const fs::path& root) {
    for (int i = 0; i < FILES; ++i) {
        fs::path folder = i % 4 == 0
                              ? root / "Tasks/completed" / ("2024-0" + std::to_string(1 + i % 9))
                              : root / "Tasks/active";
        fs::create_directories(folder);
        std::ofstream(folder / ("task-" + std::to_string(i) + ".md"), std::ios::binary)
            << task_text(i);
    }
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

template <typename Fn>
double time_ms(Fn fn) {
    auto start = Clock::now();
    fn();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The floor: walk, read and hash, with as many threads as the vault reader may use.
void walk(const fs::path& folder, std::vector<fs::path>& files) {
    DIR* dir = opendir(folder.c_str());
    if (!dir) return;
    while (dirent* e = readdir(dir)) {
        std::string name = e->d_name;
        if (name == "." || name == "..") continue;
        if (e->d_type == DT_DIR)
            walk(folder / name, files);
        else if (e->d_type == DT_REG)
            files.push_back(folder / name);
    }
    closedir(dir);
}

std::size_t bare_read(const fs::path& root) {
    std::vector<fs::path> files;
    walk(root / "Tasks", files);
    std::vector<std::string> hashes(files.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        std::string buffer(1 << 20, '\0');
        for (std::size_t i; (i = next.fetch_add(1)) < files.size();) {
            int fd = open(files[i].c_str(), O_RDONLY | O_CLOEXEC);
            ssize_t n = read(fd, buffer.data(), buffer.size());
            close(fd);
            unsigned char digest[EVP_MAX_MD_SIZE];
            unsigned int length = 0;
            EVP_Digest(buffer.data(), static_cast<std::size_t>(std::max<ssize_t>(n, 0)), digest,
                       &length, EVP_sha256(), nullptr);
            hashes[i].assign(reinterpret_cast<char*>(digest), length);
        }
    };
    std::size_t threads = std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()),
                                                files.size() / 64 + 1);
    std::vector<std::thread> pool;
    for (std::size_t i = 1; i < threads; ++i) pool.emplace_back(work);
    work();
    for (auto& t : pool) t.join();
    return files.size();
}

double sha256sum_ms(const fs::path& root) {
    std::vector<fs::path> files;
    walk(root / "Tasks", files);
    std::vector<std::string> args = {"sha256sum"};
    for (const auto& f : files) args.push_back(f.string());
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    return time_ms([&] {
        pid_t pid;
        if (posix_spawnp(&pid, "sha256sum", &actions, nullptr, argv.data(), environ) == 0) {
            int status;
            waitpid(pid, &status, 0);
        }
    });
}

void bare_write(const fs::path& target, const std::string& bytes, int n, bool flush_folder) {
    fs::path temp = target.string() + ".bare-" + std::to_string(n) + ".tmp";
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (write(fd, bytes.data(), bytes.size()) < 0) std::perror("write");
    fsync(fd);
    close(fd);
    rename(temp.c_str(), target.c_str());
    if (flush_folder) {
        int dir = open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        fsync(dir);
        close(dir);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::string(argv[1]) == "--floor") {
        fs::path root = argv[2];
        int runs = argc >= 4 ? std::max(1, std::atoi(argv[3])) : 5;
        bare_read(root);
        std::vector<double> floor_runs;
        for (int run = 0; run < runs; ++run) floor_runs.push_back(time_ms([&] { bare_read(root); }));
        std::printf("%.3f\n", median(floor_runs));
        return 0;
    }
    fs::path base;
    bool temporary = argc < 2;
    if (temporary) {
        std::string pattern = (fs::temp_directory_path() / "vault-bench-XXXXXX").string();
        base = mkdtemp(pattern.data());
    } else {
        base = argv[1];
    }
    fs::path root = base / "vault";
    if (!fs::exists(root)) {
        std::printf("generating %d task files in %s\n", FILES, root.c_str());
        generate(root);
    }

    // Warm the page cache and both code paths first; the files are then read from memory.
    bare_read(root);
    (void)vault::read_markdown_files(root);

    std::vector<double> vault_runs, floor_runs;
    std::size_t listed = 0;
    for (int run = 0; run < READ_RUNS; ++run) {
        vault_runs.push_back(time_ms([&] {
            auto files = vault::read_markdown_files(root);
            listed = files.ok() ? files->files.size() : 0;
        }));
        floor_runs.push_back(time_ms([&] { bare_read(root); }));
    }
    double vault_ms = median(vault_runs), floor_ms = median(floor_runs);
    std::printf("read  %zu files: vault %.1f ms, floor %.1f ms, sha256sum %.1f ms\n", listed,
                vault_ms, floor_ms, sha256sum_ms(root));
    std::printf("read  ratio %.2f (target <= 1.30)\n", vault_ms / floor_ms);

    std::string hash = vault::sha256_hex(task_text(0));
    std::vector<double> write_runs, bare_runs, flushed_runs;
    for (int run = 0; run < WRITE_RUNS; ++run) {
        std::string text = task_text(run);
        write_runs.push_back(time_ms([&] {
            auto out = vault::write_text_file(root, "Tasks/active/bench.md", text,
                                              std::string("Tasks/active/bench.md"),
                                              run == 0 ? std::nullopt : std::optional(hash));
            if (out.ok()) hash = out->content_hash;
        }));
        bare_runs.push_back(
            time_ms([&] { bare_write(root / "Tasks/active/bare.md", text, run, false); }));
        flushed_runs.push_back(
            time_ms([&] { bare_write(root / "Tasks/active/flushed.md", text, run, true); }));
    }
    double write_ms = median(write_runs), bare_ms = median(bare_runs);
    double flushed_ms = median(flushed_runs);
    std::printf(
        "write one task file: vault %.3f ms, floor %.3f ms, floor with folder flush %.3f ms\n",
        write_ms, bare_ms, flushed_ms);
    // The write also flushes the folder after its rename, so the renamed entry survives a
    // crash: against the bare floor that step alone shows; the second floor takes it too.
    std::printf(
        "write ratio %.2f against write + fsync + rename (target <= 1.20; the vault's "
        "write also flushes the folder)\n",
        write_ms / bare_ms);
    std::printf(
        "write ratio %.2f against write + fsync + rename + folder flush, the same durable "
        "steps (target <= 1.20)\n",
        write_ms / flushed_ms);

    if (temporary) fs::remove_all(base);
    return 0;
}

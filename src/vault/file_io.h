// Small POSIX file helpers shared by the vault operations.
//
// Failures come back as the system's text ("{description} (os error N)") so callers
// wrap them once with their own action and path. Every descriptor is close-on-exec.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace vault::io {

namespace fs = std::filesystem;

// The system's text for an errno value: "{description} (os error N)".
std::string os_error(int code);

// A path as text; bytes that are not UTF-8 become U+FFFD.
std::string text(const fs::path& path);

// stat (links followed) or lstat; the errno on failure.
std::optional<struct stat> stat_follow(const fs::path& path, int* error = nullptr);
std::optional<struct stat> stat_nofollow(const fs::path& path, int* error = nullptr);
bool exists(const fs::path& path);
// The absolute form with every link resolved (realpath), or none when it cannot be had.
std::optional<fs::path> resolve(const fs::path& path);
bool is_dir(const fs::path& path);

// Milliseconds since 1970 of a modification time; none when it lies before 1970.
std::optional<std::uint64_t> mtime_ms(const struct stat& st);

// An open descriptor, closed when it goes.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.release()) {}
    Fd& operator=(Fd&& other) noexcept;
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd();

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() {
        int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_ = -1;
};

// An open folder listing, closed when it goes.
class Dir {
public:
    explicit Dir(DIR* dir) : dir_(dir) {}
    Dir(const Dir&) = delete;
    Dir& operator=(const Dir&) = delete;
    ~Dir() {
        if (dir_) ::closedir(dir_);
    }
    DIR* get() const { return dir_; }

private:
    DIR* dir_;
};

enum class Follow { Links, NoLinks };

// A regular file's bytes, read through a non-blocking descriptor so that a FIFO or a
// device put in a file's place can never hang the caller. At most `limit` bytes are
// read. `st`, when given, receives the file's metadata taken after the read.
struct ReadFile {
    std::string bytes;
    struct stat st;
};
// Error code for "not a regular file" in the results below (no errno says it).
inline constexpr int NOT_REGULAR = -1;
// On failure `error` receives the errno (ELOOP for a link when links are not followed)
// or NOT_REGULAR.
std::optional<ReadFile> read_regular(const fs::path& path, Follow follow, std::size_t limit,
                                     int* error);
// The same for `name` inside the open folder `folder_fd`.
std::optional<ReadFile> read_regular_at(int folder_fd, const char* name, Follow follow,
                                        std::size_t limit, int* error);
// lstat of `name` inside the open folder `folder_fd` (a link is not followed).
std::optional<struct stat> stat_at(int folder_fd, const fs::path& name, int* error = nullptr);
// The text for an error code of `read_regular`.
std::string error_text(int code);

// Writes all of `bytes` to `fd`; the errno on failure, else 0.
int write_all(int fd, std::string_view bytes);

// Creates `path` exclusively (links never followed), writes `bytes`, sets `mode` when
// given and forces it to disk: 0 or the errno, with the file removed on failure. Nothing
// placed at the name beforehand can redirect the write.
int write_new_file(const fs::path& path, std::string_view bytes,
                   const std::optional<mode_t>& mode = std::nullopt);
// The same for `name` inside the open folder `folder_fd` (AT_FDCWD for a path).
int write_new_file_at(int folder_fd, const fs::path& name, std::string_view bytes,
                      const std::optional<mode_t>& mode = std::nullopt);

// Creates `dir` and every missing folder above it (0777 before the umask); an existing
// folder (links followed) is no error. Returns 0 or the errno. `created`, when given, is
// set when at least one folder was made.
int make_dirs(const fs::path& dir, bool* created = nullptr);

// `make_dirs` worded for the user: "create {dir}: {error}".
pm::Status create_folder(const fs::path& dir);

// Forces a folder's entries to disk; failures are ignored (some file systems refuse).
void sync_dir(const fs::path& dir);

// A copy of `bytes` written with `write_new_file_at` at the first free name `name_for(n)`
// for n = 1, 2, ... inside `folder_fd` (AT_FDCWD when the names are paths): two writers can
// never pick the same name. `name` receives the name involved, also on failure.
template <typename NameFor>
pm::Result<fs::path> write_exclusive_copy(NameFor name_for, std::string_view bytes, mode_t mode,
                                          fs::path* name, int folder_fd = AT_FDCWD) {
    for (std::uint64_t n = 1;; ++n) {
        *name = name_for(n);
        int code = write_new_file_at(folder_fd, *name, bytes, mode);
        if (code == EEXIST) continue;
        if (code != 0) return pm::err(os_error(code));
        return *name;
    }
}

// open(2) with O_CREAT | O_EXCL | O_NOFOLLOW: the descriptor, or minus the errno.
int open_exclusive(const fs::path& path, mode_t mode);

// Seam for the failures a test cannot provoke on a real file system (a refused rename,
// a failing copy). Production code always goes through these.
// rename(2): 0 or the errno.
int rename_file(const fs::path& from, const fs::path& to);
// renameat2(2) swapping the two names atomically (RENAME_EXCHANGE), or moving `from` to a
// `to` that must not exist (RENAME_NOREPLACE): 0 or the errno.
int exchange_files(const fs::path& from, const fs::path& to);
int rename_noreplace(const fs::path& from, const fs::path& to);
// renameat2(2) of two names inside the open folder `folder_fd`, with its `flags`.
int rename_at(int folder_fd, const fs::path& from, const fs::path& to, unsigned flags);
// Copies `from` over `to` (created or truncated, a link at `to` not followed), then
// forces `to` to disk: none, or the system's text of the failure. Both are names inside
// `folder_fd` when it is given.
std::optional<std::string> copy_over(const fs::path& from, const fs::path& to,
                                     int folder_fd = AT_FDCWD);
#ifdef PRIOMARK_TEST_HOOKS
namespace testing {
// Each returns an errno to fail the operation with, or 0 to let it run. The rename
// fault applies to every kind of rename.
using Fault = int (*)(const fs::path& from, const fs::path& to);
void set_rename_fault(Fault fault);
void set_copy_fault(Fault fault);
}  // namespace testing
#endif

}  // namespace vault::io

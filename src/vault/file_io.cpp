/*
 * Wraps the POSIX calls for looking up, reading, creating, copying and renaming files, carrying
 * failures as integer codes until a caller needs text. Both regular-file readers open a descriptor
 * and hand it to read_open; new files are written through write_new_file_at, and the renames all
 * end in rename_at, with AT_FDCWD standing for plain paths. The shared state is a read buffer per
 * thread and two fault hooks that are consulted before a rename or a copy.
 */
#include "vault/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "core/utf8.h"
#include "process.h"

namespace vault::io {

std::string os_error(int code) {
    return process::os_error_text(code);
}

std::string text(const fs::path& path) {
    return utf8::lossy(path.native());
}

// `error` is written on failure alone; after a success it still holds what the caller put there.
std::optional<struct stat> stat_follow(const fs::path& path, int* error) {
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) return st;
    if (error) *error = errno;
    return std::nullopt;
}

std::optional<struct stat> stat_nofollow(const fs::path& path, int* error) {
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0) return st;
    if (error) *error = errno;
    return std::nullopt;
}

std::optional<struct stat> stat_at(int folder_fd, const fs::path& name, int* error) {
    struct stat st;
    if (::fstatat(folder_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) return st;
    if (error) *error = errno;
    return std::nullopt;
}

// Follows links, so a dangling link counts as absent, as does a path whose lookup fails for
// another reason, such as a denied parent folder.
bool exists(const fs::path& path) {
    return stat_follow(path).has_value();
}

std::optional<fs::path> resolve(const fs::path& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return std::nullopt;
    fs::path out(resolved);
    // realpath allocated the string with malloc because it was given a null buffer, so it is freed
    // here once copied.
    std::free(resolved);
    return out;
}

bool is_dir(const fs::path& path) {
    auto st = stat_follow(path);
    return st && S_ISDIR(st->st_mode);
}

std::optional<std::uint64_t> mtime_ms(const struct stat& st) {
    // A negative count would wrap to a huge value in the unsigned cast below. Otherwise 1 s and
    // 500,000,000 ns give 1000 + 500 = 1500.
    if (st.st_mtim.tv_sec < 0) return std::nullopt;
    return static_cast<std::uint64_t>(st.st_mtim.tv_sec) * 1000 +
           static_cast<std::uint64_t>(st.st_mtim.tv_nsec) / 1'000'000;
}

Fd& Fd::operator=(Fd&& other) noexcept {
    // Without this test, moving an Fd onto itself would close the descriptor and then keep its
    // number.
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.release();
    }
    return *this;
}

Fd::~Fd() {
    if (fd_ >= 0) ::close(fd_);
}

namespace {

int read_flags(Follow follow) {
    // O_NONBLOCK lets a FIFO open without waiting for a writer, and O_NOCTTY stops a terminal from
    // becoming the process's controlling one.
    int flags = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    if (follow == Follow::NoLinks) flags |= O_NOFOLLOW;
    return flags;
}

std::optional<ReadFile> read_open(Fd fd, std::size_t limit, int* error);

}  // namespace

std::optional<ReadFile> read_regular(const fs::path& path, Follow follow, std::size_t limit,
                                     int* error) {
    return read_open(Fd(::open(path.c_str(), read_flags(follow))), limit, error);
}

std::optional<ReadFile> read_regular_at(int folder_fd, const char* name, Follow follow,
                                        std::size_t limit, int* error) {
    return read_open(Fd(::openat(folder_fd, name, read_flags(follow))), limit, error);
}

namespace {

// Takes ownership of the descriptor, so every return closes it. The callers pass the result of
// open straight in, which keeps errno meaningful for the check below.
std::optional<ReadFile> read_open(Fd fd, std::size_t limit, int* error) {
    if (!fd) {
        *error = errno;
        return std::nullopt;
    }
    // The kind of file is checked once, after the read: the descriptor is non-blocking
    // and the read bounded, so a special file can neither hang nor flood the reader
    // before it is turned away. One look instead of two keeps large vaults fast.
    thread_local std::string buffer;
    constexpr std::size_t KEPT_BUFFER = 1 << 20;
    // The buffer outlives the call and may hold an earlier file's bytes past `used`, so `used`
    // alone says what belongs to this one.
    if (buffer.size() < 16384) buffer.resize(16384);
    std::size_t used = 0;
    int read_error = 0;
    // Grows by doubling up to the limit: with a limit of 100000, a fresh buffer goes 16384, 32768,
    // 65536, 100000. Reaching the limit is no error; a longer file comes back cut.
    while (used < limit) {
        if (used == buffer.size()) buffer.resize(std::min(limit, buffer.size() * 2));
        std::size_t asked = std::min(limit, buffer.size()) - used;
        ssize_t n = ::read(fd.get(), buffer.data() + used, asked);
        if (n < 0) {
            if (errno == EINTR) continue;
            read_error = errno;
            break;
        }
        used += static_cast<std::size_t>(n);
        // A regular file answers a short read only at its end: no need to ask again.
        if (n == 0 || static_cast<std::size_t>(n) < asked) break;
    }
    ReadFile out;
    bool looked = ::fstat(fd.get(), &out.st) == 0;
    // For a FIFO or device this replaces whatever the read reported, such as EAGAIN. A folder is
    // left out so that its own read error, EISDIR, survives.
    if (looked && !S_ISREG(out.st.st_mode) && !S_ISDIR(out.st.st_mode)) read_error = NOT_REGULAR;
    if (!read_error && !looked) read_error = errno;
    // Still needed for a folder when no read ran, as with a limit of 0.
    if (!read_error && !S_ISREG(out.st.st_mode)) read_error = NOT_REGULAR;
    if (read_error) {
        *error = read_error;
        return std::nullopt;
    }
    out.bytes.assign(buffer.data(), used);
    // Swapping with an empty string gives the memory back, which clear() need not do; one big file
    // would otherwise hold it for the thread's lifetime.
    if (buffer.size() > KEPT_BUFFER) std::string().swap(buffer);
    return out;
}

}  // namespace

std::string error_text(int code) {
    if (code == NOT_REGULAR) return "Not a regular file";
    return os_error(code);
}

// A short write is normal, so the rest is offered again. After an error, the bytes already written
// stay in the file.
int write_all(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

int make_dirs(const fs::path& dir, bool* created) {
    // Also ends the recursion for relative paths: "a/b" asks for "a", whose parent is empty.
    if (dir.empty() || is_dir(dir)) return 0;
    fs::path parent = dir.parent_path();
    if (!parent.empty() && parent != dir) {
        if (int rc = make_dirs(parent, created)) return rc;
    }
    if (::mkdir(dir.c_str(), 0777) == 0) {
        // Set to true but not reset to false, so the caller must initialise it.
        if (created) *created = true;
        return 0;
    }
    int code = errno;
    // Another writer may have made it in between; a link or file in its place is an error.
    if (code == EEXIST && is_dir(dir)) return 0;
    return code;
}

pm::Status create_folder(const fs::path& dir) {
    if (int code = make_dirs(dir)) return pm::err("create " + text(dir) + ": " + os_error(code));
    return pm::ok();
}

void sync_dir(const fs::path& dir) {
    Fd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // On Linux, syncing a file does not by itself make its name in the folder durable; that takes
    // a sync of the folder.
    if (fd) ::fsync(fd.get());
}

int open_exclusive(const fs::path& path, mode_t mode) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    // Descriptors are zero or above and errno values positive, so the sign tells them apart.
    return fd >= 0 ? fd : -errno;
}

int write_new_file(const fs::path& path, std::string_view bytes,
                   const std::optional<mode_t>& mode) {
    return write_new_file_at(AT_FDCWD, path, bytes, mode);
}

int write_new_file_at(int folder_fd, const fs::path& name, std::string_view bytes,
                      const std::optional<mode_t>& mode) {
    Fd fd(::openat(folder_fd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                   0666));
    // Returns before the unlink below: with O_EXCL, a failed open may mean that the name belongs
    // to someone else's file.
    if (!fd) return errno;
    int code = write_all(fd.get(), bytes);
    // fchmod ignores the umask, so the mode is exact. The mask drops the file-type bits of a stat
    // mode: 0100644 becomes 0644.
    if (code == 0 && mode && ::fchmod(fd.get(), *mode & 07777) != 0) code = errno;
    if (code == 0 && ::fsync(fd.get()) != 0) code = errno;
    // Released first so the destructor does not close it again; close is checked because some file
    // systems report write errors there.
    if (code == 0 && ::close(fd.release()) != 0) code = errno;
    if (code != 0) ::unlinkat(folder_fd, name.c_str(), 0);
    return code;
}

namespace {
// Null means no fault. The setters exist in test builds alone, so elsewhere these stay null.
std::atomic<int (*)(const fs::path&, const fs::path&)> RENAME_FAULT{nullptr};
std::atomic<int (*)(const fs::path&, const fs::path&)> COPY_FAULT{nullptr};
}  // namespace

int rename_at(int folder_fd, const fs::path& from, const fs::path& to, unsigned flags) {
    if (auto fault = RENAME_FAULT.load()) {
        if (int code = fault(from, to)) return code;
    }
    return ::renameat2(folder_fd, from.c_str(), folder_fd, to.c_str(), flags) == 0 ? 0 : errno;
}

namespace {
int rename_with(const fs::path& from, const fs::path& to, unsigned flags) {
    return rename_at(AT_FDCWD, from, to, flags);
}
}  // namespace

int exchange_files(const fs::path& from, const fs::path& to) {
    return rename_with(from, to, RENAME_EXCHANGE);
}

int rename_noreplace(const fs::path& from, const fs::path& to) {
    return rename_with(from, to, RENAME_NOREPLACE);
}

int rename_file(const fs::path& from, const fs::path& to) {
    // Without flags, an existing file at `to` is replaced.
    return rename_with(from, to, 0);
}

std::optional<std::string> copy_over(const fs::path& from, const fs::path& to, int folder_fd) {
    if (auto fault = COPY_FAULT.load()) {
        if (int code = fault(from, to)) return os_error(code);
    }
    int code = 0;
    // The source is read whole before the target is opened, so an unreadable source leaves `to` as
    // it was. Once the open truncates it, a later failure leaves `to` empty or partly written.
    auto source = read_regular_at(folder_fd, from.c_str(), Follow::NoLinks, SIZE_MAX, &code);
    if (!source) return error_text(code);
    // Non-blocking, so a FIFO in the target's place fails instead of waiting for a reader.
    Fd out(::openat(folder_fd, to.c_str(),
                    O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666));
    if (!out) return os_error(errno);
    if (int rc = write_all(out.get(), source->bytes)) return os_error(rc);
    if (::fsync(out.get()) != 0) return os_error(errno);
    return std::nullopt;
}

#ifdef PRIOMARK_TEST_HOOKS
namespace testing {
// Stays in force until replaced; a null pointer removes it.
void set_rename_fault(Fault fault) {
    RENAME_FAULT.store(fault);
}
void set_copy_fault(Fault fault) {
    COPY_FAULT.store(fault);
}
}  // namespace testing
#endif

}  // namespace vault::io

#include "vault/beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>

namespace vault::io {

namespace {

std::atomic<bool> NAME_WALK{false};
// Set once openat2 answered that the kernel lacks it.
std::atomic<bool> NO_OPENAT2{false};

int fail() {
    return -errno;
}

// One name at a time: every folder on the way is opened without following a link and
// checked on its descriptor, so nothing can be swapped between the look and the use.
int walk_names(int base, const std::vector<std::string>& names, int flags, mode_t mode) {
    Fd here(::openat(base, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (!here) return fail();
    for (std::size_t i = 0; i + 1 < names.size(); ++i) {
        Fd next(::openat(here.get(), names[i].c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        if (!next) return fail();
        struct stat st;
        if (::fstat(next.get(), &st) != 0) return fail();
        if (S_ISLNK(st.st_mode)) return -ELOOP;
        if (!S_ISDIR(st.st_mode)) return -ENOTDIR;
        here = std::move(next);
    }
    const char* last = names.empty() ? "." : names.back().c_str();
    int fd = ::openat(here.get(), last, flags | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return fail();
    // O_PATH opens a link itself instead of refusing it.
    if (flags & O_PATH) {
        struct stat st;
        if (::fstat(fd, &st) == 0 && S_ISLNK(st.st_mode)) {
            ::close(fd);
            return -ELOOP;
        }
    }
    return fd;
}

}  // namespace

int open_root(const fs::path& root) {
    int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    return fd >= 0 ? fd : fail();
}

int open_beneath(int base, const std::vector<std::string>& names, int flags, mode_t mode) {
    if (!NAME_WALK.load() && !NO_OPENAT2.load()) {
        std::string path;
        for (const auto& name : names) {
            if (!path.empty()) path += '/';
            path += name;
        }
        if (path.empty()) path = ".";
        open_how how{};
        how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC);
        how.mode = (flags & (O_CREAT | O_TMPFILE)) ? mode : 0;
        how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS;
        long fd = ::syscall(SYS_openat2, base, path.c_str(), &how, sizeof how);
        if (fd >= 0) return static_cast<int>(fd);
        int code = errno;
        if (code != ENOSYS) return code == EXDEV ? -ELOOP : -code;
        NO_OPENAT2.store(true);
    }
    return walk_names(base, names, flags, mode);
}

int open_folder(int base, const std::vector<std::string>& names) {
    return open_beneath(base, names, O_RDONLY | O_DIRECTORY);
}

int make_folders(int base, const std::vector<std::string>& names, bool* created) {
    int start = open_folder(base, {});
    if (start < 0) return start;
    Fd here(start);
    for (const auto& name : names) {
        int fd = open_folder(here.get(), {name});
        if (fd == -ENOENT || fd == -ENOTDIR) {
            if (::mkdirat(here.get(), name.c_str(), 0777) == 0) {
                if (created) *created = true;
            } else if (errno != EEXIST || fd == -ENOTDIR) {
                // A file in the way is reported as mkdir reports it.
                return fail();
            }
            // Another writer may have made it meanwhile; a link put there is refused.
            fd = open_folder(here.get(), {name});
        }
        if (fd < 0) return fd;
        here = Fd(fd);
    }
    return here.release();
}

#ifdef PRIOMARK_TEST_HOOKS
namespace testing {
void force_name_walk(bool on) {
    NAME_WALK.store(on);
}
}  // namespace testing
#endif

}  // namespace vault::io

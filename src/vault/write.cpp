#include "vault/write.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/utf8.h"
#include "vault/beneath.h"
#include "vault/file_io.h"
#include "vault/paths.h"
#include "vault/read.h"
#include "vault/text.h"

namespace vault {

std::atomic<std::uint64_t> WRITE_SEQUENCE{0};

namespace {

// A file of the vault held by its open folder and its name there; `path` spells it out
// for messages.
struct Spot {
    int folder = -1;
    fs::path name;
    fs::path path;
};

// The version at `spot`, read whole, or none when a link stands there: the reader never
// lists a link, so no page has seen its text, and it is not followed.
pm::Result<std::optional<io::ReadFile>> read_version(const Spot& spot) {
    int code = 0;
    auto read =
        io::read_regular_at(spot.folder, spot.name.c_str(), io::Follow::NoLinks, SIZE_MAX, &code);
    if (read) return std::optional<io::ReadFile>(std::move(*read));
    if (code == ELOOP) return std::optional<io::ReadFile>();
    return pm::err(io::error_text(code));
}

// The metadata of `a` when `a` and `b` name one and the same file (neither followed
// when it is a link): the same name spelled twice, or a file with a second name.
std::optional<struct stat> same_file(const Spot& a, const Spot& b) {
    auto sa = io::stat_at(a.folder, a.name);
    auto sb = io::stat_at(b.folder, b.name);
    if (!sa || !sb || sa->st_dev != sb->st_dev || sa->st_ino != sb->st_ino) return std::nullopt;
    return sa;
}

// Whether a line of `bytes` opens or closes a merge conflict ("<<<<<<< HEAD", ">>>>>>> x"):
// the page reads no task from such a file, and nothing the app writes may replace it.
bool has_conflict_markers(std::string_view bytes) {
    for (std::string_view marker : {"<<<<<<<", ">>>>>>>"}) {
        for (auto at = bytes.find(marker); at != std::string_view::npos;
             at = bytes.find(marker, at + 1)) {
            if (at > 0 && bytes[at - 1] != '\n') continue;
            auto after = at + marker.size();
            if (after == bytes.size() || bytes[after] == '\n' || bytes[after] == '\r' ||
                bytes[after] == ' ') {
                return true;
            }
        }
    }
    return false;
}

// The refusal of a write over `file`, worded as the page reports the file when reading.
pm::Status refuse_conflicted(const fs::path& root, const fs::path& file, std::string_view bytes) {
    if (!has_conflict_markers(bytes)) return pm::ok();
    return pm::err(path_for_display(root, file) + ": " + std::string(CONFLICT_MARKERS_SENTENCE));
}

bool same_version(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Keeps `bytes`, the version read from `file`, beside it under a conflict-copy name.
// `message` words the failure. Answers the copy's path.
template <typename Message>
pm::Result<fs::path> preserve_copy(const Spot& file, std::string_view bytes, mode_t mode,
                                   Message message) {
    std::uint64_t stamp = now_ms();
    fs::path name;
    auto copy = io::write_exclusive_copy(
        [&](std::uint64_t n) { return conflict_candidate(file.name, stamp, n); }, bytes, mode,
        &name, file.folder);
    fs::path copy_path = file.path.parent_path() / name;
    if (!copy.ok()) return pm::err(message(copy_path, copy.error()));
    return copy_path;
}

bool retryable_rename_failure(int code) {
    return code == EACCES || code == EPERM;
}

// Writes the temporary sibling completely and durably; its name, or the write failure.
// The replaced file's permission bits carry over to its new version.
pm::Result<Spot> write_temporary(const Spot& target, std::string_view content,
                                 const std::optional<mode_t>& mode) {
    fs::path temp = temporary_sibling_path(target.path);
    Spot spot{target.folder, temp.filename(), temp};
    if (int code = io::write_new_file_at(spot.folder, spot.name, content, mode)) {
        return pm::err("write " + io::text(temp) + ": " + io::os_error(code));
    }
    return spot;
}

// Puts the temporary file in the target's place. A file at the target is swapped out
// atomically (RENAME_EXCHANGE) and handed back under the temporary name rather than
// overwritten, so a version another program saved after the guards looked is never
// lost: the caller decides what to keep. Answers whether something was swapped out.
pm::Result<bool> replace_target(const Spot& temp, const Spot& target) {
    static constexpr int DELAYS_MS[] = {40, 80, 120, 160};
    int folder = target.folder;
    int code = 0;
    int races = 0;
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (attempt > 0 && code != EEXIST && code != ENOENT) {
            std::this_thread::sleep_for(std::chrono::milliseconds(DELAYS_MS[attempt - 1]));
        }
        auto st = io::stat_at(folder, target.name);
        bool swapped = st && !S_ISDIR(st->st_mode);
        if (!st) {
            code = io::rename_at(folder, temp.name, target.name, RENAME_NOREPLACE);
        } else if (swapped) {
            code = io::rename_at(folder, temp.name, target.name, RENAME_EXCHANGE);
        } else {
            code = io::rename_at(folder, temp.name, target.name, 0);
        }
        // A file system without these flags gets the plain rename.
        if (code == EINVAL || code == ENOSYS || code == EOPNOTSUPP) {
            code = io::rename_at(folder, temp.name, target.name, 0);
            swapped = false;
        }
        if (code == 0) return swapped;
        // The target appeared or vanished between the look and the rename: look again.
        if ((code == EEXIST || code == ENOENT) && ++races < 100) {
            --attempt;
            continue;
        }
        if (!retryable_rename_failure(code)) break;
    }
    // The rename keeps failing: copy the new text over the target instead.
    if (auto st = io::stat_at(folder, target.name); st && S_ISLNK(st->st_mode)) {
        ::unlinkat(folder, target.name.c_str(), 0);
    }
    auto copy_error = io::copy_over(temp.name, target.name, folder);
    ::unlinkat(folder, temp.name.c_str(), 0);
    if (copy_error) {
        return pm::err("replace " + io::text(target.path) + ": " + io::os_error(code) +
                       "; copy fallback also failed: " + *copy_error);
    }
    return false;
}

// The file swapped out of the target's place, now under the temporary name. A version
// this write has not seen arrived after the guards looked (another program saved it
// meanwhile): it is kept as a conflict copy. Links and special files were replaced, as
// a rename would have replaced them.
pm::Result<std::optional<fs::path>> settle_swapped_out(const Spot& swapped, const Spot& target,
                                                       const std::vector<std::string>& known,
                                                       bool target_read,
                                                       const std::optional<struct stat>& seen) {
    auto st = io::stat_at(swapped.folder, swapped.name);
    if (!st) return std::optional<fs::path>();
    auto remove = [&] { ::unlinkat(swapped.folder, swapped.name.c_str(), 0); };
    // Still the very file a guard read (same inode, size and time): nothing to keep.
    if (seen && same_version(*seen, *st)) {
        remove();
        return std::optional<fs::path>();
    }
    int code = 0;
    auto read = target_read && S_ISREG(st->st_mode)
                    ? io::read_regular_at(swapped.folder, swapped.name.c_str(),
                                          io::Follow::NoLinks, SIZE_MAX, &code)
                    : std::nullopt;
    if (target_read && S_ISREG(st->st_mode) && !read) {
        // Left under its temporary name rather than lost.
        return std::optional<fs::path>();
    }
    std::optional<fs::path> kept;
    if (read) {
        std::string hash = sha256_hex(read->bytes);
        bool seen = std::any_of(known.begin(), known.end(),
                                [&](const std::string& k) { return equals_ascii_ci(k, hash); });
        if (!seen) {
            kept = TRY(preserve_copy(target, read->bytes, st->st_mode,
                                     [&](const fs::path& name, const std::string& error) {
                                         return "preserve external task change from " +
                                                io::text(target.path) + " to " + io::text(name) +
                                                ": " + error;
                                     }));
        }
    }
    remove();
    return kept;
}

// The folders of this write, held open from the root. A folder that does not exist yet
// stays empty until the write makes it.
struct Folders {
    io::Fd root;
    io::Fd target;
    io::Fd previous;
};

}  // namespace

#ifdef PRIOMARK_TEST_HOOKS
namespace {
std::atomic<std::int64_t> FIXED_NOW_MS{-1};
}  // namespace

void set_now_ms_for_tests(std::optional<std::uint64_t> ms) {
    FIXED_NOW_MS.store(ms ? static_cast<std::int64_t>(*ms) : -1);
}
#endif

std::uint64_t now_ms() {
#ifdef PRIOMARK_TEST_HOOKS
    if (std::int64_t fixed = FIXED_NOW_MS.load(); fixed >= 0)
        return static_cast<std::uint64_t>(fixed);
#endif
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

fs::path temporary_sibling_path(const fs::path& target) {
    std::uint64_t sequence = WRITE_SEQUENCE.fetch_add(1);
    fs::path name = target.filename();
    name += "." + std::to_string(::getpid()) + "-" + std::to_string(sequence) + ".tmp";
    return target.parent_path() / name;
}

pm::Status replace_file(const fs::path& destination, std::string_view content) {
    fs::path temp = temporary_sibling_path(destination);
    // Flushed before the rename, so a crash cannot leave an empty file in place of the
    // one it replaced.
    if (int code = io::write_new_file(temp, content)) {
        return pm::err("write " + io::text(temp) + ": " + io::os_error(code));
    }
    if (int code = io::rename_file(temp, destination)) {
        ::unlink(temp.c_str());
        return pm::err("save " + io::text(destination) + ": " + io::os_error(code));
    }
    io::sync_dir(destination.parent_path());
    return pm::ok();
}

fs::path conflict_candidate(const fs::path& file, std::uint64_t stamp_ms, std::uint64_t n) {
    std::string name = file_stem(file).value_or("task") + ".conflict-" + std::to_string(stamp_ms);
    if (n > 1) name += "-" + std::to_string(n);
    name += "." + file_extension(file).value_or("md");
    return file.parent_path() / name;
}

nlohmann::ordered_json to_json(const VaultWriteResult& result) {
    auto optional_text = [](const std::optional<std::string>& text) {
        return text ? nlohmann::ordered_json(*text) : nlohmann::ordered_json(nullptr);
    };
    return {{"written", result.written},
            {"conflictPath", optional_text(result.conflict_path)},
            {"displacedPath", optional_text(result.displaced_path)},
            {"contentHash", result.content_hash},
            {"mtimeMs", result.mtime_ms},
            {"conflictPaths", result.conflict_paths}};
}

pm::Result<VaultWriteResult> write_text_file(const fs::path& root, std::string_view relative,
                                             std::string_view content,
                                             const std::optional<std::string>& previous_given,
                                             const std::optional<std::string>& expected_hash) {
    std::optional<std::string> previous;
    if (previous_given && !previous_given->empty()) previous = previous_given;
    bool is_matrices = same_vault_path(relative, MATRICES_PATH);

    // 1. Only task files move; the matrix list is written in place.
    if (!previous) {
        if (!is_task_file_path(relative) && !is_matrices) {
            return pm::err(not_task_file_message(relative));
        }
    } else {
        if (!is_task_file_path(relative)) return pm::err(not_task_file_message(relative));
        if (!is_task_file_path(*previous)) return pm::err(not_task_file_message(*previous));
    }

    // 2. The folders are opened once, from the root and without following links; every
    // later step works inside them, so nothing renamed meanwhile can redirect it.
    Place target_place = TRY(place_of(root, relative));
    std::optional<Place> previous_place;
    if (previous) previous_place = TRY(place_of(root, *previous));
    bool moving = previous && !same_vault_path(*previous, relative);
    Folders folders;
    folders.root = io::Fd(io::open_root(root));
    if (folders.root) {
        folders.target = TRY(open_place_folder(folders.root.get(), target_place));
        if (previous_place) {
            folders.previous = TRY(open_place_folder(folders.root.get(), *previous_place));
        }
    }
    Spot target{folders.target.get(), target_place.name, target_place.path};
    std::optional<Spot> previous_file;
    if (previous_place) {
        previous_file = Spot{folders.previous.get(), previous_place->name, previous_place->path};
    }
    auto stat_of = [](const Spot& spot) {
        return spot.folder >= 0 ? io::stat_at(spot.folder, spot.name) : std::nullopt;
    };
    // A link in a file's place that leads out of the vault is refused; one that stays
    // inside is replaced like any file, never written through.
    for (const Spot* spot : {&target, previous_file ? &*previous_file : nullptr}) {
        if (!spot) continue;
        if (auto st = stat_of(*spot); st && S_ISLNK(st->st_mode) && link_leads_out(root, spot->path)) {
            return pm::err(link_message(spot->path));
        }
    }

    // 3. The file this write replaces.
    std::optional<Spot> existing;
    bool existing_is_previous = false;
    std::optional<struct stat> existing_stat;
    // A rewrite in place (the usual case) names the target twice.
    bool previous_is_target = previous_place && previous_place->path == target_place.path;
    if (previous_file && (existing_stat = stat_of(*previous_file))) {
        existing = previous_file;
        existing_is_previous = !previous_is_target;
    } else if ((existing_stat = stat_of(target))) {
        existing = target;
    }
    // A "move" whose new path reaches the file it moves from, under its one name, is a
    // rewrite in place: nothing to displace and nothing to remove afterwards.
    if (moving && existing_is_previous && target.folder >= 0) {
        if (auto same = same_file(*previous_file, target); same && same->st_nlink == 1) {
            moving = false;
            existing = target;
            existing_is_previous = false;
        }
    }
    if (!existing && expected_hash) {
        VaultWriteResult gone;
        gone.content_hash = trim_white_space(*expected_hash);
        return gone;
    }

    VaultWriteResult result;
    std::string new_hash = sha256_hex(content);
    std::optional<mode_t> mode;
    if (existing_stat && !S_ISLNK(existing_stat->st_mode)) mode = existing_stat->st_mode;
    // The versions of the target this write has seen and may replace. A target that
    // was there but never read (no hash, no guard) may be replaced whatever it holds.
    std::vector<std::string> known = {new_hash};
    bool target_read = existing_is_previous || !existing;
    std::optional<struct stat> target_seen;

    // A file left with merge-conflict markers is replaced by nothing: neither side of the
    // conflict may be lost. The checks below read the file anyway; a file they would not
    // read is read here.
    if (existing && !is_matrices && !expected_hash && previous) {
        auto read = read_version(*existing);
        if (read.ok() && *read) TRY(refuse_conflicted(root, existing->path, (*read)->bytes));
    }

    // 4. A version changed since the page read it is kept, whether the page writes it
    // back in place or moves it.
    if (expected_hash && existing) {
        auto read = read_version(*existing);
        if (!read.ok()) {
            return pm::err("read " + io::text(existing->path) + " before write: " + read.error());
        }
        if (*read) {
            if (!is_matrices) TRY(refuse_conflicted(root, existing->path, (*read)->bytes));
            std::string seen_hash = sha256_hex((*read)->bytes);
            if (!existing_is_previous) {
                target_read = true;
                target_seen = (*read)->st;
                known.push_back(trim_white_space(*expected_hash));
                known.push_back(seen_hash);
            }
            if (!equals_ascii_ci(seen_hash, trim_white_space(*expected_hash))) {
                fs::path copy = TRY(preserve_copy(
                    *existing, (*read)->bytes, (*read)->st.st_mode,
                    [&](const fs::path& name, const std::string& error) {
                        return "preserve external task change from " + io::text(existing->path) +
                               " to " + io::text(name) + ": " + error;
                    }));
                result.conflict_paths.push_back(path_for_display(root, copy));
            }
        }
    }

    // 5. A different file already at a move's new path is kept. The same holds for a
    // new file written over one the page never read (no previous path, no hash): nothing
    // is overwritten unseen. The matrix list is the page's own file, rewritten whole
    // each time, so it is exempt.
    bool displace = false;
    if (moving && existing_is_previous && stat_of(target)) {
        displace = true;
    } else if (!previous && !expected_hash && !is_matrices && existing && !existing_is_previous) {
        displace = true;
    }
    if (displace) {
        auto read = read_version(target);
        if (!read.ok()) {
            return pm::err("read " + io::text(target.path) + " before " +
                           (moving ? "move" : "write") + ": " + read.error());
        }
        target_read = true;
        if (*read) {
            TRY(refuse_conflicted(root, target.path, (*read)->bytes));
            target_seen = (*read)->st;
            known.push_back(sha256_hex((*read)->bytes));
            if (known.back() != new_hash) {
                fs::path copy = TRY(preserve_copy(
                    target, (*read)->bytes, (*read)->st.st_mode,
                    [&](const fs::path& name, const std::string& error) {
                        return "preserve " + io::text(target.path) + " before replacing it, to " +
                               io::text(name) + ": " + error;
                    }));
                result.displaced_path = path_for_display(root, copy);
            }
        }
    }

    // 6. Missing folders, the root included, are made now.
    fs::path folder = target.path.parent_path();
    bool created_folders = false;
    auto create_failed = [&](int code) {
        if (io::is_link_met(code)) return pm::err(link_message(target.path));
        return pm::err("create " + io::text(folder) + ": " + io::os_error(code));
    };
    if (!folders.root) {
        if (int code = io::make_dirs(root, &created_folders)) return create_failed(code);
        int fd = io::open_root(root);
        if (fd < 0) return create_failed(-fd);
        folders.root = io::Fd(fd);
    }
    if (!folders.target) {
        int fd = io::make_folders(folders.root.get(), target_place.folder, &created_folders);
        if (fd < 0) return create_failed(-fd);
        folders.target = io::Fd(fd);
        target.folder = fd;
    }

    // 7, 8. The data is on disk before the rename makes it visible, and the folder entry
    // is on disk before the write is reported done.
    Spot temp = TRY(write_temporary(target, content, mode));
    if (TRY(replace_target(temp, target))) {
        auto kept = TRY(settle_swapped_out(temp, target, known, target_read, target_seen));
        if (kept) result.conflict_paths.push_back(path_for_display(root, *kept));
    }
    ::fsync(target.folder);
    if (created_folders) {
        // New folders' own entries, up to the folder holding the vault root.
        std::vector<std::string> up = target_place.folder;
        while (!up.empty()) {
            up.pop_back();
            io::Fd fd(io::open_folder(folders.root.get(), up));
            if (fd) ::fsync(fd.get());
        }
        io::sync_dir(root.parent_path());
    }

    // 9. The old file of a move goes last, so a failure before leaves it in place.
    // Whatever the old name reaches now, it must not be the file just written.
    if (moving && previous_file->folder >= 0 && stat_of(*previous_file) &&
        !same_file(*previous_file, target) &&
        ::unlinkat(previous_file->folder, previous_file->name.c_str(), 0) != 0 &&
        errno != ENOENT) {
        return pm::err("remove " + io::text(previous_file->path) + ": " + io::os_error(errno));
    }

    // 10.
    result.written = true;
    result.content_hash = new_hash;
    if (!result.conflict_paths.empty()) result.conflict_path = result.conflict_paths.front();
    if (auto st = io::stat_at(target.folder, target.name)) {
        result.mtime_ms = io::mtime_ms(*st).value_or(0);
    }
    return result;
}

}  // namespace vault

/*
 * Makes the vault's folders, reads the matrix list, and moves task files into the trash, lists
 * them there and removes them. The work goes through descriptors: the root is opened first,
 * `place_of` turns a relative path into folder names plus a last name, and files are then looked
 * at, read and unlinked relative to the opened folder. A link met on the way is an error with its
 * own sentence. A file or trash folder that is already gone is an ordinary result, so deleting or
 * removing twice succeeds.
 */
#include "vault/layout.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/utf8.h"
#include "vault/beneath.h"
#include "vault/file_io.h"
#include "vault/paths.h"
#include "vault/read.h"
#include "vault/write.h"

namespace vault {

namespace {

// The largest matrix list accepted, in bytes and inclusive: a file of 262,144 bytes is read, one
// of 262,145 is refused.
constexpr std::size_t MATRICES_LIMIT = 262'144;

std::string matrices_message(const std::string& error) {
    return std::string(MATRICES_PATH) + ": " + error;
}

// The size test must come first: with a text shorter than the suffix the subtraction would wrap
// round and `substr` would throw.
bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The folder `place` names (the place itself, not its parent), made with every missing
// folder above it: "create {path}: {error}", or the link sentence for a link on the way.
pm::Result<io::Fd> make_place(int root_fd, const Place& place) {
    // `place.folder` holds only the names above the last one, so the last is added here to have it
    // made as well. The place needs a name, which an empty relative path would not give.
    std::vector<std::string> names = place.folder;
    names.push_back(place.name);
    int fd = io::make_folders(root_fd, names);
    // The io calls here answer a descriptor, or the error number negated, which is why the code is
    // read from `-fd` and not from `errno`.
    if (fd >= 0) return io::Fd(fd);
    if (io::is_link_met(-fd)) return pm::err(link_message(place.path));
    return pm::err("create " + io::text(place.path) + ": " + io::os_error(-fd));
}

// Accepts a bare file name only, since the name is used directly inside the trash folder. A
// separator could lead elsewhere and a NUL would end the name early; the explicit length 3 keeps
// that NUL in the searched set. The leading dot rule refuses "..", hidden files and a bare ".md".
// The size test also guards `name[0]` for an empty name.
bool plain_trash_name(std::string_view name) {
    return name.size() >= 3 && name.find_first_of(std::string_view("/\\\0", 3)) == name.npos &&
           name[0] != '.' && ends_with(name, ".md");
}

}  // namespace

pm::Result<bool> ensure(const fs::path& root) {
    // Asked before the root is created, because afterwards the answer would be true for a new
    // vault too.
    bool existed = io::is_dir(root);
    TRY(io::create_folder(root));
    io::Fd root_fd = TRY(open_existing_root(root));
    for (std::string_view folder :
         {std::string_view("Tasks/active"), std::string_view("Tasks/completed"),
          std::string_view("Archive"), TRASH_PATH}) {
        // Only success matters here: the returned descriptor is dropped at once. The first failure
        // ends the loop, and folders made before it stay.
        TRY(make_place(root_fd.get(), TRY(place_of(root, folder))));
    }
    return existed;
}

pm::Result<std::optional<std::string>> read_matrices(const fs::path& root) {
    io::Fd root_fd = TRY(open_existing_root(root));
    Place place = TRY(place_of(root, MATRICES_PATH));
    // One code serves both steps below: opening the folder fills it when that fails, and otherwise
    // the stat does. A missing folder and a missing file thus both arrive as ENOENT and mean "no
    // list".
    int code = 0;
    io::Fd folder = TRY(open_place_folder(root_fd.get(), place, &code));
    std::optional<struct stat> st;
    if (folder) st = io::stat_at(folder.get(), place.name, &code);
    if (!st) {
        if (code == ENOENT) return std::optional<std::string>();
        return pm::err(matrices_message(io::os_error(code)));
    }
    // Tested before the file type, since a link is not a regular file either and would otherwise
    // get the less exact "not a matrix list" sentence.
    if (S_ISLNK(st->st_mode)) return pm::err(link_message(place.path));
    const std::string not_ours =
        std::string(MATRICES_PATH) + " is not a matrix list this app wrote.";
    if (!S_ISREG(st->st_mode) || static_cast<std::uint64_t>(st->st_size) > MATRICES_LIMIT) {
        return pm::err(not_ours);
    }
    // One byte more than the limit is asked for, so that a file over the limit shows itself by its
    // length instead of looking like a whole file of exactly the limit.
    auto read = io::read_regular_at(folder.get(), place.name.c_str(), io::Follow::NoLinks,
                                    MATRICES_LIMIT + 1, &code);
    if (!read) {
        // The type and link cases are repeated because the name may have been given to something
        // else since the stat.
        if (code == io::NOT_REGULAR) return pm::err(not_ours);
        if (code == ELOOP) return pm::err(link_message(place.path));
        return pm::err(matrices_message(io::os_error(code)));
    }
    // It may have grown between the two looks.
    if (read->bytes.size() > MATRICES_LIMIT) return pm::err(not_ours);
    if (!utf8::valid(read->bytes)) return pm::err(matrices_message(std::string(NOT_UTF8_SENTENCE)));
    return std::optional<std::string>(std::move(read->bytes));
}

// For the stem "a" and second 1700000000, n = 1 gives "a--deleted-1700000000.md" and n = 2 gives
// "a--deleted-1700000000-2.md". With an empty `trash` the result is the bare file name, which is
// how `delete_task_file` uses it.
fs::path deleted_candidate(const fs::path& trash, std::string_view stem, std::uint64_t seconds,
                           std::uint64_t n) {
    std::string name = std::string(stem) + "--deleted-" + std::to_string(seconds);
    if (n > 1) name += "-" + std::to_string(n);
    return trash / (name + ".md");
}

// Copies the file into the trash and then unlinks the original, in that order, so a failure at any
// step leaves the task file where it was. A failed unlink after a good copy leaves both.
pm::Status delete_task_file(const fs::path& root, std::string_view relative) {
    // This test looks at the shape of the path alone and lets ".." and backslashes through;
    // `place_of` on the next line refuses those.
    if (!is_task_file_path(relative)) return pm::err(not_task_file_message(relative));
    Place place = TRY(place_of(root, relative));
    // A root or folder that is gone holds no file to delete.
    io::Fd root_fd(io::open_root(root));
    if (!root_fd) return pm::ok();
    io::Fd folder = TRY(open_place_folder(root_fd.get(), place));
    if (!folder) return pm::ok();
    auto st = io::stat_at(folder.get(), place.name);
    if (!st) return pm::ok();
    if (S_ISLNK(st->st_mode)) return pm::err(link_message(place.path));
    const fs::path& file = place.path;
    // The trash is made only once there is a file to move, so deleting a missing file creates no
    // folders.
    Place trash_place = TRY(place_of(root, TRASH_PATH));
    io::Fd trash = TRY(make_place(root_fd.get(), trash_place));

    // A stem that is not valid UTF-8 gives none, and the copy is then named after "task".
    std::string stem = file_stem(file).value_or("task");
    // Whole seconds, so two files with the same stem deleted within one second want the same name;
    // the number `n` tells them apart.
    std::uint64_t seconds = now_ms() / 1000;
    auto copy_failed = [&](const fs::path& name, const std::string& error) {
        return pm::err("copy " + io::text(file) + " to " + io::text(trash_place.path / name) +
                       ": " + error);
    };
    int code = 0;
    // No size limit applies, so a file too large for the trash listing can still be deleted.
    auto source = io::read_regular_at(folder.get(), place.name.c_str(), io::Follow::NoLinks,
                                      SIZE_MAX, &code);
    if (!source) {
        if (code == ELOOP) return pm::err(link_message(place.path));
        // No copy name has been chosen yet, so the message shows the first candidate.
        return copy_failed(deleted_candidate({}, stem, seconds, 1), io::error_text(code));
    }
    // The copy is whole and on disk before the task file goes.
    fs::path name;
    // The candidates are bare names, taken relative to the trash descriptor. `name` receives the
    // chosen one for the error message, and the source's mode is handed on for the copy.
    auto copy = io::write_exclusive_copy(
        [&](std::uint64_t n) { return deleted_candidate({}, stem, seconds, n); }, source->bytes,
        source->st.st_mode, &name, trash.get());
    if (!copy.ok()) return copy_failed(name, copy.error());
    ::fsync(trash.get());

    // ENOENT means the file went away in the meantime, which is the wanted end state.
    if (::unlinkat(folder.get(), place.name.c_str(), 0) != 0 && errno != ENOENT) {
        return pm::err("remove " + io::text(file) + ": " + io::os_error(errno));
    }
    return pm::ok();
}

nlohmann::ordered_json to_json(const std::vector<TrashFile>& files) {
    // Started as an array so that an empty trash gives `[]` and not `null`.
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& file : files) out.push_back({{"name", file.name}, {"content", file.content}});
    return out;
}

pm::Result<std::vector<TrashFile>> list_trash(const fs::path& root) {
    io::Fd root_fd = TRY(open_existing_root(root));
    Place trash = TRY(place_of(root, TRASH_PATH));
    std::vector<TrashFile> files;
    // `front()` is enough because the trash path has exactly one folder above its last name; a
    // deeper path would need the whole list.
    int fd = io::open_folder(root_fd.get(), {trash.folder.front(), trash.name});
    if (fd < 0) {
        if (io::is_link_met(-fd)) return pm::err(link_message(trash.path));
        if (-fd == ENOENT) return files;
        return pm::err("read " + io::text(trash.path) + ": " + io::os_error(-fd));
    }
    // From here on the directory stream owns `fd`. Only when `fdopendir` fails does it stay ours
    // to close, and `errno` is saved before that close can change it.
    io::Dir dir(fdopendir(fd));
    if (!dir.get()) {
        int code = errno;
        ::close(fd);
        return pm::err("read " + io::text(trash.path) + ": " + io::os_error(code));
    }
    // Borrowed from `dir`, so it must not be closed here and is valid only as long as `dir` is.
    int folder = dirfd(dir.get());
    while (dirent* entry = readdir(dir.get())) {
        std::string_view name = entry->d_name;
        if (name.size() < 3 || !ends_with(name, ".md")) continue;
        auto st = io::stat_at(folder, entry->d_name);
        // Anything but a regular file of acceptable size is passed over before it is opened. Files
        // that fail here or below are skipped, so one bad file does not cost the whole list.
        if (!st || !S_ISREG(st->st_mode) || st->st_size > static_cast<off_t>(TASK_FILE_LIMIT)) {
            continue;
        }
        int code = 0;
        auto read = io::read_regular_at(folder, entry->d_name, io::Follow::NoLinks,
                                        TASK_FILE_LIMIT + 1, &code);
        if (!read || read->bytes.size() > TASK_FILE_LIMIT || !utf8::valid(read->bytes)) continue;
        files.push_back({utf8::lossy(name), std::move(read->bytes)});
    }
    return files;
}

pm::Status remove_trash_file(const fs::path& root, std::string_view name) {
    const std::string not_in_trash = std::string(name) + " is not a file in the trash.";
    // Checked before anything is opened, because `name` comes from the caller and is joined to the
    // trash path as it stands.
    if (!plain_trash_name(name)) return pm::err(not_in_trash);
    io::Fd root_fd = TRY(open_existing_root(root));
    Place trash = TRY(place_of(root, TRASH_PATH));
    fs::path file = trash.path / std::string(name);
    int code = 0;
    int fd = io::open_folder(root_fd.get(), {trash.folder.front(), trash.name});
    if (fd < 0) {
        if (io::is_link_met(-fd)) return pm::err(link_message(trash.path));
        if (-fd == ENOENT) return pm::ok();
        return pm::err("read " + io::text(file) + ": " + io::os_error(-fd));
    }
    io::Fd folder(fd);
    auto st = io::stat_at(folder.get(), std::string(name), &code);
    if (!st) {
        if (code == ENOENT) return pm::ok();
        return pm::err("read " + io::text(file) + ": " + io::os_error(code));
    }
    // Links and folders end here too: only regular files are removed from the trash.
    if (!S_ISREG(st->st_mode)) return pm::err(not_in_trash);
    if (::unlinkat(folder.get(), std::string(name).c_str(), 0) != 0 && errno != ENOENT) {
        return pm::err("remove " + io::text(file) + ": " + io::os_error(errno));
    }
    return pm::ok();
}

}  // namespace vault

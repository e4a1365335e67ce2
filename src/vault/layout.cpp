#include "vault/layout.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/utf8.h"
#include "vault/file_io.h"
#include "vault/paths.h"
#include "vault/read.h"
#include "vault/write.h"

namespace vault {

namespace {

constexpr std::size_t MATRICES_LIMIT = 262'144;

std::string matrices_message(const std::string& error) {
    return std::string(MATRICES_PATH) + ": " + error;
}

bool ends_with(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

bool plain_trash_name(std::string_view name) {
    return name.size() >= 3 && name.find_first_of(std::string_view("/\\\0", 3)) == name.npos &&
           name[0] != '.' && ends_with(name, ".md");
}

}  // namespace

pm::Result<bool> ensure(const fs::path& root) {
    bool existed = io::is_dir(root);
    for (std::string_view folder :
         {std::string_view("Tasks/active"), std::string_view("Tasks/completed"),
          std::string_view("Archive"), TRASH_PATH}) {
        TRY(io::create_folder(TRY(safe_join(root, folder))));
    }
    return existed;
}

pm::Result<std::optional<std::string>> read_matrices(const fs::path& root) {
    TRY(existing_root(root));
    fs::path file = TRY(safe_join(root, MATRICES_PATH));
    int code = 0;
    auto st = io::stat_follow(file, &code);
    if (!st) {
        if (code == ENOENT) return std::optional<std::string>();
        return pm::err(matrices_message(io::os_error(code)));
    }
    const std::string not_ours =
        std::string(MATRICES_PATH) + " is not a matrix list this app wrote.";
    if (!S_ISREG(st->st_mode) || static_cast<std::uint64_t>(st->st_size) > MATRICES_LIMIT) {
        return pm::err(not_ours);
    }
    auto read = io::read_regular(file, io::Follow::Links, MATRICES_LIMIT + 1, &code);
    if (!read) {
        if (code == io::NOT_REGULAR) return pm::err(not_ours);
        return pm::err(matrices_message(io::os_error(code)));
    }
    // It may have grown between the two looks.
    if (read->bytes.size() > MATRICES_LIMIT) return pm::err(not_ours);
    if (!utf8::valid(read->bytes)) return pm::err(matrices_message(std::string(NOT_UTF8_SENTENCE)));
    return std::optional<std::string>(std::move(read->bytes));
}

fs::path deleted_candidate(const fs::path& trash, std::string_view stem, std::uint64_t seconds,
                           std::uint64_t n) {
    std::string name = std::string(stem) + "--deleted-" + std::to_string(seconds);
    if (n > 1) name += "-" + std::to_string(n);
    return trash / (name + ".md");
}

pm::Status delete_task_file(const fs::path& root, std::string_view relative) {
    if (!is_task_file_path(relative)) return pm::err(not_task_file_message(relative));
    fs::path file = TRY(safe_join(root, relative));
    if (!io::exists(file)) return pm::ok();
    fs::path trash = TRY(safe_join(root, TRASH_PATH));
    TRY(io::create_folder(trash));

    std::string stem = file_stem(file).value_or("task");
    std::uint64_t seconds = now_ms() / 1000;
    auto copy_failed = [&](const fs::path& copy, const std::string& error) {
        return pm::err("copy " + io::text(file) + " to " + io::text(copy) + ": " + error);
    };
    int code = 0;
    auto source = io::read_regular(file, io::Follow::Links, SIZE_MAX, &code);
    if (!source)
        return copy_failed(deleted_candidate(trash, stem, seconds, 1), io::error_text(code));
    // The copy is whole and on disk before the task file goes.
    fs::path name;
    auto copy = io::write_exclusive_copy(
        [&](std::uint64_t n) { return deleted_candidate(trash, stem, seconds, n); }, source->bytes,
        source->st.st_mode, &name);
    if (!copy.ok()) return copy_failed(name, copy.error());
    io::sync_dir(trash);

    if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
        return pm::err("remove " + io::text(file) + ": " + io::os_error(errno));
    }
    return pm::ok();
}

nlohmann::ordered_json to_json(const std::vector<TrashFile>& files) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& file : files) out.push_back({{"name", file.name}, {"content", file.content}});
    return out;
}

pm::Result<std::vector<TrashFile>> list_trash(const fs::path& root) {
    TRY(existing_root(root));
    fs::path trash = TRY(safe_join(root, TRASH_PATH));
    std::vector<TrashFile> files;
    io::Dir dir(opendir(trash.c_str()));
    if (!dir.get()) {
        if (errno == ENOENT) return files;
        return pm::err("read " + io::text(trash) + ": " + io::os_error(errno));
    }
    while (dirent* entry = readdir(dir.get())) {
        std::string_view name = entry->d_name;
        if (name.size() < 3 || !ends_with(name, ".md")) continue;
        fs::path path = trash / std::string(name);
        auto st = io::stat_nofollow(path);
        if (!st || !S_ISREG(st->st_mode) || st->st_size > static_cast<off_t>(TASK_FILE_LIMIT)) {
            continue;
        }
        int code = 0;
        auto read = io::read_regular(path, io::Follow::NoLinks, TASK_FILE_LIMIT + 1, &code);
        if (!read || read->bytes.size() > TASK_FILE_LIMIT || !utf8::valid(read->bytes)) continue;
        files.push_back({utf8::lossy(name), std::move(read->bytes)});
    }
    return files;
}

pm::Status remove_trash_file(const fs::path& root, std::string_view name) {
    const std::string not_in_trash = std::string(name) + " is not a file in the trash.";
    if (!plain_trash_name(name)) return pm::err(not_in_trash);
    TRY(existing_root(root));
    fs::path file = TRY(safe_join(root, TRASH_PATH)) / std::string(name);
    int code = 0;
    auto st = io::stat_nofollow(file, &code);
    if (!st) {
        if (code == ENOENT) return pm::ok();
        return pm::err("read " + io::text(file) + ": " + io::os_error(code));
    }
    if (!S_ISREG(st->st_mode)) return pm::err(not_in_trash);
    if (::unlink(file.c_str()) != 0 && errno != ENOENT) {
        return pm::err("remove " + io::text(file) + ": " + io::os_error(errno));
    }
    return pm::ok();
}

}  // namespace vault

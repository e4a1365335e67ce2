#include "vault_roots.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <mutex>

#include <nlohmann/json.hpp>

#include "core/utf8.h"
#include "platform/dialogs.h"
#include "vault/default_root.h"
#include "vault/file_io.h"

namespace vault_roots {

namespace io = vault::io;

namespace {

struct Registry {
    // Oldest first; each kept as it was added (not resolved).
    std::vector<fs::path> roots;
    // Where the list is saved; none until `init` ran, and saving then writes nothing.
    std::optional<fs::path> file;
    bool pending_adoption = false;

    void remember(const fs::path& path) {
        std::string form = comparable(path);
        std::erase_if(roots, [&](const fs::path& root) { return comparable(root) == form; });
        roots.push_back(path);
        if (roots.size() > MAX_ROOTS) roots.erase(roots.begin(), roots.end() - MAX_ROOTS);
    }

    pm::Status save() const;
};

std::mutex LOCK;
Registry REGISTRY;

std::string strip_trailing_slashes(std::string text) {
    while (!text.empty() && text.back() == '/') text.pop_back();
    return text;
}

pm::Status Registry::save() const {
    if (!file) return pm::ok();
    std::string text;
    try {
        nlohmann::ordered_json stored;
        stored["version"] = 1;
        stored["roots"] = nlohmann::ordered_json::array();
        for (const auto& root : roots) stored["roots"].push_back(io::text(root));
        text = stored.dump(2);
    } catch (const std::exception& e) {
        return pm::err(std::string("save the chosen task folders: ") + e.what());
    }
    TRY(io::create_folder(file->parent_path()));

    fs::path temp = *file;
    temp.replace_extension("json.tmp");
    auto write_failed = [&](int code) {
        ::unlink(temp.c_str());
        return pm::err("write " + io::text(temp) + ": " + io::os_error(code));
    };
    io::Fd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd) return pm::err("write " + io::text(temp) + ": " + io::os_error(errno));
    if (int code = io::write_all(fd.get(), text)) return write_failed(code);
    // On disk before the rename, so a crash never leaves an empty registry behind.
    if (::fsync(fd.get()) != 0) return write_failed(errno);
    if (::close(fd.release()) != 0) return write_failed(errno);
    if (int code = io::rename_file(temp, *file)) {
        ::unlink(temp.c_str());
        return pm::err("save " + io::text(*file) + ": " + io::os_error(code));
    }
    io::sync_dir(file->parent_path());
    return pm::ok();
}

std::optional<std::vector<fs::path>> load(const fs::path& file) {
    int code = 0;
    auto read = io::read_regular(file, io::Follow::Links, SIZE_MAX, &code);
    if (!read) return std::nullopt;
    auto stored = nlohmann::json::parse(read->bytes, nullptr, false);
    if (!stored.is_object()) return std::nullopt;
    auto version = stored.find("version");
    auto list = stored.find("roots");
    if (version == stored.end() || list == stored.end()) return std::nullopt;
    if (!version->is_number_unsigned() ||
        version->get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max() ||
        version->get<std::uint64_t>() != 1) {
        return std::nullopt;
    }
    if (!list->is_array()) return std::nullopt;
    std::vector<fs::path> roots;
    for (const auto& item : *list) {
        if (!item.is_string()) return std::nullopt;
        roots.emplace_back(item.get<std::string>());
    }
    return roots;
}

bool written_plainly(std::string_view text) {
    if (text.find_first_of(std::string_view("\"\0", 2)) != std::string_view::npos) return false;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != '/' && text[i] != '\\') continue;
        std::string_view segment = text.substr(start, i - start);
        if (segment == "." || segment == "..") return false;
        start = i + 1;
    }
    return true;
}

}  // namespace

std::string spelling(const fs::path& path) {
    return strip_trailing_slashes(io::text(path));
}

std::string comparable(const fs::path& path) {
    auto resolved = io::resolve(path);
    return strip_trailing_slashes(io::text(resolved ? *resolved : path));
}

void init(const fs::path& file) {
    auto roots = load(file);
    std::lock_guard lock(LOCK);
    REGISTRY.roots = roots.value_or(std::vector<fs::path>{});
    REGISTRY.pending_adoption = !roots.has_value();
    REGISTRY.file = file;
}

std::vector<fs::path> roots() {
    std::lock_guard lock(LOCK);
    return REGISTRY.roots;
}

pm::Result<fs::path> approved(std::string_view root) {
    std::vector<fs::path> defaults = vault::default_roots();
    std::lock_guard lock(LOCK);
    if (root.empty() || root[0] != '/') return pm::err("Vault path must be absolute.");
    const std::string text(root);
    if (!written_plainly(root)) {
        return pm::err("The app does not have your permission to use the task folder at " + text +
                       ", because the path is not written plainly. Nothing in it was changed. "
                       "Choose the folder again to let the app open it.");
    }
    // The spelling pass needs no file system; only when it finds nothing are the text and
    // every allowed folder resolved.
    for (auto form : {spelling, comparable}) {
        std::string wanted = form(text);
        for (const auto* list : {&defaults, &REGISTRY.roots}) {
            for (const auto& allowed : *list) {
                if (form(allowed) == wanted) return allowed;
            }
        }
    }
    return pm::err("The app does not have your permission to use the task folder at " + text +
                   ". Nothing in it was changed. Choose the folder again to let the app open it.");
}

pm::Result<std::optional<std::string>> choose(const std::string& title,
                                              const std::optional<std::string>& start_at) {
    platform::Dialogs* dialogs = platform::dialogs();
    if (!dialogs) return pm::err("read the chosen folder: no window to show the dialog in");
    std::optional<fs::path> start;
    if (start_at && !start_at->empty() && (*start_at)[0] == '/' &&
        start_at->find('\0') == std::string::npos && io::is_dir(*start_at)) {
        start = fs::path(*start_at);
    } else if (auto fallback = vault::default_root(); fallback.ok() && io::is_dir(*fallback)) {
        start = fs::path(*fallback);
    }
    auto chosen = dialogs->pick_folder(title, start);
    if (!chosen) return std::optional<std::string>();

    std::lock_guard lock(LOCK);
    REGISTRY.remember(*chosen);
    REGISTRY.pending_adoption = false;
    // A failed save still leaves the folder allowed for this run.
    TRY(REGISTRY.save());
    return std::optional<std::string>(io::text(*chosen));
}

pm::Result<std::vector<std::string>> adopt(const std::vector<std::string>& paths) {
    std::lock_guard lock(LOCK);
    std::vector<std::string> adopted;
    if (!REGISTRY.pending_adoption) return adopted;
    for (const auto& path : paths) {
        if (path.empty() || path[0] != '/' || path.find('\0') != std::string::npos) continue;
        if (!io::is_dir(fs::path(path) / "Tasks")) continue;
        REGISTRY.remember(path);
        adopted.push_back(path);
    }
    REGISTRY.pending_adoption = false;
    TRY(REGISTRY.save());
    return adopted;
}

pm::Result<std::optional<fs::path>> choose_destination(const std::string& title,
                                                       const std::string& filter_name,
                                                       const std::string& extension,
                                                       const std::string& default_name) {
    platform::Dialogs* dialogs = platform::dialogs();
    if (!dialogs) return pm::err("read the chosen file: no window to show the dialog in");
    return dialogs->save_file(title, platform::FileFilter{filter_name, {extension}}, default_name);
}

}  // namespace vault_roots

/*
 * Turns relative path text into places inside the vault, and answers questions about path text. A
 * path passes two stages: `place_of` checks the words alone, and then `safe_join` or
 * `open_place_folder` walks the real folders from the root and refuses links. `Place` carries the
 * result between them as folder names, a last name and the joined path. The remaining functions
 * compare, shorten or take apart path text; apart from those that check existence or resolve
 * links, they do not touch the disk.
 */
#include "vault/paths.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <optional>
#include <vector>

#include "core/utf8.h"
#include "vault/beneath.h"
#include "vault/file_io.h"
#include "vault/text.h"

namespace vault {

namespace {

// Names that some file systems and sync tools treat as devices; a vault that travels
// between computers must not hold them.
constexpr std::array<std::string_view, 22> RESERVED_DEVICE_NAMES = {
    "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
    "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9"};

bool ends_with_ascii_ci(std::string_view text, std::string_view suffix) {
    return text.size() >= suffix.size() &&
           equals_ascii_ci(text.substr(text.size() - suffix.size()), suffix);
}

// Splits at every "/" and drops empty and "." parts.
std::vector<std::string_view> split_components(std::string_view text, bool backslash_too) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    // Runs one step past the end so that the last part is closed like the others. "Tasks//./a.md"
    // gives "Tasks" and "a.md"; ".." is kept, for the caller to judge.
    for (std::size_t i = 0; i <= text.size(); ++i) {
        bool separator = i == text.size() || text[i] == '/' || (backslash_too && text[i] == '\\');
        if (!separator) continue;
        std::string_view part = text.substr(start, i - start);
        if (!part.empty() && part != ".") parts.push_back(part);
        start = i + 1;
    }
    return parts;
}

// Only the text before the first dot counts, so "con.md" and "CON.tar.gz" are both reserved while
// "console.md" is not. A name without a dot is compared whole.
bool is_reserved_device_stem(std::string_view name) {
    // Trailing Unicode white space is dropped, as those systems do.
    std::string stem = trim_white_space(name.substr(0, name.find('.')), false);
    for (auto reserved : RESERVED_DEVICE_NAMES) {
        if (equals_ascii_ci(stem, reserved)) return true;
    }
    return false;
}

// `name` must not be empty, since its last character is read below; `split_components` hands out
// no empty parts.
bool is_unsafe_name(std::string_view name) {
    // A NUL would cut the name short at the system call; "\" is an ordinary character on
    // Linux, so a path written with it would land in one oddly named file.
    if (name.find_first_of(std::string_view(":\\\0", 3)) != std::string_view::npos) return true;
    std::string lossy = utf8::lossy(name);
    char last = lossy.back();
    // Some systems drop a final blank or dot, so "a.md." and "a.md" would become one file there.
    if (last == ' ' || last == '.') return true;
    return is_reserved_device_stem(name);
}

}  // namespace

std::string folder_gone_message(const fs::path& root) {
    return "The task folder is no longer at " + io::text(root) +
           ". It may have been moved, renamed, or deleted. Choose it again in Settings.";
}

std::string not_task_file_message(std::string_view relative) {
    return "Not a task file: " + std::string(relative);
}

std::string link_message(const fs::path& joined) {
    return "Path leaves the vault through a link: " + io::text(joined);
}

// Checks by text alone and needs nothing to exist. "Tasks/active/a.md" gives the folder list
// "Tasks", "active", the name "a.md" and the path of all three under the root. An empty path or
// "." gives an empty name and the root itself, so callers that need a file must not rely on
// success alone.
pm::Result<Place> place_of(const fs::path& root, std::string_view relative) {
    // Needed because splitting drops the empty part before a leading slash: "/etc/x" would
    // otherwise be taken as "etc/x" inside the vault.
    if (!relative.empty() && relative[0] == '/') {
        return pm::err("Path must be relative: " + std::string(relative));
    }
    Place place{root, {}, {}};
    // The backslash is not a separator here, so it stays within a part and `is_unsafe_name`
    // refuses it.
    for (std::string_view name : split_components(relative, false)) {
        if (name == ".." || is_unsafe_name(name)) {
            return pm::err("Unsafe path component in: " + std::string(relative));
        }
        place.path /= std::string(name);
        // The name held so far turns out to be a folder once another part follows it. It is moved
        // away and given a new value on the next line.
        if (!place.name.empty()) place.folder.push_back(std::move(place.name));
        place.name = std::string(name);
    }
    return place;
}

// Has three outcomes: an open folder, an error for a link on the way, or success with an empty
// descriptor for every other failure, whose number goes to `error` when given. Callers must
// therefore test the descriptor even after success.
pm::Result<io::Fd> open_place_folder(int root_fd, const Place& place, int* error) {
    int fd = io::open_folder(root_fd, place.folder);
    if (fd >= 0) return io::Fd(fd);
    if (io::is_link_met(-fd)) return pm::err(link_message(place.path));
    if (error) *error = -fd;
    return io::Fd();
}

// True only when both paths resolve and the result lies outside the root. If either cannot be
// resolved the answer is false, so false does not prove that the path is inside.
bool link_leads_out(const fs::path& root, const fs::path& path) {
    auto resolved_root = io::resolve(root);
    auto resolved = io::resolve(path);
    return resolved_root && resolved && !is_within(*resolved, *resolved_root);
}

pm::Result<io::Fd> open_existing_root(const fs::path& root) {
    io::Fd fd(io::open_root(root));
    if (!fd) return pm::err(folder_gone_message(root));
    return fd;
}

// Joins a checked path to the root for callers that need a path instead of a descriptor. The file
// itself may be missing, which lets it serve for things yet to be created.
pm::Result<fs::path> safe_join(const fs::path& root, std::string_view relative) {
    Place place = TRY(place_of(root, relative));
    // Every part of the path that exists must be reached from the root without a link.
    // Parts that do not exist yet cannot lead anywhere, so the nearest existing one decides.
    io::Fd root_fd(io::open_root(root));
    // Without a root there is nothing to walk, so only the text checks of `place_of` have been
    // made.
    if (!root_fd) return place.path;
    std::vector<std::string> names = place.folder;
    if (!place.name.empty()) names.push_back(place.name);
    // Tries the whole path first and then drops names from the end. For "Tasks/active/new.md" with
    // no such file yet, the second try opens "Tasks/active" and ends the loop.
    while (!names.empty()) {
        // O_PATH only locates the entry: it needs no read permission on it and does not wait on a
        // pipe.
        int fd = io::open_beneath(root_fd.get(), names, O_PATH);
        if (fd >= 0) {
            ::close(fd);
            break;
        }
        // The last name counts as well, so a link in the place of the file is refused, not
        // followed.
        if (io::is_link_met(-fd)) return pm::err(link_message(place.path));
        names.pop_back();
    }
    return place.path;
}

// Judges the shape only: at least two parts, a known first folder, and a name with something
// before ".md" in either case. "Tasks/a.MD" passes, "Tasks/.md" and "a.md" do not. Both separators
// split and ".." is not refused, so a path that passes must still go through `place_of`.
bool is_task_file_path(std::string_view relative) {
    auto parts = split_components(relative, true);
    if (parts.size() < 2) return false;
    // Exactly the folders the reader walks: a task written under `TASKS` would vanish.
    if (parts.front() != "Tasks" && parts.front() != "Archive") return false;
    return parts.back().size() > 3 && ends_with_ascii_ci(parts.back(), ".md");
}

// With the root "/v", "/v/Tasks/a.md" becomes "Tasks/a.md". A path outside the root keeps all its
// folders but loses the leading slash.
std::string path_for_display(const fs::path& root, const fs::path& path) {
    const std::string& root_text = root.native();
    const std::string& path_text = path.native();
    auto root_parts = split_components(root_text, false);
    auto parts = split_components(path_text, false);
    // Splitting hides a leading slash, so without this "v/a" would count as lying under the root
    // "/v".
    bool same_anchor =
        (!root_text.empty() && root_text[0] == '/') == (!path_text.empty() && path_text[0] == '/');
    std::size_t skip = 0;
    // The size test must stand before `std::equal`, which reads as many parts of the path as the
    // root has.
    if (same_anchor && root_parts.size() <= parts.size() &&
        std::equal(root_parts.begin(), root_parts.end(), parts.begin())) {
        skip = root_parts.size();
    }
    std::string out;
    for (std::size_t i = skip; i < parts.size(); ++i) {
        // Parts are left out here, so the text is for showing and may not lead back to the file.
        if (parts[i] == ".." || !utf8::valid(parts[i])) continue;
        if (!out.empty()) out += '/';
        out += parts[i];
    }
    return out;
}

// Turns ".\Tasks\a.md" into "Tasks/a.md". Case, doubled slashes and "./" further inside stay as
// they are, so "Tasks//a.md" still differs from "Tasks/a.md".
std::string comparable_vault_path(std::string_view relative) {
    std::string text(relative);
    for (char& c : text) {
        if (c == '\\') c = '/';
    }
    std::string_view view = text;
    while (view.substr(0, 2) == "./") view.remove_prefix(2);
    return std::string(view);
}

bool same_vault_path(std::string_view a, std::string_view b) {
    return comparable_vault_path(a) == comparable_vault_path(b);
}

// Compares text and resolves neither links nor "..", so both paths should be resolved first, as
// `link_leads_out` does. A folder is within itself.
bool is_within(const fs::path& path, const fs::path& folder) {
    std::string path_text = io::text(path);
    std::string folder_text = io::text(folder);
    if (path_text == folder_text) return true;
    while (!folder_text.empty() && folder_text.back() == '/') folder_text.pop_back();
    // The closing slash makes the match end at a whole name: "/vault/a" is not within "/v". For
    // the folder "/" the text is emptied and becomes "/" again, which holds every absolute path.
    folder_text += '/';
    return path_text.size() >= folder_text.size() &&
           path_text.compare(0, folder_text.size(), folder_text) == 0;
}

// Cuts at the last dot: "a.b.md" gives "a.b". A name whose only dot comes first, such as ".md", is
// all stem. Text that is not UTF-8 gives none.
std::optional<std::string> file_stem(const fs::path& file) {
    std::string name = file.filename().native();
    std::size_t dot = name.rfind('.');
    std::string stem = (dot == std::string::npos || dot == 0) ? name : name.substr(0, dot);
    if (!utf8::valid(stem)) return std::nullopt;
    return stem;
}

// The counterpart of `file_stem`: "a.b.md" gives "md", ".md" gives none, and "a." gives an empty
// text, which is not the same as none.
std::optional<std::string> file_extension(const fs::path& file) {
    std::string name = file.filename().native();
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return std::nullopt;
    std::string ext = name.substr(dot + 1);
    if (!utf8::valid(ext)) return std::nullopt;
    return ext;
}

pm::Result<fs::path> existing_root(const fs::path& root) {
    if (!io::is_dir(root)) return pm::err(folder_gone_message(root));
    return root;
}

pm::Result<fs::path> existing_markdown_task_path(const fs::path& root, std::string_view relative) {
    fs::path joined = TRY(safe_join(root, relative));
    if (!io::exists(joined)) return pm::err("Task file does not exist: " + io::text(joined));
    // A file without an extension gives none, which also differs from "md" and is refused. The
    // comparison is exact, so "MD" does not pass.
    if (file_extension(joined) != "md") {
        return pm::err("Only Markdown task files can be opened.");
    }
    return joined;
}

}  // namespace vault

#include "vault/read.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cstring>
#include <memory>
#include <optional>
#include <thread>
#include <unistd.h>

#include "core/json_text.h"
#include "core/utf8.h"
#include "vault/beneath.h"
#include "vault/file_io.h"
#include "vault/frontmatter.h"
#include "vault/paths.h"

namespace vault {

namespace {

// A folder met by the walk. Its listing stays open while its files are read, so each
// file is opened by name inside it; past KEPT_FOLDERS open listings, the folder is opened
// again from the root when its files are read. Either way no link is followed.
struct Folder {
    std::string display;  // also its path beneath the root: every name of it is UTF-8
    std::unique_ptr<io::Dir> listing;
};
constexpr std::size_t KEPT_FOLDERS = 256;

// One step of the walk, in the order the walk met it: a fixed error line, or a file to
// read (a name in a folder). Files are read afterwards, in parallel, and the answer is put
// together in this order, so the error lines keep the walk's order whatever thread read
// what.
struct Slot {
    std::string error;
    std::size_t folder = 0;
    std::string name;
};

struct Outcome {
    std::optional<NativeTaskFile> file;
    std::optional<std::string> error;
};

struct Listing {
    io::Fd root_fd;
    int root = -1;
    std::vector<Folder> folders;
    std::vector<Slot> slots;
    std::size_t kept = 0;
};

std::vector<std::string> names_of(std::string_view display) {
    std::vector<std::string> names;
    std::size_t start = 0;
    for (std::size_t slash; (slash = display.find('/', start)) != display.npos; start = slash + 1) {
        names.emplace_back(display.substr(start, slash - start));
    }
    names.emplace_back(display.substr(start));
    return names;
}

bool wanted_name(std::string_view name, bool conflicts) {
    if (name.size() < 3 || name.substr(name.size() - 3) != ".md" || name[0] == '.') return false;
    // Most names are plain ASCII, which spares them the full UTF-8 check.
    if (utf8::ascii_end(name) != name.size() && !utf8::valid(name)) return false;
    bool is_conflict = name.find(".conflict-") != std::string_view::npos;
    return is_conflict == conflicts;
}

// Walks the open folder `fd` (taken over).
void walk(int fd, std::string display, bool conflicts, Listing& listing) {
    DIR* opened = fdopendir(fd);
    if (!opened) {
        listing.slots.push_back({display + ": " + io::os_error(errno), 0, {}});
        ::close(fd);
        return;
    }
    auto dir = std::make_unique<io::Dir>(opened);
    std::size_t index = listing.folders.size();
    listing.folders.push_back({std::move(display), nullptr});
    while (true) {
        errno = 0;
        dirent* entry = readdir(dir->get());
        if (!entry) {
            if (errno != 0) {
                listing.slots.push_back(
                    {listing.folders[index].display + ": " + io::os_error(errno), 0, {}});
            }
            break;
        }
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st;
            if (fstatat(dirfd(dir->get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            type = S_ISDIR(st.st_mode)   ? DT_DIR
                   : S_ISLNK(st.st_mode) ? DT_LNK
                   : S_ISREG(st.st_mode) ? DT_REG
                                         : DT_FIFO;
        }
        if (type == DT_DIR) {
            // A folder whose name is not UTF-8 has no display name; walking it would show
            // its files as if they lay in its parent.
            if (!utf8::valid(name)) continue;
            std::string child = listing.folders[index].display + "/" + std::string(name);
            // Opened by name inside this folder and never through a link: one swapped in
            // since the listing is skipped like any link.
            int child_fd = io::open_folder(dirfd(dir->get()), {std::string(name)});
            if (child_fd < 0) {
                if (!io::is_link_met(-child_fd)) {
                    listing.slots.push_back({child + ": " + io::os_error(-child_fd), 0, {}});
                }
                continue;
            }
            walk(child_fd, std::move(child), conflicts, listing);
            continue;
        }
        // Links are never followed, and only regular files are read: a FIFO or a
        // device named like a task file would otherwise hang the reader.
        if (type != DT_REG) continue;
        if (!wanted_name(name, conflicts)) continue;
        listing.slots.push_back({{}, index, std::string(name)});
    }
    if (listing.kept < KEPT_FOLDERS) {
        listing.folders[index].listing = std::move(dir);
        ++listing.kept;
    }
}

// Whether folder `a` + "/" + `a_name` sorts before the same of `b`, byte by byte, without
// putting the strings together.
bool display_less(const Folder& a, std::string_view a_name, const Folder& b,
                  std::string_view b_name) {
    if (&a == &b) return a_name < b_name;
    std::string_view a_parts[] = {a.display, "/", a_name};
    std::string_view b_parts[] = {b.display, "/", b_name};
    std::size_t ai = 0, bi = 0;
    std::string_view ar = a_parts[0], br = b_parts[0];
    while (true) {
        while (ar.empty() && ai < 2) ar = a_parts[++ai];
        while (br.empty() && bi < 2) br = b_parts[++bi];
        if (ar.empty() || br.empty()) return ar.empty() && !br.empty();
        std::size_t n = std::min(ar.size(), br.size());
        if (int c = std::memcmp(ar.data(), br.data(), n)) return c < 0;
        ar.remove_prefix(n);
        br.remove_prefix(n);
    }
}

// Reads `slot` inside its folder: through `opened` when given (not -1), else through the
// folder's kept listing, else with the folder opened again from the root. With
// `gone_is_left_out`, a file (or folder) no longer there is left out rather than reported.
Outcome read_one(const Slot& slot, const Folder& folder, int root, int opened = -1,
                 bool gone_is_left_out = false) {
    Outcome out;
    std::string display = folder.display + "/" + slot.name;
    auto line = [&](const std::string& text) {
        out.error = display + ": " + text;
        return out;
    };
    int code = 0;
    io::Fd reopened;
    if (opened < 0 && !folder.listing) {
        int fd = io::open_folder(root, names_of(folder.display));
        if (fd < 0) {
            // Swapped for a link since the listing: skipped like one.
            if (io::is_link_met(-fd) || (gone_is_left_out && -fd == ENOENT)) return out;
            return line(io::os_error(-fd));
        }
        reopened = io::Fd(fd);
    }
    int folder_fd = opened >= 0      ? opened
                    : folder.listing ? dirfd(folder.listing->get())
                                     : reopened.get();
    auto read = io::read_regular_at(folder_fd, slot.name.c_str(), io::Follow::NoLinks,
                                    TASK_FILE_LIMIT + 1, &code);
    if (!read) {
        // Replaced by a link or a special file since the listing: skipped like one.
        if (code == ELOOP || code == io::NOT_REGULAR) return out;
        if (gone_is_left_out && code == ENOENT) return out;
        return line(io::os_error(code));
    }
    if (read->bytes.size() > TASK_FILE_LIMIT) return line(std::string(TOO_LARGE_SENTENCE));
    // Most task files are plain ASCII, which spares them the full UTF-8 decoder.
    if (utf8::ascii_end(read->bytes) != read->bytes.size() && !utf8::valid(read->bytes)) {
        return line(std::string(NOT_UTF8_SENTENCE));
    }
    auto mtime = io::mtime_ms(read->st);
    if (!mtime) return line("second time provided was later than self");
    out.file = NativeTaskFile{std::move(display), std::move(read->bytes), *mtime, {}};
    out.file->content_hash = sha256_hex(out.file->content);
    return out;
}

// Runs `work(i)` for every i below `size`, in parallel; `meanwhile` runs on the calling
// thread once the other threads have started, before it joins the work.
template <typename Work, typename Meanwhile>
void in_parallel(std::size_t size, Work work, Meanwhile meanwhile) {
    std::atomic<std::size_t> next{0};
    auto worker = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < size;) work(i);
    };
    // A few files are read on the calling worker; a thread costs more than they do.
    std::size_t threads =
        std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()), size / 64 + 1);
    std::vector<std::thread> pool;
    for (std::size_t i = 1; i < threads; ++i) pool.emplace_back(worker);
    meanwhile();
    worker();
    for (auto& t : pool) t.join();
}

// Reads every file slot in parallel; `meanwhile` runs on the calling thread while the
// other threads read.
template <typename Meanwhile>
std::vector<Outcome> read_all(const Listing& listing, Meanwhile meanwhile) {
    const std::vector<Slot>& slots = listing.slots;
    std::vector<Outcome> outcomes(slots.size());
    in_parallel(
        slots.size(),
        [&](std::size_t i) {
            if (slots[i].error.empty()) {
                outcomes[i] = read_one(slots[i], listing.folders[slots[i].folder], listing.root);
            }
        },
        meanwhile);
    return outcomes;
}

// Opens the root and walks `Tasks` and `Archive`.
pm::Result<Listing> list_files(const fs::path& root, bool conflicts) {
    Listing listing;
    listing.root_fd = TRY(open_existing_root(root));
    listing.root = listing.root_fd.get();
    for (std::string top : {"Tasks", "Archive"}) {
        int fd = io::open_folder(listing.root, {top});
        if (fd < 0) {
            if (io::is_link_met(-fd)) return pm::err(link_message(root / top));
            if (-fd != ENOENT) listing.slots.push_back({top + ": " + io::os_error(-fd), 0, {}});
            continue;
        }
        walk(fd, top, conflicts, listing);
    }
    return listing;
}

// The file slots of a listing by path, byte by byte.
std::vector<std::size_t> path_order(const Listing& listing) {
    const std::vector<Slot>& slots = listing.slots;
    const std::vector<Folder>& folders = listing.folders;
    std::vector<std::size_t> order;
    order.reserve(slots.size());
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (slots[i].error.empty()) order.push_back(i);
    }
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return display_less(folders[slots[a].folder], slots[a].name, folders[slots[b].folder],
                            slots[b].name);
    });
    return order;
}

pm::Result<NativeTaskFiles> read_files(const fs::path& root, bool conflicts) {
    Listing listing = TRY(list_files(root, conflicts));
    std::vector<Slot>& slots = listing.slots;
    // The answer lists files by path; the order is worked out while the files are read.
    std::vector<std::size_t> order;
    auto outcomes = read_all(listing, [&] { order = path_order(listing); });
    NativeTaskFiles result;
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (!slots[i].error.empty()) {
            result.errors.push_back(std::move(slots[i].error));
        } else if (outcomes[i].error) {
            result.errors.push_back(std::move(*outcomes[i].error));
        }
    }
    std::erase_if(order, [&](std::size_t i) { return !outcomes[i].file; });
    result.files.reserve(order.size());
    for (std::size_t i : order) result.files.push_back(std::move(*outcomes[i].file));
    return result;
}

}  // namespace

struct TaskFileList::State {
    Listing listing;
    std::vector<std::size_t> order;
};

pm::Result<std::unique_ptr<TaskFileList>> TaskFileList::list(const fs::path& root) {
    auto state = std::make_unique<State>();
    state->listing = TRY(list_files(root, false));
    // Kept only as long as the root: a range opens the folders it reads.
    for (Folder& folder : state->listing.folders) folder.listing.reset();
    state->listing.kept = 0;
    state->order = path_order(state->listing);
    return std::unique_ptr<TaskFileList>(new TaskFileList(std::move(state)));
}

TaskFileList::TaskFileList(std::unique_ptr<State> state) : state_(std::move(state)) {}
TaskFileList::~TaskFileList() = default;

std::size_t TaskFileList::size() const {
    return state_->order.size();
}

std::vector<std::string> TaskFileList::listing_errors() const {
    std::vector<std::string> lines;
    for (const Slot& slot : state_->listing.slots) {
        if (!slot.error.empty()) lines.push_back(slot.error);
    }
    return lines;
}

NativeTaskFiles TaskFileList::read(std::size_t from, std::size_t count) const {
    const Listing& listing = state_->listing;
    const std::vector<std::size_t>& order = state_->order;
    from = std::min(from, order.size());
    const std::size_t size = std::min(count, order.size() - from);
    // Each folder of the range is opened once; one that cannot be opened now is left to
    // each of its files, which then tell why (or are skipped, when it became a link).
    std::vector<io::Fd> opened(listing.folders.size());
    std::vector<bool> tried(listing.folders.size(), false);
    for (std::size_t i = from; i < from + size; ++i) {
        const std::size_t folder = listing.slots[order[i]].folder;
        if (tried[folder]) continue;
        tried[folder] = true;
        int fd = io::open_folder(listing.root, names_of(listing.folders[folder].display));
        if (fd >= 0) opened[folder] = io::Fd(fd);
    }
    std::vector<Outcome> outcomes(size);
    in_parallel(
        size,
        [&](std::size_t i) {
            const Slot& slot = listing.slots[order[from + i]];
            // A range is read a while after the listing: a file removed meanwhile is no
            // longer part of the folder.
            outcomes[i] = read_one(slot, listing.folders[slot.folder], listing.root,
                                   opened[slot.folder] ? opened[slot.folder].get() : -1, true);
            if (NativeTaskFile* file = outcomes[i].file ? &*outcomes[i].file : nullptr) {
                if (auto map = plain_frontmatter_json(file->content, &file->body_at)) {
                    file->frontmatter = std::move(*map);
                }
            }
        },
        [] {});
    NativeTaskFiles part;
    part.files.reserve(size);
    for (Outcome& outcome : outcomes) {
        if (outcome.file) part.files.push_back(std::move(*outcome.file));
        if (outcome.error) part.errors.push_back(std::move(*outcome.error));
    }
    return part;
}

std::string sha256_hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // Fetched once: the implicit fetch behind EVP_sha256() takes a lock on every call,
    // which the reading threads would otherwise contend for.
    static EVP_MD* const SHA256 = EVP_MD_fetch(nullptr, "SHA256", nullptr);
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, SHA256 ? SHA256 : EVP_sha256(),
               nullptr);
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        out += HEX[digest[i] >> 4];
        out += HEX[digest[i] & 0x0F];
    }
    return out;
}

std::string to_json_text(const NativeTaskFiles& files, std::string* texts) {
    // Sized once for the usual text (task files have few characters that take an escape),
    // with room for the few bytes a reply puts around it.
    std::size_t size = 64;
    std::size_t text_size = 0;
    // The text sent of a file: all of it, or what follows a frontmatter the page rebuilds.
    const auto sent = [](const NativeTaskFile& file) {
        return std::string_view(file.content).substr(file.frontmatter.empty() ? 0 : file.body_at);
    };
    for (const auto& file : files.files) {
        size += file.path.size() + file.content_hash.size() + file.frontmatter.size() + 96;
        const std::size_t length = sent(file).size();
        if (texts) {
            text_size += length;
        } else {
            size += length + length / 16;
        }
    }
    for (const auto& line : files.errors) size += line.size() + 3;
    std::string out;
    out.reserve(size);
    if (texts) texts->reserve(texts->size() + text_size);
    char digits[24];
    auto append_number = [&out, &digits](std::uint64_t number) {
        out.append(digits, std::to_chars(digits, std::end(digits), number).ptr);
    };
    out += R"({"files":[)";
    for (std::size_t i = 0; i < files.files.size(); ++i) {
        const NativeTaskFile& file = files.files[i];
        out += i == 0 ? R"({"path":)" : R"(,{"path":)";
        json_text::append_string(out, file.path);
        const std::string_view content = sent(file);
        if (texts && utf8::ascii_end(content) == content.size()) {
            out += R"(,"contentAt":[)";
            append_number(texts->size());
            out += ',';
            append_number(content.size());
            out += ']';
            *texts += content;
        } else {
            out += R"(,"content":)";
            json_text::append_string(out, content);
        }
        out += R"(,"mtimeMs":)";
        append_number(file.mtime_ms);
        out += R"(,"contentHash":)";
        json_text::append_string(out, file.content_hash);
        if (!file.frontmatter.empty()) {
            // A file the page writes again from its map alone, keyed as the app's own files
            // are, goes with the map's values alone.
            const std::size_t before = out.size();
            out += R"(,"frontmatterValues":)";
            if (file.body_at == 0 || !append_written_values(out, file.frontmatter)) {
                out.resize(before);
                out += R"(,"frontmatter":)";
                out += file.frontmatter;
            }
            if (file.body_at != 0) out += R"(,"bodyOnly":true)";
        }
        out += '}';
    }
    out += R"(],"errors":[)";
    for (std::size_t i = 0; i < files.errors.size(); ++i) {
        if (i > 0) out += ',';
        json_text::append_string(out, files.errors[i]);
    }
    out += "]}";
    return out;
}

pm::Result<NativeTaskFiles> read_markdown_files(const fs::path& root) {
    return read_files(root, false);
}

pm::Result<NativeTaskFiles> list_conflict_copies(const fs::path& root) {
    return read_files(root, true);
}

}  // namespace vault

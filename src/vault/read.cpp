#include "vault/read.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <optional>
#include <thread>

#include "core/utf8.h"
#include "vault/file_io.h"
#include "vault/paths.h"

namespace vault {

namespace {

// One step of the walk, in the order the walk met it: a fixed error line, or a file to
// read. Files are read afterwards, in parallel, and the answer is put together in this
// order, so the error lines keep the walk's order whatever thread read what.
struct Slot {
    std::string error;
    fs::path file;
    std::string display;
};

struct Outcome {
    std::optional<NativeTaskFile> file;
    std::optional<std::string> error;
};

bool wanted_name(std::string_view name, bool conflicts) {
    if (name.size() < 3 || name.substr(name.size() - 3) != ".md" || name[0] == '.') return false;
    if (!utf8::valid(name)) return false;
    bool is_conflict = name.find(".conflict-") != std::string_view::npos;
    return is_conflict == conflicts;
}

void walk(const fs::path& folder, const std::string& display, bool conflicts,
          std::vector<Slot>& slots) {
    io::Dir dir(opendir(folder.c_str()));
    if (!dir.get()) {
        slots.push_back({display + ": " + io::os_error(errno), {}, {}});
        return;
    }
    while (true) {
        errno = 0;
        dirent* entry = readdir(dir.get());
        if (!entry) {
            if (errno != 0) {
                slots.push_back({display + ": " + io::os_error(errno), {}, {}});
            }
            return;
        }
        std::string_view name = entry->d_name;
        if (name == "." || name == "..") continue;
        unsigned char type = entry->d_type;
        if (type == DT_UNKNOWN) {
            struct stat st;
            if (fstatat(dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            type = S_ISDIR(st.st_mode)   ? DT_DIR
                   : S_ISLNK(st.st_mode) ? DT_LNK
                   : S_ISREG(st.st_mode) ? DT_REG
                                         : DT_FIFO;
        }
        fs::path path = folder / std::string(name);
        if (type == DT_DIR) {
            // A folder whose name is not UTF-8 has no display name; walking it would show
            // its files as if they lay in its parent.
            if (utf8::valid(name)) walk(path, display + "/" + std::string(name), conflicts, slots);
            continue;
        }
        // Links are never followed, and only regular files are read: a FIFO or a
        // device named like a task file would otherwise hang the reader.
        if (type != DT_REG) continue;
        if (!wanted_name(name, conflicts)) continue;
        slots.push_back({{}, std::move(path), display + "/" + std::string(name)});
    }
}

// Most task files are plain ASCII; checking eight bytes at a time spares the full
// UTF-8 decoder for them.
bool is_ascii(std::string_view bytes) {
    std::size_t i = 0;
    for (; i + 8 <= bytes.size(); i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + i, 8);
        if (word & 0x8080808080808080ull) return false;
    }
    for (; i < bytes.size(); ++i) {
        if (static_cast<unsigned char>(bytes[i]) & 0x80) return false;
    }
    return true;
}

Outcome read_one(const Slot& slot) {
    Outcome out;
    auto line = [&](const std::string& text) {
        out.error = slot.display + ": " + text;
        return out;
    };
    int code = 0;
    auto read = io::read_regular(slot.file, io::Follow::NoLinks, TASK_FILE_LIMIT + 1, &code);
    if (!read) {
        // Replaced by a link or a special file since the listing: skipped like one.
        if (code == ELOOP || code == io::NOT_REGULAR) return out;
        return line(io::os_error(code));
    }
    if (read->bytes.size() > TASK_FILE_LIMIT) return line(std::string(TOO_LARGE_SENTENCE));
    if (!is_ascii(read->bytes) && !utf8::valid(read->bytes)) {
        return line(std::string(NOT_UTF8_SENTENCE));
    }
    auto mtime = io::mtime_ms(read->st);
    if (!mtime) return line("second time provided was later than self");
    out.file = NativeTaskFile{slot.display, std::move(read->bytes), *mtime, {}};
    out.file->content_hash = sha256_hex(out.file->content);
    return out;
}

std::vector<Outcome> read_all(const std::vector<Slot>& slots) {
    std::vector<Outcome> outcomes(slots.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < slots.size();) {
            if (slots[i].error.empty()) outcomes[i] = read_one(slots[i]);
        }
    };
    // Small vaults are read on the calling worker; a thread costs more than a few files.
    std::size_t threads = std::min<std::size_t>(std::max(1u, std::thread::hardware_concurrency()),
                                                slots.size() / 64 + 1);
    std::vector<std::thread> pool;
    for (std::size_t i = 1; i < threads; ++i) pool.emplace_back(work);
    work();
    for (auto& t : pool) t.join();
    return outcomes;
}

pm::Result<NativeTaskFiles> read_files(const fs::path& root, bool conflicts) {
    TRY(existing_root(root));
    std::vector<Slot> slots;
    for (std::string_view top : {"Tasks", "Archive"}) {
        fs::path folder = TRY(safe_join(root, top));
        if (!io::exists(folder)) continue;
        walk(folder, path_for_display(root, folder), conflicts, slots);
    }
    auto outcomes = read_all(slots);
    NativeTaskFiles result;
    std::vector<std::size_t> order;
    order.reserve(slots.size());
    for (std::size_t i = 0; i < slots.size(); ++i) {
        if (!slots[i].error.empty()) {
            result.errors.push_back(std::move(slots[i].error));
        } else if (outcomes[i].error) {
            result.errors.push_back(std::move(*outcomes[i].error));
        } else if (outcomes[i].file) {
            order.push_back(i);
        }
    }
    // Sorted by path, byte by byte; indices are sorted so the records move only once.
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        return outcomes[a].file->path < outcomes[b].file->path;
    });
    result.files.reserve(order.size());
    for (std::size_t i : order) result.files.push_back(std::move(*outcomes[i].file));
    return result;
}

}  // namespace

std::string sha256_hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    static constexpr char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(length * 2);
    for (unsigned int i = 0; i < length; ++i) {
        out += HEX[digest[i] >> 4];
        out += HEX[digest[i] & 0x0F];
    }
    return out;
}

nlohmann::json to_json(const NativeTaskFiles& files) {
    nlohmann::json out;
    out["files"] = nlohmann::json::array();
    for (const auto& file : files.files) {
        out["files"].push_back({{"path", file.path},
                                {"content", file.content},
                                {"mtimeMs", file.mtime_ms},
                                {"contentHash", file.content_hash}});
    }
    out["errors"] = files.errors;
    return out;
}

pm::Result<NativeTaskFiles> read_markdown_files(const fs::path& root) {
    return read_files(root, false);
}

pm::Result<NativeTaskFiles> list_conflict_copies(const fs::path& root) {
    return read_files(root, true);
}

}  // namespace vault

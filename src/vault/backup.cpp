/*
 * Packs three folders of a vault into a zip archive held in memory, then writes it to a temporary
 * file that takes the destination's name only once it is complete. The folder walk feeds file
 * contents to the in-memory archive, which is opened, filled, finished once and then written out.
 * The daily backup runs the same routine under a dated name in a folder belonging to that vault,
 * then removes the oldest dated archives. Its dated names carry the state: whether today is done,
 * which archive is newest and which ones go is read from them.
 */
#include "vault/backup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/uchar.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <deque>
#include <vector>

#include "core/utf8.h"
#include "package_identity.h"
#include "vault/beneath.h"
#include "vault/file_io.h"
#include "vault/opener.h"
#include "vault/paths.h"
#include "vault/read.h"
#include "vault/write.h"

namespace vault {

namespace {

// Every entry carries the same fixed options, so two backups of the same files are
// byte-identical: 1980-01-01 00:00:00 and a plain rw-r--r-- file mode.
constexpr zip_uint16_t DOS_DATE_1980_01_01 = 0x0021;
constexpr zip_uint16_t DOS_TIME_MIDNIGHT = 0;
constexpr zip_uint32_t UNIX_MODE_FILE_644 = 0100644;
constexpr zip_uint32_t DEFLATE_LEVEL = 6;
constexpr std::size_t KEPT_DAILY_ARCHIVES = 7;

// A zip archive with no entries: the end-of-central-directory record alone.
const std::string EMPTY_ARCHIVE = std::string("PK\x05\x06", 4) + std::string(18, '\0');

// Owns a libzip archive that is built in memory. Callers check open_error() first, because add()
// uses the zip handle without testing it, then add files, then call finish() once, after which
// nothing more can be added.
class Archive {
public:
    Archive() {
        zip_error_t error;
        zip_error_init(&error);
        buffer_ = zip_source_buffer_create(nullptr, 0, 0, &error);
        if (buffer_) {
            // Kept past zip_close, which is when the finished archive is read out of it.
            zip_source_keep(buffer_);
            zip_ = zip_open_from_source(buffer_, ZIP_TRUNCATE, &error);
        }
        // The text is copied here because zip_error_fini releases what the error holds.
        if (!zip_) error_ = zip_error_strerror(&error);
        zip_error_fini(&error);
    }
    ~Archive() {
        // After a successful finish() the handle is already null and only the buffer is left to
        // free. On every other path the unwritten archive is dropped here.
        if (zip_) zip_discard(zip_);
        if (buffer_) zip_source_free(buffer_);
    }
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    const std::optional<std::string>& open_error() const { return error_; }

    // Adds one file under `name` (raw bytes of the relative path); the libzip text on failure.
    std::optional<std::string> add(const std::string& name, std::string bytes) {
        // A deque does not move its existing elements on push_back, so the data pointers given to
        // libzip earlier stay valid. In a vector, growth could move short strings along with their
        // inline bytes.
        contents_.push_back(std::move(bytes));
        const std::string& data = contents_.back();
        // The last argument, 0, tells libzip not to free the data, which contents_ owns.
        zip_source_t* source = zip_source_buffer(zip_, data.data(), data.size(), 0);
        if (!source) return std::string(zip_strerror(zip_));
        // Valid UTF-8 names carry the UTF-8 flag; other names are stored as their bytes,
        // so two files can never end up under one entry name.
        zip_flags_t encoding = utf8::valid(name) ? ZIP_FL_ENC_UTF_8 : ZIP_FL_ENC_GUESS;
        zip_int64_t index = zip_file_add(zip_, name.c_str(), source, encoding);
        if (index < 0) {
            // zip_file_add takes over the source only when it succeeds, so after a failure it is
            // still ours to free.
            zip_source_free(source);
            return std::string(zip_strerror(zip_));
        }
        auto i = static_cast<zip_uint64_t>(index);
        // The Unix mode sits in the upper 16 bits of the external attributes: 0100644 is 0x81A4,
        // which shifted by 16 gives 0x81A40000.
        if (zip_set_file_compression(zip_, i, ZIP_CM_DEFLATE, DEFLATE_LEVEL) != 0 ||
            zip_file_set_dostime(zip_, i, DOS_TIME_MIDNIGHT, DOS_DATE_1980_01_01, 0) != 0 ||
            zip_file_set_external_attributes(zip_, i, 0, ZIP_OPSYS_UNIX,
                                             UNIX_MODE_FILE_644 << 16) != 0) {
            return std::string(zip_strerror(zip_));
        }
        ++count_;
        return std::nullopt;
    }

    std::uint32_t count() const { return count_; }

    // Writes the central directory and answers the whole archive.
    pm::Result<std::string> finish() {
        // An empty vault still gives a readable zip: the fixed record of 4 + 18 = 22 bytes. The
        // zip handle stays open in this case and the destructor discards it.
        if (count_ == 0) return EMPTY_ARCHIVE;
        // Entry data is read and compressed here, not in add(), so compression errors surface at
        // this point. Success frees the handle, hence the null below; after a failure it remains
        // for the destructor to discard.
        if (zip_close(zip_) != 0) return pm::err(zip_strerror(zip_));
        zip_ = nullptr;
        contents_.clear();
        if (zip_source_open(buffer_) != 0) {
            return pm::err(zip_error_strerror(zip_source_error(buffer_)));
        }
        std::string out;
        char chunk[65536];
        zip_int64_t n;
        // A read gives 0 at the end and a negative number on failure, so the loop ends on both and
        // n tells them apart afterwards.
        while ((n = zip_source_read(buffer_, chunk, sizeof chunk)) > 0) {
            out.append(chunk, static_cast<std::size_t>(n));
        }
        std::string failure = n < 0 ? zip_error_strerror(zip_source_error(buffer_)) : "";
        zip_source_close(buffer_);
        if (n < 0) return pm::err(failure);
        return out;
    }

private:
    zip_source_t* buffer_ = nullptr;
    zip_t* zip_ = nullptr;
    std::optional<std::string> error_;
    // Entry data must live until the archive is closed.
    std::deque<std::string> contents_;
    std::uint32_t count_ = 0;
};

// Adds the open folder `fd` (taken over), named `path` in messages and `name` in the
// archive. Subfolders are opened by name inside it, never through a link.
pm::Status add_directory_to_archive(int fd, const fs::path& folder, const std::string& name,
                                    Archive& archive) {
    auto read_failed = [](const fs::path& path, int code) {
        return pm::err("read " + io::text(path) + ": " + io::os_error(code));
    };
    // Once this succeeds the stream owns fd and closes it. On failure fd is still ours, and errno
    // is saved before close can change it.
    DIR* opened = fdopendir(fd);
    if (!opened) {
        int code = errno;
        ::close(fd);
        return read_failed(folder, code);
    }
    io::Dir dir(opened);
    int here = dirfd(dir.get());
    while (true) {
        // readdir answers null both at the end and on an error. Only an errno cleared beforehand
        // can tell the two apart.
        errno = 0;
        dirent* entry = readdir(dir.get());
        if (!entry) {
            if (errno != 0) return read_failed(folder, errno);
            return pm::ok();
        }
        std::string_view child = entry->d_name;
        if (child == "." || child == "..") continue;
        fs::path path = folder / std::string(child);
        std::string entry_name = name + "/" + std::string(child);
        struct stat st;
        // The entry is looked up in the open folder rather than by its full path, so renaming a
        // parent meanwhile does not redirect it. An entry deleted since the listing ends the
        // backup with an error.
        if (fstatat(here, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            return read_failed(path, errno);
        }
        if (S_ISDIR(st.st_mode)) {
            int child_fd = io::open_folder(here, {std::string(child)});
            // Swapped for a link since the listing: skipped like one.
            if (child_fd < 0 && io::is_link_met(-child_fd)) continue;
            if (child_fd < 0) return read_failed(path, -child_fd);
            // The recursive call takes over child_fd. This level's stream stays open meanwhile, so
            // a walk uses one descriptor per level of depth.
            TRY(add_directory_to_archive(child_fd, path, entry_name, archive));
            continue;
        }
        // Links are neither followed nor stored; FIFOs, sockets and devices are skipped,
        // as reading one could wait forever.
        if (!S_ISREG(st.st_mode)) continue;
        // The entry may have been replaced since fstatat, so the read refuses links and special
        // files itself, and those two codes are skipped just as above. SIZE_MAX means no size
        // limit.
        int code = 0;
        auto read = io::read_regular_at(here, entry->d_name, io::Follow::NoLinks, SIZE_MAX, &code);
        if (!read) {
            if (code == ELOOP || code == io::NOT_REGULAR) continue;
            return read_failed(path, code);
        }
        if (auto failure = archive.add(entry_name, std::move(read->bytes))) {
            return pm::err("archive " + io::text(path) + ": " + *failure);
        }
    }
}

// "YYYY-MM-DD.zip" of a day that exists: a name such as 2024-13-99 would otherwise sort
// above every real day and be kept as the newest archive for ever.
bool is_archive_name(std::string_view name) {
    // Ten characters of date and four of extension make 14. The loop then proves the digits and
    // dashes, which number() relies on.
    if (name.size() != 14 || name.substr(10) != ".zip") return false;
    for (std::size_t i = 0; i < 10; ++i) {
        bool dash = i == 4 || i == 7;
        if (dash ? name[i] != '-' : (name[i] < '0' || name[i] > '9')) return false;
    }
    auto number = [&](std::size_t at, std::size_t digits) {
        int value = 0;
        for (std::size_t i = at; i < at + digits; ++i) value = value * 10 + (name[i] - '0');
        return value;
    };
    int year = number(0, 4), month = number(5, 2), day = number(8, 2);
    if (year < 1 || month < 1 || month > 12 || day < 1) return false;
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    static constexpr int DAYS[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // February gets its extra day only in leap years: 2024-02-29 passes, 2023-02-29 does not. By
    // the century rule 2000 is a leap year and 1900 is not.
    return day <= DAYS[month - 1] + (month == 2 && leap ? 1 : 0);
}

// Turns the last folder name of the path into a readable part of a file name. Characters other
// than letters and digits each become a dash, and dashes at the ends are cut: "/home/me/A & B/"
// gives "A---B". The result is empty when nothing is left, as for "/".
std::string slug(const fs::path& root) {
    std::string text = io::text(root);
    while (!text.empty() && text.back() == '/') text.pop_back();
    std::string last = text.substr(text.rfind('/') == std::string::npos ? 0 : text.rfind('/') + 1);
    if (last == "." || last == "..") last.clear();
    std::string out;
    std::string_view kept = utf8::take_scalars(last, 40);
    for (std::size_t pos = 0; pos < kept.size();) {
        char32_t c = utf8::decode(kept, pos);
        auto category = u_charType(static_cast<UChar32>(c));
        bool keep = u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_ALPHABETIC) ||
                    category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER ||
                    category == U_OTHER_NUMBER;
        if (keep) {
            utf8::append(out, c);
        } else {
            out += '-';
        }
    }
    std::size_t begin = out.find_first_not_of('-');
    if (begin == std::string::npos) return "";
    return out.substr(begin, out.find_last_not_of('-') - begin + 1);
}

}  // namespace

pm::Result<std::uint32_t> backup(const fs::path& root, const fs::path& destination) {
    if (!io::is_dir(root)) return pm::err("Vault folder does not exist: " + io::text(root));
    if (!destination.is_absolute()) return pm::err("Backup path must be absolute.");

    // Both paths are resolved before they are compared, so a link cannot hide that the destination
    // lies in the vault. The destination file may not exist yet, so only its parent is resolved
    // and the file name is put back on.
    fs::path resolved_root = io::resolve(root).value_or(root);
    fs::path resolved_destination = destination;
    if (destination.has_parent_path()) {
        if (auto folder = io::resolve(destination.parent_path())) {
            resolved_destination = *folder / destination.filename();
        }
    }
    if (is_within(resolved_destination, resolved_root)) {
        return pm::err("Choose a backup location outside the vault folder.");
    }

    // A sibling is on the same file system as the destination, which a rename needs.
    fs::path temp = temporary_sibling_path(destination);
    int raw = io::open_exclusive(temp, 0666);
    if (raw < 0) return pm::err("create " + io::text(temp) + ": " + io::os_error(-raw));
    io::Fd file(raw);
    // From here on every failure leaves the destination as it was and no temporary file.
    auto fail = [&](std::string message) {
        ::unlink(temp.c_str());
        return pm::err(std::move(message));
    };

    Archive archive;
    if (archive.open_error())
        return fail("create " + io::text(temp) + ": " + *archive.open_error());
    io::Fd root_fd(io::open_root(root));
    if (!root_fd) return fail("Vault folder does not exist: " + io::text(root));
    for (std::string top : {"Tasks", "Archive", ".priomark"}) {
        fs::path folder = root / top;
        int fd = io::open_folder(root_fd.get(), {top});
        if (fd < 0) {
            if (io::is_link_met(-fd)) return fail(link_message(folder));
            // A missing folder, or a file by that name, holds nothing to keep.
            if (-fd == ENOENT || -fd == ENOTDIR) continue;
            return fail("read " + io::text(folder) + ": " + io::os_error(-fd));
        }
        // The walk takes over fd and closes it, on failure too.
        auto added = add_directory_to_archive(fd, folder, top, archive);
        if (!added.ok()) return fail(added.error());
    }
    auto bytes = archive.finish();
    if (!bytes.ok()) return fail("finish " + io::text(destination) + ": " + bytes.error());
    if (int code = io::write_all(file.get(), *bytes)) {
        return fail("finish " + io::text(destination) + ": " + io::os_error(code));
    }
    // The data is flushed before the rename, so that after a crash the final name does not stand
    // for a half-written file. release() gives up the descriptor, so it is not closed a second
    // time.
    if (::fsync(file.get()) != 0 || ::close(file.release()) != 0) {
        return fail("flush " + io::text(destination) + ": " + io::os_error(errno));
    }
    if (int code = io::rename_file(temp, destination)) {
        return fail("replace " + io::text(destination) + ": " + io::os_error(code));
    }
    // The new name is recorded in the folder, not in the file, so the file's own fsync does not
    // cover it.
    io::sync_dir(destination.parent_path());
    return archive.count();
}

nlohmann::ordered_json to_json(const BackupWritten& written) {
    return {{"destination", written.destination}, {"fileCount", written.file_count}};
}

pm::Result<fs::path> backups_root() {
    fs::path data = TRY(package_identity::local_data_dir());
    return data / "Backups";
}

fs::path auto_backup_folder(const fs::path& backups_root, const fs::path& root) {
    // Linux paths are case-sensitive: two vaults that differ in letter case are two vaults,
    // so the canonical path is hashed as it is.
    std::string canonical = io::text(io::resolve(root).value_or(root));
    // The hash part keeps vaults with equal folder names apart: /a/Notes and /b/Notes both start
    // with "Notes-" but end in different digits.
    return backups_root / (slug(root) + "-" + sha256_hex(canonical).substr(0, 8));
}

nlohmann::ordered_json to_json(const AutoBackupState& state) {
    return {{"created", state.created},
            {"latest", state.latest ? nlohmann::ordered_json(*state.latest)
                                  : nlohmann::ordered_json(nullptr)},
            {"folder", state.folder}};
}

pm::Result<AutoBackupState> auto_backup(const fs::path& backups_root, const fs::path& root,
                                        std::string_view today) {
    std::string name = std::string(today) + ".zip";
    // The date comes from the caller and becomes a file name, so it is checked before anything is
    // created. "2024-02-30" or text with a slash is refused.
    if (!is_archive_name(name)) return pm::err(std::string(today) + " is not a date.");
    fs::path folder = auto_backup_folder(backups_root, root);
    TRY(io::create_folder(folder));

    AutoBackupState state;
    fs::path archive = folder / name;
    // The first archive of a day stands: later calls that day leave it as it is, even if the vault
    // has changed, and go straight on to the clean-up.
    if (!io::exists(archive)) {
        // A failed backup returns here, before any older archive is removed.
        TRY(backup(root, archive));
        state.created = true;
    }

    std::vector<std::string> names;
    {
        io::Dir dir(opendir(folder.c_str()));
        if (!dir.get()) return pm::err("read " + io::text(folder) + ": " + io::os_error(errno));
        while (dirent* entry = readdir(dir.get())) {
            std::string text = utf8::lossy(entry->d_name);
            // Files with other names are neither counted nor deleted.
            if (is_archive_name(text)) names.push_back(std::move(text));
        }
    }
    // Zero-padded year-month-day names sort by date as plain text, so this puts the newest first.
    // With nine archives, the loop below removes those at index 7 and 8.
    std::sort(names.begin(), names.end(), std::greater<>());
    for (std::size_t i = KEPT_DAILY_ARCHIVES; i < names.size(); ++i) {
        ::unlink((folder / names[i]).c_str());
    }
    // The newest archive need not be today's: one with a later date in the folder is named
    // instead.
    if (!names.empty()) state.latest = names.front().substr(0, 10);
    state.folder = io::text(folder);
    return state;
}

pm::Status open_auto_backup_folder(const fs::path& backups_root, const fs::path& root) {
    fs::path folder = auto_backup_folder(backups_root, root);
    TRY(io::create_folder(folder));
    return open_file_manager(folder);
}

}  // namespace vault

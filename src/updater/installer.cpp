/*
 * Carries an update from settings to a swapped app folder. obtain turns JSON settings into an
 * Updater, and check walks its feeds to a Release newer than the running version.
 * download_and_install then fetches the archive into memory, has verify_archive test it, and hands
 * it to replace_folder, which unpacks it in a staging folder, tries the new binary and swaps the
 * folders. Errors travel as pm::Result or pm::Status values, and TRY passes them up.
 * replace_folder checks no signature itself, so verify_archive has to succeed first.
 */
#include "updater/installer.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "app_context.h"
#include "net/http.h"
#include "process.h"

namespace updater::installer {

namespace fs = std::filesystem;

namespace {

#ifdef PRIOMARK_TEST_HOOKS
// Test builds fetch from a plain-http fake on loopback.
constexpr bool ALLOW_LOOPBACK_HTTP = true;
#else
constexpr bool ALLOW_LOOPBACK_HTTP = false;
#endif

constexpr long MAX_REDIRECTS = 5;
// Two minutes for tar and half a minute for the version run, so that a hanging child process
// cannot hold up the update for good.
constexpr std::chrono::milliseconds UNPACK_TIMEOUT{120000};
constexpr std::chrono::milliseconds VERSION_RUN_TIMEOUT{30000};

// Whole multiples of 1048576 are shown in MiB and other sizes in plain bytes: the default archive
// bound 268435456 gives "256 MiB", while 1500000 gives "1500000 bytes".
std::string size_text(std::size_t bytes) {
    if (bytes >= (1u << 20) && bytes % (1u << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes) + " bytes";
}

// Removes a folder of our own making when the step that made it ends, whatever happened.
class RemoveOnExit {
public:
    explicit RemoveOnExit(fs::path path) : path_(std::move(path)) {}
    ~RemoveOnExit() {
        // The error_code overload reports a failed removal here instead of throwing, which a
        // destructor must not do.
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    // A copy would remove the same folder when it ended, perhaps while the first holder still used
    // it.
    RemoveOnExit(const RemoveOnExit&) = delete;
    RemoveOnExit& operator=(const RemoveOnExit&) = delete;

private:
    fs::path path_;
};

std::string cannot_replace(const fs::path& app_folder) {
    return "This copy of Priomark AI cannot update itself because its folder " +
           app_folder.string() +
           " may not be changed by this user; update it the way it was installed.";
}

// Runs twice in an install: before the download, to fail early, and again in replace_folder,
// because the folder may have changed in the meantime.
pm::Status check_replaceable(const fs::path& app_folder) {
    struct stat info {};
    // lstat does not follow links, so a symbolic link to an app folder is refused here as well as
    // an absent one.
    if (lstat(app_folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return pm::err("The installed app folder " + app_folder.string() + " is missing.");
    }
    // The parent must be writable because the staging folder is made there and the renames change
    // its entries. The app folder itself must be writable because moving a directory to another
    // parent updates its ".." entry.
    if (access(app_folder.parent_path().c_str(), W_OK | X_OK) != 0 ||
        access(app_folder.c_str(), W_OK | X_OK) != 0) {
        return pm::err(cannot_replace(app_folder));
    }
    return pm::ok();
}

// Words a transport failure for the user. `what` names the thing fetched, and `bound` is used just
// for the too-large case, so it must be the limit the request was sent with.
std::string fetch_failure(const net::Failure& failure, const char* what, std::size_t bound) {
    switch (failure.kind) {
        case net::FailureKind::TooLarge:
            return std::string("The ") + what + " is larger than " + size_text(bound) + ".";
        case net::FailureKind::BodyRead:
            return std::string("The ") + what + " could not be read completely: " + failure.text;
        default:
            return std::string("The ") + what + " could not be fetched: " + failure.text;
    }
}

// Returns the whole body in memory, bounded by `max_bytes`. A transport failure is tested first,
// and the status is looked at only when there was none.
pm::Result<std::string> fetch(const std::string& url, std::chrono::milliseconds timeout,
                              std::size_t max_bytes, const char* what) {
    net::Request request;
    request.url = url;
    request.timeout = timeout;
    request.max_body_bytes = max_bytes;
    request.max_https_redirects = MAX_REDIRECTS;
    auto exchange = net::get(request);
    if (exchange.failure) return pm::err(fetch_failure(*exchange.failure, what, max_bytes));
    if (exchange.status < 200 || exchange.status > 299) {
        return pm::err(std::string("The ") + what + " answered " + net::status_text(exchange.status) +
                       ".");
    }
    // The body is a member of a local, which a plain return would copy; the move avoids
    // duplicating a large archive.
    return std::move(exchange.body);
}

// The one folder an archive unpacked into `folder` holds.
pm::Result<fs::path> single_folder(const fs::path& folder) {
    std::error_code error;
    std::optional<fs::path> found;
    // If the folder cannot be opened, `error` is set and the loop has no rounds; the test after
    // the loop turns that into a failure.
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        // is_directory follows links, so a link to a directory would pass without the is_symlink
        // test. A second entry of whatever kind also ends the search, since `found` is already
        // set.
        if (found || !entry.is_directory() || entry.is_symlink()) {
            return pm::err("The update archive does not hold one app folder.");
        }
        found = entry.path();
    }
    if (error || !found) return pm::err("The update archive does not hold one app folder.");
    return *found;
}

// Starts the unpacked binary once and checks that it names the version being installed.
pm::Status check_runs(const fs::path& binary, std::string_view version) {
    struct stat info {};
    // A symbolic link is not a regular file to lstat, so the binary has to be in the archive
    // itself and be executable by this user.
    if (lstat(binary.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        access(binary.c_str(), X_OK) != 0) {
        return pm::err("The update archive holds no runnable " + std::string(BINARY_NAME) + ".");
    }
    process::CaptureOptions options;
    options.timeout = VERSION_RUN_TIMEOUT;
    options.max_output_bytes = 4096;
    auto run = process::run_captured({binary.string(), "--version"}, options);
    if (run.error || !run.captured.success) {
        return pm::err("The downloaded app does not start.");
    }
    std::string out = run.captured.out;
    // Drops the line end the program prints, so that the version text ends at its last character.
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ')) {
        out.pop_back();
    }
    std::string prefix = std::string(app_context::PRODUCT_NAME) + " ";
    // rfind with position 0 tests only the start of the text. With a product name P, "P 1.2.0"
    // leaves "1.2.0" to parse, and output without the prefix counts as no version.
    auto reported = out.rfind(prefix, 0) == 0 ? parse_version(out.substr(prefix.size())) : std::nullopt;
    auto expected = parse_version(version);
    // The versions are compared by order, not as text, so a reported "v1.2.0" or "1.2.0+7"
    // satisfies an expected "1.2.0".
    if (!reported || !expected || compare_versions(*reported, *expected) != 0) {
        return pm::err("The downloaded app does not report version " + std::string(version) + ".");
    }
    return pm::ok();
}

// Exchanges the two folders in one step; where the file system cannot, moves the old one
// aside and the new one in, putting the old one back if the second move fails.
pm::Status swap_folders(const fs::path& fresh, const fs::path& app_folder, const fs::path& aside) {
    // After the exchange `fresh` names the old app, which therefore lies inside the staging folder
    // and goes when that is removed. The app's path exists throughout.
    if (renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, app_folder.c_str(), RENAME_EXCHANGE) == 0) {
        return pm::ok();
    }
    int code = errno;
    // EINVAL and ENOSYS mean the exchange is not supported here, so the two-step way is tried.
    // Other codes would hinder plain renames too and end the update with nothing moved.
    if (code != EINVAL && code != ENOSYS) {
        return pm::err("The update could not be put in place: " + process::os_error_text(code));
    }
    if (rename(app_folder.c_str(), aside.c_str()) != 0) {
        return pm::err("The update could not be put in place: " + process::os_error_text(errno));
    }
    if (rename(fresh.c_str(), app_folder.c_str()) != 0) {
        // Saved first, because the rename that puts the old folder back may overwrite errno.
        code = errno;
        (void)rename(aside.c_str(), app_folder.c_str());
        return pm::err("The update could not be put in place: " + process::os_error_text(code));
    }
    return pm::ok();
}

// A best effort without a result: a folder that cannot be opened is skipped. syncfs flushes the
// file system the folder lies on, file contents included, and fsync covers the folder's own
// entries.
void sync_folder(const fs::path& folder) {
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)syncfs(fd);
    (void)fsync(fd);
    close(fd);
}

}  // namespace

pm::Result<Updater> obtain(const nlohmann::json& settings) {
    if (!settings.is_object()) return pm::err("The updater settings are not an object.");
    Updater updater;
    auto endpoints = settings.find("endpoints");
    if (endpoints == settings.end() || !endpoints->is_array() || endpoints->empty()) {
        return pm::err("The updater settings name no update feed.");
    }
    // One unusable address rejects the whole configuration instead of being skipped, so
    // `endpoints` holds just addresses that passed fetchable_address.
    for (const auto& endpoint : *endpoints) {
        if (!endpoint.is_string() ||
            !fetchable_address(endpoint.get_ref<const std::string&>(), ALLOW_LOOPBACK_HTTP)) {
            return pm::err("The update feed address is not an https address.");
        }
        updater.endpoints.push_back(endpoint.get<std::string>());
    }
    auto pubkey = settings.find("pubkey");
    if (pubkey == settings.end() || !pubkey->is_string()) {
        return pm::err("The updater settings hold no public key.");
    }
    updater.key = TRY(minisign::parse_encoded_public_key(pubkey->get_ref<const std::string&>()));
    auto require = settings.find("requireSignedVersion");
    updater.require_signed_version = require != settings.end() && require->is_boolean() &&
                                     require->get<bool>();
    return updater;
}

pm::Result<std::optional<Release>> check(const Updater& updater, std::string_view current_version) {
    auto current = parse_version(current_version);
    if (!current) return pm::err("This app's own version cannot be read.");
    // Stands only when there are no endpoints to try; otherwise the last failing feed replaces it,
    // and earlier failures are not reported.
    std::string last_failure = "The updater settings name no update feed.";
    for (const auto& endpoint : updater.endpoints) {
        net::Request request;
        request.url = endpoint;
        request.timeout = updater.limits.feed_timeout;
        request.max_body_bytes = updater.limits.feed_max_bytes;
        request.max_https_redirects = MAX_REDIRECTS;
        request.headers.push_back({"Accept", "application/json"});
        auto exchange = net::get(request);
        if (exchange.failure) {
            last_failure =
                fetch_failure(*exchange.failure, "update feed", updater.limits.feed_max_bytes);
            continue;
        }
        // No content: nothing is on offer.
        if (exchange.status == 204) return std::optional<Release>();
        if (exchange.status < 200 || exchange.status > 299) {
            last_failure = "The update feed answered " + net::status_text(exchange.status) + ".";
            continue;
        }
        auto release = parse_feed(exchange.body, ALLOW_LOOPBACK_HTTP);
        if (!release.ok()) {
            last_failure = release.error();
            continue;
        }
        auto offered = parse_version(release->version);
        // An equal or older offer is a normal "nothing new", not an error: with 1.2.0 running, an
        // offered 1.2.0 compares as 0 and gives none, while 1.3.0 is returned. Either way the
        // later feeds are not asked.
        if (compare_versions(*offered, *current) <= 0) return std::optional<Release>();
        return std::optional<Release>(std::move(*release));
    }
    return pm::err(last_failure);
}

pm::Status verify_archive(const Updater& updater, const Release& release, std::string_view archive) {
    auto signature = TRY(minisign::parse_encoded_signature(release.signature));
    // The comment is returned only once both signatures have matched, so the version read from it
    // below is one the key's owner signed.
    std::string comment = TRY(minisign::verify(updater.key, signature, archive));
    auto named = signed_version(comment);
    // A comment that contains "version:" is held to it even when the settings do not require one.
    // If signed_version then finds no readable field, the update is refused rather than treated as
    // unversioned.
    bool mentions = comment.find("version:") != std::string::npos;
    if (updater.require_signed_version || mentions) {
        if (!named) return pm::err("The update's signature does not name the version it was made for.");
        // An exact text match, stricter than compare_versions: a comment naming "1.2.0+5" does not
        // fit a release "1.2.0".
        if (*named != release.version) {
            return pm::err("The update's signature is for version " + *named + ", not for " +
                           release.version + ".");
        }
    }
    return pm::ok();
}

pm::Status replace_folder(const fs::path& app_folder, std::string_view archive,
                          std::string_view version) {
    TRY(check_replaceable(app_folder));
    fs::path parent = app_folder.parent_path();
    // Staging sits in the app's parent so that the final renames stay within one directory tree.
    // For /opt/lib/priomark-ai the pattern is /opt/lib/.priomark-ai.update-XXXXXX, and mkdtemp
    // overwrites the X's in place with a unique ending.
    std::string pattern = (parent / ("." + app_folder.filename().string() + ".update-XXXXXX")).string();
    if (!mkdtemp(pattern.data())) {
        int code = errno;
        if (code == EACCES || code == EPERM || code == EROFS) return pm::err(cannot_replace(app_folder));
        return pm::err("The update could not be unpacked beside the app: " +
                       process::os_error_text(code));
    }
    fs::path staging = pattern;
    // Made only after mkdtemp succeeded, so each later return clears the staging folder. After a
    // successful swap this also deletes the old app; the running process keeps its open binary
    // until it exits.
    RemoveOnExit cleanup(staging);

    fs::path archive_file = staging / "update.tar.gz";
    {
        int fd = open(archive_file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd < 0) {
            return pm::err("The update could not be written: " + process::os_error_text(errno));
        }
        std::size_t written = 0;
        // write may take fewer bytes than asked: if 4 of 10 are taken, the next round starts at
        // offset 4 with 6 left. An interrupted call is simply repeated.
        while (written < archive.size()) {
            ssize_t n = write(fd, archive.data() + written, archive.size() - written);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                int code = errno;
                close(fd);
                return pm::err("The update could not be written: " + process::os_error_text(code));
            }
            written += static_cast<std::size_t>(n);
        }
        // Some file systems report a failed write only at close, so its result counts as part of
        // writing.
        if (close(fd) != 0) {
            return pm::err("The update could not be written: " + process::os_error_text(errno));
        }
    }
    // A separate folder keeps update.tar.gz out of the way, so single_folder sees nothing but what
    // the archive held.
    fs::path unpacked = staging / "unpacked";
    if (mkdir(unpacked.c_str(), 0700) != 0) {
        return pm::err("The update could not be unpacked: " + process::os_error_text(errno));
    }
    process::CaptureOptions options;
    options.timeout = UNPACK_TIMEOUT;
    options.max_output_bytes = 64 * 1024;
    // --no-same-owner gives the files to the user running the update, even for root, instead of
    // the owner recorded in the archive.
    auto run = process::run_captured({"tar", "-x", "-z", "-f", archive_file.string(), "-C",
                                      unpacked.string(), "--no-same-owner"},
                                     options);
    if (run.error || !run.captured.success) {
        return pm::err("The update archive could not be unpacked.");
    }
    std::error_code ignored;
    fs::remove(archive_file, ignored);

    fs::path fresh = TRY(single_folder(unpacked));
    // Without the marker the new copy would fail running_app_folder and could never update itself
    // again.
    if (!fs::is_regular_file(fresh / MARKER_NAME, ignored)) {
        return pm::err("The update archive does not hold an installed copy of the app.");
    }
    TRY(check_runs(fresh / BINARY_NAME, version));
    // What was unpacked reaches the disk before it becomes the app.
    sync_folder(unpacked);
    // The fallback's "previous" folder lies in staging, so the old app is cleaned up the same way
    // by both kinds of swap.
    TRY(swap_folders(fresh, app_folder, staging / "previous"));
    // Flushes the renamed entries in the parent, so the swap itself is also on disk.
    sync_folder(parent);
    return pm::ok();
}

pm::Status download_and_install(const Updater& updater, const Release& release,
                                const fs::path& app_folder) {
    // Refused before anything is fetched: a copy the app may not change stays as it is.
    TRY(check_replaceable(app_folder));
    std::string archive = TRY(fetch(release.url, updater.limits.archive_timeout,
                                    updater.limits.archive_max_bytes, "update archive"));
    // Must come before replace_folder, which runs tar on the archive and starts the binary inside
    // it.
    TRY(verify_archive(updater, release, archive));
    return replace_folder(app_folder, archive, release.version);
}

pm::Result<fs::path> running_app_folder() {
    std::error_code error;
    // On Linux this link names the file the process was started from, whatever the working
    // directory or argv[0].
    fs::path binary = fs::read_symlink("/proc/self/exe", error);
    if (error) return pm::err("The app's own location cannot be read: " + error.message() + ".");
    fs::path folder = binary.parent_path();
    if (!fs::is_regular_file(folder / MARKER_NAME, error)) {
        return pm::err("This copy of Priomark AI was not installed, so it cannot update itself.");
    }
    return folder;
}

}  // namespace updater::installer

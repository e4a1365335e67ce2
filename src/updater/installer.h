// The app's own updater: reads the release feed, downloads the archive, verifies its
// minisign signature and replaces the installed app folder.
//
// The installed app is a folder (lib/priomark-ai under the install prefix) that holds the
// binary and a marker file. An update is a .tar.gz of such a folder. It is verified before
// anything is written, unpacked beside the installed folder, its binary is started once
// to prove it runs and names the expected version, and the two folders are then swapped
// by one rename, so a failure at any step leaves the running version whole.
#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/result.h"
#include "updater/feed.h"
#include "updater/minisign.h"

namespace updater::installer {

inline constexpr std::string_view BINARY_NAME = "priomark-ai";
inline constexpr std::string_view MARKER_NAME = ".installed-copy";

struct Limits {
    std::chrono::milliseconds feed_timeout{30000};
    std::size_t feed_max_bytes = 1u << 20;
    std::chrono::milliseconds archive_timeout{300000};
    std::size_t archive_max_bytes = 256u << 20;
};

// The updater as the settings configure it.
struct Updater {
    std::vector<std::string> endpoints;
    minisign::PublicKey key;
    bool require_signed_version = true;
    Limits limits;
};

// Builds the updater from the plugin settings' "updater" object.
pm::Result<Updater> obtain(const nlohmann::json& settings);

// Asks the feeds in turn; the first that answers decides. None when the feed offers no
// version newer than `current_version`.
pm::Result<std::optional<Release>> check(const Updater& updater, std::string_view current_version);

// Downloads the release's archive, verifies it and replaces `app_folder` with it.
pm::Status download_and_install(const Updater& updater, const Release& release,
                                const std::filesystem::path& app_folder);

// The folder of the running binary, when it is an installed copy (it holds the marker).
pm::Result<std::filesystem::path> running_app_folder();

// Verifies the archive against the release's signature; nothing is written.
pm::Status verify_archive(const Updater& updater, const Release& release, std::string_view archive);

// Unpacks a verified archive beside `app_folder`, checks it, and swaps it in.
pm::Status replace_folder(const std::filesystem::path& app_folder, std::string_view archive,
                          std::string_view version);

}  // namespace updater::installer

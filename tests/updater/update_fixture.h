// Signing keys, minisign signatures, app folders and update archives made inside a test.
#pragma once

#include <sodium.h>
#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include "process.h"
#include "updater/minisign.h"

namespace update_test {

namespace fs = std::filesystem;

struct SigningKey {
    std::array<std::uint8_t, 8> key_id{};
    std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> public_key{};
    std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret_key{};

    static SigningKey generate() {
        if (sodium_init() < 0) throw std::runtime_error("libsodium");
        SigningKey key;
        crypto_sign_keypair(key.public_key.data(), key.secret_key.data());
        randombytes_buf(key.key_id.data(), key.key_id.size());
        return key;
    }

    std::string key_line() const {
        std::string raw = "Ed";
        raw.append(reinterpret_cast<const char*>(key_id.data()), key_id.size());
        raw.append(reinterpret_cast<const char*>(public_key.data()), public_key.size());
        return updater::minisign::encode_base64(raw);
    }
    // The public-key file, as minisign writes it.
    std::string public_key_file() const {
        return "untrusted comment: minisign public key\n" + key_line() + "\n";
    }
    // The form the build setting holds: base64 of the file.
    std::string encoded_public_key() const {
        return updater::minisign::encode_base64(public_key_file());
    }

    std::string sign_raw(std::string_view data) const {
        std::string out(crypto_sign_BYTES, '\0');
        crypto_sign_detached(reinterpret_cast<unsigned char*>(out.data()), nullptr,
                             reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                             secret_key.data());
        return out;
    }

    // A minisign signature file over `data`; `prehashed` signs its BLAKE2b-512 hash ("ED"),
    // otherwise the data itself ("Ed").
    std::string signature_file(std::string_view data, const std::string& trusted_comment,
                               bool prehashed = true) const {
        std::string signature;
        if (prehashed) {
            unsigned char digest[crypto_generichash_BYTES_MAX];
            crypto_generichash(digest, sizeof digest,
                               reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                               nullptr, 0);
            signature = sign_raw(std::string_view(reinterpret_cast<char*>(digest), sizeof digest));
        } else {
            signature = sign_raw(data);
        }
        std::string first = prehashed ? "ED" : "Ed";
        first.append(reinterpret_cast<const char*>(key_id.data()), key_id.size());
        first += signature;
        std::string global = sign_raw(signature + trusted_comment);
        return "untrusted comment: signature from minisign secret key\n" +
               updater::minisign::encode_base64(first) + "\ntrusted comment: " + trusted_comment +
               "\n" + updater::minisign::encode_base64(global) + "\n";
    }
    std::string encoded_signature(std::string_view data, const std::string& trusted_comment,
                                  bool prehashed = true) const {
        return updater::minisign::encode_base64(signature_file(data, trusted_comment, prehashed));
    }
};

inline void write_file(const fs::path& path, const std::string& text, fs::perms perms) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    fs::permissions(path, perms);
}

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream out;
    out << in.rdbuf();
    return out.str();
}

constexpr auto EXECUTABLE = fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                            fs::perms::others_read | fs::perms::others_exec;
constexpr auto PLAIN = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                       fs::perms::others_read;

// An installed app folder: a stand-in binary that answers --version with `version`, the
// installed-copy marker and one data file that tells the versions apart.
inline void make_app_folder(const fs::path& folder, const std::string& version) {
    fs::create_directories(folder);
    write_file(folder / "priomark-ai", "#!/bin/sh\necho 'Priomark AI " + version + "'\n", EXECUTABLE);
    write_file(folder / ".installed-copy", "installed\n", PLAIN);
    write_file(folder / "share" / "notes.txt", "the app at " + version + "\n", PLAIN);
}

// Every entry under `root` with its kind, permissions and bytes: two equal snapshots mean
// the folder is byte for byte what it was.
inline std::map<std::string, std::string> snapshot(const fs::path& root) {
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        struct stat info {};
        lstat(entry.path().c_str(), &info);
        std::string value = std::to_string(info.st_mode) + ":";
        if (S_ISREG(info.st_mode)) value += read_file(entry.path());
        out[fs::relative(entry.path(), root).string()] = value;
    }
    return out;
}

// A .tar.gz holding `source_parent/folder_name` as its one top-level folder.
inline std::string make_archive(const fs::path& source_parent, const std::string& folder_name,
                                const fs::path& out) {
    auto run = process::run_captured(
        {"tar", "-c", "-z", "-f", out.string(), "-C", source_parent.string(), folder_name}, {});
    if (run.error || !run.captured.success) throw std::runtime_error("tar: " + run.captured.err);
    return read_file(out);
}

}  // namespace update_test

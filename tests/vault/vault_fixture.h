// A vault on a real temporary folder, with small helpers to arrange and inspect files.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "test_support/temp_dir.h"

namespace vault_test {

namespace fs = std::filesystem;

inline void put(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << content;
}

inline std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Names in a folder, sorted; an absent folder has none.
inline std::vector<std::string> names_in(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class VaultTest : public ::testing::Test {
protected:
    // The vault lies one level down, so tests can place things beside it. The outside
    // folder's name begins with the vault's, so a check that compares paths as plain
    // text, without the separator, takes it for a part of the vault.
    fs::path root() const { return temp_.path() / "vault"; }
    fs::path outside() const { return temp_.path() / "vault-other"; }
    void SetUp() override {
        fs::create_directories(root());
        fs::create_directories(outside());
    }
    void put(const std::string& relative, const std::string& content) {
        vault_test::put(root() / relative, content);
    }
    std::string slurp(const std::string& relative) const {
        return vault_test::slurp(root() / relative);
    }
    bool exists(const std::string& relative) const {
        std::error_code ec;
        return fs::exists(fs::symlink_status(root() / relative, ec));
    }

    test_support::TempDir temp_;
};

}  // namespace vault_test

/*
 * Works out the vault folder to open by default. HOME gives the base, the desktop's user-dirs.dirs
 * file may name another documents folder, and otherwise Documents under home is used. Two fixed
 * folder names are then placed inside the result: default_roots lists both without looking at the
 * disk, while default_root checks which of them is there.
 */
#include "vault/default_root.h"

#include <cstdlib>
#include <fstream>
#include <optional>

#include "vault/file_io.h"

namespace vault {

namespace {

std::optional<fs::path> home_dir() {
    const char* home = std::getenv("HOME");
    // A relative value could never name an allowed (absolute) vault folder.
    if (!home || home[0] != '/') return std::nullopt;
    return fs::path(home);
}

// XDG_DOCUMENTS_DIR as the desktop's own readers take it: a quoted value that is
// either "$HOME/…" or an absolute path; anything else is ignored.
std::optional<fs::path> xdg_documents_dir(const fs::path& home) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    fs::path config_dir = (config && *config == '/') ? fs::path(config) : home / ".config";
    std::ifstream in(config_dir / "user-dirs.dirs");
    std::optional<fs::path> found;
    // The loop runs on after a match, so a later valid entry replaces an earlier one and a
    // malformed one leaves it in place. A file that cannot be opened yields no lines and so no
    // value.
    for (std::string line; std::getline(in, line);) {
        std::string_view rest = line;
        while (!rest.empty() && (rest[0] == ' ' || rest[0] == '\t')) rest.remove_prefix(1);
        constexpr std::string_view KEY = "XDG_DOCUMENTS_DIR";
        if (rest.substr(0, KEY.size()) != KEY) continue;
        rest.remove_prefix(KEY.size());
        while (!rest.empty() && (rest[0] == ' ' || rest[0] == '\t')) rest.remove_prefix(1);
        // Rejects longer names that share the prefix: XDG_DOCUMENTS_DIR_X has "_" here, not "=".
        if (rest.empty() || rest[0] != '=') continue;
        rest.remove_prefix(1);
        while (!rest.empty() && (rest[0] == ' ' || rest[0] == '\t')) rest.remove_prefix(1);
        if (rest.empty() || rest[0] != '"') continue;
        rest.remove_prefix(1);
        std::size_t close = rest.rfind('"');
        if (close == std::string_view::npos) continue;
        std::string value(rest.substr(0, close));
        bool relative_to_home = value.rfind("$HOME", 0) == 0;
        if (relative_to_home) {
            value.erase(0, 5);
        } else if (value.empty() || value[0] != '/') {
            continue;
        }
        while (value.size() > 1 && value.back() == '/') value.pop_back();
        // Leading slashes must go, because joining an absolute path would discard home.
        // `$HOME/Docs/` becomes `/Docs`, then `Docs`, then home/Docs; `$HOME/` ends up empty and
        // means home itself.
        if (relative_to_home) {
            while (!value.empty() && value[0] == '/') value.erase(0, 1);
            found = value.empty() ? home : home / value;
        } else {
            found = fs::path(value);
        }
    }
    return found;
}

}  // namespace

pm::Result<fs::path> default_documents_dir() {
    auto home = home_dir();
    if (!home) return pm::err("Could not resolve the user home directory.");
    if (auto xdg = xdg_documents_dir(*home)) return *xdg;
    return *home / "Documents";
}

std::vector<fs::path> default_roots() {
    auto documents = default_documents_dir();
    if (!documents.ok()) return {};
    return {*documents / "Priomark AI", *documents / "Priomark AI Dedu"};
}

pm::Result<std::string> default_root() {
    fs::path documents = TRY(default_documents_dir());
    fs::path first = documents / "Priomark AI";
    fs::path second = documents / "Priomark AI Dedu";
    // Anything at the first name, even a plain file, keeps the first; so does having neither.
    if (!io::exists(first) && io::is_dir(second)) return io::text(second);
    return io::text(first);
}

}  // namespace vault

#include "package_identity.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>

namespace package_identity {

namespace {

pm::Result<std::filesystem::path> home_dir() {
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::filesystem::path(home);
    if (struct passwd* entry = getpwuid(getuid());
        entry && entry->pw_dir && entry->pw_dir[0] == '/') {
        return std::filesystem::path(entry->pw_dir);
    }
    return pm::err("the home folder is not known");
}

// An XDG base folder: the variable when it holds an absolute path, else the fallback
// under the home folder (relative values are ignored, as the XDG rules say).
pm::Result<std::filesystem::path> xdg_dir(const char* variable, const char* fallback) {
    const char* value = std::getenv(variable);
    if (value && value[0] == '/') return std::filesystem::path(value);
    std::filesystem::path home = TRY(home_dir());
    return home / fallback;
}

}  // namespace

pm::Result<std::filesystem::path> local_data_dir() {
    auto base = xdg_dir("XDG_DATA_HOME", ".local/share");
    if (!base.ok()) return pm::err("find the app data folder: " + base.error());
    return *base / IDENTIFIER;
}

pm::Result<std::filesystem::path> log_dir() {
    auto base = xdg_dir("XDG_STATE_HOME", ".local/state");
    if (!base.ok()) return pm::err("find the log folder: " + base.error());
    return *base / IDENTIFIER / "logs";
}

}  // namespace package_identity

// Opening files and folders with the desktop's default applications.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"

namespace vault {

namespace fs = std::filesystem;

// How files reach the desktop. Errors are the system's text alone; the callers add
// their action and path.
class Launcher {
public:
    virtual ~Launcher() = default;
    // Opens a file or a folder with its default application, without waiting for it.
    // Fails when the desktop has no application for it or cannot start the one it has.
    virtual pm::Status open(const fs::path& path) = 0;
    // Opens an address (a web page) with the desktop's default application for it.
    virtual pm::Status open_uri(const std::string&) {
        return pm::err("No application can open web addresses here.");
    }
    // Shows a file selected in the file manager.
    virtual pm::Status reveal(const fs::path& path) = 0;
};

// GIO's default application for opening; the file manager's org.freedesktop.FileManager1
// ShowItems for revealing, falling back to opening the file's folder.
Launcher& desktop_launcher();
// Replaces the launcher (tests); null restores the desktop's.
void set_launcher(Launcher* launcher);

// Opens a folder (or file) in the file manager: "open {path}: {error}" on failure.
pm::Status open_file_manager(const fs::path& path);

// Opens an address with the desktop's default application: "{action}: {error}" on
// failure.
pm::Status open_address(const std::string& uri, std::string_view action);

// Opens an existing `.md` file inside the vault with its default application. Only a
// regular file is handed over: a folder, a link or a pipe named `.md` is refused.
pm::Status open_markdown_file(const fs::path& root, std::string_view relative);
// Shows an existing `.md` file inside the vault in the file manager.
pm::Status reveal_task_file(const fs::path& root, std::string_view relative);
// Opens the vault folder itself.
pm::Status open_folder(const fs::path& root);
// Opens `.priomark/trash`, creating it when missing.
pm::Status open_trash_folder(const fs::path& root);

}  // namespace vault

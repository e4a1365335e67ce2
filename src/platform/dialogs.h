// The desktop's file dialogs, behind a seam so command code is tested without a window.
//
// Calls block the calling thread (never the main thread) until the user answers; the
// host runs the dialog on the main thread, parented to the window `main`.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct FileFilter {
    std::string name;
    // Extensions without the dot, such as "zip".
    std::vector<std::string> extensions;
};

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // The chosen folder, or none when the user cancelled.
    virtual std::optional<std::filesystem::path> pick_folder(
        const std::string& title, const std::optional<std::filesystem::path>& start_at) = 0;
    // The chosen file to save, or none when the user cancelled.
    virtual std::optional<std::filesystem::path> save_file(const std::string& title,
                                                           const FileFilter& filter,
                                                           const std::string& default_name) = 0;
};

void set_dialogs(Dialogs* dialogs);
// The installed dialogs; null when no window exists (tests without a fake).
Dialogs* dialogs();

}  // namespace platform

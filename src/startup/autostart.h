// Open at login, through an XDG autostart entry for this program.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/result.h"

namespace startup {

struct StartupState {
    bool supported = false;
    bool enabled = false;
    std::string message;
};
nlohmann::ordered_json to_json(const StartupState& state);

struct LoginItem {
    // The program the entry starts; none when the running program cannot be named.
    std::optional<std::filesystem::path> executable;
    std::filesystem::path entry_file;
};

// This program and ${XDG_CONFIG_HOME:-~/.config}/autostart/com.priomarkai.dedu.desktop.
LoginItem login_item();

// The running program's place from the text of /proc/self/exe, without the
// " (deleted)" the kernel adds once the file was replaced while the program runs.
std::filesystem::path program_path(const std::string& link);

// One Exec argument quoted by the desktop-entry rules, ready to stand in the file.
std::string desktop_exec_argument(std::string_view argument);
std::string autostart_entry(const std::filesystem::path& executable);
// Whether the desktop starts an entry with this text: not Hidden, not switched off.
bool entry_enabled(std::string_view text);

StartupState state(const LoginItem& item);
pm::Status set_enabled(const LoginItem& item, bool enabled);

}  // namespace startup

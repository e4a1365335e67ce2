/*
 * Switches opening at login on or off by writing or deleting one desktop entry, and reads that
 * file back to report the state. The program and the entry's path are gathered into a login item
 * that the other functions take as input, so the file itself is the only record. After writing or
 * deleting, the entry is judged by the same reading rules as a state query, so a write that does
 * not read as enabled is reported as a failure.
 */
#include "startup/autostart.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "app_context.h"
#include "process.h"

namespace startup {

namespace {

constexpr const char* UNSUPPORTED =
    "Open at login works in the installed app, not in a development build.";

// None means the file could not be opened; an empty file gives an empty text, which entry_enabled
// then reads as off.
std::optional<std::string> read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool listed(const LoginItem& item) {
    auto text = read_file(item.entry_file);
    return text && entry_enabled(*text);
}

// Carriage returns are stripped too, so an entry with Windows line ends is read the same way.
std::string trim(std::string_view s) {
    auto begin = s.find_first_not_of(" \t\r");
    if (begin == std::string_view::npos) return "";
    auto end = s.find_last_not_of(" \t\r");
    return std::string(s.substr(begin, end - begin + 1));
}

}  // namespace

nlohmann::ordered_json to_json(const StartupState& state) {
    nlohmann::ordered_json out;
    out["supported"] = state.supported;
    out["enabled"] = state.enabled;
    out["message"] = state.message;
    return out;
}

std::filesystem::path program_path(const std::string& link) {
    // A package upgrade replaces the program file under the running program; the new
    // version then lies at the old place, which is what the entry must start.
    constexpr std::string_view DELETED = " (deleted)";
    std::error_code error;
    // The suffix is cut only when no file has the full name, so a program really called "app
    // (deleted)" keeps its path, while a replaced "/opt/app (deleted)" becomes "/opt/app".
    if (link.ends_with(DELETED) && !std::filesystem::exists(link, error)) {
        return link.substr(0, link.size() - DELETED.size());
    }
    return link;
}

LoginItem login_item() {
    LoginItem item;
    std::error_code error;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    // If the link cannot be read the program stays unset, which state reports as unsupported and
    // set_enabled refuses.
    if (!error) item.executable = program_path(exe.string());
    std::filesystem::path config;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    // The XDG rules accept only absolute paths here, so an empty or relative value falls back to
    // the home folder.
    if (xdg && *xdg == '/') {
        config = xdg;
    } else {
        const char* home = std::getenv("HOME");
        config = std::filesystem::path(home ? home : "") / ".config";
    }
    item.entry_file = config / "autostart" / (std::string(app_context::IDENTIFIER) + ".desktop");
    return item;
}

std::string desktop_exec_argument(std::string_view argument) {
    // Inside double quotes the desktop-entry rules escape ", `, $ and \ with a backslash;
    // the value itself then escapes every backslash once more, and % starts a field code.
    std::string quoted = "\"";
    for (char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string out;
    // This second pass works on the already quoted text, so the backslashes added above are
    // doubled as well: a dollar sign ends up behind two backslashes, and one backslash in the path
    // ends up as four.
    for (char c : quoted) {
        if (c == '\\') {
            out += "\\\\";
        } else if (c == '%') {
            out += "%%";
        } else {
            out += c;
        }
    }
    return out;
}

std::string autostart_entry(const std::filesystem::path& executable) {
    std::string out = "[Desktop Entry]\n";
    out += "Type=Application\n";
    out += "Version=1.0\n";
    out += std::string("Name=") + app_context::PRODUCT_NAME + "\n";
    out += "Exec=" + desktop_exec_argument(executable.string()) + "\n";
    out += "Terminal=false\n";
    out += "X-GNOME-Autostart-enabled=true\n";
    return out;
}

// Only keys inside the main group count, so a Hidden key in a later action group changes nothing.
// Text without that group is off, and with it the entry is on unless one of the two keys says
// otherwise; a missing autostart key therefore means on.
bool entry_enabled(std::string_view text) {
    bool in_main_group = false;
    bool seen_group = false;
    std::istringstream lines{std::string(text)};
    std::string line;
    while (std::getline(lines, line)) {
        std::string t = trim(line);
        if (t.empty() || t[0] == '#') continue;
        if (t[0] == '[') {
            in_main_group = t == "[Desktop Entry]";
            // Stays true when a later group begins, since the result asks whether the main group
            // appeared at all.
            seen_group = seen_group || in_main_group;
            continue;
        }
        if (!in_main_group) continue;
        auto eq = t.find('=');
        if (eq == std::string::npos) continue;
        std::string key = trim(t.substr(0, eq));
        std::string value = trim(t.substr(eq + 1));
        if (key == "Hidden" && value == "true") return false;
        if (key == "X-GNOME-Autostart-enabled" && value == "false") return false;
    }
    return seen_group;
}

StartupState state(const LoginItem& item) {
    if (!item.executable) return {false, false, UNSUPPORTED};
    return {true, listed(item), ""};
}

pm::Status set_enabled(const LoginItem& item, bool enabled) {
    if (!item.executable) return pm::err(UNSUPPORTED);
    if (enabled) {
        std::string exe = item.executable->string();
        // Quoting does not cover line breaks: one would end the Exec line early and turn the rest
        // of the path into a separate line of the entry.
        if (exe.find_first_of("\n\r") != std::string::npos) {
            return pm::err(
                "register Priomark AI as a login item: the program's path holds a line break");
        }
        std::error_code error;
        // An error here is not checked, because a missing folder makes opening the temporary file
        // below fail, and that is reported.
        std::filesystem::create_directories(item.entry_file.parent_path(), error);
        // The temporary file lies beside the entry, so the rename stays within one folder and
        // replaces the old entry in one step; a failed write leaves the old one untouched.
        std::filesystem::path temp = item.entry_file;
        temp += ".tmp";
        {
            std::ofstream out(temp, std::ios::binary | std::ios::trunc);
            out << autostart_entry(*item.executable);
            // Pushes buffered text out now, so that a full disk shows in the stream's state before
            // the rename.
            out.flush();
            if (!out) {
                // Taken before the removal, which may change errno. If it is 0, EIO stands in so
                // that the message still names an error.
                int code = errno;
                std::filesystem::remove(temp, error);
                return pm::err("register Priomark AI as a login item: " + item.entry_file.string() +
                               ": " + process::os_error_text(code ? code : EIO));
            }
        }
        std::filesystem::rename(temp, item.entry_file, error);
        if (error) {
            // A separate code keeps the rename's error intact for the message below.
            std::error_code ignored;
            std::filesystem::remove(temp, ignored);
            return pm::err("register Priomark AI as a login item: " + item.entry_file.string() +
                           ": " + process::os_error_text(error.value()));
        }
        if (!listed(item)) {
            return pm::err(
                "Priomark AI was registered as a login item but the desktop does not list it.");
        }
        return pm::ok();
    }
    std::error_code error;
    // With no entry there is nothing to remove, so switching off twice succeeds.
    if (!std::filesystem::exists(item.entry_file, error)) return pm::ok();
    std::filesystem::remove(item.entry_file, error);
    if (error) {
        return pm::err("remove Priomark AI from the login items: " + item.entry_file.string() +
                       ": " + process::os_error_text(error.value()));
    }
    if (listed(item))
        return pm::err("Priomark AI was removed from the login items but is still listed.");
    return pm::ok();
}

}  // namespace startup

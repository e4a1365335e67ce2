#include "logging.h"

#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <exception>
#include <mutex>
#include <system_error>

#include "app_context.h"
#include "core/utf8.h"
#include "package_identity.h"
#include "process.h"
#include "vault/opener.h"

namespace logging {

namespace {

std::mutex dir_mutex;
std::optional<std::filesystem::path> LOG_DIR;

// Serialises the size check, the rename and the append, so two threads rotating at the
// same moment cannot replace a fresh app.1.log or interleave a line.
std::mutex write_mutex;

std::terminate_handler previous_terminate = nullptr;

std::string stack_trace() {
    void* frames[64];
    int count = backtrace(frames, 64);
    char** symbols = backtrace_symbols(frames, count);
    std::string out;
    for (int i = 0; i < count; ++i) {
        out += "  " + std::to_string(i) + ": " + (symbols ? symbols[i] : "?");
        if (i + 1 < count) out += "\n";
    }
    free(symbols);
    return out;
}

void on_terminate() {
    std::string message = "a panic with no message";
    if (auto current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            message = e.what();
        } catch (...) {
        }
    }
    write_line("PANIC", message + "\n" + stack_trace());
    if (previous_terminate) previous_terminate();
    std::abort();
}

void on_fatal_signal(int signal_number) {
    // Best effort: the process is already broken, and a line in the log is worth the risk.
    write_line("PANIC",
               std::string("fatal signal ") + strsignal(signal_number) + "\n" + stack_trace());
    std::signal(signal_number, SIG_DFL);
    std::raise(signal_number);
}

bool create_folder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return !ec && std::filesystem::is_directory(folder, ec);
}

}  // namespace

std::string format_time(std::int64_t secs) {
    if (secs < 0) secs = 0;
    std::int64_t days = secs / 86400;
    std::int64_t rem = secs % 86400;
    // Days to civil date, counting eras of 146097 days from 0000-03-01.
    std::int64_t z = days + 719468;
    std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    std::int64_t doe = z - era * 146097;
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t y = yoe + era * 400;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    std::int64_t mp = (5 * doy + 2) / 153;
    std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ",
                  static_cast<long long>(y), static_cast<long long>(m), static_cast<long long>(d),
                  static_cast<long long>(rem / 3600), static_cast<long long>(rem % 3600 / 60),
                  static_cast<long long>(rem % 60));
    return buffer;
}

std::string sanitize(std::string_view message) {
    std::string out;
    out.reserve(message.size());
    for (std::size_t pos = 0; pos < message.size();) {
        if (message.compare(pos, 2, "\r\n") == 0) {
            out += " | ";
            pos += 2;
            continue;
        }
        char32_t cp = utf8::decode(message, pos);
        if (cp == U'\n' || cp == U'\r' || cp == 0x2028 || cp == 0x2029) {
            out += " | ";
        } else if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F)) {
            out += ' ';
        } else {
            utf8::append(out, cp);
        }
    }
    return out;
}

std::optional<std::filesystem::path> log_dir() {
    std::lock_guard lock(dir_mutex);
    return LOG_DIR;
}

void init_at(const std::filesystem::path& folder) {
    if (!create_folder(folder)) return;
    {
        std::lock_guard lock(dir_mutex);
        LOG_DIR = folder;
    }
    static std::once_flag hooks;
    std::call_once(hooks, [] {
        previous_terminate = std::set_terminate(on_terminate);
        for (int signal_number : {SIGSEGV, SIGBUS, SIGILL, SIGFPE}) {
            std::signal(signal_number, on_fatal_signal);
        }
    });
    write_line("INFO",
               std::string(app_context::PRODUCT_NAME) + " " + app_context::VERSION + " started");
}

void init() {
    auto folder = package_identity::log_dir();
    if (!folder.ok()) return;
    init_at(*folder);
}

void reset_for_tests() {
    std::lock_guard lock(dir_mutex);
    LOG_DIR.reset();
}

void write_line(std::string_view level, std::string_view message) {
    std::string err_line;
    err_line.reserve(level.size() + message.size() + 2);
    err_line.append(level).append(" ").append(message).append("\n");
    std::fwrite(err_line.data(), 1, err_line.size(), stderr);

    auto folder = log_dir();
    if (!folder) return;

    auto now = std::chrono::system_clock::now().time_since_epoch();
    std::int64_t secs = std::chrono::duration_cast<std::chrono::seconds>(now).count();
    std::string line = format_time(secs);
    line.append(" ").append(level).append(" ").append(sanitize(message)).append("\n");

    std::filesystem::path current = *folder / "app.log";
    std::lock_guard lock(write_mutex);
    struct stat info {};
    if (::stat(current.c_str(), &info) == 0 && info.st_size > 0 &&
        static_cast<std::uint64_t>(info.st_size) + line.size() > ROTATE_AT_BYTES) {
        ::rename(current.c_str(), (*folder / "app.1.log").c_str());
    }
    int fd = ::open(current.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return;
    [[maybe_unused]] ssize_t written = ::write(fd, line.data(), line.size());
    ::close(fd);
}

void log_renderer_error(std::string_view report) {
    write_line("RENDERER", utf8::take_scalars(report, RENDERER_REPORT_LIMIT));
}

pm::Status open_log_folder() {
    auto folder = log_dir();
    if (!folder) return pm::err("The log folder is not available.");
    std::error_code ec;
    std::filesystem::create_directories(*folder, ec);
    if (ec) {
        return pm::err("create " + folder->string() + ": " + process::os_error_text(ec.value()));
    }
    return vault::open_file_manager(*folder);
}

}  // namespace logging

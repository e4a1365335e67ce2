#include "logging.h"

#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <signal.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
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

struct CivilTime {
    std::int64_t year, month, day, hour, minute, second;
};

// Seconds since the epoch (negative counts as 0) as a UTC date and time: plain arithmetic,
// so the fatal-signal handler may use it too.
CivilTime civil_time(std::int64_t secs) {
    if (secs < 0) secs = 0;
    std::int64_t days = secs / 86400;
    std::int64_t rem = secs % 86400;
    // Days to civil date, counting eras of 146097 days from 0000-03-01.
    std::int64_t z = days + 719468;
    std::int64_t era = z / 146097;
    std::int64_t doe = z - era * 146097;
    std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    std::int64_t y = yoe + era * 400;
    std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    std::int64_t mp = (5 * doy + 2) / 153;
    std::int64_t d = doy - (153 * mp + 2) / 5 + 1;
    std::int64_t m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
    return {y, m, d, rem / 3600, rem % 3600 / 60, rem % 60};
}

// ---- Fatal signals ----
//
// A fatal signal may arrive while the faulting thread, or any other, is inside the
// allocator or holds the log's lock, so its handler uses only async-signal-safe calls: the
// path of app.log is prepared beforehand, the line is assembled in a fixed buffer and
// written with write(2), and the process then ends with the same signal.

constexpr std::size_t CRASH_PATH_MAX = 4096;
char CRASH_LOG_PATH[CRASH_PATH_MAX] = {0};
// A stack of its own, so a stack overflow can still be reported (main thread).
alignas(16) char ALT_STACK[64 * 1024];

struct FatalSignal {
    int number;
    const char* text;
};
// The system's own names for them, written out because strsignal may not be called here.
constexpr FatalSignal FATAL_SIGNALS[] = {
    {SIGSEGV, "Segmentation fault"},
    {SIGBUS, "Bus error"},
    {SIGILL, "Illegal instruction"},
    {SIGFPE, "Floating point exception"},
};

// Appends to a fixed buffer, dropping what does not fit.
struct LineBuffer {
    char data[8192];
    std::size_t size = 0;
    void text(const char* s) {
        for (; *s && size < sizeof data; ++s) data[size++] = *s;
    }
    void number(std::uint64_t value, int width = 0, int base = 10) {
        char digits[32];
        int count = 0;
        do {
            digits[count++] = "0123456789abcdef"[value % base];
            value /= base;
        } while (value && count < 32);
        for (int i = count; i < width; ++i) text("0");
        while (count > 0 && size < sizeof data) data[size++] = digits[--count];
    }
};

void append_time(LineBuffer& line, std::int64_t secs) {
    CivilTime t = civil_time(secs);
    line.number(std::uint64_t(t.year), 4);
    line.text("-");
    line.number(std::uint64_t(t.month), 2);
    line.text("-");
    line.number(std::uint64_t(t.day), 2);
    line.text("T");
    line.number(std::uint64_t(t.hour), 2);
    line.text(":");
    line.number(std::uint64_t(t.minute), 2);
    line.text(":");
    line.number(std::uint64_t(t.second), 2);
    line.text("Z");
}

void write_all(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        data += written;
        size -= std::size_t(written);
    }
}

void on_fatal_signal(int signal_number) {
    int saved_errno = errno;
    const char* name = "fatal signal";
    for (const auto& known : FATAL_SIGNALS) {
        if (known.number == signal_number) name = known.text;
    }
    // backtrace() was warmed up at installation, so it no longer loads anything here.
    void* frames[64];
    int count = backtrace(frames, 64);

    LineBuffer message;
    message.text("fatal signal ");
    message.text(name);
    LineBuffer stack;
    for (int i = 0; i < count; ++i) {
        stack.text(i == 0 ? "  " : "\n  ");
        stack.number(std::uint64_t(i));
        stack.text(": 0x");
        stack.number(reinterpret_cast<std::uintptr_t>(frames[i]), 0, 16);
    }

    // Standard error: the level, the message and the stack with its line breaks.
    write_all(STDERR_FILENO, "PANIC ", 6);
    write_all(STDERR_FILENO, message.data, message.size);
    write_all(STDERR_FILENO, "\n", 1);
    write_all(STDERR_FILENO, stack.data, stack.size);
    write_all(STDERR_FILENO, "\n", 1);

    // app.log: one line, the stack's line breaks written as " | ".
    if (CRASH_LOG_PATH[0]) {
        LineBuffer line;
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        append_time(line, now.tv_sec);
        line.text(" PANIC ");
        for (std::size_t i = 0; i < message.size && line.size < sizeof line.data; ++i) {
            line.data[line.size++] = message.data[i];
        }
        line.text(" | ");
        for (std::size_t i = 0; i < stack.size; ++i) {
            if (stack.data[i] == '\n') {
                line.text(" | ");
            } else if (line.size < sizeof line.data) {
                line.data[line.size++] = stack.data[i];
            }
        }
        if (line.size == sizeof line.data) --line.size;
        line.data[line.size++] = '\n';
        int fd = ::open(CRASH_LOG_PATH, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
        if (fd >= 0) {
            write_all(fd, line.data, line.size);
            ::close(fd);
        }
    }
    errno = saved_errno;
    // The handler was reset on entry, so the signal now ends the process as it would
    // have without us; should it be blocked, the exit status still names it.
    ::raise(signal_number);
    ::_exit(128 + signal_number);
}

void install_fatal_signal_handlers() {
    void* warm[1];
    (void)backtrace(warm, 1);
    stack_t alternate{};
    alternate.ss_sp = ALT_STACK;
    alternate.ss_size = sizeof ALT_STACK;
    (void)sigaltstack(&alternate, nullptr);
    struct sigaction action {};
    action.sa_handler = on_fatal_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESETHAND | SA_NODEFER | SA_ONSTACK;
    for (const auto& known : FATAL_SIGNALS) sigaction(known.number, &action, nullptr);
}

// Prepared outside the handler, which may not build strings.
void set_crash_log_path(const std::filesystem::path& folder) {
    std::string path = (folder / "app.log").string();
    if (path.size() >= CRASH_PATH_MAX) {
        CRASH_LOG_PATH[0] = 0;
        return;
    }
    std::memcpy(CRASH_LOG_PATH, path.c_str(), path.size() + 1);
}

bool create_folder(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return !ec && std::filesystem::is_directory(folder, ec);
}

}  // namespace

std::string format_time(std::int64_t secs) {
    CivilTime t = civil_time(secs);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02lld-%02lldT%02lld:%02lld:%02lldZ",
                  static_cast<long long>(t.year), static_cast<long long>(t.month),
                  static_cast<long long>(t.day), static_cast<long long>(t.hour),
                  static_cast<long long>(t.minute), static_cast<long long>(t.second));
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
        set_crash_log_path(folder);
    }
    static std::once_flag hooks;
    std::call_once(hooks, [] {
        previous_terminate = std::set_terminate(on_terminate);
        install_fatal_signal_handlers();
    });
    write_line("INFO",
               std::string(app_context::PRODUCT_NAME) + " " + app_context::running_version() + " started");
}

void init() {
    auto folder = package_identity::log_dir();
    if (!folder.ok()) return;
    init_at(*folder);
}

void reset_for_tests() {
    std::lock_guard lock(dir_mutex);
    LOG_DIR.reset();
    CRASH_LOG_PATH[0] = 0;
}

#ifdef PRIOMARK_TEST_HOOKS
std::unique_lock<std::mutex> hold_write_lock_for_tests() {
    return std::unique_lock<std::mutex>(write_mutex);
}
#endif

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

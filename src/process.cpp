#include "process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <memory>
#include <thread>

extern char** environ;

namespace process {

namespace {

// The environment of a child: the app's own, without the web engine's switches (JSC_…),
// which are set for the app's web view and would change a browser the child starts.
std::vector<char*> child_environment() {
    std::vector<char*> env;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        if (std::strncmp(*entry, "JSC_", 4) != 0) env.push_back(*entry);
    }
    env.push_back(nullptr);
    return env;
}

}  // namespace

std::string os_error_text(int code) {
    char buffer[256];
    // The GNU strerror_r may return a static string instead of filling the buffer.
    const char* text = strerror_r(code, buffer, sizeof buffer);
    return std::string(text) + " (os error " + std::to_string(code) + ")";
}

pm::Status spawn_detached(const std::vector<std::string>& argv) {
    if (argv.empty()) return pm::err("no program to start");
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The child may outlive the app (a browser, a file manager): descriptors some library
    // opened without close-on-exec stay out of it.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // The child gets its own process group so a terminal's signals aimed at us leave it be.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);

    pid_t pid = 0;
    std::vector<char*> env = child_environment();
    int rc = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    if (rc != 0) return pm::err(os_error_text(rc));

    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    return pm::ok();
}

}  // namespace process

namespace process {

namespace {

// Reads `fd` to its end, keeping at most `limit` bytes, then hands the bytes over. The
// thread is not joined: if a descendant of the child keeps the pipe open, the reader
// lives on until it closes, and its late result is dropped.
bool start_reader(int fd, std::size_t limit, std::future<std::string>& result) {
    auto promise = std::make_shared<std::promise<std::string>>();
    result = promise->get_future();
    try {
        std::thread([fd, limit, promise] {
            std::string bytes;
            char buffer[16384];
            while (true) {
                ssize_t n = ::read(fd, buffer, sizeof buffer);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                std::size_t room = limit - std::min(limit, bytes.size());
                bytes.append(buffer, std::min(room, static_cast<std::size_t>(n)));
            }
            ::close(fd);
            promise->set_value(std::move(bytes));
        }).detach();
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

std::string take(std::future<std::string>& future, std::chrono::milliseconds wait) {
    if (!future.valid() || future.wait_for(wait) != std::future_status::ready) return "";
    return future.get();
}

}  // namespace

CaptureOutcome run_captured(const std::vector<std::string>& argv, const CaptureOptions& options) {
    CaptureOutcome outcome;
    auto fail = [&](CaptureFailure kind, std::string text) {
        outcome.error = CaptureError{kind, std::move(text)};
        return outcome;
    };
    if (argv.empty()) return fail(CaptureFailure::StartFailed, "no program to start");
    int out_pipe[2], err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0)
        return fail(CaptureFailure::StartFailed, os_error_text(errno));
    if (pipe2(err_pipe, O_CLOEXEC) != 0) {
        int code = errno;
        ::close(out_pipe[0]);
        ::close(out_pipe[1]);
        return fail(CaptureFailure::StartFailed, os_error_text(code));
    }

    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
    // Descriptors some library opened without close-on-exec stay out of the child too.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    pid_t pid = 0;
    std::vector<char*> env = child_environment();
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    if (rc != 0) {
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        return fail(rc == ENOENT ? CaptureFailure::NotFound : CaptureFailure::StartFailed,
                    os_error_text(rc));
    }

    auto reap = [pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    };
    std::future<std::string> out, err;
    if (!start_reader(out_pipe[0], options.max_output_bytes, out)) {
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        kill(pid, SIGKILL);
        reap();
        return fail(CaptureFailure::StartFailed, "no thread could be started to read its output");
    }
    if (!start_reader(err_pipe[0], options.max_output_bytes, err)) {
        ::close(err_pipe[0]);
        kill(pid, SIGKILL);
        reap();
        return fail(CaptureFailure::StartFailed, "no thread could be started to read its output");
    }

    auto deadline = std::chrono::steady_clock::now() + options.timeout;
    while (true) {
        int status = 0;
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done < 0 && errno == EINTR) continue;
        if (done < 0) return fail(CaptureFailure::StartFailed, os_error_text(errno));
        if (done == pid) {
            outcome.captured.out = take(out, options.drain_wait);
            outcome.captured.err = take(err, options.drain_wait);
            outcome.captured.success = WIFEXITED(status) && WEXITSTATUS(status) == 0;
            return outcome;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            reap();
            return fail(CaptureFailure::TimedOut, "");
        }
        std::this_thread::sleep_for(options.poll);
    }
}

}  // namespace process

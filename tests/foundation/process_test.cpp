#include "process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "test_support/temp_dir.h"

namespace {

// Starts a shell that reports whether descriptor `fd` is open in it.
std::string descriptor_in_detached_child(int fd, const std::filesystem::path& report) {
    std::string script = "if [ -e /proc/$$/fd/" + std::to_string(fd) +
                         " ]; then echo open; else echo closed; fi > '" + report.string() +
                         ".part' && mv '" + report.string() + ".part' '" + report.string() + "'";
    if (!process::spawn_detached({"sh", "-c", script}).ok()) return "not started";
    for (int i = 0; i < 500 && !std::filesystem::exists(report); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::ifstream in(report);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

// A browser or file manager started from the app outlives it: it must not hold the
// app's files or sockets, even one a library opened without close-on-exec.
TEST(SpawnDetached, the_child_inherits_no_descriptor_of_the_app) {
    test_support::TempDir dir;
    int fd = ::open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
    ASSERT_GE(fd, 3);
    std::string seen = descriptor_in_detached_child(fd, dir.path() / "report");
    ::close(fd);
    EXPECT_EQ(seen, "closed\n");
}

// The web engine's switches (WebAssembly off) are set for the app's own web view; a browser
// or tool the app starts keeps its own defaults. Everything else is passed on.
TEST(ChildProcesses, do_not_inherit_the_web_engine_switches) {
    ::setenv("JSC_useWasm", "false", 1);
    ::setenv("PRIOMARK_PASSED_ON", "yes", 1);
    auto outcome = process::run_captured({"env"}, {});
    ::unsetenv("JSC_useWasm");
    ::unsetenv("PRIOMARK_PASSED_ON");
    ASSERT_FALSE(outcome.error.has_value());
    EXPECT_EQ(outcome.captured.out.find("JSC_useWasm="), std::string::npos);
    EXPECT_NE(outcome.captured.out.find("\nPRIOMARK_PASSED_ON=yes\n"), std::string::npos);
}

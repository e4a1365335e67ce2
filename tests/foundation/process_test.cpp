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

#include "logging.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "process.h"

#include "test_support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// The part of a log line after "{time} ".
std::string after_time(const std::string& line) {
    return line.substr(line.find(' ') + 1);
}

class LogTest : public ::testing::Test {
protected:
    // Every line also goes to standard error; keep the test output readable.
    void SetUp() override {
        ::testing::internal::CaptureStderr();
        logging::init_at(dir.path() / "logs");
    }
    void TearDown() override {
        logging::reset_for_tests();
        stderr_text = ::testing::internal::GetCapturedStderr();
    }
    std::string stderr_text;
    fs::path log_file() const { return dir.path() / "logs" / "app.log"; }
    test_support::TempDir dir;
};

}  // namespace

TEST(LogFormat, times_are_utc_civil_dates) {
    struct Case {
        std::int64_t seconds;
        const char* text;
    } cases[] = {
        {0, "1970-01-01T00:00:00Z"},
        {-5, "1970-01-01T00:00:00Z"},
        {951782400, "2000-02-29T00:00:00Z"},
        {1772874300, "2026-03-07T09:05:00Z"},
        {253402300799, "9999-12-31T23:59:59Z"},
        {253402300800, "10000-01-01T00:00:00Z"},
    };
    for (const auto& c : cases) EXPECT_EQ(logging::format_time(c.seconds), c.text) << c.seconds;
}

TEST(LogFormat, messages_are_sanitised_into_one_line) {
    struct Case {
        std::string in;
        std::string out;
    } cases[] = {
        {"first\r\nsecond\tthird", "first | second third"},
        {"a\n\nb\n", "a |  | b | "},
        {"x\ry", "x | y"},
        {"p\u2028q\u2029r", "p | q | r"},
        {std::string("nul\0here", 8), "nul here"},
        {"del\x7f"
         "c1\xc2\x85"
         "end",
         "del c1 end"},
        {"caf\xc3\xa9 \xe2\x9c\x93", "caf\xc3\xa9 \xe2\x9c\x93"},
    };
    for (const auto& c : cases) EXPECT_EQ(logging::sanitize(c.in), c.out) << c.in;
}

TEST_F(LogTest, start_line_and_levels_are_written) {
    logging::write_line("WARN", "careful\nnow");
    std::string text = read_file(log_file());
    std::istringstream lines(text);
    std::string first, second;
    std::getline(lines, first);
    std::getline(lines, second);
    EXPECT_EQ(after_time(first), "INFO Priomark AI 1.1.2 started");
    EXPECT_EQ(after_time(second), "WARN careful | now");
    EXPECT_EQ(first.size() - after_time(first).size(), std::string("2026-03-07T09:05:00Z ").size());
}

TEST_F(LogTest, renderer_reports_keep_their_first_8000_characters) {
    std::string report;
    for (int i = 0; i < 10000; ++i) report += "\xc3\xa9";  // two bytes, one character
    logging::log_renderer_error(report);
    std::string text = read_file(log_file());
    auto pos = text.find("RENDERER ");
    ASSERT_NE(pos, std::string::npos);
    std::string logged = text.substr(pos + 9);
    logged.pop_back();  // "\n"
    EXPECT_EQ(logged.size(), 16000u);
}

TEST_F(LogTest, rotates_before_a_line_would_pass_one_mebibyte) {
    // Six bytes short of the limit: a 10-byte-plus line must rotate first.
    {
        std::ofstream out(log_file(), std::ios::binary | std::ios::trunc);
        out << std::string(logging::ROTATE_AT_BYTES - 6, 'x');
    }
    logging::write_line("INFO", "hello");
    EXPECT_EQ(fs::file_size(dir.path() / "logs" / "app.1.log"), logging::ROTATE_AT_BYTES - 6);
    EXPECT_EQ(after_time(read_file(log_file())), "INFO hello\n");
}

TEST_F(LogTest, an_empty_log_never_rotates) {
    { std::ofstream out(log_file(), std::ios::binary | std::ios::trunc); }
    logging::write_line("INFO", std::string(2 * logging::ROTATE_AT_BYTES, 'y'));
    EXPECT_FALSE(fs::exists(dir.path() / "logs" / "app.1.log"));
}

TEST(LogFolder, opening_before_init_is_refused) {
    logging::reset_for_tests();
    auto status = logging::open_log_folder();
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error(), "The log folder is not available.");
}

// A fatal signal is reported without the logger's lock: the crash runs in a child of this
// test program while another of its threads holds that lock, as a thread stuck inside the
// logger would. The child must end, by the signal, with the crash line in app.log.
namespace {
constexpr const char* CRASH_PROBE_DIR = "PRIOMARK_CRASH_PROBE_DIR";
}

TEST(CrashProbe, faults_while_the_log_is_locked) {
    const char* folder = std::getenv(CRASH_PROBE_DIR);
    if (!folder) GTEST_SKIP() << "runs only as the child of the fatal-signal test";
    logging::init_at(folder);
    std::promise<void> held;
    std::thread([&held] {
        auto lock = logging::hold_write_lock_for_tests();
        held.set_value();
        std::promise<void>().get_future().wait();  // never released
    }).detach();
    held.get_future().wait();
    // An address the compiler cannot see through, so this is a real fault.
    volatile std::uintptr_t bad = 8;
    *reinterpret_cast<volatile int*>(bad) = 1;
}

TEST(LogCrash, a_fatal_signal_writes_its_line_and_ends_the_process_without_the_log_lock) {
    test_support::TempDir dir;
    process::CaptureOptions options;
    // Generous: an ending process takes far less; a hang is what this catches.
    options.timeout = std::chrono::seconds(30);
    auto outcome = process::run_captured(
        {"env", std::string(CRASH_PROBE_DIR) + "=" + (dir.path() / "logs").string(),
         std::filesystem::read_symlink("/proc/self/exe").string(), "--gtest_filter=CrashProbe.*"},
        options);
    ASSERT_FALSE(outcome.error.has_value()) << outcome.error->text;
    EXPECT_FALSE(outcome.captured.success);
    std::string log = read_file(dir.path() / "logs" / "app.log");
    auto pos = log.find(" PANIC fatal signal Segmentation fault |   0: 0x");
    ASSERT_NE(pos, std::string::npos) << log;
    // One line: the start line, then the crash line with its stack joined by " | ".
    EXPECT_EQ(log.find('\n', pos), log.size() - 1) << log;
    EXPECT_NE(outcome.captured.err.find("PANIC fatal signal Segmentation fault\n  0: 0x"),
              std::string::npos)
        << outcome.captured.err;
}

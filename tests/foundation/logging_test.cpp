#include "logging.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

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

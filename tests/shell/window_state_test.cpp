/*
 * Checks how the main window's place is remembered between runs. The first tests cover the pure
 * parts: reading and writing the JSON text, choosing a default size, and testing whether two
 * rectangles overlap. The fixture tests join them, with save_window_state reading the registered
 * geometry into a file and apply_window_size turning that file, or the default size, into calls on
 * the geometry. Both the geometry and the path are process-wide settings, which the fixture
 * installs before each of its tests and clears afterwards.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <csignal>
#include <fstream>
#include <sstream>

#include "shell/shell_fakes.h"
#include "startup/window_state.h"
#include "test_support/temp_dir.h"

using namespace shell_test;

// x and y have to fit a signed 32-bit integer and width and height an unsigned one, so 4294967295
// is accepted as a width and 4294967296 is not. An array is read in the order x, y, width, height.
// Unknown keys and surrounding white space are ignored, but fractions, numbers in quotes and text
// after the value reject the whole input.
TEST(WindowStateFile, reads_only_the_four_fitting_numbers) {
    const struct {
        const char* text;
        // 64-bit values can hold both the negative positions and the largest unsigned size.
        std::optional<std::array<std::int64_t, 4>> expected;
    } cases[] = {
        {R"({"x":-20,"y":40,"width":900,"height":600})", {{-20, 40, 900, 600}}},
        {R"({"height":600,"width":900,"y":40,"x":-20,"extra":true})", {{-20, 40, 900, 600}}},
        {"[1,2,300,400]", {{1, 2, 300, 400}}},
        {" {\"x\":0,\"y\":0,\"width\":4294967295,\"height\":1} \n", {{0, 0, 4294967295, 1}}},
        {R"({"x":0,"y":0,"width":900})", std::nullopt},
        {R"({"x":0,"y":0,"width":-1,"height":600})", std::nullopt},
        {R"({"x":2147483648,"y":0,"width":900,"height":600})", std::nullopt},
        {R"({"x":0,"y":0,"width":4294967296,"height":600})", std::nullopt},
        {R"({"x":0.5,"y":0,"width":900,"height":600})", std::nullopt},
        {R"({"x":"0","y":0,"width":900,"height":600})", std::nullopt},
        {R"({"x":0,"y":0,"width":900,"height":600} x)", std::nullopt},
        {"[1,2,3]", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        auto parsed = startup::parse_window_state(c.text);
        ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.text;
        // Both sides are empty here, so there are no numbers to compare.
        if (!parsed) continue;
        EXPECT_EQ(parsed->x, (*c.expected)[0]) << c.text;
        EXPECT_EQ(parsed->y, (*c.expected)[1]) << c.text;
        EXPECT_EQ(parsed->width, (*c.expected)[2]) << c.text;
        EXPECT_EQ(parsed->height, (*c.expected)[3]) << c.text;
    }
    EXPECT_EQ(startup::serialize_window_state({-5, 7, 900, 600}),
              R"({"x":-5,"y":7,"width":900,"height":600})");
}

// The result keeps a shape of about 1.44 to 1 at each size, from 806x560 up to 1180x820, so the
// tighter side of the work area decides.
TEST(WindowStateDefaultSize, follows_the_work_area_within_its_limits) {
    const struct {
        double width, height;
        double expected_width, expected_height;
    } cases[] = {
        {1440, 875, 806, 560},  // the smallest default
        {1920, 1055, 1009, 701},
        {2560, 1415, 1180, 820},  // the largest default
        {1536, 839, 806, 560},    // the height limits, then the smallest width applies
    };
    for (const auto& c : cases) {
        auto [w, h] = startup::default_size(c.width, c.height);
        // Compared exactly, so the function has to return whole numbers.
        EXPECT_EQ(w, c.expected_width) << c.width << "x" << c.height;
        EXPECT_EQ(h, c.expected_height) << c.width << "x" << c.height;
    }
}

TEST(WindowStateOverlap, is_strict_and_wraps_like_32_bit_sums) {
    platform::Rect display{0, 0, 1920, 1080};
    EXPECT_TRUE(startup::overlaps({1919, 1079, 800, 600}, display));  // one pixel
    // The right edge is -800 + 800 = 0, just where the display begins, so no pixel is shared.
    EXPECT_FALSE(startup::overlaps({-800, 0, 800, 600}, display));    // right edge touches
    EXPECT_FALSE(startup::overlaps({1920, 0, 800, 600}, display));    // left edge touches
    EXPECT_FALSE(startup::overlaps({0, 1080, 800, 600}, display));
    // x + width wraps below zero, so it does not reach the display.
    EXPECT_FALSE(startup::overlaps({2147483000, 0, 4000, 600}, {0, 0, 1920, 1080}));
}

namespace {

// TearDown runs before the members are destroyed, so the global pointer is cleared while geometry
// still exists.
class WindowStateMemory : public ::testing::Test {
protected:
    void SetUp() override {
        platform::set_window_geometry(&geometry);
        startup::set_window_state_path(file);
    }
    void TearDown() override {
        platform::set_window_geometry(nullptr);
        startup::set_window_state_path(std::nullopt);
    }
    // A missing file reads as an empty string, the same as an empty one.
    std::string contents() {
        std::ifstream in(file);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void write(const std::string& text) {
        // The data folder does not exist at first. Tests that save without calling write depend on
        // save_window_state to create it.
        std::filesystem::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }
    test_support::TempDir dir;
    // Uses dir in its initializer, so it must stay declared after it.
    std::filesystem::path file = dir.path() / "data" / "window-state.json";
    FakeGeometry geometry;
};

}  // namespace

TEST_F(WindowStateMemory, saves_an_ordinary_window_and_skips_the_rest) {
    startup::save_window_state();
    EXPECT_EQ(contents(), R"({"x":100,"y":80,"width":900,"height":600})");

    // Each rectangle breaks one limit: too narrow, too low, or a coordinate below -30000. The file
    // from the first save has to survive each time.
    const platform::Rect skipped[] = {
        {0, 0, 150, 600}, {0, 0, 900, 199}, {-30001, 0, 900, 600}, {0, -30001, 900, 600}};
    for (const auto& rect : skipped) {
        geometry.rect = rect;
        startup::save_window_state();
        EXPECT_EQ(contents(), R"({"x":100,"y":80,"width":900,"height":600})");
    }
    // Sits right at the position limit with a size of 200x200, which is still accepted. Only the
    // maximized flag stops the first of the next two saves, as the second one shows.
    geometry.rect = {-30000, 5, 200, 200};
    geometry.maximized = true;
    startup::save_window_state();
    EXPECT_EQ(contents(), R"({"x":100,"y":80,"width":900,"height":600})");
    geometry.maximized = false;
    startup::save_window_state();
    EXPECT_EQ(contents(), R"({"x":-30000,"y":5,"width":200,"height":200})");
}

// A single column of pixels is enough: x is 1919 and the screen ends at 1920. The size is set
// before the position, and in physical pixels, as it was saved.
TEST_F(WindowStateMemory, restores_an_overlapping_rectangle) {
    write(R"({"x":1919,"y":10,"width":800,"height":600})");
    startup::apply_window_size();
    EXPECT_EQ(geometry.calls, (std::vector<std::string>{"size 800x600", "move 1919,10"}));
}

TEST_F(WindowStateMemory, falls_back_to_the_default_size_centred) {
    // The first rectangle ends at -2000 + 800 = -1200, left of the only screen. The other two
    // cannot be parsed, and all three end in the same default.
    const char* files[] = {R"({"x":-2000,"y":0,"width":800,"height":600})",  // display gone
                           R"({"x":0,"y":0,"width":800})", "not json"};
    for (const char* text : files) {
        write(text);
        geometry.calls.clear();
        startup::apply_window_size();
        EXPECT_EQ(geometry.calls, (std::vector<std::string>{"logical 1009x701", "center"})) << text;
    }
    // A display at scale 2 counts its work area in physical pixels.
    std::filesystem::remove(file);
    // 2880x1750 at scale 2 is a logical area of 1440x875, which gives the smallest default.
    // Without the division the window would come out larger.
    geometry.current = platform::Display{2.0, 2880, 1750};
    geometry.calls.clear();
    startup::apply_window_size();
    EXPECT_EQ(geometry.calls, (std::vector<std::string>{"logical 806x560", "center"}));
}

// Where the compositor places windows, only the size comes back: the saved size whatever
// its saved position, or the default size, never moved or centred.
TEST_F(WindowStateMemory, a_compositor_that_places_windows_gets_only_the_size) {
    geometry.placeable = false;
    const struct {
        const char* file;
        std::vector<std::string> calls;
    } cases[] = {
        {R"({"x":0,"y":0,"width":800,"height":600})", {"size 800x600"}},
        {R"({"x":-2000,"y":0,"width":800,"height":600})", {"size 800x600"}},
        {"not json", {"logical 1009x701"}},
    };
    for (const auto& c : cases) {
        write(c.file);
        geometry.calls.clear();
        startup::apply_window_size();
        EXPECT_EQ(geometry.calls, c.calls) << c.file;
    }
}

// No display, a scale of zero that cannot be divided by, and an area without width. No file has
// been written, so a default size would be needed and there is nothing to work it out from.
TEST_F(WindowStateMemory, leaves_the_window_alone_without_a_usable_display) {
    for (auto display : {std::optional<platform::Display>(),
                         std::optional<platform::Display>(platform::Display{0.0, 1920, 1080}),
                         std::optional<platform::Display>(platform::Display{1.0, 0, 1080})}) {
        geometry.current = display;
        geometry.calls.clear();
        startup::apply_window_size();
        EXPECT_TRUE(geometry.calls.empty());
    }
}

// A save that cannot be written whole leaves the previous file as it was, so the next
// start still finds the last place; and a save that succeeds leaves nothing beside it.
TEST_F(WindowStateMemory, a_failed_write_keeps_the_previous_file) {
    const std::string previous = R"({"x":100,"y":80,"width":900,"height":600})";
    write(previous);
    geometry.rect = {1234, 567, 1000, 700};
    // Files may grow to 10 bytes only: the write fails part-way with EFBIG.
    struct rlimit old_limit {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    // By default SIGXFSZ ends the process. Ignoring it lets the write return an error that the
    // code under test can handle.
    auto old_handler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old_limit;
    // Only the soft limit is lowered; the hard limit stays, so the old value can be put back
    // without special rights.
    small.rlim_cur = 10;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    startup::save_window_state();
    // Restored before the check, because the limit holds for the whole process and would also cut
    // short the second save and other files the test program writes.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(contents(), previous);

    // The same rectangle is saved again, so the size limit was the only thing that stopped the
    // first attempt.
    startup::save_window_state();
    EXPECT_EQ(contents(), R"({"x":1234,"y":567,"width":1000,"height":700})");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
        names.push_back(entry.path().filename().string());
    }
    // Listed after both the failed and the successful save, so a temporary file left behind by
    // either would appear here.
    EXPECT_EQ(names, std::vector<std::string>{"window-state.json"});
}

// A folder's read handed out in parts: together the parts are the whole read, each file is
// handed out once, and reads left halfway are not kept for long.
#include "vault/read_parts.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

using nlohmann::json;

namespace {

vault::NativeTaskFiles folder(std::size_t size) {
    vault::NativeTaskFiles files;
    for (std::size_t i = 0; i < size; ++i) {
        files.files.push_back({"Tasks/active/" + std::to_string(i) + ".md",
                               "content " + std::to_string(i), 1700000000000 + i,
                               "hash" + std::to_string(i)});
    }
    files.errors = {"Tasks/active/bad.md: Task file is not UTF-8 text"};
    return files;
}

std::vector<std::string> paths(const json& part) {
    std::vector<std::string> out;
    for (const auto& file : part["files"]) out.push_back(file["path"]);
    return out;
}

json take(vault::ReadParts& parts, std::uint64_t id, std::size_t from, std::size_t count) {
    auto text = parts.take(id, from, count);
    EXPECT_TRUE(text.ok()) << (text.ok() ? "" : text.error());
    return text.ok() ? json::parse(text.value()) : json();
}

}  // namespace

TEST(ReadParts, the_parts_in_any_order_are_the_whole_read) {
    const auto whole = json::parse(vault::to_json_text(folder(7)));
    vault::ReadParts parts;
    const auto first = json::parse(parts.start(folder(7), 3));
    EXPECT_EQ(first["total"], 7);
    EXPECT_EQ(first["errors"], whole["errors"]);
    const std::uint64_t id = first["readId"];

    // Taken out of order, as answers sent together may be.
    const auto last = take(parts, id, 5, 10);
    const auto middle = take(parts, id, 3, 2);
    for (const auto& part : {last, middle}) {
        EXPECT_EQ(part["readId"], id);
        EXPECT_EQ(part["total"], 7);
        EXPECT_EQ(part["errors"], json::array());
    }
    json files = first["files"];
    for (const auto& file : middle["files"]) files.push_back(file);
    for (const auto& file : last["files"]) files.push_back(file);
    EXPECT_EQ(files, whole["files"]);
}

TEST(ReadParts, a_file_is_handed_out_once_and_a_finished_read_is_let_go) {
    vault::ReadParts parts;
    const std::uint64_t id = json::parse(parts.start(folder(6), 2))["readId"];
    EXPECT_EQ(paths(take(parts, id, 2, 2)),
              (std::vector<std::string>{"Tasks/active/2.md", "Tasks/active/3.md"}));

    struct Case {
        const char* what;
        std::uint64_t id;
        std::size_t from;
        std::size_t count;
        std::string_view error;
    };
    const Case refused[] = {
        {"the first part again", id, 0, 1, vault::PART_TAKEN_SENTENCE},
        {"a part taken before", id, 3, 2, vault::PART_TAKEN_SENTENCE},
        {"a read never started", id + 1, 4, 2, vault::READ_GONE_SENTENCE},
    };
    for (const auto& c : refused) {
        auto out = parts.take(c.id, c.from, c.count);
        ASSERT_FALSE(out.ok()) << c.what;
        EXPECT_EQ(out.error(), c.error) << c.what;
    }

    // The refusals took nothing: the rest is still there, and then the read is let go.
    EXPECT_EQ(paths(take(parts, id, 4, 2)),
              (std::vector<std::string>{"Tasks/active/4.md", "Tasks/active/5.md"}));
    auto after = parts.take(id, 4, 2);
    ASSERT_FALSE(after.ok());
    EXPECT_EQ(after.error(), vault::READ_GONE_SENTENCE);
}

TEST(ReadParts, a_read_that_fits_its_first_part_is_not_kept) {
    vault::ReadParts parts;
    const auto first = json::parse(parts.start(folder(3), 3));
    EXPECT_EQ(first["files"].size(), 3u);
    EXPECT_EQ(first["total"], 3);
    EXPECT_FALSE(parts.take(first["readId"], 0, 3).ok());
    // A first part past the end is the whole folder too.
    EXPECT_EQ(json::parse(parts.start(folder(2), 10))["files"].size(), 2u);
}

TEST(ReadParts, reads_left_halfway_are_let_go_when_old_or_too_many) {
    auto now = std::chrono::steady_clock::time_point{};
    vault::ReadParts parts([&] { return now; });
    const std::uint64_t old = json::parse(parts.start(folder(4), 1))["readId"];
    now += vault::ReadParts::KEPT_FOR + std::chrono::seconds(1);
    std::vector<std::uint64_t> recent;
    for (std::size_t i = 0; i <= vault::ReadParts::KEPT_READS; ++i) {
        recent.push_back(json::parse(parts.start(folder(4), 1))["readId"]);
    }
    EXPECT_FALSE(parts.take(old, 1, 3).ok()) << "a read older than the time kept";
    EXPECT_FALSE(parts.take(recent.front(), 1, 3).ok()) << "the oldest of one read too many";
    for (std::size_t i = 1; i < recent.size(); ++i) {
        EXPECT_EQ(take(parts, recent[i], 1, 3)["files"].size(), 3u) << "read " << i;
    }
}

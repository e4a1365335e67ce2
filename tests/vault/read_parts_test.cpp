// A folder's read handed out in parts: together the parts hold every listed file once,
// each part is read when it is asked for or, with the size of the parts to come, a few
// ahead of those taken, and reads left halfway are not kept for long.
#include "vault/read_parts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <new>
#include <set>
#include <thread>
#include <utility>

#include <nlohmann/json.hpp>

#include "vault/part_files.h"

using nlohmann::json;

namespace {

// A listing of `size` files; those in `unreadable` give an error line when read. File 2's
// text is not all ASCII. It keeps the ranges it was asked to read.
class Listed final : public vault::TaskFileSource {
public:
    explicit Listed(std::size_t size, std::set<std::size_t> unreadable = {})
        : size_(size), unreadable_(std::move(unreadable)) {}

    static std::string path(std::size_t i) { return "Tasks/active/" + std::to_string(i) + ".md"; }
    static std::string text(std::size_t i) {
        return (i == 2 ? "---\nt\u00e2che " : "---\ntask ") + std::to_string(i) + "\n";
    }

    std::size_t size() const override { return size_; }
    std::vector<std::string> listing_errors() const override {
        return {"Tasks/locked: Permission denied"};
    }
    vault::NativeTaskFiles read(std::size_t from, std::size_t count) const override {
        {
            std::lock_guard guard(lock_);
            reads_.emplace_back(from, count);
        }
        vault::NativeTaskFiles part;
        for (std::size_t i = from; i < size_ && i - from < count; ++i) {
            if (unreadable_.count(i)) {
                part.errors.push_back(path(i) + ": Task file is not UTF-8 text");
            } else {
                part.files.push_back(
                    {path(i), text(i), 1700000000000 + i, "hash" + std::to_string(i)});
            }
        }
        return part;
    }
    std::vector<std::pair<std::size_t, std::size_t>> reads() const {
        std::lock_guard guard(lock_);
        return reads_;
    }

private:
    std::size_t size_;
    std::set<std::size_t> unreadable_;
    mutable std::mutex lock_;
    mutable std::vector<std::pair<std::size_t, std::size_t>> reads_;
};

std::shared_ptr<Listed> folder(std::size_t size, std::set<std::size_t> unreadable = {}) {
    return std::make_shared<Listed>(size, std::move(unreadable));
}

std::vector<std::string> paths(const json& part) {
    std::vector<std::string> out;
    for (const auto& file : part["files"]) out.push_back(file["path"]);
    return out;
}

// The part as the page takes it: each "contentAt" becomes that slice of the texts.
json parsed(const vault::PartText& part) {
    json record = json::parse(part.json);
    record["files"] = vault_test::with_contents(record["files"], part.texts);
    return record;
}

json take(vault::ReadParts& parts, std::uint64_t id, std::size_t from, std::size_t count) {
    auto text = parts.take(id, from, count);
    EXPECT_TRUE(text.ok()) << (text.ok() ? "" : text.error());
    return text.ok() ? parsed(text.value()) : json();
}

}  // namespace

TEST(ReadParts, the_parts_in_any_order_hold_every_file_once_and_each_part_its_own_errors) {
    // Files 1 and 5 cannot be read: one in the first part, one in a later one.
    const auto listed = folder(7, {1, 5});
    const auto whole = json::parse(vault::to_json_text(listed->read(0, 7)));
    vault::ReadParts parts;
    const auto first = parsed(parts.start(listed, 3));
    EXPECT_EQ(first["total"], 7);
    EXPECT_EQ(paths(first), (std::vector<std::string>{Listed::path(0), Listed::path(2)}));
    // The listing's own lines come first.
    EXPECT_EQ(first["errors"], json::array({"Tasks/locked: Permission denied",
                                            Listed::path(1) + ": Task file is not UTF-8 text"}));
    const std::uint64_t id = first["readId"];

    // Taken out of order, as answers sent together may be.
    const auto last = take(parts, id, 5, 10);
    const auto middle = take(parts, id, 3, 2);
    for (const auto& part : {last, middle}) {
        EXPECT_EQ(part["readId"], id);
        EXPECT_EQ(part["total"], 7);
    }
    EXPECT_EQ(middle["errors"], json::array());
    EXPECT_EQ(last["errors"], json::array({Listed::path(5) + ": Task file is not UTF-8 text"}));
    json files = first["files"];
    for (const auto& file : middle["files"]) files.push_back(file);
    for (const auto& file : last["files"]) files.push_back(file);
    EXPECT_EQ(files, whole["files"]);
}

TEST(ReadParts, a_parts_ascii_texts_come_apart_in_order_and_the_others_inline) {
    vault::ReadParts parts;
    const vault::PartText part = parts.start(folder(4), 4);
    const json record = json::parse(part.json);
    std::string apart;
    for (std::size_t i = 0; i < 4; ++i) {
        const json& file = record["files"][i];
        if (i == 2) {
            EXPECT_EQ(file["content"], Listed::text(2));
            EXPECT_FALSE(file.contains("contentAt"));
            continue;
        }
        EXPECT_FALSE(file.contains("content")) << i;
        EXPECT_EQ(file["contentAt"], json::array({apart.size(), Listed::text(i).size()})) << i;
        apart += Listed::text(i);
    }
    EXPECT_EQ(part.texts, apart);
    // The whole read, asked for without parts, keeps every text in its record.
    const json whole = json::parse(vault::to_json_text(folder(4)->read(0, 4)));
    for (const auto& file : whole["files"]) EXPECT_TRUE(file.contains("content")) << file["path"];
}

TEST(ReadParts, each_part_is_read_when_it_is_asked_for) {
    const auto listed = folder(10);
    vault::ReadParts parts;
    const std::uint64_t id = parsed(parts.start(listed, 4))["readId"];
    using Reads = std::vector<std::pair<std::size_t, std::size_t>>;
    EXPECT_EQ(listed->reads(), (Reads{{0, 4}})) << "the first answer reads its own files only";
    take(parts, id, 4, 3);
    EXPECT_EQ(listed->reads(), (Reads{{0, 4}, {4, 3}}));
}

TEST(ReadParts, a_file_is_handed_out_once_and_a_finished_read_is_let_go) {
    vault::ReadParts parts;
    const std::uint64_t id = parsed(parts.start(folder(6), 2))["readId"];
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
    const auto first = parsed(parts.start(folder(3), 3));
    EXPECT_EQ(first["files"].size(), 3u);
    EXPECT_EQ(first["total"], 3);
    EXPECT_FALSE(parts.take(first["readId"], 0, 3).ok());
    // A first part past the end is the whole folder too.
    EXPECT_EQ(parsed(parts.start(folder(2), 10))["files"].size(), 2u);
}

TEST(ReadParts, reads_left_halfway_are_let_go_when_old_or_too_many) {
    auto now = std::chrono::steady_clock::time_point{};
    vault::ReadParts parts([&] { return now; });
    const std::uint64_t old = parsed(parts.start(folder(4), 1))["readId"];
    now += vault::ReadParts::KEPT_FOR + std::chrono::seconds(1);
    std::vector<std::uint64_t> recent;
    for (std::size_t i = 0; i <= vault::ReadParts::KEPT_READS; ++i) {
        recent.push_back(parsed(parts.start(folder(4), 1))["readId"]);
    }
    EXPECT_FALSE(parts.take(old, 1, 3).ok()) << "a read older than the time kept";
    EXPECT_FALSE(parts.take(recent.front(), 1, 3).ok()) << "the oldest of one read too many";
    for (std::size_t i = 1; i < recent.size(); ++i) {
        EXPECT_EQ(take(parts, recent[i], 1, 3)["files"].size(), 3u) << "read " << i;
    }
}

namespace {

// Jobs handed to the background, run when the test says.
struct Jobs {
    std::vector<std::function<void()>> queued;

    vault::ReadParts::Spawn spawn() {
        return [this](std::function<void()> job) { queued.push_back(std::move(job)); };
    }
    void run() {
        while (!queued.empty()) {
            auto job = std::move(queued.front());
            queued.erase(queued.begin());
            job();
        }
    }
};

using Reads = std::vector<std::pair<std::size_t, std::size_t>>;

}  // namespace

TEST(ReadParts, parts_of_the_size_named_are_read_ahead_a_few_past_those_taken) {
    constexpr std::size_t ahead = vault::ReadParts::PARTS_READ_AHEAD;
    // A first part of 2 files, then parts of 2: two more parts than are read ahead at once.
    const auto listed = folder(2 + 2 * (ahead + 2), {5});
    const auto whole = json::parse(vault::to_json_text(listed->read(0, listed->size())));
    Jobs jobs;
    vault::ReadParts parts({}, jobs.spawn());
    const std::uint64_t id = parsed(parts.start(listed, 2, 2))["readId"];
    Reads reads{{0, listed->size()}, {0, 2}};
    EXPECT_EQ(listed->reads(), reads);

    jobs.run();
    for (std::size_t part = 0; part < ahead; ++part) reads.emplace_back(2 + 2 * part, 2);
    EXPECT_EQ(listed->reads(), reads) << "the first parts after the first, and no more";

    // Taken as read, with its own error line; taking it lets one more part be read.
    const auto second = take(parts, id, 2, 2);
    EXPECT_EQ(paths(second), (std::vector<std::string>{Listed::path(2), Listed::path(3)}));
    EXPECT_EQ(second["errors"], json::array());
    const auto third = take(parts, id, 4, 2);
    EXPECT_EQ(paths(third), (std::vector<std::string>{Listed::path(4)}));
    EXPECT_EQ(third["errors"], json::array({Listed::path(5) + ": Task file is not UTF-8 text"}));
    EXPECT_EQ(listed->reads(), reads) << "nothing read again";
    jobs.run();
    reads.emplace_back(2 + 2 * ahead, 2);
    reads.emplace_back(2 + 2 * (ahead + 1), 2);
    EXPECT_EQ(listed->reads(), reads);

    // The rest, in any order, make up the folder with the first; then the read is let go.
    json files = parsed(vault::PartText{vault::to_json_text(listed->read(0, 2)), ""})["files"];
    for (const auto& file : second["files"]) files.push_back(file);
    for (const auto& file : third["files"]) files.push_back(file);
    std::vector<json> rest;
    for (std::size_t part = ahead + 1; part >= 2; --part) {
        rest.insert(rest.begin(), take(parts, id, 2 + 2 * part, 2)["files"]);
    }
    for (const auto& part : rest) {
        for (const auto& file : part) files.push_back(file);
    }
    EXPECT_EQ(files, whole["files"]);
    EXPECT_FALSE(parts.take(id, 0, 1).ok());
}

TEST(ReadParts, a_part_not_read_ahead_yet_or_another_range_is_read_when_asked_for) {
    const auto listed = folder(12);
    Jobs jobs;  // never run: nothing is read in the background
    vault::ReadParts parts({}, jobs.spawn());
    const std::uint64_t id = parsed(parts.start(listed, 2, 4))["readId"];
    EXPECT_EQ(paths(take(parts, id, 2, 4)).size(), 4u);
    // Not one of the parts named: from the middle of one, and past the end of the last.
    EXPECT_EQ(paths(take(parts, id, 7, 2)).size(), 2u);
    EXPECT_EQ(paths(take(parts, id, 10, 100)).size(), 2u);
    EXPECT_EQ(listed->reads(), (Reads{{0, 2}, {2, 4}, {7, 2}, {10, 100}}));
}

TEST(ReadParts, reading_ahead_stops_once_the_read_is_let_go) {
    auto now = std::chrono::steady_clock::time_point{};
    Jobs jobs;
    vault::ReadParts parts([&] { return now; }, jobs.spawn());
    const auto listed = folder(10);
    parts.start(listed, 2, 2);
    now += vault::ReadParts::KEPT_FOR + std::chrono::seconds(1);
    parts.start(folder(1), 1);  // lets the old read go
    jobs.run();
    EXPECT_EQ(listed->reads(), (Reads{{0, 2}}));
}

namespace {

// A listing whose parts past the first wait at a gate, once they have said they started.
class Gated final : public vault::TaskFileSource {
public:
    std::size_t size() const override { return inner_.size(); }
    std::vector<std::string> listing_errors() const override { return {}; }
    vault::NativeTaskFiles read(std::size_t from, std::size_t count) const override {
        if (from > 0) {
            std::unique_lock guard(lock_);
            ++started_;
            changed_.notify_all();
            changed_.wait(guard, [&] { return open_; });
        }
        return inner_.read(from, count);
    }
    void wait_started(int reads) const {
        std::unique_lock guard(lock_);
        changed_.wait(guard, [&] { return started_ >= reads; });
    }
    void open() const {
        std::lock_guard guard(lock_);
        open_ = true;
        changed_.notify_all();
    }
    Reads reads() const { return inner_.reads(); }

private:
    Listed inner_{6};
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    mutable int started_ = 0;
    mutable bool open_ = false;
};

}  // namespace

TEST(ReadParts, a_part_asked_for_while_it_is_read_ahead_is_waited_for_not_read_twice) {
    const auto listed = std::make_shared<Gated>();
    std::vector<std::thread> threads;
    vault::ReadParts parts({}, [&](std::function<void()> job) { threads.emplace_back(job); });
    const std::uint64_t id = parsed(parts.start(listed, 2, 4))["readId"];
    listed->wait_started(1);  // the part from file 2 is being read ahead
    std::thread asking([&] { EXPECT_EQ(paths(take(parts, id, 2, 4)).size(), 4u); });
    listed->open();
    asking.join();
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(listed->reads(), (Reads{{0, 2}, {2, 4}}));
}

TEST(ReadParts, a_part_whose_reading_ahead_failed_is_read_when_asked_for) {
    // Its first read past the first part fails, as one short of memory would.
    class FailsOnce final : public vault::TaskFileSource {
    public:
        std::size_t size() const override { return inner_.size(); }
        std::vector<std::string> listing_errors() const override { return {}; }
        vault::NativeTaskFiles read(std::size_t from, std::size_t count) const override {
            if (from > 0 && !failed_.exchange(true)) throw std::bad_alloc();
            return inner_.read(from, count);
        }
        Reads reads() const { return inner_.reads(); }

    private:
        Listed inner_{8};
        mutable std::atomic<bool> failed_{false};
    };
    const auto listed = std::make_shared<FailsOnce>();
    Jobs jobs;
    vault::ReadParts parts({}, jobs.spawn());
    const std::uint64_t id = parsed(parts.start(listed, 2, 2))["readId"];
    jobs.run();
    EXPECT_TRUE(jobs.queued.empty());
    // Nothing more was read ahead; each part is read as it is asked for.
    for (std::size_t from : {4, 2, 6})
        EXPECT_EQ(paths(take(parts, id, from, 2)).size(), 2u) << from;
    EXPECT_EQ(listed->reads(), (Reads{{0, 2}, {4, 2}, {2, 2}, {6, 2}}));
}

// A folder's read handed to the page in parts, so the page can start on the first files
// while the rest are still being read. The folder is listed once; each part reads its own
// range of that listing, so together the parts hold every listed file once, in path order.
// A part is read when it is asked for, unless the read was started with the size of the
// parts to come: those are then read and written out in the background, a few ahead of the
// ones taken, so each is ready by the time the page asks for it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/result.h"
#include "vault/read.h"

namespace vault {

inline constexpr std::string_view READ_GONE_SENTENCE =
    "This read of the task folder is no longer kept. Read the folder again.";
inline constexpr std::string_view PART_TAKEN_SENTENCE =
    "These task files of the read were already taken. Read the folder again.";

// A part as the page takes it: its record's JSON text, with the read's id and size and
// each all-ASCII file's text as "contentAt" into `texts` (see to_json_text).
struct PartText {
    std::string json;
    std::string texts;
};

class ReadParts {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // Runs a job in the background (the command runtime's worker pool by default).
    using Spawn = std::function<void(std::function<void()>)>;

    // A read whose parts are not all taken is kept this long, and no more reads than this
    // are kept at once (the oldest goes first): a page that stops halfway, for instance
    // because it was reloaded, leaves no listing (nor its open folder) behind for long.
    static constexpr std::chrono::seconds KEPT_FOR{60};
    static constexpr std::size_t KEPT_READS = 4;
    // How many parts are read ahead of those taken: enough to cover the ones a page has
    // asked for at once, without holding a large folder's every part in memory.
    static constexpr std::size_t PARTS_READ_AHEAD = 8;

    // An empty clock or spawn stands for the default one.
    explicit ReadParts(Clock clock = {}, Spawn spawn = {});

    // Keeps `source` and answers its first `count` files, with the listing's error lines
    // and those of the files read: the whole read's record plus "readId" and "total" (the
    // number of files listed). With `next`, the parts of `next` files that follow the
    // first are read ahead.
    PartText start(std::shared_ptr<const TaskFileSource> source, std::size_t count,
                   std::size_t next = 0);
    // The files from `from` (at most `count`) of a kept read, with the error lines of that
    // range: read now, or as read ahead when the range is one of those parts. Each range is
    // handed out once; the read is let go once all were.
    pm::Result<PartText> take(std::uint64_t read_id, std::size_t from, std::size_t count);

    // The parts read ahead of a read, shared with the background job that reads them.
    struct Ahead;

private:
    struct Kept {
        std::uint64_t id = 0;
        std::chrono::steady_clock::time_point started;
        std::shared_ptr<const TaskFileSource> source;
        std::vector<bool> taken;
        std::shared_ptr<Ahead> ahead;
    };

    // Starts a job that reads the next parts not read yet, when one is due and none runs.
    void read_ahead(const std::shared_ptr<Ahead>& ahead);

    Clock clock_;
    Spawn spawn_;
    std::mutex lock_;
    std::vector<std::unique_ptr<Kept>> kept_;
    std::uint64_t last_id_ = 0;
};

// The app's reads in parts.
ReadParts& read_parts();

}  // namespace vault

#include "vault/read_parts.h"

#include <algorithm>
#include <utility>

#include "runtime/runtime.h"

namespace vault {

namespace {

// The record's text with the read's id and size added at its end.
PartText part_text(const NativeTaskFiles& part, std::uint64_t id, std::size_t total) {
    PartText text;
    text.json = to_json_text(part, &text.texts);
    text.json.pop_back();  // the record's closing brace
    text.json +=
        R"(,"readId":)" + std::to_string(id) + R"(,"total":)" + std::to_string(total) + "}";
    return text;
}

constexpr std::size_t NONE = static_cast<std::size_t>(-1);

}  // namespace

struct ReadParts::Ahead {
    enum class State { Waiting, Reading, Ready, Taken };

    std::shared_ptr<const TaskFileSource> source;
    std::uint64_t id = 0;
    std::size_t total = 0;
    // The parts read ahead start after the first part, `size` files each.
    std::size_t start = 0;
    std::size_t size = 0;

    std::mutex lock;
    std::condition_variable ready;
    std::vector<State> states;
    std::vector<PartText> texts;
    std::size_t taken = 0;
    bool reading = false;
    // Set when reading ahead failed: the parts left are read when asked for.
    bool stopped = false;

    std::size_t from(std::size_t part) const { return start + part * size; }
    std::size_t count(std::size_t part) const { return std::min(size, total - from(part)); }

    // The part that is exactly the range [from, from + count) of the listing, or NONE.
    std::size_t part_of(std::size_t from_file, std::size_t count_files) const {
        if (from_file < start || (from_file - start) % size != 0) return NONE;
        const std::size_t part = (from_file - start) / size;
        if (part >= states.size()) return NONE;
        const std::size_t end = std::min(total, from_file + std::min(count_files, total));
        return end == from_file + count(part) ? part : NONE;
    }

    // The next part to read ahead, or NONE when none is due yet (under the lock).
    std::size_t due() const {
        if (stopped) return NONE;
        const std::size_t until = std::min(states.size(), taken + PARTS_READ_AHEAD);
        for (std::size_t part = 0; part < until; ++part) {
            if (states[part] == State::Waiting) return part;
        }
        return NONE;
    }
};

namespace {

// Reads the parts due one after another, until none is, or the read was let go.
void read_parts_ahead(const std::weak_ptr<ReadParts::Ahead>& weak) {
    using State = ReadParts::Ahead::State;
    for (;;) {
        const std::shared_ptr<ReadParts::Ahead> ahead = weak.lock();
        if (!ahead) return;
        std::size_t part = NONE;
        {
            std::lock_guard guard(ahead->lock);
            part = ahead->due();
            if (part == NONE) {
                ahead->reading = false;
                return;
            }
            ahead->states[part] = State::Reading;
        }
        PartText text;
        try {
            text = part_text(ahead->source->read(ahead->from(part), ahead->count(part)), ahead->id,
                             ahead->total);
        } catch (...) {
            // The part is left to be read when it is asked for, which reports its failure
            // then; nothing more is read ahead.
            {
                std::lock_guard guard(ahead->lock);
                ahead->states[part] = State::Waiting;
                ahead->stopped = true;
                ahead->reading = false;
            }
            ahead->ready.notify_all();
            return;
        }
        {
            std::lock_guard guard(ahead->lock);
            ahead->texts[part] = std::move(text);
            ahead->states[part] = State::Ready;
        }
        ahead->ready.notify_all();
    }
}

}  // namespace

ReadParts::ReadParts(Clock clock, Spawn spawn)
    : clock_(clock ? std::move(clock) : Clock(std::chrono::steady_clock::now)),
      spawn_(spawn ? std::move(spawn)
                   : Spawn([](std::function<void()> job) { runtime::spawn(std::move(job)); })) {}

void ReadParts::read_ahead(const std::shared_ptr<Ahead>& ahead) {
    {
        std::lock_guard guard(ahead->lock);
        if (ahead->reading || ahead->due() == NONE) return;
        ahead->reading = true;
    }
    spawn_([weak = std::weak_ptr<Ahead>(ahead)] { read_parts_ahead(weak); });
}

PartText ReadParts::start(std::shared_ptr<const TaskFileSource> source, std::size_t count,
                          std::size_t next) {
    auto kept = std::make_unique<Kept>();
    kept->started = clock_();
    const std::size_t total = source->size();
    // Not shared yet: the first part is marked before the read is kept.
    kept->taken.assign(total, false);
    std::fill_n(kept->taken.begin(), std::min(count, total), true);
    kept->source = source;
    std::shared_ptr<Ahead> ahead;
    if (next > 0 && count < total) {
        ahead = std::make_shared<Ahead>();
        ahead->source = source;
        ahead->total = total;
        ahead->start = count;
        // A part larger than the rest is the rest.
        ahead->size = std::min(next, total - count);
        const std::size_t parts = (total - count + ahead->size - 1) / ahead->size;
        ahead->states.assign(parts, Ahead::State::Waiting);
        ahead->texts.resize(parts);
        kept->ahead = ahead;
    }
    std::uint64_t id = 0;
    {
        std::lock_guard guard(lock_);
        id = kept->id = ++last_id_;
        if (ahead) ahead->id = id;
        const auto now = kept->started;
        std::erase_if(kept_, [&](const auto& old) { return now - old->started > KEPT_FOR; });
        if (count < total) {
            if (kept_.size() >= KEPT_READS) kept_.erase(kept_.begin());
            kept_.push_back(std::move(kept));
        }
    }
    // Read outside the lock, as every part is, so parts asked together are read side by
    // side. The listing's own lines come first.
    NativeTaskFiles first = source->read(0, count);
    // The parts after it are read while this one is written out and handed over.
    if (ahead) read_ahead(ahead);
    std::vector<std::string> errors = source->listing_errors();
    errors.insert(errors.end(), std::make_move_iterator(first.errors.begin()),
                  std::make_move_iterator(first.errors.end()));
    first.errors = std::move(errors);
    return part_text(first, id, total);
}

pm::Result<PartText> ReadParts::take(std::uint64_t read_id, std::size_t from, std::size_t count) {
    std::shared_ptr<const TaskFileSource> source;
    std::shared_ptr<Ahead> ahead;
    std::size_t total = 0;
    {
        std::lock_guard guard(lock_);
        auto found = std::find_if(kept_.begin(), kept_.end(),
                                  [&](const auto& kept) { return kept->id == read_id; });
        if (found == kept_.end()) return pm::err(std::string(READ_GONE_SENTENCE));
        Kept& kept = **found;
        total = kept.taken.size();
        from = std::min(from, total);
        const auto begin = kept.taken.begin() + static_cast<std::ptrdiff_t>(from);
        const auto end = begin + static_cast<std::ptrdiff_t>(std::min(count, total - from));
        if (std::find(begin, end, true) != end) return pm::err(std::string(PART_TAKEN_SENTENCE));
        std::fill(begin, end, true);
        source = kept.source;
        ahead = kept.ahead;
        // The read is let go once its last range is handed out; the range still being read
        // keeps the listing until it is done.
        if (std::find(kept.taken.begin(), kept.taken.end(), false) == kept.taken.end()) {
            kept_.erase(found);
        }
    }
    // One of the parts read ahead is taken as read, or waited for while it is being read;
    // one whose turn has not come yet is read here, as is any other range.
    if (const std::size_t part = ahead ? ahead->part_of(from, count) : NONE; part != NONE) {
        std::unique_lock guard(ahead->lock);
        auto& state = ahead->states[part];
        ahead->ready.wait(guard, [&] { return state != Ahead::State::Reading; });
        const bool read = state == Ahead::State::Ready;
        state = Ahead::State::Taken;
        ++ahead->taken;
        PartText text = std::move(ahead->texts[part]);
        guard.unlock();
        read_ahead(ahead);
        if (read) return text;
    }
    return part_text(source->read(from, count), read_id, total);
}

ReadParts& read_parts() {
    static ReadParts parts;
    return parts;
}

}  // namespace vault

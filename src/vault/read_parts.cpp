#include "vault/read_parts.h"

#include <algorithm>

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

}  // namespace

PartText ReadParts::start(std::shared_ptr<const TaskFileSource> source, std::size_t count) {
    auto kept = std::make_unique<Kept>();
    kept->started = clock_();
    const std::size_t total = source->size();
    // Not shared yet: the first part is marked before the read is kept.
    kept->taken.assign(total, false);
    std::fill_n(kept->taken.begin(), std::min(count, total), true);
    kept->source = source;
    std::uint64_t id = 0;
    {
        std::lock_guard guard(lock_);
        id = kept->id = ++last_id_;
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
    std::vector<std::string> errors = source->listing_errors();
    errors.insert(errors.end(), std::make_move_iterator(first.errors.begin()),
                  std::make_move_iterator(first.errors.end()));
    first.errors = std::move(errors);
    return part_text(first, id, total);
}

pm::Result<PartText> ReadParts::take(std::uint64_t read_id, std::size_t from, std::size_t count) {
    std::shared_ptr<const TaskFileSource> source;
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
        // The read is let go once its last range is handed out; the range still being read
        // keeps the listing until it is done.
        if (std::find(kept.taken.begin(), kept.taken.end(), false) == kept.taken.end()) {
            kept_.erase(found);
        }
    }
    return part_text(source->read(from, count), read_id, total);
}

ReadParts& read_parts() {
    static ReadParts parts;
    return parts;
}

}  // namespace vault

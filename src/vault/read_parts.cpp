#include "vault/read_parts.h"

#include <algorithm>

namespace vault {

namespace {

// The record's text with the read's id and size added at its end.
std::string part_text(const NativeTaskFiles& part, std::uint64_t id, std::size_t total) {
    std::string text = to_json_text(part);
    text.pop_back();  // the record's closing brace
    text += R"(,"readId":)" + std::to_string(id) + R"(,"total":)" + std::to_string(total) + "}";
    return text;
}

}  // namespace

NativeTaskFiles ReadParts::cut(Kept& kept, std::size_t from, std::size_t count) {
    NativeTaskFiles part;
    const std::size_t end = from + std::min(count, kept.files.size() - from);
    part.files.reserve(end - from);
    for (std::size_t i = from; i < end; ++i) {
        part.files.push_back(std::move(kept.files[i]));
        kept.taken[i] = true;
    }
    kept.left -= end - from;
    return part;
}

std::string ReadParts::start(NativeTaskFiles files, std::size_t count) {
    auto kept = std::make_unique<Kept>();
    kept->started = clock_();
    kept->left = files.files.size();
    kept->taken.assign(files.files.size(), false);
    kept->files = std::move(files.files);
    const std::size_t total = kept->files.size();
    // Not shared yet: the first part is cut before the read is kept.
    NativeTaskFiles first = cut(*kept, 0, count);
    first.errors = std::move(files.errors);
    std::uint64_t id = 0;
    {
        std::lock_guard guard(lock_);
        id = kept->id = ++last_id_;
        const auto now = kept->started;
        std::erase_if(kept_, [&](const auto& old) { return now - old->started > KEPT_FOR; });
        if (kept->left > 0) {
            if (kept_.size() >= KEPT_READS) kept_.erase(kept_.begin());
            kept_.push_back(std::move(kept));
        }
    }
    // Written outside the lock, so parts asked together are written side by side.
    return part_text(first, id, total);
}

pm::Result<std::string> ReadParts::take(std::uint64_t read_id, std::size_t from,
                                        std::size_t count) {
    NativeTaskFiles part;
    std::size_t total = 0;
    {
        std::lock_guard guard(lock_);
        auto found = std::find_if(kept_.begin(), kept_.end(),
                                  [&](const auto& kept) { return kept->id == read_id; });
        if (found == kept_.end()) return pm::err(std::string(READ_GONE_SENTENCE));
        Kept& kept = **found;
        total = kept.files.size();
        from = std::min(from, total);
        const std::size_t end = from + std::min(count, total - from);
        if (std::any_of(kept.taken.begin() + static_cast<std::ptrdiff_t>(from),
                        kept.taken.begin() + static_cast<std::ptrdiff_t>(end),
                        [](bool taken) { return taken; })) {
            return pm::err(std::string(PART_TAKEN_SENTENCE));
        }
        part = cut(kept, from, count);
        if (kept.left == 0) kept_.erase(found);
    }
    return part_text(part, read_id, total);
}

ReadParts& read_parts() {
    static ReadParts parts;
    return parts;
}

}  // namespace vault

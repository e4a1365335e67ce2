// The vault folder watcher: tells the page through `vault-changed` that task files
// changed outside the app.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/result.h"

namespace vault {

namespace fs = std::filesystem;

// A path is delivered once this long passed without another change to it.
inline constexpr std::chrono::milliseconds WATCH_DEBOUNCE{500};

// One delivery: the changed paths relative to the vault root ("/"-separated, as the
// file system spells them), and whether the system dropped events because its queue
// overflowed (then anything may have changed).
struct WatchBatch {
    std::vector<std::string> paths;
    bool overflow = false;
};

// Whether a batch tells of a task-file change: an overflow, or a `.md` path (any letter
// case) that is neither a conflict or displaced copy nor inside the vault's metadata
// folder. Only components inside the vault are looked at.
bool counts_as_change(const WatchBatch& batch);

// A recursive inotify watch over one folder, with its own thread delivering debounced
// batches. Destroying it stops the thread.
class Watcher {
public:
    using OnBatch = std::function<void(const WatchBatch&)>;

    // Fails with "start vault watcher: …" or "watch {root}: …".
    static pm::Result<std::unique_ptr<Watcher>> start(const fs::path& root, OnBatch on_batch);
    ~Watcher();
    Watcher(const Watcher&) = delete;
    Watcher& operator=(const Watcher&) = delete;

    struct State;

private:
    explicit Watcher(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

// Watches `root` (an existing folder) in place of the folder watched before, emitting
// `vault-changed` at most once per batch. A failure keeps the previous watcher.
pm::Status watch(const fs::path& root);

}  // namespace vault

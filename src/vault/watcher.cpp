/*
 * Turns the inotify events of a folder tree into debounced batches of changed paths, and a batch
 * that concerns task files into one page event. A thread loops in run: it polls, take_events
 * stamps each changed path in pending, and deliver_due hands over the paths that have gone quiet.
 * start watches the whole tree before that thread exists; from then on only the thread touches
 * folders and pending, so they need no lock. The destructor wakes the loop through an eventfd and
 * joins it. watch keeps one watcher for the process in a slot under a mutex.
 */
#include "vault/watcher.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "app_shell/window.h"
#include "core/utf8.h"
#include "vault/file_io.h"
#include "vault/paths.h"
#include "vault/text.h"

namespace vault {

namespace {

using Clock = std::chrono::steady_clock;

// Due paths are gathered on this tick, so files changed together leave in one batch.
constexpr auto TICK = WATCH_DEBOUNCE / 4;

// The last two are flags, not events: IN_EXCL_UNLINK silences files unlinked but still open, and
// IN_ONLYDIR makes the add fail with ENOTDIR when the path is not a folder.
constexpr std::uint32_t EVENTS = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB |
                                 IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                                 IN_EXCL_UNLINK | IN_ONLYDIR;

std::string join(const std::string& folder, std::string_view name) {
    if (folder.empty()) return std::string(name);
    if (name.empty()) return folder;
    return folder + "/" + std::string(name);
}

bool is_task_change(std::string_view relative) {
    // Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole path is the name.
    std::string_view name = relative.substr(relative.rfind('/') + 1);
    auto extension = file_extension(fs::path(std::string(name)));
    if (!extension || !equals_ascii_ci(*extension, "md")) return false;
    if (utf8::valid(name) && name.find(".conflict-") != std::string_view::npos) return false;
    std::size_t start = 0;
    while (start <= relative.size()) {
        std::size_t end = relative.find('/', start);
        if (end == std::string_view::npos) end = relative.size();
        if (equals_ascii_ci(relative.substr(start, end - start), ".priomark")) return false;
        start = end + 1;
    }
    return true;
}

}  // namespace

bool counts_as_change(const WatchBatch& batch) {
    if (batch.overflow) return true;
    for (const auto& path : batch.paths) {
        if (is_task_change(path)) return true;
    }
    return false;
}

struct Watcher::State {
    fs::path root;
    // Called on the watcher's own thread, so it must not destroy the watcher: the destructor would
    // join the thread it runs on.
    OnBatch on_batch;
    io::Fd inotify;
    io::Fd wake;
    std::thread thread;
    // Watched folders by watch descriptor, relative to the root ("" for the root).
    std::unordered_map<int, std::string> folders;
    // The last change of each path not delivered yet; a new event restarts the wait, so a file
    // written steadily is held until it rests.
    std::map<std::string, Clock::time_point> pending;
    std::optional<Clock::time_point> overflow;

    fs::path absolute(const std::string& relative) const {
        return relative.empty() ? root : root / relative;
    }

    // Watches `relative` and every folder below it, links not followed. With `report`,
    // the files found are recorded as changed: they may have been made before the
    // folder was watched. Returns 0 or the errno that stops watching.
    int add_tree(const std::string& relative, bool report, Clock::time_point now) {
        fs::path path = absolute(relative);
        // The root may itself be a link; below it links are refused, so none can lead the walk
        // into a cycle.
        std::uint32_t mask = EVENTS | (relative.empty() ? 0 : IN_DONT_FOLLOW);
        int wd = inotify_add_watch(inotify.get(), path.c_str(), mask);
        if (wd < 0) {
            int code = errno;
            // Gone again, replaced by a file or a link, or closed to us: nothing to watch.
            bool skip = code == ENOENT || code == ENOTDIR || code == EACCES || code == ELOOP;
            // A failure at the root always counts. Below it, an error such as ENOSPC, the watch
            // limit reached, ends the whole walk.
            return relative.empty() || !skip ? code : 0;
        }
        // A folder already watched gets the same descriptor again, so a second walk only refreshes
        // its name. The watch is set before the folder is listed, so a file made in between still
        // raises an event.
        folders[wd] = relative;
        io::Dir dir(opendir(path.c_str()));
        if (!dir.get()) return 0;
        while (dirent* entry = readdir(dir.get())) {
            std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            struct stat st;
            if (fstatat(dirfd(dir.get()), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
            std::string child = join(relative, name);
            if (S_ISDIR(st.st_mode)) {
                if (int code = add_tree(child, report, now)) return code;
            } else if (report) {
                pending[child] = now;
            }
        }
        return 0;
    }

    // Stops watching a folder moved away and everything below it; a move inside the
    // vault watches it again under its new name.
    void forget_tree(const std::string& relative) {
        for (auto it = folders.begin(); it != folders.end();) {
            const std::string& folder = it->second;
            // The slash test keeps siblings apart: forgetting "a" drops "a" and "a/b" but not
            // "ab".
            bool below = folder == relative || (folder.size() > relative.size() &&
                                                folder.compare(0, relative.size(), relative) == 0 &&
                                                folder[relative.size()] == '/');
            if (below) {
                inotify_rm_watch(inotify.get(), it->first);
                it = folders.erase(it);
            } else {
                ++it;
            }
        }
    }

    void take_events(Clock::time_point now) {
        alignas(inotify_event) char buffer[64 * 1024];
        while (true) {
            ssize_t n = read(inotify.get(), buffer, sizeof buffer);
            // The descriptor is non-blocking: an empty queue ends the loop with EAGAIN instead of
            // holding up delivery.
            if (n <= 0) return;
            for (char* p = buffer; p < buffer + n;) {
                auto* event = reinterpret_cast<inotify_event*>(p);
                p += sizeof(inotify_event) + event->len;
                take(*event, now);
            }
        }
    }

    void take(const inotify_event& event, Clock::time_point now) {
        if (event.mask & IN_Q_OVERFLOW) {
            // Events were lost: report a change, and watch any folder made meanwhile.
            overflow = now;
            add_tree("", false, now);
            return;
        }
        auto it = folders.find(event.wd);
        // Events queued before forget_tree dropped a folder can still arrive, as does the
        // IN_IGNORED that removing its watch raises.
        if (it == folders.end()) return;
        if (event.mask & IN_IGNORED) {
            folders.erase(it);
            return;
        }
        std::string relative = join(it->second, event.len ? std::string_view(event.name) : "");
        pending[relative] = now;
        if (!(event.mask & IN_ISDIR) || !event.len) return;
        // Renaming "a" to "b" forgets "a" and all below it, then watches "b" afresh. The files
        // inside raise no events of their own, which is why add_tree reports them.
        if (event.mask & IN_MOVED_FROM) forget_tree(relative);
        if (event.mask & (IN_CREATE | IN_MOVED_TO)) add_tree(relative, true, now);
    }

    void deliver_due(Clock::time_point now) {
        WatchBatch batch;
        for (auto it = pending.begin(); it != pending.end();) {
            // With a wait of 500 ms, a file changed at 0 and again at 300 ms leaves on the first
            // pass at or after 800 ms.
            if (now - it->second >= WATCH_DEBOUNCE) {
                batch.paths.push_back(it->first);
                it = pending.erase(it);
            } else {
                ++it;
            }
        }
        if (overflow && now - *overflow >= WATCH_DEBOUNCE) {
            batch.overflow = true;
            overflow.reset();
        }
        if (!batch.paths.empty() || batch.overflow) on_batch(batch);
    }

    void run() {
        while (true) {
            pollfd fds[2] = {{inotify.get(), POLLIN, 0}, {wake.get(), POLLIN, 0}};
            bool waiting = !pending.empty() || overflow;
            // With nothing pending the thread sleeps until an event or the wake; otherwise it
            // wakes every 125 ms to look for due paths.
            int timeout = waiting ? static_cast<int>(TICK.count()) : -1;
            if (poll(fds, 2, timeout) < 0 && errno != EINTR) return;
            // Stopping comes before delivery, so paths still pending are dropped. After EINTR both
            // revents are still zero and the pass only delivers what is due.
            if (fds[1].revents) return;
            auto now = Clock::now();
            if (fds[0].revents & POLLIN) take_events(now);
            deliver_due(now);
        }
    }
};

Watcher::Watcher(std::unique_ptr<State> state) : state_(std::move(state)) {}

Watcher::~Watcher() {
    std::uint64_t one = 1;
    if (::write(state_->wake.get(), &one, sizeof one) < 0) {
        // An eventfd write fails only when its counter would overflow; the thread is
        // then already woken.
    }
    if (state_->thread.joinable()) state_->thread.join();
}

pm::Result<std::unique_ptr<Watcher>> Watcher::start(const fs::path& root, OnBatch on_batch) {
    auto state = std::make_unique<State>();
    state->root = root;
    state->on_batch = std::move(on_batch);
    state->inotify = io::Fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!state->inotify) return pm::err("start vault watcher: " + io::os_error(errno));
    state->wake = io::Fd(eventfd(0, EFD_CLOEXEC));
    if (!state->wake) return pm::err("start vault watcher: " + io::os_error(errno));
    if (int code = state->add_tree("", false, Clock::now())) {
        return pm::err("watch " + io::text(root) + ": " + io::os_error(code));
    }
    // A plain pointer is enough: State keeps its address when its owner moves into the Watcher,
    // whose destructor joins the thread before State is freed.
    State* running = state.get();
    state->thread = std::thread([running] { running->run(); });
    return std::unique_ptr<Watcher>(new Watcher(std::move(state)));
}

namespace {
std::mutex SLOT_LOCK;
std::unique_ptr<Watcher> WATCHER;
}  // namespace

pm::Status watch(const fs::path& root) {
    TRY(existing_root(root));
    // Built before the slot is touched, so a failure returns with the old watcher still running.
    // Until the swap both may run, and one change may be announced twice.
    auto watcher = TRY(Watcher::start(root, [](const WatchBatch& batch) {
        if (counts_as_change(batch)) app_shell::emit_event("vault-changed");
    }));
    std::lock_guard lock(SLOT_LOCK);
    // The replaced watcher stops here, under the lock, so the last call wins.
    WATCHER = std::move(watcher);
    return pm::ok();
}

}  // namespace vault

/*
 * Runs jobs on two lanes that share one count of unfinished work. Pooled jobs pass through a
 * locked queue to detached workers, while a long-wait job gets a detached thread of its own and
 * only reports its start and end to the pool. The count rises before a job can run and falls after
 * it returns, so waiting for zero covers both lanes.
 */
#include "runtime/runtime.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace runtime {

namespace {

class Pool {
public:
    Pool() {
        // The library may report 0 when the core count is unknown; the maximum still gives four
        // workers.
        unsigned count = std::max(4u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < count; ++i) {
            std::thread([this] { work(); }).detach();
        }
    }

    void push(Job job) {
        {
            std::lock_guard lock(mutex_);
            queue_.push_back(std::move(job));
            ++pending_;
        }
        wake_.notify_one();
    }

    void begin_blocking() {
        std::lock_guard lock(mutex_);
        // Counted in the caller's thread, before the new thread exists, so a drain right after the
        // call cannot miss the job.
        ++pending_;
    }

    void finish() {
        std::lock_guard lock(mutex_);
        if (--pending_ == 0) idle_.notify_all();
    }

    // Calling this from inside a job would wait forever, because that job's own count is still
    // held.
    void drain() {
        std::unique_lock lock(mutex_);
        idle_.wait(lock, [this] { return pending_ == 0; });
    }

private:
    void work() {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex_);
                wake_.wait(lock, [this] { return !queue_.empty(); });
                job = std::move(queue_.front());
                queue_.pop_front();
            }
            // Runs without the lock, so other workers can take jobs meanwhile.
            run(job);
            finish();
        }
    }

public:
    static void run(Job& job) {
        // A job that throws must not take the process down with it; the dispatcher
        // already turns a body's exception into a reply.
        try {
            job();
        } catch (...) {
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<Job> queue_;
    long pending_ = 0;
};

Pool& pool() {
    // Leaked on purpose: detached workers may still touch it while the process exits.
    static Pool* instance = new Pool();
    return *instance;
}

}  // namespace

void spawn(Job job) {
    pool().push(std::move(job));
}

void spawn_blocking(Job job) {
    Pool& p = pool();
    p.begin_blocking();
    std::thread([job = std::move(job), &p]() mutable {
        Pool::run(job);
        p.finish();
    }).detach();
}

void drain_for_tests() {
    pool().drain();
}

}  // namespace runtime

// The asynchronous runtime for command bodies.
//
// Two lanes: a fixed pool of workers for short blocking work such as file access, and
// a lane for long waits (dialogs, network, child processes) that gives every job its
// own thread, so a 300-second wait never holds a worker that vault commands need.
#pragma once

#include <functional>

namespace runtime {

using Job = std::function<void()>;

// Queues `job` on the worker pool. Jobs start in queue order; several run at once.
void spawn(Job job);

// Starts `job` on the long-wait lane at once.
void spawn_blocking(Job job);

// Waits until every queued and running job of both lanes has finished (tests only).
void drain_for_tests();

}  // namespace runtime

// Hops work onto the GTK main thread.
#pragma once

#include <functional>

namespace host {

// Runs `fn` on the main loop's thread, soon; safe to call from any thread.
void post_to_main(std::function<void()> fn);

}  // namespace host

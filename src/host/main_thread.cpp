/*
 * Boxes a callable on the heap, since a GLib callback carries only one pointer, and frees it
 * through the destroy notify after its single run.
 */
#include "host/main_thread.h"

#include <glib.h>

namespace host {

void post_to_main(std::function<void()> fn) {
    auto* boxed = new std::function<void()>(std::move(fn));
    // A caller that already owns the default context gets `fn` run before this returns.
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

}  // namespace host

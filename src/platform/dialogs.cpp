/*
 * Holds the process-wide dialogs pointer atomically, without owning the object behind it.
 */
#include "platform/dialogs.h"

#include <atomic>

namespace platform {

namespace {
std::atomic<Dialogs*> DIALOGS{nullptr};
}

void set_dialogs(Dialogs* d) {
    DIALOGS.store(d);
}
Dialogs* dialogs() {
    return DIALOGS.load();
}

}  // namespace platform

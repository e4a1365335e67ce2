#include "commands/table.h"

namespace ai {

void register_commands(commands::Table&) {}

}  // namespace ai

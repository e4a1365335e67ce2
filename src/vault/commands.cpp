#include "commands/table.h"

namespace vault {

void register_commands(commands::Table&) {}

}  // namespace vault

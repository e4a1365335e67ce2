// Registration of every subsystem's commands into one table.
#pragma once

#include "commands/dispatcher.h"

namespace commands {

// The window, log and other start-up commands.
void register_app_commands(Table& table);

}  // namespace commands

namespace vault {
void register_commands(commands::Table& table);
}

namespace ai {
void register_commands(commands::Table& table);
}

namespace app_shell {
// The desktop shell's commands: quit, tray, Quick Add, login item, reminders, voice.
void register_commands(commands::Table& table);
}

namespace pro {
// The hosted-service account commands.
void register_commands(commands::Table& table);
}

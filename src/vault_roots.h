// The registry of folders the user has allowed as vaults.
#pragma once

#include <filesystem>

namespace vault_roots {

// Loads the registry from `file` (vault-roots.json). Never fails.
void init(const std::filesystem::path& file);

}  // namespace vault_roots

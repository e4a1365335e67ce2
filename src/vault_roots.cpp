#include "vault_roots.h"

namespace vault_roots {

void init(const std::filesystem::path&) {}

}  // namespace vault_roots

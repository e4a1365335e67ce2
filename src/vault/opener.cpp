#include "vault/opener.h"

#include "process.h"

namespace vault {

pm::Status open_file_manager(const std::filesystem::path& path) {
    auto started = process::spawn_detached({"xdg-open", path.string()});
    if (!started.ok()) return pm::err("open " + path.string() + ": " + started.error());
    return pm::ok();
}

}  // namespace vault

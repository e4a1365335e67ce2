#include "vault/export.h"

#include <unistd.h>

#include "vault/file_io.h"
#include "vault/paths.h"
#include "vault/text.h"
#include "vault/write.h"

namespace vault {

bool is_export_format(std::string_view format) {
    return format == "csv" || format == "json";
}

pm::Status write_export(const std::filesystem::path& destination, std::string_view content) {
    if (!destination.is_absolute()) return pm::err("Export path must be absolute.");
    if (!is_export_format(ascii_lower(file_extension(destination).value_or(""))))
        return pm::err(std::string(EXPORT_TYPE_SENTENCE));

    std::filesystem::path temp = temporary_sibling_path(destination);
    // Flushed before the rename, so a crash cannot leave an empty file in place of the
    // export it replaced.
    if (int code = io::write_new_file(temp, content)) {
        return pm::err("write " + io::text(temp) + ": " + io::os_error(code));
    }
    if (int code = io::rename_file(temp, destination)) {
        ::unlink(temp.c_str());
        return pm::err("save " + io::text(destination) + ": " + io::os_error(code));
    }
    io::sync_dir(destination.parent_path());
    return pm::ok();
}

}  // namespace vault

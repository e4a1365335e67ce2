/*
 * Refuses an export path that is relative or of another type before handing it to replace_file, so
 * a refusal writes nothing.
 */
#include "vault/export.h"

#include "vault/paths.h"
#include "vault/text.h"
#include "vault/write.h"

namespace vault {

bool is_export_format(std::string_view format) {
    return format == "csv" || format == "json";
}

pm::Status write_export(const std::filesystem::path& destination, std::string_view content) {
    if (!destination.is_absolute()) return pm::err("Export path must be absolute.");
    // A missing extension becomes "", which matches no format.
    if (!is_export_format(ascii_lower(file_extension(destination).value_or(""))))
        return pm::err(std::string(EXPORT_TYPE_SENTENCE));
    return replace_file(destination, content);
}

}  // namespace vault

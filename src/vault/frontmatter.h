// The frontmatter of a task file in its plain form, read while the file is read, so the
// page gets the key map of most files ready-made instead of reading each text itself.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace vault {

// The key map of `content`'s frontmatter as JSON text, when the frontmatter is in the plain
// form that the app writes and most tools do: key lines at the margin with one-line values,
// and keys without a value that open a map or a list one level deeper, whose lines are
// indented by two more blanks: a map's are key lines of the same kind, a list's are items
// with one-line values. It is exactly the map the page's reader gives for that text
// (key order, numbers, texts). Anything else gives none, and so does a value the page reads
// by rules of its own (a decimal fraction, a number written with leading zeros); the page
// then reads the text itself.
//
// Given `body_at`, it is set to where the text after the frontmatter starts when the
// frontmatter is, line for line, what the page's writer writes for that map (so the page
// can write it again from the map alone), and to 0 when not.
std::optional<std::string> plain_frontmatter_json(std::string_view content,
                                                  std::size_t* body_at = nullptr);

// Appends the values of a key map that plain_frontmatter_json gave to `out`, as one JSON
// list, when the map has exactly the keys the app writes a new task file with, in that
// order, and so has its "ai" map; the list's last item, the "ai" map's, is then the list of
// that map's values. The page knows those keys, so a folder of the app's own files need not
// carry them once a file. For any other map it appends nothing and answers false.
bool append_written_values(std::string& out, std::string_view map_json);

}  // namespace vault

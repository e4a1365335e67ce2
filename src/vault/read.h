// Reading task files and conflict copies.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace vault {

namespace fs = std::filesystem;

// Larger task files are reported, not read.
inline constexpr std::size_t TASK_FILE_LIMIT = 1'048'576;

inline constexpr std::string_view TOO_LARGE_SENTENCE =
    "Task file is larger than 1 MB, so the app leaves it unchanged.";
inline constexpr std::string_view NOT_UTF8_SENTENCE =
    "Task file is not UTF-8 text, so the app leaves it unchanged. Save it as UTF-8 to open it.";
inline constexpr std::string_view CONFLICT_MARKERS_SENTENCE =
    "Task file holds unresolved merge-conflict markers, so the app leaves it unchanged. "
    "Resolve the conflict in the file to open it.";

struct NativeTaskFile {
    std::string path;
    std::string content;
    std::uint64_t mtime_ms = 0;
    std::string content_hash;
    // The JSON text of the frontmatter's key map, when it was read with the file (see
    // plain_frontmatter_json); empty when not.
    std::string frontmatter;
    // Where the text after the frontmatter starts in `content`, when the frontmatter is
    // written exactly as the page writes `frontmatter`; 0 when not.
    std::size_t body_at = 0;
};

struct NativeTaskFiles {
    std::vector<NativeTaskFile> files;
    std::vector<std::string> errors;
};

// The record as JSON text, keys in field order: {"files":[{"path","content","mtimeMs",
// "contentHash"[,"frontmatter"|"frontmatterValues"[,"bodyOnly"]]},...],"errors":[...]}.
// Written straight from the fields, without a tree of copies first: a folder's read holds
// every task file.
//
// A file with a `body_at` has "bodyOnly":true, and its text is the part from there on: the
// page writes its frontmatter again from the map, so the text it would rebuild is not sent.
// Such a file's map, when it has the keys of a new task file in their order, goes as
// "frontmatterValues" (see append_written_values): the page puts the keys back.
//
// Given `texts`, a file whose text is all ASCII has "contentAt":[start,length] in place of
// "content", and its text is appended to `texts`: the page then takes each such text as a
// slice of one string, rather than as a JSON string of its own to unescape and copy.
std::string to_json_text(const NativeTaskFiles& files, std::string* texts = nullptr);

// SHA-256 as 64 lowercase hexadecimal digits.
std::string sha256_hex(std::string_view bytes);

// Every task file under `Tasks` and `Archive`, conflict copies left out.
pm::Result<NativeTaskFiles> read_markdown_files(const fs::path& root);

// Task files read a range at a time, in path order.
class TaskFileSource {
public:
    virtual ~TaskFileSource() = default;
    // The number of files listed: the ranges are taken from these.
    virtual std::size_t size() const = 0;
    // A line for each folder that could not be listed, in the order they were met.
    virtual std::vector<std::string> listing_errors() const = 0;
    // The files [from, from + count) of the listing, read now, with the frontmatter of
    // those in the plain form read too; a file that cannot be read gives an error line
    // instead, and one gone or replaced by a link is left out. Safe to call from several
    // threads at once.
    virtual NativeTaskFiles read(std::size_t from, std::size_t count) const = 0;
};

// The task files under `Tasks` and `Archive` (conflict copies left out), listed and sorted
// by path now and read a range at a time later, so the first files can go out before the
// rest of the folder is read. Only the root stays open meanwhile: each range opens the
// folders it needs by name beneath it, never through a link.
class TaskFileList final : public TaskFileSource {
public:
    static pm::Result<std::unique_ptr<TaskFileList>> list(const fs::path& root);
    ~TaskFileList() override;

    std::size_t size() const override;
    std::vector<std::string> listing_errors() const override;
    NativeTaskFiles read(std::size_t from, std::size_t count) const override;

    struct State;

private:
    explicit TaskFileList(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};
// Only the conflict (and displaced) copies under `Tasks` and `Archive`.
pm::Result<NativeTaskFiles> list_conflict_copies(const fs::path& root);

}  // namespace vault

/*
 * Writes small files, folders and links into a test vault and checks what the reader makes of
 * them: files sorted by path with content, hash and time, and error lines for those it refuses. A
 * vault can be read in one go, or listed first and then read in ranges of that listing, and both
 * ways must agree. The later tests build the same record by hand and check its JSON text, where a
 * file goes out whole or as its body with the frontmatter beside it, and where the contents can be
 * collected apart from the record.
 */
#include "vault/read.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include "commands/dispatcher.h"
#include "vault/frontmatter.h"
#include "vault/part_files.h"
#include "vault/vault_fixture.h"

using vault_test::VaultTest;
namespace fs = std::filesystem;

namespace {

class ReadTaskFiles : public VaultTest {
protected:
    // A failed read is recorded as a test failure and an empty record is returned, so the calling
    // test still runs its remaining checks instead of stopping here.
    vault::NativeTaskFiles read() {
        auto out = vault::read_markdown_files(root());
        EXPECT_TRUE(out.ok()) << (out.ok() ? "" : out.error());
        return out.ok() ? out.value() : vault::NativeTaskFiles{};
    }
    // Keeps the order of the record and does not sort, so comparing with a literal list checks the
    // reader's ordering as well as its selection.
    static std::vector<std::string> paths(const vault::NativeTaskFiles& files) {
        std::vector<std::string> out;
        for (const auto& f : files.files) out.push_back(f.path);
        return out;
    }
};

}  // namespace

// Other tests use sha256_hex itself to compute the hash they expect, so this one ties it to
// digests written out in full.
TEST(Sha256, is_lowercase_hex_of_the_exact_bytes) {
    EXPECT_EQ(vault::sha256_hex(""),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(vault::sha256_hex("abc"),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST_F(ReadTaskFiles, an_empty_vault_gives_nothing) {
    auto files = read();
    EXPECT_TRUE(files.files.empty());
    EXPECT_TRUE(files.errors.empty());
}

TEST_F(ReadTaskFiles, files_are_sorted_by_path_with_hash_and_time) {
    put("Tasks/completed/2024-01/a.md", "c");
    put("Tasks/active/b.md", "\xEF\xBB\xBFwith mark");
    put("Archive/z.md", "z");
    put("Tasks/.old/x.md", "hidden folder");
    // The first entry is the access time and the second the modification time. Their nanoseconds
    // differ so that a mix-up would show as 123 instead of 987 in the milliseconds.
    struct timespec times[2] = {{1700000000, 123456789}, {1700000000, 987654321}};
    utimensat(AT_FDCWD, (root() / "Archive/z.md").c_str(), times, 0);

    auto files = read();
    // The dot sorts before letters, which puts the hidden folder ahead of active. Hidden folders
    // are walked, although hidden files are skipped.
    EXPECT_EQ(paths(files),
              (std::vector<std::string>{"Archive/z.md", "Tasks/.old/x.md", "Tasks/active/b.md",
                                        "Tasks/completed/2024-01/a.md"}));
    // 1700000000 s and 987654321 ns give 1700000000000 + 987 ms; the rest of the nanoseconds is
    // cut off, not rounded up.
    EXPECT_EQ(files.files[0].mtime_ms, 1700000000987u);
    // The byte order mark stays in the content and counts towards the hash, so the hash is that of
    // the bytes on disk.
    EXPECT_EQ(files.files[2].content, "\xEF\xBB\xBFwith mark");
    EXPECT_EQ(files.files[2].content_hash, vault::sha256_hex("\xEF\xBB\xBFwith mark"));
    EXPECT_TRUE(files.errors.empty());
}

TEST_F(ReadTaskFiles, names_outside_the_rules_are_skipped_silently) {
    // The extension must be lower-case and come last, a leading dot hides a file, and a name that
    // is not valid UTF-8 cannot be reported as a path.
    for (std::string name : {"x.MD", ".hidden.md", "x.md.tmp", "md", "bad\xff.md"}) {
        put("Tasks/" + name, "x");
    }
    put("Tasks/x.conflict-1.md", "copy");
    put("Tasks/x.md", "task");
    EXPECT_EQ(paths(read()), std::vector<std::string>{"Tasks/x.md"});

    // Conflict copies are left out of the normal read but can be fetched through their own
    // listing, which returns the same kind of record.
    auto copies = vault::list_conflict_copies(root());
    ASSERT_TRUE(copies.ok());
    EXPECT_EQ(paths(copies.value()), std::vector<std::string>{"Tasks/x.conflict-1.md"});
}

TEST_F(ReadTaskFiles, size_and_encoding_limits_give_error_lines) {
    // The limit is inclusive: a file of exactly TASK_FILE_LIMIT bytes is read, and one byte more
    // turns it into an error line.
    put("Tasks/exact.md", std::string(vault::TASK_FILE_LIMIT, 'a'));
    put("Tasks/over.md", std::string(vault::TASK_FILE_LIMIT + 1, 'a'));
    // In UTF-8 the byte 0xE9 opens a three-byte sequence, and here the file ends right after it,
    // so the text is invalid.
    put("Tasks/latin1.md", "caf\xe9");
    auto files = read();
    EXPECT_EQ(paths(files), std::vector<std::string>{"Tasks/exact.md"});
    std::vector<std::string> errors = files.errors;
    // Error lines come in the order of the folder walk, which the file system decides, so they are
    // sorted before comparing.
    std::sort(errors.begin(), errors.end());
    EXPECT_EQ(errors, (std::vector<std::string>{
                          "Tasks/latin1.md: Task file is not UTF-8 text, so the app leaves it "
                          "unchanged. Save it as UTF-8 to open it.",
                          "Tasks/over.md: Task file is larger than 1 MB, so the app leaves it "
                          "unchanged."}));
}

TEST_F(ReadTaskFiles, links_fifos_and_folders_that_are_not_utf8_are_not_read) {
    put("Tasks/active/real.md", "r");
    vault_test::put(outside() / "secret.md", "secret");
    // A link is skipped even when its target is a regular task file inside the vault; otherwise
    // the same task would show up under two paths.
    fs::create_symlink(root() / "Tasks/active/real.md", root() / "Tasks/active/link.md");
    fs::create_symlink(outside() / "secret.md", root() / "Tasks/active/out.md");
    fs::create_directory_symlink(outside(), root() / "Tasks/linked");
    // Opening a FIFO for reading normally blocks until a writer appears, so a reader that opened
    // it like a file would hang here.
    ASSERT_EQ(mkfifo((root() / "Tasks/active/pipe.md").c_str(), 0644), 0);
    // Its file would otherwise show as Tasks/x.md and clash with a real one.
    put("Tasks/bad\xff/x.md", "lost in the parent");
    auto files = read();
    EXPECT_EQ(paths(files), std::vector<std::string>{"Tasks/active/real.md"});
    EXPECT_TRUE(files.errors.empty());
}

TEST_F(ReadTaskFiles, a_tasks_file_and_an_unreadable_folder_give_one_line_each) {
    // Puts a regular file where the reader expects a folder. That costs one error line for Tasks,
    // while Archive is still read.
    put("Tasks", "not a folder");
    put("Archive/ok.md", "ok");
    auto files = read();
    EXPECT_EQ(paths(files), std::vector<std::string>{"Archive/ok.md"});
    ASSERT_EQ(files.errors.size(), 1u);
    // The line is the path, the system's text and the errno; ENOTDIR is 20 on Linux.
    EXPECT_EQ(files.errors[0], "Tasks: Not a directory (os error 20)");
}

TEST_F(ReadTaskFiles, error_lines_keep_the_walk_order_when_read_in_parallel) {
    // Enough files for several reading threads; every tenth one is unreadable as text.
    std::vector<std::string> expected_errors;
    // Indices 0, 10, 20 up to 490 get a lone 0xFF byte, which is never valid UTF-8. That makes 50
    // error lines and leaves 450 readable files.
    for (int i = 0; i < 500; ++i) {
        char name[32];
        // Padding to three digits gives each name the same length of seven, as in f010.md, which
        // the filter on the listing below relies on.
        snprintf(name, sizeof name, "Tasks/f%03d.md", i);
        put(name, i % 10 == 0 ? std::string("\xff") : "ok " + std::to_string(i));
    }
    auto files = read();
    EXPECT_EQ(files.files.size(), 450u);
    // The walk lists the folder in the system's order; the errors follow that order.
    std::vector<std::string> listing;
    DIR* dir = opendir((root() / "Tasks").c_str());
    while (dirent* e = readdir(dir)) {
        std::string n = e->d_name;
        // The length check also drops the entries "." and "..", on which substr or stoi would
        // throw. For f120.md the digits are 120, so it belongs to the unreadable ones.
        if (n.size() == 7 && std::stoi(n.substr(1, 3)) % 10 == 0) {
            listing.push_back("Tasks/" + n + ": " + std::string(vault::NOT_UTF8_SENTENCE));
        }
    }
    closedir(dir);
    // Compared without sorting: results from parallel reading must be put back into walk order
    // before they are returned.
    EXPECT_EQ(files.errors, listing);
    // Strictly less, so this rules out a path reported twice as well as a wrong order.
    for (std::size_t i = 1; i < files.files.size(); ++i) {
        EXPECT_LT(files.files[i - 1].path, files.files[i].path);
    }
}

TEST_F(ReadTaskFiles, a_listing_read_in_ranges_in_any_order_is_the_whole_read) {
    for (const char* name :
         {"Archive/a.md", "Archive/b.md", "Archive/c/c.md", "Archive/d.md", "Archive/old/e.md"}) {
        put(name, std::string("text of ") + name);
    }
    put("Archive/latin1.md", "caf\xe9");
    put("Tasks", "not a folder");
    const auto whole = read();
    // One error comes from reading latin1.md and the other from listing Tasks. The split read must
    // produce both, but at different stages.
    ASSERT_EQ(whole.errors.size(), 2u);

    auto listed = vault::TaskFileList::list(root());
    ASSERT_TRUE(listed.ok()) << listed.error();
    const auto& list = *listed.value();
    // Five good files and latin1.md. Its encoding is only found out when it is read, so it counts
    // as listed and is no listing error.
    EXPECT_EQ(list.size(), 6u);
    EXPECT_EQ(list.listing_errors(),
              std::vector<std::string>{"Tasks: Not a directory (os error 20)"});

    // Ranges read out of order, one of them past the end.
    const auto last = list.read(4, 10);
    const auto first = list.read(0, 2);
    const auto middle = list.read(2, 2);
    vault::NativeTaskFiles joined;
    std::vector<std::string> errors = list.listing_errors();
    // Joined in index order although they were read in another, because the listing is sorted and
    // the ranges add no sorting across each other.
    for (const auto* part : {&first, &middle, &last}) {
        for (const auto& file : part->files) joined.files.push_back(file);
        errors.insert(errors.end(), part->errors.begin(), part->errors.end());
    }
    EXPECT_EQ(paths(joined), paths(whole));
    for (std::size_t i = 0; i < joined.files.size(); ++i) {
        EXPECT_EQ(joined.files[i].content, whole.files[i].content);
        EXPECT_EQ(joined.files[i].content_hash, whole.files[i].content_hash);
        EXPECT_EQ(joined.files[i].mtime_ms, whole.files[i].mtime_ms);
    }
    // The joined errors start with those of the listing, while the whole read has them in its own
    // order, so only the sorted sets can be compared.
    std::sort(errors.begin(), errors.end());
    auto whole_errors = whole.errors;
    std::sort(whole_errors.begin(), whole_errors.end());
    EXPECT_EQ(errors, whole_errors);
}

TEST_F(ReadTaskFiles, a_range_reads_the_folder_as_it_is_then_and_never_through_a_link) {
    put("Tasks/active/a.md", "a");
    put("Tasks/active/b.md", "b");
    put("Tasks/active/c.md", "c");
    put("Tasks/moved/d.md", "d");
    vault_test::put(outside() / "moved/d.md", "outside");
    auto listed = vault::TaskFileList::list(root());
    ASSERT_TRUE(listed.ok()) << listed.error();
    const auto& list = *listed.value();

    // After the listing: one file is removed, one rewritten, and a folder swapped for a
    // link to a folder outside the vault that holds a file of the same name.
    fs::remove(root() / "Tasks/active/b.md");
    put("Tasks/active/c.md", "c, edited");
    fs::remove_all(root() / "Tasks/moved");
    fs::create_directory_symlink(outside() / "moved", root() / "Tasks/moved");

    // Of the four files listed, two come back. The removed file and the one now behind a link
    // vanish without an error line, and the edited one has its new text, so content is read at
    // this point and not while listing.
    const auto part = list.read(0, list.size());
    EXPECT_EQ(paths(part), (std::vector<std::string>{"Tasks/active/a.md", "Tasks/active/c.md"}));
    EXPECT_EQ(part.files[1].content, "c, edited");
    // The streamed message is evaluated only when the check fails, that is when there is a first
    // error, so indexing it is fine for an empty list.
    EXPECT_TRUE(part.errors.empty()) << part.errors[0];
}

TEST_F(ReadTaskFiles, many_folders_and_names_that_share_beginnings_sort_byte_by_byte) {
    // More folders than stay open during the read, so some files are opened by full path;
    // names where a folder's end meets "/" or another character decide the order.
    std::vector<std::string> expected;
    // Creates the file and notes its path in one step, so the expected list cannot drift from what
    // is on disk.
    auto add = [&](const std::string& path) {
        put(path, "x");
        expected.push_back(path);
    };
    for (int i = 0; i < 300; ++i) add("Tasks/completed/m" + std::to_string(i) + "/t.md");
    // In byte order "-" comes before ".", then "/", then "0", then letters. So a-b/x.md sorts
    // before a.md, then a/b.md, a/b/x.md, a/x.md, a0/x.md and ab.md. Sorting folder names first
    // and then their contents would wrongly put a/ before a-b/.
    for (const char* path : {"Tasks/a/x.md", "Tasks/a-b/x.md", "Tasks/a/b/x.md", "Tasks/a.md",
                             "Tasks/ab.md", "Tasks/a/b.md", "Tasks/a0/x.md"}) {
        add(path);
    }
    std::sort(expected.begin(), expected.end());
    auto files = read();
    EXPECT_EQ(paths(files), expected);
    EXPECT_TRUE(files.errors.empty());
}

TEST_F(ReadTaskFiles, whole_command_failures) {
    // A missing vault folder fails the whole call instead of adding an error line, so the caller
    // can tell it from an empty vault.
    auto gone = vault::read_markdown_files(root() / "gone");
    ASSERT_FALSE(gone.ok());
    // rfind with position 0 can match only at the start, which makes this a prefix check.
    EXPECT_EQ(gone.error().rfind("The task folder is no longer at ", 0), 0u);

    // A link deeper in the tree is skipped silently, but one in place of a top folder would hide
    // all the tasks below it, so the whole read fails.
    fs::create_directory_symlink(outside(), root() / "Archive");
    auto out = vault::read_markdown_files(root());
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error(),
              "Path leaves the vault through a link: " + (root() / "Archive").string());
}

TEST_F(ReadTaskFiles, json_has_the_record_keys) {
    put("Tasks/a.md", "a");
    auto json = nlohmann::ordered_json::parse(vault::to_json_text(read()));
    ASSERT_EQ(json["files"].size(), 1u);
    EXPECT_EQ(json["files"][0]["path"], "Tasks/a.md");
    EXPECT_EQ(json["files"][0]["content"], "a");
    // The parser keeps non-negative integers as unsigned, so this rules out a quoted, fractional
    // or negative time.
    EXPECT_TRUE(json["files"][0]["mtimeMs"].is_number_unsigned());
    EXPECT_EQ(json["files"][0]["contentHash"], vault::sha256_hex("a"));
    EXPECT_TRUE(json["errors"].is_array());
}

namespace {

// The record as a tree, in field order: the text the reply had before it was written
// straight from the fields, in the library's own writing.
std::string tree_text(const vault::NativeTaskFiles& files) {
    nlohmann::ordered_json out;
    out["files"] = nlohmann::ordered_json::array();
    for (const auto& file : files.files) {
        // Each pair starts with a string, so the library takes the list as an object. The ordered
        // type keeps the keys as inserted, which a byte comparison needs.
        out["files"].push_back({{"path", file.path},
                                {"content", file.content},
                                {"mtimeMs", file.mtime_ms},
                                {"contentHash", file.content_hash}});
    }
    out["errors"] = files.errors;
    // Compact, with non-ASCII characters left as they are. The replace handler puts U+FFFD for
    // invalid UTF-8, where the default one would throw.
    return out.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

TEST(TaskFilesText, sends_only_the_body_after_a_frontmatter_the_page_writes_again) {
    const std::string content = "---\nid: a\n---\n\n# caf\xC3\xA9\n";
    // The offset is 14, the newline of the blank line after the closing dashes, so the body sent
    // starts with that blank line.
    const std::size_t body_at = content.find("\n# ");
    // Only the first file has both a frontmatter map and a body offset. The second lacks the map
    // and the third has offset 0, and either is enough to send the file whole.
    vault::NativeTaskFiles files{
        {{"Tasks/a.md", content, 1, "h", R"({"id":"a"})", body_at},
         {"Tasks/b.md", "---\nid: b\n---\n", 2, "h", "", 0},
         {"Tasks/c.md", "---\nid: c\n---\n# C\n", 3, "h", R"({"id":"c"})", 0}},
        {}};
    // Runs once with the contents inside the JSON and once with them gathered in texts.
    // with_contents gets both, so the same checks hold for either form.
    for (bool apart : {false, true}) {
        std::string texts;
        const auto record =
            nlohmann::json::parse(vault::to_json_text(files, apart ? &texts : nullptr));
        const auto read = vault_test::with_contents(record["files"], texts);
        EXPECT_EQ(read[0]["content"], "\n# caf\xC3\xA9\n");
        EXPECT_EQ(read[0]["bodyOnly"], true);
        EXPECT_EQ(read[0]["frontmatter"], nlohmann::json({{"id", "a"}}));
        for (std::size_t i : {1, 2}) {
            EXPECT_EQ(read[i]["content"], files.files[i].content) << i;
            EXPECT_FALSE(read[i].contains("bodyOnly")) << i;
        }
    }
}

TEST(TaskFilesText, sends_the_values_alone_of_a_map_keyed_as_a_new_task_file) {
    const std::string content =
        "---\nschema_version: 1\nid: a\ntitle: A\nmatrix_id: general\nquadrant: 1\n"
        "status: active\ncompleted: false\nposition: 0\npriority: normal\ndue: null\n"
        "due_time: null\nscheduled_start: null\nscheduled_end: null\nreminder_enabled: false\n"
        "reminder_at: null\nsnoozed_until: null\nlast_notified_at: null\nrecurrence: {}\n"
        "recurrence_last_completed_at: null\ncreated: null\nupdated: null\ncompleted_at: null\n"
        "source: manual\ntags: []\nai:\n  classified: false\n  confidence: 1\n  reason: null\n"
        "  provider: null\n  model: null\n  original_text: null\n  rewritten: false\n"
        "  user_corrected: false\n---\n\n# A\n";
    std::size_t body_at = 0;
    const auto map = vault::plain_frontmatter_json(content, &body_at);
    ASSERT_TRUE(map.has_value());
    // Offset 0 stands for "send whole", so with it the first file below would not exercise the
    // short form.
    ASSERT_NE(body_at, 0u);
    // Both entries share text and map and differ only in the offset, so any difference in the
    // reply comes from that.
    vault::NativeTaskFiles files{
        {{"Tasks/a.md", content, 1, "h", *map, body_at}, {"Tasks/b.md", content, 2, "h", *map, 0}},
        {}};
    std::string texts;
    const auto record = nlohmann::json::parse(vault::to_json_text(files, &texts));
    const auto read = vault_test::with_contents(record["files"], texts);
    EXPECT_EQ(read[0]["content"], "\n# A\n");
    EXPECT_EQ(read[0]["bodyOnly"], true);
    // With this full set of keys in this order the names need not be sent; the values alone
    // replace the map.
    EXPECT_FALSE(read[0].contains("frontmatter"));
    std::string values;
    ASSERT_TRUE(vault::append_written_values(values, *map));
    EXPECT_EQ(read[0]["frontmatterValues"], nlohmann::json::parse(values));
    // Sent whole, a file keeps its map: the page reads the text against it.
    EXPECT_EQ(read[1]["content"], content);
    EXPECT_EQ(read[1]["frontmatter"], nlohmann::json::parse(*map));
    EXPECT_FALSE(read[1].contains("frontmatterValues"));
}

TEST(TaskFilesText, is_the_text_of_the_record_built_as_a_tree) {
    std::string controls;
    // Appended one by one because the first is a NUL, which would end a string literal early.
    for (int c = 0; c < 0x20; ++c) controls += static_cast<char>(c);
    const std::string hash = vault::sha256_hex("x");
    // Covers an empty record, errors alone, a plain file, and text that is hard to escape: quotes,
    // control characters, line separators, a four-byte character, the largest time and a byte that
    // is not UTF-8. Literals are split after a hex escape where the next letter is itself a hex
    // digit, as in BF followed by "caf". No file has a frontmatter map, since tree_text writes
    // just the four basic keys.
    const vault::NativeTaskFiles cases[] = {
        {},
        {{}, {"Tasks: Permission denied (os error 13)"}},
        {{{"Tasks/a.md", "---\nid: a\n---\n", 1700000000123u, hash}}, {}},
        {{{"Archive/\"quoted\" \\ name.md", "quote \" backslash \\ slash / " + controls + "\x7f", 0,
           hash},
          {"Tasks/caf\xC3\xA9.md",
           "\xEF\xBB\xBF"
           "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 line\xE2\x80\xA8para\xE2\x80\xA9"
           "end",
           UINT64_MAX, hash},
          {"Tasks/empty.md", "", 1, hash}},
         {"Tasks/x.md: Task file is larger than 1 MB, so the app leaves it unchanged.",
          "Tasks/\"y\".md: \tno\\such\n", "Tasks: system text \xFF not UTF-8", ""}},
    };
    for (const auto& files : cases) {
        std::string text = vault::to_json_text(files);
        // Compares bytes and not parsed values, so key order, spacing and escaping must match the
        // library's too.
        EXPECT_EQ(text, tree_text(files));
        // The page reads the reply around it.
        auto reply =
            nlohmann::ordered_json::parse(commands::reply_text(commands::Answer::written(text)));
        EXPECT_EQ(reply["ok"], true);
        // The written text has to sit in the reply as a JSON value; wrapped as a quoted string it
        // would compare unequal here.
        EXPECT_EQ(reply["value"], nlohmann::ordered_json::parse(tree_text(files)));
    }
}

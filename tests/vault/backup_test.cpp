/*
 * Runs whole-vault and daily backups on real folders, then examines the zip files they leave on
 * disk. Archives are read in two independent ways: contents goes through libzip for names and
 * text, while central_directory parses the raw bytes for entry order, flags and modes. The manual
 * backup tests write to a destination beside the vault, and the daily ones to a folder derived
 * from the vault's path. Rename faults and launchers are installed through free functions and
 * outlive a test, so a test that sets one takes it out again before its first assertion can
 * return.
 */
#include "vault/backup.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "vault/file_io.h"
#include "vault/opener.h"
#include "vault/vault_fixture.h"

using vault_test::VaultTest;
namespace fs = std::filesystem;

namespace {

// What the central directory says about one entry.
struct Entry {
    std::string name;
    // High byte of the version-made-by field. It decides how external is to be read.
    unsigned host = 0;
    unsigned flags = 0;
    unsigned method = 0;
    unsigned time = 0;
    unsigned date = 0;
    // With a Unix host the upper 16 bits are the file mode with its type bits, so 0100644 appears
    // there as 0x81A4.
    std::uint32_t external = 0;
    unsigned extra_length = 0;
};

// Decodes a little-endian number of up to four bytes, as zip stores its fields. The loop starts at
// the highest byte: 34 12 gives 0x12 first, then 0x1234. Without the cast, a byte of 0x80 or more
// could be a negative char and set the upper bits of the result.
std::uint32_t le(const std::string& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
    return v;
}

// Reads the central directory by hand, so the test sees the bytes as written.
std::vector<Entry> central_directory(const fs::path& archive) {
    std::string bytes = vault_test::slurp(archive);
    // The end record follows the entries and their data, so the search runs backwards: the same
    // four bytes could also turn up earlier, inside stored data.
    std::size_t end = bytes.rfind(std::string("PK\x05\x06", 4));
    EXPECT_NE(end, std::string::npos);
    // EXPECT_NE records a failure but carries on, and ASSERT cannot be used in a function that
    // returns a value. Leaving here keeps npos from serving as an offset.
    if (end == std::string::npos) return {};
    // Offset 10 of the end record holds the total number of entries, offset 16 the position of the
    // first directory header from the start of the archive.
    std::size_t count = le(bytes, end + 10, 2);
    std::size_t at = le(bytes, end + 16, 4);
    std::vector<Entry> entries;
    for (std::size_t i = 0; i < count; ++i) {
        EXPECT_EQ(bytes.substr(at, 4), std::string("PK\x01\x02", 4));
        Entry e;
        e.host = le(bytes, at + 5, 1);
        e.flags = le(bytes, at + 8, 2);
        e.method = le(bytes, at + 10, 2);
        e.time = le(bytes, at + 12, 2);
        e.date = le(bytes, at + 14, 2);
        std::size_t name_length = le(bytes, at + 28, 2);
        e.extra_length = le(bytes, at + 30, 2);
        std::size_t comment_length = le(bytes, at + 32, 2);
        e.external = le(bytes, at + 38, 4);
        e.name = bytes.substr(at + 46, name_length);
        entries.push_back(e);
        // A header is 46 fixed bytes, then name, extra field and comment. A 14-byte name with
        // neither of the other two puts the next header 60 bytes on; a length left out would make
        // the next signature check fail.
        at += 46 + name_length + e.extra_length + comment_length;
    }
    return entries;
}

// Entry name to content, read back through libzip.
std::map<std::string, std::string> contents(const fs::path& archive) {
    std::map<std::string, std::string> out;
    int error = 0;
    zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &error);
    EXPECT_NE(zip, nullptr) << "libzip error " << error;
    if (!zip) return out;
    for (zip_int64_t i = 0; i < zip_get_num_entries(zip, 0); ++i) {
        zip_stat_t st;
        zip_stat_index(zip, i, ZIP_FL_ENC_RAW, &st);
        // st.size is the uncompressed size, so the buffer holds the whole text in a single read.
        std::string data(st.size, '\0');
        zip_file_t* file = zip_fopen_index(zip, i, 0);
        zip_fread(file, data.data(), data.size());
        zip_fclose(file);
        // The raw flag returns the name as stored. Otherwise libzip guesses an encoding and may
        // convert, and the lookup of a name with byte 0xff would miss.
        out[zip_get_name(zip, i, ZIP_FL_ENC_RAW)] = data;
    }
    zip_close(zip);
    return out;
}

class Backup : public VaultTest {
protected:
    fs::path destination() const { return outside() / "backup.zip"; }
};

class RecordingLauncher final : public vault::Launcher {
public:
    pm::Status open(const fs::path& path) override {
        opened.push_back(path);
        return pm::ok();
    }
    pm::Status reveal(const fs::path&) override { return pm::ok(); }
    std::vector<fs::path> opened;
};

}  // namespace

TEST_F(Backup, stores_the_three_folders_only_with_full_relative_names) {
    put("Tasks/active/a.md", "a");
    put("Tasks/active/a.conflict-1.md", "copy");
    put("Tasks/completed/2024-01/b.md", "b");
    put("Tasks/notes.txt", "not markdown");
    put("Archive/c.md", "c");
    put(".priomark/matrices.json", "[]");
    put(".priomark/trash/d--deleted-1.md", "d");
    // From here on nothing may reach the archive: two files outside the three folders, a link
    // whose target is outside the vault, and a pipe.
    put("root.md", "beside the folders");
    put("Other/e.md", "elsewhere");
    vault_test::put(outside() / "secret.md", "secret");
    fs::create_symlink(outside() / "secret.md", root() / "Tasks/link.md");
    // Opening a pipe for reading blocks while it has no writer, so a backup that tried to read
    // this one would hang.
    mkfifo((root() / "Tasks/pipe.md").c_str(), 0644);

    auto count = vault::backup(root(), destination());
    ASSERT_TRUE(count.ok()) << count.error();
    EXPECT_EQ(count.value(), 7u);
    EXPECT_EQ(contents(destination()),
              (std::map<std::string, std::string>{{"Tasks/active/a.md", "a"},
                                                  {"Tasks/active/a.conflict-1.md", "copy"},
                                                  {"Tasks/completed/2024-01/b.md", "b"},
                                                  {"Tasks/notes.txt", "not markdown"},
                                                  {"Archive/c.md", "c"},
                                                  {".priomark/matrices.json", "[]"},
                                                  {".priomark/trash/d--deleted-1.md", "d"}}));
    // Tasks first, then Archive, then the metadata folder.
    auto entries = central_directory(destination());
    // Tasks supplies four files, which puts Archive at index 4 and the metadata folder at 5. The
    // order within a folder is left open.
    ASSERT_EQ(entries.size(), 7u);
    EXPECT_EQ(entries[4].name, "Archive/c.md");
    EXPECT_EQ(entries[5].name.rfind(".priomark/", 0), 0u);
}

TEST_F(Backup, every_entry_has_the_fixed_options) {
    put("Tasks/ascii.md", "x");
    put("Tasks/Ünï.md", "y");
    ASSERT_TRUE(vault::backup(root(), destination()).ok());
    for (const auto& e : central_directory(destination())) {
        // 3 stands for Unix, which gives the mode bits below their meaning. Method 8 is deflate.
        EXPECT_EQ(e.host, 3u) << e.name;
        EXPECT_EQ(e.method, 8u) << e.name;
        EXPECT_EQ(e.time, 0u) << e.name;
        // A DOS date packs years since 1980, month and day, so 1 January 1980 is 0 << 9 | 1 << 5 |
        // 1 = 0x21. The files were written just now, so their own times would not match.
        EXPECT_EQ(e.date, 0x21u) << e.name;
        EXPECT_EQ(e.external >> 16, 0100644u) << e.name;
        EXPECT_EQ(e.extra_length, 0u) << e.name;
        bool ascii = e.name == "Tasks/ascii.md";
        // Bit 11 declares the name to be UTF-8. Plain ASCII reads the same without it.
        EXPECT_EQ((e.flags >> 11) & 1, ascii ? 0u : 1u) << e.name;
    }
}

TEST_F(Backup, names_that_are_not_utf8_keep_their_own_entries) {
    put("Tasks/x.md", "plain");
    // Byte 0xff never occurs in UTF-8. Dropping or replacing it would change the stored path.
    put("Tasks/bad\xff/x.md", "in an oddly named folder");
    ASSERT_TRUE(vault::backup(root(), destination()).ok());
    auto stored = contents(destination());
    // Counted before the lookups, because operator[] adds an empty entry for a name it does not
    // find.
    EXPECT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored["Tasks/x.md"], "plain");
    EXPECT_EQ(stored["Tasks/bad\xff/x.md"], "in an oddly named folder");
}

TEST_F(Backup, an_empty_vault_gives_a_valid_empty_archive) {
    auto count = vault::backup(root(), destination());
    ASSERT_TRUE(count.ok());
    EXPECT_EQ(count.value(), 0u);
    // contents records a failure when the archive cannot be opened, so a missing file would not
    // pass as an empty one.
    EXPECT_TRUE(contents(destination()).empty());
}

TEST_F(Backup, refusals) {
    // A path through this link is spelled as outside but lands in the vault, so the refusal
    // depends on resolving the link.
    fs::create_directory_symlink(root(), outside() / "vault-link");
    fs::create_directories(temp_.path() / "vault2");
    struct Case {
        fs::path root;
        fs::path destination;
        std::string error;
    };
    std::string inside = "Choose a backup location outside the vault folder.";
    std::vector<Case> cases = {
        {root() / "gone", destination(),
         "Vault folder does not exist: " + (root() / "gone").string()},
        {root(), "relative/b.zip", "Backup path must be absolute."},
        {root(), root() / "b.zip", inside},
        {root(), root() / "Tasks/b.zip", inside},
        {root(), root(), inside},
        {root(), outside() / "vault-link" / "b.zip", inside},
    };
    for (const auto& c : cases) {
        auto out = vault::backup(c.root, c.destination);
        ASSERT_FALSE(out.ok()) << c.destination;
        EXPECT_EQ(out.error(), c.error);
    }
    // A sibling whose name merely begins like the vault's is allowed; comparing paths as plain
    // string prefixes would refuse it.
    EXPECT_TRUE(vault::backup(root(), temp_.path() / "vault2" / "b.zip").ok());
}

TEST_F(Backup, a_failure_half_way_leaves_the_old_archive_and_no_temporary_file) {
    vault_test::put(destination(), "old archive");
    put("Tasks/a.md", "a");
    // The link takes the place of the folder archived last, so Tasks comes before the failure.
    fs::create_directory_symlink(outside(), root() / ".priomark");
    auto out = vault::backup(root(), destination());
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error(),
              "Path leaves the vault through a link: " + (root() / ".priomark").string());
    EXPECT_EQ(vault_test::slurp(destination()), "old archive");
    auto left = vault_test::names_in(outside());
    EXPECT_EQ(std::count_if(left.begin(), left.end(),
                            [](const std::string& n) { return n.find(".tmp") != n.npos; }),
              0);
}

#ifdef PRIOMARK_TEST_HOOKS
TEST_F(Backup, a_refused_rename_is_reported_and_cleaned_up) {
    vault_test::put(destination(), "old archive");
    vault::io::testing::set_rename_fault([](const fs::path&, const fs::path&) { return EACCES; });
    auto out = vault::backup(root(), destination());
    // Taken out before the assertions: a fatal one returns at once and would leave renames failing
    // in later tests.
    vault::io::testing::set_rename_fault(nullptr);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error(),
              "replace " + destination().string() + ": Permission denied (os error 13)");
    EXPECT_EQ(vault_test::names_in(outside()), std::vector<std::string>{"backup.zip"});
}
#endif

namespace {

class DailyBackup : public VaultTest {
protected:
    fs::path backups() const { return temp_.path() / "data/Backups"; }
    fs::path folder() const { return vault::auto_backup_folder(backups(), root()); }
};

}  // namespace

TEST_F(DailyBackup, one_archive_a_day_and_the_seven_newest_kept) {
    put("Tasks/a.md", "a");
    auto first = vault::auto_backup(backups(), root(), "2024-03-10");
    ASSERT_TRUE(first.ok()) << first.error();
    EXPECT_TRUE(first->created);
    EXPECT_EQ(first->latest, "2024-03-10");
    EXPECT_EQ(first->folder, folder().string());
    auto again = vault::auto_backup(backups(), root(), "2024-03-10");
    EXPECT_FALSE(again->created);
    EXPECT_EQ(again->latest, "2024-03-10");

    // Days 1 to 7 join the 10th, making eight dated archives. The next call creates nothing new
    // but still prunes, so 2024-03-01 goes.
    for (int day = 1; day <= 7; ++day) {
        vault_test::put(folder() / ("2024-03-0" + std::to_string(day) + ".zip"), "old");
    }
    vault_test::put(folder() / "backup.zip", "not a daily one");
    // Older than the dated archives around it yet kept, because the capital extension takes it out
    // of the daily names.
    vault_test::put(folder() / "2024-01-01.ZIP", "capitals");
    auto pruned = vault::auto_backup(backups(), root(), "2024-03-10");
    ASSERT_TRUE(pruned.ok());
    EXPECT_EQ(vault_test::names_in(folder()),
              (std::vector<std::string>{"2024-01-01.ZIP", "2024-03-02.zip", "2024-03-03.zip",
                                        "2024-03-04.zip", "2024-03-05.zip", "2024-03-06.zip",
                                        "2024-03-07.zip", "2024-03-10.zip", "backup.zip"}));

    // A name that is no day is neither counted nor removed: it cannot pass for the newest
    // archive and push a real one out.
    vault_test::put(folder() / "2024-13-99.zip", "impossible day");
    // Days 2 to 8 and the 10th make eight again, so 2024-03-02 goes.
    vault_test::put(folder() / "2024-03-08.zip", "old");
    auto impossible = vault::auto_backup(backups(), root(), "2024-03-10");
    ASSERT_TRUE(impossible.ok());
    EXPECT_EQ(impossible->latest, "2024-03-10");
    EXPECT_EQ(vault_test::names_in(folder()),
              (std::vector<std::string>{"2024-01-01.ZIP", "2024-03-03.zip", "2024-03-04.zip",
                                        "2024-03-05.zip", "2024-03-06.zip", "2024-03-07.zip",
                                        "2024-03-08.zip", "2024-03-10.zip", "2024-13-99.zip",
                                        "backup.zip"}));

    // Far ahead but a valid day, so unlike 2024-13-99 it becomes the latest. The archive of the
    // 10th must survive the pruning with its text intact.
    vault_test::put(folder() / "2999-12-31.zip", "hand placed");
    EXPECT_EQ(vault::auto_backup(backups(), root(), "2024-03-10")->latest, "2999-12-31");
    EXPECT_EQ(contents(folder() / "2024-03-10.zip"),
              (std::map<std::string, std::string>{{"Tasks/a.md", "a"}}));
}

TEST_F(DailyBackup, today_must_be_a_real_day_in_the_date_form) {
    // The leap days cover the full rule: 2024 divides by 4 and 2000 by 400, while 1900 below
    // divides by 100 but not by 400.
    for (std::string good : {"2024-02-29", "2023-12-31", "2000-02-29"}) {
        EXPECT_TRUE(vault::auto_backup(backups(), root(), good).ok()) << good;
    }
    for (std::string bad : {"2024-1-5", "20240105", "", "2024-01-05.zip", "2024-01-0x",
                            "2024-13-45", "2024-13-99", "2024-00-10", "2024-01-00", "2024-04-31",
                            "2023-02-29", "1900-02-29", "0000-01-01"}) {
        auto out = vault::auto_backup(backups(), root(), bad);
        ASSERT_FALSE(out.ok()) << bad;
        EXPECT_EQ(out.error(), bad + " is not a date.");
    }
}

TEST_F(DailyBackup, folder_names_are_a_slug_and_a_hash_of_the_canonical_path) {
    struct Case {
        std::string name;
        std::string slug;
    };
    // Characters other than letters and numbers become one dash each, so " & " gives three. Dashes
    // at the ends are trimmed and the slug stops at 40 characters.
    std::vector<Case> cases = {
        {"Tasks & Notes (2024)", "Tasks---Notes--2024"},
        {"Ünïcödé Tasks", "Ünïcödé-Tasks"},
        {std::string(50, 'a'), std::string(40, 'a')},
        {"-- !! --", ""},
        {"Ⅻ ²", "Ⅻ-²"},
    };
    for (const auto& c : cases) {
        std::string folder_name = vault::auto_backup_folder(backups(), "/x/" + c.name).filename();
        // The last nine characters are a dash and an eight-character hash. With an empty slug they
        // are the whole name and the prefix length is 0.
        EXPECT_EQ(folder_name.substr(0, folder_name.size() - 9), c.slug) << c.name;
        EXPECT_EQ(folder_name[folder_name.size() - 9], '-');
    }

    auto hash = [&](const fs::path& vault) {
        std::string name = vault::auto_backup_folder(backups(), vault).filename();
        return name.substr(name.size() - 8);
    };
    fs::create_directory_symlink(root(), outside() / "link");
    // Just the hashes are compared, so a link and its target must resolve to the same path
    // whatever their slugs.
    EXPECT_EQ(hash(outside() / "link"), hash(root()));
    // Another letter case is another folder on Linux, so another backup folder.
    fs::create_directories(temp_.path() / "VAULT");
    EXPECT_NE(hash(temp_.path() / "VAULT"), hash(root()));
}

TEST_F(DailyBackup, opening_the_folder_creates_it_first) {
    RecordingLauncher launcher;
    vault::set_launcher(&launcher);
    auto out = vault::open_auto_backup_folder(backups(), root());
    // The launcher is a local object, so the pointer to it must be gone before the test returns,
    // even through a failed ASSERT.
    vault::set_launcher(nullptr);
    ASSERT_TRUE(out.ok());
    EXPECT_TRUE(fs::is_directory(folder()));
    EXPECT_EQ(launcher.opened, std::vector<fs::path>{folder()});
}

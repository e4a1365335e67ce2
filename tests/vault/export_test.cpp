/*
 * Checks that an export is written only to an absolute path ending in .csv or .json, and that it
 * replaces an existing file completely or not at all. Results are judged by the folder's full
 * listing as well as by the file's text, so a leftover temporary file fails the test too.
 */
#include "vault/export.h"

#include <gtest/gtest.h>

#include "vault/file_io.h"
#include "vault/vault_fixture.h"

using vault_test::VaultTest;
namespace fs = std::filesystem;

namespace {
class Export : public VaultTest {};
}  // namespace

TEST_F(Export, the_extension_decides_not_the_format) {
    for (std::string name : {"tasks.csv", "tasks.JSON", "tasks.Csv"}) {
        ASSERT_TRUE(vault::write_export(outside() / name, "a,b\n").ok()) << name;
        EXPECT_EQ(vault_test::slurp(outside() / name), "a,b\n");
    }
    // The name ".csv" is refused because a leading dot starts a hidden name, not an extension; in
    // "tasks.csv.bak" only the last extension counts.
    for (std::string name : {"tasks.txt", "tasks", ".csv", "tasks.csv.bak"}) {
        auto out = vault::write_export(outside() / name, "x");
        ASSERT_FALSE(out.ok()) << name;
        EXPECT_EQ(out.error(), "Exports are saved as .csv or .json files.");
    }
    EXPECT_EQ(vault::write_export("relative.csv", "x").error(), "Export path must be absolute.");
}

TEST_F(Export, an_existing_file_is_replaced_whole) {
    // The old text is far longer than the new one, so writing over it without truncating would
    // leave x characters behind.
    vault_test::put(outside() / "t.json", std::string(1000, 'x'));
    ASSERT_TRUE(vault::write_export(outside() / "t.json", "[]").ok());
    EXPECT_EQ(vault_test::slurp(outside() / "t.json"), "[]");
    EXPECT_EQ(vault_test::names_in(outside()), std::vector<std::string>{"t.json"});
}

#ifdef PRIOMARK_TEST_HOOKS
TEST_F(Export, a_failed_rename_keeps_the_old_file_and_removes_the_temporary_one) {
    vault_test::put(outside() / "t.csv", "old");
    vault::io::testing::set_rename_fault([](const fs::path&, const fs::path&) { return EACCES; });
    auto out = vault::write_export(outside() / "t.csv", "new");
    // The hook is cleared before the first ASSERT, because a failing ASSERT leaves the test at
    // once and the fault would stay set for later tests.
    vault::io::testing::set_rename_fault(nullptr);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error(),
              "save " + (outside() / "t.csv").string() + ": Permission denied (os error 13)");
    EXPECT_EQ(vault_test::slurp(outside() / "t.csv"), "old");
    EXPECT_EQ(vault_test::names_in(outside()), std::vector<std::string>{"t.csv"});
}
#endif

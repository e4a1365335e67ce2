// The records a command answers reach the page with their keys in field order.
#include <gtest/gtest.h>

#include <future>
#include <string>
#include <vector>

#include "commands/table.h"
#include "test_support/temp_dir.h"
#include "vault/vault_fixture.h"
#include "vault_roots.h"

using commands::Json;
namespace fs = std::filesystem;

namespace {

// The text the page receives for one call.
std::string page_text(const std::string& name, Json args) {
    // The promise turns the callback into a return value: get() blocks until dispatch has
    // answered, whether the callback runs at once or on another thread.
    std::promise<pm::Result<Json>> promise;
    commands::dispatch(commands::table(), name, std::move(args), {},
                       [&](pm::Result<Json> r) { promise.set_value(std::move(r)); });
    return commands::reply_text(promise.get_future().get());
}

// Reports the keys in iteration order. That equals the order in the text only because Json keeps
// members as parsed; with a key-sorting type the result would be alphabetical whatever the page
// received.
std::vector<std::string> keys_in_text_order(const Json& object) {
    std::vector<std::string> keys;
    for (auto member = object.begin(); member != object.end(); ++member) {
        keys.push_back(member.key());
    }
    return keys;
}

class ReplyOrder : public ::testing::Test {
protected:
    // Both helpers below the test root use this path, so the adopted root and the files put into
    // it cannot drift apart.
    fs::path vault() const { return temp_.path() / "vault"; }
    void SetUp() override {
        vault_roots::init(temp_.path() / "data/vault-roots.json");
        vault_test::put(vault() / "Tasks/active/a.md", "---\nid: a\n---\n");
        // Gives vault_list_trash one entry, so that "/0" exists in its reply.
        vault_test::put(vault() / ".priomark/trash/b--deleted-1.md", "---\nid: b\n---\n");
        ASSERT_TRUE(vault_roots::adopt({vault().string()}).ok());
    }

    // Must stay above home_ and data_: members are initialised in declaration order, and both of
    // those read temp_.path().
    test_support::TempDir temp_;
    test_support::ScopedEnv home_{"HOME", (temp_.path() / "home").c_str()};
    test_support::ScopedEnv data_{"XDG_DATA_HOME", (temp_.path() / "home/data").c_str()};
};

}  // namespace

TEST_F(ReplyOrder, records_keep_their_field_order_on_the_way_to_the_page) {
    const std::string root = vault().string();
    const struct {
        const char* command;
        Json args;
        // Where the record sits inside the reply's value.
        const char* record;
        // Compared as a whole vector, so a missing, extra or moved field fails the case.
        std::vector<std::string> keys;
    } cases[] = {
        {"vault_read_markdown_files", {{"rootPath", root}}, "", {"files", "errors"}},
        {"vault_read_markdown_files",
         {{"rootPath", root}},
         "/files/0",
         {"path", "content", "mtimeMs", "contentHash"}},
        {"vault_write_text_file",
         {{"rootPath", root},
          {"relativePath", "Tasks/active/c.md"},
          {"content", "---\nid: c\n---\n"},
          {"previousPath", nullptr},
          {"expectedContentHash", nullptr}},
         "",
         {"written", "conflictPath", "displacedPath", "contentHash", "mtimeMs", "conflictPaths"}},
        {"vault_list_trash", {{"rootPath", root}}, "/0", {"name", "content"}},
        {"vault_auto_backup",
         {{"rootPath", root}, {"today", "2026-03-04"}},
         "",
         {"created", "latest", "folder"}},
        {"voice_model_state",
         Json::object(),
         "",
         {"supported", "installed", "downloading", "received", "total"}},
        {"app_update_check", Json::object(), "", {"configured", "available", "version", "notes"}},
    };
    // The cases share one vault and run from top to bottom, so the reads see the fixture's files
    // before c.md is written.
    for (const auto& c : cases) {
        std::string text = page_text(c.command, c.args);
        Json reply = Json::parse(text);
        // Stops at a failed command, whose reply need not hold the record that at() looks up next.
        ASSERT_EQ(reply["ok"], true) << c.command << ": " << text;
        // An empty pointer selects the whole value, while "/files/0" steps into the first element
        // of files.
        const Json& record = reply["value"].at(Json::json_pointer(c.record));
        EXPECT_EQ(keys_in_text_order(record), c.keys) << c.command << c.record << ": " << text;
    }
}

// The windowless command host as the web tests use it: one call per line in, one reply
// per line out.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "test_support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Runs the host on `input` (the lines it reads) and answers its output lines.
std::vector<nlohmann::json> run_host(const fs::path& folder, const std::string& input) {
    fs::path in = folder / "in.txt";
    fs::path out = folder / "out.txt";
    std::ofstream(in, std::ios::binary) << input;
    // Everything the child needs is prepared before the fork: it only opens and execs.
    std::string home = "HOME=" + folder.string();
    std::string data_home = "XDG_DATA_HOME=" + (folder / "data").string();
    char* env[] = {home.data(), data_home.data(), nullptr};
    pid_t child = fork();
    if (child == 0) {
        int in_fd = open(in.c_str(), O_RDONLY);
        int out_fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (in_fd < 0 || out_fd < 0 || dup2(in_fd, 0) < 0 || dup2(out_fd, 1) < 0) _exit(127);
        execle(PRIOMARK_COMMAND_HOST, PRIOMARK_COMMAND_HOST, static_cast<char*>(nullptr), env);
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "host status " << status;
    std::vector<nlohmann::json> replies;
    std::ifstream lines(out);
    for (std::string line; std::getline(lines, line);)
        replies.push_back(nlohmann::json::parse(line));
    return replies;
}

}  // namespace

TEST(CommandHost, a_call_nested_a_million_deep_is_refused_and_the_host_keeps_answering) {
    test_support::TempDir temp;
    std::string deep = R"({"id":1,"cmd":"vault_adopt_roots","args":{"paths":)" +
                       std::string(1'000'000, '[') + std::string(1'000'000, ']') + "}}\n";
    std::string next = R"({"id":2,"cmd":"vault_adopt_roots","args":{"paths":[]}})"
                       "\n";
    auto replies = run_host(temp.path(), deep + next);
    ASSERT_EQ(replies.size(), 2u);
    EXPECT_EQ(replies[0], (nlohmann::json{{"id", 1},
                                          {"ok", false},
                                          {"error",
                                           "invalid args for command `vault_adopt_roots`: the "
                                           "arguments are nested more than 512 levels deep"}}));
    EXPECT_EQ(replies[1],
              (nlohmann::json{{"id", 2}, {"ok", true}, {"value", nlohmann::json::array()}}));
}

TEST(CommandHost, a_folder_read_answers_its_files_in_one_line) {
    test_support::TempDir temp;
    fs::path vault = temp.path() / "vault";
    fs::create_directories(vault / "Tasks/active");
    std::ofstream(vault / "Tasks/active/a.md", std::ios::binary)
        << "---\nid: a\n---\ncaf\xC3\xA9\n";
    nlohmann::json root = vault.string();
    // The folder is approved first, by a run of its own: calls of one run may overlap.
    auto adopted = run_host(temp.path(), R"({"id":1,"cmd":"vault_adopt_roots","args":{"paths":[)" +
                                             root.dump() + "]}}\n");
    ASSERT_EQ(adopted.size(), 1u);
    ASSERT_EQ(adopted[0]["ok"], true) << adopted[0];

    auto replies =
        run_host(temp.path(), R"({"id":"r","cmd":"vault_read_markdown_files","args":{"rootPath":)" +
                                  root.dump() + "}}\n");
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0]["id"], "r");
    ASSERT_EQ(replies[0]["ok"], true) << replies[0];
    const auto& files = replies[0]["value"]["files"];
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(files[0]["path"], "Tasks/active/a.md");
    EXPECT_EQ(files[0]["content"], "---\nid: a\n---\ncaf\xC3\xA9\n");
    EXPECT_EQ(replies[0]["value"]["errors"], nlohmann::json::array());
}

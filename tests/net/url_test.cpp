/*
 * Compares the app's URL parser, field by field, with the answers of Node's URL object, once from
 * a saved JSON table and once from a live run of Node. Both sources go through the same
 * comparison, which parses each input, renders the result as JSON of the table's shape and
 * compares the two. Two smaller tables then fix the error texts and the host spellings that count
 * as loopback.
 */
#include "net/url.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include <nlohmann/json.hpp>

namespace {

// Taken from the path the compiler saw, so the data files are looked up beside this source.
std::filesystem::path here() {
    return std::filesystem::path(__FILE__).parent_path();
}

// What the browser's URL object shows of an address, from the app's parser.
nlohmann::json describe(const std::string& input) {
    auto parsed = net::parse_url(input);
    // A refused address has only these two fields; compare_all therefore looks at nothing but "ok"
    // for it.
    if (!parsed.ok()) return {{"input", input}, {"ok", false}};
    const net::Url& u = parsed.value();
    std::string host = u.host.value_or("");
    return {{"input", input},
            {"ok", true},
            {"href", u.serialize()},
            {"protocol", u.scheme + ":"},
            {"username", u.username},
            {"password", u.password},
            {"hostname", host},
            {"port", u.port ? std::to_string(*u.port) : ""},
            {"pathname", u.pathname()},
            {"search", u.query && !u.query->empty() ? "?" + *u.query : ""},
            {"hash", u.fragment && !u.fragment->empty() ? "#" + *u.fragment : ""}};
}

// The executable file of that name on the search path, if any.
std::optional<std::filesystem::path> program_on_path(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream folders(path ? path : "");
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (folder.empty()) continue;
        auto candidate = std::filesystem::path(folder) / name;
        // Directories can carry the execute bit as well, so the file type is checked first.
        if (std::filesystem::is_regular_file(candidate) && ::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

void compare_all(const nlohmann::json& expected) {
    ASSERT_TRUE(expected.is_array());
    // Without a minimum size, an empty or cut table would pass with nothing compared.
    ASSERT_GT(expected.size(), 100u);
    for (const auto& want : expected) {
        std::string input = want["input"];
        nlohmann::json got = describe(input);
        if (!want["ok"].get<bool>()) {
            EXPECT_FALSE(got["ok"].get<bool>()) << "accepted: " << input << " as " << got["href"];
            continue;
        }
        // A wrongly refused input ends the comparison here; a wrong field further down is only
        // recorded and the loop goes on.
        ASSERT_TRUE(got["ok"].get<bool>())
            << "refused: " << input << " (" << net::parse_url(input).error() << ")";
        EXPECT_EQ(got, want) << input;
    }
}

}  // namespace

TEST(Url, agrees_with_the_url_standard_on_the_saved_table) {
    std::ifstream file(here() / "url_expected.json");
    ASSERT_TRUE(file) << "missing url_expected.json";
    compare_all(nlohmann::json::parse(file));
}

TEST(Url, agrees_with_node_when_node_is_installed) {
    // The saved table is Node's answer at the time it was made; when Node is here, ask it
    // again so a table that drifted from the standard is noticed too. A Node that is here
    // but cannot run the script is a failure, not a reason to skip.
    auto node = program_on_path("node");
    if (!node) GTEST_SKIP() << "node is not installed";
    std::string command = "'" + node->string() + "' '" + (here() / "url_cases.mjs").string() + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char chunk[65536];
    while (std::size_t n = fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, n);
    // The pipe is read to its end first, so the script is never left blocked on a full pipe. The
    // status is 0 only when the command exited with 0.
    int status = pclose(pipe);
    ASSERT_EQ(status, 0) << command << " failed";
    ASSERT_FALSE(output.empty()) << command << " wrote nothing";
    compare_all(nlohmann::json::parse(output));
}

TEST(Url, failures_are_described) {
    struct Case {
        std::string input, error;
    };
    // The first address has no scheme, since a scheme must begin with a letter. 99999 exceeds the
    // highest port, 65535, and "a%25b" decodes to a host with a percent sign.
    for (const Case& c : std::vector<Case>{
             {"127.0.0.1:1234/v1", "relative URL without a base"},
             {"http://127.0.0.1:99999/", "invalid port number"},
             {"http://127.0.0.1:12a/", "invalid port number"},
             {"http://[::1/", "invalid IPv6 address"},
             {"http://1.2.3.256/", "invalid IPv4 address"},
             {"http://a%25b/", "invalid domain character"},
             {"http://user@/", "empty host"},
         }) {
        auto r = net::parse_url(c.input);
        ASSERT_FALSE(r.ok()) << c.input;
        EXPECT_EQ(r.error(), c.error) << c.input;
    }
}

TEST(Url, loopback_hosts) {
    for (std::string host : {"127.0.0.1", "localhost", "LOCALHOST", "[::1]", "::1"}) {
        EXPECT_TRUE(net::is_loopback_host(host)) << host;
    }
    for (std::string host : {"127.0.0.2", "0.0.0.0", "localhost.", "[::ffff:7f00:1]", ""}) {
        EXPECT_FALSE(net::is_loopback_host(host)) << host;
    }
}

// The whole update against a fake feed and archive server on loopback, with a signing key
// made in the test.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <optional>

#include "logging.h"
#include "net/fake_server.h"
#include "shell/shell_fakes.h"
#include "test_support/temp_dir.h"
#include "updater/installer.h"
#include "updater/update_fixture.h"
#include "updater/updater.h"

using namespace update_test;
using nlohmann::json;
using test_net::FakeServer;
using test_net::Reply;

namespace {

const std::string NEW_VERSION = "1.2.0";

// Gives each test an installed app at 1.1.2, a signed archive of 1.2.0 and a server that offers
// it. A test changes the offer by calling serve() again; the app folder, the log and the recorded
// restart then show what the updater did.
class UpdateInstall : public ::testing::Test {
protected:
    void SetUp() override {
        // Only the installed app lives in lib. Release folders, archives and logs are kept
        // elsewhere under dir, so anything else found in lib was left there by the updater.
        lib = dir.path() / "prefix" / "lib";
        app = lib / "priomark-ai";
        make_app_folder(app, "1.1.2");
        // Taken before any update runs, as the state a refused update must leave behind.
        before = snapshot(app);
        make_app_folder(dir.path() / "release" / "priomark-ai", NEW_VERSION);
        archive = make_archive(dir.path() / "release", "priomark-ai", dir.path() / "new.tar.gz");
        logging::init_at(dir.path() / "logs");
        // The settings have to be in place before register_updater, which is handed what plugins()
        // returns.
        updater::set_plugins_for_tests(json{
            {"updater",
             {{"endpoints", {server.url() + "/latest.json"}},
              {"pubkey", key.encoded_public_key()},
              {"requireSignedVersion", true}}}});
        updater::register_updater(updater::plugins());
        updater::set_app_folder_for_tests(app);
        // Stands in for a real restart: the path is only recorded, so the test process goes on and
        // can look at it.
        updater::set_restarter([this](const fs::path& binary) { restarted = binary; });
        // Comes last because the signature is made over the finished archive and the feed carries
        // that signature.
        serve(feed(NEW_VERSION, key.encoded_signature(archive, comment_for(NEW_VERSION))), archive);
    }
    // The updater and the log are reached through free functions and keep their state outside the
    // fixture, so it is reset here before the next test sets up its own.
    void TearDown() override {
        updater::reset_for_tests();
        logging::reset_for_tests();
    }

    // The version in this comment is signed along with the archive and has to agree with the feed:
    // comment_for("1.1.9") under a feed for 1.2.0 is the "version mismatch" case below.
    static std::string comment_for(const std::string& version) {
        return "timestamp:1765000000\tfile:priomark-ai.tar.gz\tversion:" + version;
    }
    json feed(const std::string& version, const std::string& signature) const {
        return {{"version", version},
                {"notes", "What is new"},
                {"pub_date", "2026-12-01T10:00:00Z"},
                {"platforms",
                 {{"linux-x86_64", {{"url", server.url() + "/priomark-ai.tar.gz"}, {"signature", signature}}}}}};
    }
    // The handler runs after serve() has returned, so it holds its own copies of the feed, the
    // archive and the reply. An archive_reply with an empty head, the default, means a plain 200
    // with archive_body; one with a head is sent in its place.
    void serve(json feed_body, std::string archive_body, Reply archive_reply = {}) {
        server.respond([feed_body, archive_body, archive_reply](const test_net::ReceivedRequest& request) {
            if (request.target == "/latest.json") return Reply::json(200, feed_body.dump());
            if (request.target == "/priomark-ai.tar.gz") {
                if (!archive_reply.head.empty()) return archive_reply;
                return Reply::json(200, archive_body);
            }
            return Reply::json(404, "{}");
        });
    }
    // Returns the log without time stamps, so that whole lines can be compared: the text up to the
    // first space is cut off and "INFO Installing update 1.2.0" remains. If the log file does not
    // exist, the list is empty.
    std::vector<std::string> log_lines() const {
        std::ifstream in(dir.path() / "logs" / "app.log");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            // Past the time stamp: the level and the message; the start line is not ours.
            line = line.substr(line.find(' ') + 1);
            if (line.rfind("INFO Priomark AI ", 0) == 0 && line.ends_with(" started")) continue;
            lines.push_back(line);
        }
        return lines;
    }
    // The folder is what it was, nothing was left beside it and no restart was asked for.
    void expect_untouched(const std::string& what) {
        EXPECT_EQ(snapshot(app), before) << what;
        std::vector<std::string> beside;
        // Listing the parent folder shows up an unpacked copy or a backup that was not cleaned
        // away.
        for (const auto& entry : fs::directory_iterator(lib)) beside.push_back(entry.path().filename());
        EXPECT_EQ(beside, std::vector<std::string>{"priomark-ai"}) << what;
        EXPECT_FALSE(restarted) << what;
    }

    // Declared first and so destroyed last, when the server is already gone.
    test_support::TempDir dir;
    FakeServer server;
    SigningKey key = SigningKey::generate();
    fs::path lib, app;
    std::map<std::string, std::string> before;
    std::string archive;
    // Empty until the updater asks for a restart, then the program it asked to start.
    std::optional<fs::path> restarted;
};

}  // namespace

TEST_F(UpdateInstall, a_good_update_replaces_the_folder_and_restarts_into_it) {
    // Goes through the shell commands, while most tests below call the updater directly.
    auto state = shell_test::run("app_update_check");
    ASSERT_TRUE(state.ok()) << state.error();
    EXPECT_EQ(state->dump(),
              R"({"configured":true,"available":true,"version":"1.2.0","notes":"What is new"})");

    auto installed = shell_test::run("app_update_install");
    ASSERT_TRUE(installed.ok()) << installed.error();
    // The whole folders are compared, so a file of the old version that the update failed to
    // remove would show up as well as a missing new one.
    EXPECT_EQ(snapshot(app), snapshot(dir.path() / "release" / "priomark-ai"));
    std::vector<std::string> beside;
    for (const auto& entry : fs::directory_iterator(lib)) beside.push_back(entry.path().filename());
    EXPECT_EQ(beside, std::vector<std::string>{"priomark-ai"});
    ASSERT_TRUE(restarted);
    // The restart must name the program at its installed place, not in a folder used while
    // unpacking.
    EXPECT_EQ(*restarted, app / "priomark-ai");
    EXPECT_EQ(log_lines(), (std::vector<std::string>{"INFO Installing update 1.2.0",
                                                      "INFO Update installed; restarting into it"}));
    for (const auto& request : server.requests()) EXPECT_EQ(request.method, "GET");
}

TEST_F(UpdateInstall, a_failed_update_leaves_the_installed_folder_as_it_was) {
    SigningKey other = SigningKey::generate();
    std::string altered = archive;
    // Flips one bit in the middle and keeps the length, so only the signature can tell this
    // archive from the good one.
    altered[altered.size() / 2] = static_cast<char>(altered[altered.size() / 2] ^ 0x20);
    // An archive whose app reports another version than the feed offers.
    make_app_folder(dir.path() / "wrong" / "priomark-ai", "1.1.9");
    // Signed with the right key and for 1.2.0, so the signature checks pass and only a look at the
    // unpacked app can refuse it.
    std::string wrong_app = make_archive(dir.path() / "wrong", "priomark-ai", dir.path() / "wrong.tar.gz");
    // An archive of loose files instead of the app folder.
    std::string loose = make_archive(dir.path() / "release" / "priomark-ai", ".", dir.path() / "loose.tar.gz");
    Reply stalled = Reply::json(200, archive);
    // The first 100 bytes arrive at once and the rest would follow after five minutes. The 500 ms
    // limit set in the loop has to end the wait long before that.
    stalled.chunks = {archive.substr(0, 100), archive.substr(100)};
    stalled.between_chunks = std::chrono::minutes(5);

    const struct {
        const char* name;
        std::string archive;
        std::string signature;
        std::string error;  // the start of the error text
        Reply reply{};
        // Set only for "archive too large", where it lowers the bound to 100 bytes so that the
        // ordinary archive exceeds it.
        std::optional<std::size_t> archive_bound{};
    } cases[] = {
        {"wrong key", archive, other.encoded_signature(archive, comment_for(NEW_VERSION)),
         "The update is signed with a different key than this app trusts."},
        {"altered archive", altered, key.encoded_signature(archive, comment_for(NEW_VERSION)),
         "The update's signature does not match the downloaded archive."},
        {"version mismatch", archive, key.encoded_signature(archive, comment_for("1.1.9")),
         "The update's signature is for version 1.1.9, not for 1.2.0."},
        {"no signed version", archive, key.encoded_signature(archive, "timestamp:1765000000"),
         "The update's signature does not name the version it was made for."},
        {"archive too large", archive, key.encoded_signature(archive, comment_for(NEW_VERSION)),
         "The update archive is larger than 100 bytes.", {}, 100},
        {"stalling server", archive, key.encoded_signature(archive, comment_for(NEW_VERSION)),
         "The update archive could not be read completely", stalled},
        {"app of another version", wrong_app, key.encoded_signature(wrong_app, comment_for(NEW_VERSION)),
         "The downloaded app does not report version 1.2.0."},
        {"no app folder", loose, key.encoded_signature(loose, comment_for(NEW_VERSION)),
         "The update archive does not hold one app folder."},
        {"not an archive", "plain text", key.encoded_signature("plain text", comment_for(NEW_VERSION)),
         "The update archive could not be unpacked."},
    };
    for (const auto& c : cases) {
        // Set anew for each row, so one row's limits do not carry over to the next. Only the
        // stalling row has a reply with a head and gets 500 ms; the others get 30 seconds, so that
        // a slow machine does not turn their error into a time limit.
        updater::set_limits_for_tests(c.archive_bound, std::chrono::milliseconds(c.reply.head.empty() ? 30000 : 500));
        serve(feed(NEW_VERSION, c.signature), c.archive, c.reply);
        // The log is closed, deleted and opened again, so that log_lines() below sees this row's
        // lines only.
        logging::reset_for_tests();
        fs::remove_all(dir.path() / "logs");
        logging::init_at(dir.path() / "logs");
        auto installed = updater::install();
        ASSERT_FALSE(installed.ok()) << c.name;
        // rfind with position 0 gives 0 only if the error begins with the expected text; what
        // follows it, such as the reason a download broke off, may vary.
        EXPECT_EQ(installed.error().rfind(c.error, 0), 0u) << c.name << ": " << installed.error();
        // The feed was accepted in each row, so the start of the installation is logged, but no
        // line may claim that it succeeded.
        EXPECT_EQ(log_lines(), std::vector<std::string>{"INFO Installing update 1.2.0"}) << c.name;
        expect_untouched(c.name);
    }
}

TEST_F(UpdateInstall, nothing_newer_is_no_update) {
    // The installed version itself, an older one, and a pre-release of the installed one, which
    // ranks below it. Each is properly signed, so the version alone is the reason to turn it down.
    for (const char* version : {"1.1.2", "1.0.0", "1.1.2-rc.1"}) {
        serve(feed(version, key.encoded_signature(archive, comment_for(version))), archive);
        EXPECT_EQ(updater::to_json(updater::check().value()).dump(),
                  R"({"configured":true,"available":false,"version":"","notes":""})")
            << version;
        // install() has to compare versions itself and may not rely on a check() made before it.
        EXPECT_EQ(updater::install().error(), "There is no update to install.") << version;
    }
    EXPECT_EQ(log_lines(), std::vector<std::string>{});
    expect_untouched("downgrade");
    // Nothing but the feed was asked for.
    for (const auto& request : server.requests()) EXPECT_EQ(request.target, "/latest.json");
}

TEST_F(UpdateInstall, feed_failures_are_passed_up_unchanged) {
    // The "too large" body is 2u << 20 bytes, that is 2 MiB, twice the bound named in its error.
    const struct {
        const char* name;
        Reply reply;
        std::string error;
    } cases[] = {
        {"server error", Reply::json(500, "{}"), "The update feed answered 500 Internal Server Error."},
        {"not json", Reply::json(200, "<html>"), "The update feed is not valid: it is not a JSON object."},
        {"no platform", Reply::json(200, R"({"version":"1.2.0","platforms":{}})"),
         "The update feed offers no build for linux-x86_64."},
        {"too large", Reply::json(200, std::string(2u << 20, ' ')), "The update feed is larger than 1 MiB."},
    };
    for (const auto& c : cases) {
        // The same reply goes to every address; a row never gets as far as asking for an archive.
        // Both calls must give the feed's error word for word.
        server.respond([reply = c.reply](const test_net::ReceivedRequest&) { return reply; });
        EXPECT_EQ(updater::check().error(), c.error) << c.name;
        EXPECT_EQ(updater::install().error(), c.error) << c.name;
    }
    // A 204 answer means that there is no update and is not an error, so check() still yields a
    // value.
    server.respond([](const test_net::ReceivedRequest&) { return Reply::json(204, ""); });
    EXPECT_FALSE(updater::check().value().available);
    // "Installing update" is logged only once the feed has offered something to install, so these
    // failures leave no line.
    EXPECT_EQ(log_lines(), std::vector<std::string>{});
    expect_untouched("feed failures");
}

TEST_F(UpdateInstall, the_feed_between_check_and_install_decides) {
    // The check sees 1.2.0. The server then moves on to 1.3.0, and install() must fetch the feed
    // again and take version, address and signature from that one answer; mixing in what the check
    // saw would fail the signature or the version test.
    EXPECT_EQ(updater::check().value().version, "1.2.0");
    make_app_folder(dir.path() / "later" / "priomark-ai", "1.3.0");
    std::string later = make_archive(dir.path() / "later", "priomark-ai", dir.path() / "later.tar.gz");
    serve(feed("1.3.0", key.encoded_signature(later, comment_for("1.3.0"))), later);
    ASSERT_TRUE(updater::install().ok());
    EXPECT_EQ(log_lines().front(), "INFO Installing update 1.3.0");
    EXPECT_EQ(read_file(app / "share" / "notes.txt"), "the app at 1.3.0\n");
}

// A copy in a folder this user may not change (one a package manager installed, say).
TEST_F(UpdateInstall, a_copy_the_user_may_not_change_is_refused_before_anything_happens) {
    // Returns plain text, because the outcome may have to travel through a pipe from a child
    // process.
    auto attempt = [&]() -> std::string {
        auto installed = updater::install();
        return installed.ok() ? "installed" : installed.error();
    };
    std::string error;
    // mkdtemp makes the folder for its owner alone. The added execute rights let the other user
    // pass through it to the app without being able to write there.
    if (geteuid() == 0) {
        // Root may write anywhere: the attempt runs as an ordinary user in a child.
        fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
        int pipe_fds[2];
        ASSERT_EQ(pipe(pipe_fds), 0);
        // The child has its own copy of the fixture, and its changes to variables do not reach
        // this process. Its feed request goes over loopback to the server, whose list of requests
        // is checked here at the end.
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(pipe_fds[0]);
            // The group has to go first: once the user id is given up, the process has no right to
            // change its group. Real, effective and saved ids are all set, so nothing of root is
            // left. Exit code 2 makes the status check below fail.
            if (setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0) _exit(2);
            std::string text = attempt();
            (void)!write(pipe_fds[1], text.data(), text.size());
            // _exit ends the child on the spot. Returning from the test would run the destructors,
            // which remove the folder the parent still needs, and then go on with the remaining
            // tests a second time.
            _exit(0);
        }
        // Without this the loop below would never end, as read reports the end of the pipe only
        // when every write end is closed.
        close(pipe_fds[1]);
        char buffer[1024];
        ssize_t n;
        while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) error.append(buffer, n);
        close(pipe_fds[0]);
        int status = 0;
        // Waiting comes after the pipe is drained, so a child with much to write cannot be stuck
        // on a full pipe while the parent waits for it.
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    } else {
        // lib can still be listed and entered, but no entry in it can be added, renamed or
        // removed, which replacing the app folder needs.
        fs::permissions(lib, fs::perms::owner_read | fs::perms::owner_exec);
        error = attempt();
        // Needed for cleaning up: TempDir gives rights back on its top folder only and could not
        // empty lib otherwise.
        fs::permissions(lib, fs::perms::owner_all);
    }
    EXPECT_EQ(error, "This copy of Priomark AI cannot update itself because its folder " + app.string() +
                         " may not be changed by this user; update it the way it was installed.");
    expect_untouched("not writable");
    // Refused before the archive was asked for.
    for (const auto& request : server.requests()) EXPECT_EQ(request.target, "/latest.json");
}

TEST(UpdateRegistration, the_updater_is_registered_only_when_configured) {
    // Registration takes both a key and at least one endpoint. It does not judge them: the text
    // "key" is no valid public key and still counts as configured.
    const struct {
        json plugins;
        bool registered;
    } cases[] = {
        {json::object(), false},
        {{{"updater", {{"pubkey", ""}, {"endpoints", {"https://x/latest.json"}}}}}, false},
        {{{"updater", {{"pubkey", "key"}, {"endpoints", json::array()}}}}, false},
        {{{"updater", {{"pubkey", "key"}, {"endpoints", {"https://x/latest.json"}}}}}, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(updater::register_updater(c.plugins), c.registered) << c.plugins;
        EXPECT_EQ(updater::updater_registered(), c.registered) << c.plugins;
    }
    // Drops the registration left by the last row before the build's own settings are tried.
    updater::reset_for_tests();
    // This build has no feed address and no key: nothing to register.
    EXPECT_FALSE(updater::register_updater(updater::build_plugins()));
    // The signed version is required even in a build that has no key yet.
    EXPECT_EQ(updater::build_plugins()["updater"]["requireSignedVersion"], true);
}

TEST(UpdateRegistration, a_configured_build_with_a_bad_setting_fails_with_the_reason) {
    const struct {
        json settings;
        std::string error;
    } cases[] = {
        {{{"pubkey", "not base64!"}, {"endpoints", {"https://x/latest.json"}}},
         "The update public key is not valid base64."},
        {{{"pubkey", SigningKey::generate().encoded_public_key()}, {"endpoints", {"http://example.org/latest.json"}}},
         "The update feed address is not an https address."},
        {{{"pubkey", SigningKey::generate().encoded_public_key()}, {"endpoints", {5}}},
         "The update feed address is not an https address."},
    };
    // Registering does not report the bad setting; the reason comes out of both check() and
    // install(). An endpoint that is a number, as in the last row, gets the same message as one
    // that is not https.
    for (const auto& c : cases) {
        updater::set_plugins_for_tests(json{{"updater", c.settings}});
        updater::register_updater(updater::plugins());
        EXPECT_EQ(updater::check().error(), c.error) << c.settings;
        EXPECT_EQ(updater::install().error(), c.error) << c.settings;
    }
    updater::reset_for_tests();
}

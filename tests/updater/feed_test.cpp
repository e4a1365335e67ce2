/*
 * Checks how version texts are parsed and ordered, and how the JSON text of a feed becomes either
 * a release or one exact error message. The feed tests start from good_feed(), which parses as it
 * stands, change one part of it and dump it to text for updater::parse_feed, so a failure points
 * at that one change. Error texts are compared whole, so rewording one in the parser means
 * changing it here too. The expected entry is the one for linux-x86_64.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "updater/feed.h"

using nlohmann::json;

TEST(UpdateVersions, order_as_semantic_versions) {
    // Each row: a < b.
    const struct {
        const char* a;
        const char* b;
    } ordered[] = {
        {"1.1.2", "1.1.3"},   {"1.1.9", "1.1.10"},        {"1.9.0", "1.10.0"},
        {"1.1.2", "2.0.0"},   {"1.2.0-beta", "1.2.0"},     {"1.2.0-alpha", "1.2.0-beta"},
        {"1.2.0-alpha", "1.2.0-alpha.1"}, {"1.2.0-alpha.2", "1.2.0-alpha.10"},
        {"1.2.0-2", "1.2.0-alpha"}, {"1.1.2", "1.2.0-rc.1"},
    };
    // Comparing both ways round catches an order that holds in one direction only. 1.1.9 before
    // 1.1.10 and alpha.2 before alpha.10 would fail if the parts were compared as text, and
    // 1.2.0-2 before 1.2.0-alpha needs a numeric part to rank below a worded one.
    for (const auto& c : ordered) {
        auto a = updater::parse_version(c.a), b = updater::parse_version(c.b);
        ASSERT_TRUE(a && b) << c.a << " " << c.b;
        EXPECT_LT(updater::compare_versions(*a, *b), 0) << c.a << " < " << c.b;
        EXPECT_GT(updater::compare_versions(*b, *a), 0) << c.b << " > " << c.a;
    }
    // A leading v and anything from the plus sign on have no say in the order.
    const struct {
        const char* a;
        const char* b;
    } equal[] = {{"1.2.0", "v1.2.0"}, {"1.2.0+build.5", "1.2.0"}, {"1.2.0-rc.1+x", "1.2.0-rc.1"}};
    for (const auto& c : equal) {
        EXPECT_EQ(updater::compare_versions(*updater::parse_version(c.a), *updater::parse_version(c.b)), 0)
            << c.a << " = " << c.b;
    }
    // Refused are too few or too many numbers, leading zeros (01.2.3, and 1.2.3-01 in the
    // pre-release part), empty parts after a dash, a plus or between dots, and a leading space or
    // sign.
    for (const char* bad : {"", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.3-", "1.2.3-01", "1.2.3+",
                            "1.2.3-a..b", " 1.2.3", "-1.2.3"}) {
        EXPECT_FALSE(updater::parse_version(bad)) << bad;
    }
}

namespace {

// There are two platforms with different addresses and signatures, so the parser has to pick by
// name. The json type keeps its keys sorted, which puts darwin-aarch64 first in the dumped text;
// taking the first entry would fail.
json good_feed() {
    return {{"version", "1.2.0"},
            {"notes", "Faster board"},
            {"pub_date", "2026-12-01T10:00:00Z"},
            {"platforms",
             {{"linux-x86_64", {{"url", "https://example.org/app.tar.gz"}, {"signature", "c2ln"}}},
              {"darwin-aarch64", {{"url", "https://example.org/app.app.tar.gz"}, {"signature", "x"}}}}}};
}

}  // namespace

TEST(UpdateFeed, reads_the_release_and_refuses_what_is_malformed) {
    auto release = updater::parse_feed(good_feed().dump());
    ASSERT_TRUE(release.ok()) << release.error();
    EXPECT_EQ(release->version, "1.2.0");
    EXPECT_EQ(release->notes, "Faster board");
    EXPECT_EQ(release->pub_date, "2026-12-01T10:00:00Z");
    EXPECT_EQ(release->url, "https://example.org/app.tar.gz");
    EXPECT_EQ(release->signature, "c2ln");

    // Notes are optional: a missing key and a null both give an empty text.
    auto without_notes = good_feed();
    without_notes.erase("notes");
    EXPECT_EQ(updater::parse_feed(without_notes.dump()).value().notes, "");
    auto null_notes = good_feed();
    null_notes["notes"] = nullptr;
    EXPECT_EQ(updater::parse_feed(null_notes.dump()).value().notes, "");

    const std::string entry = "/platforms/linux-x86_64";
    const struct {
        const char* name;
        std::string pointer;  // the value to change
        json value;           // null: remove it
        std::string error;
    } cases[] = {
        {"no platform", entry, nullptr, "The update feed offers no build for linux-x86_64."},
        {"platforms not an object", "/platforms", json::array(),
         "The update feed is not valid: it has no \"platforms\" object."},
        {"no platforms", "/platforms", nullptr,
         "The update feed is not valid: it has no \"platforms\" object."},
        {"entry not an object", entry, "https://example.org/app.tar.gz",
         "The update feed is not valid: its linux-x86_64 entry is not an object."},
        {"version a number", "/version", 120,
         "The update feed is not valid: the feed has no \"version\" text."},
        {"version not a version", "/version", "latest",
         "The update feed is not valid: \"latest\" is not a version number."},
        {"notes a number", "/notes", 5, "The update feed is not valid: \"notes\" is not a text."},
        {"pub_date an object", "/pub_date", json::object(),
         "The update feed is not valid: \"pub_date\" is not a text."},
        {"url missing", entry + "/url", nullptr,
         "The update feed is not valid: the linux-x86_64 entry has no \"url\" text."},
        {"signature a number", entry + "/signature", 7,
         "The update feed is not valid: the linux-x86_64 entry has no \"signature\" text."},
        {"http address", entry + "/url", "http://example.org/app.tar.gz",
         "The update feed is not valid: the archive address is not an https address."},
        {"loopback http", entry + "/url", "http://127.0.0.1:8080/app.tar.gz",
         "The update feed is not valid: the archive address is not an https address."},
        {"address with a password", entry + "/url", "https://user:pw@example.org/app.tar.gz",
         "The update feed is not valid: the archive address is not an https address."},
        {"file address", entry + "/url", "file:///tmp/app.tar.gz",
         "The update feed is not valid: the archive address is not an https address."},
    };
    for (const auto& c : cases) {
        json feed = good_feed();
        json::json_pointer at(c.pointer);
        // Removing goes through the parent: for /platforms/linux-x86_64/url the key "url" is
        // erased from the linux-x86_64 object. Assigning null instead would leave the key in place
        // and test something else.
        if (c.value.is_null()) {
            feed[at.parent_pointer()].erase(at.back());
        } else {
            feed[at] = c.value;
        }
        auto parsed = updater::parse_feed(feed.dump());
        ASSERT_FALSE(parsed.ok()) << c.name;
        EXPECT_EQ(parsed.error(), c.error) << c.name;
    }
    // The first and last do not parse at all, the middle two are valid JSON of another kind; the
    // message is the same for all four.
    for (const char* text : {"", "[]", "\"1.2.0\"", "{not json"}) {
        EXPECT_EQ(updater::parse_feed(text).error(),
                  "The update feed is not valid: it is not a JSON object.") << text;
    }
}

TEST(UpdateFeed, loopback_http_only_when_allowed) {
    auto feed = good_feed();
    feed["platforms"]["linux-x86_64"]["url"] = "http://127.0.0.1:8080/app.tar.gz";
    // The same address is refused in the table above, where the flag is left at its default.
    EXPECT_TRUE(updater::parse_feed(feed.dump(), /*allow_loopback_http=*/true).ok());
    // The flag lets through loopback only, not plain http to other hosts.
    feed["platforms"]["linux-x86_64"]["url"] = "http://example.org/app.tar.gz";
    EXPECT_FALSE(updater::parse_feed(feed.dump(), /*allow_loopback_http=*/true).ok());
}

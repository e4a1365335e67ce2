/*
 * Calls the asset and window helpers directly, without opening a window, and compares their
 * answers with fixed values. The asset tests cover the type given to a path, the page served for
 * paths that match nothing, and the content policy with its development flag off and on. The last
 * test covers the limits put on window opacity.
 */
#include <gtest/gtest.h>

#include "app_context.h"
#include "app_shell/window.h"

// The extension is matched without regard to case, and a dot counts only in the last path segment:
// "/dir.v2/noext" has no extension and gets the generic type.
TEST(Assets, content_types_follow_the_extension) {
    struct Case {
        const char* path;
        const char* type;
    } cases[] = {
        {"/index.html", "text/html; charset=utf-8"},
        {"/assets/index-abc.js", "text/javascript; charset=utf-8"},
        {"/assets/index-abc.CSS", "text/css; charset=utf-8"},
        {"/icon.svg", "image/svg+xml"},
        {"/font.woff2", "font/woff2"},
        {"/noext", "application/octet-stream"},
        {"/dir.v2/noext", "application/octet-stream"},
    };
    for (const auto& c : cases) EXPECT_EQ(app_context::content_type_for(c.path), c.type) << c.path;
}

TEST(Assets, unknown_paths_get_the_page) {
    auto page = app_context::lookup_asset("/index.html");
    if (!page) GTEST_SKIP() << "built without the web UI";
    EXPECT_NE(page->body.find("<title>Priomark AI</title>"), std::string::npos);
    // Even a missing script is answered with the HTML page and the HTML type, not with an error.
    for (const char* path : {"/", "", "/nope", "/assets/missing.js", "/index.html?x#y"}) {
        auto other = app_context::lookup_asset(path);
        ASSERT_TRUE(other) << path;
        EXPECT_EQ(other->body, page->body) << path;
        EXPECT_EQ(other->content_type, "text/html; charset=utf-8") << path;
    }
}

TEST(Assets, policy_keeps_scripts_to_the_app) {
    std::string policy = app_context::content_security_policy(false);
    EXPECT_NE(policy.find("default-src 'self' priomark:"), std::string::npos);
    EXPECT_NE(policy.find("form-action 'none'"), std::string::npos);
    EXPECT_NE(policy.find("base-uri 'none'"), std::string::npos);
    EXPECT_EQ(policy.find("unsafe-eval"), std::string::npos);
    // Without a script-src directive, browsers apply default-src to scripts, so the sources
    // checked above govern them too.
    EXPECT_EQ(policy.find("script-src"), std::string::npos);
    EXPECT_EQ(policy.find("5173"), std::string::npos);
    EXPECT_NE(app_context::content_security_policy(true).find("http://localhost:5173"),
              std::string::npos);
}

TEST(WindowAlpha, clamps_to_the_usable_range) {
    struct Case {
        double in, out;
    } cases[] = {{0.5, 0.7}, {2, 1.0}, {0.85, 0.85}, {0.7, 0.7}, {-1, 0.7}};
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(app_shell::window_alpha(c.in), c.out) << c.in;
    // NaN compares false with every number, so it needs an answer of its own. Infinity gives 1.0,
    // the same as any value above the range.
    EXPECT_EQ(app_shell::window_alpha(std::numeric_limits<double>::quiet_NaN()), 1.0);
    EXPECT_EQ(app_shell::window_alpha(std::numeric_limits<double>::infinity()), 1.0);
}

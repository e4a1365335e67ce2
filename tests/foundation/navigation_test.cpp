/*
 * Runs one table of addresses through the navigation check and compares each answer with the
 * expected one. The table covers the app's own scheme, blank pages, the development server and
 * foreign schemes, mostly as near misses of an allowed address.
 */
#include "app_shell/navigation.h"

#include <gtest/gtest.h>

TEST(NavigationGuard, allows_only_the_app_and_blank) {
    struct Case {
        const char* url;
        bool dev;
        bool allowed;
    } cases[] = {
        {"priomark://localhost/index.html", false, true},
        {"priomark://localhost/any/path?x=1#frag", false, true},
        {"PRIOMARK://localhost/", false, true},
        {"priomark://localhost", false, true},
        {"priomark://localhost?x", false, true},
        {"priomark://localhost#x", false, true},
        // Only the app's own host, exactly, without a port or a user name.
        {"priomark://evil/index.html", false, false},
        {"priomark://localhost.evil/index.html", false, false},
        {"priomark://localhostx/", false, false},
        {"priomark://LOCALHOST/index.html", false, false},
        {"priomark://127.0.0.1/index.html", false, false},
        {"priomark://localhost:80/index.html", false, false},
        {"priomark://localhost:5173/index.html", false, false},
        {"priomark://localhost:/index.html", false, false},
        {"priomark://user@localhost/index.html", false, false},
        {"priomark://localhost@evil/index.html", false, false},
        {"priomark://localhost\\evil/index.html", false, false},
        {"priomark:///index.html", false, false},
        {"priomark:/index.html", false, false},
        {"priomark:index.html", false, false},
        {"priomark://evil/index.html", true, false},
        {"about:blank", false, true},
        {"about:blank#x", false, false},
        {"about:blank?x", false, false},
        {"about:srcdoc", false, false},
        {"https://example.com/", false, false},
        {"http://localhost:5173/", false, false},
        {"http://localhost:5173/", true, true},
        {"http://127.0.0.1:5173/x", true, true},
        {"http://localhost/", true, false},
        {"http://localhost:80/", true, false},
        {"http://LOCALHOST:5173/", true, false},
        {"https://localhost:5173/", true, false},
        {"http://user@localhost:5173/", true, false},
        {"file:///etc/passwd", false, false},
        {"data:text/html,hi", false, false},
        {"blob:priomark://localhost/1", false, false},
        {"javascript:alert(1)", false, false},
        {"mailto:a@b.c", false, false},
        {"", false, false},
        {"no-scheme", false, false},
    };
    // EXPECT lets the loop go on after a mismatch, so one run lists every address that is judged
    // wrongly.
    for (const auto& c : cases) {
        EXPECT_EQ(app_shell::navigation_allowed(c.url, c.dev), c.allowed)
            << c.url << " dev=" << c.dev;
    }
}

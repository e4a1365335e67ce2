// Browser sign-in: the authorization-code flow with PKCE (S256) through the system
// browser and a one-shot HTTP listener on 127.0.0.1.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "pro/account.h"

namespace pro {

inline constexpr const char* SIGN_IN_CANCELLED_TEXT = "Sign-in cancelled.";
inline constexpr const char* SIGN_IN_TIMED_OUT =
    "Sign-in timed out. Try again and finish in the browser window.";
inline constexpr const char* NEUTRAL_PAGE = "You can close this window.";
inline constexpr const char* FAILURE_PAGE = "That sign-in did not complete. Return to Priomark AI.";
inline constexpr const char* SUCCESS_PAGE =
    "Signed in. You can close this window and return to Priomark AI.";

struct WaitLimits {
    std::chrono::milliseconds overall{300000};
    std::chrono::milliseconds poll{250};
    std::chrono::milliseconds read{10000};
};

// The listener and the values of one sign-in. The socket closes with it.
class OauthStart {
public:
    OauthStart() = default;
    OauthStart(OauthStart&& other) noexcept;
    OauthStart& operator=(OauthStart&& other) noexcept;
    OauthStart(const OauthStart&) = delete;
    OauthStart& operator=(const OauthStart&) = delete;
    ~OauthStart();

    std::string authorize_url;
    std::string code_verifier;
    std::string state;
    int listener = -1;
    int port = 0;
};

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

std::string percent_encode(std::string_view text);
std::string percent_decode(std::string_view text);
// The S256 challenge of a verifier.
std::string code_challenge(std::string_view verifier);

pm::Result<OauthStart> begin(std::string_view base_url, std::string_view provider,
                             const std::vector<std::uint8_t>& verifier_bytes,
                             const std::vector<std::uint8_t>& state_bytes);

enum class Outcome { NoAnswer, Failed, Code };
Outcome judge_callback(const std::optional<std::string>& code,
                       const std::optional<std::string>& state, bool error,
                       std::string_view expected_state);

// The whole HTTP response (head and page) carrying `message`.
std::string page_response(std::string_view message);

// Waits for the browser's callback; the code, or the text that ends the sign-in.
pm::Result<std::string> wait_for_code(const OauthStart& start, const CancelFlag& cancelled,
                                      const WaitLimits& limits = {});

// Registers a new sign-in's flag, setting (cancelling) the one it replaces.
CancelFlag register_sign_in();
// Sets and forgets the registered flag, if any.
void cancel_sign_in();

using BrowserOpener = std::function<pm::Status(const std::string& url)>;
// Opens `url` in the user's default browser, without a shell.
pm::Status open_in_browser(const std::string& url);

pm::Result<ProAccountSummary> sign_in_with_apple();

#ifdef PRIOMARK_TEST_HOOKS
// Test builds only: a browser of the test's own, and shorter waits.
void set_browser_for_tests(std::optional<BrowserOpener> opener);
void set_wait_limits_for_tests(std::optional<WaitLimits> limits);
#endif

}  // namespace pro

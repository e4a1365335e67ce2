// What the user types for the account service, and what its replies mean to the user.
//
// Every rule ends in a value or one fixed English sentence; a refusal text that no rule
// recognises travels behind "PRO_AUTH: ", which the page strips before showing it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.h"
#include "pro/transport.h"

namespace pro {

inline constexpr const char* BAD_EMAIL = "Enter a valid email address.";
inline constexpr const char* NO_PASSWORD = "Enter your password.";
inline constexpr const char* BAD_CODE = "Enter the code from the email.";
inline constexpr const char* ALREADY_REGISTERED =
    "That email already has an account. Sign in instead.";
inline constexpr const char* NOT_CONFIRMED =
    "Check your inbox and confirm your email address, then sign in.";
inline constexpr const char* CODE_WRONG =
    "That code is wrong or has expired. Use the code in the newest email, or ask for a new one.";
inline constexpr const char* NO_MATCH = "That email and password do not match an account.";
inline constexpr const char* TOO_MANY_ATTEMPTS = "Too many attempts. Wait a minute and try again.";
inline constexpr const char* TOO_MANY_EMAILS =
    "The account service has sent too many emails for now. Try again in an hour, or sign in "
    "with Apple.";
inline constexpr const char* CANNOT_SEND =
    "The account service could not send an email to that address. Try again later, or sign in "
    "with Apple.";
inline constexpr const char* TWO_ACCOUNTS =
    "This email is on two accounts, so sign-in is blocked. If you first signed up on iPhone "
    "with Apple's Hide My Email, use Continue with Apple here. Otherwise contact support so the "
    "accounts can be merged.";
inline constexpr const char* UNREACHABLE =
    "Could not reach the account service. Check your connection.";
inline constexpr const char* PASSED_THROUGH_PREFIX = "PRO_AUTH: ";

pm::Result<std::string> normalized_email(std::string_view typed);
// The trimmed address and the password as typed.
pm::Result<std::pair<std::string, std::string>> credentials(std::string_view email,
                                                            std::string_view password);
pm::Result<std::string> normalized_code(std::string_view typed);
// The `access_token` string exactly as given, or `missing` as the error.
pm::Result<std::string> session_token(const Json& value, std::string_view missing);

std::optional<std::string> auth_error_code(const HttpReply& reply);
std::string auth_error_message(const HttpReply& reply);
std::optional<std::string> email_delivery_problem(const HttpReply& reply);
bool is_duplicate_email_conflict(const HttpReply& reply);

// The outcome of an authentication-API request that was read.
pm::Result<Json> account_reply(const HttpReply& reply);
// The outcome of the password change (a reply that was not read is the caller's).
pm::Status password_change_reply(const HttpReply& reply);

}  // namespace pro

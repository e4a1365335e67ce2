/*
 * Checks what the user typed and translates service replies into fixed messages. The input rules
 * run before a request and return cleaned values or an error. The reply rules read status, error
 * code and message text, from the most specific cause to the most general, so the order of the
 * tests decides which message wins. Nothing is stored between calls.
 */
#include "pro/auth_rules.h"

#include "ai/text.h"
#include "core/utf8.h"

namespace pro {

namespace {

bool contains(std::string_view text, std::string_view phrase) {
    return text.find(phrase) != std::string_view::npos;
}

// Decodes whole code points, because a multi-byte space cannot be recognised from its single
// bytes. decode moves `pos` forward.
bool has_white_space(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (ai::text::is_white_space(utf8::decode(text, pos))) return true;
    }
    return false;
}

// The first of `keys` that is a string with text besides white space, trimmed.
std::string detail_text(const std::optional<Json>& body,
                        std::initializer_list<std::string_view> keys) {
    if (!body) return "";
    // The order of the keys is their priority: with {"msg": "A", "message": "B"} and keys msg,
    // message, the result is "A". No match gives an empty string.
    for (auto key : keys) {
        if (auto text = json_string(*body, key)) return *text;
    }
    return "";
}

}  // namespace

pm::Result<std::string> normalized_email(std::string_view typed) {
    std::string email(ai::text::trim(typed));
    std::size_t first_at = email.find('@');
    std::size_t last_at = email.rfind('@');
    bool valid = first_at != std::string::npos && first_at != 0;
    // Without an @, last_at + 1 would wrap to 0 and the whole text would pass for a domain.
    if (valid) {
        std::string_view domain = std::string_view(email).substr(last_at + 1);
        valid = domain.size() >= 4 && contains(domain, ".") && email.size() <= 320 &&
                !has_white_space(email);
    }
    if (!valid) return pm::err(BAD_EMAIL);
    return email;
}

// The address is checked first, so if both inputs are bad the user hears about the address. The
// password is not trimmed, since spaces may belong to it.
pm::Result<std::pair<std::string, std::string>> credentials(std::string_view email,
                                                            std::string_view password) {
    std::string address = TRY(normalized_email(email));
    if (password.empty()) return pm::err(NO_PASSWORD);
    return std::pair{std::move(address), std::string(password)};
}

// Drops hyphens and white space, then demands 6 to 10 digits. "123-456" becomes "123456", while
// "12 345" leaves five and is refused.
pm::Result<std::string> normalized_code(std::string_view typed) {
    std::string code;
    std::size_t pos = 0;
    bool digits_only = true;
    std::size_t count = 0;
    while (pos < typed.size()) {
        // decode moves `pos`, so the start is kept to copy the character's original bytes.
        std::size_t start = pos;
        char32_t c = utf8::decode(typed, pos);
        if (c == U'-' || ai::text::is_white_space(c)) continue;
        ++count;
        // Only ASCII digits pass; digits of other scripts are refused.
        if (c < U'0' || c > U'9') digits_only = false;
        code.append(typed.substr(start, pos - start));
    }
    if (!digits_only || count < 6 || count > 10) return pm::err(BAD_CODE);
    return code;
}

pm::Result<std::string> session_token(const Json& value, std::string_view missing) {
    if (value.is_object()) {
        auto it = value.find("access_token");
        if (it != value.end() && it->is_string()) return it->get<std::string>();
    }
    return pm::err(std::string(missing));
}

std::optional<std::string> auth_error_code(const HttpReply& reply) {
    auto body = reply.json();
    if (!body) return std::nullopt;
    return json_string(*body, "error_code");
}

// Looks for known phrases in the lower-cased text. Unrecognised text is passed on with its
// original case behind the prefix, and an unreadable body or one without text gives NO_MATCH.
std::string auth_error_message(const HttpReply& reply) {
    auto body = reply.json();
    if (!body) return NO_MATCH;
    std::string detail = detail_text(body, {"error_description", "msg", "message"});
    std::string lower = ai::text::ascii_lower(detail);
    if (contains(lower, "already registered") || contains(lower, "already been registered")) {
        return ALREADY_REGISTERED;
    }
    if (contains(lower, "not confirmed")) return NOT_CONFIRMED;
    if (contains(lower, "expired or is invalid")) return CODE_WRONG;
    // Tested before the empty-text case, so a body holding only "otp_expired" gives CODE_WRONG and
    // not NO_MATCH.
    auto code = auth_error_code(reply);
    if (code && (*code == "otp_expired" || *code == "otp_disabled")) return CODE_WRONG;
    if (contains(lower, "invalid login") || contains(lower, "invalid credentials") ||
        detail.empty()) {
        return NO_MATCH;
    }
    return PASSED_THROUGH_PREFIX + detail;
}

// Trusts the machine-readable code first and falls back to the text. A missing code is an empty
// optional, which equals neither string.
std::optional<std::string> email_delivery_problem(const HttpReply& reply) {
    auto code = auth_error_code(reply);
    if (code == "over_email_send_rate_limit") return TOO_MANY_EMAILS;
    if (code == "email_address_not_authorized") return CANNOT_SEND;
    std::string lower = ai::text::ascii_lower(detail_text(reply.json(), {"msg", "message"}));
    if (contains(lower, "email rate limit exceeded")) return TOO_MANY_EMAILS;
    // Both parts are required, so "Error sending confirmation email" matches and a failure to send
    // something else does not.
    if (contains(lower, "error sending") && contains(lower, "email")) return CANNOT_SEND;
    return std::nullopt;
}

bool is_duplicate_email_conflict(const HttpReply& reply) {
    auto body = reply.json();
    if (!body) return false;
    std::string lower =
        ai::text::ascii_lower(detail_text(body, {"error_description", "msg", "message"}));
    return contains(lower, "multiple accounts with the same email");
}

pm::Result<Json> account_reply(const HttpReply& reply) {
    // Comes before the status, because an email limit sent with 429 would otherwise be reported as
    // too many attempts.
    if (auto problem = email_delivery_problem(reply)) return pm::err(*problem);
    switch (reply.status) {
        case 400:
        case 401:
        case 403:
        case 422:
            return pm::err(auth_error_message(reply));
        case 429:
            return pm::err(TOO_MANY_ATTEMPTS);
        case 200:
        case 201: {
            auto body = reply.json();
            if (!body) return pm::err(NO_MATCH);
            return *body;
        }
        default:
            break;
    }
    // Reached only for statuses not listed above, such as 500, where the text can still name a
    // more useful cause than a lost connection.
    if (is_duplicate_email_conflict(reply)) return pm::err(TWO_ACCOUNTS);
    return pm::err(UNREACHABLE);
}

// Success is judged by status alone, without reading the body.
pm::Status password_change_reply(const HttpReply& reply) {
    switch (reply.status) {
        case 200:
        case 201:
            return pm::ok();
        case 400:
        case 422:
            return pm::err(auth_error_message(reply));
        case 429:
            return pm::err(TOO_MANY_ATTEMPTS);
        default:
            return pm::err(UNREACHABLE);
    }
}

}  // namespace pro

// The desktop keychain (Secret Service), behind a seam so key handling is tested
// without a session bus.
//
// Items are generic passwords named by a service and an account. Secrets travel as
// `Secret`, which wipes its bytes when it goes away. There is no fallback store: when no
// keychain answers, callers say so instead of writing secrets anywhere else.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/result.h"

namespace platform {

// A secret text whose bytes are overwritten when it is destroyed or moved from.
class Secret {
public:
    Secret() = default;
    explicit Secret(std::string_view text);
    Secret(const Secret&) = delete;
    Secret& operator=(const Secret&) = delete;
    Secret(Secret&& other) noexcept;
    Secret& operator=(Secret&& other) noexcept;
    ~Secret();

    std::string_view view() const { return value_; }
    bool empty() const { return value_.empty(); }

private:
    void wipe() noexcept;
    std::string value_;
};

class Keychain {
public:
    virtual ~Keychain() = default;
    // Fails with the reason when no keychain service answers on this desktop.
    virtual pm::Status available() = 0;
    // The stored secret, or none when there is no such item.
    virtual pm::Result<std::optional<Secret>> read(std::string_view service,
                                                   std::string_view account) = 0;
    // Stores `secret`, replacing an earlier item of the same service and account.
    virtual pm::Status write(std::string_view service, std::string_view account,
                             std::string_view label, std::string_view secret) = 0;
    // Removes the item; a missing item is not an error.
    virtual pm::Status remove(std::string_view service, std::string_view account) = 0;
};

// The installed keychain: a test's fake when one is set, else the Secret Service.
Keychain& keychain();
void set_keychain_for_tests(Keychain* keychain);

// The Secret Service keychain (libsecret).
Keychain& secret_service_keychain();

// An in-memory keychain for tests, with switches for an absent service and failures.
class MemoryKeychain : public Keychain {
public:
    pm::Status available() override;
    pm::Result<std::optional<Secret>> read(std::string_view service,
                                           std::string_view account) override;
    pm::Status write(std::string_view service, std::string_view account, std::string_view label,
                     std::string_view secret) override;
    pm::Status remove(std::string_view service, std::string_view account) override;

    // When set, every call fails with this text (as a locked or broken keychain would).
    void fail_with(std::optional<std::string> text);
    // When set, `available` fails with this text and every other call too.
    void set_unavailable(std::optional<std::string> text);
    std::optional<std::string> stored(std::string_view service, std::string_view account);
    std::size_t item_count();

private:
    pm::Status check();
    std::mutex mutex_;
    std::map<std::pair<std::string, std::string>, std::string> items_;
    std::optional<std::string> failure_;
    std::optional<std::string> unavailable_;
};

}  // namespace platform

/*
 * Holds secret texts that overwrite their bytes, picks the keychain that callers get, and
 * implements the in-memory one. An installed keychain takes precedence over the Secret Service.
 * The in-memory calls share one mutex, and reads, writes and removals consult the failure switches
 * before touching the items.
 */
#include "platform/keychain.h"

#include <string.h>

#include <atomic>

namespace platform {

Secret::Secret(std::string_view text) : value_(text) {}

// Copies and then wipes the source, because moving a std::string can leave a short text behind in
// the source's inline buffer.
Secret::Secret(Secret&& other) noexcept {
    value_.reserve(other.value_.size());
    value_.assign(other.value_);
    other.wipe();
}

Secret& Secret::operator=(Secret&& other) noexcept {
    if (this != &other) {
        // Must come before `reserve`, which may release the old buffer with the previous secret
        // still in it.
        wipe();
        value_.reserve(other.value_.size());
        value_.assign(other.value_);
        other.wipe();
    }
    return *this;
}

Secret::~Secret() {
    wipe();
}

void Secret::wipe() noexcept {
    // Overwrite the whole buffer, not only the used part, before letting it go.
    if (value_.capacity() > 0) explicit_bzero(value_.data(), value_.capacity());
    value_.clear();
}

namespace {
std::atomic<Keychain*> INSTALLED{nullptr};
}

Keychain& keychain() {
    if (Keychain* k = INSTALLED.load()) return *k;
    return secret_service_keychain();
}

// Not owned: `k` must outlive its use here. Null brings back the Secret Service.
void set_keychain_for_tests(Keychain* k) {
    INSTALLED.store(k);
}

// The caller must already hold `mutex_`, which cannot be locked twice by one thread. When both
// texts are set, the unavailable one wins.
pm::Status MemoryKeychain::check() {
    if (unavailable_) return pm::err(*unavailable_);
    if (failure_) return pm::err(*failure_);
    return pm::ok();
}

// Ignores `failure_`, so a keychain can be present while its reads and writes fail.
pm::Status MemoryKeychain::available() {
    std::lock_guard lock(mutex_);
    if (unavailable_) return pm::err(*unavailable_);
    return pm::ok();
}

pm::Result<std::optional<Secret>> MemoryKeychain::read(std::string_view service,
                                                       std::string_view account) {
    std::lock_guard lock(mutex_);
    TRY(check());
    auto it = items_.find({std::string(service), std::string(account)});
    if (it == items_.end()) return std::optional<Secret>();
    return std::optional<Secret>(Secret(it->second));
}

// The label is ignored; service and account alone form the key, so a second write replaces the
// first.
pm::Status MemoryKeychain::write(std::string_view service, std::string_view account,
                                 std::string_view, std::string_view secret) {
    std::lock_guard lock(mutex_);
    TRY(check());
    items_[{std::string(service), std::string(account)}] = std::string(secret);
    return pm::ok();
}

pm::Status MemoryKeychain::remove(std::string_view service, std::string_view account) {
    std::lock_guard lock(mutex_);
    TRY(check());
    // Erasing a missing key does nothing, so removing twice still succeeds.
    items_.erase({std::string(service), std::string(account)});
    return pm::ok();
}

void MemoryKeychain::fail_with(std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(text);
}

void MemoryKeychain::set_unavailable(std::optional<std::string> text) {
    std::lock_guard lock(mutex_);
    unavailable_ = std::move(text);
}

// Skips `check`, so tests can inspect items even while failures are switched on.
std::optional<std::string> MemoryKeychain::stored(std::string_view service,
                                                  std::string_view account) {
    std::lock_guard lock(mutex_);
    auto it = items_.find({std::string(service), std::string(account)});
    if (it == items_.end()) return std::nullopt;
    return it->second;
}

std::size_t MemoryKeychain::item_count() {
    std::lock_guard lock(mutex_);
    return items_.size();
}

}  // namespace platform

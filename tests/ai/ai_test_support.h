// Shared fixtures of the AI tests: a fake keychain and a way to call a command.
#pragma once

#include <future>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/dispatcher.h"
#include "commands/table.h"
#include "platform/keychain.h"

namespace ai_test {

// Installs an in-memory keychain for the life of the fixture.
struct FakeKeychain {
    platform::MemoryKeychain keychain;
    FakeKeychain() { platform::set_keychain_for_tests(&keychain); }
    ~FakeKeychain() { platform::set_keychain_for_tests(nullptr); }
    FakeKeychain(const FakeKeychain&) = delete;
    FakeKeychain& operator=(const FakeKeychain&) = delete;
};

inline pm::Result<commands::Json> call(const std::string& name, commands::Json args) {
    std::promise<pm::Result<commands::Json>> promise;
    auto future = promise.get_future();
    commands::dispatch(commands::table(), name, std::move(args), {},
                       [&](pm::Result<commands::Json> r) { promise.set_value(std::move(r)); });
    return future.get();
}

}  // namespace ai_test

// Shared fixture of the hosted-service tests: an in-memory keychain, the fake service
// installed as the configuration, and a way to call a command.
#pragma once

#include <gtest/gtest.h>

#include "ai/ai_test_support.h"
#include "pro/fake_pro_service.h"
#include "pro/transport.h"

namespace test_pro {

inline std::string document_with(const std::string& gateway, const std::string& functions,
                                 const std::string& supabase, const std::string& key,
                                 const std::string& provider = "priomark") {
    nlohmann::ordered_json doc = {
        {"$comment", "test"},      {"gatewayBaseUrl", gateway}, {"functionsBaseUrl", functions},
        {"supabaseUrl", supabase}, {"supabaseAnonKey", key},    {"providerId", provider}};
    return doc.dump(2);
}

// A build without endpoints, as the default build embeds it.
inline const std::string UNCONFIGURED = document_with("", "", "", "");

// A keychain that hands every call to another one; tests override the calls they change.
struct ForwardingKeychain : platform::MemoryKeychain {
    explicit ForwardingKeychain(platform::MemoryKeychain& inner) : inner(inner) {}
    platform::MemoryKeychain& inner;
    pm::Result<std::optional<platform::Secret>> read(std::string_view s,
                                                     std::string_view a) override {
        return inner.read(s, a);
    }
    pm::Status write(std::string_view s, std::string_view a, std::string_view l,
                     std::string_view t) override {
        return inner.write(s, a, l, t);
    }
    pm::Status remove(std::string_view s, std::string_view a) override {
        return inner.remove(s, a);
    }
};

struct ProFixture : ::testing::Test {
    ai_test::FakeKeychain keys;
    FakeProService service;
    ProFixture() {
        service.install();
        pro::set_timeout_for_tests(std::chrono::milliseconds(5000));
    }
    ~ProFixture() override { pro::set_timeout_for_tests(std::nullopt); }

    std::optional<std::string> stored(std::string_view account) {
        return keys.keychain.stored("PriomarkAI", account);
    }
};

}  // namespace test_pro

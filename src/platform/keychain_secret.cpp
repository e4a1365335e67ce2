// The Secret Service keychain through libsecret.
//
// Secrets are read with the non-pageable lookup, so the key never sits in memory that
// can be swapped out, and the returned buffer is released with `secret_password_free`,
// which wipes it.
#include <libsecret/secret.h>

#include <string>

#include "platform/keychain.h"

namespace platform {

namespace {

const SecretSchema* schema() {
    static const SecretSchema value = {"com.priomarkai.dedu.Credential",
                                       SECRET_SCHEMA_NONE,
                                       {
                                           {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                           {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       },
                                       0,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr,
                                       nullptr};
    return &value;
}

std::string take_message(GError* error) {
    std::string text = error && error->message ? error->message : "unknown keychain failure";
    if (error) g_error_free(error);
    return text;
}

class SecretServiceKeychain : public Keychain {
public:
    pm::Status available() override {
        GError* error = nullptr;
        // Opening a session makes the service answer, so an absent or unreachable
        // service is told apart from an empty keychain.
        SecretService* service =
            secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &error);
        if (!service) return pm::err(take_message(error));
        g_object_unref(service);
        return pm::ok();
    }

    pm::Result<std::optional<Secret>> read(std::string_view service,
                                           std::string_view account) override {
        std::string s(service), a(account);
        GError* error = nullptr;
        gchar* password = secret_password_lookup_nonpageable_sync(
            schema(), nullptr, &error, "service", s.c_str(), "account", a.c_str(), nullptr);
        if (error) {
            if (password) secret_password_free(password);
            return pm::err(take_message(error));
        }
        if (!password) return std::optional<Secret>();
        std::optional<Secret> out(Secret{std::string_view(password)});
        secret_password_free(password);
        return out;
    }

    pm::Status write(std::string_view service, std::string_view account, std::string_view label,
                     std::string_view secret) override {
        std::string s(service), a(account), l(label);
        // libsecret takes a terminated string; std::string keeps one, and the copy is wiped.
        Secret copy(secret);
        GError* error = nullptr;
        gboolean stored = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, l.c_str(),
                                                     copy.view().data(), nullptr, &error, "service",
                                                     s.c_str(), "account", a.c_str(), nullptr);
        if (!stored) return pm::err(take_message(error));
        return pm::ok();
    }

    pm::Status remove(std::string_view service, std::string_view account) override {
        std::string s(service), a(account);
        GError* error = nullptr;
        // FALSE without an error means there was nothing to remove.
        secret_password_clear_sync(schema(), nullptr, &error, "service", s.c_str(), "account",
                                   a.c_str(), nullptr);
        if (error) return pm::err(take_message(error));
        return pm::ok();
    }
};

}  // namespace

Keychain& secret_service_keychain() {
    static SecretServiceKeychain instance;
    return instance;
}

}  // namespace platform

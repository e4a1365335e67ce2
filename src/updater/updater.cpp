/*
 * Offers the app a check for updates and an install, on top of the installer. Both calls take
 * their settings from plugins(), stop if configured_in finds them incomplete, build an installer
 * through obtain and ask the feeds. register_updater must have accepted a configuration before, or
 * obtain fails. Registration is an atomic flag, while the restarter and the test overrides share
 * STATE_LOCK.
 */
#include "updater/updater.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include "ai/text.h"
#include "app_context.h"
#include "logging.h"
#include "updater/build_settings.h"
#include "updater/installer.h"

namespace updater {

namespace {

using Json = nlohmann::json;

std::atomic<bool> REGISTERED{false};
std::mutex STATE_LOCK;
// Guarded by STATE_LOCK and empty until set_restarter is called; install then finishes without a
// restart.
Restarter RESTARTER;

#ifdef PRIOMARK_TEST_HOOKS
std::optional<Json> PLUGINS_OVERRIDE;
std::optional<std::filesystem::path> FOLDER_OVERRIDE;
std::optional<std::size_t> ARCHIVE_BOUND_OVERRIDE;
std::optional<std::chrono::milliseconds> TIMEOUT_OVERRIDE;
#endif

Json plugins_with(const std::string& endpoint, const std::string& pubkey) {
    Json endpoints = Json::array();
    // Without an address the list stays empty, which configured_in reads as "not set up", so such
    // a build reports no updates rather than an error.
    if (!endpoint.empty()) endpoints.push_back(endpoint);
    return Json{{"updater",
                 {{"endpoints", endpoints},
                  {"pubkey", pubkey},
                  {"requireSignedVersion", true},
                  {"windows", {{"installMode", "passive"}}}}}};
}

pm::Result<installer::Updater> obtain(const Json& settings) {
    if (!REGISTERED.load()) return pm::err("The updater is not registered in this app.");
    // at() throws when "updater" is missing, so callers must have passed the settings through
    // configured_in first.
    auto updater = TRY(installer::obtain(settings.at("updater")));
#ifdef PRIOMARK_TEST_HOOKS
    std::lock_guard lock(STATE_LOCK);
    if (ARCHIVE_BOUND_OVERRIDE) updater.limits.archive_max_bytes = *ARCHIVE_BOUND_OVERRIDE;
    if (TIMEOUT_OVERRIDE) {
        updater.limits.feed_timeout = *TIMEOUT_OVERRIDE;
        updater.limits.archive_timeout = *TIMEOUT_OVERRIDE;
    }
#endif
    return updater;
}

pm::Result<std::filesystem::path> app_folder() {
#ifdef PRIOMARK_TEST_HOOKS
    {
        std::lock_guard lock(STATE_LOCK);
        if (FOLDER_OVERRIDE) return *FOLDER_OVERRIDE;
    }
#endif
    return installer::running_app_folder();
}

}  // namespace

nlohmann::ordered_json to_json(const UpdateState& state) {
    nlohmann::ordered_json out;
    // ordered_json keeps the keys in the order they are set here.
    out["configured"] = state.configured;
    out["available"] = state.available;
    out["version"] = state.version;
    out["notes"] = state.notes;
    return out;
}

// Tests presence and not validity: a malformed key or address still counts as configured and
// surfaces as an error from installer::obtain.
bool configured_in(const Json& plugins) {
    if (!plugins.is_object()) return false;
    auto settings = plugins.find("updater");
    if (settings == plugins.end() || !settings->is_object()) return false;
    auto key = settings->find("pubkey");
    if (key == settings->end() || !key->is_string()) return false;
    if (ai::text::trim(key->get_ref<const std::string&>()).empty()) return false;
    auto endpoints = settings->find("endpoints");
    return endpoints != settings->end() && endpoints->is_array() && !endpoints->empty();
}

const Json& build_plugins() {
    // Built once on first use; C++ makes that initialisation safe between threads, and the
    // reference stays good until the program ends.
    static const Json plugins = plugins_with(build_settings::ENDPOINT, build_settings::PUBKEY);
    return plugins;
}

Json plugins() {
#ifdef PRIOMARK_TEST_HOOKS
    {
        std::lock_guard lock(STATE_LOCK);
        if (PLUGINS_OVERRIDE) return *PLUGINS_OVERRIDE;
    }
    // A test build started by an end-to-end test is pointed at its fake feed.
    const char* endpoint = std::getenv("PRIOMARK_TEST_UPDATE_ENDPOINT");
    const char* pubkey = std::getenv("PRIOMARK_TEST_UPDATE_PUBKEY");
    // Both variables must be set; with just one, the build's own settings apply. An override set
    // in the process wins over them.
    if (endpoint && pubkey) return plugins_with(endpoint, pubkey);
#endif
    return build_plugins();
}

bool register_updater(const Json& plugins) {
    bool configured = configured_in(plugins);
    // Stores the outcome either way, so registering an incomplete configuration later switches the
    // updater off again.
    REGISTERED.store(configured);
    return configured;
}

bool updater_registered() {
    return REGISTERED.load();
}

void set_restarter(Restarter restarter) {
    std::lock_guard lock(STATE_LOCK);
    RESTARTER = std::move(restarter);
}

pm::Result<UpdateState> check() {
    Json settings = plugins();
    // A build without updates is an ordinary state here and yields the default UpdateState;
    // install treats the same case as an error.
    if (!configured_in(settings)) return UpdateState{};
    auto updater = TRY(obtain(settings));
    auto release = TRY(installer::check(updater, app_context::running_version()));
    if (!release) return UpdateState{true, false, "", ""};
    return UpdateState{true, true, release->version, release->notes};
}

pm::Status install() {
    Json settings = plugins();
    if (!configured_in(settings)) return pm::err("Updates are not set up in this build.");
    auto updater = TRY(obtain(settings));
    // Asks the feeds afresh instead of reusing what check() found, so the release installed is the
    // one on offer now.
    auto release = TRY(installer::check(updater, app_context::running_version()));
    if (!release) return pm::err("There is no update to install.");
    logging::write_line("INFO", "Installing update " + release->version);
    // Looked up before the swap: afterwards the running binary's link follows the old folder into
    // staging, and no longer leads to the installed path.
    std::filesystem::path folder = TRY(app_folder());
    TRY(installer::download_and_install(updater, *release, folder));
    logging::write_line("INFO", "Update installed; restarting into it");
    Restarter restart;
    {
        // The restarter is copied under the lock and called after it is released, since a callback
        // that came back to set_restarter would otherwise block on the non-recursive mutex.
        std::lock_guard lock(STATE_LOCK);
        restart = RESTARTER;
    }
    // The path is the same as before the update, but now leads to the new binary.
    if (restart) restart(folder / installer::BINARY_NAME);
    return pm::ok();
}

#ifdef PRIOMARK_TEST_HOOKS
// Passing nullopt removes the override, so plugins() falls back to the environment or the build.
void set_plugins_for_tests(std::optional<Json> plugins) {
    std::lock_guard lock(STATE_LOCK);
    PLUGINS_OVERRIDE = std::move(plugins);
}

void set_app_folder_for_tests(std::optional<std::filesystem::path> folder) {
    std::lock_guard lock(STATE_LOCK);
    FOLDER_OVERRIDE = std::move(folder);
}

void set_limits_for_tests(std::optional<std::size_t> archive_max_bytes,
                          std::optional<std::chrono::milliseconds> timeout) {
    std::lock_guard lock(STATE_LOCK);
    // Both values are replaced together: nullopt for one restores that default, and the timeout
    // applies to the feed and the archive alike.
    ARCHIVE_BOUND_OVERRIDE = archive_max_bytes;
    TIMEOUT_OVERRIDE = timeout;
}

void reset_for_tests() {
    std::lock_guard lock(STATE_LOCK);
    PLUGINS_OVERRIDE.reset();
    FOLDER_OVERRIDE.reset();
    ARCHIVE_BOUND_OVERRIDE.reset();
    TIMEOUT_OVERRIDE.reset();
    RESTARTER = nullptr;
    // Registration is cleared too, so a test must call register_updater again before a configured
    // check() or install() can work.
    REGISTERED.store(false);
}
#endif

}  // namespace updater

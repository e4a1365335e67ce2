/*
 * Checks, stores, reads and deletes provider API keys in the desktop keychain, and builds the
 * masked state shown to the page. Saving and deleting first turn the given provider name into a
 * catalog id, from which `account` derives the entry name, so all keychain calls for one provider
 * meet at the same entry. Both finish by reading the state again through `provider_key_state`
 * instead of assuming the result. `read_provider_key` is the one path that hands out the unmasked
 * key. No key is cached here between calls.
 */
#include "ai/credentials.h"

#include "ai/catalog.h"
#include "ai/text.h"
#include "core/utf8.h"

namespace ai::credentials {

namespace {

std::string label_of(std::string_view id) {
    return std::string(catalog::provider_label(id));
}

// Keys travel in an HTTP header, where a line break or a control character would end
// or bend the header; blanks inside a key are never part of a real key either.
bool has_unsafe_character(std::string_view key) {
    // `decode` moves `pos` past the character it reads, which is why the loop header has no step
    // of its own.
    for (std::size_t pos = 0; pos < key.size();) {
        char32_t c = utf8::decode(key, pos);
        if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || text::is_white_space(c)) return true;
    }
    return false;
}

}  // namespace

nlohmann::ordered_json to_json(const KeyState& state) {
    nlohmann::ordered_json providers = nlohmann::ordered_json::array();
    for (const auto& info : state.providers) {
        providers.push_back({{"id", info.id},
                             {"label", info.label},
                             {"hasKey", info.has_key},
                             {"masked", info.masked}});
    }
    return {{"supported", state.supported}, {"message", state.message}, {"providers", providers}};
}

// Changing this format would orphan the keys already stored, because reads, writes and deletes all
// look them up by this name.
std::string account(std::string_view id) {
    return "api_key_" + std::string(id);
}

std::string mask(std::string_view key) {
    std::size_t n = text::chars(key);
    // A text of eight characters or fewer would be shown whole by its first and last four, so a
    // fixed word stands in for it.
    if (n <= 8) return "saved";
    // Cutting by characters keeps a multi-byte one intact. For "sk-abcdef1234", n is 13, the first
    // nine characters are skipped to reach "1234", and the mask reads "sk-a...1234".
    std::string_view all_but_last_four = utf8::take_scalars(key, n - 4);
    return text::keep_chars(key, 4) + "..." + std::string(key.substr(all_but_last_four.size()));
}

// The rules run in a fixed order and the first one broken supplies the message, so a key that is
// both too short and wrongly prefixed is reported as too short.
pm::Status validate_key(std::string_view id, std::string_view key) {
    const catalog::ProviderRow* row = TRY(catalog::provider_config(id));
    std::string label(row->label);
    if (!row->needs_key) return pm::err(label + " does not use saved API keys.");
    std::string_view trimmed = text::trim(key);
    if (trimmed.empty()) return pm::err("Enter a " + label + " API key before saving.");
    if (text::chars(trimmed) < row->min_key_chars) {
        return pm::err(label + " keys should be at least " + std::to_string(row->min_key_chars) +
                       " characters.");
    }
    if (!row->key_prefixes.empty()) {
        bool matches = false;
        std::string joined;
        for (auto prefix : row->key_prefixes) {
            // `substr` shortens its count at the end of the text, so a key shorter than the prefix
            // just fails to match. The loop goes on after a match because `joined` collects the
            // prefixes for the message.
            if (trimmed.substr(0, prefix.size()) == prefix) matches = true;
            if (!joined.empty()) joined += " or ";
            joined += prefix;
        }
        if (!matches) return pm::err(label + " keys should start with " + joined + ".");
    }
    if (has_unsafe_character(trimmed)) {
        return pm::err(label + " keys cannot contain spaces, line breaks or control characters.");
    }
    return pm::ok();
}

pm::Result<platform::Secret> read_provider_key(std::string_view id, std::string_view label) {
    auto stored = platform::keychain().read(SERVICE, account(id));
    // A keychain failure and a missing entry are different outcomes: the first reports the
    // keychain's own error, the second asks the user to save a key.
    if (!stored.ok()) {
        return pm::err(
            text::valid_utf8("read " + std::string(label) + " provider key: " + stored.error()));
    }
    if (!stored.value()) {
        return pm::err("Save a " + std::string(label) +
                       " API key before using cloud classification.");
    }
    return std::move(*stored.value());
}

pm::Result<KeyState> provider_key_state() {
    KeyState state;
    platform::Keychain& keychain = platform::keychain();
    auto available = keychain.available();
    // A missing keychain is not an error of this call: the providers are still listed, each
    // without a key. A failed read further down, by contrast, ends the call with an error.
    if (!available.ok()) {
        // Without a keychain there is nowhere safe to keep a key, so the settings say so
        // instead of falling back to a file.
        state.supported = false;
        state.message = text::valid_utf8(
            "No desktop keychain answered, so provider keys cannot be saved. Start GNOME "
            "Keyring or another Secret Service keychain, then reopen the AI settings. (" +
            available.error() + ")");
    } else {
        state.message = std::string(STORED_MESSAGE);
    }
    for (const auto& row : catalog::rows()) {
        if (!row.needs_key) continue;
        KeyInfo info{std::string(row.id), std::string(row.label), false, ""};
        if (state.supported) {
            auto stored = keychain.read(SERVICE, account(row.id));
            if (!stored.ok()) {
                return pm::err(text::valid_utf8("read " + info.label +
                                                " provider key status: " + stored.error()));
            }
            if (stored.value()) {
                const platform::Secret& key = *stored.value();
                // An entry that exists but holds an empty text counts as no key and gets no mask.
                info.has_key = !key.empty();
                if (info.has_key) info.masked = mask(key.view());
            }
        }
        state.providers.push_back(std::move(info));
    }
    return state;
}

pm::Result<KeyState> save_provider_key(std::string_view provider, std::string_view key) {
    std::string_view id = TRY(catalog::normalize_provider(provider));
    std::string_view trimmed = text::trim(key);
    // `validate_key` returns a status and not the trimmed text, so the trimming is done here as
    // well; the keychain receives exactly the text that was checked.
    TRY(validate_key(id, trimmed));
    std::string label = label_of(id);
    auto stored = platform::keychain().write(SERVICE, account(id),
                                             std::string(SERVICE) + " " + account(id), trimmed);
    if (!stored.ok()) {
        return pm::err(text::valid_utf8("save " + label + " provider key: " + stored.error()));
    }
    return provider_key_state();
}

pm::Result<KeyState> delete_provider_key(std::string_view provider) {
    // Just the provider name is checked, not the stored key, so a key that no longer meets the
    // rules can still be deleted.
    std::string_view id = TRY(catalog::normalize_provider(provider));
    auto removed = platform::keychain().remove(SERVICE, account(id));
    if (!removed.ok()) {
        return pm::err(
            text::valid_utf8("delete " + label_of(id) + " provider key: " + removed.error()));
    }
    return provider_key_state();
}

}  // namespace ai::credentials

#include "ai/catalog.h"

#include "ai/text.h"

namespace ai::catalog {

const std::array<ProviderRow, 6>& rows() {
    // The key prefixes are the ones each vendor documents for its API keys; the web UI
    // checks the same rules before it sends a key here.
    static const std::array<ProviderRow, 6> table = {{
        {"gemini", "Gemini", "gemini-3.5-flash", {"AIza"}, 30, true},
        {"openai", "OpenAI", "gpt-5.4-mini", {"sk-"}, 40, true},
        {"anthropic", "Anthropic", "claude-haiku-4-5-20251001", {"sk-ant-"}, 80, true},
        {"groq", "Groq", "llama-3.1-8b-instant", {"gsk_"}, 40, true},
        {"local", "Local AI (LM Studio)", "google/gemma-4-26b-a4b", {}, 0, false},
        {"pro", "Priomark Pro", "priomark", {}, 0, false},
    }};
    return table;
}

pm::Result<std::string_view> normalize_provider(std::string_view provider) {
    std::string id = text::ascii_lower(text::trim(provider));
    for (const auto& row : rows()) {
        if (row.id == id) return row.id;
    }
    return pm::err(std::string(UNSUPPORTED_PROVIDER));
}

pm::Result<const ProviderRow*> provider_config(std::string_view id) {
    for (const auto& row : rows()) {
        if (row.id == id) return &row;
    }
    return pm::err(std::string(UNSUPPORTED_PROVIDER));
}

std::string_view provider_label(std::string_view id) {
    for (const auto& row : rows()) {
        if (row.id == id) return row.label;
    }
    return id;
}

}  // namespace ai::catalog

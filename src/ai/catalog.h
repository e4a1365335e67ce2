// The fixed list of AI providers: ids, labels, models and the rules their keys follow.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace ai::catalog {

struct ProviderRow {
    std::string_view id;
    std::string_view label;
    std::string_view default_model;
    // Accepted beginnings of an API key; empty when any beginning is accepted.
    std::vector<std::string_view> key_prefixes;
    std::size_t min_key_chars;
    bool needs_key;
};

inline constexpr std::string_view UNSUPPORTED_PROVIDER = "Choose a supported AI provider.";
inline constexpr std::string_view LOCAL_ID = "local";
inline constexpr std::string_view PRO_ID = "pro";

// The six rows in catalog order: gemini, openai, anthropic, groq, local, pro.
const std::array<ProviderRow, 6>& rows();

// Trims, lowers ASCII letters and looks the id up; returns the catalog's own id text.
pm::Result<std::string_view> normalize_provider(std::string_view provider);

// Exact lookup of an id that is already normalised.
pm::Result<const ProviderRow*> provider_config(std::string_view id);

// The row's label; the id itself for an unknown id.
std::string_view provider_label(std::string_view id);

}  // namespace ai::catalog

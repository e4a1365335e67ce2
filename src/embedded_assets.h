// The table generated from the web UI's build output (tools/embed_assets.cpp).
#pragma once

#include <cstddef>
#include <string_view>

namespace embedded {

struct Entry {
    std::string_view path;
    const unsigned char* compressed;
    std::size_t compressed_size;
    std::size_t original_size;
};

extern const Entry ENTRIES[];
extern const std::size_t COUNT;

}  // namespace embedded

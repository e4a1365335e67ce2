// A part of a folder's read as the page takes it: each file's "contentAt" becomes, in its
// place, the "content" that is that slice of the part's texts.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace vault_test {

template <typename Json>
Json with_contents(const Json& files, const std::string& texts) {
    Json out = Json::array();
    for (const Json& given : files) {
        Json file = Json::object();
        for (const auto& [key, value] : given.items()) {
            if (key != "contentAt") {
                file[key] = value;
                continue;
            }
            const std::size_t start = value[0];
            const std::size_t length = value[1];
            EXPECT_LE(start + length, texts.size()) << given["path"];
            file["content"] = texts.substr(start, length);
        }
        out.push_back(std::move(file));
    }
    return out;
}

}  // namespace vault_test

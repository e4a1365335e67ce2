// File dialogs that answer what the test set and remember what they were asked.
#pragma once

#include <optional>

#include "platform/dialogs.h"

namespace vault_test {

class FakeDialogs final : public platform::Dialogs {
public:
    // The object registers itself for its whole lifetime, so a test only has to declare it. Keep
    // one alive at a time: the destructor clears the registration whichever fake made it last.
    FakeDialogs() { platform::set_dialogs(this); }
    ~FakeDialogs() override { platform::set_dialogs(nullptr); }

    std::optional<std::filesystem::path> pick_folder(
        const std::string& title, const std::optional<std::filesystem::path>& start_at) override {
        ++calls;
        asked_title = title;
        asked_start = start_at;
        return answer;
    }
    std::optional<std::filesystem::path> save_file(const std::string& title,
                                                   const platform::FileFilter& filter,
                                                   const std::string& default_name) override {
        ++calls;
        asked_title = title;
        asked_filter = filter;
        asked_name = default_name;
        return answer;
    }

    // Both dialogs return this value until the test changes it; it starts out empty.
    std::optional<std::filesystem::path> answer;
    // Counts both kinds of dialog together.
    int calls = 0;
    std::string asked_title;
    // Set by pick_folder alone, as the filter and name below are by save_file, so a call to the
    // other dialog leaves the earlier value standing.
    std::optional<std::filesystem::path> asked_start;
    platform::FileFilter asked_filter;
    std::string asked_name;
};

}  // namespace vault_test

/*
 * Checks how the default vault folder and the documents folder are worked out from HOME,
 * XDG_CONFIG_HOME and user-dirs.dirs. The fixture gives each test a temporary home folder, but
 * HOME points at it only after set_home(), so a test that skips that call sees the case without a
 * home. Expected paths are all built from home(), apart from the one absolute folder.
 */
#include "vault/default_root.h"

#include <gtest/gtest.h>

#include "vault/vault_fixture.h"

namespace fs = std::filesystem;
using test_support::ScopedEnv;

namespace {

class DefaultRoot : public ::testing::Test {
protected:
    fs::path home() const { return temp_.path() / "home"; }
    void SetUp() override { fs::create_directories(home()); }
    test_support::TempDir temp_;
    ScopedEnv home_env_{"HOME", nullptr};
    ScopedEnv config_env_{"XDG_CONFIG_HOME", nullptr};
    // The last argument makes setenv replace a HOME that is already set. It copies the text, so
    // the temporary string may go away afterwards.
    void set_home() { setenv("HOME", home().c_str(), 1); }
};

}  // namespace

TEST_F(DefaultRoot, without_home_there_is_none) {
    EXPECT_EQ(vault::default_root().error(), "Could not resolve the user home directory.");
    EXPECT_TRUE(vault::default_roots().empty());
}

TEST_F(DefaultRoot, the_first_folder_in_documents_even_when_missing) {
    set_home();
    EXPECT_EQ(vault::default_root().value(), (home() / "Documents/Priomark AI").string());
    EXPECT_EQ(vault::default_roots(),
              (std::vector<fs::path>{home() / "Documents/Priomark AI",
                                     home() / "Documents/Priomark AI Dedu"}));
}

TEST_F(DefaultRoot, the_second_folder_only_when_the_first_is_absent) {
    set_home();
    fs::create_directories(home() / "Documents/Priomark AI Dedu");
    EXPECT_EQ(vault::default_root().value(), (home() / "Documents/Priomark AI Dedu").string());
    // A plain file under the first name is enough to win back the choice: what counts is that
    // something exists there, not that it is a folder.
    vault_test::put(home() / "Documents/Priomark AI", "a file");
    EXPECT_EQ(vault::default_root().value(), (home() / "Documents/Priomark AI").string());
}

TEST_F(DefaultRoot, the_documents_folder_comes_from_user_dirs) {
    set_home();
    struct Case {
        std::string line;
        fs::path documents;
    };
    // The second case also shows that the closing slash is dropped, since as paths "/srv/docs/"
    // and "/srv/docs" are not equal. The last three lines give no usable folder, so the result
    // falls back to Documents in the home folder.
    std::vector<Case> cases = {
        {"XDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"", home() / "Dokumente"},
        {"  XDG_DOCUMENTS_DIR = \"/srv/docs/\"", "/srv/docs"},
        {"XDG_DOCUMENTS_DIR=\"relative/ignored\"", home() / "Documents"},
        {"# XDG_DOCUMENTS_DIR=\"/commented\"", home() / "Documents"},
        {"XDG_DESKTOP_DIR=\"$HOME/Desktop\"", home() / "Documents"},
    };
    for (const auto& c : cases) {
        vault_test::put(home() / ".config/user-dirs.dirs", c.line + "\n");
        EXPECT_EQ(vault::default_documents_dir().value(), c.documents) << c.line;
    }
    fs::path config = temp_.path() / "config";
    vault_test::put(config / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Papers\"\n");
    // The home folder's own user-dirs.dirs still holds the last case, which would give Documents,
    // so Papers can only come from the folder named here.
    ScopedEnv xdg("XDG_CONFIG_HOME", config.c_str());
    EXPECT_EQ(vault::default_documents_dir().value(), home() / "Papers");
}

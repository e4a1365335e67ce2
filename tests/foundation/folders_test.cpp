/*
 * Sets the environment for the length of each test and checks the data and log folders derived
 * from it. The log folder lives under the state directory, not the data directory.
 */
#include <gtest/gtest.h>

#include "package_identity.h"
#include "test_support/temp_dir.h"

using test_support::ScopedEnv;

TEST(Folders, follow_the_xdg_variables) {
    ScopedEnv home("HOME", "/home/ann");
    ScopedEnv data("XDG_DATA_HOME", "/xdg/data");
    ScopedEnv state("XDG_STATE_HOME", "/xdg/state");
    EXPECT_EQ(package_identity::local_data_dir().value(), "/xdg/data/com.priomarkai.dedu");
    EXPECT_EQ(package_identity::log_dir().value(), "/xdg/state/com.priomarkai.dedu/logs");
    // Same answer twice.
    EXPECT_EQ(package_identity::log_dir().value(), "/xdg/state/com.priomarkai.dedu/logs");
}

TEST(Folders, fall_back_to_home_when_unset_or_relative) {
    ScopedEnv home("HOME", "/home/ann");
    ScopedEnv data("XDG_DATA_HOME", nullptr);
    // A relative value is treated as if it were unset, so the state folder comes from HOME here
    // just as the data folder does.
    ScopedEnv state("XDG_STATE_HOME", "relative/state");
    EXPECT_EQ(package_identity::local_data_dir().value(),
              "/home/ann/.local/share/com.priomarkai.dedu");
    EXPECT_EQ(package_identity::log_dir().value(),
              "/home/ann/.local/state/com.priomarkai.dedu/logs");
}

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "core/scratch_file.h"
#include "platform/private_folder.h"
#include "temp_dir.h"
#include "without_permission_override.h"

namespace fs = std::filesystem;

namespace {

// A folder that takes files keeps the scratch file, and the trial leaves nothing in it; a read-only one (the
// per-user folder made read-only by its owner) sends it to the run's private folder, which takes it.
TEST(ScratchFilePathTest, AFolderThatTakesNoFileSendsTheFileToTheRunsPrivateFolder) {
    TempDir dir;
    const std::string writable = dir.Path() + "/Log/";
    const std::string readOnly = dir.Path() + "/Save/";
    fs::create_directories(writable);
    fs::create_directories(readOnly);
    fs::permissions(readOnly, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);

    std::string inWritable;
    std::string inReadOnly;
    {
        WithoutPermissionOverride user;
        inWritable = ScratchFilePath(writable, "vehgen.scn");
        inReadOnly = ScratchFilePath(readOnly, "vehgen.scn");
    }
    fs::permissions(readOnly, fs::perms::owner_write, fs::perm_options::add);

    EXPECT_EQ(inWritable, writable + "vehgen.scn");
    EXPECT_TRUE(fs::is_empty(writable));
    const std::string scratch = platform::PrivateScratchFolder();
    ASSERT_FALSE(scratch.empty());
    EXPECT_EQ(inReadOnly, scratch + "vehgen.scn");
    EXPECT_TRUE(fs::is_empty(readOnly));
    // The private folder takes the file.
    FILE* file = std::fopen(inReadOnly.c_str(), "w");
    ASSERT_NE(file, nullptr);
    std::fclose(file);
    fs::remove(inReadOnly);
}

} // namespace

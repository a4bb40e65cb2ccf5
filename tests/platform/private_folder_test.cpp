#include "platform/private_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

// The folder is made once, for this user alone, under the runtime folder (under /tmp when that names no
// folder), and is gone with what it holds once the program has ended. Each case runs in a program of its
// own, which records the folder it got.
TEST(PrivateScratchFolderTest, IsMadeOnceForTheUserAloneAndRemovedWhenTheProgramEnds) {
    TempDir runtime;
    TempDir record;
    struct Case {
        std::string runtimeDir;
        std::string parent;
    };
    const Case cases[] = {
        {runtime.Path(), runtime.Path()},
        {runtime.File("no such folder"), "/tmp"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.runtimeDir);
        const auto run = [&] {
            setenv("XDG_RUNTIME_DIR", c.runtimeDir.c_str(), 1);
            const std::string folder = platform::PrivateScratchFolder();
            struct stat info {};
            const bool made = stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode) &&
                              (info.st_mode & 0777) == 0700 && platform::PrivateScratchFolder() == folder;
            std::ofstream(record.File("folder")) << folder;
            std::ofstream(folder + "tmpvehicle.scn") << "a scene";
            std::fputs(made ? "folder ok" : "folder wrong", stderr);
            std::exit(0);
        };
        EXPECT_EXIT(run(), testing::ExitedWithCode(0), "folder ok");
        const std::string folder = ReadAll(record.File("folder"));
        EXPECT_EQ(folder.rfind(c.parent + "/varonda-", 0), 0u) << folder;
        EXPECT_EQ(folder.back(), '/') << folder;
        EXPECT_FALSE(fs::exists(folder)) << folder;
    }
}

} // namespace

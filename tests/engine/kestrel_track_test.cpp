// The second demo circuit's committed files are what maketrack makes from its centreline description
// (tools/circuits/Kestrel.circuit, named "Kestrel").
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/engine_error.h"
#include "engine/mas_archive.h"
#include "lib/images.h"
#include "lib/track_aiw.h"
#include "lib/track_builder.h"
#include "lib/track_cameras.h"
#include "temp_dir.h"

namespace fs = std::filesystem;

namespace {

// Rebuilds the track in memory from the committed description and compares the result with the
// committed files, so nothing is written to disk. A change in the builder or in the description
// fails here until the circuit is made again.
TEST(KestrelTrackTest, TheCommittedCircuitIsTheGeneratedOne) {
    const fs::path folder = fs::path(VARONDA_DEMO_DIR) / "SeasonData/Circuits/Kestrel";
    const fs::path description = fs::path(VARONDA_DEMO_DIR) / "../../tools/circuits/Kestrel.circuit";
    std::vector<uint8_t> text;
    ASSERT_TRUE(tools::ReadFileBytes(description.string(), text)) << description;
    tools::TrackOptions options;
    options.name = "Kestrel";
    options.circuit.assign(text.begin(), text.end());
    const tools::TrackScene track = tools::BuildTrack(options);
    ASSERT_TRUE(track.error.empty()) << track.error;
    // Failing comparisons print this command, which writes the circuit anew into the same folder.
    const std::string remake = "run maketrack " + folder.string() + " --name Kestrel --circuit " +
                               description.lexically_normal().string();

    // The long texts are compared whole, not printed.
    EXPECT_TRUE(ReadAll((folder / track.scnName).string()) == track.scn) << remake;
    EXPECT_EQ(ReadAll((folder / track.gdbName).string()), track.gdb) << remake;
    EXPECT_TRUE(ReadAll((folder / tools::TrackCamerasName(track)).string()) ==
                tools::BuildTrackCameras(track))
        << remake;
    EXPECT_TRUE(ReadAll((folder / tools::TrackAIWName(track)).string()) == tools::BuildTrackAIW(track))
        << remake;

    // Every mesh and picture of the archive, compared after inflating (another zlib may pack differently).
    MasArchive archive;
    // fs::canonical needs an existing path and throws when the archive is absent, so a missing
    // file shows up as an exception, not as an engine error.
    ASSERT_EQ(archive.Open(fs::canonical(folder / track.masName).string().c_str()), kEngineOk)
        << gEngineError.text;
    // Equal counts matter because the loop only looks up generated names. With the counts equal
    // and each name found, the archive holds no leftover entry, provided the generated names
    // differ.
    ASSERT_EQ(archive.Count(), static_cast<int32_t>(track.archived.size())) << remake;
    for (const tools::TrackFile& file : track.archived) {
        SCOPED_TRACE(file.name);
        const int32_t index = archive.FindEntry(file.name.c_str());
        // Stops the test on a negative index, which must not reach ReadEntry.
        ASSERT_GE(index, 0) << remake;
        std::vector<uint8_t> bytes;
        ASSERT_EQ(archive.ReadEntry(index, bytes), kEngineOk) << gEngineError.text;
        EXPECT_TRUE(bytes == file.bytes) << remake;
    }
}

} // namespace

// The track picture's file names, its hot-spot file and the hot spot under the pointer.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "gui/track_picture.h"
#include "lib/images.h"
#include "lib/screen_content.h"
#include "lib/track_circuit.h"
#include "lib/track_thumbnail.h"
#include "temp_dir.h"

namespace {

TEST(TrackPictureTest, FileNamesTakeTheFolderAndTheFirstFourCharactersOfTheSceneFile) {
    const struct {
        const char* scene;
        const char* ending;
        const char* name;
    } cases[] = {
        {"C:\\Tracks\\Abcdefgh.scn", "thmb.bmp", "C:\\Tracks\\Abcdthmb.bmp"},
        {"C:\\Tracks\\Abcdefgh.scn", "Info.jpg", "C:\\Tracks\\AbcdInfo.jpg"},
        {"C:\\Tracks\\Abcdefgh.scn", "hs.txt", "C:\\Tracks\\Abcdhs.txt"},
        // A short name lends its extension.
        {"C:\\Tracks\\Ab.scn", "thmb.bmp", "C:\\Tracks\\Ab.sthmb.bmp"},
        {"SeasonData/Circuits/Kestrel/Kestrel.SCN", "hs.txt", "SeasonData/Circuits/Kestrel/Kesths.txt"},
        {"Demo.scn", "thmb.bmp", "Demothmb.bmp"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TrackPictureName(c.scene, c.ending), c.name) << c.scene;
    }
}

// Points count only after a positive count; a count of 0 switches them off until the next positive one;
// malformed lines are skipped; the count does not limit the points.
TEST(TrackPictureTest, TheHotSpotFileGivesThePointsItsCountsSwitchOn) {
    TempDir dir;
    const std::string file = dir.File("Demohs.txt");
    std::ofstream(file) << "Coordinate=(1,1)\n"
                           "NumCoordinates=(2)\n"
                           "Coordinate=(10,20)\n"
                           "Coordinate=(30,x)\n"
                           "Coordinate=40\n"
                           "// Coordinate=(50,50)\n"
                           "Coordinate = (60,70)\n"
                           "Coordinate=(80,90)\n"
                           "NumCoordinates=0\n"
                           "Coordinate=(5,5)\n"
                           "NumCoordinates=1\n"
                           "Coordinate=(-3,7)\n";
    const std::vector<TrackHotSpot> points = ReadTrackHotSpots(file.c_str());
    std::vector<std::pair<int, int>> read;
    for (const TrackHotSpot& p : points) {
        read.emplace_back(p.x, p.y);
    }
    EXPECT_EQ(read, (std::vector<std::pair<int, int>>{{10, 20}, {80, 90}, {-3, 7}}));
    EXPECT_TRUE(ReadTrackHotSpots(dir.File("missing.txt").c_str()).empty());
}

TEST(TrackPictureTest, TheFirstPointWithinTwentyPixelsIsTheHotSpotUnderThePointer) {
    TrackPicture picture(TrackPicture::kThumbnail);
    EXPECT_EQ(picture.GetTag(), 148);
    EXPECT_EQ(TrackPicture(TrackPicture::kInfo).GetTag(), 148) << "both types share the tag";
    picture.left = 100;
    picture.top = 50;
    picture.hotSpots = {{10, 10}, {40, 10}, {45, 12}};
    picture.UpdateHotSpotAt(139, 61);
    EXPECT_EQ(picture.hotSpotUnderPointer, 1);
    picture.UpdateHotSpotAt(129, 60);
    EXPECT_EQ(picture.hotSpotUnderPointer, 0) << "the first near point wins";
    picture.UpdateHotSpotAt(164, 62);
    EXPECT_EQ(picture.hotSpotUnderPointer, 2);
    // Exactly 20 pixels away is not near: the pointer keeps the last hot spot.
    picture.UpdateHotSpotAt(165, 62);
    EXPECT_EQ(picture.hotSpotUnderPointer, 2);
    picture.UpdateHotSpotAt(145, 82);
    EXPECT_EQ(picture.hotSpotUnderPointer, 2);
    picture.UpdateHotSpotAt(600, 400);
    EXPECT_EQ(picture.hotSpotUnderPointer, 2);
    // Points at the ends of the integers do not overflow the distance.
    picture.hotSpots = {{INT32_MIN, INT32_MAX}};
    picture.UpdateHotSpotAt(0, 0);
    EXPECT_EQ(picture.hotSpotUnderPointer, 2);
}

// The committed pictures and hot-spot files are what the tool makes ("maketrackpics FOLDER STEM [CIRCUIT]"),
// and the reader finds every point the tool wrote, the start line first.
TEST(TrackPictureTest, TheDemoCircuitsPicturesAreWhatMaketrackpicsWrites) {
    const std::string demo = VARONDA_DEMO_DIR;
    std::vector<uint8_t> kestrelText;
    ASSERT_TRUE(tools::ReadFileBytes(demo + "/../../tools/circuits/Kestrel.circuit", kestrelText));
    const struct {
        std::string text;
        std::string stem;
    } circuits[] = {
        {tools::DemoCircuitText(), demo + "/SeasonData/Circuits/Demo/Demo"},
        {std::string(kestrelText.begin(), kestrelText.end()), demo + "/SeasonData/Circuits/Kestrel/Kest"},
    };
    for (const auto& circuit : circuits) {
        const tools::TrackThumbnail made = tools::BuildTrackThumbnail(circuit.text);
        ASSERT_EQ(made.error, "") << circuit.stem;
        std::vector<uint8_t> picture;
        std::vector<uint8_t> spots;
        ASSERT_TRUE(tools::ReadFileBytes(circuit.stem + "thmb.bmp", picture)) << circuit.stem;
        ASSERT_TRUE(tools::ReadFileBytes(circuit.stem + "hs.txt", spots)) << circuit.stem;
        EXPECT_TRUE(picture == tools::EncodeBmp(made.picture, tools::BmpFormat::k24)) << "run maketrackpics";
        EXPECT_EQ(std::string(spots.begin(), spots.end()), made.hotSpots) << "run maketrackpics";
        // The information picture and the track page's icon, named as the pages look for them.
        std::vector<uint8_t> info;
        std::vector<uint8_t> icon;
        ASSERT_TRUE(tools::ReadFileBytes(TrackPictureName((circuit.stem + ".scn").c_str(), "Info.jpg"), info))
            << circuit.stem;
        ASSERT_TRUE(tools::ReadFileBytes(circuit.stem + "ICON.bmp", icon)) << circuit.stem;
        EXPECT_TRUE(info == tools::EncodeJpeg(made.info, tools::kTrackInfoQuality)) << "run maketrackpics";
        EXPECT_TRUE(icon == tools::EncodeBmp(made.icon, tools::BmpFormat::k24)) << "run maketrackpics";
        const std::vector<TrackHotSpot> points = ReadTrackHotSpots((circuit.stem + "hs.txt").c_str());
        ASSERT_GE(points.size(), 5u) << circuit.stem << ": the start line and the named corners";
        EXPECT_EQ(made.hotSpots.rfind("NumCoordinates=(" + std::to_string(points.size()) + ")", 0), 0u);
        for (const TrackHotSpot& p : points) {
            EXPECT_TRUE(p.x >= 0 && p.x < tools::kTrackThumbnailWidth && p.y >= 0 &&
                        p.y < tools::kTrackThumbnailHeight)
                << p.x << "," << p.y;
        }
    }
}

} // namespace

// The track page's icon strip and the menus' movie and commentary buttons.
#include <gtest/gtest.h>

#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "audio/commentary.h"
#include "core/config.h"
#include "engine/engine_error.h"
#include "engine/video_texture.h"
#include "game/plrfile.h"
#include "game/setup.h"
#include "gui/gizmo_man.h"
#include "gui/track_page_gizmos.h"
#include "lib/movie_content.h"
#include "temp_dir.h"

namespace {

TEST(TrackSelectSpinBoxTest, AnIconIsTheSceneFoldersFirstFourCharactersOfItsName) {
    EXPECT_EQ(TrackSelectSpinBox::IconName("C:\\Tracks\\Abcdefgh"), "C:\\Tracks\\AbcdICON.bmp");
    EXPECT_EQ(TrackSelectSpinBox::IconName("C:\\Tracks\\Ab"), "C:\\Tracks\\AbICON.bmp");
    EXPECT_EQ(TrackSelectSpinBox::IconName("Circuits/Kestrel/Kestrel"), "Circuits/Kestrel/KestICON.bmp");
    EXPECT_EQ(TrackSelectSpinBox::IconName(""), "ICON.bmp");
}

// The strip follows the profile's scene when another page chose it, and a step of the strip chooses the
// scene beside it for the profile, quieting the commentator. The scenes the test adds stay listed, the
// profile's scene and the selection are put back.
TEST(TrackSelectSpinBoxTest, TheStripFollowsTheProfilesSceneAndAStepChoosesTheNext) {
    TempDir dir;
    const int savedIndex = gSceneList.CurrentIndex();
    const std::string savedScene = gPlayerFile.sceneFile.value.Text();
    const std::string savedName = gPlayerFile.sceneDescription.value.Text();
    for (const char* scene : {"Strip/STRIPALPHA.scn", "Strip/STRIPBRAVO.scn"}) {
        ASSERT_TRUE(gSceneList.AddSceneFile(dir.Write(scene, "// a track\n").c_str()));
    }
    int alpha = -1;
    int bravo = -1;
    for (int i = 0; i < gSceneList.Count(); ++i) {
        const std::string name = gSceneList.Entry(i)->name;
        alpha = name == "STRIPALPHA" ? i : alpha;
        bravo = name == "STRIPBRAVO" ? i : bravo;
    }
    ASSERT_GE(alpha, 0);
    ASSERT_GE(bravo, 0);

    TrackSelectSpinBox strip(TrackSelectSpinBox::kTrackSelect);
    std::vector<PictureEntry> icons(static_cast<size_t>(gSceneList.Count()));
    for (PictureEntry& icon : icons) {
        strip.AddPicture(&icon);
    }
    gPlayerFile.sceneDescription.Set("STRIPBRAVO");
    strip.OnSync();
    EXPECT_EQ(strip.GetSelected(), bravo);
    gPlayerFile.sceneDescription.Set("STRIPALPHA");
    strip.OnSync();
    EXPECT_EQ(strip.GetSelected(), alpha);

    gCommentary.queue[0].phrase = 3;
    gCommentary.queue[0].due = 1.0f;
    strip.SetSelected(alpha);
    const int next = (alpha + 1) % gSceneList.Count();
    strip.Step(true);
    EXPECT_EQ(gSceneList.CurrentIndex(), next);
    EXPECT_STREQ(gPlayerFile.sceneDescription.value.Text(), gSceneList.Entry(next)->name);
    EXPECT_EQ(std::string(gPlayerFile.sceneFile.value.Text()),
              std::string(gSceneList.Entry(next)->path) + ".SCN");
    EXPECT_FALSE(gCommentary.IsBusy()) << "the commentary was stopped";

    gPlayerFile.sceneFile.Set(savedScene.c_str());
    gPlayerFile.sceneDescription.Set(savedName.c_str());
    gSceneList.SetCurrentIndex(savedIndex);
}

// The commentary button quiets the commentator; the season preview is offered only where the locale is
// "American", which the test's dictionary is not.
TEST(MenuMovieButtonTest, QuietStopsTheCommentaryAndThePreviewHidesOutsideItsLocale) {
    gCommentary.queue[0].phrase = 3;
    gCommentary.queue[0].due = 1.0f;
    ASSERT_TRUE(gCommentary.IsBusy());
    MenuMovieButton quiet(MenuMovieButton::kStopCommentary);
    EXPECT_EQ(quiet.OnReleased(), 0);
    EXPECT_FALSE(gCommentary.IsBusy());

    MenuMovieButton preview(MenuMovieButton::kSeasonPreview);
    preview.Refresh();
    EXPECT_TRUE(preview.IsDisabled());
    EXPECT_FALSE(preview.IsVisible());
    MenuMovieButton movie(MenuMovieButton::kFullScreenBink);
    movie.Refresh();
    EXPECT_FALSE(movie.IsDisabled());
    EXPECT_TRUE(movie.IsVisible());
}

// The movie buttons' paths, taken from the folder the game runs in, find the movies the demo's tool writes:
// the full-screen button's Anim movie and the preview's one of the movie folder the demo configures.
TEST(MenuMovieButtonTest, TheButtonsPathsFindTheMoviesTheToolWrites) {
    TempDir dir;
    std::vector<std::string> written;
    std::string error;
    ASSERT_TRUE(tools::WriteDemoMovies(dir.Path(), &written, &error)) << error;
    EXPECT_EQ(written.size(), std::size(tools::kDemoMovieFiles));
    struct MovieFolder {
        std::string saved = gConfig.MovieFolder();
        MovieFolder() { gConfig.SetFolder(ConfigFolder::Movie, "MOVIES\\"); }
        ~MovieFolder() { gConfig.SetFolder(ConfigFolder::Movie, saved.c_str()); }
    } demoMovies;
    ScopedCurrentDir inDemo(dir.Path());

    struct Case {
        int index;
        const char* caption;
    };
    for (const Case& c : {Case{MenuMovieButton::kFullScreenBink, "Intro.bik"},
                          Case{MenuMovieButton::kSeasonPreview, "IntroShort.bik"}}) {
        MenuMovieButton button(c.index);
        button.caption1.Assign(c.caption);
        const std::string path = button.MoviePath();
        VideoTexture* movie = nullptr;
        ASSERT_EQ(VideoTexture::Open(&movie, path.c_str(), 0, nullptr), kEngineOk) << path;
        EXPECT_EQ(movie->width, tools::kIntroMovieWidth) << path;
        EXPECT_EQ(movie->height, tools::kIntroMovieHeight) << path;
        VideoTexture::Destroy(movie);
    }
    // Without the tool's Anim folder the full-screen button finds nothing.
    std::filesystem::remove_all(std::filesystem::path(dir.Path()) / "Anim");
    MenuMovieButton button(MenuMovieButton::kFullScreenBink);
    button.caption1.Assign("Intro.bik");
    VideoTexture* movie = nullptr;
    EXPECT_NE(VideoTexture::Open(&movie, button.MoviePath().c_str(), 0, nullptr), kEngineOk);
    EXPECT_EQ(movie, nullptr);
    EXPECT_TRUE(MenuMovieButton(MenuMovieButton::kStopCommentary).MoviePath().empty());
}

} // namespace

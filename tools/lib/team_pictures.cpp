#include "lib/team_pictures.h"

#include <string>
#include <utility>

#include "lib/demo_car.h"
#include "lib/images.h"
#include "lib/movie_content.h"
#include "lib/screen_content.h"

namespace tools {

namespace {

constexpr const char* kCarsFolder = "Vehicles/Demo/";
constexpr const char* kManufacturer = "Demo";
constexpr const char* kSeasonIcon = "Zorv_2002Icon.bmp";
constexpr int kJpegQuality = 90;

uint32_t Opaque(uint32_t rgb) {
    return 0xFF000000u | rgb;
}

// A team's card: its base colour, a band of its second colour slanting across, its accent along the foot.
Image TeamIcon(const DemoTeam& team) {
    Image image(kTeamIconWidth, kTeamIconHeight, Opaque(team.base));
    for (int y = 0; y < kTeamIconHeight; ++y) {
        image.Fill(120 - y, y, 40, 1, Opaque(team.second));
    }
    image.Fill(0, kTeamIconHeight - 5, kTeamIconWidth, 5, Opaque(team.accent));
    image.Fill(0, 0, kTeamIconWidth, 1, 0xFF101010);
    image.Fill(0, kTeamIconHeight - 1, kTeamIconWidth, 1, 0xFF101010);
    return image;
}

// A strip in the field's colours, one slanted block per team, over a dark ground.
Image ThemeStrip(bool main) {
    Image image(kThemeStripWidth, kThemeStripHeight, main ? 0xFF18202C : 0xFF101A2C);
    const std::vector<DemoTeam>& teams = DemoTeams();
    const int pitch = kThemeStripWidth / static_cast<int>(teams.size());
    for (size_t t = 0; t < teams.size(); ++t) {
        const int left = static_cast<int>(t) * pitch;
        for (int y = 4; y < kThemeStripHeight - 4; ++y) {
            image.Fill(left + 12 + (kThemeStripHeight - y) / 2, y, pitch - 24, 1,
                       Opaque(main ? teams[t].second : teams[t].base));
        }
    }
    return image;
}

// The season's card: a chequered flag on the demo car's red.
Image SeasonIcon() {
    Image image(kTeamIconWidth, kTeamIconHeight, Opaque(DemoCarColors::kBody));
    for (int x = 0; x < 8; ++x) {
        for (int y = 0; y < 4; ++y) {
            image.Fill(8 + x * 6, 5 + y * 6, 6, 6, (x + y) % 2 == 0 ? 0xFF101010 : 0xFFF0F0F0);
        }
    }
    return image;
}

} // namespace

std::vector<Image> ThemeMovieFrames() {
    std::vector<Image> frames;
    for (const DemoTeam& team : DemoTeams()) {
        Image image(kThemeMovieWidth, kThemeMovieHeight, kThemeMovieGround);
        image.Fill(4, 4, kThemeMovieWidth - 8, kThemeMovieHeight - 8, Opaque(team.base));
        image.Fill(4, kThemeMovieHeight - 6, kThemeMovieWidth - 8, 2, Opaque(team.accent));
        frames.push_back(std::move(image));
    }
    return frames;
}

std::vector<NamedFile> TeamPictureFiles() {
    std::vector<NamedFile> files;
    for (const DemoTeam& team : DemoTeams()) {
        files.push_back(
            {std::string(kCarsFolder) + team.name + "Icon.bmp", EncodeBmp(TeamIcon(team), BmpFormat::k24)});
    }
    files.push_back({std::string(kCarsFolder) + kManufacturer + kTeamThemeCaption,
                     EncodeJpeg(ThemeStrip(false), kJpegQuality)});
    files.push_back({std::string(kCarsFolder) + kManufacturer + "MainBK.jpg",
                     EncodeJpeg(ThemeStrip(true), kJpegQuality)});
    files.push_back({std::string(kCarsFolder) + kManufacturer + kTeamThemeMovieCaption,
                     EncodeAvi(ThemeMovieFrames(), kThemeMovieFramesPerSecond, {}, 0)});
    files.push_back({kSeasonIcon, EncodeBmp(SeasonIcon(), BmpFormat::k24)});
    return files;
}

} // namespace tools

#include "lib/team_pictures.h"

#include <cmath>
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

// White's contrast ratio over a colour (relative luminances, 1 to 21).
double ContrastWithWhite(uint32_t rgb) {
    auto linear = [](uint32_t channel) {
        const double c = static_cast<double>(channel & 0xFF) / 255.0;
        return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const double luminance = 0.2126 * linear(rgb >> 16) + 0.7152 * linear(rgb >> 8) + 0.0722 * linear(rgb);
    return 1.05 / (luminance + 0.05);
}

// A team's card: the game writes the team's name in white on its left part, so the ground there is the
// team's base colour when white reads on it, else the first of its other colours that does (the base then
// takes that colour's place). The band of the second colour slants across the right end, clear of the
// longest name, and the accent runs along the foot.
Image TeamIcon(const DemoTeam& team) {
    constexpr double kReadable = 3.0;
    uint32_t ground = team.base;
    uint32_t band = team.second;
    uint32_t foot = team.accent;
    if (ContrastWithWhite(ground) < kReadable) {
        if (ContrastWithWhite(team.second) >= kReadable) {
            std::swap(ground, band);
        } else if (ContrastWithWhite(team.accent) >= kReadable) {
            std::swap(ground, foot);
        }
    }
    Image image(kTeamIconWidth, kTeamIconHeight, Opaque(ground));
    for (int y = 0; y < kTeamIconHeight; ++y) {
        image.Fill(kTeamIconWidth - 36 + (kTeamIconHeight - 1 - y) / 2, y, 18, 1, Opaque(band));
    }
    image.Fill(0, kTeamIconHeight - 5, kTeamIconWidth, 5, Opaque(foot));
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

// The season's card: a chequered flag on the demo car's red. The game writes the season's name on the left
// part, as on a team's card, so the flag stands at the right end, beside the name.
Image SeasonIcon() {
    Image image(kTeamIconWidth, kTeamIconHeight, Opaque(DemoCarColors::kBody));
    constexpr int kSquare = 6;
    constexpr int kFlagLeft = kTeamIconWidth - 8 - 8 * kSquare;
    for (int x = 0; x < 8; ++x) {
        for (int y = 0; y < 4; ++y) {
            image.Fill(kFlagLeft + x * kSquare, 5 + y * kSquare, kSquare, kSquare,
                       (x + y) % 2 == 0 ? 0xFF101010 : 0xFFF0F0F0);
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

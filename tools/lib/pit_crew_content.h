#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The demo's pit crews: the full-service crew (lollipop man, two jack men, a fuel man and four wheel men with
// the wheel props) and the stop/go crew, each a crew script with an archive of its meshes and clips, and the
// pit director who waves the player's car out of its garage. Figures are plain coloured blocks; each clip
// moves a whole figure (no bones). Deterministic: the same bytes every run.
namespace tools {

struct PitCrewFile {
    std::string path; // relative to the season's data folder, '/' separated
    std::vector<uint8_t> bytes;
};

std::vector<PitCrewFile> BuildPitCrew();
// The crews' team colour (0xRRGGBB) of the figures' bodies.
constexpr uint32_t kPitCrewTeamColour = 0x20A040;
// Writes every file under the folder; false with the reason in error.
bool WritePitCrew(const std::vector<PitCrewFile>& files, const std::string& folder, std::string* error);

} // namespace tools

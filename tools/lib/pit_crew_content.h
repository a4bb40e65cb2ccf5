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
// The people on the grid: a figure beside each car with a board of its number, as the grid scenery reads
// them from the cars' "Vehicles/CDB.MAS" (three figures, their two clips, the board with its default
// pictures WCNUMBER.BMP and WCFLAG.BMP) and the circuit's "Circuits/Demo/DemoMAP.MAS" (the field's numbers,
// "<number>.BMP").
std::vector<PitCrewFile> BuildGridFigures();
// The crews' team colour (0xRRGGBB) of the figures' bodies.
constexpr uint32_t kPitCrewTeamColour = 0x20A040;
// Writes every file under the folder; false with the reason in error.
bool WritePitCrew(const std::vector<PitCrewFile>& files, const std::string& folder, std::string* error);

} // namespace tools

#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/image_sets.h"

// The demo car: a top-class single-seater of 2002, generated as the game's car files. Its shape comes from
// demo_car_geometry.h; its figures (mass, inertia, power, gearing, grip, drag) are derived in the sources
// from published figures of such cars, so that its top speed, acceleration, cornering and braking come out
// where theirs do. The files go into data/demo/SeasonData/Vehicles/Demo/ (tools/makecar writes them).
namespace tools {

struct DemoCarFile {
    std::string name; // file name inside the car's folder
    std::string text; // the file's bytes (text, or the archives' binary data)
};

// The multibody model of the car as data: what its model file (.pm) states. Positions are in the car frame
// (+x left, +y up, +z rear) with the origin at the car's centre of gravity, that is the graphics frame of
// demo_car_geometry.h moved up by kCGHeight.
struct DemoModelBody {
    std::string name;
    double mass = 0.0;       // kg
    double inertia[3] = {};  // kg m^2 about the body's x, y, z axes
    double position[3] = {}; // m
};

struct DemoModelConstraint {
    enum Kind { JointAndHinge, Bar };
    Kind kind = Bar;
    std::string name;
    std::string positiveBody;
    std::string negativeBody;
    double position[3] = {}; // the joint, or the bar's end on the positive body (m)
    double negative[3] = {}; // the bar's end on the negative body (m)
    double axis[3] = {};     // the hinge axis
};

struct DemoModel {
    std::vector<DemoModelBody> bodies;
    // In file order.
    std::vector<DemoModelConstraint> constraints;
};

// The model file's shift from the graphics frame: model = graphics - (0, kModelOriginY, 0).
double DemoModelOriginY();

DemoModel BuildDemoModel();
// The model as the text of its model file.
std::string DemoModelText(const DemoModel& model);

// The demo car's look. Its scene template, the archive of its meshes and textures, and the team skins the
// game lays on every car of the team from "TEAM.MAS".
constexpr const char* kDemoCarTemplate = "Demo.gen";
constexpr const char* kDemoCarArchive = "Demo.mas";
// Solid colours (0xRRGGBB) of its default livery, and of the skin materials' own textures that the livery
// replaces.
struct DemoCarColors {
    static constexpr uint32_t kBody = 0xC81E1E;
    static constexpr uint32_t kWing = 0xF0F0F0;
    static constexpr uint32_t kHelmet = 0xF0C814;
    static constexpr uint32_t kBlankSkin = 0x808080;
};
// The field: ten teams of two cars, each car a vehicle file of its own that uses the demo car's physics
// and scene template, in its team's livery with its own number and its driver's helmet. The first car is the
// demo car's own (Demo.veh). The drivers are invented, their talents too, so that the computer-driven field
// differs in pace; the drivers' file "Field.rcd" beside the cars holds the talents, a node per driver.
struct DemoTeam {
    const char* name;
    uint32_t base; // 0xRRGGBB: the body's colour, its stripes, the details
    uint32_t second;
    uint32_t accent;
    uint32_t wing;
    const char* sponsors[3];
    // The team's record, as the selection's facts show it.
    int founded;
    const char* headquarters;
    int starts;
    int poles;
    int wins;
    int championships;
};
// A driver's talents as the drivers' file states them.
struct DemoDriverTalents {
    int raceAbility;       // 0 best
    int qualifyingAbility; // 0 best
    int startsDry;         // the start in the dry; the wet start is one worse
    double startStalls;    // percent
    double aggression;     // TrackAggression
};
struct DemoCarEntry {
    const char* file; // stem of the vehicle file and of its livery's pictures
    int number;
    const char* driver;
    int team;
    uint32_t helmet[2]; // 0xRRGGBB
    DemoDriverTalents talents;
};
const std::vector<DemoTeam>& DemoTeams();
const std::vector<DemoCarEntry>& DemoCarEntries();
// The vehicle file of a car of the field (the demo car's own file is written with its physics).
std::string DemoTeamVehText(const DemoCarEntry& car);
// The team's record lines of a vehicle file ("TeamFounded" and the rest).
std::string DemoTeamRecordText(const DemoTeam& team);
// The drivers' file of the field: every car's driver with their talents, in the field's order.
constexpr const char* kDemoFieldDrivers = "Field.rcd";
std::string DemoFieldDriversText();

// The meshes and textures of the archive, and the skins of "TEAM.MAS", in the order they are packed.
std::vector<NamedFile> DemoCarArchivedFiles();
std::vector<NamedFile> DemoCarSkinFiles();
// The template, the archive, the skins, the field's other vehicle files and its drivers' file, as files of
// the car's folder.
std::vector<DemoCarFile> BuildDemoCarGraphics();

// Every file of the demo car, in a fixed order: the vehicle definition (.veh), the vehicle physics file
// (.hdv), its engine, gear, damage and head-physics files, the tyre brand (.tbc), the multibody model (.pm),
// then the graphics files.
std::vector<DemoCarFile> BuildDemoCar();
// The showroom the garage's car display sets the car in (the vehicles folder's "vview.scn", written before
// the car's scene): a dark backdrop, a view (the display places it) and a key and a fill light.
std::string DemoShowroomText();
// Writes the files into folder (created when missing); false with a message when one cannot be written.
bool WriteDemoCar(const std::vector<DemoCarFile>& files, const std::string& folder, std::string* error);

} // namespace tools

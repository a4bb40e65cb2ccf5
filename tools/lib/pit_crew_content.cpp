#include "lib/pit_crew_content.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <map>

#include "lib/anm_writer.h"
#include "lib/demo_car.h"
#include "lib/images.h"
#include "lib/mas_packer.h"
#include "lib/mts_writer.h"
#include "lib/paint.h"

namespace tools {

namespace {

// An axis-aligned block (m) in one colour, faces outward.
void AddBlock(MtsChunk& chunk, const float (&low)[3], const float (&high)[3], uint32_t colour) {
    const float x[2] = {low[0], high[0]};
    const float y[2] = {low[1], high[1]};
    const float z[2] = {low[2], high[2]};
    // Each face: its four corners (as indices into x, y, z) wound outward, and its normal.
    struct Face {
        int corners[4][3];
        float normal[3];
    };
    static constexpr Face kFaces[6] = {
        {{{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}}, {0, 0, 1}},
        {{{1, 0, 0}, {0, 0, 0}, {0, 1, 0}, {1, 1, 0}}, {0, 0, -1}},
        {{{1, 0, 1}, {1, 0, 0}, {1, 1, 0}, {1, 1, 1}}, {1, 0, 0}},
        {{{0, 0, 0}, {0, 0, 1}, {0, 1, 1}, {0, 1, 0}}, {-1, 0, 0}},
        {{{0, 1, 1}, {1, 1, 1}, {1, 1, 0}, {0, 1, 0}}, {0, 1, 0}},
        {{{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, {0, -1, 0}},
    };
    for (const Face& face : kFaces) {
        const uint16_t base = static_cast<uint16_t>(chunk.vertices.size());
        for (const auto& c : face.corners) {
            MtsVertex v;
            v.position[0] = x[c[0]];
            v.position[1] = y[c[1]];
            v.position[2] = z[c[2]];
            for (int k = 0; k < 3; ++k) {
                v.normal[k] = face.normal[k];
            }
            v.color = colour;
            chunk.vertices.push_back(v);
        }
        for (int i : {0, 1, 2, 0, 2, 3}) {
            chunk.indices.push_back(static_cast<uint16_t>(base + i));
        }
    }
}

// The textures the materials made so far ask for: name -> colour. Filled while a build runs.
std::map<std::string, uint32_t> gTextures;

// A material of one colour (0xAARRGGBB): a small texture of that colour.
MtsMaterial Coloured(const std::string& name, uint32_t colour) {
    MtsMaterial m;
    m.name = name;
    MtsStage stage;
    stage.texture = name + ".BMP";
    m.stages.push_back(stage);
    gTextures[stage.texture] = colour;
    const float rgb[3] = {static_cast<float>((colour >> 16) & 0xFF) / 255.0f,
                          static_cast<float>((colour >> 8) & 0xFF) / 255.0f,
                          static_cast<float>(colour & 0xFF) / 255.0f};
    for (int k = 0; k < 3; ++k) {
        m.ambient[k] = m.diffuse[k] = rgb[k];
    }
    return m;
}

struct Block {
    float low[3];
    float high[3];
    uint32_t colour;
};

std::vector<uint8_t> Mesh(const std::string& material, std::initializer_list<Block> blocks) {
    MtsMesh mesh;
    mesh.materials.push_back(Coloured(material, blocks.begin()->colour));
    MtsChunk chunk;
    for (const Block& b : blocks) {
        AddBlock(chunk, b.low, b.high, b.colour);
    }
    mesh.chunks.push_back(chunk);
    AddFacesFromChunks(mesh);
    ComputeBox(mesh);
    return WriteMts410(mesh);
}

// A figure 1.8 m tall standing on its origin, in team colours, with what it carries.
std::vector<uint8_t> Figure(const std::string& material, uint32_t colour,
                            std::initializer_list<Block> extra) {
    std::vector<Block> blocks = {{{-0.22f, 0.0f, -0.12f}, {0.22f, 1.45f, 0.12f}, colour},
                                 {{-0.12f, 1.5f, -0.12f}, {0.12f, 1.8f, 0.12f}, 0xFFE0C090u}};
    blocks.insert(blocks.end(), extra);
    MtsMesh mesh;
    mesh.materials.push_back(Coloured(material, colour));
    MtsChunk chunk;
    for (const Block& b : blocks) {
        AddBlock(chunk, b.low, b.high, b.colour);
    }
    mesh.chunks.push_back(chunk);
    AddFacesFromChunks(mesh);
    ComputeBox(mesh);
    return WriteMts410(mesh);
}

// A clip of the whole figure (channel 0, no bones): keys at 10 per second through the given offsets (m)
// and turns about the vertical (rad).
std::vector<uint8_t> Clip(const std::string& name, std::initializer_list<std::array<float, 4>> keys) {
    AnmAnimation animation;
    animation.name = name;
    animation.keysPerSecond = 10.0f;
    AnmChannel channel;
    channel.name = "ROOT";
    for (const auto& k : keys) {
        AnmKey key = AnmRotation(0.0f, 1.0f, 0.0f, k[3]);
        key.position[0] = k[0];
        key.position[1] = k[1];
        key.position[2] = k[2];
        channel.keys.push_back(key);
    }
    animation.channels.push_back(channel);
    return WriteAnm(animation);
}

std::vector<uint8_t> Text(const std::string& text) {
    return std::vector<uint8_t>(text.begin(), text.end());
}

constexpr uint32_t kTeamColour = 0xFF000000u | kPitCrewTeamColour;
constexpr uint32_t kLollipopColour = 0xFFF0D020u;

// The block moved to the other side of the car (x mirrored) when the pits are on the left.
Block OnSide(const Block& block, bool left) {
    if (!left) {
        return block;
    }
    Block mirrored = block;
    mirrored.low[0] = -block.high[0];
    mirrored.high[0] = -block.low[0];
    return mirrored;
}

// The full-service crew's meshes and clips. The fuel rig (the crew's root) stands on the garage's side: -x
// for a pit lane on the right of the track, +x for one on the left.
void AddFullServiceCrew(MasPacker& crew, bool left) {
    // The fuel rig beside the box, the root of every crew.
    crew.Add("FUELRIG.MTS",
             Mesh("PITRIG", {OnSide({{-3.2f, 0.0f, -0.4f}, {-2.6f, 2.2f, 0.4f}, 0xFF606060u}, left),
                             OnSide({{-2.6f, 1.9f, -0.1f}, {-1.4f, 2.0f, 0.1f}, 0xFF202020u}, left)}),
             true);
    crew.Add("LMAN.MTS",
             Figure("PITLMAN", kTeamColour,
                    {{{0.2f, 0.9f, -0.03f}, {1.2f, 0.96f, 0.03f}, 0xFF303030u},
                     {{1.2f, 0.75f, -0.02f}, {1.5f, 1.15f, 0.02f}, kLollipopColour}}),
             true);
    crew.Add("JACKMAN.MTS",
             Figure("PITJACK", kTeamColour, {{{-0.05f, 0.3f, -1.2f}, {0.05f, 0.4f, -0.2f}, 0xFF404040u}}),
             true);
    crew.Add("FUELMAN.MTS",
             Figure("PITFUEL", 0xFF2040C0u, {{{0.2f, 1.0f, -0.08f}, {0.9f, 1.1f, 0.08f}, 0xFF202020u}}),
             true);
    crew.Add("WHEELMAN.MTS", Figure("PITWHEEL", kTeamColour, {}), true);
    crew.Add("PITGUYC.MTS",
             Figure("PITGUY", 0xFFF0F0F0u, {{{0.2f, 1.3f, -0.05f}, {0.7f, 1.4f, 0.05f}, 0xFFF0F0F0u}}), true);
    // Clips: the lollipop turns away (up) and back (down); a jack man steps in and out; the fuel man
    // reaches for the car; a wheel man kneels at his wheel and rises; the director stands, then waves.
    crew.Add("LOLLIDN.ANM", Clip("LOLLIDN", {{0, 0, 0, 1.2f}, {0, 0, 0, 0.6f}, {0, 0, 0, 0}}), true);
    crew.Add("LOLLIUP.ANM", Clip("LOLLIUP", {{0, 0, 0, 0}, {0, 0, 0, 0.6f}, {0, 0, 0, 1.2f}}), true);
    crew.Add("JACKIN.ANM", Clip("JACKIN", {{0, 0, 0, 0}, {0, 0, -0.4f, 0}, {0, 0, -0.8f, 0}}), true);
    crew.Add("JACKOUT.ANM", Clip("JACKOUT", {{0, 0, -0.8f, 0}, {0, 0, -0.4f, 0}, {0, 0, 0, 0}}), true);
    crew.Add("HOSEIN.ANM", Clip("HOSEIN", {{0, 0, 0, 0}, {0.3f, 0, 0, 0}, {0.5f, 0, 0, 0}}), true);
    crew.Add("HOSEOUT.ANM", Clip("HOSEOUT", {{0.5f, 0, 0, 0}, {0.3f, 0, 0, 0}, {0, 0, 0, 0}}), true);
    crew.Add(
        "WHEEL.ANM",
        Clip("WHEEL", {{0, 0, 0, 0}, {0, -0.5f, 0, 0}, {0, -0.5f, 0, 0}, {0, -0.5f, 0, 0}, {0, 0, 0, 0}}),
        true);
    crew.Add("F0PEHAAA.ANM", Clip("F0PEHAAA", {{0, 0, 0, 0}, {0, 0, 0, 0.05f}, {0, 0, 0, 0}}), true);
    crew.Add(
        "F0PEWAAA.ANM",
        Clip("F0PEWAAA", {{0, 0, 0, 0}, {0, 0, 0, 0.5f}, {0, 0, 0, -0.5f}, {0, 0, 0, 0.5f}, {0, 0, 0, 0}}),
        true);
}

// The full-service crew's script; positions are relative to the root, which stands at the box turned to
// face the car.
std::string FullServiceScript(bool left) {
    std::string script = "// The demo's full-service crew\n"
                         "ACTOR LMAN\nMESH LMAN.MTS\nPOSITION 0.0 0.0 3.2\nROTATE 180\n"
                         "MOVE LOLLIDN LOLLIPOP_DOWN 0\nMOVE LOLLIUP LOLLIPOP_UP 0\n"
                         "ACTOR FRONTJACK\nMESH JACKMAN.MTS\nPOSITION 0.0 0.0 3.6\nROTATE 180\n"
                         "MOVE JACKIN FRONT_JACK_UP 0\nMOVE JACKOUT FRONT_JACK_DOWN 0\n"
                         "ACTOR REARJACK\nMESH JACKMAN.MTS\nPOSITION 0.0 0.0 -3.4\n"
                         "MOVE JACKIN REAR_JACK_UP 0\nMOVE JACKOUT REAR_JACK_DOWN 0\n"
                         "ACTOR FUEL\nDETAIL 1\nMESH FUELMAN.MTS\nPOSITION -1.6 0.0 -0.6\n"
                         "MOVE HOSEIN FUEL_IN 0\nMOVE HOSEOUT FUEL_OUT 0\n"
                         "ACTOR WHEELFL\nMESH WHEELMAN.MTS\nPOSITION -1.5 0.0 1.4\n"
                         "MOVE WHEEL FRONT_LEFT_WHEEL 0\n"
                         "ACTOR WHEELFR\nMESH WHEELMAN.MTS\nPOSITION 1.5 0.0 1.4\nROTATE 180\n"
                         "MOVE WHEEL FRONT_RIGHT_WHEEL 0\n"
                         "ACTOR WHEELRL\nMESH WHEELMAN.MTS\nPOSITION -1.5 0.0 -1.3\n"
                         "MOVE WHEEL REAR_LEFT_WHEEL 0\n"
                         "ACTOR WHEELRR\nMESH WHEELMAN.MTS\nPOSITION 1.5 0.0 -1.3\nROTATE 180\n"
                         "MOVE WHEEL REAR_RIGHT_WHEEL 0\n"
                         "ACTOR LFOFF\nDETAIL 2\nMESH LFWHEELOFF.MTS\nPOSITION -1.9 0.3 1.4\n"
                         "MOVE WHEEL FRONT_LEFT_WHEEL 0\n"
                         "ACTOR RROFF\nDETAIL 2\nMESH RRWHEELOFF.MTS\nPOSITION 1.9 0.3 -1.3\n"
                         "MOVE WHEEL REAR_RIGHT_WHEEL 0\n";
    if (left) {
        // The fuel man stands on the garage's side, turned to the car.
        const std::string right = "POSITION -1.6 0.0 -0.6\n";
        script.replace(script.find(right), right.size(), "POSITION 1.6 0.0 -0.6\nROTATE 180\n");
    }
    return script;
}

// A quad facing -z (towards the car it stands before), its picture over the whole of it.
void AddBoard(MtsChunk& chunk, float left, float right, float bottom, float top, float z) {
    const float corners[4][4] = {{left, bottom, 1.0f, 1.0f},
                                 {right, bottom, 0.0f, 1.0f},
                                 {right, top, 0.0f, 0.0f},
                                 {left, top, 1.0f, 0.0f}};
    for (const auto& c : corners) {
        MtsVertex v;
        v.position[0] = c[0];
        v.position[1] = c[1];
        v.position[2] = z;
        v.normal[0] = 0.0f;
        v.normal[1] = 0.0f;
        v.normal[2] = -1.0f;
        v.u = c[2];
        v.v = c[3];
        chunk.vertices.push_back(v);
    }
    for (int i : {0, 2, 1, 0, 3, 2}) {
        chunk.indices.push_back(static_cast<uint16_t>(i));
    }
}

// The board a figure holds up on the grid: a post, the car's number (material WCNUMBER) and below it the
// driver's flag (WCFLAG), whose pictures the grid scenery lays on per car.
std::vector<uint8_t> GridSign() {
    MtsMesh mesh;
    mesh.materials.push_back(Coloured("GRIDPOST", 0xFF404040u));
    mesh.materials.push_back(Coloured("WCNUMBER", 0xFFF0F0F0u));
    mesh.materials.push_back(Coloured("WCFLAG", 0xFF2050C0u));
    MtsChunk post;
    AddBlock(post, {0.25f, 0.9f, -0.02f}, {0.29f, 2.0f, 0.02f}, 0xFF404040u);
    MtsChunk number;
    number.material = 1;
    AddBoard(number, 0.0f, 0.54f, 2.0f, 2.4f, -0.03f);
    MtsChunk flag;
    flag.material = 2;
    AddBoard(flag, 0.12f, 0.42f, 1.78f, 1.98f, -0.03f);
    mesh.chunks = {post, number, flag};
    AddFacesFromChunks(mesh);
    ComputeBox(mesh);
    return WriteMts410(mesh);
}

// A car's number as its grid board shows it: black on white.
std::vector<uint8_t> NumberPicture(int number) {
    Image image(64, 32, 0xFFF0F0F0u);
    DrawTextFitted(image, 2, 2, 60, 28, std::to_string(number), 0xFF101010u, 4);
    return EncodeBmp(image, BmpFormat::k24);
}

} // namespace

std::vector<PitCrewFile> BuildGridFigures() {
    gTextures.clear();
    MasPacker figures;
    figures.Add("GRIDGIRLA.MTS", Figure("GRIDA", 0xFFD02020u, {}), true);
    figures.Add("GRIDGIRLB.MTS", Figure("GRIDB", 0xFF2040D0u, {}), true);
    figures.Add("GRIDGIRLC.MTS", Figure("GRIDC", 0xFFE0E0E0u, {}), true);
    figures.Add("GGIRLSIGN.MTS", GridSign(), true);
    // Two ways of waiting on the grid: turning a little from side to side, and shifting from foot to foot.
    figures.Add(
        "GIRLA.ANM",
        Clip("GIRLA", {{0, 0, 0, 0}, {0, 0, 0, 0.15f}, {0, 0, 0, 0}, {0, 0, 0, -0.15f}, {0, 0, 0, 0}}), true);
    figures.Add(
        "GIRLB.ANM",
        Clip("GIRLB", {{0, 0, 0, 0}, {0.04f, 0, 0, 0}, {0, 0, 0, 0}, {-0.04f, 0, 0, 0}, {0, 0, 0, 0}}), true);
    for (const auto& [name, colour] : gTextures) {
        figures.Add(name, EncodeBmp(Image(4, 4, colour), BmpFormat::k24), true);
    }
    MasPacker numbers;
    for (const DemoCarEntry& car : DemoCarEntries()) {
        numbers.Add(std::to_string(car.number) + ".BMP", NumberPicture(car.number), true);
    }
    return {{"Vehicles/CDB.MAS", figures.Build()}, {"Circuits/Demo/DemoMAP.MAS", numbers.Build()}};
}

std::vector<PitCrewFile> BuildPitCrew() {
    gTextures.clear();
    MasPacker normal;
    AddFullServiceCrew(normal, false);
    MasPacker left;
    AddFullServiceCrew(left, true);
    MasPacker stopGo;
    stopGo.Add("FUELRIG.MTS", Mesh("PITRIG", {{{-3.2f, 0.0f, -0.4f}, {-2.6f, 2.2f, 0.4f}, 0xFF606060u}}),
               true);
    stopGo.Add("LMAN.MTS",
               Figure("PITLMAN", kTeamColour,
                      {{{0.2f, 0.9f, -0.03f}, {1.2f, 0.96f, 0.03f}, 0xFF303030u},
                       {{1.2f, 0.75f, -0.02f}, {1.5f, 1.15f, 0.02f}, kLollipopColour}}),
               true);
    stopGo.Add("WHEELMAN.MTS", Figure("PITWHEEL", kTeamColour, {}), true);
    stopGo.Add("LOLLIDN.ANM", Clip("LOLLIDN", {{0, 0, 0, 1.2f}, {0, 0, 0, 0.6f}, {0, 0, 0, 0}}), true);
    stopGo.Add("LOLLIUP.ANM", Clip("LOLLIUP", {{0, 0, 0, 0}, {0, 0, 0, 0.6f}, {0, 0, 0, 1.2f}}), true);
    stopGo.Add("WATCH.ANM", Clip("WATCH", {{0, 0, 0, 0}, {0, 0, 0, 0.3f}, {0, 0, 0, 0}}), true);
    const std::string stopGoScript = "// The demo's stop/go crew: the lollipop man and two who watch\n"
                                     "ACTOR LOLLIPOP\nMESH LMAN.MTS\nPOSITION 0.0 0.0 3.2\nROTATE 180\n"
                                     "MOVE LOLLIDN 10SEC_LOLLIPOP_DOWN 0\nMOVE LOLLIUP 10SEC_LOLLIPOP_UP 0\n"
                                     "ACTOR NMAN\nMESH WHEELMAN.MTS\nPOSITION -1.5 0.0 0.0\n"
                                     "MOVE WATCH 10SEC_NMAN 0\nMOVE WATCH 10SEC_SMAN3 0\n"
                                     "ACTOR RMAN\nMESH WHEELMAN.MTS\nPOSITION 1.5 0.0 0.0\nROTATE 180\n"
                                     "MOVE WATCH 10SEC_RMAN 0\nMOVE WATCH 10SEC_RMAN2 0\n";
    for (const auto& [name, colour] : gTextures) {
        const std::vector<uint8_t> bmp = EncodeBmp(Image(4, 4, colour), BmpFormat::k24);
        normal.Add(name, bmp, true);
        left.Add(name, bmp, true);
        stopGo.Add(name, bmp, true);
    }
    return {{"PITS/NORMAL/PITCREW.SCR", Text(FullServiceScript(false))},
            {"PITS/NORMAL/PITANIMS.MAS", normal.Build()},
            {"PITS/LEFT/PITCREW.SCR", Text(FullServiceScript(true))},
            {"PITS/LEFT/PITANIMS.MAS", left.Build()},
            {"PITS/10SEC/PITCREW.SCR", Text(stopGoScript)},
            {"PITS/10SEC/PITANIMS.MAS", stopGo.Build()}};
}

bool WritePitCrew(const std::vector<PitCrewFile>& files, const std::string& folder, std::string* error) {
    for (const PitCrewFile& file : files) {
        const std::filesystem::path path = std::filesystem::path(folder) / file.path;
        std::error_code code;
        std::filesystem::create_directories(path.parent_path(), code);
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(file.bytes.data()),
                  static_cast<std::streamsize>(file.bytes.size()));
        out.close();
        if (!out) {
            if (error != nullptr) {
                *error = "cannot write " + path.string();
            }
            return false;
        }
    }
    return true;
}

} // namespace tools

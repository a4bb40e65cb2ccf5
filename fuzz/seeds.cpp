// Writes the fuzz targets' seed files into the folder given on the command line: what the content tools
// make (the demo track's scene, archive, meshes, animation and pictures, a mesh of both versions, pictures
// of every layout, font pages) and what the game's own writers make (a profile with its career, a career
// with a season, an auto-load list, game messages, vehicle states, a compressed database). Each file's
// extension says which targets take it (fuzz/CMakeLists.txt).
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/text_file.h"
#include "game/game_message.h"
#include "game/plrfile.h"
#include "game/state_quantiser.h"
#include "lib/anm_writer.h"
#include "lib/font_page.h"
#include "lib/images.h"
#include "lib/mts_writer.h"
#include "lib/track_builder.h"
#include "race/career.h"
#include "vehicle/auto_load_list.h"

namespace {

bool gOk = true;

void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string error;
    if (!tools::WriteFileBytes(name, bytes, &error)) {
        std::fprintf(stderr, "fuzz_seeds: %s\n", error.c_str());
        gOk = false;
    }
}

void WriteText(const std::string& name, const std::string& text) {
    Write(name, std::vector<uint8_t>(text.begin(), text.end()));
}

void TrackSeeds() {
    tools::TrackOptions options;
    options.sections = 4;
    options.groundTiles = 1;
    options.cars = 1;
    const tools::TrackScene track = tools::BuildTrack(options);
    WriteText(track.scnName, track.scn);
    Write(track.masName, tools::BuildTrackArchive(track, true));
    Write("Stored.mas", tools::BuildTrackArchive(track, false));
    for (const tools::TrackFile& file : track.archived) {
        Write(file.name, file.bytes);
    }
}

// A quad with two materials (a textured, keyed one with a frame sequence and a reflection stage) and two
// bones, in both versions.
void MeshSeeds() {
    tools::MtsMesh mesh;
    tools::MtsMaterial base;
    base.name = "GLASS";
    base.flags = 0x20;
    tools::MtsStage stage;
    stage.texture = "GLASS.TGA";
    stage.flags = 0x80;
    stage.frameCount = 3;
    stage.frameList = {0, 1, 2};
    base.stages.push_back(stage);
    tools::MtsStage reflection;
    reflection.texture = "SKY.BMP";
    reflection.type = tools::kMtsStageReflection;
    base.stages.push_back(reflection);
    tools::MtsMaterial plain;
    plain.name = "PLAIN";
    mesh.materials = {base, plain};
    tools::MtsChunk chunk;
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int i = 0; i < 4; ++i) {
        tools::MtsVertex v;
        v.position[0] = corners[i][0];
        v.position[2] = corners[i][1];
        v.u = corners[i][0] > 0 ? 1.0f : 0.0f;
        v.v = corners[i][1] > 0 ? 1.0f : 0.0f;
        v.bone = static_cast<uint32_t>(i / 2);
        chunk.vertices.push_back(v);
    }
    chunk.indices = {0, 1, 2, 0, 2, 3};
    mesh.chunks.push_back(chunk);
    for (int t = 0; t < 2; ++t) {
        tools::MtsFace face;
        face.vertices[0] = 0;
        face.vertices[1] = static_cast<uint16_t>(1 + t);
        face.vertices[2] = static_cast<uint16_t>(2 + t);
        face.normal = t;
        mesh.faces.push_back(face);
        mesh.normals.push_back(tools::MtsNormal{});
    }
    mesh.bones.resize(2);
    mesh.bones[0].name = "ROOT";
    mesh.bones[1].name = "ARM";
    mesh.bones[1].channel = 1;
    tools::ComputeBox(mesh);
    Write("Quad410.mts", tools::WriteMts410(mesh));
    Write("Quad401.mts", tools::WriteMts401(mesh));

    tools::AnmAnimation animation;
    animation.name = "SWING";
    animation.flags = 0x1;
    animation.keysPerSecond = 10.0f;
    for (uint32_t c = 0; c < 2; ++c) {
        tools::AnmChannel channel;
        channel.name = c == 0 ? "ROOT" : "ARM";
        channel.index = c;
        for (int k = 0; k < 3; ++k) {
            channel.keys.push_back(tools::AnmRotation(0.0f, 1.0f, 0.0f, 0.3f * static_cast<float>(k)));
        }
        animation.channels.push_back(channel);
    }
    Write("Swing.anm", tools::WriteAnm(animation));
}

void PictureSeeds() {
    tools::Image picture(5, 3, 0xFF204080);
    picture.At(1, 1) = 0x80FF00FF;
    picture.At(4, 2) = 0xFFFFFFFF;
    const struct {
        const char* name;
        tools::BmpFormat format;
    } bmps[] = {
        {"X555.bmp", tools::BmpFormat::k16X555}, {"R565.bmp", tools::BmpFormat::k16R565},
        {"Rgb24.bmp", tools::BmpFormat::k24},    {"NoAlpha32.bmp", tools::BmpFormat::k32NoAlpha},
        {"Argb32.bmp", tools::BmpFormat::k32},
    };
    for (const auto& bmp : bmps) {
        Write(bmp.name, tools::EncodeBmp(picture, bmp.format));
    }
    for (const int bits : {16, 24, 32}) {
        Write("Picture" + std::to_string(bits) + ".tga", tools::EncodeTga(picture, bits));
    }
    tools::Image page;
    std::string error;
    if (!tools::BuildFontPage(tools::BuiltInFontLayout(1), tools::BuiltInFontGlyphs(1), page, &error)) {
        std::fprintf(stderr, "fuzz_seeds: %s\n", error.c_str());
        gOk = false;
        return;
    }
    Write("FontPage24.bmp", tools::EncodeBmp(page, tools::BmpFormat::k24));
    Write("FontPage16.bmp", tools::EncodeBmp(page, tools::BmpFormat::k16R565));
}

constexpr char kCareer[] =
    "[CAREER]\nTotalRaces=2\n[CAREERSEASON]\nSeasonStatus=2\nRaceSession=5\nRaceOver=0\n"
    "CurrentRace=0\n[PLAYER]\nName=\"Seed Driver\"\nVehFile=\"SEASONDATA\\VEHICLES\\A.VEH\"\n"
    "FinishPosition00=2\nFinishPoints00=6\nOriginalGridPosition=1\nControlType=0\nActive=1\n\n"
    "[OPPONENT00]\nName=\"Rival\"\nOriginalGridPosition=0\nControlType=1\nActive=1\n\n\n"
    "[PLAYERTRACKSTAT]\nTrackName=DEMO\nTrackFile=DEMO\nTotalNumLaps=12\nBestLapTime=71.5\n\n";

// Profile, careers and auto-load list, through the game's own writers.
void ProfileSeeds() {
    PlayerFile profile(22);
    profile.SetProfilePath("Seed.PLR");
    profile.gdb.Set("Seed.gdb");
    profile.Save();

    WriteText("SeasonInput.txt", kCareer);
    Career career;
    career.Reset();
    career.Load("SeasonInput.txt");
    std::filesystem::remove("SeasonInput.txt");
    if (!career.Save("Season.bch")) {
        gOk = false;
    }

    gPlayerFile.SetProfilePath("Seed.PLR");
    AutoLoadList list;
    for (const int32_t session : {5, 7}) {
        AutoLoadEntry entry;
        entry.track.Assign("Demo");
        entry.classes.Assign(session == 5 ? "Demo" : "");
        entry.session = session;
        entry.file.Assign("Save\\Seed\\Settings\\Demo\\Race.svm");
        list.Append(std::move(entry));
    }
    if (!list.Save(gPlayerFile)) {
        gOk = false;
    }
}

void MessageSeeds() {
    VehicleStateMsg state;
    const float pos[3] = {120.5f, 2.25f, -310.0f};
    EulerAngles angles{0.1f, 1.5f, -0.05f};
    state.SetPose(pos, angles);
    const float v[3] = {40.0f, 0.5f, -3.0f};
    state.SetVelocity(v);
    state.SetGear(4);
    state.SetThrottle(0.8f);
    state.SetSteering(-0.2f);
    state.SetEngineSpeed(1500.0f);
    std::vector<uint8_t> full(VehicleStateMsg::kSize);
    state.Write(full.data(), full.size());
    Write("Full.vst", full);
    CompactVehicleState compact;
    compact.Pack(state);
    std::vector<uint8_t> small(CompactVehicleState::kSize);
    compact.Write(small.data(), small.size());
    Write("Compact.vst", small);

    const struct {
        const char* name;
        int messageClass;
        int subtype;
        const std::vector<uint8_t>& payload;
    } messages[] = {
        {"State.msg", kMessageObjectState, 0, full}, {"CompactState.msg", kMessageObjectState, 7, small},
        {"Flag.msg", kMessageRaceControl, 33, {}},   {"Retire.msg", kMessageRaceControl, 26, {}},
        {"Phase.msg", kMessageRaceControl, 2, full}, {"Sound.msg", kMessageSound, 6, small},
        {"Pit.msg", kMessagePitStop, 1, small},      {"Event.msg", kMessageVehicleEvent, 4, small},
    };
    for (const auto& m : messages) {
        GameMessage message;
        message.SetHeader(m.messageClass, m.subtype, static_cast<int>(m.payload.size()), 3, 12.5f, 0, 7);
        std::copy(m.payload.begin(), m.payload.end(), message.payload);
        std::vector<uint8_t> wire(message.WireSize());
        message.WriteTo(wire.data(), wire.size());
        Write(m.name, wire);
    }
}

void TextSeeds() {
    WriteText("GAME.DIC", "// translations\n\"PAUSED\"=\"EN PAUSE\"\n\"Race\"=\"Course\"\n"
                          "\"Begin Formation Lap\"=\"Tour de formation\"\n\"__OSC_LOCALE_STRING\"=\"C\"\n");
    TextFile file;
    if (file.OpenWrite("Season.gdb.gz", 9, 1, true)) {
        file.PutString("SceneOrder\n{\n  Demo\n}\nSeasonScoringInfo\n{\n  First = 10\n  Second = 6\n}\n");
        file.Close();
    } else {
        gOk = false;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <folder>\n");
        return 2;
    }
    std::filesystem::create_directories(argv[1]);
    std::filesystem::current_path(argv[1]);
    TrackSeeds();
    MeshSeeds();
    PictureSeeds();
    ProfileSeeds();
    MessageSeeds();
    TextSeeds();
    return gOk ? 0 : 1;
}

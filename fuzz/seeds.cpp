// Writes the fuzz targets' seed files into the folder given on the command line: what the content tools
// make (the demo track's scene, archive, meshes, animation and pictures, circuit descriptions, a mesh of both
// versions, pictures of every layout, font pages) and what the game's own writers make (a profile with its
// career, a career with a season, an auto-load list, game messages, a host's settings, vehicle states, a
// compressed database, the car's camera file, the demo car's setup, a height-tree cache, a replay, the
// impact, loose-object and parts-state payloads, the transport's packets, handshake lines, records and
// bundles, server-list answers, queries and list streams, the weather file and messages), MPEG audio streams
// and a movie with a sound track; and what players make themselves: cursors of every depth and quick chat
// texts. Each file's extension says which targets take it (fuzz/CMakeLists.txt).
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "audio/mpeg/mpeg_base.h"
#include "audio/mpeg/mpeg_tables.h"
#include "core/text_file.h"
#include "game/career.h"
#include "game/game_message.h"
#include "game/parts_state.h"
#include "game/plrfile.h"
#include "game/race_control_message.h"
#include "game/state_quantiser.h"
#include "lib/anm_writer.h"
#include "lib/font_page.h"
#include "lib/images.h"
#include "lib/mts_writer.h"
#include "lib/track_builder.h"
#include "lib/track_circuit.h"
#include "net/serverlist/protocol.h"
#include "net/session_settings.h"
#include "net/transport/bit_packet.h"
#include "net/transport/net_data_record.h"
#include "net/transport/packet_aggregator.h"
#include "net/transport/session_description.h"
#include "net/transport/wire_protocol.h"
#include "physics/car/vehicle_params.h"
#include "physics/car/vehicle_setup.h"
#include "physics/ground/hat_mesh.h"
#include "physics/ground/hat_tree.h"
#include "platform/movie/writer/movie_writer.h"
#include "presentation/local_camera_set.h"
#include "replay/replay_data.h"
#include "support.h"
#include "track/weather.h"
#include "vehicle/auto_load_list.h"
#include "vehicle/loose_object_messages.h"
#include "vehicle/vehicle_impact.h"
#include "vehicle/vehicle_state_message.h"

namespace {

// Cleared by whatever fails and set again nowhere, so one failure anywhere is enough for main to
// return 1, while the remaining seed functions still get their turn.
bool gOk = true;

// A failure is reported and remembered in gOk instead of ending the run, so callers need no check
// of their own. Names are relative: main has already made the seed folder the current one.
void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    std::string error;
    if (!tools::WriteFileBytes(name, bytes, &error)) {
        std::fprintf(stderr, "fuzz_seeds: %s\n", error.c_str());
        gOk = false;
    }
}

// The bytes are taken by the string's length, so a null inside the text is kept and no terminator
// is added. ServerListSeeds relies on this for its length and control bytes.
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
    // The same track packed a second time with the other setting of BuildTrackArchive's flag. It
    // needs a name of its own because track.masName already holds the first archive.
    Write("Stored.mas", tools::BuildTrackArchive(track, false));
    // What went into the archive is written loose as well, so that a mutation can reach a single
    // mesh, picture or animation without having to get through the archive's wrapping first.
    for (const tools::TrackFile& file : track.archived) {
        Write(file.name, file.bytes);
    }
    // Circuit descriptions: the demo circuit's and a plain oval.
    WriteText("Demo.circuit", tools::DemoCircuitText());
    WriteText("Oval.circuit", tools::OvalCircuitText(300.0, 60.0));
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
    // Has to agree with the number of entries in frameList, here the three frames 0, 1 and 2.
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
    // Corner pairs are x and z; y keeps the vertex's default, so the quad lies flat. The texture
    // coordinates follow the signs: corner (1, -1) gets u = 1 and v = 0.
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (int i = 0; i < 4; ++i) {
        tools::MtsVertex v;
        v.position[0] = corners[i][0];
        v.position[2] = corners[i][1];
        v.u = corners[i][0] > 0 ? 1.0f : 0.0f;
        v.v = corners[i][1] > 0 ? 1.0f : 0.0f;
        // Corners 0 and 1 go to bone 0 and corners 2 and 3 to bone 1, so both bones have vertices.
        // The bones themselves are added further down and must number at least two.
        v.bone = static_cast<uint32_t>(i / 2);
        chunk.vertices.push_back(v);
    }
    // Two triangles that share the diagonal from corner 0 to corner 2. The faces below describe
    // the same two, so a change here has to be made there too.
    chunk.indices = {0, 1, 2, 0, 2, 3};
    mesh.chunks.push_back(chunk);
    // t = 0 gives the face 0, 1, 2 and t = 1 the face 0, 2, 3, the same as the chunk's indices.
    // One normal is added per face, so the index in face.normal stays within mesh.normals.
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
    // Matches the index of the channel named ARM in the animation made below, so the mesh and
    // Swing.anm fit each other.
    mesh.bones[1].channel = 1;
    // Has to come after the vertices are in place and before either writer runs, since the box is
    // worked out from the mesh and then stored with it.
    tools::ComputeBox(mesh);
    Write("Quad410.mts", tools::WriteMts410(mesh));
    Write("Quad401.mts", tools::WriteMts401(mesh));

    tools::AnmAnimation animation;
    animation.name = "SWING";
    animation.flags = 0x1;
    animation.keysPerSecond = 10.0f;
    // The channels carry the names of the mesh's two bones, in the same order. Each gets three
    // keys whose last argument grows by 0.3: 0.0, 0.3 and 0.6.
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
    // An odd width makes the row padding matter: BMP rows end on four bytes, so five pixels take
    // 15 bytes padded to 16 at 24 bits, and 10 padded to 12 at 16 bits.
    tools::Image picture(5, 3, 0xFF204080);
    // Its top byte is 0x80 where the other two colours have 0xFF, so formats that keep the top
    // byte and formats that drop it give different pictures.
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
    // The font pages come last here, so returning on failure loses just these two files; the
    // pictures above are already written.
    if (!tools::BuildFontPage(tools::BuiltInFontLayout(1), tools::BuiltInFontGlyphs(1), page, &error)) {
        std::fprintf(stderr, "fuzz_seeds: %s\n", error.c_str());
        gOk = false;
        return;
    }
    // One built page in two depths, so that the font reader meets both pixel sizes with the same
    // glyph layout.
    Write("FontPage24.bmp", tools::EncodeBmp(page, tools::BmpFormat::k24));
    Write("FontPage16.bmp", tools::EncodeBmp(page, tools::BmpFormat::k16R565));
}

// One image of a cursor file: a square of side pixels at a depth, its palette limited to colours entries
// (0: the full one), with or without the mask a 32-bit image may leave out.
struct CursorSeedImage {
    // The directory stores the side in one byte, so it has to stay below 256. The header and the
    // row sizes use the full value.
    int side;
    // Must be 1, 4, 8, 24 or 32. Up to 8 the pixels are palette indices, from 24 on they are
    // colour bytes; 16 would take the index path with a palette of no entries to divide by.
    int bits;
    // Goes into the header as it stands and also sets how many palette entries are written. Pixel
    // indices are kept below it.
    uint32_t colours = 0;
    // Matters at 32 bits alone: true gives an alpha ramp from left to right, false leaves the
    // alpha byte of the pixels at 0.
    bool alpha = false;
    bool mask = true;
};

// A cursor file of the images, hot spot (2, 3): the directory, then each image's header with its doubled
// height, its palette, its colour rows from the bottom up and its mask (the top-left quarter opaque).
std::vector<uint8_t> CursorFile(const std::vector<CursorSeedImage>& images) {
    // Low byte first, as cursor files store numbers. put32 builds on it with the low half first,
    // so 40 becomes the bytes 28 00 00 00 in hexadecimal.
    auto put16 = [](std::vector<uint8_t>& out, uint32_t v) {
        out.push_back(static_cast<uint8_t>(v));
        out.push_back(static_cast<uint8_t>(v >> 8));
    };
    auto put32 = [&](std::vector<uint8_t>& out, uint32_t v) {
        put16(out, v & 0xFFFF);
        put16(out, v >> 16);
    };
    // The images are built before the file's directory, because a directory entry holds the
    // image's size and its offset, and an offset depends on the sizes of the images before it.
    std::vector<std::vector<uint8_t>> dibs;
    for (const CursorSeedImage& image : images) {
        const auto side = static_cast<uint32_t>(image.side);
        const auto bits = static_cast<uint32_t>(image.bits);
        std::vector<uint8_t> dib;
        // The header's own size, 40 bytes, which tells a reader which form of bitmap header
        // follows.
        put32(dib, 40);
        put32(dib, side);
        // The height counts the colour rows and the mask rows together. It stays doubled when the
        // mask is left out: the 8-pixel image of Argb32.cur says 16 and has 8 rows.
        put32(dib, side * 2);
        put16(dib, 1);
        put16(dib, bits);
        // Compression, image size and resolution; then the colours used and the important ones.
        for (int i = 0; i < 4; ++i) {
            put32(dib, 0);
        }
        put32(dib, image.colours);
        put32(dib, 0);
        // No palette above 8 bits; otherwise the given count or the full size. A 4-bit image with
        // colours 0 gets 1 << 4 = 16 entries, the 8-bit one of Palette8.cur gets 20 instead of
        // 256. The data must have exactly this many, since the pixel rows follow directly.
        const uint32_t paletteSize = bits > 8 ? 0 : image.colours != 0 ? image.colours : 1u << bits;
        for (uint32_t i = 0; i < paletteSize; ++i) {
            // The multiplier spreads the entries over the colours, starting at black for entry 0.
            // The mask clears the fourth byte, which is reserved in a palette entry.
            put32(dib, (i * 0x3F1D47u) & 0x00FFFFFFu);
        }
        // Bytes per row, rounded up to a multiple of four. Side 5 at 24 bits is 120 bits: (120 +
        // 31) / 32 * 4 = 16 bytes, the last one padding. Side 16 at 1 bit gives 4 bytes for 2
        // used.
        const uint32_t xorRow = (side * bits + 31) / 32 * 4;
        for (uint32_t y = 0; y < side; ++y) {
            std::vector<uint8_t> row(xorRow, 0);
            for (uint32_t x = 0; x < side; ++x) {
                // Unsigned arithmetic wraps, which is intended: the product is just a varied bit
                // pattern that depends on x and y and is the same on every run.
                const uint32_t value = (x + 3 * y) * 0x2545F491u;
                if (bits >= 24) {
                    for (uint32_t k = 0; k < bits / 8; ++k) {
                        // Colour bytes go in lowest first, at x * bits / 8: pixel 2 of a 24-bit
                        // row starts at byte 6. At 32 bits this also fills the fourth byte, which
                        // is replaced just below.
                        row[x * bits / 8 + k] = static_cast<uint8_t>(value >> (8 * k));
                    }
                    if (bits == 32) {
                        // The ramp for side 8 runs from 0 at x = 0 to 7 * 255 / 8 = 223 at x = 7.
                        // With alpha false every pixel has 0 here, so a reader has to take the
                        // shape from the mask.
                        row[x * 4 + 3] = image.alpha ? static_cast<uint8_t>(x * 255 / side) : 0;
                    }
                } else {
                    // The remainder keeps the index inside the palette written above. With 20
                    // colours and side 12, the far corner x + y = 22 becomes 2.
                    const uint32_t index = (x + y) % paletteSize;
                    const uint32_t bit = x * bits;
                    // The leftmost pixel takes the highest bits of a byte. At 4 bits pixel 0 is
                    // shifted by 4 and pixel 1 by 8 - 4 - 4 = 0; at 1 bit pixel 9 lands in byte 1,
                    // shifted by 6. The row starts zeroed, so OR is enough.
                    row[bit / 8] = static_cast<uint8_t>(row[bit / 8] | index << (8 - bits - bit % 8));
                }
            }
            dib.insert(dib.end(), row.begin(), row.end());
        }
        if (image.mask) {
            // One mask bit per pixel whatever the depth, with the same padding to four bytes:
            // sides 5, 16 and 32 all give 4 bytes.
            const uint32_t andRow = (side + 31) / 32 * 4;
            for (uint32_t y = 0; y < side; ++y) {
                // A set mask bit means transparent, so the row starts fully transparent and the
                // loop below clears the bits of the opaque part.
                std::vector<uint8_t> row(andRow, 0xFF);
                // Rows are stored from the bottom up, so y >= side / 2 is the upper half of the
                // picture. For side 5 rows 2 to 4 have pixels 0 and 1 cleared, which turns their
                // first byte into 0x3F.
                for (uint32_t x = 0; x < side / 2 && y >= side / 2; ++x) {
                    row[x / 8] = static_cast<uint8_t>(row[x / 8] & ~(0x80u >> (x % 8)));
                }
                dib.insert(dib.end(), row.begin(), row.end());
            }
        }
        dibs.push_back(std::move(dib));
    }
    std::vector<uint8_t> file;
    // The file header: a reserved 0, the type 2 that marks a cursor rather than an icon, and the
    // number of images.
    put16(file, 0);
    put16(file, 2);
    put16(file, static_cast<uint32_t>(images.size()));
    // The first image starts after the 6-byte header and one 16-byte entry per image. For
    // Arrow.cur that is 6 + 32 = 38; its first image takes 40 + 8 + 64 + 64 = 176 bytes, so the
    // second starts at 214.
    auto offset = static_cast<uint32_t>(6 + 16 * images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        const auto side = static_cast<uint8_t>(images[i].side);
        file.insert(file.end(), {side, side, 0, 0});
        // In a cursor's directory these two fields hold the hot spot, x then y; an icon has its
        // plane count and depth there.
        put16(file, 2);
        put16(file, 3);
        put32(file, static_cast<uint32_t>(dibs[i].size()));
        put32(file, offset);
        offset += static_cast<uint32_t>(dibs[i].size());
    }
    // The images must follow in directory order with nothing between them, because the offsets
    // above were summed on that assumption.
    for (const std::vector<uint8_t>& dib : dibs) {
        file.insert(file.end(), dib.begin(), dib.end());
    }
    return file;
}

// Cursor files of every depth the options folder's cursors come in; one holds two sizes of the same arrow.
void CursorSeeds() {
    Write("Arrow.cur", CursorFile({{16, 1}, {32, 1}}));
    Write("Palette4.cur", CursorFile({{16, 4}}));
    // Side 12 with 20 of 256 palette entries: the pixel rows begin after 80 bytes of palette, so a
    // reader that takes the full 1024 would look in the wrong place.
    Write("Palette8.cur", CursorFile({{12, 8, 20}}));
    Write("Rgb24.cur", CursorFile({{5, 24}}));
    // The one image without a mask: its transparency is in the alpha bytes alone, whereas
    // Masked32.cur below has zero alpha and a mask.
    Write("Argb32.cur", CursorFile({{8, 32, 0, true, false}}));
    Write("Masked32.cur", CursorFile({{8, 32}}));
}

constexpr char kCareer[] =
    "[CAREER]\nTotalRaces=2\n[CAREERSEASON]\nSeasonStatus=2\nRaceSession=5\nRaceOver=0\n"
    "CurrentRace=0\n[PLAYER]\nName=\"Seed Driver\"\nVehFile=\"SEASONDATA\\VEHICLES\\A.VEH\"\n"
    "FinishPosition00=2\nFinishPoints00=6\nOriginalGridPosition=1\nQualifyingTime=64.25\nControlType=0\n"
    "Active=1\n\n"
    "[OPPONENT00]\nName=\"Rival\"\nOriginalGridPosition=0\nControlType=1\nActive=1\n\n\n"
    "[PLAYERTRACKSTAT]\nTrackName=DEMO\nTrackFile=DEMO\nTotalNumLaps=12\nBestLapTime=71.5\n\n";

// Profile, careers and auto-load list, through the game's own writers.
void ProfileSeeds() {
    PlayerFile profile(22);
    profile.SetProfilePath("Seed.PLR");
    profile.gdb.Set("Seed.gdb");
    profile.Save();

    // Career::Load takes a file name, so the text goes through a file of its own. It is removed
    // after loading, so that it does not stay behind among the seeds.
    WriteText("SeasonInput.txt", kCareer);
    Career career;
    career.Reset();
    career.Load("SeasonInput.txt");
    std::filesystem::remove("SeasonInput.txt");
    if (!career.Save("Season.bch")) {
        gOk = false;
    }

    // The auto-load list is saved for the global profile, not for the local one above, so the
    // global one is pointed at the same file name first.
    gPlayerFile.SetProfilePath("Seed.PLR");
    AutoLoadList list;
    for (const int32_t session : {5, 7}) {
        AutoLoadEntry entry;
        entry.track.Assign("Demo");
        entry.classes.Assign(session == 5 ? "Demo" : "");
        entry.session = session;
        entry.file.Assign("Save\\Seed\\Settings\\Demo\\Race.svm");
        // The entry is moved from, which is fine because the loop makes a new one for the next
        // session.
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
    // Packed from the same state that Full.vst was written from, so the two seeds describe one car
    // in the long and the short form.
    compact.Pack(state);
    std::vector<uint8_t> small(CompactVehicleState::kSize);
    compact.Write(small.data(), small.size());
    Write("Compact.vst", small);

    // The payloads are held by reference. full and small outlive the table, and the temporaries
    // made by {} live as long as the table does, since it is initialised with braces. full is
    // overwritten further down, so these messages have to be written out before that.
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
        // The header comes first because it carries the payload length. The payload is then copied
        // in, and the buffer is sized from WireSize, which covers this message rather than the
        // largest one.
        message.SetHeader(m.messageClass, m.subtype, static_cast<int>(m.payload.size()), 3, 12.5f, 0, 7);
        std::copy(m.payload.begin(), m.payload.end(), message.payload);
        std::vector<uint8_t> wire(message.WireSize());
        message.WriteTo(wire.data(), wire.size());
        Write(m.name, wire);
    }

    // Race control's messages as the steward, scoring and the pits write them.
    auto writeWire = [](const char* name, const GameMessage& message) {
        std::vector<uint8_t> wire(message.WireSize());
        message.WriteTo(wire.data(), wire.size());
        Write(name, wire);
    };
    // One message object serves the writers below in turn; its wire form goes to a file before the
    // next writer gets it.
    GameMessage rc;
    const float leader[3] = {84.25f, 30.5f, 61.0f};
    // Four car slots in running order. The count passed to the writer has to match the length of
    // this array.
    const uint8_t order[4] = {3, 0, 7, 1};
    if (WriteRunningOrder(rc, 20.0f, leader, order, 4, 7)) {
        writeWire("RunningOrder.msg", rc);
    }
    TimingLinePayload crossing;
    crossing.elapsed = 31.5f;
    crossing.line = 1;
    crossing.laps = 2;
    if (WriteTimingLine(rc, 3, 95.25f, crossing, 7)) {
        writeWire("TimingLine.msg", rc);
    }
    // A value is a number times 64 plus a part below 64, so the low six bits hold the second
    // number: 5 * 64 + 2 = 322 and 25 * 64 + 3 = 1603.
    const uint16_t flags[3] = {0 * 64 + 2, 5 * 64 + 2, 25 * 64 + 3};
    if (WriteFlags(rc, RaceControlMessage::kFlagsReset, 20.0f, flags, 3, 7)) {
        writeWire("Flags.msg", rc);
    }
    StartLightsPayload lights;
    lights.lightsOn = 33.0f;
    lights.green = 39.5f;
    if (WriteStartLights(rc, 30.0f, lights, 7)) {
        writeWire("StartLights.msg", rc);
    }
    RacePhasePayload phase;
    phase.phase = 2;
    phase.time = 340.0f;
    if (WriteRacePhase(rc, 40.0f, phase, 7)) {
        writeWire("RacePhase.msg", rc);
    }
    if (WriteStopGo(rc, 3, 41.0f, 10, 7)) {
        writeWire("StopGo.msg", rc);
    }
    if (WritePitRequest(rc, 3, 41.0f, 1, 7)) {
        writeWire("PitRequest.msg", rc);
    }

    // A remote car's states a tenth of a second apart, each followed by the time that passes before the
    // next (40 x 1/400 s): its prediction and placement run between them.
    std::vector<uint8_t> run;
    // The steps fit the velocity set at the top: 40 along x is 4.0 in a tenth of a second, and -3
    // along z is -0.3. Positions run from x = 120.5 to 132.5 and times from 10.0 to 10.3, starting
    // at the time the remote-message target sets its clock to.
    for (int k = 0; k < 4; ++k) {
        const float at[3] = {pos[0] + 4.0f * k, pos[1], pos[2] - 0.3f * k};
        state.SetPose(at, angles);
        // Overwrites full, which the message table above refers to; that table has been used up by
        // now.
        state.Write(full.data(), full.size());
        GameMessage message;
        // Slot 2 is even, so in the remote-message target it holds a car driven from another
        // machine rather than one shown by a replay.
        message.SetHeader(kMessageObjectState, 0, static_cast<int>(full.size()), 2,
                          10.0f + 0.1f * static_cast<float>(k), 0, 7);
        std::copy(full.begin(), full.end(), message.payload);
        std::vector<uint8_t> wire(message.WireSize());
        message.WriteTo(wire.data(), wire.size());
        run.insert(run.end(), wire.begin(), wire.end());
        // The target adds 0.0025 s per unit: 40 gives 0.1 s, so its clock is at 10.1 when the
        // first state's car is ticked, just the time of the next state.
        run.push_back(40);
    }
    Write("StateRun.msg", run);

    // A host's settings record, as a host with the profile's defaults makes it, and a cleared one.
    SessionSettings settings;
    settings.Init();
    std::vector<uint8_t> cleared(SessionSettings::kBytes);
    // The cleared record has to be written before FromOptions fills the same object with a host's
    // values.
    settings.Write(cleared.data());
    Write("Cleared.mps", cleared);
    settings.FromOptions();
    // Set after FromOptions, so that the name given here is the one that stays. The size limit
    // keeps the text and its terminator inside the field.
    std::snprintf(settings.name, sizeof settings.name, "%s", "Sunday League");
    std::vector<uint8_t> hosted(SessionSettings::kBytes);
    settings.Write(hosted.data());
    Write("Hosted.mps", hosted);
}

void TextSeeds() {
    // The car's camera file as the game saves it: the four named cameras with their defaults.
    WriteText("Empty.txt", "");
    LocalCameraSet cameras(nullptr);
    cameras.ReadFile("Empty.txt");
    std::filesystem::remove("Empty.txt");
    // Save reports success with 0 here, unlike the savers in this file that return true.
    if (cameras.Save("Local.cam", true) != 0) {
        gOk = false;
    }
    // The dent limits of a car's damage file, with restriction spheres and a force field.
    WriteText("Limits_damage.ini",
              "DefaultLimit=(0.3)\nRestrictionLimit=(0.05)\nRestrictionSphere=(0,0.4,-1.8,0.3)\n"
              "RestrictionLimit=(0.1)\nRestrictionSphere=(0,0.6,0,0.5)\n"
              "ForceFieldSphere=(0,0.3,0,0.35)\n");
    // The quick chat texts a player keeps beside the profile, with the spellings the reader allows.
    WriteText("quickChatText.txt",
              "autochat_01=\"Good luck!\"\nautochat_02 = \"Thanks\"\nAUTOCHAT_03=\"Sorry!\"\n"
              "autochat_04=\"Box this lap\"\n autochat_05\t= \"Well driven\" // praise\n"
              "autochat_06=\"No closing quote\nautochat_10=\"Good race\"\n");
    WriteText("GAME.DIC", "// translations\n\"PAUSED\"=\"EN PAUSE\"\n\"Race\"=\"Course\"\n"
                          "\"Begin Formation Lap\"=\"Tour de formation\"\n\"__OSC_LOCALE_STRING\"=\"C\"\n");
    TextFile file;
    if (file.OpenWrite("Season.gdb.gz", 9, 1, true)) {
        // SceneOrder and SeasonScoringInfo are among the names the node-tree target looks up, so
        // this seed takes it into nodes that exist.
        file.PutString("SceneOrder\n{\n  Demo\n}\nSeasonScoringInfo\n{\n  First = 10\n  Second = 6\n}\n");
        file.Close();
    } else {
        gOk = false;
    }
}

// A plain copy of a compressed file that the game's readers also take plain: the fuzzer then changes the
// records themselves rather than a compressed stream.
void WritePlainCopy(const char* compressed, const std::string& plain) {
    TextFile file;
    std::vector<uint8_t> bytes;
    // Starts negative so that a file that cannot be opened counts as a failure, just like a read
    // that ends with an error. A read that reaches the end leaves 0.
    int count = -1;
    if (file.OpenRead(compressed, 0)) {
        uint8_t buffer[4096];
        while ((count = file.Read(buffer, sizeof buffer)) > 0) {
            // Takes just the count bytes this read delivered; the rest of the buffer may be left
            // from the read before.
            bytes.insert(bytes.end(), buffer, buffer + count);
        }
    }
    // An empty result is refused as well, so a source that gave nothing does not turn into an
    // empty seed.
    if (bytes.empty() || count < 0) {
        std::fprintf(stderr, "fuzz_seeds: cannot read %s\n", compressed);
        gOk = false;
        return;
    }
    Write(plain, bytes);
}

// The demo car's setup as the garage saves it, with a few settings moved from the car's defaults.
void SetupSeeds() {
    const std::string car = fuzz::SourceFile("data/demo/SeasonData/Vehicles/Demo/Demo.hdv");
    VehicleParams params;
    VehicleSetup setup;
    // Reads the car's parameters and fills the setup with its defaults in one call; 0 means
    // success. The parameters themselves are not used afterwards.
    if (params.ReadFile(car.c_str(), setup, 0, VehicleFileContext()) != 0) {
        std::fprintf(stderr, "fuzz_seeds: cannot read %s\n", car.c_str());
        gOk = false;
        return;
    }
    // The settings are moved relative to the defaults just read, so this has to follow ReadFile.
    // The index counts steps of a setting, not units of fuel.
    setup.General(GeneralSetting::Fuel).index += 5;
    setup.General(GeneralSetting::Gear3).index += 1;
    setup.notes.Assign("seed setup");
    if (setup.WriteFile("Seed.svm", true) != 0) {
        gOk = false;
    }
}

// A height-tree cache of a small ground: a sloped road and a raised deck of a second material.
void GroundSeeds() {
    HatMesh collected;
    // Adds n by n square cells as two triangles each, so the road's 6 gives 72 triangles and the
    // deck's 2 gives 8. The height is rise times the world x, not the distance from x0.
    auto grid = [&collected](float x0, float z0, int n, float cell, double rise, int16_t material) {
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                auto at = [&](int a, int b) {
                    const float x = x0 + cell * static_cast<float>(a);
                    const float z = z0 + cell * static_cast<float>(b);
                    return HatPoint{x, rise * static_cast<double>(x), z};
                };
                // The two triangles share the diagonal from (i + 1, j) to (i, j + 1) and go round
                // in the same direction, so both face the same way.
                collected.AddGroundTriangle(at(i, j), at(i + 1, j), at(i, j + 1), material);
                collected.AddGroundTriangle(at(i + 1, j), at(i + 1, j + 1), at(i, j + 1), material);
            }
        }
    };
    // The road covers x and z from 0 to 30 and climbs from 0 to 0.6. The second grid is flat at
    // height 0 over x 10 to 20 and z -5 to 5, so for z 0 to 5 a place has two surfaces, the road's
    // being 0.2 to 0.4 there.
    grid(0.0f, 0.0f, 6, 5.0f, 0.02, 0);
    grid(10.0f, -5.0f, 2, 5.0f, 0.0, 1);
    HatMesh final;
    // The tree is sized from the final mesh and written together with it. The collected one is
    // just the input of this step.
    BuildFinalGroundMesh(collected, final);
    GroundMaterial road;
    GroundMaterial grass;
    grass.sink = 0.02;
    // Indexed by the material numbers given to the grids: 0 is the road and 1 the grass. A third
    // number in a grid would need a third entry here.
    const GroundMaterial* materials[2] = {&road, &grass};
    HatTree tree;
    tree.ComputeGridBounds(final);
    if (!tree.WriteFile("Ground.hat", final, GroundMaterials(materials))) {
        gOk = false;
    }
    // Reads back the file just written, so it has to come after WriteFile.
    WritePlainCopy("Ground.hat", "GroundPlain.hat");
}

// A replay as the recorder saves it: two cars with their records, their states and a few events over
// half a second.
void ReplaySeeds() {
    ReplayData replay;
    // The temporary file's name is set before Open, so that it is known by the time the recording
    // starts.
    replay.SetTempFileName("Seed.tmp");
    if (!replay.Open("Seed.Vcr", true)) {
        gOk = false;
        return;
    }
    replay.Reset();
    replay.sceneText.Assign("DEMO.SCN");
    replay.aiText.Assign("DEMO.AIW");
    replay.playerSlot = 0;
    replay.sessionType = 5;
    for (int slot = 0; slot < 2; ++slot) {
        ReplayStateRecord* record = replay.NewVehicleRecord(slot);
        std::snprintf(record->driverName, sizeof record->driverName, "Driver %d", slot);
        std::snprintf(record->vehicleFile, sizeof record->vehicleFile, "DEMO");
        record->slotId = static_cast<uint8_t>(slot);
    }
    // Both ends are included, which gives 26 blocks from t = 0 to t = 25 * 0.02 = 0.5.
    for (int step = 0; step <= 25; ++step) {
        const float t = 0.02f * static_cast<float>(step);
        // Opens the block for this time; the states and the event added below belong to it.
        replay.StartBlock(t);
        for (int slot = 0; slot < 2; ++slot) {
            VehicleStateFields fields;
            // Agrees with the velocity of 50: a car moves 1.0 per step of 0.02 s. The second car
            // stays 4 ahead of the first along x.
            fields.position[0] = 50.0f * t + 4.0f * static_cast<float>(slot);
            fields.velocity[0] = 50.0f;
            fields.angles = EulerAngles{0.0f, 0.01f * static_cast<float>(step), 0.0f};
            GameMessage state;
            state.SetHeader(kMessageObjectState, 0, VehicleStateFields::kPayloadSize, slot, t, 0, 3);
            WriteVehicleStatePayload(fields, state.payload, GameMessage::kPayloadSize);
            replay.AddMessage(state, t);
        }
        // True at steps 0, 10 and 20, so events stand at 0.0, 0.2 and 0.4 s, after the two states
        // of the same block.
        if (step % 10 == 0) {
            GameMessage event;
            event.SetHeader(kMessageVehicleEvent, 0, 1, 1, t, 0, 3);
            replay.AddMessage(event, t);
        }
    }
    // The recording has to be finished before it is saved, and saved before the plain copy below
    // can read it.
    replay.FinishRecording();
    if (!replay.SaveRecording(true)) {
        gOk = false;
    }
    WritePlainCopy("Seed.Vcr", "SeedPlain.Vcr");
}

// The payloads of the impact, loose-object and parts-state messages, alone (the parts state after the
// length byte its target reads first) and as whole messages for the dispatcher.
void PayloadSeeds() {
    std::vector<uint8_t> impact(kImpactPayloadSize);
    const float point[3] = {0.8f, 0.3f, -1.9f};
    const float impulse[3] = {-400.0f, 50.0f, 120.0f};
    WriteImpactPayload(point, impulse, 0.6f, 31.25f, impact.data(), impact.size());
    Write("Side.imp", impact);

    std::vector<uint8_t> loose(kLooseObjectPayloadSize);
    LooseObjectState object;
    object.position[0] = 12.5f;
    object.position[1] = 0.25f;
    object.position[2] = -40000.0f;
    object.angles[1] = 1.2f;
    object.velocity[0] = 3.0f;
    object.angularVelocity[2] = -2.0f;
    WriteLooseObjectPayload(17, object, loose.data(), loose.size());
    Write("Cone.lob", loose);

    VehiclePartsState parts;
    parts.wheels = 0x1A2B0010;
    parts.glows = 0x0005;
    // One byte longer than the payload, for the length byte in front. Write gets room for the
    // whole payload even for the short form, and the buffer is cut down afterwards.
    std::vector<uint8_t> shortForm(1 + VehiclePartsState::kSize);
    parts.Write(shortForm.data() + 1, VehiclePartsState::kSize);
    // The target subtracts 128 from this byte to get the claimed length, which lets a mutation
    // claim negative lengths too. The short form's 6 bytes become 134, the whole form's 18 become
    // 146.
    shortForm[0] = static_cast<uint8_t>(128 + VehiclePartsState::kShortSize);
    shortForm.resize(1 + VehiclePartsState::kShortSize);
    Write("Short.pst", shortForm);
    // The engine and emitter fields are set after the short form has been written, so they appear
    // in the whole form alone.
    parts.engine = 2;
    parts.emitterLook = 3;
    parts.emitterMask = 0x10003;
    parts.emitterVelocity[0] = -640;
    parts.emitterVelocity[2] = 1280;
    std::vector<uint8_t> whole(1 + VehiclePartsState::kSize);
    parts.Write(whole.data() + 1, VehiclePartsState::kSize);
    whole[0] = static_cast<uint8_t>(128 + VehiclePartsState::kSize);
    Write("Whole.pst", whole);

    // Payloads are held by value here, since the last one is a temporary cut from whole. It leaves
    // out the first byte, which belongs to the parts-state target's input and not to the message.
    const struct {
        const char* name;
        int messageClass;
        int subtype;
        std::vector<uint8_t> payload;
    } messages[] = {
        {"Impact.msg", kMessageVehicleEvent, kImpactSubtype, impact},
        {"Cone.msg", kMessageObjectState, kFirstLooseObjectSubtype, loose},
        {"Parts.msg", kMessageVehicleEvent, 2, std::vector<uint8_t>(whole.begin() + 1, whole.end())},
    };
    for (const auto& m : messages) {
        GameMessage message;
        message.SetHeader(m.messageClass, m.subtype, static_cast<int>(m.payload.size()), 4, 20.0f, 0, 7);
        std::copy(m.payload.begin(), m.payload.end(), message.payload);
        std::vector<uint8_t> wire(message.WireSize());
        message.WriteTo(wire.data(), wire.size());
        Write(m.name, wire);
    }
}

// A tone as 16-bit and 8-bit WAVE files, and a bank of a PCM entry, a stereo 8-bit one and an entry marked
// as MPEG data.
void SoundSeeds() {
    std::vector<uint8_t> pcm;
    for (int i = 0; i < 400; ++i) {
        // A step of 0.0628 is about a hundredth of a full turn, so 400 samples hold four waves,
        // about 220 Hz at 22050 samples a second. The peak of 8000 is well inside 16 bits.
        const auto v = static_cast<int16_t>(8000.0 * std::sin(0.0628 * i));
        pcm.push_back(static_cast<uint8_t>(v & 0xFF));
        pcm.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
    }
    auto put32 = [](std::vector<uint8_t>& out, uint32_t v) {
        for (int k = 0; k < 4; ++k) {
            out.push_back(static_cast<uint8_t>(v >> (8 * k)));
        }
    };
    // Builds the plain 44-byte header with the data behind it. It assumes one channel and an even
    // data size, as both callers have, so no padding byte is added.
    auto wave = [&](int bits, const std::vector<uint8_t>& data) {
        std::vector<uint8_t> out = {'R', 'I', 'F', 'F'};
        // The RIFF size leaves out its own 8 bytes at the front: 44 - 8 = 36 plus the data. The
        // 800 bytes of Tone.wav give 836 in a file of 844.
        put32(out, static_cast<uint32_t>(36 + data.size()));
        for (char c : std::string("WAVEfmt ")) {
            out.push_back(static_cast<uint8_t>(c));
        }
        put32(out, 16);
        // Two 16-bit fields in one write: format 1, plain PCM, in the low half and one channel in
        // the high half. The shift binds tighter than the OR, so the value is 0x00010001.
        put32(out, 1 | 1 << 16);
        put32(out, 22050);
        put32(out, 22050u * static_cast<uint32_t>(bits / 8));
        // Again two fields at once: the bytes per sample frame below, the bits per sample above.
        // For 16 bits that is 2 | 16 << 16 = 0x00100002.
        put32(out, static_cast<uint32_t>(bits / 8) | static_cast<uint32_t>(bits) << 16);
        out.insert(out.end(), {'d', 'a', 't', 'a'});
        put32(out, static_cast<uint32_t>(data.size()));
        out.insert(out.end(), data.begin(), data.end());
        return out;
    };
    Write("Tone.wav", wave(16, pcm));
    std::vector<uint8_t> pcm8;
    // Starts at 1 to take the high byte of each 16-bit sample. Adding 128 turns the signed byte
    // into the unsigned form of 8-bit WAVE data, where 128 is silence: 0x00 becomes 128, and 0xFF,
    // meaning -1, becomes 127 after the cut to a byte.
    for (size_t i = 1; i < pcm.size(); i += 2) {
        pcm8.push_back(static_cast<uint8_t>(pcm[i] + 128));
    }
    Write("Tone8.wav", wave(8, pcm8));
    struct Entry {
        uint8_t flags;
        uint8_t bits;
        std::vector<uint8_t> data;
    };
    const std::vector<Entry> entries = {
        {0x00, 16, pcm}, {0x01, 8, pcm8}, {0x20, 0, {0xFF, 0xFB, 0x90, 0x64, 0x00, 0x00, 0x00, 0x00}}};
    std::vector<uint8_t> bank;
    put32(bank, static_cast<uint32_t>(entries.size()));
    // The table of offsets follows the 4-byte count. With three entries the first one starts at 4
    // + 12 = 16, the second at 16 + 40 + 800 = 856 and the third at 856 + 40 + 400 = 1296.
    uint32_t offset = 4 + 4 * static_cast<uint32_t>(entries.size());
    for (const Entry& e : entries) {
        put32(bank, offset);
        offset += 40 + static_cast<uint32_t>(e.data.size());
    }
    // Has to go through the entries in the same order as the offset loop. The header bytes not set
    // below stay zero.
    for (const Entry& e : entries) {
        std::vector<uint8_t> header(40, 0);
        const auto size = static_cast<uint32_t>(e.data.size());
        for (int k = 0; k < 4; ++k) {
            header[4 + static_cast<size_t>(k)] = static_cast<uint8_t>(size >> (8 * k));
        }
        // The sample rate, low byte first: 22050 is 0x5622, so the bytes are 0x22 and 0x56.
        header[24] = 22050 & 0xFF;
        header[25] = 22050 >> 8;
        header[26] = e.bits;
        header[27] = e.flags;
        bank.insert(bank.end(), header.begin(), header.end());
        bank.insert(bank.end(), e.data.begin(), e.data.end());
    }
    Write("Bank.sdt", bank);
}

// MPEG audio streams of a few frames each: Layer I, Layer II of MPEG-1 (with the check word, joint stereo),
// of the lower and of the further-halved rates, and Layer III headers. Each frame allocates the first
// subbands and fills their scale factors and samples with pseudo-random values, so that every field the
// decoder reads has a valid value to mutate from.
void MpegSeeds() {
    struct Bits {
        std::vector<uint8_t> bytes;
        size_t count = 0;
        // Appends the low width bits of value, highest first, as MPEG streams are packed. A zero
        // byte is added whenever the count reaches a byte boundary: Put(5, 3) on an empty writer
        // gives 0xA0.
        void Put(uint32_t value, int width) {
            for (int i = width - 1; i >= 0; --i) {
                if (count % 8 == 0) {
                    bytes.push_back(0);
                }
                bytes.back() = static_cast<uint8_t>(bytes.back() | ((value >> i) & 1) << (7 - count % 8));
                ++count;
            }
        }
    };
    // A fixed start makes the streams the same on every run. The state carries on over frames and
    // streams, so a new draw anywhere changes what comes after it.
    uint32_t random = 12345;
    // Returns 0 to range - 1, so range must not be 0. The lowest eight bits of the state are
    // dropped, because in a generator of this kind they repeat after short periods.
    const auto next = [&random](uint32_t range) {
        random = random * 1664525u + 1013904223u;
        return (random >> 8) % range;
    };
    const struct {
        const char* name;
        uint32_t header;
    } streams[] = {{"Layer1.mp2", 0xFFFFC000u},
                   {"Layer2.mp2", 0xFFFCA054u},
                   {"Lower.mp2", 0xFFF584C0u},
                   {"Halved.mp2", 0xFFE56000u},
                   {"Layer3.mp2", 0xFFFB9000u}};
    for (const auto& s : streams) {
        std::vector<uint8_t> stream;
        for (int frame = 0; frame < 4; ++frame) {
            // The game's own parser reads the header, so that the fields written below follow the
            // same layer, channels and table the decoder will choose.
            CMpegBase parser(MpegReportHooks{});
            if (parser.ProcessHeader(s.header) != 0) {
                gOk = false;
                return;
            }
            Bits bits;
            bits.Put(s.header, 32);
            // A protection bit of 0 says that a 16-bit check word follows the header. Leaving it
            // out would shift the fields after it by two bytes; it is filled with zero.
            if (parser.Protection() == 0) {
                bits.Put(0, 16);
            }
            const int channels = parser.Channels();
            const bool layer1 = parser.Layer() == 1;
            // Layer III frames skip this whole part: they are a header followed by the zeros that
            // the resize below adds.
            if (parser.Layer() != 3) {
                // Null for Layer I, whose allocation fields have a fixed width. Uses of the table
                // below therefore depend on layer1 being false.
                const mpeg_detail::AllocationTable* table =
                    layer1 ? nullptr
                           : &mpeg_detail::SelectAllocationTable(parser.IsLowerRate(), parser.SampleRate(),
                                                                 parser.Bitrate(), channels);
                const int limit = layer1 ? 32 : table->subbandLimit;
                // From this subband on, joint stereo shares one set of samples between both
                // channels. A mode extension of 1 gives 4 * 2 = 8, and 0 gives 4, which would
                // share subbands 4 and 5 of the six used. Other modes share nothing, so the bound
                // is the limit.
                const int bound =
                    parser.Mode() == kMpegJointStereo ? 4 * (parser.ModeExtension() + 1) : limit;
                int allocation[32] = {};
                for (int sb = 0; sb < limit; ++sb) {
                    // Drawn once per subband and written for both channels, so the sample loop can
                    // look it up by subband alone. The first six get 1 to 3; the others get 0,
                    // which means no samples follow for them.
                    allocation[sb] = sb < 6 ? 1 + static_cast<int>(next(3)) : 0;
                    const int width = layer1 ? 4 : table->rows[static_cast<size_t>(sb)]->bits;
                    for (int ch = 0; ch < (sb < bound ? channels : 1); ++ch) {
                        bits.Put(static_cast<uint32_t>(allocation[sb]), width);
                    }
                }
                const int scaleFactors = layer1 ? 1 : 3;
                for (int sb = 0; sb < 6 && !layer1; ++sb) {
                    for (int ch = 0; ch < channels; ++ch) {
                        bits.Put(0, 2);
                    }
                }
                for (int sb = 0; sb < 6; ++sb) {
                    for (int n = 0; n < channels * scaleFactors; ++n) {
                        // Values 10 to 39 stay clear of 63, the one value of the 6-bit field that
                        // is not a valid scale factor.
                        bits.Put(10 + next(30), 6);
                    }
                }
                for (int granule = 0; granule < 12; ++granule) {
                    for (int sb = 0; sb < 6; ++sb) {
                        for (int ch = 0; ch < (sb < bound ? channels : 1); ++ch) {
                            if (layer1) {
                                bits.Put(next(1u << (allocation[sb] + 1)), allocation[sb] + 1);
                                continue;
                            }
                            // The allocation number is an index into this subband's own row, so
                            // the same number can mean another quantiser in another subband.
                            const mpeg_detail::QuantClass& q =
                                mpeg_detail::kQuantClasses[table->rows[static_cast<size_t>(sb)]->classes
                                                               [static_cast<size_t>(allocation[sb])]];
                            // A grouped class packs three samples into one code with steps cubed
                            // values, 27 for 3 steps; otherwise three codes follow one another.
                            // Drawing below that count keeps a code within what the class can
                            // express.
                            for (int k = 0; k < (q.grouped ? 1 : 3); ++k) {
                                bits.Put(next(q.grouped ? static_cast<uint32_t>(q.steps * q.steps * q.steps)
                                                        : static_cast<uint32_t>(q.steps)),
                                         q.bits);
                            }
                        }
                    }
                }
            }
            // FrameLength leaves out the 4 header bytes. Filling the frame up to its declared
            // length puts the next header where the reader looks for it.
            bits.bytes.resize(4 + static_cast<size_t>(parser.FrameLength()), 0);
            stream.insert(stream.end(), bits.bytes.begin(), bits.bytes.end());
        }
        Write(s.name, stream);
    }
}

} // namespace

// The transport's wire: framed packets (alone and as a stream), the three handshake lines, a node record, a
// session description and a bundle, as the transport writes them.
void TransportSeeds() {
    // The payload is assigned before EncodedSize is asked, since the buffer has to hold it as well
    // as the header.
    const auto encode = [](int user, int type, int reliable, int channel, int value,
                           const std::vector<uint8_t>& payload) {
        ZedUvuvid::BitPacket message;
        message.SetHeader(user, type, reliable, channel, value);
        message.payload.Assign(payload.data(), static_cast<int>(payload.size()));
        std::vector<uint8_t> bytes(static_cast<size_t>(message.EncodedSize()));
        message.Encode(bytes.data(), static_cast<int>(bytes.size()));
        return bytes;
    };
    ZedUvuvid::NetDataRecord record(2, 1, 1);
    const std::vector<uint8_t> data(140, 0x42);
    record.SetData(data.data(), static_cast<int>(data.size()));
    // The 140 data bytes plus 11 more for the record's own fields. The whole buffer is written out
    // and used again below as a packet's payload.
    std::vector<uint8_t> recordBytes(151);
    record.Serialise(recordBytes.data(), static_cast<int>(recordBytes.size()));
    Write("Node.ndr", recordBytes);

    SessionDescription description;
    description.SetName("Seed Session");
    description.maxPlayers = 16;
    const std::vector<uint8_t> settings(128, 0x11);
    description.SetPayload(settings.data(), static_cast<int>(settings.size()));
    description.port = 34397;
    description.address = 0x7F000001u;
    std::vector<uint8_t> descriptionBytes(static_cast<size_t>(description.SerialisedSize()));
    description.Serialise(descriptionBytes.data(), static_cast<int>(descriptionBytes.size()));
    Write("Session.sdr", descriptionBytes);

    ZedUvuvid::PacketAggregator bundle;
    bundle.Reset();
    // Three messages with payloads of 10, 30 and 50 bytes on channels 0 to 2, numbered 2000 to
    // 2002, so that splitting the bundle has to go by the different lengths.
    for (int i = 0; i < 3; ++i) {
        ZedUvuvid::BitPacket message;
        message.SetHeader(1, 0, 0, i, 2000 + i);
        const std::vector<uint8_t> payload(static_cast<size_t>(10 + 20 * i), static_cast<uint8_t>(i));
        message.payload.Assign(payload.data(), static_cast<int>(payload.size()));
        bundle.Append(message);
    }
    const std::vector<uint8_t> bundleBytes(bundle.Bytes(), bundle.Bytes() + bundle.Length());
    Write("Bundle.bdl", bundleBytes);

    Write("Datagram.tpk", encode(1, 0, 0, 1, 500, {1, 2, 3, 4}));
    // The packets stand back to back after this first byte, with nothing between them, so a reader
    // has to find where one ends from the packet itself. The last one has an empty payload.
    std::vector<uint8_t> stream = {17};
    for (const std::vector<uint8_t>& packet :
         {encode(0, ZedUvuvid::kTypeNodeRecord, 1, 2, 0xFFFF, recordBytes),
          encode(0, ZedUvuvid::kTypeSessionDescription, 1, 2, 0xFFFF, descriptionBytes),
          encode(0, ZedUvuvid::kTypeBundle, 0, 1, 2000, bundleBytes), encode(1, 0, 1, 3, 7, {})}) {
        stream.insert(stream.end(), packet.begin(), packet.end());
    }
    Write("Stream.tpk", stream);

    char line[128];
    // The formatter returns the length of the line, and just that many bytes are written. The
    // buffer is reused for the next line, so each one has to be saved first.
    int n = ZedUvuvid::FormatRequestLine(line, sizeof line, "Varonda 1.026");
    Write("Request.hsk", std::vector<uint8_t>(line, line + n));
    n = ZedUvuvid::FormatOfferLine(line, sizeof line, 34447, ZedUvuvid::NetAddress{0xC0A80105u, 34398});
    Write("Offer.hsk", std::vector<uint8_t>(line, line + n));
    n = ZedUvuvid::FormatRefusalLine(line, sizeof line, 2, "Varonda 1.026");
    Write("Refusal.hsk", std::vector<uint8_t>(line, line + n));

    // Sessions for the session target: the state byte (1 join asked for, 2 stream connected, 3 joined, 4
    // hosting), then each packet behind its selector (peer in bits 0-2, 8 over a stream, 16 a worker pass
    // after it) and its 16-bit length.
    const auto session = [](const char* name, int state,
                            const std::vector<std::pair<int, std::vector<uint8_t>>>& packets) {
        std::vector<uint8_t> bytes = {static_cast<uint8_t>(state)};
        for (const auto& [selector, packet] : packets) {
            bytes.push_back(static_cast<uint8_t>(selector));
            // The length goes low byte first: 300 becomes 0x2C, 0x01. A packet must stay below
            // 65536 bytes for the two bytes to hold it.
            bytes.push_back(static_cast<uint8_t>(packet.size()));
            bytes.push_back(static_cast<uint8_t>(packet.size() >> 8));
            bytes.insert(bytes.end(), packet.begin(), packet.end());
        }
        Write(name, bytes);
    };
    const auto nodeRecord = [](int id, int position, int kind) {
        ZedUvuvid::NetDataRecord node(id, position, kind);
        const std::vector<uint8_t> playerData(24, static_cast<uint8_t>(id));
        node.SetData(playerData.data(), static_cast<int>(playerData.size()));
        // Sized for the largest record, then cut to the length Serialise returns, so no unused
        // bytes end up in the packet.
        std::vector<uint8_t> bytes(ZedUvuvid::NetDataRecord::kMaxWireBytes);
        bytes.resize(static_cast<size_t>(node.Serialise(bytes.data(), static_cast<int>(bytes.size()))));
        return bytes;
    };
    const auto u32 = [](uint32_t value) {
        return std::vector<uint8_t>{static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                                    static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    };
    n = ZedUvuvid::FormatRequestLine(line, sizeof line, "Varonda 1.026");
    // Copied out of line, because the refusal for Asked.tss is formatted into the same buffer
    // later.
    const std::vector<uint8_t> request(line, line + n);
    std::vector<uint8_t> search(SessionIdentity::kBytes, 0);
    search.insert(search.end(), {0, 0, 0x80, 0x3F});
    std::vector<uint8_t> address(ZedUvuvid::kNodeAddressBytes);
    ZedUvuvid::WriteNodeAddress(address.data(), ZedUvuvid::NetAddress{0x7F000004u, 20000});
    std::vector<uint8_t> clockReply = {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x45, 0x40, 2, 9, 9};
    // Reading the selectors: 6 is peer 6 by datagram, 10 is 8 + 2, peer 2 over its stream, and 8 |
    // 16 is peer 0 over its stream with a worker pass afterwards.
    session("Host.tss", 4,
            {{6, request},
             {4, encode(0, ZedUvuvid::kTypeSessionSearch, 0, 2, 0xFFFF, search)},
             {8, encode(1, 0, 1, 1, 3, {1, 2, 3})},
             {0, encode(0, ZedUvuvid::kTypeBundle, 0, 1, 2000, bundleBytes)},
             {8 | 16, encode(0, ZedUvuvid::kTypeNodeRecord, 1, 2, 0xFFFF, nodeRecord(2, 1, 1))},
             {2, encode(0, ZedUvuvid::kTypeClockRequest, 0, 3, 0xFFFF, u32(1))},
             {10, encode(0, ZedUvuvid::kTypeClientAddress, 1, 2, 0xFFFF, address)},
             {10, encode(0, ZedUvuvid::kTypeJoinRequest, 1, 2, 0xFFFF, std::vector<uint8_t>(17, 0))},
             {9, encode(0, ZedUvuvid::kTypeLeaving, 1, 2, 0xFFFF, {})}});
    session("Joined.tss", 3,
            {{8, encode(0, ZedUvuvid::kTypeNodeRecord, 1, 2, 0xFFFF, nodeRecord(4, 3, 1))},
             {8, encode(0, ZedUvuvid::kTypeSessionDescription, 1, 2, 0xFFFF, descriptionBytes)},
             {0, encode(0, ZedUvuvid::kTypePing, 0, 2, 0xFFFF, u32(0x3F800000u))},
             {0, encode(0, ZedUvuvid::kTypeClockReply, 0, 3, 0xFFFF, clockReply)},
             {0 | 16, encode(0, ZedUvuvid::kTypeBundle, 0, 1, 2000, bundleBytes)},
             {8, encode(0, ZedUvuvid::kTypeNodeRemoved, 1, 2, 0xFFFF, u32(3))},
             {8, encode(0, ZedUvuvid::kTypeNodeRemoved, 1, 2, 0xFFFF, u32(1))}});
    // The record of node 5 comes before the acceptance, whose first byte is 5, so that the node
    // named there has already been received.
    session("Connected.tss", 2,
            {{8, encode(0, ZedUvuvid::kTypeNodeRecord, 1, 2, 0xFFFF, nodeRecord(1, 0, 2))},
             {8, encode(0, ZedUvuvid::kTypeNodeRecord, 1, 2, 0xFFFF, nodeRecord(5, 1, 1))},
             {8 | 16, encode(0, ZedUvuvid::kTypeJoinAccepted, 1, 1, 0xFFFF, {5, 0})},
             {8, encode(0, ZedUvuvid::kTypeJoinRefused, 1, 1, 0xFFFF, {1, 0})}});
    n = ZedUvuvid::FormatRefusalLine(line, sizeof line, 3, "");
    session("Asked.tss", 1,
            {{2, encode(0, ZedUvuvid::kTypeSearchReply, 0, 1, 0xFFFF, descriptionBytes)},
             {6, std::vector<uint8_t>(line, line + n)}});
}

// A server's answer (.slr); a query with the game's text after it, behind its length byte (.slq); list
// streams of each kind behind the byte that picks the kind (.sls), keyed as the list stream target keys.
void ServerListSeeds() {
    const std::string answer =
        "\\gamename\\igvmnwse\\hostname\\Grid\\mapname\\Oval\\numplayers\\3\\final\\\\queryid\\2.1";
    WriteText("Status.slr", answer);
    // The literal is split before the 2 because a hexadecimal escape takes in all the hexadecimal
    // digits after it: \x012 would be a single character.
    WriteText("Other.slr", "\x01hostname\x01Grid\x01numplayers\x01"
                           "2");
    for (const auto& [name, query] : {std::pair<const char*, std::string>{"Status.slq", "\\status\\"},
                                      {"Secure.slq", "\\basic\\\\echo\\x\\secure\\abcdef"},
                                      {"Packets.slq", "\\packets\\"}}) {
        // The length covers the query alone, so the target can tell where it ends and the game's
        // text begins. For the first query it is 8. One byte limits a query to 255 characters.
        std::string input(1, static_cast<char>(query.size()));
        input += query + "\\hostname\\Grid\\mapname\\Oval";
        WriteText(name, input);
    }
    const std::string salt = "0123456789abcd";
    const std::string key = "Zx9Tq2";
    // The first text is built with an explicit length of 12, because it contains null bytes at
    // which a plain string literal would end.
    const std::pair<const char*, std::pair<int, std::string>> lists[] = {
        {"Plain.sls", {5, std::string("\x7F\0\0\x01\x85\xF9\x0A\x01\x02\x03\0\x50", 12) + "\\final\\"}},
        {"Groups.sls", {6, "\\fieldcount\\2\\ip\\other\\10.0.0.1:34297\\\x01hostname\x01Grid\\final\\"}},
        {"Info2.sls", {7, "\\fieldcount\\2\\ip\\hostname\\10.0.0.1:34297\\Grid\\final\\"}},
    };
    for (const auto& [name, kindAndText] : lists) {
        // Gives 12, 13 and 14 for the kinds 5, 6 and 7.
        std::vector<uint8_t> wire{static_cast<uint8_t>(kindAndText.first - 5 + 3 * 4)};
        wire.push_back(static_cast<uint8_t>(salt.size() ^ serverlist::kSaltLengthMask));
        for (size_t i = 0; i < salt.size(); ++i) {
            // The key is shorter than the salt: the first 6 bytes are combined with it and the
            // other 8 go out as they are. Combining them with the key again gives the salt back.
            wire.push_back(static_cast<uint8_t>(i < key.size() ? salt[i] ^ key[i] : salt[i]));
        }
        serverlist::ListCipher cipher;
        // Keyed with the plain salt, not with the bytes sent. The cipher is made anew for each
        // list, so no list depends on the one before it.
        cipher.KeyWithSalt(reinterpret_cast<const uint8_t*>(salt.data()), static_cast<int>(salt.size()));
        // A copy that can be changed, since Crypt works in place.
        std::vector<uint8_t> body(kindAndText.second.begin(), kindAndText.second.end());
        cipher.Crypt(body.data(), static_cast<int>(body.size()));
        wire.insert(wire.end(), body.begin(), body.end());
        Write(name, wire);
    }
}

// A weekend's weather file from a fixed walk, and the weather's messages: its state and the cloud names.
void WeatherSeeds() {
    // Static so that the function below can use it without capturing anything. The fixed start
    // makes the weather file the same on every run.
    static uint32_t draw = 12345u;
    Weather::links.gaussian = [] {
        draw = draw * 1103515245u + 12345u;
        // Takes 15 bits, 0 to 32767, and maps them to the range from -2.0 to just below 2.0: 16384
        // gives 0. The spread is even, with bounded values in place of a true bell curve.
        return static_cast<float>(static_cast<int>(draw >> 16 & 0x7FFF) - 16384) / 8192.0f;
    };
    Weather weather;
    weather.BuildForecast(0.0f, Weather::kForecastLength);
    if (!weather.WriteFile("weather.txt")) {
        std::fprintf(stderr, "fuzz_seeds: weather.txt not written\n");
        gOk = false;
    }
    // The hook is shared by all Weather objects, so it is taken out again once the forecast is
    // built and written.
    Weather::links.gaussian = nullptr;

    uint8_t state[kWeatherStateSize];
    PackWeatherState(WeatherState{1.0f, 0.4f, 0.3f, 0.5f, 18.0f, 21.0f}, state);
    uint8_t names[2 * kCloudNameSize];
    const int length = PackSkyNames("CLOUDS1A.TGA", "CLOUDR2B.TGA", names, sizeof names);
    // The payloads are plain pointers to the two arrays above, which therefore have to outlive
    // this table. The names' length is what PackSkyNames returned, not the size of its buffer.
    const struct {
        const char* name;
        int subtype;
        const uint8_t* payload;
        int length;
        int flags;
    } messages[] = {{"WeatherState.msg", kWeatherSubtypeState, state, kWeatherStateSize, 0},
                    {"SkyNames.msg", kWeatherSubtypeSky, names, length, kMessageGlobal}};
    for (const auto& m : messages) {
        GameMessage message;
        message.SetHeader(kMessageVehicleEvent, m.subtype, m.length, 255, 3.0f, m.flags, 5);
        std::copy(m.payload, m.payload + m.length, message.payload);
        std::vector<uint8_t> wire(message.WireSize());
        message.WriteTo(wire.data(), wire.size());
        Write(m.name, wire);
    }
}

// A short movie of changing pictures with a stereo sound track, as the movie writer makes them.
void MovieSeeds() {
    platform::movie::WriterFormat format;
    format.width = 16;
    format.height = 8;
    format.framesPerSecond = 10;
    format.soundChannels = 2;
    format.soundRate = 8000;
    std::vector<uint32_t> pixels;
    for (int frame = 0; frame < 4; ++frame) {
        // Each picture is one flat colour of width times height pixels; the two numbers have to
        // match the format above. The second byte steps through 0x00, 0x3F, 0x7E and 0xBD, so that
        // successive pictures differ.
        pixels.insert(pixels.end(), 16 * 8, 0xFF000000u | static_cast<uint32_t>(0x3F * frame) << 8);
    }
    std::vector<int16_t> sound;
    // 3200 sample pairs at 8000 a second last 0.4 s, as long as four pictures at 10 a second. The
    // second channel is the first one negated, so a mix-up of the two would show.
    for (int i = 0; i < 3200; ++i) {
        const auto sample = static_cast<int16_t>(8000.0 * std::sin(i * 0.2));
        sound.push_back(sample);
        sound.push_back(static_cast<int16_t>(-sample));
    }
    std::string error;
    if (!platform::movie::WriteMovie("Clip.mkv", format, pixels, &error, sound)) {
        std::fprintf(stderr, "Clip.mkv: %s\n", error.c_str());
        gOk = false;
    }
}

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: fuzz_seeds <folder>\n");
        return 2;
    }
    std::filesystem::create_directories(argv[1]);
    // Has to come before the seed functions, which write, read back and remove files by bare name.
    std::filesystem::current_path(argv[1]);
    TrackSeeds();
    MeshSeeds();
    PictureSeeds();
    CursorSeeds();
    ProfileSeeds();
    MessageSeeds();
    TextSeeds();
    SetupSeeds();
    GroundSeeds();
    ReplaySeeds();
    PayloadSeeds();
    SoundSeeds();
    MpegSeeds();
    TransportSeeds();
    ServerListSeeds();
    WeatherSeeds();
    MovieSeeds();
    // A failure in any seed function gives 1, though the other seeds have been written by then; a
    // wrong command line gives 2.
    return gOk ? 0 : 1;
}

/*
 * Reads a track's surfaces and their effects from terrain.ini and ties them to the scene, the
 * ground and the computer-driven cars. Init drives the work: ReadTerrain fills the materials and
 * the reactions through the two passes of Reader, then particle systems, material links, ground,
 * groove, AI grips and trees are made in that order, as later steps use earlier results.
 * Materials, scene links and requests hold bare pointers to surfaces or reactions, so Post cuts
 * the scene's links before ReleaseSurfaces frees what they point at.
 */
#include "presentation/specialfx.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <string>

#include "core/config.h"
#include "core/file_line.h"
#include "core/text_file.h"
#include "core/trace_log.h"
#include "engine/engine.h"
#include "engine/material.h"
#include "engine/material_lib.h"
#include "engine/pixel_formats.h"
#include "engine/scene.h"
#include "game/game.h"
#include "game/plrfile.h"
#include "game/setup.h"
#include "physics/ground/hat_tree.h"
#include "presentation/vidman.h"
#include "track/ai_db.h"
#include "track/weather.h"
#include "vehicle/hat_ground.h"

SpecialFX gSpecialFX(gTerrainMaterials);

namespace {

// Shortest bump wavelength, m.
constexpr float kMinBumpWavelength = 3.0f;
// Slowest ramp speed, m/s.
constexpr float kMinRampSpeed = 1.0f;
// SPRAY envelopes on displays of fewer than 24 bits per pixel.
constexpr float kLowDepthSprayScale = 0.3f;
// Lines of terrain.ini (with the terminator) and the longest word or name kept from them.
constexpr int kEffectLineSize = FileLine::kSize;
// Size of the buffers for one word or name list, terminator included.
constexpr int kWordSize = 256;
// Track-variable lines and names.
constexpr size_t kMaxVariableLine = 32;
// Large enough for every stored name: ReadVariable takes lines of at most 31 characters, "="
// included, so a name has at most 30 and its terminator.
constexpr int kVariableNameSize = 32;
// Query limits of the ground under the first grid slot.
constexpr double kGridRiseLimit = 10.0;

struct FlagWord {
    const char* word;
    uint32_t flag;
};

constexpr FlagWord kVertexFlags[] = {{"NOSHADE", 0x4},        {"FLATSHADE", 0x8}, {"GOURAUDSHADE", 0x10},
                                     {"ALPHACHANNEL", 0x20},  {"SPECULAR", 0x40}, {"ENVIRMAP", 0x80},
                                     {"GLOBALSHADOW", 0x4000}};
constexpr FlagWord kPixelFlags[] = {{"NOREDUCEDETAIL", 0x1}, {"CHROMAKEY", 0x80}};
constexpr FlagWord kParticleFlags[] = {{"PLANE", 0x1},       {"BOX", 0x2},           {"CROSS", 0x4},
                                       {"MTSFILE", 0x8},     {"STAMPS", 0x10},       {"BILLBOARDS", 0x20},
                                       {"DEFORMABLE", 0x80}, {"SINGLESIDED", 0x200}, {"ALPHAFADE", 0x800}};

// Sets the flag of every table word found anywhere in the text, without regard to case. "FLATSHADE
// SPECULAR" with the vertex table gives 0x8 | 0x40 = 0x48; words not in the table are ignored, and
// no match gives 0.
template <size_t N> uint32_t EffectFlagsOf(const char* word, const FlagWord (&table)[N]) {
    uint32_t flags = 0;
    for (const FlagWord& f : table) {
        if (FindNoCase(word, f.word) != nullptr) {
            flags |= f.flag;
        }
    }
    return flags;
}

// Copies a file name into a descriptor field, with the extension added when the name has no ".".
template <size_t N> void SetFileName(char (&field)[N], const char* name, const char* extension) {
    // With the extension ".BMP", "smoke" becomes "smoke.BMP" while "smoke.tga" stays as it is. A
    // result longer than the field is cut to fit.
    std::string file = name;
    if (file.find('.') == std::string::npos) {
        file += extension;
    }
    std::snprintf(field, N, "%s", file.c_str());
}

// The MATERIALS list: blanks removed, upper-cased, empty items (repeated, leading and trailing commas)
// dropped.
std::string CleanNameList(const char* text) {
    // " road, ,Grass,," becomes "ROAD,GRASS". A comma is kept only after a name, so at most one is
    // left at the end to remove.
    std::string out;
    for (const char* p = text; *p != '\0'; ++p) {
        const char c = *p;
        if (c == ' ' || c == '\t') {
            continue;
        }
        if (c == ',') {
            if (!out.empty() && out.back() != ',') {
                out += ',';
            }
            continue;
        }
        out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (!out.empty() && out.back() == ',') {
        out.pop_back();
    }
    return out;
}

// A named number from [TRACKVARS] that material lines can use in place of a figure.
struct TrackVariable {
    char name[kVariableNameSize];
    float value;
};

// The ground of the session's track into gHatTree: the current scene, the profile's scene file, the
// configuration's log folder, gSpecialFX's materials and the profile's "Always Rebuild HAT".
HatOutcome BuildOrLoadCurrentGround() {
    // The profile's scene file takes precedence; the scene list's current one is used only when
    // the profile names none.
    const char* sceneFile = gPlayerFile.sceneFile.value.Text();
    if (sceneFile[0] == '\0') {
        sceneFile = gSceneList.CurrentSceneFile();
    }
    char terrain[kTerrainPathSize];
    TerrainIniPath(terrain, sizeof terrain);
    GroundSources sources;
    sources.scene = gVidMan.scene;
    sources.sceneFile = sceneFile;
    sources.logFolder = gConfig.LogFolder();
    sources.terrainPath = terrain;
    sources.alwaysRebuild = gPlayerFile.alwaysRebuildHAT.value != 0;
    return BuildOrLoadGround(gHatTree, gSpecialFX.terrain, sources);
}

} // namespace

// --- reading terrain.ini --------------------------------------------------------------------------------

// Reads terrain.ini in two passes over the file: the first reads the track variables, decides which
// [FEEDBACK] sections apply to the track and counts materials and reactions; the second fills them.
class SpecialFX::Reader {
public:
    // Keeps references to the effects and the file, so both must outlive the reader. A null track
    // name becomes an empty one, which the text searches can take.
    Reader(SpecialFX& fx, TextFile& file, const char* trackName, int32_t waypointCount, bool lowColourDepth)
        : fx_(fx), file_(file), trackName_(trackName != nullptr ? trackName : ""),
          waypointCount_(waypointCount), lowColourDepth_(lowColourDepth) {}

    // Must run before FillPass, which relies on its variables, verdicts and counts. Variables are
    // needed up front because a material may name one that the file defines further down.
    void CountPass() {
        while (NextSectionHeader()) {
            if (section_ == kTrackVars) {
                while (NextBodyLine()) {
                    ReadVariable();
                }
            } else if (section_ == kFeedback) {
                char include[kWordSize] = {};
                char exclude[kWordSize] = {};
                bool hasInclude = false;
                bool hasExclude = false;
                int reactions = 0;
                while (NextBodyLine()) {
                    hasInclude |= line_.GetWords("INCLUDETRACKS", include, kWordSize, nullptr, 0) != 0;
                    hasExclude |= line_.GetWords("EXCLUDETRACKS", exclude, kWordSize, nullptr, 0) != 0;
                    reactions += line_.FindKey("REACTION") ? 1 : 0;
                }
                // A section without either list applies to every track. With both, the track must
                // be found in the include list and not in the exclude list, so exclusion wins. The
                // name may match any part of the list's text.
                const bool applies = (!hasInclude || FindNoCase(include, trackName_) != nullptr) &&
                                     !(hasExclude && FindNoCase(exclude, trackName_) != nullptr);
                verdicts_.push_back(applies ? 1 : 0);
                if (applies) {
                    ++materials_;
                    // Counts lines, not distinct reactions: ReadReaction merges equal ones, so
                    // this is an upper limit used to reserve space.
                    reactionLines_ += reactions;
                }
            } else {
                while (NextBodyLine()) {
                    reactionLines_ += line_.FindKey("REACTION") ? 1 : 0;
                }
            }
        }
    }

    void FillPass() {
        // The whole array is made at once from the count of the first pass; the sections that
        // apply then take its elements in file order.
        SurfaceMaterial* materials = fx_.terrain.Allocate(materials_);
        fx_.reactions_.reserve(static_cast<size_t>(reactionLines_));
        size_t feedback = 0;
        size_t material = 0;
        while (NextSectionHeader()) {
            if (section_ == kTrackVars) {
                // The variables were stored by CountPass. The body is still read to its end so
                // that the search for the next header starts after it.
                while (NextBodyLine()) {
                }
            } else if (section_ == kFeedback) {
                // The n-th [FEEDBACK] section here is the n-th one of CountPass, so its verdict is
                // found by position. The counter must move on for sections that do not apply too.
                const bool applies = feedback < verdicts_.size() && verdicts_[feedback] != 0;
                ++feedback;
                SurfaceMaterial* m =
                    applies && material < static_cast<size_t>(materials_) ? &materials[material++] : nullptr;
                while (NextBodyLine()) {
                    // The lines of a section for other tracks are read and dropped, so its
                    // reactions are not created either.
                    if (m != nullptr) {
                        ReadMaterialLine(*m);
                    }
                }
            } else {
                while (NextBodyLine()) {
                    char word[kWordSize];
                    if (line_.FindKey("REACTION")) {
                        // No material refers to a reaction from [LOOSE]; it stays reachable
                        // through the reaction list and, for some kinds, the pointers ReadTerrain
                        // sets.
                        ReadReaction();
                    }
                    if (line_.GetWords("SEARCHPATH", word, kWordSize, nullptr, 0) != 0) {
                        // Replaces the default that ReadTerrain set before the passes; the last
                        // such line in the file counts.
                        fx_.searchPath.Assign(word);
                    }
                    if (line_.GetWords("MASFILE", word, kWordSize, nullptr, 0) != 0) {
                        fx_.masFile.Assign(word);
                    }
                }
            }
        }
        // Sets the count to the materials actually filled.
        fx_.terrain.SetCount(static_cast<int>(material));
    }

private:
    enum Section { kNone, kTrackVars, kFeedback, kLoose };

    // Reads and classifies one line. Both passes and all the body loops go through here, so line_
    // and kind_ describe the line read last.
    bool NextLine() {
        char raw[kEffectLineSize];
        if (file_.GetLine(raw, kEffectLineSize) == nullptr) {
            return false;
        }
        std::memcpy(line_.line, raw, sizeof raw);
        kind_ = line_.ProcessStr();
        return true;
    }

    // Skips to the next line that opens a section; false at the end of the file.
    bool NextSectionHeader() {
        while (NextLine()) {
            // Lines outside any section are passed over here, so a key that stands before the
            // first header has no effect.
            if (kind_ != kLineNormal && kind_ != kLineBlockEnd) {
                continue;
            }
            if (std::strstr(line_.line, "[TRACKVARS]") != nullptr) {
                section_ = kTrackVars;
            } else if (std::strstr(line_.line, "[FEEDBACK]") != nullptr) {
                section_ = kFeedback;
            } else if (std::strstr(line_.line, "[LOOSE]") != nullptr) {
                section_ = kLoose;
            } else {
                continue;
            }
            return true;
        }
        return false;
    }

    // The next line of the current section's body that has content; false at the body's end (an empty
    // line, a line with nothing readable, or the end of the file).
    bool NextBodyLine() {
        while (NextLine()) {
            // An empty line is what ends a section. A header that follows a body without one is
            // read as a line of that body and opens nothing, while lines of the remaining kinds
            // are skipped without ending it.
            if (kind_ == kLineEmpty || kind_ == kLineNothing) {
                return false;
            }
            if (kind_ == kLineNormal || kind_ == kLineBlockEnd) {
                return true;
            }
        }
        return false;
    }

    void ReadVariable() {
        const char* equals = std::strchr(line_.line, '=');
        if (equals == nullptr || std::strlen(line_.line) >= kMaxVariableLine) {
            // The limit also protects v.name: the part before "=" is shorter than the line and
            // leaves room for the terminator.
            return;
        }
        TrackVariable v{};
        size_t length = static_cast<size_t>(equals - line_.line);
        // Blanks before "=" are cut, so "Grip =1.05" defines "Grip" with the value 1.05 and can be
        // matched exactly later.
        while (length > 0 && line_.line[length - 1] == ' ') {
            --length;
        }
        std::memcpy(v.name, line_.line, length);
        v.name[length] = '\0';
        v.value = static_cast<float>(std::atof(equals + 1));
        char raceValue[kVariableNameSize];
        // A value the season gives for this track under the same name replaces the one in the
        // file. GetString returns 0 when it found one.
        if (SeasonRaces::GetString(raceValue, sizeof raceValue, v.name, trackName_) == 0) {
            v.value = static_cast<float>(std::atof(raceValue));
        }
        variables_.push_back(v);
    }

    // A number, or the name of a track variable when the value does not start with a digit or a ".".
    bool ReadNumber(const char* key, double& out) {
        // Every false return leaves out untouched, so a missing key or a bad value keeps what the
        // caller had there, usually the default.
        if (!line_.FindKey(key)) {
            return false;
        }
        const char first = line_.value[0];
        if ((first >= '0' && first <= '9') || first == '.') {
            // A figure too large for a number is no value.
            double value = 0.0;
            // The second test catches figures such as 1e300, which a double can hold but the float
            // fields cannot.
            if (!line_.GetDoubles(key, &value) || !std::isfinite(value) ||
                !std::isfinite(static_cast<float>(value))) {
                return false;
            }
            out = value;
            return true;
        }
        char name[kVariableNameSize];
        std::snprintf(name, sizeof name, "%s", line_.value);
        // The newest definition of a name wins.
        for (auto v = variables_.rbegin(); v != variables_.rend(); ++v) {
            // The comparison is exact, including case.
            if (std::strcmp(v->name, name) == 0) {
                out = v->value;
                return true;
            }
        }
        TRACE(1, "Could not find track variable \"%s\" referenced with keyword \"%s\" in terrain.ini", name,
              key);
        return false;
    }

    bool ReadNumber(const char* key, float& out) {
        double value = 0.0;
        if (!ReadNumber(key, value)) {
            return false;
        }
        out = static_cast<float>(value);
        return true;
    }

    // Tests one line for every key, so a line may carry several settings. Keys that are absent
    // leave their fields alone, and a later line replaces what an earlier one set.
    void ReadMaterialLine(SurfaceMaterial& m) {
        char text[kWordSize];
        if (line_.GetString("MATERIALS", text, kWordSize) != 0) {
            m.names.Assign(CleanNameList(text).c_str());
        }
        if (line_.GetWords("LEGAL", text, kWordSize, nullptr, 0) != 0 && std::strcmp(text, "TRUE") == 0) {
            m.ground.legal = true;
        }
        GroundMaterial& g = m.ground;
        if (ReadNumber("DRY", g.dryGrip)) {
            // Without a WET value the reduction equals the whole dry grip, which means a wet grip
            // of 0. This also overwrites an earlier WET, so WET belongs on the same line as DRY or
            // on a later one.
            g.wetGripReduction = g.dryGrip;
        }
        float value = 0.0f;
        if (ReadNumber("WET", value)) {
            // Stored as the loss from dry to wet: DRY 1.0 and WET 0.75 give 0.25. SetAIGrip
            // subtracts it again to get the wet grip.
            g.wetGripReduction = g.dryGrip - value;
        }
        ReadNumber("RESISTANCE", g.resistance);
        if (ReadNumber("BUMPAMP", value)) {
            g.bumpAmplitude = value * 0.25f;
        }
        if (ReadNumber("BUMPWAVELEN", value)) {
            // Wave number is 2 pi / wavelength: 6 m gives about 1.05 rad/m. Anything under 3 m,
            // zero included, is taken as 3 m and gives about 2.09, so there is no division by
            // zero.
            g.bumpWaveNumber = 2.0f * std::numbers::pi_v<float> / std::max(value, kMinBumpWavelength);
        }
        ReadNumber("SPRING", g.spring);
        ReadNumber("DAMPER", g.damper);
        ReadNumber("COLLFRICT", g.collisionFriction);
        int integer = 0;
        if (line_.GetInts("SPARKS", &integer)) {
            g.sparks = integer;
        }
        if (line_.GetInts("SCRAPING", &integer)) {
            g.scraping = integer != 0;
        }
        ReadNumber("SINK", g.sink);
        if (line_.GetWords("SOUND", text, kWordSize, nullptr, 0) != 0) {
            SurfaceSoundsOf(text, m.sounds);
        }
        if (line_.FindKey("REACTION")) {
            // Read even when the material's table is full, so the reaction still enters the common
            // list. The pointer may be shared with other materials, which is why the material does
            // not own it.
            SurfaceReaction* r = ReadReaction();
            if (m.reactionCount < SurfaceMaterial::kMaxReactions) {
                m.reactions[m.reactionCount++] = r;
            } else {
                TRACE(1, "More than %d reactions for one surface in terrain.ini; the rest are ignored",
                      SurfaceMaterial::kMaxReactions);
            }
        }
    }

    // The reaction of the current line, or the earlier one it equals (which then takes the larger capacity).
    SurfaceReaction* ReadReaction() {
        // Builds the whole reaction from the line first, starting from the defaults, because only
        // a complete one can be compared with the earlier ones.
        auto r = std::make_unique<SurfaceReaction>();
        char word[kWordSize];
        if (line_.GetWords("REACTION", word, kWordSize, nullptr, 0) != 0) {
            // A reaction of unknown kind is traced but kept like the others.
            r->kind = ReactionKindOf(word);
            if (r->kind == kReactionUnknown) {
                TRACE(1, "Unrecognized reaction \"%s\"", word);
            }
        }
        line_.GetFloats("SCALE", &r->scale[0], &r->scale[1], &r->scale[2]);
        line_.GetFloats("GROWTH", &r->growth[0], &r->growth[1], &r->growth[2]);
        line_.GetFloats("GROWTHVEL", &r->growthVelocity[0], &r->growthVelocity[1], &r->growthVelocity[2]);
        line_.GetFloats("DURATION", &r->duration);
        float envelope[3];
        if (line_.GetFloats("ASDENVELOPE", &envelope[0], &envelope[1], &envelope[2])) {
            // For SPRAY on a display of low colour depth, all three parts shrink to 0.3: 0.2, 0.3
            // and 0.5 s become 0.06, 0.09 and 0.15 s. The kind must therefore be known before this
            // point.
            const float scale = r->kind == kReactionSpray && lowColourDepth_ ? kLowDepthSprayScale : 1.0f;
            for (int i = 0; i < 3; ++i) {
                r->envelope[i] = envelope[i] * scale;
            }
            // The sum replaces a DURATION given on the same line, so that the life always matches
            // the envelope. The example above lasts 0.3 s instead of 1 s.
            r->duration = r->envelope[0] + r->envelope[1] + r->envelope[2];
        }
        line_.GetFloats("POWER", &r->power);
        if (line_.GetFloats("RAMPSPEED", &r->rampSpeed) && r->rampSpeed < kMinRampSpeed) {
            r->rampSpeed = kMinRampSpeed;
        }
        line_.GetFloats("OFFSETVEL", &r->offsetVelocity);
        if (line_.FindKey("MAX")) {
            // Lets the capacity follow the length of the track: one particle for each AI waypoint.
            if (std::strcmp(line_.value, "NUMWAYPOINTS") == 0) {
                r->capacity = waypointCount_;
            } else {
                line_.GetInts("MAX", &r->capacity);
            }
        }
        if (line_.GetWords("TEX", word, kWordSize, nullptr, 0) != 0) {
            SetFileName(r->desc.textureName, word, ".BMP");
        }
        if (line_.GetWords("MTS", word, kWordSize, nullptr, 0) != 0) {
            SetFileName(r->desc.meshName, word, ".MTS");
        }
        if (line_.GetWords("EMAP", word, kWordSize, nullptr, 0) != 0) {
            SetFileName(r->desc.secondTextureName, word, ".BMP");
        }
        if (line_.GetWords("VERTEX", word, kWordSize, nullptr, 0) != 0) {
            r->desc.materialFlags = EffectFlagsOf(word, kVertexFlags);
        }
        if (line_.GetWords("PIXEL", word, kWordSize, nullptr, 0) != 0) {
            r->desc.stageFlags = EffectFlagsOf(word, kPixelFlags);
        }
        if (line_.GetWords("PARTICLE", word, kWordSize, nullptr, 0) != 0) {
            r->desc.flags = EffectFlagsOf(word, kParticleFlags);
        }
        if (line_.GetWords("COLOR", word, kWordSize, nullptr, 0) != 0) {
            r->desc.color = HexFromRight(word);
        }
        if (line_.GetWords("CHROMA", word, kWordSize, nullptr, 0) != 0) {
            r->desc.stageColor = HexFromRight(word);
        }
        // The low 16 bits hold the source factor and the high 16 the destination. Both start from
        // the default, so a line may change one alone; factors 5 and 6 would pack to 0x00060005.
        uint32_t source = r->desc.blend & 0xFFFF;
        uint32_t destination = r->desc.blend >> 16;
        if (line_.GetWords("SRCBLEND", word, kWordSize, nullptr, 0) != 0) {
            source = Blend(word);
        }
        if (line_.GetWords("DESTBLEND", word, kWordSize, nullptr, 0) != 0) {
            destination = Blend(word);
        }
        r->desc.blend = source | destination << 16;

        for (const std::unique_ptr<SurfaceReaction>& earlier : fx_.reactions_) {
            if (earlier->SameEffect(*r)) {
                // One shared reaction serves all the lines that equal it, so it takes the largest
                // demand: 50 and then 200 give 200. The new object is dropped on return.
                earlier->capacity = std::max(earlier->capacity, r->capacity);
                return earlier.get();
            }
        }
        // The index is the reaction's place in the list and must be taken before the push.
        // ReactionParticles objects are matched to reactions by the same index.
        r->index = static_cast<int32_t>(fx_.reactions_.size());
        fx_.reactions_.push_back(std::move(r));
        // The list holds owning pointers, so this address stays valid for the materials even if
        // the list grows.
        return fx_.reactions_.back().get();
    }

    // A factor of 0 from BlendFactorOf means the word is unknown; the fallback keeps a valid
    // factor in the packed value.
    static uint32_t Blend(const char* word) {
        const uint32_t factor = BlendFactorOf(word);
        if (factor == 0) {
            TRACE(1, "Unknown blend mode %s in terrain.ini", word);
            return 1; // ZERO
        }
        return factor;
    }

    SpecialFX& fx_;
    TextFile& file_;
    const char* trackName_;
    int32_t waypointCount_;
    bool lowColourDepth_;
    FileLine line_;
    FileLineKind kind_ = kLineEmpty;
    Section section_ = kNone;
    // In file order over all [TRACKVARS] sections; ReadNumber searches from the back.
    std::vector<TrackVariable> variables_;
    // One entry for each [FEEDBACK] section in file order, 1 when it applies to the track.
    std::vector<uint8_t> verdicts_;
    int materials_ = 0;
    int reactionLines_ = 0;
};

bool SpecialFX::ReadTerrain(const char* path, const char* trackName, int32_t waypointCount,
                            bool lowColourDepth) {
    // The old surfaces go before the file is opened, so a false return leaves none, not those of
    // an earlier track.
    ReleaseSurfaces();
    TextFile file;
    if (!file.OpenRead(path, 1)) {
        return false;
    }
    // These defaults must be set before FillPass, which replaces them when the file names its own.
    searchPath.Assign((std::string(gConfig.SeasonDataFolder()) + gConfig.VehiclesFolder()).c_str());
    masFile.Assign("CMAPS.MAS");
    Reader reader(*this, file, trackName, waypointCount, lowColourDepth);
    reader.CountPass();
    // The second pass has to see the same lines from the top, or the verdicts would no longer
    // match their sections.
    file.Rewind();
    reader.FillPass();
    file.Close();

    // Direct pointers for the kinds that are looked up by name rather than through a surface. When
    // a kind occurs more than once, the last one in the list wins.
    for (const std::unique_ptr<SurfaceReaction>& r : reactions_) {
        switch (r->kind) {
        case kReactionSpark:
            sparkReaction = r.get();
            break;
        case kReactionRain:
            rainReaction = r.get();
            break;
        case kReactionWhiteSmoke:
            whiteSmokeReaction = r.get();
            break;
        case kReactionBlackSmoke:
            blackSmokeReaction = r.get();
            break;
        case kReactionFlames:
            flamesReaction = r.get();
            break;
        default:
            break;
        }
    }
    SizeMarks();
    return true;
}

// --- lookups --------------------------------------------------------------------------------------------

void SpecialFX::BindSceneMaterials(Scene* scene) const {
    // Looks up each scene material by name among the terrain's surfaces and stores the result in
    // its link. The links point into terrain, so they last only until the surfaces are released.
    if (scene == nullptr) {
        return;
    }
    MaterialLib* library = scene->GetMaterialLib();
    for (int32_t n = 0; n < library->materialCount; ++n) {
        Material* material = library->GetMaterial(static_cast<uint32_t>(n));
        if (material != nullptr) {
            const SurfaceMaterial* surface = MaterialIndex(FindMaterial(material->name));
            material->SetLink(const_cast<SurfaceMaterial*>(surface), Material::kLink1000);
        }
    }
}

void SpecialFX::SetAIGrip(const HatTree& tree, const float* gridPosition, const char* raceName) {
    // The grips come from the surface under the given position, then the race's own settings may
    // replace either one. Without a position, a patch or a surface, the values already held remain
    // as the starting point.
    if (gridPosition != nullptr) {
        HatQuery query;
        query.x = gridPosition[0];
        query.y = gridPosition[1];
        query.z = gridPosition[2];
        query.riseLimit = kGridRiseLimit;
        query.tolerance = 1e37;
        const HatPoly* patch = tree.GetHeight(query);
        const SurfaceMaterial* surface = patch != nullptr ? MaterialIndex(patch->materialIndex) : nullptr;
        if (surface != nullptr) {
            gridMaterial = surface;
            aiDryGrip = surface->ground.dryGrip;
            // Undoes the stored form: a dry grip of 1.0 with a reduction of 0.25 gives a wet grip
            // of 0.75.
            aiWetGrip = surface->ground.dryGrip - surface->ground.wetGripReduction;
        }
    }
    char value[kWordSize];
    if (SeasonRaces::GetString(value, sizeof value, "AIDryGrip", raceName) == 0) {
        aiDryGrip = static_cast<float>(std::atof(value));
    }
    if (SeasonRaces::GetString(value, sizeof value, "AIWetGrip", raceName) == 0) {
        aiWetGrip = static_cast<float>(std::atof(value));
    }
    // The computer-driven cars read the track's grip from the weather, which blends it by the wetness.
    gWeather.trackGripDry = aiDryGrip;
    gWeather.trackGripWet = aiWetGrip;
}

void SpecialFX::SetMarkAlpha(int32_t kind, float alpha) {
    SurfaceReaction* reaction = FirstReaction(kind);
    if (reaction == nullptr) {
        return;
    }
    MarkRing& marks = reaction->marks;
    // NaN becomes 0 first, since clamping would let it through and rounding it has no defined
    // result. An alpha of 0.5 gives 127, and 1 gives 254.
    const long a = std::lround(std::clamp(std::isnan(alpha) ? 0.0f : alpha, 0.0f, 1.0f) * 254.0f);
    if (a == 0) {
        // An alpha below about 0.002 also rounds to 0 and removes the marks.
        marks.Clear();
        return;
    }
    // Marks removed by an earlier alpha of 0 are laid again from the ground and the AI path, so
    // the ground must still be loaded. A ring without capacity is left empty.
    if (marks.Capacity() > 0 && marks.Count() == 0) {
        SurfaceMarkSets sets(*this);
        gAIDatabase.LayGroove(gHatTree, sets);
    }
    // The alpha goes into the top byte over white: 127 gives 0x7FFFFFFF.
    const uint32_t colour = 0x00FFFFFFu | static_cast<uint32_t>(a) << 24;
    for (int32_t i = 0; i < marks.Count(); ++i) {
        MarkQuad& quad = marks.At(i);
        quad.start.colour = colour;
        quad.end.colour = colour;
    }
    marks.Touch();
}

void SpecialFX::ReleaseSurfaces() {
    // The particle systems and trees first: they point into the reactions and the scene.
    ReleaseParticles();
    FreeTrees();
    terrain.Release();
    reactions_.clear();
    // These point into the list cleared above, and gridMaterial into the released terrain; none
    // may survive them.
    sparkReaction = nullptr;
    rainReaction = nullptr;
    whiteSmokeReaction = nullptr;
    blackSmokeReaction = nullptr;
    flamesReaction = nullptr;
    gridMaterial = nullptr;
    // The requests point at the reactions just freed.
    reactionRequests.Clear();
}

// --- phases ---------------------------------------------------------------------------------------------

int SpecialFX::Enter() {
    TRACE(2, "Entered SpecialFX::Enter()");
    return 0;
}

int SpecialFX::Setup() {
    TRACE(2, "Entered SpecialFX::Setup()");
    return 0;
}

int SpecialFX::Init() {
    TRACE(2, "Entered SpecialFX::Init()");
    const char* trackName = gSceneList.CurrentName();
    char path[kTerrainPathSize];
    TerrainIniPath(path, sizeof path);
    uint32_t sum = 0;
    // A file that cannot be summed leaves 0.
    terrainChecksum =
        FileChecksum(path, kChecksumPeriod, kChecksumSeed, &sum) ? static_cast<int32_t>(sum) : 0;
    const bool lowColourDepth = CodeBits(gVidMan.displayFormat) < 24;
    if (!ReadTerrain(path, trackName, static_cast<int32_t>(gAIDatabase.waypoints.size()), lowColourDepth)) {
        // The failure is reported through the session; the return value is 0 either way. Nothing
        // after this point runs without surfaces.
        gSession.Refuse("The track's surfaces could not be read from %s", path);
        return 0;
    }
    // The reactions' pictures load from the file's archive, found under its search path, while the
    // particle systems are made.
    gEngineRecords.searchPaths.Add(searchPath.Text());
    MasArchive* archive = nullptr;
    Engine::OpenMasFile(&archive, masFile.Text());
    CreateParticles(gVidMan.scene);
    gEngineRecords.searchPaths.Remove(searchPath.Text());
    if (archive != nullptr) {
        Engine::CloseMasFile(archive);
    }
    // Needs the surfaces of ReadTerrain, whose addresses it stores in the scene's materials.
    BindSceneMaterials(gVidMan.scene);
    BuildOrLoadCurrentGround();
    // Without ground every car would fall through the world.
    if (gHatTree.PatchCount() == 0) {
        // Refuses the session but goes on with the remaining steps.
        gSession.Refuse("The track %s has no ground: %s gives none of its faces a surface with grip (DRY)",
                        trackName != nullptr ? trackName : "", path);
    }
    SurfaceMarkSets groove(*this);
    // Laid on the ground just built, so it has to follow BuildOrLoadCurrentGround.
    gAIDatabase.LayGroove(gHatTree, groove);
    // The AI grips of the surface under the first grid slot, which the AI database read before.
    const SpotPose grid = gAIDatabase.GetGridSlot(0);
    SetAIGrip(gHatTree, grid.position, trackName);
    BuildTrees(gVidMan.scene);
    return 0;
}

int SpecialFX::Restart() {
    TRACE(2, "Entered SpecialFX::Restart()");
    return 0;
}

int SpecialFX::Post() {
    TRACE(2, "Entered SpecialFX::Post()");
    gHatTree.Clear();
    // The scene outlives this phase by a little; its materials must not point at freed surfaces.
    if (gVidMan.scene != nullptr) {
        MaterialLib* library = gVidMan.scene->GetMaterialLib();
        for (int32_t n = 0; n < library->materialCount; ++n) {
            if (Material* material = library->GetMaterial(static_cast<uint32_t>(n))) {
                // A null link undoes what BindSceneMaterials stored, for every material of the
                // scene.
                material->SetLink(nullptr, Material::kLink1000);
            }
        }
    }
    ReleaseSurfaces();
    return 0;
}

int SpecialFX::Exit() {
    TRACE(2, "Entered SpecialFX::Exit()");
    return 0;
}

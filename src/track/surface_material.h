#pragma once

#include <cstdint>

#include "core/text_buffer.h"
#include "engine/particle_system.h"
#include "physics/ground/ground_material.h"
#include "track/mark_sets.h"

struct WheelFXState;

// The track surfaces of terrain.ini: one SurfaceMaterial per applying [FEEDBACK] section, and the
// SurfaceReactions (visual effects) that surfaces and cars fire. SpecialFX owns both tables for a session.

// Room for the terrain file's path.
constexpr int kTerrainPathSize = 256;
// "%s%sterrain.ini" of the configuration's season and tracks folders (an unset folder counts as empty).
void TerrainIniPath(char* buffer, int size = kTerrainPathSize);

// The value of REACTION; kReactionUnknown for any other word.
enum ReactionKind : int32_t {
    kReactionUnknown = -1,
    kReactionDust = 0,
    kReactionWhiteSmoke = 1,
    kReactionBlueSmoke = 2,
    kReactionBlackSmoke = 3,
    kReactionFlames = 4,
    kReactionSpray = 5,
    kReactionSkid = 6,
    kReactionSoftSkid = 7,
    kReactionWetSkid = 8,
    kReactionGroove = 9,
    kReactionWetGroove = 10,
    kReactionParticle = 11,
    kReactionSpark = 12,
    kReactionRain = 13,
};
constexpr int kReactionKindCount = 14;

// The kind a REACTION word names (an upper-case word), kReactionUnknown for none.
ReactionKind ReactionKindOf(const char* word);
// The word terrain.ini gives a reaction kind ("SKID", ...); "" for one outside the kinds.
const char* ReactionWordOf(int32_t kind);

// One visual effect read from a REACTION line. Identical lines share one reaction, whose capacity is the
// largest MAX among them.
struct SurfaceReaction {
    // The descriptor's values when a line gives none.
    static constexpr uint32_t kDefaultParticleFlags = 0x211; // PLANE, STAMPS, SINGLESIDED
    static constexpr uint32_t kDefaultVertexFlags = 0x4030;  // GOURAUDSHADE, ALPHACHANNEL, GLOBALSHADOW
    static constexpr uint32_t kDefaultColor = 0x80FFFFFF;    // half-transparent white
    static constexpr uint32_t kBlendOne = 2;
    static constexpr uint32_t kBlendInvSrcColor = 4;

    SurfaceReaction();
    // True when every field but the index and the capacity is the same.
    bool SameEffect(const SurfaceReaction& other) const;

    int32_t index = -1; // order of first appearance; names the reaction's particle system
    int32_t kind = kReactionUnknown;
    float scale[3] = {1.0f, 1.0f, 1.0f};    // particle size
    float growth[3] = {};                   // growth with age
    float growthVelocity[3] = {};           // growth with age and speed
    float duration = 10.0f;                 // particle life, s
    float envelope[3] = {3.0f, 3.0f, 3.0f}; // alpha attack, sustain, decay, s
    float power = 0.25f;                    // exponent of the spreading curve
    float rampSpeed = 16.0f;                // m/s: below it emitted alpha is ramped down
    float offsetVelocity = 0.0f;            // m along the velocity where a particle starts
    // Particle flags, template mesh, vertex (material) and pixel (stage) flags, colour, blend word
    // (source factor low, destination high), chroma colour (stage colour), texture, environment map
    // (second texture).
    ParticleSystemDesc desc;
    int32_t capacity = 0; // MAX: 0 means no particle system
    // The laid quads of a mark kind (SKID to WETGROOVE), sized when the surfaces are read.
    MarkRing marks;

    // The capacity at the profile's "Special FX" level: MAX shifted right by 4 - level, none at level 0;
    // the groove kinds keep their MAX.
    int32_t ScaledCapacity() const;
    // Asks for count sparks (shifted down with the capacity) at a world point (m) with a velocity (m/s) and
    // a spread (position / 128 m, velocity / 64 m/s); nothing without capacity.
    void Emit(const float (&position)[3], int32_t count, const float (&velocity)[3], int32_t spread,
              int32_t patch) const;
    // Lays one mark quad from start to end, over the oldest when the ring is full; born now (the replay
    // time during playback), a WETSKID quad dies after the reaction's duration, any other stays.
    void AddMarkQuad(const MarkPoint& start, const MarkPoint& end);
};

struct SurfaceMaterial {
    static constexpr int kMaxReactions = 8;

    // True when one of the name list's items is a prefix of the (upper-case) engine material name.
    bool MatchesName(const char* upperName) const;

    // What a wheel on this surface shows (surface_effects.cpp). A reaction would emit: the material has a
    // DUST, WHITESMOKE or SPRAY reaction whose intensity in the wheel's state is not zero.
    bool HasActiveReaction(const WheelFXState& fx) const;
    // Asks for the wheel's spray, white smoke and dust at a world point (m) moving at velocity (m/s); time
    // (s) gates smoke and dust to one puff per 0.15 s or 1 m; slot is the car's. Nothing while a replay is
    // paused or rewinding.
    void EmitReactions(WheelFXState& fx, float time, const float (&position)[3], const float (&velocity)[3],
                       int32_t patch, int32_t slot) const;
    // Lays the wheel's skid, soft-skid and wet-skid marks from its last mark point to position (m, world)
    // on ground of that unit normal, once the wheel has moved more than 0.1 m; a jump of 20 m or more
    // starts the marks afresh. Nothing while a replay is paused or rewinding.
    void LayMark(WheelFXState& fx, const float (&position)[3], const float (&normal)[3]) const;

    TextBuffer names; // MATERIALS: upper-case prefixes separated by single commas
    // What the vehicle model reads (grip, resistance, bumps, sink, ...).
    GroundMaterial ground;
    // The three vehicle sound numbers of SOUND: skid and road sounds and the scrape class.
    int32_t sounds[3] = {-1, -1, -1};
    int32_t reactionCount = 0;
    SurfaceReaction* reactions[kMaxReactions] = {}; // shared, owned by SpecialFX
};

// The SOUND words and their three numbers; false (numbers untouched) for another word.
bool SurfaceSoundsOf(const char* word, int32_t (&sounds)[3]);
// The weather's switch of a surface's road and skid sounds: wet, the dry road noise (6) becomes the wet one
// (7) and the dry skid (21) the wet one (22); dry, the reverse. Other numbers stay.
void SetSurfaceSoundsWet(SurfaceMaterial& material, bool wet);
// A hexadecimal value read from the right end of a word back to its first non-hexadecimal character.
uint32_t HexFromRight(const char* word);
// A blend word's factor (ZERO 1 ... INVDSTCOLOR 10); 0 for an unknown word.
uint32_t BlendFactorOf(const char* word);

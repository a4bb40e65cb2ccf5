/*
 * Turns words into numbers through small fixed tables searched from the front, and answers
 * questions about a surface or reaction: whether a material name belongs to it, whether two
 * effects are equal, which sounds it makes when wet. Nothing here keeps state between calls;
 * results go back by value or into the caller's object. Reaction and sound words must match
 * exactly, while blend words are compared without regard to ASCII case.
 */
#include "track/surface_material.h"

#include <cstdio>
#include <cstring>

#include "core/config.h"

namespace {

// The order must follow ReactionKind: ReactionWordOf indexes this table by kind and ReactionKindOf
// casts the position found back to one, so "FLAMES" at position 4 is kReactionFlames.
constexpr const char* kReactionWords[kReactionKindCount] = {
    "DUST",     "WHITESMOKE", "BLUESMOKE", "BLACKSMOKE", "FLAMES",   "SPRAY", "SKID",
    "SOFTSKID", "WETSKID",    "GROOVE",    "WETGROOVE",  "PARTICLE", "SPARK", "RAIN",
};

struct SoundWord {
    const char* word;
    int32_t sounds[3];
};

constexpr SoundWord kSoundWords[] = {
    {"DRY", {6, 21, 27}},       {"WET", {7, 22, 27}},        {"DIRT", {9, 24, 32}},
    {"GRASS", {8, 23, 32}},     {"GRAVEL", {10, 25, 32}},    {"RUMBLE", {11, 21, 27}},
    {"TIREWALL", {32, 32, 32}}, {"SOLIDWALL", {27, 27, 27}}, {"GUARDRAIL", {27, 27, 27}},
};

// The position plus one is the factor BlendFactorOf returns, so an entry inserted in the middle
// would shift all later factors. "SRCALPHA" at position 4 gives 5.
constexpr const char* kBlendWords[] = {"ZERO",     "ONE",         "SRCCOLOR", "INVSRCCOLOR",
                                       "SRCALPHA", "INVSRCALPHA", "DSTALPHA", "INVDSTALPHA",
                                       "DSTCOLOR", "INVDSTCOLOR"};

bool EqualMaterialNames(const char* a, const char* b) {
    for (; *a != '\0' && *b != '\0'; ++a, ++b) {
        const char ua = (*a >= 'a' && *a <= 'z') ? static_cast<char>(*a - 'a' + 'A') : *a;
        const char ub = (*b >= 'a' && *b <= 'z') ? static_cast<char>(*b - 'a' + 'A') : *b;
        if (ua != ub) {
            return false;
        }
    }
    // At least one string has ended here; they are equal only if both have, so "ONE" does not
    // match "ONES".
    return *a == *b;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

} // namespace

void TerrainIniPath(char* buffer, int size) {
    if (buffer == nullptr || size <= 0) {
        return;
    }
    // A path longer than the buffer is cut to size - 1 characters and still terminated.
    std::snprintf(buffer, static_cast<size_t>(size), "%s%sterrain.ini", gConfig.SeasonDataFolder(),
                  gConfig.TracksFolder());
}

const char* ReactionWordOf(int32_t kind) {
    return kind >= 0 && kind < kReactionKindCount ? kReactionWords[kind] : "";
}

ReactionKind ReactionKindOf(const char* word) {
    for (int i = 0; i < kReactionKindCount; ++i) {
        if (std::strcmp(word, kReactionWords[i]) == 0) {
            return static_cast<ReactionKind>(i);
        }
    }
    return kReactionUnknown;
}

SurfaceReaction::SurfaceReaction() {
    desc.flags = kDefaultParticleFlags;
    desc.materialFlags = kDefaultVertexFlags;
    desc.stageFlags = 0;
    desc.color = kDefaultColor;
    // The shift binds tighter than the or: 2 | 4 << 16 is 0x00040002, source factor in the low
    // half and destination in the high half.
    desc.blend = kBlendOne | kBlendInvSrcColor << 16;
    desc.stageColor = 0;
}

bool SurfaceReaction::SameEffect(const SurfaceReaction& o) const {
    // The arrays are compared byte by byte, so 0.0 and -0.0 differ there, while the single floats
    // compare by value. The mark ring is not compared either.
    return kind == o.kind && std::memcmp(scale, o.scale, sizeof scale) == 0 &&
           std::memcmp(growth, o.growth, sizeof growth) == 0 &&
           std::memcmp(growthVelocity, o.growthVelocity, sizeof growthVelocity) == 0 && power == o.power &&
           rampSpeed == o.rampSpeed && offsetVelocity == o.offsetVelocity && duration == o.duration &&
           std::memcmp(envelope, o.envelope, sizeof envelope) == 0 && desc.flags == o.desc.flags &&
           std::strcmp(desc.meshName, o.desc.meshName) == 0 && desc.materialFlags == o.desc.materialFlags &&
           desc.stageFlags == o.desc.stageFlags && desc.color == o.desc.color && desc.blend == o.desc.blend &&
           desc.stageColor == o.desc.stageColor && std::strcmp(desc.textureName, o.desc.textureName) == 0 &&
           std::strcmp(desc.secondTextureName, o.desc.secondTextureName) == 0;
}

bool SurfaceMaterial::MatchesName(const char* upperName) const {
    const char* item = names.Text();
    while (*item != '\0') {
        const char* end = std::strchr(item, ',');
        const size_t length = end != nullptr ? static_cast<size_t>(end - item) : std::strlen(item);
        // Only the item's length is compared, which makes it a prefix test: the item "ROAD"
        // matches "ROADA". An empty item is skipped because a comparison of zero characters would
        // match every name.
        if (length > 0 && std::strncmp(upperName, item, length) == 0) {
            return true;
        }
        if (end == nullptr) {
            break;
        }
        item = end + 1;
    }
    return false;
}

bool SurfaceSoundsOf(const char* word, int32_t (&sounds)[3]) {
    for (const SoundWord& s : kSoundWords) {
        if (std::strcmp(word, s.word) == 0) {
            std::memcpy(sounds, s.sounds, sizeof sounds);
            return true;
        }
    }
    return false;
}

void SetSurfaceSoundsWet(SurfaceMaterial& material, bool wet) {
    constexpr int32_t kDryRoad = 6;
    constexpr int32_t kWetRoad = 7;
    constexpr int32_t kDrySkid = 21;
    constexpr int32_t kWetSkid = 22;
    int32_t& road = material.sounds[0];
    int32_t& skid = material.sounds[1];
    // Only the number of the opposite state is exchanged, so a repeated call changes nothing and a
    // surface with another road sound, such as 8 for grass, keeps it. Road and skid are tested
    // separately.
    if (road == (wet ? kDryRoad : kWetRoad)) {
        road = wet ? kWetRoad : kDryRoad;
    }
    if (skid == (wet ? kDrySkid : kWetSkid)) {
        skid = wet ? kWetSkid : kDrySkid;
    }
}

uint32_t HexFromRight(const char* word) {
    // Walks back from the terminator while the characters are hexadecimal digits. "0x1F" stops at
    // the x, leaving "1F": 1, then 1 << 4 | 15 = 31. Without digits at the end the result is 0;
    // beyond eight digits the leading ones are shifted out.
    const char* start = word + std::strlen(word);
    while (start > word && HexDigit(start[-1]) >= 0) {
        --start;
    }
    uint32_t value = 0;
    for (const char* p = start; *p != '\0'; ++p) {
        value = value << 4 | static_cast<uint32_t>(HexDigit(*p));
    }
    return value;
}

uint32_t BlendFactorOf(const char* word) {
    for (uint32_t i = 0; i < sizeof kBlendWords / sizeof kBlendWords[0]; ++i) {
        if (EqualMaterialNames(word, kBlendWords[i])) {
            return i + 1;
        }
    }
    return 0;
}

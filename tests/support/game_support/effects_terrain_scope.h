#pragma once

#include <cstdint>
#include <string>

#include "game/plrfile.h"
#include "presentation/specialfx.h"
#include "temp_dir.h"

// The session's surfaces read from a small terrain file with every reaction the car effects use, for the
// life of the object: "Special FX" at its highest level (full capacities, no halved emission), no particle
// flow, both volume ratios 1. The surfaces, the queued requests and every option are put back afterwards.
//
// Surfaces by index: 0 ROAD (sound DRY: skid 6, road 21) with SKID (4 quads), SOFTSKID, WETSKID,
// WHITESMOKE and SPRAY; 1 GRAVEL (sound GRAVEL: skid 10, road 25) with DUST only. The track's own
// reactions: SPARK, BLACKSMOKE and FLAMES (and the shared WHITESMOKE).
class EffectsTerrainScope {
public:
    static constexpr int kRoad = 0;
    static constexpr int kGravel = 1;

    EffectsTerrainScope() {
        saved_ = {gPlayerFile.specialFX.value,         gPlayerFile.smokeFlow.value,
                  gPlayerFile.tireEmitterFlow.value,   gPlayerFile.engineEmitterFlow.value,
                  gPlayerFile.playerVolumeRatio.value, gPlayerFile.otherVolumeRatio.value};
        gPlayerFile.specialFX.value = 4;
        gPlayerFile.smokeFlow.value = 0;
        gPlayerFile.tireEmitterFlow.value = 0;
        gPlayerFile.engineEmitterFlow.value = 0;
        gPlayerFile.playerVolumeRatio.value = 1.0f;
        gPlayerFile.otherVolumeRatio.value = 1.0f;
        const std::string path = dir_.Write("terrain.ini", kTerrain);
        ok_ = gSpecialFX.ReadTerrain(path.c_str(), "Effects", 0, false);
    }
    ~EffectsTerrainScope() {
        gSpecialFX.ReleaseSurfaces();
        gPlayerFile.specialFX.value = saved_.specialFX;
        gPlayerFile.smokeFlow.value = saved_.smokeFlow;
        gPlayerFile.tireEmitterFlow.value = saved_.tireFlow;
        gPlayerFile.engineEmitterFlow.value = saved_.engineFlow;
        gPlayerFile.playerVolumeRatio.value = saved_.playerVolume;
        gPlayerFile.otherVolumeRatio.value = saved_.otherVolume;
    }
    EffectsTerrainScope(const EffectsTerrainScope&) = delete;
    EffectsTerrainScope& operator=(const EffectsTerrainScope&) = delete;

    bool Ok() const { return ok_; }

    static SurfaceReaction* Reaction(int32_t kind) { return gSpecialFX.FirstReaction(kind); }

    // The queued requests of one reaction kind.
    static int Requests(int32_t kind) {
        int n = 0;
        const ReactionQueue& queue = gSpecialFX.reactionRequests;
        for (int i = 0; i < queue.Count(); ++i) {
            n += queue.At(i).reaction->kind == kind ? 1 : 0;
        }
        return n;
    }

    static constexpr const char* kTerrain = R"([FEEDBACK]
MATERIALS="ROAD"
DRY=1.0 WET=0.8 SOUND=DRY
REACTION=SKID MAX=4
REACTION=SOFTSKID MAX=64
REACTION=WETSKID MAX=64
REACTION=WHITESMOKE MAX=64
REACTION=SPRAY MAX=64

[FEEDBACK]
MATERIALS="GRAVEL"
DRY=0.6 WET=0.5 SOUND=GRAVEL
REACTION=DUST MAX=64

[LOOSE]
REACTION=SPARK MAX=64
REACTION=BLACKSMOKE MAX=64
REACTION=FLAMES MAX=64
)";

private:
    struct Saved {
        int32_t specialFX;
        uint8_t smokeFlow;
        uint8_t tireFlow;
        uint8_t engineFlow;
        float playerVolume;
        float otherVolume;
    };
    TempDir dir_;
    Saved saved_{};
    bool ok_ = 0;
};

#pragma once

#include <cstdint>
#include <memory>

#include "engine/actor_manager.h"
#include "engine/engine_math.h"

// One probe as the caller supplies it: eight floats, of which the engine reads the first six.
struct ProbeSegment {
    Vector3 start; // instance coordinates
    Vector3 end;
    float unused[2] = {};
};
static_assert(sizeof(ProbeSegment) == 8 * sizeof(float), "callers pass arrays of eight-float segments");

// One probe of an instance: a segment in instance coordinates and its world end points as of the last test
// (its last hit is the table's event of the same number). One cache line: a car's probes are set, moved and
// read for every car near it, and most of those tests hit nothing.
struct alignas(64) ProbeEntry {
    static constexpr uint32_t kStateHit = 0x1; // a hit that has not been cleared
    // Takes part in Instance::TestProbesAgainstCandidates and TestProbesAgainstScene.
    static constexpr uint32_t kStateActive = 0x4;

    uint32_t state = 0;
    Vector3 start;
    Vector3 startWorld; // refreshed by every Instance::TestProbes
    Vector3 end;
    Vector3 endWorld;
    // Work of one Instance::TestProbes: whether this probe crossed a face of the target in this test, and
    // the fraction of the segment from its start to that crossing.
    bool crossed = false;
    float crossing = 0.0f;
    // For Instance::DrawProbes, which clears it: 1 once the probe crossed a face in a test; other values
    // are the caller's (2 and 4 draw black and grey).
    uint8_t type = 0;
};
static_assert(sizeof(ProbeEntry) == 64, "a probe is one cache line");

// The probes of one instance; created by Instance::CreateProbes and freed with the instance.
struct ProbeTable {
    // Selector of Instance::ClearProbeHits that clears every probe.
    static constexpr int32_t kAllProbes = 0x8000000;
    // Bit of Instance::TestProbes' flags: test the faces (without it the probes are only transformed).
    static constexpr uint32_t kTestFaces = 0x1;

    // The largest distance from the centre of the instance's first surface (mesh coordinates) to any probe
    // end point; 0 for no probes.
    float radius = 0.0f;
    int32_t count = 0;
    // How many probes hold a hit (kStateHit): a reader of the hits passes over a table without any
    // without touching its entries.
    int32_t hitCount = 0;
    std::unique_ptr<ProbeEntry[]> probes; // count entries
    // The last hit of each probe (count entries), read only when the probe holds one.
    std::unique_ptr<CollisionEvent[]> events;
};

#pragma once

#include <cstdint>
#include <span>

// What the vehicle model reads of one track surface: the values of a [FEEDBACK] section of terrain.ini that
// act on tyres, wheels and bodies. The surface manager of the presentation layer owns one per surface
// material and fills it when it reads the file; the height tree and the cars hold pointers to it for the
// session (until the surface manager releases its materials, which clears the height tree first).
struct GroundMaterial {
    float dryGrip = 0.0f;              // DRY: friction multiplier on a dry surface
    float wetGripReduction = 0.0f;     // DRY minus WET: what a fully wet surface loses of the dry grip
    float resistance = 0.0f;           // RESISTANCE: rolling resistance added to the tyre's own
    float bumpAmplitude = 0.0f;        // m: BUMPAMP x 0.25
    float bumpWaveNumber = 62.831853f; // rad/m: 2 pi / BUMPWAVELEN (wavelength at least 3 m once given)
    float spring = 0.0f;               // SPRING
    float damper = 0.0f;               // DAMPER
    float collisionFriction = 0.0f;    // COLLFRICT: friction of a body sliding on the surface
    int32_t sparks = 0;                // SPARKS: 0 none
    bool scraping = false;             // SCRAPING
    bool legal = false;                // LEGAL: part of the track inside the rules
    double sink = 0.0;                 // m: the height tree's ground of this material lies this much lower
};

// The surface materials by index, as the height tree resolves a polygon's material index. Not owned.
using GroundMaterials = std::span<const GroundMaterial* const>;

// The largest drop of grip from dry to fully wet over the materials (DRY - WET; 0 or more, 0 without any).
double LargestWetGripDrop(GroundMaterials materials);

#pragma once

// How a car suffers from damage: the [PHYSICAL] section of its damage file. Single-precision values as the
// impact code uses them; masses in kg, inertias in kg m^2, positions in m (car frame).

// Mass, three principal inertias and three collision parameters of a part that can come off.
struct DamagePart {
    float massInertia[4] = {10.0f, 1.0f, 1.0f, 1.0f};
    float collParams[3] = {2500.0f, 60.0f, 0.7f};
};

struct DamageParams {
    static constexpr int kWheels = 4;
    static constexpr int kParts = 8;

    float radiusAdd = 0.0f;
    float radiusMult = 0.0f;
    float radiusMax = 0.0f;
    float engine = 0.0f;
    float aeroDiv = 0.0f;
    float aeroMin = 0.0f;
    float vertMult = 0.0f;
    float frontWingDetach = 0.0f;
    float frontWingRandom = 0.0f;
    float frontWingPos[3] = {};
    DamagePart frontWing;
    float rearWingDetach = 0.0f;
    float rearWingRandom = 0.0f;
    float rearWingPos[3] = {};
    DamagePart rearWing;
    float wheelBend = 0.0f;
    float wheelDetach = 0.0f;
    float wheelRandom = 0.0f;
    DamagePart wheels[kWheels]; // front left, front right, rear left, rear right
    float partDetach[kParts] = {};
    float partRandom[kParts] = {};
    float partPos[kParts][3] = {};
    DamagePart parts[kParts];

    // Reads every [PHYSICAL] section of the file; each key present overwrites its fields. The number of
    // lines read in those sections (0: an emptied or damaged file gave none), or -1 when the file cannot be
    // opened.
    int ReadFile(const char* path);
};

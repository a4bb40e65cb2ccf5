/*
 * Fills a car's damage figures from a text file. ReadFile walks the file once and passes each
 * normal line inside a [PHYSICAL] section to ReadLine, which tries every key it knows on that
 * line; ReadPart does the same for the keys that all detachable parts have in common. A key that
 * is not on the line leaves its fields alone, so keys may come in any order and absent ones keep
 * the value they had.
 */
#include "physics/car/damage_params.h"

#include <cstdio>
#include <cstring>

#include "core/file_line.h"
#include "core/text_file.h"

namespace {

void ReadPart(FileLine& line, const char* prefix, DamagePart& part) {
    // The prefix makes the key: "Wheel2" gives "Wheel2MassInertia" and "Wheel2CollParams". The
    // longest prefix passed in, "FrontWing", fits the buffer with room to spare.
    char key[64];
    std::snprintf(key, sizeof key, "%sMassInertia", prefix);
    line.GetFloats(key, &part.massInertia[0], &part.massInertia[1], &part.massInertia[2],
                   &part.massInertia[3]);
    std::snprintf(key, sizeof key, "%sCollParams", prefix);
    line.GetFloats(key, &part.collParams[0], &part.collParams[1], &part.collParams[2]);
}

void ReadLine(FileLine& line, DamageParams& d) {
    const struct {
        const char* key;
        float* value;
    } singles[] = {
        {"RadiusAdd", &d.radiusAdd},
        {"RadiusMult", &d.radiusMult},
        {"RadiusMax", &d.radiusMax},
        {"Engine", &d.engine},
        {"AeroDiv", &d.aeroDiv},
        {"AeroMin", &d.aeroMin},
        {"VertMult", &d.vertMult},
        {"FrontWingDetach", &d.frontWingDetach},
        {"FrontWingRandom", &d.frontWingRandom},
        {"RearWingDetach", &d.rearWingDetach},
        {"RearWingRandom", &d.rearWingRandom},
        {"WheelBend", &d.wheelBend},
        {"WheelDetach", &d.wheelDetach},
        {"WheelRandom", &d.wheelRandom},
    };
    for (const auto& single : singles) {
        line.GetFloats(single.key, single.value);
    }
    line.GetFloats("FrontWingPos", &d.frontWingPos[0], &d.frontWingPos[1], &d.frontWingPos[2]);
    ReadPart(line, "FrontWing", d.frontWing);
    line.GetFloats("RearWingPos", &d.rearWingPos[0], &d.rearWingPos[1], &d.rearWingPos[2]);
    ReadPart(line, "RearWing", d.rearWing);
    // Shared by the wheel and part loops; the longest text it gets is "Wheel3".
    char prefix[16];
    for (int i = 0; i < DamageParams::kWheels; ++i) {
        std::snprintf(prefix, sizeof prefix, "Wheel%d", i);
        ReadPart(line, prefix, d.wheels[i]);
    }
    char key[32];
    for (int i = 0; i < DamageParams::kParts; ++i) {
        std::snprintf(key, sizeof key, "Part%dDetach", i);
        line.GetFloats(key, &d.partDetach[i]);
        std::snprintf(key, sizeof key, "Part%dRandom", i);
        line.GetFloats(key, &d.partRandom[i]);
        std::snprintf(key, sizeof key, "Part%dPos", i);
        line.GetFloats(key, &d.partPos[i][0], &d.partPos[i][1], &d.partPos[i][2]);
        std::snprintf(prefix, sizeof prefix, "Part%d", i);
        ReadPart(line, prefix, d.parts[i]);
    }
}

} // namespace

int DamageParams::ReadFile(const char* path) {
    TextFile file;
    if (path == nullptr || !file.OpenRead(path, 1)) {
        return -1;
    }
    FileLine line;
    bool inSection = false;
    int read = 0;
    while (file.GetLine(line.line, FileLine::kSize) != nullptr) {
        const FileLineKind kind = line.ProcessStr();
        if (inSection) {
            // Only an empty line closes the section; lines of other kinds inside it are skipped
            // and not counted.
            if (kind == kLineEmpty) {
                inSection = false;
            } else if (kind == kLineNormal) {
                ReadLine(line, *this);
                // Counts lines, not keys found: a normal line with an unknown key adds one too.
                ++read;
            }
            continue;
        }
        if (kind == kLineNormal && std::strstr(line.line, "[PHYSICAL]") != nullptr) {
            inSection = true;
        }
    }
    file.Close();
    return read;
}

#pragma once

#include <cstdint>

// One end of a surface mark: a quad runs from start + halfWidth to start - halfWidth and on to the other
// end's pair. World position (m), half-width vector across the mark (m), colour word (ARGB; 0x00FFFFFF is
// fully transparent white).
struct MarkPoint {
    float position[3] = {};
    float halfWidth[3] = {};
    uint32_t colour = 0x00FFFFFF;
};

// The surface marks by reaction kind (SKID, GROOVE, WETGROOVE ...), as the track's effects hold them in the
// particle systems of their mark reactions. The AI database lays the racing groove through this: the dry
// groove as kind 9 (GROOVE) and the wet line as kind 10 (WETGROOVE).
class MarkSets {
public:
    virtual ~MarkSets() = default;
    // Removes every quad of the first reaction of that kind.
    virtual void Clear(int32_t kind) = 0;
    // Adds a quad from start to end to the first reaction of that kind, when there is one.
    virtual void AddSegment(int32_t kind, const MarkPoint& start, const MarkPoint& end) = 0;
};

#pragma once

#include <cstdint>
#include <vector>

// One end of a surface mark: a quad runs from start + halfWidth to start - halfWidth and on to the other
// end's pair. World position (m), half-width vector across the mark (m), colour word (ARGB; 0x00FFFFFF is
// fully transparent white).
struct MarkPoint {
    float position[3] = {};
    float halfWidth[3] = {};
    uint32_t colour = 0x00FFFFFF;
};

// One laid mark: a quad between two ends, with the session or replay time (s) it appeared and goes.
struct MarkQuad {
    MarkPoint start;
    MarkPoint end;
    float birth = 0.0f;
    float death = 0.0f;
    // A fading (WETSKID) quad's starting alpha level of each end, 0..1.
    float levels[2] = {};
};

// The quads of one mark reaction: a ring sized once for the session, so laying a mark never allocates and
// the oldest quad gives way when the ring is full.
class MarkRing {
public:
    // Room for capacity quads (none for 0 or less); the ring starts empty.
    void Allocate(int32_t capacity);
    void Release();
    // Adds a quad over the oldest when full; false (nothing stored) without room.
    bool Add(const MarkQuad& quad);
    void Clear();
    int32_t Capacity() const { return static_cast<int32_t>(quads_.size()); }
    int32_t Count() const { return count_; }
    // Quad i, 0 the oldest still held.
    const MarkQuad& At(int32_t i) const;
    MarkQuad& At(int32_t i);
    // A count that moves on whenever a quad is added, changed (Touch) or the ring cleared, so that what
    // draws the quads knows when to write them again.
    uint32_t Changes() const { return changes_; }
    void Touch() { ++changes_; }

private:
    std::vector<MarkQuad> quads_;
    int32_t next_ = 0;
    int32_t count_ = 0;
    uint32_t changes_ = 0;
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

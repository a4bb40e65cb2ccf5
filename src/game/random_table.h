#pragma once

#include <cstdint>

// The game's cheap random source: two tables of 256 precomputed floats read through one wrapping cursor,
// plus a harder-to-predict 32-bit draw and a near-Gaussian draw. Main thread only; nothing is guarded.
class RandomTable {
public:
    static constexpr int kTableSize = 256;

    // Cursor 0; the runtime generator seeded with the tick count; uniform, then signed, filled from 512
    // successive draws; generator state := low 32 bits of the performance counter.
    void Seed();
    // Seed with given values instead of the clocks, so that a run can be repeated: until the next Seed,
    // RandomBits reads no clock either.
    void SeedWith(uint32_t randSeed, uint32_t generatorState);

    // rand / 32767: 0 to 1, both ends included. Advances the cursor shared with Signed.
    float Uniform() {
        const float value = uniform_[cursor_ % kTableSize];
        ++cursor_;
        return value;
    }
    // rand x 2 / 32767 - 1: -1 to 1, both ends included. Advances the cursor shared with Uniform.
    float Signed() {
        const float value = signed_[cursor_ % kTableSize];
        ++cursor_;
        return value;
    }

    // Mixes the performance counter, the generator state, the next Uniform, a runtime draw and the tick
    // count (32-bit wrapping); after SeedWith, both clock readings are 0.
    uint32_t RandomBits();
    // RandomBits with the two clock readings given.
    uint32_t RandomBits(uint32_t counterLow, uint32_t tickCount);
    // Approximately standard normal: ((set bits of RandomBits() - 16) + Signed() / 2) / sqrt(8).
    float Gaussian();
    // Gaussian over given bits.
    float Gaussian(uint32_t bits);

    // The runtime's pseudo-random generator: 0 to 32767, state x 214013 + 2531011, bits 16-30 of the state.
    // It starts from seed 1 until Seed runs.
    int Rand();

    uint32_t Cursor() const { return cursor_; }
    uint32_t GeneratorState() const { return state_; }
    float UniformAt(int index) const { return uniform_[index & (kTableSize - 1)]; }
    float SignedAt(int index) const { return signed_[index & (kTableSize - 1)]; }

private:
    // Only the low 8 bits index the tables; it wraps and is reset only by Seed.
    uint32_t cursor_ = 0;
    float uniform_[kTableSize] = {};
    float signed_[kTableSize] = {};
    uint32_t state_ = 0; // linear congruential state of RandomBits
    uint32_t randState_ = 1;
    // Seeded with given values: the clocks stay out of RandomBits.
    bool repeatable_ = false;
};

extern RandomTable gRandomTable;

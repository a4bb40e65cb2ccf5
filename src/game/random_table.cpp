/*
 * Fills two float tables from a small linear congruential generator, then serves random values
 * from them. One cursor walks both tables, so each Uniform, Signed, RandomBits or Gaussian draw
 * shifts what the next one returns. A repeatable run therefore needs the same calls in the same
 * order.
 */
#include "game/effects_random.h"

#include <bit>

#include "platform/clock.h"

RandomTable gRandomTable;
RandomTable gEffectsRandom;

void RandomTable::Seed() {
    SeedWith(platform::TickCount(), static_cast<uint32_t>(platform::PerformanceCounter()));
    // Cleared after SeedWith, which sets it to true.
    repeatable_ = false;
}

void RandomTable::SeedWith(uint32_t randSeed, uint32_t generatorState) {
    cursor_ = 0;
    randState_ = randSeed;
    for (float& value : uniform_) {
        value = static_cast<float>(Rand()) / 32767.0f;
    }
    for (float& value : signed_) {
        value = static_cast<float>(Rand() * 2) / 32767.0f - 1.0f;
    }
    state_ = generatorState;
    repeatable_ = true;
}

int RandomTable::Rand() {
    randState_ = randState_ * 214013u + 2531011u;
    return static_cast<int>((randState_ >> 16) & 0x7FFFu);
}

uint32_t RandomTable::RandomBits() {
    if (repeatable_) {
        return RandomBits(0, 0);
    }
    return RandomBits(static_cast<uint32_t>(platform::PerformanceCounter()), platform::TickCount());
}

uint32_t RandomTable::RandomBits(uint32_t counterLow, uint32_t tickCount) {
    state_ = state_ * 219837u + 439674u;
    const float u = Uniform();
    const uint32_t r = static_cast<uint32_t>(Rand());
    // u x -3499.01 lies in -3499.01..0, so its integer part (toward zero) is -3499..0.
    const uint32_t offset = static_cast<uint32_t>(static_cast<int32_t>(u * -3499.01f));
    // 2r + 1 is odd, so multiplying by it modulo 2^32 loses no bits of the tick term.
    return counterLow + state_ + (tickCount - offset) * (2u * r + 1u);
}

float RandomTable::Gaussian() {
    return Gaussian(RandomBits());
}

float RandomTable::Gaussian(uint32_t bits) {
    const int k = std::popcount(bits);
    const float v = Signed();
    // The bit count of 32 even random bits has mean 16 and variance 8. With 20 bits set and v = 0
    // the result is 4 x 0.35355338, about 1.414.
    return (static_cast<float>(k - 16) + 0.5f * v) * 0.35355338f;
}

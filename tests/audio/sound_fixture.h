#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "audio/sound_system.h"
#include "platform/audio/audio_device.h"

// The sound system started on a loopback device (44.1 kHz, the default quality) for one test, shut down
// after it. Frames() plays like the game does: the system's update once a "frame" of 1024 frames of mix.
class SoundSystemTest : public ::testing::Test {
protected:
    static constexpr int32_t kRate = 44100;
    static constexpr int32_t kFrame = 1024;

    void SetUp() override {
        system = &SoundSystem::Instance();
        system->SetLoopbackOutput(true);
        system->SetQuality(2);
        ASSERT_EQ(system->Startup(), 0);
        const float origin[3] = {};
        system->SetListener(origin, origin);
    }
    void TearDown() override {
        system->Shutdown();
        system->SetLoopbackOutput(false);
        system->SetMasterVolume(1.0f);
        system->SetRateScale(1.0f);
        system->SetEnabled(1);
        system->SetQuality(2);
    }

    // Renders frames of mix (a multiple of kFrame), running the system's update before each kFrame.
    std::vector<float> Frames(int32_t frames) {
        std::vector<float> mix(2 * static_cast<size_t>(frames));
        for (int32_t done = 0; done < frames; done += kFrame) {
            system->Update();
            system->Device()->Render(mix.data() + 2 * static_cast<size_t>(done), kFrame);
        }
        return mix;
    }

    SoundSystem* system = nullptr;
};

// A sound bank entry to write: flags byte (bit 0 stereo, bit 5 MPEG), sample rate, bits and data.
struct BankEntry {
    uint8_t flags = 0;
    uint16_t rate = 22050;
    uint8_t bits = 16;
    std::string data;
};

// The bytes of a .sdt bank holding the entries in order.
std::string MakeBank(const std::vector<BankEntry>& entries);
// The bytes of 16-bit samples, little-endian.
std::string PcmBytes(const std::vector<int16_t>& samples);

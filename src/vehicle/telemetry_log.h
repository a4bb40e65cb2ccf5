#pragma once

#include <cstdint>

#include "core/text_file.h"
#include "physics/hd/hd_driving.h"

class Vehicle;

// The channels the player's vehicle record holds (for a car without its high-detail model): elapsed time (s),
// position (m), the body slip angle (rad), the accelerations in the car frame (m/s^2), engine and clutch
// speed (rpm), the inputs, each wheel's spin (rad/s) and load (N) and the gear. The record holds neither the
// raw inputs, so the filtered ones stand in for them, nor the clutch, suspension deflection, undertray
// height, tyre temperatures, pressure and wear, or the water and oil temperatures: those channels are 0.
void FillTelemetrySample(const Vehicle& car, TelemetrySample& sample);

// The binary data log of the locally driven car that an external viewer reads: a header naming driver, car,
// scene and channels, an integrity block, then samples at the chosen rate, a record at every timing-line
// crossing and a record of the driving conditions once a second. Its first four bytes hold a rolling
// checksum of every byte after the first eight. One global object, main thread only; the physics tick
// writes the samples.
class TelemetryLog {
public:
    static constexpr int kChannelCount = TelemetrySample::kChannels;
    static constexpr float kHeaderConstant = 0.05f;
    // The divider before the first open, and its limits in physics ticks.
    static constexpr int kInitialDivider = 4;
    static constexpr int kMaxDivider = 40;
    // Record codes.
    static constexpr uint8_t kRecordSample = 0;
    static constexpr uint8_t kRecordConditions = 4;
    static constexpr uint8_t kChannelRecord = 4;
    static constexpr uint8_t kSplitOther = 255;

    TelemetryLog() = default;
    ~TelemetryLog() { Close(); }
    TelemetryLog(const TelemetryLog&) = delete;
    TelemetryLog& operator=(const TelemetryLog&) = delete;

    // Closes any open log, then, when a local player drives a car, "Telemetry File" is set, "Telemetry
    // Rate" is at least 1 and the session is no race or "Telemetry In Race" is on, starts a new log in the
    // file with its header. True when a log was opened.
    bool Open();
    // Writes the final checksum into the first four bytes and closes the log.
    void Close();
    bool IsOpen() const { return file_.IsOpen(); }
    // Samples are written on the physics ticks whose number (0..399) is a multiple of it.
    int TickDivider() const { return divider_; }
    // The divider for a rate in samples per second: truncate(40 / rate + 0.5) x 10, held to 1..40.
    static int DividerForRate(int rate);

    void WriteSample(const TelemetrySample& sample);
    // The player's car's sample from its vehicle record.
    void WriteSample(const Vehicle& car);
    void WriteConditions();
    // A timing-line crossing: line 0 the finish, 1 and 2 the sector lines; time in seconds.
    void WriteSplit(int line, float time);
    // Starts "Telemetry EXE" with "Telemetry File" and returns at once; no viewer configured, or one that
    // cannot be started, is said in the trace log. True when it was started.
    bool LaunchViewer();

    // Every byte goes through here: checksum += byte x weight 0, and the weights rotate.
    void WriteBytes(const void* data, int length);
    // The file's length (u32) and its bytes obscured by a repeating 3-byte pattern; a length of 0 and
    // nothing else when it cannot be read.
    void EmbedFile(const char* path);

    uint32_t Checksum() const { return checksum_; }
    uint32_t SampleWord() const { return sampleWord_; }

private:
    void WriteU32(uint32_t value);
    void WriteF32(float value);
    void WriteText(const char* text);
    void WriteIntegrityBlock(int listIndex);

    TextFile file_;
    int divider_ = kInitialDivider;
    uint32_t sampleWord_ = 0;
    int32_t weights_[3] = {};
    uint32_t checksum_ = 0;
};

extern TelemetryLog gTelemetryLog;

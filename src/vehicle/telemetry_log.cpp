/*
 * Writes a binary driving log whose header records checksums of the files the car was built from.
 * Open picks the locally driven car, writes eight raw bytes, then the names, the channel list and
 * the integrity block; the record methods append to that, and Close goes back to fill in the
 * checksum. What follows the first eight bytes passes through WriteBytes, which keeps the running
 * checksum and its rotating weights, so the order of writes is part of the format. The record
 * methods do nothing while no log is open. LaunchViewer hands the file to an external program.
 */
#include "vehicle/telemetry_log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

#include "core/byte_io.h"
#include "core/text_file.h"
#include "core/trace_log.h"
#include "game/game.h"
#include "game/plrfile.h"
#include "game/random_table.h"
#include "game/setup.h"
#include "physics/car/vehicle_params.h"
#include "platform/process.h"
#include "track/surface_material.h"
#include "track/weather.h"
#include "vehicle/car_files.h"
#include "vehicle/dynman.h"
#include "vehicle/hd_car.h"

TelemetryLog gTelemetryLog;

namespace {

constexpr const char* kChannelNames[] = {
    "Elapsed Time (s)",  "Pos X (m)",       "Pos Y (m)",           "Pos Z (m)",
    "Yaw (rads)",        "Lat Accel (m/s)", "Vert Accel (m/s)",    "Long Accel (m/s)",
    "Engine RPM",        "Clutch RPM",      "Unfiltered Throttle", "Throttle",
    "Unfiltered Brake",  "Brake",           "Unfiltered Steering", "Steering",
    "Unfiltered Clutch", "Clutch",
};
constexpr const char* kWheelPrefixes[] = {"FL ", "FR ", "RL ", "RR "};
constexpr const char* kWheelChannels[] = {
    "Wheelspin (rads/s)",   "Suspension Deflection (m)", "Undertray Ride Height (m)", "Tyre Left Temp (K)",
    "Tyre Center Temp (K)", "Tyre Right Temp (K)",       "Tyre Pressure (kPa)",       "Tyre Wear",
    "Corner Weight",
};
constexpr const char* kTailChannels[] = {"Gear", "Water Temperature", "Oil Temperature"};
constexpr int kWheelChannelCount = 9;
constexpr int kFirstWheelChannel = 18;
// Names and sample values are matched by position alone. These checks catch a changed length of
// the leading or tail list (18 + 4 x 9 + 3 = 57), but not a changed order, which must follow the
// indices FillTelemetrySample uses.
static_assert(std::size(kChannelNames) == kFirstWheelChannel);
static_assert(kFirstWheelChannel + 4 * kWheelChannelCount + std::size(kTailChannels) ==
              TelemetrySample::kChannels);

constexpr float kRpmPerRadPerSecond = 9.549296585513721f;
constexpr float kKelvinOffset = 273.16f;

// The obscuring step of one integrity word: an exclusive-or and an addition or a multiplication.
struct Obscurer {
    uint32_t mask;
    uint32_t constant;
    bool multiply;
    uint32_t operator()(uint32_t word) const {
        const uint32_t masked = word ^ mask;
        return multiply ? masked * constant : masked + constant;
    }
};

// A file's weighted byte sum with the period and seed of its place in the block; 0 when it cannot be read.
uint32_t FileSum(const char* path, uint8_t period, uint8_t seed) {
    uint32_t sum = 0;
    if (path != nullptr && path[0] != '\0') {
        FileChecksum(path, period, seed, &sum);
    }
    return sum;
}

uint32_t FloatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The repeating pattern an embedded file is obscured with.
constexpr uint8_t kEmbedPattern[3] = {0x5A, 0xC3, 0x96};

const char* BaseName(const char* path) {
    const char* slash = std::strrchr(path, '\\');
    return slash != nullptr ? slash + 1 : path;
}

} // namespace

void FillTelemetrySample(const Vehicle& car, TelemetrySample& sample) {
    float* v = sample.values;
    std::fill(v, v + TelemetrySample::kChannels, 0.0f);
    v[0] = car.lastUpdateTime;
    for (int k = 0; k < 3; ++k) {
        v[1 + k] = car.position[k];
        v[5 + k] = car.localAcceleration[k];
    }
    // The angle between the direction of travel and the nose, which points along -z: a local
    // velocity of (-3, 0, -30) gives atan2(3, 30), about 0.1 rad.
    v[4] = std::atan2(-car.localVelocity[0], -car.localVelocity[2]);
    v[8] = car.engineSpeed * kRpmPerRadPerSecond;
    v[9] = car.wheelEngineSpeed * kRpmPerRadPerSecond;
    v[10] = car.throttle;
    v[11] = car.throttle;
    v[12] = car.brake;
    v[13] = car.brake;
    v[14] = car.steering;
    v[15] = car.steering;
    for (int w = 0; w < 4; ++w) {
        // A wheel has a block of nine channels, the first block starting at index 18: the rear
        // left wheel (w = 2) starts at 36 and its load lands at 44. After four blocks comes index
        // 54, the gear.
        float* wheel = v + kFirstWheelChannel + w * kWheelChannelCount;
        wheel[0] = car.wheels[w].spinRate;
        wheel[8] = car.wheels[w].load;
    }
    v[54] = static_cast<float>(car.gear);
}

int TelemetryLog::DividerForRate(int rate) {
    if (rate < 1) {
        return kMaxDivider;
    }
    // The divider goes in steps of ten ticks before it is clamped. A rate of 15 gives 40 / 15 +
    // 0.5 = 3.17, cut to 3, so 30; a rate of 100 gives 0.9, cut to 0, which the clamp raises to 1;
    // a rate of 1 gives 400, held to 40.
    const int divider = static_cast<int>(40.0f / static_cast<float>(rate) + 0.5f) * 10;
    return std::clamp(divider, 1, kMaxDivider);
}

void TelemetryLog::WriteBytes(const void* data, int length) {
    if (!file_.IsOpen() || data == nullptr || length <= 0) {
        return;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    for (int i = 0; i < length; ++i) {
        // A byte's share of the sum depends on its place. The weights carry on from one call to
        // the next, so cutting the same bytes into other calls leaves the checksum unchanged,
        // while one byte more or less shifts the weights for those that follow.
        checksum_ += static_cast<uint32_t>(bytes[i]) * static_cast<uint32_t>(weights_[0]);
        const int32_t first = weights_[0];
        weights_[0] = weights_[1];
        weights_[1] = weights_[2];
        weights_[2] = first;
    }
    file_.Write(data, length);
}

void TelemetryLog::WriteU32(uint32_t value) {
    uint8_t bytes[4];
    StoreU32LE(bytes, value);
    WriteBytes(bytes, 4);
}

void TelemetryLog::WriteF32(float value) {
    WriteU32(FloatBits(value));
}

void TelemetryLog::WriteText(const char* text) {
    const char* t = text != nullptr ? text : "";
    WriteBytes(t, static_cast<int>(std::strlen(t)) + 1);
}

bool TelemetryLog::Open() {
    // An open log has to be finished while checksum_ still holds its sum, which the new header
    // resets. This happens even when the conditions below then refuse a new log.
    Close();
    int listIndex = -1;
    const int count = std::clamp(gDynMan.vehicleCount, 0, DynMan::kSlotCount);
    for (int i = 0; i < count && listIndex < 0; ++i) {
        if (gDynMan.slotList[i]->vehicle.control == kControlLocal) {
            listIndex = i;
        }
    }
    const char* path = gPlayerFile.telemetryFile.value.Text();
    if (!gDynMan.HasLocalDriver() || listIndex < 0 || path[0] == '\0' ||
        gPlayerFile.telemetryRate.value < 1 ||
        (gSession.sessionType == kSessionRace && gPlayerFile.telemetryInRace.value == 0)) {
        return false;
    }
    if (!file_.OpenWrite(path, 0, 0, true)) {
        return false;
    }
    divider_ = DividerForRate(gPlayerFile.telemetryRate.value);

    // The checksum's place and the weight seed are written as they are, outside the checksum.
    uint8_t head[8] = {};
    for (int i = 0; i < 4; ++i) {
        head[4 + i] = static_cast<uint8_t>(gRandomTable.Rand() & 0xFF);
    }
    file_.Write(head, sizeof head);
    checksum_ = 0;
    // The weights follow from the four random bytes in the file, so a reader can rebuild them.
    // Seed bytes 10, 20, 30 and 40 give 10 + 20 + 18 = 48, 30 + 20 + 77 = 127 and 40 + 30 + 15 =
    // 85. They must be set before the first WriteBytes.
    weights_[0] = head[4] + head[5] + 18;
    weights_[1] = head[6] + head[5] + 77;
    weights_[2] = head[7] + head[6] + 15;

    const VehicleSlot& slot = *gDynMan.slotList[listIndex];
    WriteF32(kHeaderConstant);
    WriteText(slot.driverName);
    WriteText(slot.description);
    WriteText(slot.vehicleFile);
    WriteText(gPlayerFile.sceneDescription.value.Text());
    WriteU32(static_cast<uint32_t>(kChannelCount));
    const uint8_t record = kChannelRecord;
    for (const char* name : kChannelNames) {
        WriteBytes(&record, 1);
        WriteText(name);
    }
    for (const char* prefix : kWheelPrefixes) {
        for (const char* name : kWheelChannels) {
            WriteBytes(&record, 1);
            // The prefix goes out without a closing zero, so it and the name after it read as one
            // text, such as "FL Tyre Wear".
            WriteBytes(prefix, 3);
            WriteText(name);
        }
    }
    for (const char* name : kTailChannels) {
        WriteBytes(&record, 1);
        WriteText(name);
    }
    WriteIntegrityBlock(listIndex);
    return true;
}

// Writes seventeen words without labels, then the setup file, so a reader finds each word by its
// position. A file that cannot be read still gives a word, made from a sum of 0, and the block
// keeps its layout.
void TelemetryLog::WriteIntegrityBlock(int listIndex) {
    const VehicleSlot& slot = *gDynMan.slotList[listIndex];
    const VehicleEntry* entry = gVehicleList.Entry(slot.entryIndex);
    const char* physicsFile = entry != nullptr ? entry->hdvFile.Text() : "";

    // The files the physics file names, found as the physics reader finds them.
    VehicleParams params;
    VehicleSetup setup;
    params.ReadFile(physicsFile, setup, VehicleParams::kModeNamesOnly, GameVehicleFileContext());
    // These are pointers into params and the catalogue entry, so params has to live until the last
    // of them is summed. The first five go through the loop; the sixth, the head physics file, is
    // written later with an obscurer of its own.
    const char* named[6] = {
        params.gearFile.Text(),          params.restrictorPlateEngineFile.Text(),
        params.normalEngineFile.Text(),  params.damageFile.Text(),
        params.physicalModelFile.Text(), entry != nullptr ? entry->headPhysicsFile.Text() : ""};

    WriteU32(gRandomTable.RandomBits());
    WriteU32(Obscurer{0x3A5C96E1u, 0x1F2E3D4Cu, false}(FileSum(physicsFile, 61, 3)));
    WriteU32(Obscurer{0x71B2C3D4u, 0x9E3779B1u, true}(FloatBits(slot.vehicle.baseMass)));
    WriteU32(Obscurer{0x0F1E2D3Cu, 0x2545F491u, true}(FloatBits(static_cast<float>(gHDVehicle.totalMass))));
    static constexpr uint8_t kPeriods[6] = {67, 71, 73, 79, 83, 89};
    static constexpr uint8_t kSeeds[6] = {5, 7, 11, 13, 17, 19};
    for (int i = 0; i < 5; ++i) {
        WriteU32(Obscurer{0xA5A5A5A5u ^ static_cast<uint32_t>(i), 0x01000193u,
                          false}(FileSum(named[i], kPeriods[i], kSeeds[i])));
    }
    WriteU32(gRandomTable.RandomBits());
    WriteU32(Obscurer{0x5EED5EEDu, 0x00C0FFEEu, false}(FileSum(named[5], kPeriods[5], kSeeds[5])));
    WriteU32(Obscurer{0x13579BDFu, 0x2468ACE1u, true}(static_cast<uint32_t>(gSession.sessionType)));
    char terrain[kTerrainPathSize];
    TerrainIniPath(terrain, sizeof terrain);
    WriteU32(Obscurer{0xC0DEC0DEu, 0x0BADF00Du, false}(FileSum(terrain, 97, 23)));
    WriteU32(Obscurer{0x600DF00Du, 0x00010001u, true}(static_cast<uint32_t>(gSession.ownChecksum)));
    WriteU32(gRandomTable.RandomBits());
    std::string gdb = gPlayerFile.sceneFile.value.Text();
    const size_t dot = gdb.rfind('.');
    // A dot starts an extension only when no backslash follows it: "v1.2\track" keeps its dot and
    // becomes "v1.2\track.gdb", while "track.scn" becomes "track.gdb".
    if (dot != std::string::npos && gdb.find('\\', dot) == std::string::npos) {
        gdb.resize(dot);
    }
    gdb += ".gdb";
    WriteU32(Obscurer{0xFACEB00Cu, 0x31415927u, false}(FileSum(gdb.c_str(), 101, 29)));
    // The scene catalogue entry of the scene file's base name: its last word, the .gdb checksum it keeps.
    std::string sceneName = BaseName(gPlayerFile.sceneFile.value.Text());
    const size_t sceneDot = sceneName.rfind('.');
    if (sceneDot != std::string::npos) {
        sceneName.resize(sceneDot);
    }
    uint32_t sceneWord = 0;
    for (int i = 0; i < gSceneList.Count(); ++i) {
        const SceneEntry* scene = gSceneList.Entry(i);
        if (scene != nullptr && strcasecmp(scene->name, sceneName.c_str()) == 0) {
            sceneWord = static_cast<uint32_t>(scene->checksum);
            break;
        }
    }
    WriteU32(Obscurer{0x8BADBEEFu, 0x27182818u, true}(sceneWord));
    EmbedFile(slot.setupFile);
}

void TelemetryLog::EmbedFile(const char* path) {
    std::vector<uint8_t> bytes;
    TextFile in;
    if (path == nullptr || path[0] == '\0' || !in.OpenRead(path, 0)) {
        WriteU32(0);
        return;
    }
    uint8_t chunk[1024];
    int got;
    while ((got = in.Read(chunk, sizeof chunk)) > 0) {
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    // The whole file is held in memory because its length goes first. A read that fails part-way
    // drops what was read, so the log gets a length of 0 instead of a truncated copy.
    if (got < 0) {
        bytes.clear();
    }
    WriteU32(static_cast<uint32_t>(bytes.size()));
    for (size_t i = 0; i < bytes.size(); ++i) {
        // Applying the same exclusive-or again restores the bytes. The pattern starts over with
        // each file, so the byte at index 4 uses the pattern's second entry.
        bytes[i] = static_cast<uint8_t>(bytes[i] ^ kEmbedPattern[i % 3]);
    }
    WriteBytes(bytes.data(), static_cast<int>(bytes.size()));
}

void TelemetryLog::Close() {
    if (!file_.IsOpen()) {
        return;
    }
    uint8_t bytes[4];
    StoreU32LE(bytes, checksum_);
    // Written straight to the file, since WriteBytes would add these bytes to the sum. If the seek
    // fails, the checksum is left out rather than written at the wrong place, and the file is
    // still closed.
    if (file_.Seek(0) == 0) {
        file_.Write(bytes, sizeof bytes);
    }
    file_.Close();
}

void TelemetryLog::WriteSample(const TelemetrySample& sample) {
    if (!file_.IsOpen()) {
        return;
    }
    uint8_t bytes[1 + 4 * TelemetrySample::kChannels];
    bytes[0] = kRecordSample;
    for (int i = 0; i < TelemetrySample::kChannels; ++i) {
        StoreF32LE(bytes + 1 + 4 * i, sample.values[i]);
    }
    WriteBytes(bytes, sizeof bytes);
    sampleWord_ = FloatBits(sample.values[0]);
}

void TelemetryLog::WriteSample(const Vehicle& car) {
    TelemetrySample sample;
    // The locally driven car's high-detail model gives every channel; the car record only some of them.
    if (car.control == kControlLocal && gHDVehicle.Ready()) {
        gHDVehicle.GetTelemetry(sample);
    } else {
        FillTelemetrySample(car, sample);
    }
    WriteSample(sample);
}

void TelemetryLog::WriteConditions() {
    if (!file_.IsOpen()) {
        return;
    }
    uint32_t options = 0;
    for (int i = 0; i < HDVehicleData::kAidCount; ++i) {
        // An aid takes two bits, so more than eleven of them would run into the steering help at
        // bit 22. Aid 5 (bits 10 and 11) is reported as level 1 when the failure rate is 0,
        // whatever its own setting.
        uint32_t level = gHDVehicle.aids[i] & 3u;
        if (i == 5 && static_cast<int>(gPlayerFile.failureRate[0].value) == 0) {
            level = 1;
        }
        options |= level << (2 * i);
    }
    options |= (static_cast<uint32_t>(gPlayerFile.steeringHelpFunctionality.value) & 3u) << 22;
    options |= (gPlayerFile.halfRate.value != 0 ? 1u : 0u) << 24;
    const VehicleSlot* player = gDynMan.player;
    const bool cockpit = player != nullptr && player->vehicle.geometry.viewMode == 1;
    options |= (cockpit ? 1u : 0u) << 25;
    options |= (gPlayerFile.autoLift.value != 0 ? 1u : 0u) << 26;
    options |= (gPlayerFile.autoBlip.value != 0 ? 1u : 0u) << 27;

    uint8_t bytes[1 + 4 + 5 * 4];
    bytes[0] = kRecordConditions;
    StoreU32LE(bytes + 1, options);
    StoreF32LE(bytes + 5, gWeather.rain);
    StoreF32LE(bytes + 9, gWeather.wetnessOnPath);
    StoreF32LE(bytes + 13, gWeather.wetnessOffPath);
    StoreF32LE(bytes + 17, gWeather.airTemperature + kKelvinOffset);
    StoreF32LE(bytes + 21, gWeather.trackTemperature + kKelvinOffset);
    WriteBytes(bytes, sizeof bytes);
}

void TelemetryLog::WriteSplit(int line, float time) {
    if (!file_.IsOpen()) {
        return;
    }
    uint8_t bytes[5];
    bytes[0] = line == 0 ? 3 : (line == 1 ? 1 : (line == 2 ? 2 : kSplitOther));
    // The time is mixed with the time bits that WriteSample kept from the latest sample; a reader
    // gets it back by the same exclusive-or.
    StoreU32LE(bytes + 1, FloatBits(time) ^ sampleWord_);
    WriteBytes(bytes, sizeof bytes);
}

bool TelemetryLog::LaunchViewer() {
    const char* viewer = gPlayerFile.telemetryExe.value.Text();
    if (viewer[0] == '\0') {
        TRACE(1, "No telemetry viewer is set (\"Telemetry EXE\"): none started");
        return false;
    }
    // The log's name is the system's form (backslashes, any case): the viewer gets the file's own path.
    const std::string log = FileSystemPath(gPlayerFile.telemetryFile.value.Text());
    char command[1024];
    std::snprintf(command, sizeof command, "\"%s\" \"%s\"", viewer, log.c_str());
    std::string error;
    if (!platform::StartDetachedProcess(command, &error)) {
        TRACE(1, "The telemetry viewer %s could not be started: %s", viewer, error.c_str());
        return false;
    }
    return true;
}

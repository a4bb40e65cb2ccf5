/*
 * Turns camera blocks of a text file into camera objects and back, and computes the view of
 * cameras that orbit a moving point or follow it from the trackside. Camera reads fill a scratch
 * object and copy it over only once the closing brace is reached, so a cut-short block changes
 * nothing. Positions are stored negated: the eye is minus position, and path points share that
 * sign. fileFov and fileOrientation keep the given values from which zoom, shake and Reset start,
 * while fov and orientation are live. A tracking camera first moves along its path, then zooms and
 * aims from there.
 */
#include "presentation/camera_def.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "core/file_line.h"
#include "core/text_file.h"

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.28318531f;
// Distance (m) at which a zooming tracking camera shows its file field of view; nearer it stays there,
// farther it narrows down to kMinZoom of it.
constexpr float kZoomDistance = 35.0f;
// With kZoomDistance 35 this floor is reached at 35 / 0.1 = 350 m; farther away the field of view
// narrows no more.
constexpr float kMinZoom = 0.1f;
// The shake's largest angle step factor.
constexpr float kMaxShake = 0.5f;
// Radius a tracking camera reads when its block gives none (m).
constexpr float kTrackingReadRadius = 100.0f;

bool AllFinite(const float* values, int count) {
    for (int i = 0; i < count; ++i) {
        if (!std::isfinite(values[i])) {
            return false;
        }
    }
    return true;
}

// Reads count (1..3) floats of key into out only when all of them are there and finite; a broken value keeps
// what out held. True when taken.
bool ReadFloats(FileLine& line, const char* key, float* out, int count) {
    // The getter writes into a scratch array, so a line with one good and one broken number cannot
    // leave out half changed. Components beyond count get a null pointer.
    float values[3] = {out[0], count > 1 ? out[1] : 0.0f, count > 2 ? out[2] : 0.0f};
    const bool read =
        line.GetFloats(key, &values[0], count > 1 ? &values[1] : nullptr, count > 2 ? &values[2] : nullptr);
    if (!read || !AllFinite(values, count)) {
        return false;
    }
    std::copy(values, values + count, out);
    return true;
}

// Integer twin of ReadFloats: out changes only when the getter succeeds. No finite check is needed
// for integers.
bool ReadInts(FileLine& line, const char* key, int32_t* out, int count) {
    int values[3] = {out[0], count > 1 ? out[1] : 0, count > 2 ? out[2] : 0};
    if (!line.GetInts(key, &values[0], count > 1 ? &values[1] : nullptr, count > 2 ? &values[2] : nullptr)) {
        return false;
    }
    std::copy(values, values + count, out);
    return true;
}

// The keys every camera block has, with the defaults a block that lacks them reads.
struct CommonKeys {
    // Apply writes every member, so a block without FOV ends with a field of view of 0, not with
    // the camera's earlier one. The same holds for the other keys here.
    float fov[2] = {};
    bool clear = true;
    int32_t colour[3] = {};
    float clip[2] = {};
    float lodMultiplier = 1.0f;
    float size[2] = {};
    float centre[2] = {};
    float mipmapLodBias = 0.0f;
    int32_t flags1 = 0;
    int32_t flags2 = 0;

    // Runs once for each content line and tries every key on it. When a key is repeated in a
    // block, the last value that reads wins.
    void Read(FileLine& line) {
        ReadFloats(line, "FOV", fov, 2);
        char word[32] = {};
        if (line.GetWords("CLEAR", word, sizeof word, nullptr, 0) != 0) {
            // The line is upper-cased already: only FALSE turns it off.
            clear = std::strcmp(word, "FALSE") != 0;
        }
        ReadInts(line, "COLOR", colour, 3);
        ReadFloats(line, "CLIPPLANES", clip, 2);
        ReadFloats(line, "LODMULTIPLIER", &lodMultiplier, 1);
        ReadFloats(line, "SIZE", size, 2);
        ReadFloats(line, "CENTER", centre, 2);
        ReadFloats(line, "MIPMAPLODBIAS", &mipmapLodBias, 1);
        ReadInts(line, "FLAGS1", &flags1, 1);
        ReadInts(line, "FLAGS2", &flags2, 1);
    }

    // fileFov: where FOV goes besides the current field of view.
    void Apply(CameraDef& camera) const {
        for (int i = 0; i < 2; ++i) {
            camera.fov[i] = fov[i];
            camera.fileFov[i] = fov[i];
            camera.size[i] = size[i];
            camera.centre[i] = centre[i];
        }
        camera.nearClip = clip[0];
        camera.farClip = clip[1];
        camera.clear = clear;
        for (int i = 0; i < 3; ++i) {
            camera.colour[i] = colour[i];
        }
        camera.lodMultiplier = lodMultiplier;
        camera.mipmapLodBias = mipmapLodBias;
        camera.flags1 = flags1;
        camera.flags2 = flags2;
    }
};

// Reads the lines of one block up to its "}", handing every content line to keys(line); a line that is a
// sub-block opening may be consumed by keys, which then returns -1 on a cut-short sub-block. 0 at the "}",
// 1 when the block is cut short.
template <typename KeyReader> int ReadBlockLines(TextFile& file, KeyReader keys) {
    // A sub-block has to be consumed by keys up to and including its own "}", otherwise that brace
    // would end the outer block here.
    FileLine line;
    while (file.GetLine(line.line, FileLine::kSize) != nullptr) {
        const FileLineKind kind = line.ProcessStr();
        if (kind == kLineEmpty || kind == kLineComment) {
            continue;
        }
        if (kind == kLineBlockEnd) {
            return 0;
        }
        if (kind == kLineNothing) {
            return 1;
        }
        if (keys(line) < 0) {
            return 1;
        }
    }
    // The file ended before the "}", which callers treat like any other broken block.
    return 1;
}

// Formats one line and writes it; ok turns false when the write fails.
void PutLine(TextFile& file, bool& ok, const char* format, ...) __attribute__((format(printf, 3, 4)));
void PutLine(TextFile& file, bool& ok, const char* format, ...) {
    char text[640];
    va_list args;
    va_start(args, format);
    // Cuts the text at 639 characters plus the terminator, so an overlong name cannot run past the
    // buffer.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    // PutString stands first so that the remaining lines are still written after one has failed.
    // Once false, ok stays false.
    ok = file.PutString(text) && ok;
}

// Blanks for an indent, at most 62.
struct Indent {
    explicit Indent(int count) {
        // Clamping keeps the terminator inside text: a negative count gives no blanks, and a count
        // of 100 gives 62.
        const int n = std::clamp(count, 0, static_cast<int>(sizeof text) - 1);
        std::memset(text, ' ', static_cast<size_t>(n));
        text[n] = '\0';
    }
    char text[63];
};

// The key lines every camera writes after its own first ones; fov is the field of view it writes.
void WriteCommon(TextFile& file, bool& ok, const char* pad, const CameraDef& camera, const float (&fov)[2]) {
    // %f writes six decimals, so a value read back is rounded: 0.0000004 returns as 0.
    PutLine(file, ok, "%s  Fov=(%f, %f)\n", pad, fov[0], fov[1]);
    PutLine(file, ok, "%s  Clear=%s\n", pad, camera.clear ? "TRUE" : "FALSE");
    PutLine(file, ok, "%s  Color=(%d, %d, %d)\n", pad, camera.colour[0], camera.colour[1], camera.colour[2]);
    PutLine(file, ok, "%s  ClipPlanes=(%f, %f)\n", pad, camera.nearClip, camera.farClip);
    PutLine(file, ok, "%s  LODMultiplier=(%f)\n", pad, camera.lodMultiplier);
    PutLine(file, ok, "%s  Size=(%f, %f)\n", pad, camera.size[0], camera.size[1]);
    PutLine(file, ok, "%s  Center=(%f, %f)\n", pad, camera.centre[0], camera.centre[1]);
    PutLine(file, ok, "%s  MipmapLODBias=(%f)\n", pad, camera.mipmapLodBias);
    PutLine(file, ok, "%s  Flags1=(%d)\n", pad, camera.flags1);
    PutLine(file, ok, "%s  Flags2=(%d)\n", pad, camera.flags2);
}

float Length(const float (&v)[3]) {
    return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

EulerAngles WrappedAngles(const EulerAngles& angles) {
    return EulerAngles{WrapAngle(angles.pitch), WrapAngle(angles.yaw), WrapAngle(angles.roll)};
}

// |a - b| folded into [0, pi].
float AngleGap(float a, float b) {
    const float gap = std::fabs(a - b);
    // Both angles must already lie in [-pi, pi]. For 3 and -3 the plain difference is 6, but the
    // short way round is 6.283 - 6 = 0.283.
    return gap > kPi ? kTwoPi - gap : gap;
}

} // namespace

// Takes off or adds a single turn, so only inputs within three times pi of 0 land in [-pi, pi].
// 4.0 becomes -2.283, but 10.0 becomes 3.717, which is still above pi.
float WrapAngle(float x) {
    if (x > kPi) {
        return x - kTwoPi;
    }
    if (x < -kPi) {
        return x + kTwoPi;
    }
    return x;
}

// Undoes the sign of the stored position; code that needs the world place of the eye has to come
// through here or negate it itself.
void CameraDef::GetEye(float (&eye)[3]) const {
    for (int i = 0; i < 3; ++i) {
        eye[i] = -position[i];
    }
}

bool CameraDef::HasName(const char* text) const {
    const char* own = name.Text();
    // With equal lengths, a match found at the very start can only be the whole name, so a shared
    // beginning is not enough. A null or empty text matches no camera.
    return text != nullptr && text[0] != '\0' && std::strlen(own) == std::strlen(text) &&
           FindNoCase(own, text) == own;
}

// The Read methods copy a camera out to a scratch object and back through this method. A new
// CameraDef field has to be added here too, or a value read for it is lost on the way back.
void CameraDef::CopyBase(const CameraDef& other) {
    name.Assign(other.name.Text());
    for (int i = 0; i < 3; ++i) {
        position[i] = other.position[i];
        orientation[i] = other.orientation[i];
        velocity[i] = other.velocity[i];
        colour[i] = other.colour[i];
    }
    for (int i = 0; i < 2; ++i) {
        fileFov[i] = other.fileFov[i];
        fov[i] = other.fov[i];
        size[i] = other.size[i];
        centre[i] = other.centre[i];
    }
    nearClip = other.nearClip;
    farClip = other.farClip;
    lodMultiplier = other.lodMultiplier;
    mipmapLodBias = other.mipmapLodBias;
    clear = other.clear;
    type = other.type;
    flags1 = other.flags1;
    flags2 = other.flags2;
}

// LocalCam

void LocalCam::CopyFrom(const LocalCam& other) {
    CopyBase(other);
    snap = other.snap;
    for (int i = 0; i < 3; ++i) {
        orientationRate[i] = other.orientationRate[i];
        positionOffset[i] = other.positionOffset[i];
        orientationOffset[i] = other.orientationOffset[i];
        current[i] = other.current[i];
    }
    radiusLimits[0] = other.radiusLimits[0];
    radiusLimits[1] = other.radiusLimits[1];
    radius = other.radius;
}

int LocalCam::Read(TextFile& file, const char* blockName) {
    // The camera keys are read straight into a copy (absent ones keep this camera's values); the common
    // keys start from the reader's defaults. Nothing changes unless the whole block reads.
    LocalCam read;
    read.CopyFrom(*this);
    CommonKeys common;
    // The reader returns 0 for each line because a local camera has no sub-blocks. Unknown keys
    // are simply passed over.
    const int result = ReadBlockLines(file, [&](FileLine& line) {
        common.Read(line);
        ReadFloats(line, "RADIUSLIMITS", read.radiusLimits, 2);
        ReadFloats(line, "ORIENTATIONRATE", read.orientationRate, 3);
        ReadFloats(line, "POSITIONOFFSET", read.positionOffset, 3);
        ReadFloats(line, "ORIENTATIONOFFSET", read.orientationOffset, 3);
        // The limits apply from the next radius change on.
        ReadFloats(line, "RADIUS", &read.radius, 1);
        return 0;
    });
    if (result != 0) {
        return 1;
    }
    // Happens after the whole block was read, so the common keys replace the copied values even
    // where the block did not name them.
    common.Apply(read);
    read.name.Assign(blockName != nullptr ? blockName : "");
    CopyFrom(read);
    return 0;
}

// Saves the settings only. The live angles in current, the position and the orientation are left
// out because Update works them out again from the point being followed.
int LocalCam::Write(TextFile& file, int indent) const {
    const Indent pad(indent);
    const char* p = pad.text;
    bool ok = true;
    PutLine(file, ok, "%sLocalCam=%s\n", p, name.Text());
    PutLine(file, ok, "%s{\n", p);
    WriteCommon(file, ok, p, *this, fov);
    PutLine(file, ok, "%s  RadiusLimits=(%f, %f)\n", p, radiusLimits[0], radiusLimits[1]);
    PutLine(file, ok, "%s  OrientationRate=(%f, %f, %f)\n", p, orientationRate[0], orientationRate[1],
            orientationRate[2]);
    PutLine(file, ok, "%s  PositionOffset=(%f, %f, %f)\n", p, positionOffset[0], positionOffset[1],
            positionOffset[2]);
    PutLine(file, ok, "%s  OrientationOffset=(%f, %f, %f)\n", p, orientationOffset[0], orientationOffset[1],
            orientationOffset[2]);
    PutLine(file, ok, "%s  Radius=(%f)\n", p, radius);
    PutLine(file, ok, "%s}\n", p);
    return ok ? 0 : 1;
}

void LocalCam::SetRadius(float value) {
    // The upper limit is applied last and wins if the two are reversed. With limits 2 and 10, a
    // value of 1 becomes 2 and 15 becomes 10.
    radius = std::min(std::max(value, radiusLimits[0]), radiusLimits[1]);
}

// Moves the wanted offset and the current angle by the same step, so the view turns at once
// instead of easing there at orientationRate. Changing only the offset would bring the lag back.
// fmod keeps the sign and holds each value within one turn.
void LocalCam::NudgePitch(bool fast, float dt) {
    const float step = (fast ? kFastRate : kSlowPitchRate) * dt;
    orientationOffset[0] = std::fmod(orientationOffset[0] + step, kTwoPi);
    current[0] = std::fmod(current[0] + step, kTwoPi);
}

void LocalCam::NudgeYaw(bool fast, float dt) {
    const float step = (fast ? kFastRate : kSlowTurnRate) * dt;
    orientationOffset[1] = std::fmod(orientationOffset[1] + step, kTwoPi);
    current[1] = std::fmod(current[1] + step, kTwoPi);
}

void LocalCam::NudgeRoll(bool fast, float dt) {
    const float step = (fast ? kFastRate : kSlowTurnRate) * dt;
    orientationOffset[2] = std::fmod(orientationOffset[2] + step, kTwoPi);
    current[2] = std::fmod(current[2] + step, kTwoPi);
}

void LocalCam::NudgeRadius(bool fast, float dt) {
    // Goes through SetRadius so that a held key stops at the limits.
    SetRadius(radius + (fast ? kFastRadiusRate : kSlowRadiusRate) * dt);
}

int LocalCam::Update(const float (&point)[3], const EulerAngles& attachAngles,
                     const float (&pointVelocity)[3], float dt, float /*cameraDt*/) {
    if (snap) {
        snap = false;
        dt = 1000.0f; // reaches the target at once
    }
    const float target[3] = {attachAngles.pitch, attachAngles.yaw, attachAngles.roll};
    // A roll rate of 0 means the camera does not roll with its target; its roll is then forced to
    // 0 below.
    const int axes = orientationRate[2] != 0.0f ? 3 : 2;
    for (int i = 0; i < axes; ++i) {
        // Wrapping the difference makes the camera turn the short way: from 3.0 to -3.0 it goes
        // 0.283 forward, not 6 back.
        const float error = WrapAngle(orientationOffset[i] + target[i] - current[i]);
        // The step is a share of what is left, so the camera eases in. At rate 5 and dt 0.02 it
        // covers a tenth: an error of 0.5 closes by 0.05. A rate of 0 leaves the axis where it is,
        // even on a snap.
        float step = error * orientationRate[i] * dt;
        // Without this cap a long frame would overshoot: rate 5 and dt 0.3 would step 1.5 times
        // the error.
        if (std::fabs(error) < std::fabs(step)) {
            step = error;
        }
        current[i] = WrapAngle(current[i] + step);
    }
    if (axes == 2) {
        current[2] = 0.0f;
    }

    const float pitch = current[0];
    const float yaw = current[1];
    // The negated offset of the eye from the point. With yaw 0, pitch 0 and radius 5 it is (0, 0,
    // -5), so the eye stands 5 m along +z, and the view yaw of pi below looks back at the point. A
    // radius of 0 leaves only positionOffset.
    const float orbit[3] = {-std::sin(yaw) * std::cos(pitch) * radius, std::sin(pitch) * radius,
                            -std::cos(yaw) * std::cos(pitch) * radius};
    orientation[0] = pitch;
    orientation[1] = kPi - yaw;
    orientation[2] = current[2];

    // The offset turns with the car's heading: the yaw the view takes (pi - yaw) would turn it the other
    // way, right only heading along 0 and pi, and an onboard camera's eye would swing up to twice its
    // offset off the car as it turns (off the car's side in a corner, in front of its nose on a straight
    // at right angles). yaw + pi is the view's turn there and turns with the car between.
    const Matrix3 m = EulerToMatrix(EulerAngles{orientation[0], yaw + kPi, orientation[2]});
    for (int i = 0; i < 3; ++i) {
        const float worldOffset =
            m.m[i][0] * positionOffset[0] + m.m[i][1] * positionOffset[1] + m.m[i][2] * positionOffset[2];
        // Point and offset are subtracted because position holds the negated eye; orbit is already
        // negated.
        position[i] = orbit[i] - (point[i] + worldOffset);
        // Takes the velocity of the followed point, so the camera's own swing around it does not
        // count.
        velocity[i] = pointVelocity[i];
    }
    return 0;
}

// StaticCam

void StaticCam::CopyFrom(const StaticCam& other) {
    CopyBase(other);
    for (int i = 0; i < 3; ++i) {
        activationLocation[i] = other.activationLocation[i];
        fileOrientation[i] = other.fileOrientation[i];
    }
    activationRadius = other.activationRadius;
    shaking = other.shaking;
    // Has to come after the copies, so that whatever it derives rests on the new values.
    UpdateDerived();
}

int StaticCam::Read(TextFile& file, const char* blockName) {
    return ReadBlock(file, blockName, false);
}

int StaticCam::Write(TextFile& file, int indent) const {
    return WriteBlock(file, indent, false);
}

// Shared by both trackside kinds. Pass tracking as true only when this object really is a
// TrackingCam, because the casts below rely on it.
int StaticCam::ReadBlock(TextFile& file, const char* blockName, bool tracking) {
    // The scratch object is the larger type for both kinds; for a static camera its tracking
    // fields are never copied back.
    TrackingCam read;
    read.StaticCam::CopyFrom(*this);
    if (tracking) {
        const TrackingCam& self = static_cast<const TrackingCam&>(*this);
        read.trackingRate = self.trackingRate;
        read.movementRate = self.movementRate;
        read.pathDirection = self.pathDirection;
        read.path = self.path;
        // A tracking block reads its activation sphere from defaults of its own.
        for (float& value : read.activationLocation) {
            value = 0.0f;
        }
        read.activationRadius = kTrackingReadRadius;
    }
    CommonKeys common;
    // Unlike the static camera's activation sphere, position and orientation do not keep the old
    // values: a block without them puts both at 0.
    float readPosition[3] = {};
    float readOrientation[3] = {};
    const int result = ReadBlockLines(file, [&](FileLine& line) {
        if (tracking && std::strcmp(line.line, "MOVEMENTPATH") == 0) {
            // Reads the nested block from the same file, so the outer loop goes on after its "}".
            // A cut-short path fails the whole camera, while one with too few points is dropped
            // and the earlier path stays.
            MovementPath path;
            const int pathResult = path.Read(file);
            if (pathResult < 0) {
                return -1;
            }
            if (pathResult == 0) {
                read.path = path;
            }
            return 0;
        }
        common.Read(line);
        ReadFloats(line, "POSITION", readPosition, 3);
        ReadFloats(line, "ORIENTATION", readOrientation, 3);
        ReadFloats(line, "ACTIVATIONLOCATION", read.activationLocation, 3);
        ReadFloats(line, "ACTIVATIONRADIUS", &read.activationRadius, 1);
        if (tracking) {
            ReadFloats(line, "TRACKINGRATE", &read.trackingRate, 1);
            ReadFloats(line, "MOVEMENTRATE", &read.movementRate, 1);
        }
        return 0;
    });
    if (result != 0) {
        return 1;
    }
    common.Apply(read);
    for (int i = 0; i < 3; ++i) {
        read.position[i] = readPosition[i];
        read.orientation[i] = readOrientation[i];
        // Kept as the rest direction too, which shake and Reset return to.
        read.fileOrientation[i] = readOrientation[i];
    }
    read.name.Assign(blockName != nullptr ? blockName : "");
    if (tracking) {
        // The cast picks the copy that also takes the rates and the path; the other branch copies
        // the StaticCam part alone.
        static_cast<TrackingCam&>(*this).CopyFrom(read);
    } else {
        CopyFrom(read);
    }
    return 0;
}

int StaticCam::WriteBlock(TextFile& file, int indent, bool tracking) const {
    const Indent pad(indent);
    const char* p = pad.text;
    bool ok = true;
    PutLine(file, ok, "%s%s=%s\n", p, tracking ? "TrackingCam" : "StaticCam", name.Text());
    PutLine(file, ok, "%s{\n", p);
    PutLine(file, ok, "%s  Position=(%f, %f, %f)\n", p, position[0], position[1], position[2]);
    // Writes the rest angles, since orientation may be shaken or turned toward a car when the file
    // is saved.
    PutLine(file, ok, "%s  Orientation=(%f, %f, %f)\n", p, fileOrientation[0], fileOrientation[1],
            fileOrientation[2]);
    // A tracking camera zooms, so its own field of view is the one it was given.
    WriteCommon(file, ok, p, *this, tracking ? fileFov : fov);
    PutLine(file, ok, "%s  ActivationLocation=(%f, %f, %f)\n", p, activationLocation[0],
            activationLocation[1], activationLocation[2]);
    PutLine(file, ok, "%s  ActivationRadius=(%f)\n", p, activationRadius);
    if (tracking) {
        const TrackingCam& self = static_cast<const TrackingCam&>(*this);
        PutLine(file, ok, "%s  TrackingRate=(%f)\n", p, self.trackingRate);
        PutLine(file, ok, "%s  MovementRate=(%f)\n", p, self.movementRate);
        self.path.Write(file, indent + 2);
    }
    PutLine(file, ok, "%s}\n", p);
    return ok ? 0 : 1;
}

void StaticCam::HoldShake(bool on) {
    if (on) {
        // Saves the rest angles only on the first call. Later calls during a shake would otherwise
        // store an already shaken direction, and the camera would drift.
        if (!shaking) {
            for (int i = 0; i < 3; ++i) {
                fileOrientation[i] = orientation[i];
            }
            shaking = true;
        }
        return;
    }
    // Restores the rest angles even if no shake was on, so any live turn is lost.
    for (int i = 0; i < 3; ++i) {
        orientation[i] = fileOrientation[i];
    }
    shaking = false;
}

void StaticCam::Shake(float intensity, float dt, int (*draw)()) {
    HoldShake(true);
    // The cap limits the factor to 0.5. With intensity 4 and dt 0.02 it is 0.04, and each angle
    // ends 0.04 * 0.02 = 0.0008 rad off its rest value.
    const float a = std::min(intensity * dt * kMaxShake, kMaxShake);
    for (int i = 0; i < 3; ++i) {
        // One draw for each axis, three in each call; only whether the number is even matters.
        const float sign = (draw() % 2 == 0) ? 1.0f : -1.0f;
        orientation[i] = fileOrientation[i] + sign * a * dt;
    }
}

// MovementPath

bool MovementPath::SetPoints(const float (*source)[3], int count) {
    // A refused list leaves the earlier points in place. Evaluate reads four neighbouring points,
    // so kMinPoints must not fall below 4.
    if (source == nullptr || count < kMinPoints) {
        return false;
    }
    points.assign(static_cast<size_t>(count), ControlPoint());
    for (int i = 0; i < count; ++i) {
        for (int k = 0; k < 3; ++k) {
            points[static_cast<size_t>(i)].position[k] = source[i][k];
        }
    }
    // currentDistance and started are not touched, so a path already in use goes on from its old
    // distance; Clear resets them.
    ComputeLengths();
    return true;
}

void MovementPath::Clear() {
    points.clear();
    totalLength = 0.0f;
    currentDistance = 0.0f;
    started = false;
}

// Gives each point the straight-line distance from the first one, added up along the points. It
// has to run again whenever points change, as Evaluate looks up distances in these lengths.
void MovementPath::ComputeLengths() {
    const int count = Count();
    if (count == 0) {
        totalLength = 0.0f;
        return;
    }
    points[0].length = 0.0f;
    for (int i = 1; i < count; ++i) {
        const float* a = points[static_cast<size_t>(i - 1)].position;
        const float* b = points[static_cast<size_t>(i)].position;
        const float d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        points[static_cast<size_t>(i)].length = points[static_cast<size_t>(i - 1)].length + Length(d);
    }
    // The curve has count - 3 segments, so the length at that index ends the last one. Points at x
    // = 0, 10, 20, 30 and 40 give a total of 20.
    totalLength = count >= kMinPoints ? points[static_cast<size_t>(count - 3)].length : 0.0f;
}

// Besides filling out, this moves currentDistance and lastPoint, so even a mere probe changes the
// state of the path. Distances outside the path are held at its ends.
bool MovementPath::Evaluate(float d, float (&out)[3]) {
    const int count = Count();
    if (count < kMinPoints) {
        return false;
    }
    if (!(d >= 0.0f)) {
        // Below the start (NaN included): the first point of the curve.
        std::copy(points[1].position, points[1].position + 3, out);
        currentDistance = 0.0f;
    } else if (d >= totalLength) {
        const float* end = points[static_cast<size_t>(count - 2)].position;
        std::copy(end, end + 3, out);
        currentDistance = totalLength;
    } else {
        int i = 0;
        float t = 0.0f;
        for (int k = 0; k <= count - 4; ++k) {
            const float start = points[static_cast<size_t>(k)].length;
            const float end = points[static_cast<size_t>(k + 1)].length;
            // Segment k is drawn from point k + 1 to k + 2. With points 10 apart from x = 0, d =
            // 15 gives k = 1 and t = 0.5, which is x = 25. Two equal points make start equal to
            // end, so that segment is skipped and the division below never meets 0.
            if (start <= d && d < end) {
                i = k;
                t = (d - start) / (end - start);
                break;
            }
        }
        const float t2 = t * t;
        const float t3 = t2 * t;
        // Catmull-Rom weights, halved below. The curve passes through the inner points: t = 0
        // gives point n + 1. At t = 0.5 the halved weights are -1/16, 9/16, 9/16 and -1/16, which
        // add up to 1.
        const float w0 = 2.0f * t2 - t3 - t;
        const float w1 = 3.0f * t3 - 5.0f * t2 + 2.0f;
        const float w2 = 4.0f * t2 - 3.0f * t3 + t;
        const float w3 = t3 - t2;
        const auto& p = points;
        const size_t n = static_cast<size_t>(i);
        for (int k = 0; k < 3; ++k) {
            out[k] = 0.5f * (w0 * p[n].position[k] + w1 * p[n + 1].position[k] + w2 * p[n + 2].position[k] +
                             w3 * p[n + 3].position[k]);
        }
        currentDistance = d;
    }
    std::copy(out, out + 3, lastPoint);
    return true;
}

bool MovementPath::EvaluateAndStart(float d, float (&out)[3]) {
    if (!Evaluate(d, out)) {
        return false;
    }
    started = true;
    return true;
}

// Returns -1 when the block is cut short, 1 when it has too few points and 0 when the points were
// taken. Points beyond kMaxReadPoints are passed over.
int MovementPath::Read(TextFile& file) {
    float read[kMaxReadPoints][3] = {};
    int count = 0;
    const int result = ReadBlockLines(file, [&](FileLine& line) {
        float value[3] = {};
        if (count < kMaxReadPoints && ReadFloats(line, "CONTROLPOINT", value, 3)) {
            std::copy(value, value + 3, read[count]);
            ++count;
        }
        return 0;
    });
    if (result != 0) {
        return -1;
    }
    return SetPoints(read, count) ? 0 : 1;
}

void MovementPath::Write(TextFile& file, int indent) const {
    if (Count() < kMinPoints) {
        return;
    }
    const Indent pad(indent);
    bool ok = true;
    PutLine(file, ok, "%s%s\n", pad.text, "MovementPath");
    PutLine(file, ok, "%s{\n", pad.text);
    // The first and last points are written too: the curve does not reach them, but they shape its
    // ends.
    for (const ControlPoint& point : points) {
        PutLine(file, ok, "%s  ControlPoint=(%f, %f, %f)\n", pad.text, point.position[0], point.position[1],
                point.position[2]);
    }
    PutLine(file, ok, "%s}\n", pad.text);
}

// TrackingCam

void TrackingCam::CopyFrom(const TrackingCam& other) {
    StaticCam::CopyFrom(other);
    snap = other.snap;
    trackingRate = other.trackingRate;
    movementRate = other.movementRate;
    pathDirection = other.pathDirection;
    path = other.path;
    path.ComputeLengths();
}

int TrackingCam::Read(TextFile& file, const char* blockName) {
    return ReadBlock(file, blockName, true);
}

int TrackingCam::Write(TextFile& file, int indent) const {
    return WriteBlock(file, indent, true);
}

// Puts the camera back to its rest direction and the path to its start. Clearing started makes a
// camera that moves with the car choose its starting end again on the next Update.
void TrackingCam::Reset() {
    for (int i = 0; i < 3; ++i) {
        velocity[i] = 0.0f;
        orientation[i] = fileOrientation[i];
    }
    path.currentDistance = 0.0f;
    path.started = false;
    pathDirection = 1.0f;
    snap = true;
}

EulerAngles TrackingCam::TurnToward(const EulerAngles& to, const EulerAngles& from, float dt) const {
    const EulerAngles target = WrappedAngles(to);
    const EulerAngles start = WrappedAngles(from);
    // Roll is left out of the gap, so a difference in roll alone counts as having arrived.
    const float gap = AngleGap(target.pitch, start.pitch) + AngleGap(target.yaw, start.yaw);
    const float step = gap * trackingRate * dt;
    // True once trackingRate * dt reaches 1, and for a gap of 0, which would otherwise divide 0 by
    // 0 below.
    if (gap <= step || gap <= 0.0f) {
        return target;
    }
    // Comes down to trackingRate * dt: rate 2 and dt 0.02 turn 0.04 of the way in this frame.
    // Slerp between the two directions avoids a jump where yaw wraps.
    const float f = std::min(step / gap, 1.0f);
    Quat q = QuatSlerp(EulerToQuat(start), EulerToQuat(target), f);
    const float norm = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    if (norm > 0.0f) {
        q = Quat{q.w / norm, q.x / norm, q.y / norm, q.z / norm};
    }
    return QuatToEuler(q);
}

// Needs a path with enough points; SetPoints refuses shorter ones, and Update skips an empty one.
void TrackingCam::MoveAlongPath(const float (&point)[3], const float (&pointVelocity)[3], float dt) {
    const float before[3] = {position[0], position[1], position[2]};
    float speed = movementRate;
    if ((flags1 & kCameraMoveWithCar) != 0) {
        if (!path.started) {
            // Start at the end nearer to the car, heading for the other one.
            float a[3];
            float b[3];
            // These two probes move currentDistance to the far end, so the EvaluateAndStart call
            // below has to follow and set the real start.
            path.Evaluate(0.0f, a);
            path.Evaluate(path.totalLength, b);
            float toA = 0.0f;
            float toB = 0.0f;
            for (int i = 0; i < 3; ++i) {
                // The sign turns the stored path point into the world place of the eye before it
                // is compared with the car. Squared distances are enough to tell which end is
                // nearer.
                toA += (-a[i] - point[i]) * (-a[i] - point[i]);
                toB += (-b[i] - point[i]) * (-b[i] - point[i]);
            }
            const bool fromEnd = toB < toA;
            pathDirection = fromEnd ? -1.0f : 1.0f;
            path.EvaluateAndStart(fromEnd ? path.totalLength : 0.0f, position);
            for (float& v : velocity) {
                v = 0.0f;
            }
            // The jump to the starting end is not motion, so this frame leaves with velocity 0.
            return;
        }
        // movementRate is a share of the car's speed here and a speed of its own otherwise. At 50
        // m/s, rate 0.5 and dt 0.02 the camera moves 0.5 m.
        speed = Length(pointVelocity) * movementRate;
    }
    path.EvaluateAndStart(path.currentDistance + speed * pathDirection * dt, position);
    for (int i = 0; i < 3; ++i) {
        // Negated because position is the negated eye, which gives the eye's real velocity. It
        // falls to 0 while time stands still and once the camera rests at an end.
        velocity[i] = dt > 0.0f ? -(position[i] - before[i]) / dt : 0.0f;
    }
}

int TrackingCam::Update(const float (&point)[3], const EulerAngles& /*attachAngles*/,
                        const float (&pointVelocity)[3], float /*dt*/, float cameraDt) {
    const EulerAngles from{orientation[0], orientation[1], orientation[2]};
    snap = false;
    if (path.Count() > 0) {
        MoveAlongPath(point, pointVelocity, cameraDt);
    }
    // Adding the negated eye to the point gives the vector from the eye to the point.
    float d[3] = {position[0] + point[0], position[1] + point[1], position[2] + point[2]};
    const float distance = Length(d);
    if ((flags1 & kCameraZoomWithDistance) != 0) {
        // Scales the file value, not the live one, so the zoom does not build up over frames. At
        // 70 m the factor is 0.5, and a file angle of 60 shows as 30.
        const float k = distance > 0.0f ? std::clamp(kZoomDistance / distance, kMinZoom, 1.0f) : 1.0f;
        fov[0] = k * fileFov[0];
        fov[1] = k * fileFov[1];
    }
    if (distance > 0.0f) {
        for (float& v : d) {
            v /= distance;
        }
    }
    // Rounding can push a unit vector's component just past 1, where asin would return NaN; the
    // clamp prevents that.
    EulerAngles target{std::asin(std::clamp(d[1], -1.0f, 1.0f)), 0.0f, 0.0f};
    if (d[0] != 0.0f || d[2] != 0.0f) {
        // Uses the same yaw convention as LocalCam: a point along -z from the eye gives pi.
        // Straight above or below there is no heading, so yaw stays 0.
        target.yaw = kPi - std::atan2(-d[0], -d[2]);
    }
    // A tracking rate of 0 or less aims straight at the point in each frame; a positive one lags
    // behind it.
    const EulerAngles result = trackingRate > 0.0f ? TurnToward(target, from, cameraDt) : target;
    orientation[0] = result.pitch;
    orientation[1] = result.yaw;
    orientation[2] = result.roll;
    return 0;
}

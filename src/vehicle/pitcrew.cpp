/*
 * Turns a crew script into actors with clips tied to stop events, then poses and shows those
 * actors as a pit stop runs. Parse builds the actors, PlanStop or PlanStopGo turns a stop into a
 * table of event times, and SetSpans writes that table into the start and end of each clip. Start
 * shows the crew at time zero, SetStartTime fixes the moment the clips count from, and Advance
 * then hands the elapsed time to SetAnimTime. PitDirector drives the same posing from its own
 * small state machine instead of a plan.
 */
#include "vehicle/pitcrew.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "core/file_line.h"
#include "core/text_file.h"
#include "engine/instance.h"
#include "engine/mesh_surface.h"
#include "vehicle/pit_state.h"

namespace {

// Indexed by PitCrewEvent, so the order must match the enum. A missing entry would be a null
// pointer, which the strcmp in ParsePitCrewEvent cannot take.
constexpr const char* kEventNames[kPitEventNever] = {
    "FRONT_JACK_UP",    "FRONT_JACK_DOWN",  "REAR_JACK_UP",      "REAR_JACK_DOWN",      "LOLLIPOP_DOWN",
    "LOLLIPOP_UP",      "FUEL_IN",          "FUEL_OUT",          "FRONT_LEFT_WHEEL",    "FRONT_RIGHT_WHEEL",
    "REAR_LEFT_WHEEL",  "REAR_RIGHT_WHEEL", "REAR_RIGHT_WHEEL2", "10SEC_LOLLIPOP_DOWN", "10SEC_LOLLIPOP_UP",
    "10SEC_FMAN_FLEFT", "10SEC_NMAN",       "10SEC_RMAN",        "10SEC_RMAN2",         "10SEC_SMAN",
    "10SEC_SMAN2",      "10SEC_SMAN3",      "10SEC_SMAN4",       "10SEC_STARTERREAR"};

// The script's degrees to radians, as the crew files were made with.
constexpr float kRadiansPerDegree = 0.01745433f;
constexpr float kNever = VehiclePitState::kNever;

// The wheel props: mesh name, wheel, ON (shown when the crew starts).
struct WheelProp {
    const char* mesh;
    int32_t wheel;
    uint8_t on;
};
// Mesh names are upper case because Parse compares them with words that NextWord has already
// upper-cased.
constexpr WheelProp kWheelProps[] = {
    {"LFWHEELOFF.MTS", 0, 0}, {"LFWHEELON.MTS", 0, 1}, {"RFWHEELOFF.MTS", 1, 0}, {"RFWHEELON.MTS", 1, 1},
    {"LRWHEELOFF.MTS", 2, 0}, {"LRWHEELON.MTS", 2, 1}, {"RRWHEELOFF.MTS", 3, 0}, {"RRWHEELON.MTS", 3, 1}};

// The next blank-separated word of text at *cursor into out (cut to size - 1 characters, double quotes
// dropped); false when none is left.
bool NextWord(const char*& cursor, char* out, size_t size) {
    while (*cursor == ' ' || *cursor == '\t') {
        ++cursor;
    }
    if (*cursor == '\0') {
        return false;
    }
    size_t n = 0;
    // The cursor runs to the end of the word even after out is full, so the tail of a cut word is
    // not read as the next one.
    for (; *cursor != '\0' && *cursor != ' ' && *cursor != '\t'; ++cursor) {
        if (*cursor != '"' && n + 1 < size) {
            out[n++] = static_cast<char>(std::toupper(static_cast<unsigned char>(*cursor)));
        }
    }
    out[n] = '\0';
    return true;
}

// On failure value keeps what the caller put there, which serves as the default, though the cursor
// may have moved past the bad word. Only the start of the word must be a number; text such as NAN
// or INF is refused.
bool ReadFloat(const char*& cursor, float& value) {
    char word[64];
    if (!NextWord(cursor, word, sizeof word)) {
        return false;
    }
    char* end = nullptr;
    const float v = std::strtof(word, &end);
    if (end == word || !std::isfinite(v)) {
        return false;
    }
    value = v;
    return true;
}

} // namespace

int32_t ParsePitCrewEvent(const char* name) {
    if (name == nullptr) {
        return kPitEventNever;
    }
    char upper[32];
    size_t n = 0;
    for (; name[n] != '\0'; ++n) {
        // A name too long for the buffer is rejected rather than cut, so its first characters can
        // never match a real event.
        if (n + 1 >= sizeof upper) {
            return kPitEventNever;
        }
        upper[n] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[n])));
    }
    upper[n] = '\0';
    for (int32_t e = 0; e < kPitEventNever; ++e) {
        if (std::strcmp(upper, kEventNames[e]) == 0) {
            return e;
        }
    }
    return kPitEventNever;
}

const char* GetPitCrewEventName(int32_t event) {
    return event >= 0 && event < kPitEventNever ? kEventNames[event] : nullptr;
}

// Clips must be in ascending order of start, since the search stops at the first one still ahead
// of t. The frame advances at the same rate as t, because SetSpans makes each span as long as its
// frame range.
void PitCrewActor::SetAnimTime(float t) {
    if (t == animationTime || clips.empty()) {
        return;
    }
    animationTime = t;
    int32_t clip = 0;
    float frame = clips[0].firstFrame;
    if (t >= clips[0].start) {
        for (size_t i = 0; i < clips.size(); ++i) {
            const PitCrewClip& c = clips[i];
            if (t < c.start) {
                break;
            }
            clip = static_cast<int32_t>(i);
            // With start 5, end 9 and frames 2 to 6, inverseLength is 0.25, so t = 7 gives 2 + 2 x
            // 0.25 x 4 = 4.
            frame = t <= c.end ? c.firstFrame + (t - c.start) * c.inverseLength * (c.lastFrame - c.firstFrame)
                               : c.lastFrame;
        }
    }
    posedClip = clip;
    posedFrame = frame;
    const PitCrewClip& c = clips[static_cast<size_t>(clip)];
    // A clip without tracks moves no part, but posedClip and posedFrame above are still up to
    // date.
    for (size_t p = 0; p < parts.size() && p < c.tracks.size(); ++p) {
        parts[p]->ApplyAnimation(c.tracks[p], frame);
    }
}

void PitCrewActor::SetVisible(bool on) {
    visible = on ? 1 : 0;
    if (instance != nullptr) {
        instance->SetEnabled(visible, visible, 1, 0);
    }
}

void PitCrewActor::ApplyPose() {
    if (instance != nullptr) {
        instance->SetPositionAndOrientation(position[0], position[1], position[2], orientation[0],
                                            orientation[1], orientation[2]);
    }
}

void PitDirector::Show() {
    state = kStanding;
    timeInState = 0.0f;
    SetVisible(true);
}

// The time is not reset here, so waving continues from the value that standing held at zero.
void PitDirector::ShowWaving() {
    state = kWaving;
    SetVisible(true);
}

void PitDirector::Hide() {
    state = kHidden;
    SetVisible(false);
}

void PitDirector::AdvanceBy(float dt) {
    if (state == kStanding) {
        timeInState = 0.0f;
    } else if (state == kWaving) {
        timeInState += dt;
    }
    SetAnimTime(timeInState);
}

PitCrew::~PitCrew() {
    Release();
}

int PitCrew::Parse(TextFile& script) {
    FileLine record;
    FileLineKind kind = kLineNothing;
    PitCrewActor* actor = nullptr;
    while (record.ReadNext(script, kind)) {
        if (kind == kLineComment || kind == kLineNothing) {
            continue;
        }
        const char* cursor = record.line;
        char keyword[16];
        if (!NextWord(cursor, keyword, sizeof keyword)) {
            continue;
        }
        if (std::strcmp(keyword, "ACTOR") == 0) {
            actors.push_back(std::make_unique<PitCrewActor>());
            actor = actors.back().get();
            NextWord(cursor, actor->name, sizeof actor->name);
            actor->lollipop =
                std::strcmp(actor->name, "LMAN") == 0 || std::strcmp(actor->name, "LOLLIPOP") == 0 ? 1 : 0;
            continue;
        }
        // Lines ahead of the first ACTOR have nothing to belong to and are skipped.
        if (actor == nullptr) {
            continue;
        }
        if (std::strcmp(keyword, "DETAIL") == 0) {
            float detail = 0.0f;
            if (ReadFloat(cursor, detail)) {
                // Clamped before the cast, because converting a float outside the int16_t range is
                // undefined.
                actor->minimumDetail = static_cast<int16_t>(std::clamp(detail, -32768.0f, 32767.0f));
            }
        } else if (std::strcmp(keyword, "MESH") == 0) {
            if (!NextWord(cursor, actor->mesh, sizeof actor->mesh)) {
                continue;
            }
            // A mesh outside the table keeps the defaults, wheel -1 and shown at start, so
            // RefreshVisibility leaves that actor alone.
            for (const WheelProp& prop : kWheelProps) {
                if (std::strcmp(actor->mesh, prop.mesh) == 0) {
                    actor->wheel = prop.wheel;
                    actor->startVisible = prop.on;
                }
            }
        } else if (std::strcmp(keyword, "POSITION") == 0) {
            // Read into a temporary so that a line with fewer than three good numbers leaves the
            // old position whole.
            float p[3];
            if (ReadFloat(cursor, p[0]) && ReadFloat(cursor, p[1]) && ReadFloat(cursor, p[2])) {
                std::copy(std::begin(p), std::end(p), std::begin(actor->position));
            }
        } else if (std::strcmp(keyword, "ROTATE") == 0) {
            float degrees = 0.0f;
            if (ReadFloat(cursor, degrees)) {
                actor->orientation[1] = degrees * kRadiansPerDegree;
            }
        } else if (std::strcmp(keyword, "MOVE") == 0) {
            char file[PitCrewActor::kNameSize];
            char event[32] = "";
            float first = 0.0f;
            if (!NextWord(cursor, file, sizeof file)) {
                continue;
            }
            static_assert(sizeof file <= sizeof PitCrewClip::file, "a clip keeps its file's whole name");
            // A missing event stays an empty string and becomes kPitEventNever; a missing first
            // frame stays 0.
            NextWord(cursor, event, sizeof event);
            ReadFloat(cursor, first);
            PitCrewClip clip;
            clip.event = ParsePitCrewEvent(event);
            // Equal frames give the clip zero length until a later lastFrame is set.
            clip.firstFrame = clip.lastFrame = first;
            std::snprintf(clip.file, sizeof clip.file, "%s", file);
            actor->clips.push_back(std::move(clip));
        }
    }
    return static_cast<int>(actors.size());
}

void PitCrew::PlaceAt(const float (&position)[3], const EulerAngles& angles) {
    std::copy(std::begin(position), std::end(position), std::begin(rootPosition));
    rootHeading = angles.yaw + 3.14159265f;
    if (root != nullptr) {
        root->SetPositionAndOrientation(position[0], position[1], position[2], angles.pitch, rootHeading,
                                        angles.roll);
    }
    // The next two Advance calls pose the actors at time zero before any timed pose.
    settleCount = 2;
}

void PitCrew::Start(bool lollipopOnly) {
    if (Running()) {
        return;
    }
    for (auto& actor : actors) {
        // Forgetting the last pose makes the next call pose even if the actor was already at time
        // zero.
        actor->animationTime = PitCrewActor::kNotPosed;
        actor->SetAnimTime(0.0f);
        const bool shown = actor->startVisible != 0 && (!lollipopOnly || actor->lollipop != 0);
        actor->SetVisible(shown);
    }
    if (root != nullptr) {
        root->SetEnabled(1, 1, 0, 0);
    }
    flags |= kFlagRunning;
}

void PitCrew::Stop() {
    if (Running()) {
        for (auto& actor : actors) {
            actor->SetVisible(false);
        }
        if (root != nullptr) {
            root->SetEnabled(0, 0, 0, 0);
        }
    }
    // Cleared even when not running, since SetStartTime can set the timed flag without Start. A
    // new stop therefore needs SetStartTime again.
    flags &= ~(kFlagRunning | kFlagTimed);
}

// The time must be on the same clock as the one passed to Advance. Until this is called, Advance
// does not move the clips on.
void PitCrew::SetStartTime(float t) {
    startTime = t;
    flags |= kFlagTimed;
}

void PitCrew::Advance(float t) {
    if (settleCount > 0) {
        --settleCount;
        for (auto& actor : actors) {
            actor->SetAnimTime(0.0f);
        }
    }
    // Runs after the settling pose, so in a timed crew the elapsed time decides the final pose.
    if ((flags & kFlagTimed) != 0) {
        for (auto& actor : actors) {
            actor->SetAnimTime(t - startTime);
        }
    }
}

void PitCrew::RefreshVisibility(bool all) {
    for (auto& actor : actors) {
        if (actor->wheel < 0) {
            continue;
        }
        if (all) {
            actor->SetVisible(true);
            continue;
        }
        // Only the first clip decides. If its event happens, the OFF prop is shown and the ON prop
        // hidden; if it never happens, the reverse. A prop without clips counts as happening.
        const bool happens = actor->clips.empty() || actor->clips[0].start < kNever;
        const bool never = !actor->clips.empty() && !(actor->clips[0].start < kNever);
        actor->SetVisible((happens && actor->startVisible == 0) || (never && actor->startVisible != 0));
    }
}

void PitCrew::SetSpans(const float (&times)[kPitEventNever]) {
    for (auto& actor : actors) {
        for (PitCrewClip& clip : actor->clips) {
            const float t = clip.event >= 0 && clip.event < kPitEventNever ? times[clip.event] : kNever;
            const float length = clip.lastFrame - clip.firstFrame;
            clip.start = t;
            clip.end = t + length;
            // A zero length gets 0 instead of a division by zero, and the clip then holds its
            // single frame.
            clip.inverseLength = length > 0.0f ? 1.0f / length : 0.0f;
        }
        // The spans have changed, so the same time may now mean another frame; this stops
        // SetAnimTime from returning early.
        actor->animationTime = PitCrewActor::kNotPosed;
    }
}

// Events left at kNever keep their clips from starting. The end is the latest finish among the
// other work, tyres and fuel, and the lollipop goes up 3.6 before it.
void PitCrew::PlanStop(const PitStopPlan& plan) {
    float times[kPitEventNever];
    std::fill(std::begin(times), std::end(times), kNever);
    const float b = plan.delay;
    float end = b + plan.otherWork;
    if (plan.tyres != 0) {
        times[kPitEventFrontJackUp] = times[kPitEventRearJackUp] = 0.0f;
        float latest = 0.0f;
        for (int w = 0; w < 4; ++w) {
            // Relies on the four wheel events being consecutive in the enum, in the order of the
            // wheel index.
            times[kPitEventFrontLeftWheel + w] = b + plan.wheelTimes[w];
            latest = std::max(latest, times[kPitEventFrontLeftWheel + w]);
        }
        times[kPitEventRearRightWheel2] = plan.wheelTimes[3] + 2.0f;
        // With delay 2 and wheel times 3, 4, 5 and 6, the latest wheel is at 8, so m is 13.5, the
        // jacks drop at 12.5 and the tyre work ends at 14.5.
        const float m = 5.5f + latest;
        times[kPitEventFrontJackDown] = times[kPitEventRearJackDown] = m - 1.0f;
        end = std::max(end, m + 1.0f);
    }
    if (plan.refuel != 0) {
        times[kPitEventFuelIn] = b + plan.hoseDelay;
        times[kPitEventFuelOut] = times[kPitEventFuelIn] + plan.fillTime;
        // Continuing with hoseDelay 1 and fillTime 12, fuel goes in at 3 and out at 15, the end
        // moves to 16.5 and the lollipop rises at 12.9.
        end = std::max(end, times[kPitEventFuelIn] + plan.fillTime + 1.5f);
    }
    times[kPitEventLollipopDown] = 0.0f;
    times[kPitEventLollipopUp] = end - 3.6f;
    SetSpans(times);
}

void PitCrew::PlanStopGo(float seconds) {
    float times[kPitEventNever];
    std::fill(std::begin(times), std::end(times), kNever);
    for (int32_t e : {kPitEvent10SecLollipopDown, kPitEvent10SecFManFLeft, kPitEvent10SecNMan,
                      kPitEvent10SecRMan, kPitEvent10SecSMan, kPitEvent10SecStarterRear}) {
        times[e] = 0.0f;
    }
    // For a stop of 10 seconds the lollipop rises at 6.4, and the later clips start at 2.5, 5 and
    // 7.5.
    times[kPitEvent10SecLollipopUp] = seconds - 3.6f;
    times[kPitEvent10SecRMan2] = times[kPitEvent10SecSMan3] = seconds * 0.5f;
    times[kPitEvent10SecSMan2] = seconds * 0.25f;
    times[kPitEvent10SecSMan4] = seconds * 0.75f;
    SetSpans(times);
}

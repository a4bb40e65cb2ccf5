/*
 * Keeps a replay's clock inside its window and turns the recorded frames around a given time back
 * into states and messages for the game. Frames are found through index_ and read again from
 * tempFile by ReadFrame, which hands every message to a callback. FillStateBuffers has to run for
 * a time before StateAt can answer for it, since StateAt looks only at the buffers.
 * IndexLastingMessages gathers running orders, weather and sky into time-sorted lists, which the
 * lookups then search without touching the file.
 */
#include <algorithm>
#include <cmath>

#include "game/game_message.h"
#include "game/race_control_message.h"
#include "game/replay_status.h"
#include "replay/replay_data.h"
#include "replay/vcr_file.h"
#include "track/weather_message.h"

namespace {

// Events re-posted by one playback step reach back at most this far (s), so a long jump does not flood the
// queue.
constexpr float kMaxSpan = 1.667f;

// Subtype 0 goes to a vehicle slot and 1 to 6 to the loose objects, so FillFrom never sends one
// message down both paths.
bool IsPlaybackVehicleState(const GameMessage& message) {
    return message.Class() == kMessageObjectState && message.Subtype() == 0;
}

bool IsLooseObjectState(const GameMessage& message) {
    const int subtype = message.Subtype();
    return message.Class() == kMessageObjectState && subtype >= 1 && subtype <= 6;
}

// Both ends count, so a state exactly at t will do for its side. A NaN time gives false.
bool Brackets(const VehicleStateBuffer& states, float t) {
    return states.HasOlder() && states.HasNewer() && states.older.time <= t && t <= states.newer.time;
}

} // namespace

// Outside the viewer the time wraps around the window; in the viewer it stops at the ends. A time
// that is not finite becomes the window's start.
void ReplayData::SetTime(float t) {
    previousTime = currentTime;
    currentTime = std::isfinite(t) ? t : windowStart;
    if (viewerActive != 0) {
        // The inner max keeps the upper bound from falling below the lower one, which std::clamp
        // does not allow.
        currentTime = std::clamp(currentTime, windowStart, std::max(windowStart, windowEnd));
        return;
    }
    const double range = static_cast<double>(windowEnd) - static_cast<double>(windowStart);
    if (!(range > 0.0)) {
        // A window without length has one time to show.
        if (currentTime != windowStart) {
            previousTime = currentTime;
            currentTime = windowStart;
        }
        return;
    }
    // Whole window lengths are taken off (or added) until the time lies in the window; previous is the time
    // before the last such step.
    if (currentTime > windowEnd) {
        // With a window of 0 to 10 and a time of 23, 13 / 10 rounds up to 2 steps, so previousTime
        // becomes 13 and currentTime 3. A time of 20 takes one step and lands on 10, the end, not
        // on 0.
        const double steps = std::ceil((static_cast<double>(currentTime) - windowEnd) / range);
        previousTime = static_cast<float>(currentTime - (steps - 1.0) * range);
        currentTime = static_cast<float>(currentTime - steps * range);
    } else if (currentTime < windowStart) {
        // With the same window, -3 takes one step: previousTime stays -3 and currentTime becomes
        // 7.
        const double steps = std::ceil((static_cast<double>(windowStart) - currentTime) / range);
        previousTime = static_cast<float>(currentTime + (steps - 1.0) * range);
        currentTime = static_cast<float>(currentTime + steps * range);
    }
    // Rounding back to float can leave the result just outside the window.
    currentTime = std::clamp(currentTime, windowStart, windowEnd);
}

// fn gets the shared scratch message, which the next read overwrites, so it must copy what it
// wants to keep. When a read fails partway the result is false, but the messages before that point
// have already reached fn.
template <typename Fn> bool ReplayData::ReadFrame(int entry, Fn fn) {
    if (entry < 0 || entry >= static_cast<int>(index_.size()) || !tempFile.IsOpen()) {
        return false;
    }
    const long offset = static_cast<long>(index_[static_cast<size_t>(entry)].offset);
    if (tempFile.Seek(offset) != offset) {
        return false;
    }
    ReplayFrame header;
    if (!ReplayFrameIo::ReadHeader(tempFile, header)) {
        return false;
    }
    for (int m = 0; m < header.count; ++m) {
        if (!ReplayMessageIo::Read(tempFile, header.time, frameScratch_)) {
            return false;
        }
        fn(frameScratch_);
    }
    return true;
}

void ReplayData::FillFrom(const GameMessage& message, float t) {
    if (IsPlaybackVehicleState(message)) {
        const int slot = message.Slot();
        if (slot < kSlotCount && needs_[slot]) {
            ReplayStateRecord* record = FindVehicleRecord(slot, t);
            if (record != nullptr) {
                record->states.Insert(t, message);
            }
        }
    } else if (IsLooseObjectState(message)) {
        objects.Insert(message);
    }
}

void ReplayData::FillStateBuffers(float t) {
    for (int slot = 0; slot < kSlotCount; ++slot) {
        needs_[slot] = false;
        ReplayStateRecord* record = FindVehicleRecord(slot, t);
        if (record == nullptr || Brackets(record->states, t)) {
            continue;
        }
        // States left from another time must go first, or they would mix with those gathered for
        // t.
        record->states.Reset();
        needs_[slot] = true;
    }
    objects.BeginUpdate(t);

    // Only slots marked in needs_ are waited for, and one without a record at t cannot hold up the
    // search.
    auto allHave = [this, t](bool older) {
        for (int slot = 0; slot < kSlotCount; ++slot) {
            if (!needs_[slot]) {
                continue;
            }
            const ReplayStateRecord* record = FindVehicleRecord(slot, t);
            if (record != nullptr && !(older ? record->states.HasOlder() : record->states.HasNewer())) {
                return false;
            }
        }
        return true;
    };
    auto fill = [this, t](const GameMessage& message) { FillFrom(message, t); };

    const int count = static_cast<int>(index_.size());
    if (count > 0) {
        // Going back from the first frame at or after t: the latest states at or before t.
        int frames = 0;
        for (int i = FirstNotEarlier(t); i >= 0; --i) {
            ReadFrame(i, fill);
            ++frames;
            // The cap bounds the work when some slot or object has no state on this side. Such a
            // vehicle buffer stays one-sided, and StateAt extrapolates from it.
            if (frames >= kMaxFramesPerPass || (allHave(true) && objects.AllHaveOlder())) {
                break;
            }
        }
        // Going forward from the last frame at or before t: the earliest states after t.
        frames = 0;
        // A vehicle state can be later than its frame, so the frame before t may already hold the
        // first state after t. An index of -1 is turned away by ReadFrame and the loop moves on to
        // 0.
        for (int i = LastNotLater(t); i < count; ++i) {
            ReadFrame(i, fill);
            ++frames;
            if (frames >= kMaxFramesPerPass || (allHave(false) && objects.AllHaveNewer())) {
                break;
            }
        }
    }
    objects.Prune();
    objects.Apply(gReplayStatus.poseSink);
}

// Reads every indexed frame, so the lists match index_ only until it changes.
void ReplayData::IndexLastingMessages() {
    orders_.clear();
    weathers_.clear();
    skies_.clear();
    auto take = [this](const GameMessage& message) {
        if (message.Class() == kMessageRaceControl &&
            message.Subtype() == RaceControlMessage::kRunningOrder) {
            orders_.push_back(message);
        } else if (message.Class() == kMessageVehicleEvent && message.Subtype() == kWeatherSubtypeState) {
            weathers_.push_back(message);
        } else if (message.Class() == kMessageVehicleEvent && message.Subtype() == kWeatherSubtypeSky) {
            skies_.push_back(message);
        }
    };
    const int count = static_cast<int>(index_.size());
    for (int i = 0; i < count; ++i) {
        ReadFrame(i, take);
    }
    for (std::vector<GameMessage>* list : {&orders_, &weathers_, &skies_}) {
        // Equal times keep their recorded order, so the lookup finds the one recorded last.
        std::stable_sort(list->begin(), list->end(),
                         [](const GameMessage& a, const GameMessage& b) { return a.time < b.time; });
    }
}

namespace {

// The last message of a time-ordered list at or before t; null when there is none by then.
const GameMessage* LastAtOrBefore(const std::vector<GameMessage>& list, float t) {
    // For times 1, 4, 4, 9 and t = 4 the search stops at 9 and the second 4 is returned; for t =
    // 0.5 it stops at the beginning and the result is null.
    const auto after =
        std::upper_bound(list.begin(), list.end(), t,
                         [](float time, const GameMessage& message) { return time < message.time; });
    return after == list.begin() ? nullptr : &*(after - 1);
}

} // namespace

const GameMessage* ReplayData::RunningOrderAt(float t) const {
    return LastAtOrBefore(orders_, t);
}

// Before the first recorded state that first one is used, so null means that the replay holds
// none.
const GameMessage* ReplayData::WeatherAt(float t) const {
    const GameMessage* state = LastAtOrBefore(weathers_, t);
    return state != nullptr || weathers_.empty() ? state : &weathers_.front();
}

const GameMessage* ReplayData::SkyAt(float t) const {
    const GameMessage* sky = LastAtOrBefore(skies_, t);
    return sky != nullptr || skies_.empty() ? sky : &skies_.front();
}

int ReplayData::PostSpanMessages(float lo, float hi, bool forward) {
    if (!(lo < hi) || index_.empty()) {
        return 0;
    }
    // The part nearest the step's destination is kept: 10 to 20 becomes 18.333 to 20 going
    // forward, and 10 to 11.667 going back.
    if (hi - lo > kMaxSpan) {
        if (forward) {
            lo = hi - kMaxSpan;
        } else {
            hi = lo + kMaxSpan;
        }
    }
    int posted = 0;
    auto post = [&posted](const GameMessage& message) {
        // Object states are left out because FillStateBuffers brings them back by time.
        if (message.Class() != kMessageObjectState) {
            gQueue2.Post()->CopyFrom(message);
            ++posted;
        }
    };
    const int count = static_cast<int>(index_.size());
    for (int i = FirstNotEarlier(lo); i < count && index_[static_cast<size_t>(i)].time <= hi; ++i) {
        if (index_[static_cast<size_t>(i)].time >= lo) {
            ReadFrame(i, post);
        }
    }
    return posted;
}

// With a state on one side only, the result is extrapolated from it; otherwise Interpolate
// decides, also when the buffer is empty.
bool ReplayData::StateAt(int slot, float t, GameMessage& out) const {
    const ReplayStateRecord* record = FindVehicleRecord(slot, t);
    if (record == nullptr) {
        return false;
    }
    const VehicleStateBuffer& states = record->states;
    if (states.HasOlder() && !states.HasNewer()) {
        return states.Extrapolate(t, states.older, out);
    }
    if (!states.HasOlder() && states.HasNewer()) {
        return states.Extrapolate(t, states.newer, out);
    }
    return states.Interpolate(t, out);
}

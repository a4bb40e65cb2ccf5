/*
 * Chooses which game messages go to a client in a frame, within a byte budget taken from the
 * connection rates. BeginFrame clears the frame's lists, MarkActive and Enqueue fill them, then
 * BuildFor picks the messages for one client and Next hands them out, so marking and queueing
 * belong before the first BuildFor. Car states are not queued: a row per slot holds the newest
 * accepted one, with a serial and a record per client of what was last sent. Unspent bytes and the
 * send timer carry over to the client's next build.
 */
#include "net/update_scheduler.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "game/state_quantiser.h"

namespace {

constexpr int kClassVehicle = 1;
constexpr int kSchedulerSubtypeFullState = 0;
constexpr int kSchedulerSubtypeCompactState = 7;
constexpr float kSchedulerNoTime = -1.0e38f;
// The most 5 ms ticks a car's clock counts for one client.
constexpr uint32_t kMaxTicks = 127;

// The two forms of a car's state, which Enqueue folds into the car's row; other messages of the
// vehicle class are queued one by one.
bool IsSchedulerVehicleState(const GameMessage& message) {
    return message.Class() == kClassVehicle && (message.Subtype() == kSchedulerSubtypeFullState ||
                                                message.Subtype() == kSchedulerSubtypeCompactState);
}

// Enough for ordering cars by distance, so the square root is spared.
float SchedulerSquaredDistance(const float (&a)[3], const float (&b)[3]) {
    const float dx = a[0] - b[0];
    const float dy = a[1] - b[1];
    const float dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

} // namespace

int NetUpdateScheduler::ClassRate(int connectionClass) {
    switch (connectionClass) {
    case 1:
        return 2975;
    case 2:
        return 7200;
    case 3:
        return 28800;
    case 4:
        return 625000;
    default:
        return 1487;
    }
}

int NetUpdateScheduler::UpdateRate(int bytesPerSecond) {
    if (bytesPerSecond < 2975) {
        return 6;
    }
    if (bytesPerSecond < 7200) {
        return 10;
    }
    if (bytesPerSecond < 28800) {
        return 16;
    }
    return bytesPerSecond < 625000 ? 20 : 32;
}

// Least number of ticks between two states of the same car to a client of this rate, rounded down:
// 1487 bytes/s gives 6 updates a second, and 1/6 s over 5 ms ticks is 33.
int NetUpdateScheduler::UpdateTicks(int bytesPerSecond) {
    return static_cast<int>((1.0f / static_cast<float>(UpdateRate(bytesPerSecond))) / kTick);
}

// Seconds between two vehicle rounds for a client. The bounds are inclusive here but exclusive in
// UpdateRate, so at exactly 2975 the period is 0.125 s while the update rate is already 10.
float NetUpdateScheduler::Period(int bytesPerSecond) {
    if (bytesPerSecond <= 1487) {
        return 1.0f / 6.0f;
    }
    if (bytesPerSecond <= 2975) {
        return 0.125f;
    }
    if (bytesPerSecond <= 7200) {
        return 1.0f / 12.0f;
    }
    return bytesPerSecond <= 28800 ? 0.0625f : 1.0f / 64.0f;
}

NetUpdateScheduler::NetUpdateScheduler() {
    Reset(0);
}

void NetUpdateScheduler::Reset(int connectionClass) {
    connectionClass_ = connectionClass;
    frameTime_ = 0.0f;
    tickRemainder_ = 0.0f;
    // Every car starts long enough ago to be due for every client.
    tick_ = kMaxTicks;
    broadcastCount_ = 0;
    vehicleCount_ = 0;
    sendCount_ = 0;
    sendNext_ = 0;
    activeCount_ = 0;
    dropped_ = 0;
    for (Row& row : rows_) {
        row.state.SetHeader(kClassVehicle, kSchedulerSubtypeFullState, 0, 0, kSchedulerNoTime, 0, 0);
        // Serial 0 matches the cleared sentSerial, so Due stays false for the row until Enqueue
        // accepts its first state.
        row.serial = 0;
        row.sendTimer = 0.0f;
        row.carried = 0;
        row.active = false;
        row.hasState = false;
        // A rate set through SetRowRate survives the reset; a row still at zero gets the default
        // class.
        if (row.rate == 0) {
            row.rate = ClassRate(0);
            row.updateTicks = UpdateTicks(row.rate);
        }
        std::fill(std::begin(row.sentSerial), std::end(row.sentSerial), 0u);
        std::fill(std::begin(row.sentTick), std::end(row.sentTick), 0u);
    }
}

void NetUpdateScheduler::SetRates(int upstreamKbits) {
    // The product is taken in 64 bits because kilobits times 1000 can overflow an int; 256 kbit/s
    // becomes 32000 bytes/s. The -1 makes UpstreamRate fall back to the connection class.
    upstream_ = upstreamKbits > 0 ? static_cast<int>(static_cast<int64_t>(upstreamKbits) * 1000 / 8) : -1;
}

void NetUpdateScheduler::SetRowRate(int slot, int connectionClass) {
    if (slot < 0 || slot >= kRows) {
        return;
    }
    rows_[slot].rate = ClassRate(connectionClass);
    rows_[slot].updateTicks = UpdateTicks(rows_[slot].rate);
}

int NetUpdateScheduler::UpstreamRate() const {
    return upstream_ > 0 ? upstream_ : ClassRate(connectionClass_);
}

void NetUpdateScheduler::BeginFrame(float seconds) {
    // A NaN would pass through clamp unchanged, so non-finite times become 0 first and then the 1
    // ms minimum.
    const float dt = std::clamp(std::isfinite(seconds) ? seconds : 0.0f, 0.001f, 1.0f);
    const float ticks = (dt + tickRemainder_) / kTick;
    const auto n = static_cast<uint32_t>(ticks);
    // The part of a tick left over is kept, so short frames do not slow the clock: 12 ms counts 2
    // ticks and leaves 2 ms for the next frame.
    tickRemainder_ = dt + tickRemainder_ - static_cast<float>(n) * kTick;
    tick_ += n;
    frameTime_ = dt;
    broadcastCount_ = 0;
    vehicleCount_ = 0;
    sendCount_ = 0;
    sendNext_ = 0;
    activeCount_ = 0;
    for (Row& row : rows_) {
        row.active = false;
    }
}

void NetUpdateScheduler::MarkActive(int slot) {
    // A slot marked twice counts once; activeCount_ divides the upstream rate in ClientRate.
    if (slot >= 0 && slot < kRows && !rows_[slot].active) {
        rows_[slot].active = true;
        ++activeCount_;
    }
}

void NetUpdateScheduler::Enqueue(const GameMessage& message) {
    if (IsSchedulerVehicleState(message)) {
        const int slot = message.Slot();
        if (slot >= kRows) {
            return;
        }
        Row& row = rows_[slot];
        // Late and repeated states are dropped by time, but only within one session type: after a
        // change of session the clock may start lower and the state is still taken.
        if (row.hasState && message.time <= row.state.time &&
            message.SessionType() == row.state.SessionType()) {
            return;
        }
        if (message.Subtype() == kSchedulerSubtypeFullState) {
            row.state.CopyFrom(message);
        } else {
            CompactVehicleState compact;
            // Read before the row is touched, so a payload that cannot be read leaves the last
            // state and its serial as they were.
            if (!compact.Read(message.payload, static_cast<size_t>(message.Length()))) {
                return;
            }
            // The full form keeps what the car's last full state said beyond the compact fields.
            const int flags = (message.IsGlobal() ? kMessageGlobal : 0);
            row.state.SetHeader(kClassVehicle, kSchedulerSubtypeFullState,
                                static_cast<int>(VehicleStateMsg::kSize), slot, message.time, flags,
                                message.SessionType());
            compact.ExpandSimple(row.state, message.time);
            row.state.origin = message.Origin();
        }
        row.hasState = true;
        // Marks the state as new for every client at once. Several states between two sends raise
        // it several times, yet only the latest state goes out.
        ++row.serial;
        return;
    }
    const bool everyone = message.IsGlobal() || message.Class() != kClassVehicle;
    GameMessage* list = everyone ? broadcast_ : vehicle_;
    int& count = everyone ? broadcastCount_ : vehicleCount_;
    if (count >= kListCapacity) {
        ++dropped_;
        return;
    }
    list[count++].CopyFrom(message);
}

int NetUpdateScheduler::ClientRate(int clientSlot) const {
    // The upstream is split over the active slots less one, and by at least 1 so that it never
    // divides by zero. With 28800 bytes/s and 5 active slots the share is 7200, and a client whose
    // own rate is 2975 gets 2975.
    const int share = UpstreamRate() / std::max(activeCount_ - 1, 1);
    const int own = clientSlot >= 0 && clientSlot < kRows ? rows_[clientSlot].rate : ClassRate(0);
    return std::min(share, own);
}

bool NetUpdateScheduler::Due(int row, int client) const {
    const Row& car = rows_[row];
    if (car.sentSerial[client] == car.serial) {
        return false;
    }
    // Unsigned subtraction keeps the age right when the tick counter wraps. The interval it is
    // held against is the receiving client's, not the car's.
    const uint32_t since = std::min(tick_ - car.sentTick[client], kMaxTicks);
    return static_cast<int>(since) >= rows_[client].updateTicks;
}

void NetUpdateScheduler::BuildFor(int clientSlot, int clientNode) {
    sendCount_ = 0;
    sendNext_ = 0;
    if (clientSlot < 0 || clientSlot >= kRows) {
        return;
    }
    Row& client = rows_[clientSlot];
    const int rate = ClientRate(clientSlot);
    // This frame's bytes plus those saved earlier: 0.0625 s at 7200 bytes/s adds 450. The
    // broadcasts below may push it under zero, which stops the vehicle share for this build; that
    // debt is not carried on.
    int budget = static_cast<int>(frameTime_ * static_cast<float>(rate)) + client.carried;
    client.carried = 0;

    // What every client must have goes first, whatever the budget.
    for (int i = 0; i < broadcastCount_; ++i) {
        if (broadcast_[i].Origin() != clientNode) {
            Add(&broadcast_[i]);
            budget -= broadcast_[i].Length() + GameMessage::kWireHeaderSize;
        }
    }

    const float period = Period(rate);
    client.sendTimer += frameTime_;
    int affordable = 0;
    if (client.sendTimer >= period && budget > 0) {
        // At most one period is kept, so a long frame leaves no more than one extra round due.
        // When the budget is spent the timer is left alone and the round stays due.
        client.sendTimer = std::clamp(client.sendTimer - period, 0.0f, period);
        affordable = budget / kFullStateBytes;
    }

    // The vehicle share, nearest cars first, for a client whose round is due.
    nearestCount_ = 0;
    if (affordable > 0) {
        // Distances are measured from the client's own car, or from the car it is viewing when
        // that one is active and has a state. With no readable state the centre stays at the
        // origin.
        float centre[3] = {};
        VehicleStateMsg fields;
        if (client.hasState &&
            fields.Read(client.state.payload, static_cast<size_t>(client.state.Length()))) {
            EulerAngles angles{};
            fields.GetPose(centre, angles);
            const int viewed = fields.GetViewerSlot();
            VehicleStateMsg watched;
            if (viewed >= 0 && viewed < kRows && rows_[viewed].active && rows_[viewed].hasState &&
                watched.Read(rows_[viewed].state.payload,
                             static_cast<size_t>(rows_[viewed].state.Length()))) {
                watched.GetPose(centre, angles);
            }
        }
        float distance[kRows];
        for (int s = 0; s < kRows; ++s) {
            if (s == clientSlot || !rows_[s].active || !rows_[s].hasState) {
                continue;
            }
            VehicleStateMsg car;
            float at[3] = {};
            if (car.Read(rows_[s].state.payload, static_cast<size_t>(rows_[s].state.Length()))) {
                EulerAngles angles{};
                car.GetPose(at, angles);
            }
            distance[s] = SchedulerSquaredDistance(at, centre);
            nearest_[nearestCount_++] = s;
        }
        std::stable_sort(nearest_, nearest_ + nearestCount_,
                         [&](int a, int b) { return distance[a] < distance[b]; });
    }

    // The other vehicle messages: those about no car first, then the cars' by the nearest order, the car
    // further away first; cars outside the order keep their place after them.
    int rank[kRows + 1];
    std::fill(std::begin(rank), std::end(rank), -1);
    for (int i = 0; i < nearestCount_; ++i) {
        rank[nearest_[i]] = i;
    }
    const auto key = [&](const GameMessage& message) {
        const int slot = message.Slot();
        if (slot >= kRows) {
            return -1;
        }
        // With three cars in the order the furthest gets key 1 and the nearest 3; messages about
        // no car get -1, and cars outside the order kRows + 1, which is above any rank.
        return rank[slot] >= 0 ? nearestCount_ - rank[slot] : kRows + 1;
    };
    const GameMessage* others[kListCapacity];
    int otherCount = 0;
    for (int i = 0; i < vehicleCount_; ++i) {
        if (vehicle_[i].Origin() != clientNode) {
            others[otherCount++] = &vehicle_[i];
        }
    }
    std::stable_sort(others, others + otherCount,
                     [&](const GameMessage* a, const GameMessage* b) { return key(*a) < key(*b); });

    // Half of the affordable states go out in full to the nearest due cars and later ones in
    // compact form: 5 affordable gives 2 full. A single affordable one stays full.
    int full = affordable > 1 ? affordable / 2 : affordable;
    int candidate = 0;
    int other = 0;
    // Each pass takes at most one car state and one other message, so neither kind starves the
    // other. The budget is tested before an item is added, so the last one may overshoot it.
    while (affordable > 0 && budget > 0) {
        while (candidate < nearestCount_ && !Due(nearest_[candidate], clientSlot)) {
            ++candidate;
        }
        if (candidate >= nearestCount_ && other >= otherCount) {
            break;
        }
        if (candidate < nearestCount_) {
            Row& car = rows_[nearest_[candidate++]];
            car.sentSerial[clientSlot] = car.serial;
            car.sentTick[clientSlot] = tick_;
            // A car's own state never goes back to the machine that sent it; it counts as sent all the same.
            if (car.state.Origin() != clientNode) {
                --full;
                if (full >= 0) {
                    Add(&car.state);
                    budget -= kFullStateBytes;
                } else {
                    VehicleStateMsg fields;
                    CompactVehicleState compact;
                    if (fields.Read(car.state.payload, static_cast<size_t>(car.state.Length()))) {
                        compact.Pack(fields);
                    }
                    // One buffer per car is enough because a car appears once per build, but the
                    // send list points into it: Next must be drained before BuildFor runs for
                    // another client.
                    GameMessage& out = compact_[car.state.Slot()];
                    out.SetHeader(kClassVehicle, kSchedulerSubtypeCompactState,
                                  static_cast<int>(CompactVehicleState::kSize), car.state.Slot(),
                                  car.state.time, 0, car.state.SessionType());
                    compact.Write(out.payload, CompactVehicleState::kSize);
                    out.origin = car.state.Origin();
                    Add(&out);
                    budget -= kCompactStateBytes;
                }
            }
        }
        if (budget > 0 && other < otherCount) {
            const GameMessage* message = others[other++];
            Add(message);
            budget -= message->Length() + GameMessage::kWireHeaderSize;
        }
    }
    if (budget > 0) {
        // Frames without a due round save their bytes here for the next one, capped at one
        // period's worth so an idle client cannot build up a burst: 7200 bytes/s keeps at most
        // 600.
        client.carried = std::min(static_cast<int>(static_cast<float>(rate) * period), budget);
    }
}

// The pointer leads into the scheduler's own storage, so the message must be used before the next
// BuildFor, Enqueue or BeginFrame.
bool NetUpdateScheduler::Next(const GameMessage** message) {
    if (sendNext_ >= sendCount_) {
        return false;
    }
    *message = sendList_[sendNext_++];
    return true;
}

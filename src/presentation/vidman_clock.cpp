#include <algorithm>
#include <cmath>

#include "core/dict.h"
#include "engine/engine.h"
#include "engine/transform_routines.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/hwinput.h"
#include "game/message_center.h"
#include "game/replay_status.h"
#include "presentation/vidman.h"

namespace {

constexpr int kNoticeLevel = 3;

// A frame time as the clock takes it: real, finite seconds, never negative.
double RealSeconds(double seconds) {
    return std::isfinite(seconds) && seconds > 0.0 ? seconds : 0.0;
}

bool ControlHeldWith(int key) {
    const Keyboard& keyboard = gHWInput.keyboard;
    return keyboard.IsKeyDown(VidMan::kKeyLeftControl) && keyboard.IsKeyTriggered(key);
}

} // namespace

void VidMan::Frame() {
    if (ControlHeldWith(kKeyF)) {
        frameRate.SetMode(frameRate.mode == FrameRateDisplay::kHidden ? FrameRateDisplay::kShown
                                                                      : FrameRateDisplay::kHidden);
    }
    frameRate.Draw();

    // Online and in replays the clock runs at real time.
    if (gSession.IsMultiplayer() || gReplayStatus.IsPlayingBack()) {
        SetTimeScale(0);
    } else {
        if (ControlHeldWith(kKeyG)) {
            SetTimeScale(gClock.timeScale == 1.0 ? 2 : 0);
        }
        if (ControlHeldWith(kKeyT)) {
            SetTimeScale(gClock.timeScale == 1.0 ? 1 : 0);
        }
    }

    if (firstFrameDone == 0) {
        firstFrameDone = 1;
        frameRate.Init();
        frameRate.SetMode(FrameRateDisplay::kHidden);
        ApplyFirstFrameOptions();
    }

    // The menus shown over the session present their own frames; a dedicated host shows nothing, and a
    // frame presented there would only keep the renderer busy beside the session it hosts.
    if (!gSession.overlayShown && gSession.netMode != kNetDedicated) {
        PresentFrame(0);
    }

    const bool pauseAllowed = !gSession.IsMultiplayer() && !gReplayStatus.IsPlayingBack() &&
                              (gSession.sessionType != kSessionRace || !gSession.overlayShown);
    if (gHWInput.controls[kControlPause].active != 0 && pauseAllowed) {
        const bool pausing = !gSession.IsPaused();
        gSession.SetPaused(pausing);
        void (*sounds)() = pausing ? links.pauseSounds : links.resumeSounds;
        if (sounds != nullptr) {
            sounds();
        }
    }
    if (gSession.IsPaused()) {
        char text[MessageCenter::kLineSize];
        gDictionary.Translate("PAUSED", text, sizeof(text));
        gMessageCenter.Post(text, kNoticeLevel, MessageCenter::kLevelColour);
    }

    ++gClock.frameCount;
    AdvanceClock(gEngineRecords.timers.ReadTimerLap(0));

    if (deviceLost != 0) {
        deviceLost = 0;
        if (links.onDeviceRecreated != nullptr) {
            links.onDeviceRecreated();
        }
    }
}

void VidMan::AdvanceClock(double seconds) {
    // The step in double precision; the rest of the game runs in single precision.
    TransformRoutines::SetFpuControl(TransformRoutines::kFpuPrecision53Bits, 0);
    const double frame = RealSeconds(seconds);
    gClock.frameTime = frame;
    gClock.runTime += frame;
    if (gSession.IsPaused()) {
        gClock.scaledFrameTime = 0.0;
    } else if (gClock.timeScale == 1.0) {
        // At real time the session keeps up with a long frame (a stall, a load) whole.
        gClock.sessionTime += frame;
        gClock.scaledFrameTime = std::min(frame, kMaxSessionStep);
        stopwatch.Start();
    } else {
        gClock.scaledFrameTime = std::min(gClock.timeScale * frame, kMaxSessionStep);
        gClock.sessionTime += gClock.scaledFrameTime;
    }
    PublishRelativeTime();
    TransformRoutines::SetFpuControl(TransformRoutines::kFpuPrecision24Bits, 0);
}

void VidMan::UpdateClock() {
    const double frame = RealSeconds(gEngineRecords.timers.ReadTimerLap(0));
    gClock.frameTime = frame;
    gClock.sessionTime += frame;
    gClock.scaledFrameTime = frame;
    gClock.runTime += frame;
    // The stopwatch measures from the session time's last update, here as in a session frame, so that
    // TimeRelative never counts the same seconds twice.
    stopwatch.Start();
    PublishRelativeTime();
}

void VidMan::SetTimeScale(int which) {
    if (which >= 0 && which < kTimeScaleCount) {
        gClock.timeScale = kTimeScales[which];
    }
}

void VidMan::SetClock(float seconds) {
    gClock.sessionTime = std::isfinite(seconds) ? static_cast<double>(seconds) : 0.0;
    stopwatch.Start();
    gEngineRecords.timers.StartTimer(0);
    gEngineRecords.timers.StartTimer(1);
    gClock.runTime = gEngineRecords.timers.ReadTimerSinceStart(0);
    PublishRelativeTime();
}

void VidMan::PublishRelativeTime() {
    // The stopwatch started at this counter reading (it was just started, or reads from its own start).
    const double startSeconds =
        static_cast<double>(counter_.counter(counter_.context)) * secondsPerCount_ - stopwatch.Elapsed();
    relativeBase_.store(gClock.sessionTime - startSeconds, std::memory_order_release);
}

double VidMan::TimeRelative() const {
    const double now = static_cast<double>(counter_.counter(counter_.context)) * secondsPerCount_;
    return relativeBase_.load(std::memory_order_acquire) + now;
}

void VidMan::UseCounter(const CounterSource& source) {
    counter_ = source;
    stopwatch = Stopwatch(source);
    stopwatch.Init(Stopwatch::kModeCounter);
    const uint64_t frequency = counter_.frequency(counter_.context);
    secondsPerCount_ = frequency != 0 ? 1.0 / static_cast<double>(frequency) : 0.0;
    PublishRelativeTime();
}

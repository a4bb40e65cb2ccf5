#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "game/replay_status.h"
#include "replay/replay_data.h"

class MessageQueue;
struct GameMessage;
struct VehicleSlot;

// Replay recording and playback. One global object, main thread only. Its state is read in place by the
// cameras, displays, effects, sound and vehicle code.
//
// Recording: every frame the messages of both queues and, at the fidelity's interval, every car's state go
// into the replay store; at the end of the session the store's temporary file becomes the .Vcr replay of
// the session (named after the track, in the replay folder) and, optionally, a file of the player's best
// lap. Playback: a .Vcr chosen before the session starts rebuilds the session (scene, session type, every
// car in its slot driven by the replay); each frame the replay time moves by the play mode or the arrow
// keys, the recorded cars take their states at that time and the recorded events are posted again. The
// in-race viewer (instant replay) plays the last seconds of the running session from the recorder's own
// file and then returns to it.
class ReplayController {
public:
    // kOff, kRecording, kPlayback: what gReplayStatus reports of the global controller.
    using enum ReplayStatus::State;
    // The time argument of GetVehicleState that stands for the current replay time (any value at or below
    // kCurrentTimeBelow does).
    static constexpr float kCurrentTime = -1e38f;
    static constexpr float kCurrentTimeBelow = -1e37f;
    // The viewer replays at least and at most this many seconds.
    static constexpr float kMinViewerLength = 10.0f;
    static constexpr float kMaxViewerLength = 180.0f;
    // Letterbox times (s) of the viewer's start and end.
    static constexpr float kViewerOpening = 0.75f;
    static constexpr float kViewerClosing = 1.125f;
    // Arrow keys of the playback: keyboard scan codes, and the keys they give.
    static constexpr int kScanLeft = 203;
    static constexpr int kScanUp = 200;
    static constexpr int kScanDown = 208;
    static constexpr int kScanRight = 205;
    enum ViewerKey : int { kKeyLeft = 0, kKeyUp = 1, kKeyNone = 2, kKeyDown = 3, kKeyRight = 4 };
    // Command 0..8 sets that play mode; the others edit and jump between marks.
    enum CommandCode : int {
        kCommandAddMark = 9,
        kCommandRemoveMarks = 10,
        kCommandClearMarks = 11,
        kCommandNextMark = 12,
        kCommandPreviousMark = 13,
    };

    ReplayController();
    ReplayController(const ReplayController&) = delete;
    ReplayController& operator=(const ReplayController&) = delete;

    // Phases. Setup: state := off. Init: loads the playback file when state is playback, otherwise decides
    // whether this session records. Restart: opens the recording (or in playback asks for a refresh). Post:
    // the hot lap, then the replay saved (when "Record Replays") and the files closed. Exit: the temporary
    // file deleted. Each returns 0.
    int Setup();
    int Init();
    int Restart();
    int Post();
    int Exit();

    // The frame steps: playback, recording of queue 1 and of queue 2.
    void PlaybackStep();
    void RecordIncoming();
    void RecordLocal();
    void RecordQueue(MessageQueue& queue, VehicleSlot* slots, float t);

    // Once per session while recording, when the player leaves the in-race menu to drive: the notices.
    void AnnounceRecording();
    // While set nothing is recorded (the season code simulating a session the player does not drive).
    void SuspendRecording(bool suspend) { data_->SetSuspended(suspend); }
    // The player's best lap written as "<replay> HOT LAP.Vcr"; true when a complete file was written.
    bool SaveHotLap();
    // The session's recording ended and kept, at Post and when the display goes away under the session: the
    // player's best lap, then the replay (when the profile keeps replays).
    void SaveSession();

    // Playback interface.
    void SetName(const char* name) { data_->playbackName.Assign(name); }
    float GetCurrentTime() const { return data_->currentTime; }
    // A time set from outside (the position bar) shows at the next step even while paused: the paused mode
    // closes the step's span, so only the refresh makes the cars and the standings follow.
    void SetCurrentTime(float t) {
        data_->SetTime(t);
        data_->refresh = 1;
    }
    void StepTime(float delta) { data_->SetTime(data_->currentTime + delta); }
    float GetTimeStep() const { return data_->currentTime - data_->previousTime; }
    float GetStartTime() const { return data_->windowStart; }
    float GetEndTime() const { return data_->windowEnd; }
    float GetDuration() const { return data_->windowEnd - data_->windowStart; }
    // The fraction of the window played; for the viewer, of the seconds it replays.
    float GetProgress() const;
    int GetPlayMode() const { return data_->playMode; }
    // 0..8 play mode; 9 add a mark, 10 remove the marks near, 11 clear them, 12 next, 13 previous mark.
    void Command(int command);
    int GetMarkCount() const { return data_->MarkCount(); }
    float GetMarkTime(int i) const { return data_->MarkTime(i); }
    // True only while the in-race viewer runs.
    bool IsPlaybackActive() const { return data_->viewerActive != 0; }
    bool IsTimeRunning() const;
    // The state of a replayed car at t (kCurrentTime: the current replay time): between the slot's two
    // samples, or carried on from the one it has. False when no record of the slot covers t or it has no
    // sample.
    bool GetVehicleState(int slot, GameMessage& out, float t) const;
    // The in-race viewer over the last length seconds; returns when the player ends it or it reaches the
    // present. Nothing while the in-race menu is shown.
    void InstantReplay(int length);

    // Steps of the above, public for the frame loop's neighbours and the tests.
    bool LoadPlayback();
    void SetupPlaybackVehicles();
    void SyncPlaybackVehicles();
    void ApplyPlayMode(float dt);
    int ReadViewerKey() const;
    void ApplyViewerKey(int key, bool noClamp, float dt);
    void AdvancePlayback();
    void PlaySpan(float t);
    bool BeginViewer();
    bool ViewerFrame(int key);
    void EndViewer();

    // The replay a recording of the current track is saved as: REPLAYDIR, the translated track name (at
    // most 127 characters, cut at its first comma unless it starts with one) and ".Vcr".
    static std::string RecordingName();
    // The part of a (translated) track name a replay is named by: at most 127 characters, up to its first
    // comma unless it starts with one ("Place, City" gives "Place").
    static std::string ReplayNameOfTrack(const char* track);
    // REPLAYDIR "__vcr.tmp".
    static std::string TempFileName();
    // A replay's hot-lap file: its name up to the last dot, a blank, the translated "HOT LAP", ".Vcr".
    static std::string HotLapName(const char* replayName);

    int GetState() const { return state; }
    bool IsPlayingBack() const { return state == kPlayback; }
    ReplayData& Data() { return *data_; }
    const ReplayData& Data() const { return *data_; }

    int state = kOff;
    uint8_t announced = 0;

private:
    void TraceStandings(const GameMessage* order, float t) const;

    std::unique_ptr<ReplayData> data_;
    // The recorded running order last applied (it lives in the replay store until the replay closes).
    const GameMessage* shownOrder_ = nullptr;
    // The recorded weather state and sky last applied, likewise.
    const GameMessage* shownWeather_ = nullptr;
    const GameMessage* shownSky_ = nullptr;
};

extern ReplayController gReplayController;

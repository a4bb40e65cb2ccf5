// Replays (".Vcr", plain or gzip) as playback opens them: copied into the temporary file and its header
// and frame index read, then the cars' states gathered from the frames at a few times of the window.
#include <cstdint>

#include "game/game_message.h"
#include "replay/replay_data.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::WriteInput("FUZZ.VCR", data, size);
    ReplayData replay;
    replay.SetTempFileName("FUZZ.TMP");
    if (!replay.OpenPlaybackCopy("FUZZ.VCR")) {
        return 0;
    }
    for (const float share : {0.0f, 0.5f, 1.0f}) {
        replay.SetTime(replay.windowStart + share * (replay.windowEnd - replay.windowStart));
        replay.FillStateBuffers(replay.currentTime);
        GameMessage state;
        for (int slot = 0; slot < ReplayData::kSlotCount; ++slot) {
            replay.StateAt(slot, replay.currentTime, state);
        }
    }
    replay.SaveRecording(false);
    replay.DeleteTempFile();
    return 0;
}

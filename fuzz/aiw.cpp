// AI waypoint files (".aiw"): parsed, then the session prepared on the waypoints read and the nearest
// waypoint of a few points found.
#include <cstdint>

#include "core/text_file.h"
#include "support.h"
#include "track/ai_db.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::WriteInput("FUZZ.AIW", data, size);
    TextFile file;
    if (!file.OpenRead("FUZZ.AIW", 1)) {
        return 0;
    }
    AIDatabase db;
    db.fileName = "FUZZ.AIW";
    db.ReadFile(file);
    file.Close();
    db.ComputeStrengthAdjust(100);
    db.PrepareSession(1.0f);
    db.UpdateDryness(0.0f);
    Waypoint* hint = nullptr;
    for (const float x : {0.0f, 150.0f, -1e6f}) {
        const float position[3] = {x, 0.0f, x * 0.5f};
        hint = db.FindNearestWaypoint(position, hint);
    }
    db.Post();
    return 0;
}

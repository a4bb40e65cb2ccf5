// Camera files: the track's (".cam": the static and the tracking set each read their blocks, then the
// camera nearest to a few points is chosen) and the car's (its named cameras and extras, saved and read
// again).
#include <cstdint>

#include "presentation/local_camera_set.h"
#include "presentation/trackside_cameras.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::WriteInput("FUZZ.CAM", data, size);
    StaticCameraSet fixed(nullptr);
    TrackingCameraSet tracking(nullptr);
    fixed.other = &tracking;
    tracking.other = &fixed;
    fixed.Load("FUZZ.CAM");
    tracking.Load("FUZZ.CAM");
    for (TracksideCameraSet* set :
         {static_cast<TracksideCameraSet*>(&fixed), static_cast<TracksideCameraSet*>(&tracking)}) {
        for (const float x : {0.0f, 300.0f, -1e5f}) {
            const float point[3] = {x, 1.0f, -x};
            float score = 0.0f;
            const int nearest = set->FindNearest(point, &score);
            if (StaticCam* camera = set->CameraAt(nearest)) {
                set->FindCamera(camera->name.Text());
            }
        }
    }
    LocalCameraSet local(nullptr);
    if (local.ReadFile("FUZZ.CAM") == 0 && local.Save("AGAIN.CAM", true) == 0) {
        LocalCameraSet again(nullptr);
        again.ReadFile("AGAIN.CAM");
    }
    return 0;
}

// SCN scene files, loaded without device resources. The scratch folder holds the generated demo track's
// archive, so that a scene naming it (as the seed does) loads its meshes and animation too.
#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/gfx_device.h"
#include "engine/scene.h"
#include "lib/track_builder.h"
#include "support.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::EnterScratchFolder();
    tools::TrackOptions options;
    options.sections = 2;
    options.groundTiles = 1;
    const tools::TrackScene track = tools::BuildTrack(options);
    const std::vector<uint8_t> archive = tools::BuildTrackArchive(track, true);
    fuzz::WriteInput(track.masName.c_str(), archive.data(), archive.size());
    gGfxDevice.screenWidth = 800;
    gGfxDevice.screenHeight = 600;
    gEngineRecords.instanceLoadMask = 0xFFFFFFFF;
    gEngineRecords.visibilityMask = 0xFFFFFFFF;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::WriteInput("FUZZ.SCN", data, size);
    static Engine engine;
    Scene* scene = nullptr;
    if (engine.LoadScene(&scene, "FUZZ.SCN", Scene::kSettingNoDevice) == 0 && scene != nullptr) {
        engine.DestroyScene(scene);
    }
    return 0;
}

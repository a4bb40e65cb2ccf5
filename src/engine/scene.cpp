#include "engine/scene.h"

// The scene's instances and particle systems own the device buffers these create and release; a scene
// that holds none has nothing to do.
int Scene::CreateDeviceResources() {
    return kEngineOk;
}

int Scene::ReleaseDeviceResources() {
    return kEngineOk;
}

/*
 * Creates and destroys material libraries; a failed creation leaves null in *out, provided out
 * itself is not null.
 */
#include <new>

#include "engine/engine.h"
#include "engine/material_lib.h"

int32_t Engine::CreateMaterialLib(MaterialLib** out) {
    if (out == nullptr) {
        return kEngineError;
    }
    *out = new (std::nothrow) MaterialLib;
    if (*out == nullptr) {
        return kEngineError;
    }
    if ((*out)->Init(nullptr) != kEngineOk) {
        // A library whose Init failed is freed here, so the caller has nothing to destroy.
        delete *out;
        *out = nullptr;
        return kEngineError;
    }
    return kEngineOk;
}

int32_t Engine::DestroyMaterialLib(MaterialLib* library) {
    if (library == nullptr) {
        return kEngineOk;
    }
    library->ReleaseTextures();
    library->Destroy();
    delete library;
    return kEngineOk;
}

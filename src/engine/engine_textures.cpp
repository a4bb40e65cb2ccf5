/*
 * Allocates, fills and frees textures on behalf of callers. Outcomes are return codes, and the
 * error text is set here only for a null out pointer or a failed allocation.
 */
#include <new>

#include "engine/engine.h"
#include "engine/texture.h"

int32_t Engine::LoadTexture(Texture** out, const char* name, uint32_t code, uint32_t flags) {
    if (out == nullptr) {
        SetEngineErrorText("Invalid parameters");
        return kEngineError;
    }
    // The nothrow form returns null on failure, so running out of memory is reported through the
    // return code instead of an exception.
    auto* texture = new (std::nothrow) Texture();
    *out = texture;
    if (texture == nullptr) {
        SetEngineErrorText("Could not allocate texture");
        return kEngineError;
    }
    if (texture->LoadFile(name, 0, 0, code, flags) != kEngineOk) {
        texture->Release();
        delete texture;
        // The caller must not use it; null makes a mistaken use safe.
        *out = nullptr;
        return kEngineError;
    }
    return kEngineOk;
}

int32_t Engine::CreateTexture(Texture** out, int32_t width, int32_t height, uint32_t code, uint32_t flags) {
    if (out == nullptr) {
        SetEngineErrorText("Invalid parameters");
        return kEngineError;
    }
    auto* texture = new (std::nothrow) Texture();
    *out = texture;
    if (texture == nullptr) {
        SetEngineErrorText("Could not allocate texture");
        return kEngineError;
    }
    return texture->Create(width, height, code, flags) == kEngineOk ? kEngineOk : kEngineError;
}

// Null counts as success, so a pointer that LoadTexture set to null can be passed on.
int32_t Engine::DestroyTexture(Texture* texture) {
    if (texture != nullptr) {
        texture->Release();
        delete texture;
    }
    return kEngineOk;
}

// Bitmap fonts: the page's markers, grid and glyphs parsed, in blit and batched mode, and text drawn and
// measured with them. Pages become textures, so this target opens a device (SDL's offscreen driver and
// Mesa's software renderer, which keeps allocations until the process ends: no leak check here).
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "engine/adapter_list.h"
#include "engine/font.h"
#include "engine/gfx_device.h"
#include "engine/texture.h"
#include "support.h"

extern "C" const char* __asan_default_options() {
    return "detect_leaks=0";
}

namespace {

Texture* gTarget = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("LP_NUM_THREADS", "0", 0);
    fuzz::EnterScratchFolder();
    static AdapterInfo adapter(0);
    if (gGfxDevice.CreateDirect3D() != 0 || gGfxDevice.FillAdapterInfo(&adapter) != 0 ||
        gGfxDevice.CreateDevice(&adapter, nullptr, 64, 64, 8, GfxDevice::kDeviceWindowed, 0) != 0) {
        std::abort();
    }
    gGfxDevice.screenFormatCode = 8;
    gTarget = new Texture();
    if (gTarget->Create(64, 32, 8, Texture::kKindImage) != 0) {
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::WriteInput("FUZZ.BMP", data, size);
    for (const uint32_t flags : {0x10800u, 0x10000u, 0x20800u}) {
        Font font;
        if (font.Load("FUZZ.BMP", flags) != 0) {
            continue;
        }
        font.DrawText("Az 09~\x7f", 2, 3, gTarget);
        font.DrawText("A", -5, 30, gTarget);
        int32_t width = 0;
        int32_t height = 0;
        font.MeasureText("The Quick Brown Fox", &width, &height, 1);
        font.MeasureText("x", nullptr, &height, 0);
    }
    return 0;
}

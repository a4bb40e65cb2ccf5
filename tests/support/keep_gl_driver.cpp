#include "platform/gfx/gfx_device.h"

#include <gtest/gtest.h>

#include <cstdlib>

// Allocations that SDL's video subsystem and the OpenGL driver stack (dispatch, EGL, Mesa, LLVM) keep for the
// life of the process.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libSDL2\n"
           "leak:libGLdispatch\n"
           "leak:libEGL\n"
           "leak:libgallium\n"
           "leak:swrast_dri\n"
           "leak:libLLVM\n"
           "leak:libglapi\n";
}

namespace {

// The suites that draw get an OpenGL context without a display: SDL's offscreen driver over EGL and Mesa's
// software renderer. Set before main, so the suite's main keeps it; the environment still wins.
[[maybe_unused]] const bool kOffscreenDriver = setenv("SDL_VIDEODRIVER", "offscreen", 0) == 0;

// SDL unloads the OpenGL driver with the last OpenGL window, and the driver's allocations then lose their
// module names in the leak report. A device (with a window of its own) kept reachable for the whole run
// keeps the driver loaded, so that the suppressions can name the driver's libraries.
class KeepDriverLoaded : public testing::Environment {
public:
    void SetUp() override {
        using namespace platform::gfx;
        d3d_ = CreateDirect3D(kSdkVersion);
        ASSERT_NE(d3d_, nullptr);
        PresentParameters params;
        params.backBufferWidth = 16;
        params.backBufferHeight = 16;
        params.backBufferFormat = kFmtX8R8G8B8;
        params.swapEffect = kSwapCopy;
        params.windowed = 1;
        ASSERT_EQ(d3d_->CreateDevice(kAdapterDefault, kDevTypeHal, nullptr, 0, &params, &device_), kOk);
    }

private:
    static platform::gfx::Direct3D* d3d_;
    static platform::gfx::Device* device_;
};

platform::gfx::Direct3D* KeepDriverLoaded::d3d_ = nullptr;
platform::gfx::Device* KeepDriverLoaded::device_ = nullptr;

testing::Environment* const kKeepDriverLoaded = testing::AddGlobalTestEnvironment(new KeepDriverLoaded);

} // namespace

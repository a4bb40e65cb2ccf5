#pragma once

#include "platform/gfx/gfx_device.h"
#include "platform/gfx/gfx_image.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace gfxtest {

using namespace platform::gfx;

// A pre-transformed vertex: screen position, reciprocal w, colour, one texture coordinate (28 bytes).
struct ScreenVertex {
    float x, y, z, rhw;
    uint32_t color;
    float u, v;
};
constexpr uint32_t kScreenFvf = kFvfXyzRhw | kFvfDiffuse | kFvfTex1;

// A vertex to be transformed by the world, view and projection matrices.
struct ColorVertex {
    float x, y, z;
    uint32_t color;
};
constexpr uint32_t kColorFvf = kFvfXyz | kFvfDiffuse;

// Holds one reference and releases it when it goes, also when an assertion ends a test early.
template <typename T> class Held {
public:
    explicit Held(T* object = nullptr) : object_(object) {}
    ~Held() {
        if (object_ != nullptr) {
            object_->Release();
        }
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

    T* get() const { return object_; }
    T* operator->() const { return object_; }
    // For creating calls that hand out the reference.
    T** out() { return &object_; }

private:
    T* object_;
};

// Per-channel comparison of 0xAARRGGBB words; the alpha channel is ignored unless asked for.
inline testing::AssertionResult ColorNear(uint32_t actual, uint32_t expected, int tolerance,
                                          bool alpha = false) {
    for (int shift = 0; shift < (alpha ? 32 : 24); shift += 8) {
        int a = static_cast<int>((actual >> shift) & 0xFF);
        int e = static_cast<int>((expected >> shift) & 0xFF);
        if (std::abs(a - e) > tolerance) {
            return testing::AssertionFailure() << std::hex << "colour 0x" << actual << " is not 0x"
                                               << expected << " (tolerance " << std::dec << tolerance << ")";
        }
    }
    return testing::AssertionSuccess();
}

inline Matrix IdentityMatrix() {
    Matrix m;
    for (int i = 0; i < 4; ++i) {
        m.m[i][i] = 1.0f;
    }
    return m;
}

// A Direct3D object and a windowed device of the given back-buffer size and format with a D24X8 depth
// surface set, as the engine sets up its own.
class DeviceTest : public testing::Test {
protected:
    static constexpr uint32_t kWidth = 64;
    static constexpr uint32_t kHeight = 64;

    void SetUp() override { CreateDevice(kWidth, kHeight, kFmtX8R8G8B8); }

    void TearDown() override {
        if (depth_ != nullptr) {
            depth_->Release();
        }
        if (device_ != nullptr) {
            device_->Release();
        }
        if (d3d_ != nullptr) {
            d3d_->Release();
        }
    }

    void CreateDevice(uint32_t width, uint32_t height, Format format) {
        d3d_ = CreateDirect3D(kSdkVersion);
        ASSERT_NE(d3d_, nullptr);
        params_ = PresentParameters{};
        params_.backBufferWidth = width;
        params_.backBufferHeight = height;
        params_.backBufferFormat = format;
        params_.backBufferCount = 1;
        params_.swapEffect = kSwapCopy;
        params_.windowed = 1;
        ASSERT_EQ(d3d_->CreateDevice(kAdapterDefault, kDevTypeHal, nullptr, kCreateHardwareVertexProcessing,
                                     &params_, &device_),
                  kOk);
        ASSERT_EQ(device_->CreateDepthStencilSurface(width, height, kFmtD24X8, kMultiSampleNone, &depth_),
                  kOk);
        ASSERT_EQ(device_->SetRenderTarget(nullptr, depth_), kOk);
        device_->SetRenderState(kRsLighting, 0);
        device_->SetRenderState(kRsCullMode, kCullNone);
        device_->SetRenderState(kRsZEnable, 0);
    }

    // The render target as 0xAARRGGBB words, rows top-down.
    std::vector<uint32_t> ReadTarget() {
        Surface* target = nullptr;
        EXPECT_EQ(device_->GetRenderTarget(&target), kOk);
        std::vector<uint32_t> pixels = ReadSurface(target);
        target->Release();
        return pixels;
    }

    std::vector<uint32_t> ReadSurface(Surface* surface) {
        SurfaceDesc desc;
        surface->GetDesc(&desc);
        width_ = desc.width;
        Surface* copy = nullptr;
        EXPECT_EQ(device_->CreateImageSurface(desc.width, desc.height, desc.format, &copy), kOk);
        EXPECT_EQ(device_->CopyRects(surface, nullptr, 0, copy, nullptr), kOk);
        LockedRect locked;
        EXPECT_EQ(copy->LockRect(&locked, nullptr, kLockReadOnly), kOk);
        std::vector<uint32_t> pixels(static_cast<size_t>(desc.width) * desc.height);
        EXPECT_EQ(ConvertPixels(kFmtA8R8G8B8, pixels.data(), static_cast<int32_t>(desc.width * 4),
                                desc.format, locked.bits, locked.pitch, desc.width, desc.height),
                  kOk);
        copy->UnlockRect();
        copy->Release();
        return pixels;
    }

    uint32_t At(const std::vector<uint32_t>& pixels, uint32_t x, uint32_t y) const {
        return pixels[y * width_ + x];
    }

    VertexBuffer* MakeVertexBuffer(const void* data, size_t bytes, uint32_t fvf,
                                   uint32_t usage = kUsageWriteOnly) {
        VertexBuffer* vb = nullptr;
        EXPECT_EQ(device_->CreateVertexBuffer(static_cast<uint32_t>(bytes), usage, fvf, kPoolDefault, &vb),
                  kOk);
        uint8_t* p = nullptr;
        EXPECT_EQ(vb->Lock(0, 0, &p, 0), kOk);
        std::memcpy(p, data, bytes);
        EXPECT_EQ(vb->Unlock(), kOk);
        return vb;
    }

    template <typename Vertex>
    void Draw(PrimitiveType type, const std::vector<Vertex>& vertices, uint32_t fvf, uint32_t primitives) {
        VertexBuffer* vb = MakeVertexBuffer(vertices.data(), vertices.size() * sizeof(Vertex), fvf);
        device_->SetVertexShader(fvf);
        device_->SetStreamSource(0, vb, sizeof(Vertex));
        EXPECT_EQ(device_->DrawPrimitive(type, 0, primitives), kOk);
        device_->SetStreamSource(0, nullptr, 0);
        vb->Release();
    }

    // A screen rectangle as a triangle fan, texture coordinates 0..1 across it.
    void DrawRect(float x0, float y0, float x1, float y1, uint32_t color, float z = 0.5f) {
        std::vector<ScreenVertex> v = {{x0, y0, z, 1.0f, color, 0.0f, 0.0f},
                                       {x1, y0, z, 1.0f, color, 1.0f, 0.0f},
                                       {x1, y1, z, 1.0f, color, 1.0f, 1.0f},
                                       {x0, y1, z, 1.0f, color, 0.0f, 1.0f}};
        Draw(kPtTriangleFan, v, kScreenFvf, 2);
    }

    // A texture whose level 0 is filled with the words (0xAARRGGBB) converted into its format.
    Texture* MakeTexture(uint32_t width, uint32_t height, Format format, Pool pool,
                         const std::vector<uint32_t>& argb) {
        Texture* texture = nullptr;
        EXPECT_EQ(device_->CreateTexture(width, height, 1, 0, format, pool, &texture), kOk);
        LockedRect locked;
        EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), kOk);
        EXPECT_EQ(ConvertPixels(format, locked.bits, locked.pitch, kFmtA8R8G8B8, argb.data(),
                                static_cast<int32_t>(width * 4), width, height),
                  kOk);
        EXPECT_EQ(texture->UnlockRect(0), kOk);
        return texture;
    }

    void UsePointSampling(uint32_t stage) {
        device_->SetTextureStageState(stage, kTssMinFilter, kTexfPoint);
        device_->SetTextureStageState(stage, kTssMagFilter, kTexfPoint);
        device_->SetTextureStageState(stage, kTssMipFilter, kTexfNone);
    }

    Direct3D* d3d_ = nullptr;
    Device* device_ = nullptr;
    Surface* depth_ = nullptr;
    PresentParameters params_;
    uint32_t width_ = kWidth;
};

} // namespace gfxtest

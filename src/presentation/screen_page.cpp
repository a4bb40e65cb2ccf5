/*
 * Keeps one square or lent texture as a page and shows it as a full frame. Make creates a page and
 * Borrow takes over a lent one; both first call Free, so a page object holds at most one texture,
 * and both start with a black picture. Copy and Black then change the page, and Show either calls
 * the lender's function or draws the page on a screen quad and presents it. page_ being null is
 * the mark of no page.
 */
#include "presentation/screen_page.h"

#include "engine/engine_error.h"
#include "engine/gfx_device.h"
#include "engine/polygon2d.h"
#include "engine/texture.h"
#include "presentation/vidman.h"

namespace {

// The engine format code of 32-bit pixels, for a device that names no screen format.
constexpr uint32_t kFormat32 = 8;
constexpr uint32_t kOpaqueBlack = 0xFF000000;
constexpr uint32_t kPageWhite = 0xFFFFFFFF;

} // namespace

ScreenPage::~ScreenPage() {
    Free();
}

bool ScreenPage::Make(int32_t side) {
    Free();
    if (!gVidMan.HasDevice() || side <= 0) {
        return false;
    }
    uint32_t code = static_cast<uint32_t>(gGfxDevice.screenFormatCode);
    if (code == 0) {
        code = kFormat32;
    }
    page_ = new Texture();
    // A texture that could not be created is deleted at once, so page_ is non-null only for a
    // usable page.
    if (page_->Create(side, side, code, Texture::kKindSystem) != kEngineOk) {
        delete page_;
        page_ = nullptr;
        return false;
    }
    side_ = side;
    shows_ = 0;
    bitmap_.texture = page_;
    Black(0, 0, side, side);
    return true;
}

bool ScreenPage::Borrow(Texture* bitmap, void (*show)()) {
    Free();
    if (bitmap == nullptr || !gVidMan.HasDevice()) {
        return false;
    }
    page_ = bitmap;
    bitmap_.texture = page_;
    borrowed_ = true;
    show_ = show;
    side_ = bitmap->width;
    shows_ = 0;
    Black(0, 0, bitmap->width, bitmap->height);
    return true;
}

void ScreenPage::Free() {
    // The quad was created with the address of bitmap_, so it goes before the texture that bitmap_
    // names.
    if (quad_ != nullptr) {
        Polygon2D::Destroy(quad_);
        quad_ = nullptr;
    }
    if (borrowed_) {
        gGfxDevice.UnbindTexture(&bitmap_);
        bitmap_.texture = nullptr;
        // Clearing page_ here makes the next block skip a borrowed texture, which is therefore let
        // go but not deleted.
        page_ = nullptr;
        borrowed_ = false;
        show_ = nullptr;
    }
    if (page_ != nullptr) {
        // The device must drop its binding while bitmap_ still names the texture and before the
        // texture is deleted.
        gGfxDevice.UnbindTexture(&bitmap_);
        bitmap_.texture = nullptr;
        page_->Release();
        delete page_;
        page_ = nullptr;
    }
    side_ = 0;
}

uint32_t ScreenPage::FormatCode() const {
    return page_ != nullptr ? page_->format : kFormat32;
}

void ScreenPage::Copy(Texture* picture, int32_t x, int32_t y, int32_t width, int32_t height, int32_t key) {
    if (picture == nullptr || page_ == nullptr || width <= 0 || height <= 0) {
        return;
    }
    BlitRect copy;
    copy.dest = page_;
    copy.destX = x;
    copy.destY = y;
    copy.width = width;
    copy.height = height;
    copy.key = key;
    // The blit is called on the source; the page is named as the destination inside the request.
    picture->BlitFrom(copy);
}

void ScreenPage::Black(int32_t x, int32_t y, int32_t width, int32_t height) {
    if (page_ != nullptr && width > 0 && height > 0) {
        page_->FillRect(::FillRect{x, y, width, height, kOpaqueBlack});
    }
}

void ScreenPage::Show(int32_t areaWidth, int32_t areaHeight) {
    if (page_ == nullptr || !gVidMan.HasDevice() || side_ <= 0) {
        return;
    }
    if (show_ != nullptr) {
        show_();
        ++shows_;
        return;
    }
    // Made on the first Show and reused until Free. When it cannot be made, the frame is neither
    // presented nor counted.
    if (quad_ == nullptr) {
        Polygon2D::Create(&quad_, 2, &bitmap_, 0, 0);
        if (quad_ == nullptr) {
            return;
        }
    }
    const auto w = static_cast<float>(gGfxDevice.screenWidth);
    const auto h = static_cast<float>(gGfxDevice.screenHeight);
    // From the first texel's centre to the last one's, so that filtering never reaches past the area.
    const auto side = static_cast<float>(side_);
    const float u0 = 0.5f / side;
    const float v0 = 0.5f / side;
    // With a side of 1024 and an area 800 wide, u runs from 0.5 / 1024 to 799.5 / 1024, about
    // 0.0005 to 0.781.
    const float u1 = (static_cast<float>(areaWidth) - 0.5f) / side;
    const float v1 = (static_cast<float>(areaHeight) - 0.5f) / side;
    quad_->SetVertex(0, 0.0f, 0.0f, 0.0f, u0, v0, kPageWhite);
    quad_->SetVertex(1, 0.0f, h, 0.0f, u0, v1, kPageWhite);
    quad_->SetVertex(2, w, h, 0.0f, u1, v1, kPageWhite);
    quad_->SetVertex(3, w, 0.0f, 0.0f, u1, v0, kPageWhite);
    quad_->Draw(nullptr);
    gVidMan.PresentFrame(0);
    ++shows_;
}

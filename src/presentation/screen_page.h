#pragma once

#include <cstdint>

#include "engine/bitmap2d.h"

struct Polygon2D;
struct Texture;

// A picture the size of a page, built with the engine's 2D copies and fills (and blit-mode text) and shown
// as a whole frame: the page's area scaled over the whole screen, then presented. The loading screen, the
// movies and the still pictures are shown through one: the menus' bitmap that the program lends (Borrow),
// else a page of its own (Make). Main thread only; needs the device.
class ScreenPage {
public:
    ScreenPage() = default;
    ~ScreenPage();
    ScreenPage(const ScreenPage&) = delete;
    ScreenPage& operator=(const ScreenPage&) = delete;

    // A black page of side x side pixels (a power of two) in the screen's format: false without a device
    // or when it cannot be made.
    bool Make(int32_t side);
    // The menus' bitmap as the page, never freed here: shown by their function (one whole frame), or with
    // a null function like a page of its own. False for a null bitmap.
    bool Borrow(Texture* bitmap, void (*show)());
    bool Borrowed() const { return borrowed_; }
    // Frees the page (nothing when there is none; a borrowed one is only let go).
    void Free();
    bool Ready() const { return page_ != nullptr; }
    // The page, to copy or draw into; null when there is none.
    Texture* Target() const { return page_; }
    uint32_t FormatCode() const;

    // Copies the top-left width x height of the picture to (x, y) of the page (key -1: every pixel).
    void Copy(Texture* picture, int32_t x, int32_t y, int32_t width, int32_t height, int32_t key);
    // Fills a rectangle of the page with black.
    void Black(int32_t x, int32_t y, int32_t width, int32_t height);
    // The page's top-left area x area scaled over the screen, and the frame presented (a borrowed page:
    // the area its owner shows).
    void Show(int32_t areaWidth, int32_t areaHeight);
    // Frames shown since the page was made.
    int32_t Shows() const { return shows_; }

private:
    Texture* page_ = nullptr;
    Bitmap2D bitmap_; // names the page for the screen quad; the page stays ours
    Polygon2D* quad_ = nullptr;
    int32_t side_ = 0;
    int32_t shows_ = 0;
    bool borrowed_ = false;
    void (*show_)() = nullptr; // the owner's show of a borrowed page, when it has one
};

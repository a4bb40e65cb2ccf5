/*
 * Keeps the loaded fonts in a doubly linked list on gGfxDevice and reaches them by name. LoadFont
 * returns a font already listed under the name or loads one and adds it at the end; FreeFont
 * unlinks and deletes it. The style, scale, draw and measure calls look the font up each time, and
 * an unknown name makes them do nothing.
 */
#include <cctype>
#include <cstring>
#include <string>

#include "engine/engine.h"
#include "engine/engine_error.h"
#include "engine/font.h"
#include "engine/gfx_device.h"

namespace {

bool IsRegistered(const Font* font) {
    for (const Font* f = gGfxDevice.fontList; f != nullptr; f = f->next) {
        if (f == font) {
            return true;
        }
    }
    return false;
}

} // namespace

int32_t Engine::LoadFont(Font** out, const char* name, uint32_t flags) {
    // The key is the name in upper case without its last extension: "small.v2.tga" becomes
    // "SMALL.V2". A null name gives an empty key.
    std::string key = name != nullptr ? name : "";
    for (char& c : key) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    if (const size_t dot = key.rfind('.'); dot != std::string::npos) {
        key.resize(dot);
    }
    if (Font* found = FindFont(key.c_str()); found != nullptr) {
        if (out != nullptr) {
            *out = found;
        }
        return kEngineOk;
    }
    auto* font = new Font();
    // The font joins the list only after a successful load, so a failed one can simply be deleted.
    if (font->Load(name, flags) != kEngineOk) {
        delete font;
        return kEngineError;
    }
    // link points at the pointer to be filled, the list head or the last font's next, so an empty
    // list needs no separate case.
    Font** link = &gGfxDevice.fontList;
    Font* last = nullptr;
    while (*link != nullptr) {
        last = *link;
        link = &last->next;
    }
    *link = font;
    font->previous = last;
    font->next = nullptr;
    if (out != nullptr) {
        *out = font;
    }
    return kEngineOk;
}

void Engine::FreeFont(Font* font) {
    // The pointer is only compared with the listed fonts, so one that is not on the list is
    // ignored without being read.
    if (font == nullptr || !IsRegistered(font)) {
        return;
    }
    if (font->previous != nullptr) {
        font->previous->next = font->next;
    } else {
        gGfxDevice.fontList = font->next;
    }
    if (font->next != nullptr) {
        font->next->previous = font->previous;
    }
    font->Release();
    delete font;
}

Font* Engine::FindFont(const char* name) const {
    if (name == nullptr) {
        return nullptr;
    }
    for (Font* font = gGfxDevice.fontList; font != nullptr; font = font->next) {
        // The comparison is case-sensitive and nothing is converted here; LoadFont passes its
        // upper-cased key.
        if (std::strcmp(font->name, name) == 0) {
            return font;
        }
    }
    return nullptr;
}

void Engine::SetFontStyle(const char* name, uint32_t colour, uint32_t style1, uint32_t style2,
                          uint32_t blendWord, int32_t levelCode) {
    if (Font* font = FindFont(name); font != nullptr) {
        font->SetColor(colour);
        font->SetStyle(style1, style2);
        font->SetBlend(blendWord, levelCode);
    }
}

void Engine::SetFontScale(const char* name, float xScale, float yScale) {
    if (Font* font = FindFont(name); font != nullptr) {
        font->SetScale(xScale, yScale);
    }
}

void Engine::DrawFontText(const char* name, const char* text, int32_t x, int32_t y, Texture* target) {
    if (Font* font = FindFont(name); font != nullptr) {
        font->DrawText(text, x, y, target);
    }
}

int32_t Engine::MeasureFontText(const char* name, const char* text, int32_t* width, int32_t* height) {
    const Font* font = FindFont(name);
    // For an unknown font width and height are left unwritten.
    return font != nullptr ? font->MeasureText(text, width, height, 0) : 0;
}

#include "engine/material.h"

#include "engine/bitmap2d.h"

Bitmap2D* Material::GetStageBitmap(int32_t frame, int32_t stage) const {
    if (stage < 0 || stage >= StageCount()) {
        return nullptr;
    }
    const MaterialStage& s = stages[static_cast<size_t>(stage)];
    if (s.bitmaps == nullptr || s.frameCount < 2 || frame == -1) {
        return s.bitmaps;
    }
    const int64_t length = static_cast<int64_t>(s.frameList.size());
    int64_t f = frame < 0 ? -static_cast<int64_t>(frame) : frame;
    if (f >= length) {
        f -= length;
    }
    if (f < 0 || f >= length) {
        return s.bitmaps;
    }
    const int32_t index = s.frameList[static_cast<size_t>(f)];
    // The array holds as many bitmaps as its first record counts.
    if (index < 0 || index >= s.bitmaps->frameCount) {
        return s.bitmaps;
    }
    return &s.bitmaps[index];
}

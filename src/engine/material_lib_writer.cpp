/*
 * Serialises a material library into one block and appends it to a file. AppendToFile builds the
 * whole block in memory first, counting the materials and then writing each with its stages
 * through the small helpers, and opens the file only once the bytes are complete. The order of the
 * calls is the layout, so a reader must take the fields in the same sequence.
 */
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/byte_io.h"
#include "engine/material.h"
#include "engine/material_lib.h"
#include "platform/files.h"

namespace {

constexpr size_t kWrittenNameField = 32;

void PutName(ByteWriter& out, const char* name) {
    // Zero filling gives the field its closing NUL, since at most 31 characters are copied, and
    // makes the bytes after a short name zero.
    char field[kWrittenNameField] = {};
    std::strncpy(field, name, kWrittenNameField - 1);
    out.Bytes(field, kWrittenNameField);
}

void PutColour(ByteWriter& out, const float (&colour)[4]) {
    for (float channel : colour) {
        out.F32(channel);
    }
}

// The code of an alpha reference (MaterialStage::SetAlphaLevel), for the colour word's top byte.
uint32_t AlphaCode(int32_t level) {
    switch (level) {
    case 127:
        return 1;
    case 63:
        return 2;
    case 0:
        return 3;
    default:
        return 0;
    }
}

} // namespace

int MaterialLib::AppendToFile(const char* path) const {
    std::vector<uint8_t> bytes;
    ByteWriter out(bytes);
    uint32_t count = 0;
    for (const Material* m = firstMaterial; m != nullptr; m = m->next) {
        ++count;
    }
    out.U32(count);
    for (const Material* m = firstMaterial; m != nullptr; m = m->next) {
        PutName(out, m->name);
        out.U32(m->flags);
        PutColour(out, m->ambient);
        PutColour(out, m->diffuse);
        PutColour(out, m->specular);
        PutColour(out, m->emissive);
        out.U32(m->BlendWord());
        out.F32(m->power);
        out.U32(static_cast<uint32_t>(m->StageCount()));
        for (int32_t k = 0; k < m->StageCount(); ++k) {
            const MaterialStage& stage = m->stages[static_cast<size_t>(k)];
            PutName(out, stage.name);
            out.U32(stage.flags);
            out.I32(stage.mipLevelsMinusOne);
            out.I32(stage.frameCount);
            // A single-frame stage stores no frame list, playback mode or frame time; the frame
            // count just written tells a reader whether they follow.
            if (stage.frameCount > 1) {
                out.I32(stage.FrameListLength());
                for (int32_t frame : stage.frameList) {
                    out.I32(frame);
                }
                out.U32(stage.playbackMode);
                out.F32(stage.frameTime);
            }
            out.U32(stage.type);
            out.I32(stage.colorOp);
            // The factor's byte back as the percentage it was made from (255 is 100 %).
            out.I32(static_cast<int32_t>(((stage.factor & 0xFF) * 100 + 254) / 255));
            out.I32(stage.texCoordSet);
            out.I32(stage.pair1[0]);
            out.I32(stage.pair1[1]);
            out.F32(stage.pair2[0]);
            out.F32(stage.pair2[1]);
            // Colour 0xFF8040 with alpha level 63 is written as 0x02FF8040.
            out.U32((stage.color & 0xFFFFFF) | (AlphaCode(stage.alphaLevel) << 24));
        }
    }
    std::FILE* file = platform::OpenFile(path, "ab");
    if (file == nullptr) {
        return kEngineError;
    }
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Closing flushes buffered bytes and can fail too, so both results count; as its own statement
    // it also runs after a short write.
    const bool closed = std::fclose(file) == 0;
    return written && closed ? kEngineOk : kEngineError;
}

#pragma once

#include <cstdint>
#include <string>

// The texture side of materials: the bodies of Material::LoadTextures, Material::LoadStageFrames,
// Material::ReleaseTextures and of MaterialLib::FindTexture, StripExtension, LoadTextures and
// ReleaseTextures (declared with the records). Stages load their bitmaps into arrays (one bitmap per
// animation frame) that the library's bitmap list owns and that stages naming the same file share; a
// dynamic reflection stage renders into its bitmap through a reflection mapper of the current scene.

// The file of frame `frame` of a stage of `count` frames: the name split at its last '.' into base and
// extension (".BMP" when there is no '.'), then "%s%s" for a single frame, else "%s%.2d%s". FLAG.TGA with
// three frames gives FLAG00.TGA to FLAG02.TGA; FLAG gives FLAG00.BMP to FLAG02.BMP.
std::string StageFrameFileName(const char* name, int32_t frame, int32_t count);

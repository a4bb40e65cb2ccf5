#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "lib/images.h"

// The file sets the engine's texture loader asks for: MIP chains (one file per level) and numbered animation
// frames.
namespace tools {

// A file to write or pack: its name (no folder) and its bytes.
struct NamedFile {
    std::string name;
    std::vector<uint8_t> bytes;
};

// How pictures are stored: by the name's extension, ".TGA" (any case) as TGA of tgaBits, anything else as
// BMP of bmpFormat.
struct ImageEncoding {
    BmpFormat bmpFormat = BmpFormat::k24;
    int tgaBits = 32;
};
std::vector<uint8_t> EncodeImageFile(const std::string& name, const Image& image,
                                     const ImageEncoding& encoding = {});

// The file of MIP level `level` of picture file `name`: level 0 is the name itself; level i >= 1 is
// "%s_MIP%.2d%s" with the name split at its last '.' into base and extension (a name without '.' is all
// extension and an empty base). NAME.BMP level 2 is NAME_MIP02.BMP.
std::string MipLevelFileName(const std::string& name, int level);

// The file of frame `frame` of a stage with `count` frames: the name split at its last '.' into base and
// extension (".BMP" when there is no '.'); "%s%s" for a single frame, else "%s%.2d%s". FLAG.TGA with 3
// frames gives FLAG00.TGA, FLAG01.TGA, FLAG02.TGA; FLAG gives FLAG00.BMP ...
std::string FrameFileName(const std::string& name, int frame, int count);

// Halves a picture with a box filter: each side halved (at least 1), each pixel the rounded average of the
// 2 x 2 block at twice its position, or of the part of it that lies inside a side of 1. Every channel is
// averaged, alpha included.
Image HalveImage(const Image& image);

// Level 0 and levels 1 .. levels - 1, each half the size of the one before, named by MipLevelFileName.
// Fewer than 1 level gives nothing.
std::vector<NamedFile> EncodeMipChain(const std::string& name, const Image& level0, int levels,
                                      const ImageEncoding& encoding = {});
// One file per frame, named by FrameFileName with the frame count.
std::vector<NamedFile> EncodeFrameSet(const std::string& name, const std::vector<Image>& frames,
                                      const ImageEncoding& encoding = {});

// Writes every file into a native folder (which must exist). False at the first failure, with the reason in
// error when given.
bool WriteNamedFiles(const std::string& folder, const std::vector<NamedFile>& files,
                     std::string* error = nullptr);

} // namespace tools

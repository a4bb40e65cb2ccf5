/*
 * Turns pictures into named, encoded files in memory and writes such lists to a folder. A MIP
 * chain shrinks one picture again and again, while a frame set encodes separate pictures in order.
 * Both get each name from a naming function here and their bytes from EncodeImageFile, which picks
 * TGA or BMP by extension. Nothing reaches the disk until WriteNamedFiles runs.
 */
#include "lib/image_sets.h"

#include <cstdio>

namespace tools {
namespace {

bool EndsWithTga(const std::string& name) {
    // Without this guard a name shorter than four characters would make substr start out of range
    // and throw.
    if (name.size() < 4) {
        return false;
    }
    const std::string tail = name.substr(name.size() - 4);
    return tail[0] == '.' && (tail[1] == 'T' || tail[1] == 't') && (tail[2] == 'G' || tail[2] == 'g') &&
           (tail[3] == 'A' || tail[3] == 'a');
}

std::string Numbered(const std::string& base, int number, const std::string& extension, const char* format) {
    char digits[32];
    // The precision .2 sets a minimum of two digits, so 7 gives 07 and 100 stays 100. The format
    // must take exactly one int.
    std::snprintf(digits, sizeof digits, format, number);
    return base + digits + extension;
}

} // namespace

std::vector<uint8_t> EncodeImageFile(const std::string& name, const Image& image,
                                     const ImageEncoding& encoding) {
    return EndsWithTga(name) ? EncodeTga(image, encoding.tgaBits) : EncodeBmp(image, encoding.bmpFormat);
}

std::string MipLevelFileName(const std::string& name, int level) {
    if (level == 0) {
        return name;
    }
    const size_t dot = name.rfind('.');
    const std::string base = dot == std::string::npos ? std::string() : name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? name : name.substr(dot);
    return Numbered(base, level, extension, "_MIP%.2d");
}

std::string FrameFileName(const std::string& name, int frame, int count) {
    const size_t dot = name.rfind('.');
    const std::string base = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string(".BMP") : name.substr(dot);
    if (count == 1) {
        return base + extension;
    }
    return Numbered(base, frame, extension, "%.2d");
}

Image HalveImage(const Image& image) {
    // An odd side rounds down, so a width of 5 gives 2 and the last source column is left out.
    const int32_t width = image.width > 1 ? image.width / 2 : 1;
    const int32_t height = image.height > 1 ? image.height / 2 : 1;
    Image half(width, height, 0);
    if (image.width <= 0 || image.height <= 0) {
        return half;
    }
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            uint32_t sums[4] = {0, 0, 0, 0};
            uint32_t count = 0;
            for (int32_t dy = 0; dy < 2; ++dy) {
                for (int32_t dx = 0; dx < 2; ++dx) {
                    const int32_t sx = 2 * x + dx;
                    const int32_t sy = 2 * y + dy;
                    // This skips pixels only where a side is 1: a 1 x 4 picture gives 1 x 2, each
                    // pixel averaging two. The first pixel of a block is always inside, so count
                    // is never 0.
                    if (sx >= image.width || sy >= image.height) {
                        continue;
                    }
                    const uint32_t pixel = image.At(sx, sy);
                    for (int channel = 0; channel < 4; ++channel) {
                        sums[channel] += (pixel >> (8 * channel)) & 0xFF;
                    }
                    ++count;
                }
            }
            uint32_t out = 0;
            for (int channel = 0; channel < 4; ++channel) {
                // Adding half the count rounds to nearest: a sum of 7 over 4 pixels gives (7 + 2)
                // / 4 = 2. The result stays within 255, so no channel spills into the next.
                out |= ((sums[channel] + count / 2) / count) << (8 * channel);
            }
            half.At(x, y) = out;
        }
    }
    return half;
}

std::vector<NamedFile> EncodeMipChain(const std::string& name, const Image& level0, int levels,
                                      const ImageEncoding& encoding) {
    std::vector<NamedFile> files;
    Image level = level0;
    for (int i = 0; i < levels; ++i) {
        if (i > 0) {
            // Each level comes from the one before, so 8 x 4 gives 4 x 2, then 2 x 1, then 1 x 1,
            // which repeats if more levels are asked for.
            level = HalveImage(level);
        }
        files.push_back({MipLevelFileName(name, i), EncodeImageFile(name, level, encoding)});
    }
    return files;
}

std::vector<NamedFile> EncodeFrameSet(const std::string& name, const std::vector<Image>& frames,
                                      const ImageEncoding& encoding) {
    std::vector<NamedFile> files;
    const int count = static_cast<int>(frames.size());
    for (int j = 0; j < count; ++j) {
        // Encoding goes by the finished frame name, which has its .BMP added when the given name
        // had no extension.
        const std::string frameName = FrameFileName(name, j, count);
        files.push_back({frameName, EncodeImageFile(frameName, frames[static_cast<size_t>(j)], encoding)});
    }
    return files;
}

bool WriteNamedFiles(const std::string& folder, const std::vector<NamedFile>& files, std::string* error) {
    for (const NamedFile& file : files) {
        // Files written before a failure stay in the folder.
        if (!WriteFileBytes(folder + "/" + file.name, file.bytes, error)) {
            return false;
        }
    }
    return true;
}

} // namespace tools

#include "engine/screenshot.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/byte_io.h"
#include "core/text_file.h"
#include "engine/engine_error.h"
#include "engine/texture.h"
#include "platform/files.h"

int32_t gScreenshotCounter = 0;

namespace {

// Names longer than this are refused: the file class escapes names into 1024 bytes and would cut them.
constexpr size_t kMaxNameLength = 767;

void SetError(const char* format, const std::string& name) {
    char text[EngineErrorRecord::kTextSize];
    std::snprintf(text, sizeof text, format, name.c_str());
    SetEngineErrorText(text);
}

// The system name as the file system sees it (mapped as the file class does).
bool OnDisk(const std::string& name) {
    return FileNameExists(name.c_str());
}

bool RenameOnDisk(const std::string& from, const std::string& to) {
    const std::string nativeFrom = FileSystemPath(from.c_str());
    const std::string nativeTo = FileSystemPath(to.c_str());
    return !nativeFrom.empty() && !nativeTo.empty() &&
           platform::RenameFile(nativeFrom.c_str(), nativeTo.c_str());
}

// The next name of the counter that is not on disk; empty when kScreenshotMaxTries names were taken. The
// counter moves past every name tried.
std::string NextFreeName(const char* folder, std::string& lastTried) {
    for (int32_t attempt = 0; attempt < kScreenshotMaxTries; ++attempt) {
        char number[32];
        std::snprintf(number, sizeof number, "GRAB_%.3d.BMP", gScreenshotCounter);
        ++gScreenshotCounter;
        lastTried = std::string(folder != nullptr ? folder : "") + number;
        if (lastTried.size() > kMaxNameLength) {
            return std::string();
        }
        if (!OnDisk(lastTried)) {
            return lastTried;
        }
    }
    return std::string();
}

// A file written under a temporary name, removed unless Commit renamed it to its final name.
class PendingFile {
public:
    explicit PendingFile(std::string finalName)
        : finalName_(std::move(finalName)), tempName_(finalName_ + ".tmp") {}
    ~PendingFile() {
        file_.Close();
        if (!committed_) {
            RemoveFile(tempName_.c_str());
        }
    }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    bool Open() { return file_.OpenWrite(tempName_.c_str(), 0, 0, false); }
    bool Write(const void* bytes, size_t count) {
        return count == 0 || file_.Write(bytes, static_cast<int>(count)) == static_cast<int>(count);
    }
    bool Commit() {
        if (!file_.Close() || OnDisk(finalName_) || !RenameOnDisk(tempName_, finalName_)) {
            return false;
        }
        committed_ = true;
        return true;
    }

private:
    TextFile file_;
    std::string finalName_;
    std::string tempName_;
    bool committed_ = false;
};

// Holds a temporary texture's surfaces until it goes.
struct TempTexture {
    Texture texture;
    ~TempTexture() { texture.Release(); }
};

} // namespace

void WriteScreenshotHeaders(uint8_t (&out)[kScreenshotHeaderSize], int32_t width, int32_t height) {
    const int64_t fileSize = kScreenshotHeaderSize + static_cast<int64_t>(height) * ScreenshotRowSize(width);
    ByteWriter header(out, sizeof out);
    // File header.
    header.U16(0x4D42); // "BM"
    header.U32(static_cast<uint32_t>(fileSize));
    header.U32(0); // reserved
    header.U32(static_cast<uint32_t>(kScreenshotHeaderSize));
    // Information header: bottom-up rows of 24-bit pixels, uncompressed.
    header.U32(40);
    header.I32(width);
    header.I32(height);
    header.U16(1);  // planes
    header.U16(24); // bits per pixel
    header.U32(0);  // compression
    header.U32(0);  // image size
    header.U32(3700);
    header.U32(3700);
    header.PadTo(sizeof out); // colours used and important
}

bool ConvertScreenshotRow(uint32_t code, const uint8_t* pixels, int32_t width, uint8_t* out) {
    for (int32_t i = 0; i < width; ++i, out += 3) {
        if (code == 5 || code == 6) {
            const uint32_t w = LoadU16LE(pixels + static_cast<ptrdiff_t>(i) * 2);
            out[0] = static_cast<uint8_t>((w & 0x1F) << 3);
            out[1] = static_cast<uint8_t>(code == 5 ? (w >> 2) & 0xF8 : (w >> 3) & 0xFC);
            out[2] = static_cast<uint8_t>(code == 5 ? (w >> 7) & 0xF8 : (w >> 8) & 0xF8);
        } else if (code == 7 || code == 8) {
            std::memcpy(out, pixels + static_cast<ptrdiff_t>(i) * 4, 3);
        } else {
            return false;
        }
    }
    return true;
}

int Texture::SaveScreenshot(int32_t x, int32_t y, int32_t rectWidth, int32_t rectHeight, const char* folder) {
    std::string name;
    const std::string chosen = NextFreeName(folder, name);
    if (chosen.empty()) {
        SetError("Error opening bitmap file %s", name);
        return kEngineError;
    }
    PendingFile file(chosen);
    if (!file.Open()) {
        SetError("Error opening bitmap file %s", chosen);
        return kEngineError;
    }
    uint8_t headers[kScreenshotHeaderSize];
    WriteScreenshotHeaders(headers, rectWidth, rectHeight);
    if (!file.Write(headers, sizeof headers)) {
        SetError("Error writing bitmap file %s", chosen);
        return kEngineError;
    }

    // Pixels kept in 32 bits for code 7 as for code 8; 16 bits for codes 5 and 6.
    const bool supported = format >= 5 && format <= 8;
    TempTexture temp;
    if (!supported || rectWidth <= 0 || rectHeight <= 0 || rectWidth > kScreenshotMaxSide ||
        rectHeight > kScreenshotMaxSide ||
        temp.texture.Create(rectWidth, rectHeight, format, kKindImage | kFlagNoAlpha) != kEngineOk) {
        SetEngineErrorText("Error allocating temp surface memory");
        return kEngineError;
    }
    BlitRect copy;
    copy.sourceX = x;
    copy.sourceY = y;
    copy.dest = &temp.texture;
    copy.width = rectWidth;
    copy.height = rectHeight;
    copy.key = -2;
    if (BlitFrom(copy) != kEngineOk) {
        // The device copy wants equal formats; a source with alpha (A8R8G8B8, A1R5G5B5) differs from the
        // opaque temporary only in the unused bits, which a plain pixel copy moves as they are.
        copy.key = -1;
        BlitFrom(copy);
    }

    const auto* bits = static_cast<const uint8_t*>(temp.texture.Lock(kFlagReadOnly, 0));
    const int32_t bytes = format == 5 || format == 6 ? 2 : 4;
    if (bits == nullptr || temp.texture.pitch < rectWidth * bytes) {
        if (bits != nullptr) {
            temp.texture.Unlock(kFlagReadOnly, 0);
        }
        SetEngineErrorText("Error allocating temp surface memory");
        return kEngineError;
    }
    const auto rowSize = static_cast<size_t>(ScreenshotRowSize(rectWidth));
    std::vector<uint8_t> row(rowSize, 0);
    bool written = true;
    for (int32_t r = rectHeight - 1; r >= 0 && written; --r) {
        ConvertScreenshotRow(format, bits + static_cast<ptrdiff_t>(r) * temp.texture.pitch, rectWidth,
                             row.data());
        written = file.Write(row.data(), rowSize);
    }
    temp.texture.Unlock(kFlagReadOnly, 0);
    if (!written || !file.Commit()) {
        SetError("Error writing bitmap file %s", chosen);
        return kEngineError;
    }
    return kEngineOk;
}

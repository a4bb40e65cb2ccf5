#include "engine/screenshot.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "core/text_file.h"
#include "engine/engine_error.h"
#include "engine/texture.h"
#include "platform/files.h"

int32_t gScreenshotCounter = 0;

namespace {

// Names longer than this are refused: the file class escapes names into 1024 bytes and would cut them.
constexpr size_t kMaxNameLength = 767;

void PutU16(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

void PutU32(uint8_t* at, uint32_t value) {
    PutU16(at, value & 0xFFFF);
    PutU16(at + 2, value >> 16);
}

void SetError(const char* format, const std::string& name) {
    char text[EngineErrorRecord::kTextSize];
    std::snprintf(text, sizeof text, format, name.c_str());
    SetEngineErrorText(text);
}

// The system name as the file system sees it (escaped once, as the file class does).
bool OnDisk(const std::string& name) {
    char escaped[1024];
    return EscapeFileName(name.c_str(), escaped, sizeof escaped) && platform::FileExists(escaped);
}

bool RenameOnDisk(const std::string& from, const std::string& to) {
    char escapedFrom[1024];
    char escapedTo[1024];
    return EscapeFileName(from.c_str(), escapedFrom, sizeof escapedFrom) &&
           EscapeFileName(to.c_str(), escapedTo, sizeof escapedTo) &&
           platform::RenameFile(escapedFrom, escapedTo);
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
    std::memset(out, 0, sizeof out);
    const int64_t fileSize = kScreenshotHeaderSize + static_cast<int64_t>(height) * ScreenshotRowSize(width);
    PutU16(out + 0, 0x4D42);
    PutU32(out + 2, static_cast<uint32_t>(fileSize));
    PutU32(out + 10, kScreenshotHeaderSize);
    PutU32(out + 14, 40);
    PutU32(out + 18, static_cast<uint32_t>(width));
    PutU32(out + 22, static_cast<uint32_t>(height));
    PutU16(out + 26, 1);
    PutU16(out + 28, 24);
    PutU32(out + 38, 3700);
    PutU32(out + 42, 3700);
}

bool ConvertScreenshotRow(uint32_t code, const uint8_t* pixels, int32_t width, uint8_t* out) {
    for (int32_t i = 0; i < width; ++i, out += 3) {
        if (code == 5 || code == 6) {
            const uint32_t w = static_cast<uint32_t>(pixels[i * 2]) | static_cast<uint32_t>(pixels[i * 2 + 1])
                                                                          << 8;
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

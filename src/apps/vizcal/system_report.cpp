/*
 * Builds the machine's report as label and value lines and reads the triangle rates back out of an
 * earlier one. Open starts a temporary file, the write methods append to it, and Close moves it to
 * the final name. ReadMeasured reads the final name, so while a new report is open it still sees
 * the previous one. The text and rounding helpers touch no state.
 */
#include "apps/vizcal/system_report.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>

#include "core/text_file.h"

namespace vizcal {

bool SystemReport::Open(const char* folder) {
    // A report still open is ended first, while path_ and temporary_ still hold its names.
    Close();
    path_ = std::string(folder != nullptr ? folder : "") + kFileName;
    temporary_ = path_ + ".tmp";
    // The configuration's folders are system paths (backslashes, any case), mapped as the file functions map
    // them.
    file_ = std::fopen(FileSystemPath(temporary_.c_str()).c_str(), "w");
    return file_ != nullptr;
}

void SystemReport::Close() {
    if (file_ == nullptr) {
        return;
    }
    // The error flag must be read before fclose ends the stream. fclose can fail too, as it writes
    // out what is still buffered; either failure skips ReplaceFile, so the previous report stays.
    const bool written = std::ferror(file_) == 0;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!written || !closed || !ReplaceFile(temporary_.c_str(), path_.c_str())) {
        RemoveFile(temporary_.c_str());
    }
}

void SystemReport::WriteLine(const char* label, const char* value) {
    if (file_ != nullptr) {
        std::fprintf(file_, "%s %s\n", label, value);
        // Each line is on the disk once written: a run that ends badly leaves what it found.
        std::fflush(file_);
    }
}

void SystemReport::WriteVideoRam(const char* label, uint64_t bytes) {
    if (file_ != nullptr) {
        std::fprintf(file_, "%s %d MBytes\n", label, RoundedMegabytes(bytes));
        std::fflush(file_);
    }
}

SystemReport::Measured SystemReport::ReadMeasured(const char* folder) {
    Measured measured;
    const std::string path = std::string(folder != nullptr ? folder : "") + kFileName;
    std::ifstream in(FileSystemPath(path.c_str()));
    constexpr const char* kRateLabelEnd = " Triangle Rate: ";
    std::string line;
    while (std::getline(in, line)) {
        const size_t labelEnd = line.find(kRateLabelEnd);
        // A colon before the match means the phrase stands in another line's value, not in its
        // label.
        if (labelEnd == std::string::npos || line.find(':') < labelEnd) {
            continue;
        }
        measured.rateLines.push_back(line);
        // The levels are measured from the highest down until one is fast enough; those below stay "N/A".
        double millions = 0.0;
        // "N/A" does not parse, so the last level with a number wins. Below 4294 the product fits
        // 32 bits: 12.3 gives 12300000.
        if (std::sscanf(line.c_str() + labelEnd + std::strlen(kRateLabelEnd), "%lf", &millions) == 1 &&
            millions > 0.0 && millions < 4294.0) {
            measured.settledRate = static_cast<uint32_t>(std::lround(millions * 1000000.0));
        }
    }
    return measured;
}

std::string SystemReport::ProcessorText(const char* name, int32_t clockMhz) {
    char text[96];
    if (clockMhz < 1000) {
        std::snprintf(text, sizeof text, "%s %d MHz", name, clockMhz);
    } else {
        std::snprintf(text, sizeof text, "%s %.1f GHz", name, clockMhz / 1000.0);
    }
    return text;
}

int32_t SystemReport::RoundedMegabytes(uint64_t bytes) {
    // 510 MB becomes 514, then 514 / 4 * 4 = 512. Capping the bytes first keeps the addition from
    // wrapping; the second cap is needed because the largest capped size plus 4 is one past
    // INT32_MAX.
    constexpr uint64_t kMostMegabytes = INT32_MAX / 4 * 4;
    const uint64_t megabytes = (std::min<uint64_t>(bytes, kMostMegabytes << 20) + 4194304u) / 1048576u;
    return static_cast<int32_t>(std::min(megabytes / 4 * 4, kMostMegabytes));
}

std::string SystemReport::RateText(uint32_t trianglesPerSecond) {
    if (trianglesPerSecond == 0) {
        return "N/A";
    }
    char text[48];
    std::snprintf(text, sizeof text, "%.1f MTri/sec", trianglesPerSecond / 1000000.0);
    return text;
}

} // namespace vizcal

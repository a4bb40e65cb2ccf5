#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The system report: the machine's processor, memory, OpenGL version and, after a benchmark, its triangle
// rates and recommended detail levels, written line by line into "sysinfo.txt" while the wizard runs. The
// lines go to "sysinfo.txt.tmp" beside it, which Close puts in place of the previous report, so that a
// run that dies leaves the last whole report. Used by the wizard's thread and, while it runs, by the
// benchmark thread alone.
namespace vizcal {

class SystemReport {
public:
    static constexpr const char* kFileName = "sysinfo.txt";

    SystemReport() = default;
    ~SystemReport() { Close(); }
    SystemReport(const SystemReport&) = delete;
    SystemReport& operator=(const SystemReport&) = delete;

    // Creates the report in the folder (the text is put in front of the file name; empty: the current
    // folder). False when it cannot be created: every line is then skipped.
    bool Open(const char* folder);
    // Ends the report and puts it in place; nothing when it is not open.
    void Close();
    bool IsOpen() const { return file_ != nullptr; }

    // "%s %s\n": a label, one blank and the value.
    void WriteLine(const char* label, const char* value);
    // "%s %d MBytes\n" with the rounded megabytes of the bytes (RoundedMegabytes).
    void WriteVideoRam(const char* label, uint64_t bytes);

    // What a benchmark measured, as the report in a folder holds it.
    struct Measured {
        // Its rate lines, "Full Triangle Rate:" down to "Minimum Triangle Rate:", as written.
        std::vector<std::string> rateLines;
        // The rate of the last level it measured, the one it settled on, in triangles per second; 0 when
        // it measured none.
        uint32_t settledRate = 0;
    };
    // Reads the report now in the folder (the one Close will replace): nothing when there is none or no
    // benchmark wrote it.
    static Measured ReadMeasured(const char* folder);

    // "%s %d MHz" below 1000 MHz, else "%s %.1f GHz".
    static std::string ProcessorText(const char* name, int32_t clockMhz);
    // Megabytes of a memory size, rounded to a multiple of 4: ((bytes + 4 MB) / 1 MB) / 4 * 4, each
    // division truncating; a size past what an int counts in megabytes gives the largest such multiple.
    static int32_t RoundedMegabytes(uint64_t bytes);
    // "%.1f MTri/sec" of a rate in triangles per second, or "N/A" for a level never measured (0).
    static std::string RateText(uint32_t trianglesPerSecond);

private:
    std::FILE* file_ = nullptr;
    std::string path_;
    std::string temporary_;
};

} // namespace vizcal

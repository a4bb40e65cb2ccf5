#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "core/file_line.h"
#include "core/text_file.h"
#include "physics/car/vehicle_setup.h"

namespace {

enum class GearSection { None, Gears, Finals };

// Ratio of a pair for sorting; a pair that drives with no teeth sorts last instead of dividing by zero.
double SortRatio(const GearPair& pair) {
    return pair.a > 0 ? static_cast<double>(pair.b) / pair.a : -std::numeric_limits<double>::infinity();
}

void SortByRatio(std::vector<GearPair>& pairs) {
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const GearPair& x, const GearPair& y) { return SortRatio(x) > SortRatio(y); });
}

// One pass over the file. Each section header restarts its section's position, so that a section given
// twice leaves the pairs of its last occurrence. With null lists the pass only counts; otherwise a pair is
// stored only where the list has room.
void ReadPass(std::FILE* file, int counts[2], std::vector<GearPair>* lists[2], GearPair* bevel,
              std::string* fault) {
    counts[0] = counts[1] = 0;
    GearSection section = GearSection::None;
    FileLine line;
    while (std::fgets(line.line, FileLine::kSize, file) != nullptr) {
        const FileLineKind kind = line.ProcessStr();
        if (kind == kLineEmpty || kind == kLineNothing) {
            section = GearSection::None;
            continue;
        }
        if (kind != kLineNormal) {
            continue;
        }
        if (std::strstr(line.line, "[GEAR_RATIOS]") != nullptr) {
            section = GearSection::Gears;
            counts[0] = 0;
            continue;
        }
        if (std::strstr(line.line, "[FINAL_DRIVE]") != nullptr) {
            section = GearSection::Finals;
            counts[1] = 0;
            continue;
        }
        if (section == GearSection::None) {
            continue;
        }
        const int which = section == GearSection::Gears ? 0 : 1;
        GearPair pair;
        if (line.GetInts("RATIO", &pair.a, &pair.b)) {
            if (fault != nullptr && fault->empty() && !(pair.a > 0 && pair.b > 0)) {
                *fault = std::string("RATIO=") + line.value + " has a tooth count that is not positive";
            }
            if (lists[which] != nullptr && static_cast<size_t>(counts[which]) < lists[which]->size()) {
                (*lists[which])[static_cast<size_t>(counts[which])] = pair;
            }
            ++counts[which];
        }
        if (which == 1 && bevel != nullptr) {
            GearPair read;
            if (line.GetInts("BEVEL", &read.a, &read.b)) {
                *bevel = read;
            }
        }
    }
    if (fault != nullptr && fault->empty() && line.refused) {
        *fault = std::string(line.refusedPair) + " is not a usable number";
    }
}

} // namespace

void GearRatioTable::Clear() {
    gears_.clear();
    finals_.clear();
    fault.clear();
}

int GearRatioTable::Load(const char* path) {
    Clear();
    const std::string native = path != nullptr ? FileSystemPath(path) : std::string();
    if (native.empty()) {
        return -1;
    }
    // Read as it is, without the gzip layer: the gear file must be uncompressed.
    std::FILE* file = std::fopen(native.c_str(), "r");
    if (file == nullptr) {
        return -1;
    }
    int counts[2];
    std::vector<GearPair>* none[2] = {nullptr, nullptr};
    ReadPass(file, counts, none, nullptr, nullptr);
    gears_.resize(static_cast<size_t>(counts[0]));
    finals_.resize(static_cast<size_t>(counts[1]));
    std::rewind(file);
    std::vector<GearPair>* lists[2] = {&gears_, &finals_};
    int stored[2];
    ReadPass(file, stored, lists, &bevel, &fault);
    std::fclose(file);
    // The file cannot change between the passes in a way that matters: a list never holds more than was
    // counted, and what the second pass did not reach keeps zero teeth (no ratio).
    SortByRatio(gears_);
    SortByRatio(finals_);
    return 0;
}

int32_t GearRatioTable::GetGearTeeth(int i, int which) const {
    if (i < 0 || i >= GearCount()) {
        return 0;
    }
    return which == 0 ? gears_[static_cast<size_t>(i)].a : gears_[static_cast<size_t>(i)].b;
}

int32_t GearRatioTable::GetFinalTeeth(int i, int which) const {
    if (i < 0 || i >= FinalCount()) {
        return 0;
    }
    return which == 0 ? finals_[static_cast<size_t>(i)].a : finals_[static_cast<size_t>(i)].b;
}

double GearRatioTable::OverallRatio(int g, int f) const {
    if (g < 0 || g >= GearCount() || f < 0 || f >= FinalCount()) {
        return 0.0;
    }
    const GearPair& gear = gears_[static_cast<size_t>(g)];
    const GearPair& finalPair = finals_[static_cast<size_t>(f)];
    if (gear.a <= 0 || finalPair.a <= 0 || bevel.a <= 0) {
        return 0.0;
    }
    return (static_cast<double>(gear.b) * finalPair.b * bevel.b) /
           (static_cast<double>(gear.a) * finalPair.a * bevel.a);
}

double GearRatioTable::FinalRatio(int f) const {
    if (f < 0 || f >= FinalCount()) {
        return 0.0;
    }
    const GearPair& finalPair = finals_[static_cast<size_t>(f)];
    if (finalPair.a <= 0 || bevel.a <= 0) {
        return 0.0;
    }
    return (static_cast<double>(finalPair.b) * bevel.b) / (static_cast<double>(finalPair.a) * bevel.a);
}

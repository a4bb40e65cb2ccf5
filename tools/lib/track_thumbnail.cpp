#include "lib/track_thumbnail.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "lib/paint.h"
#include "lib/track_circuit.h"

namespace tools {

namespace {

constexpr int kMargin = 12;
constexpr double kStep = 2.0; // m of centreline per dot

void Dot(Image& image, int x, int y, int radius, uint32_t colour) {
    for (int dy = -radius; dy <= radius; ++dy) {
        for (int dx = -radius; dx <= radius; ++dx) {
            const int px = x + dx;
            const int py = y + dy;
            if (dx * dx + dy * dy <= radius * radius && px >= 0 && py >= 0 && px < image.width &&
                py < image.height) {
                image.At(px, py) = colour;
            }
        }
    }
}

} // namespace

TrackThumbnail BuildTrackThumbnail(const std::string& circuitText) {
    TrackThumbnail out;
    CircuitDescription description;
    Centreline centreline;
    if (!ParseCircuit(circuitText, description, &out.error) || !centreline.Build(description, &out.error)) {
        return out;
    }
    out.picture = Image(kTrackThumbnailWidth, kTrackThumbnailHeight, Rgb(0x10, 0x1A, 0x2C));
    double minX = 0.0;
    double minZ = 0.0;
    double maxX = 0.0;
    double maxZ = 0.0;
    centreline.Bounds(minX, minZ, maxX, maxZ);
    const double scale = std::min((kTrackThumbnailWidth - 2 * kMargin) / std::max(maxX - minX, 1.0),
                                  (kTrackThumbnailHeight - 2 * kMargin) / std::max(maxZ - minZ, 1.0));
    // Seen from above with north (+z) up, centred on the card.
    const double offsetX = (kTrackThumbnailWidth - (maxX - minX) * scale) / 2.0;
    const double offsetY = (kTrackThumbnailHeight - (maxZ - minZ) * scale) / 2.0;
    const auto place = [&](double s, int& x, int& y) {
        const CentrePoint p = centreline.At(s);
        x = static_cast<int>(std::lround(offsetX + (p.x - minX) * scale));
        y = static_cast<int>(std::lround(offsetY + (maxZ - p.z) * scale));
    };
    for (double s = 0.0; s < centreline.Length(); s += kStep) {
        int x = 0;
        int y = 0;
        place(s, x, y);
        Dot(out.picture, x, y, 2, Rgb(0xE0, 0xE8, 0xFF));
    }
    std::vector<std::pair<int, int>> spots;
    int x = 0;
    int y = 0;
    place(0.0, x, y);
    Dot(out.picture, x, y, 4, Rgb(0xFF, 0xD0, 0x40));
    spots.emplace_back(x, y);
    for (size_t i = 0; i < description.elements.size(); ++i) {
        const CircuitElement& element = description.elements[i];
        if (element.kind != CircuitElement::kArc || element.name.empty()) {
            continue;
        }
        place(centreline.ElementStart(static_cast<int>(i)), x, y);
        if (spots.back() != std::make_pair(x, y)) {
            Dot(out.picture, x, y, 3, Rgb(0xE0, 0x40, 0x40));
            spots.emplace_back(x, y);
        }
    }
    char line[64];
    std::snprintf(line, sizeof line, "NumCoordinates=(%zu)\n", spots.size());
    out.hotSpots = line;
    for (const auto& [px, py] : spots) {
        std::snprintf(line, sizeof line, "Coordinate=(%d,%d)\n", px, py);
        out.hotSpots += line;
    }
    return out;
}

} // namespace tools

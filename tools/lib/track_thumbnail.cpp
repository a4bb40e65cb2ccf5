/*
 * Turns a circuit's text into a small map, an information card, an icon and a list of click
 * points. The text is parsed and built into a centreline, whose bounds give one scale and offset
 * for every point drawn. The map is painted first, since the card and the icon copy their pixels
 * from it. The points gathered while marking the start and the corners later give both the corner
 * count on the card and the hot-spot text.
 */
#include "lib/track_thumbnail.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "lib/paint.h"
#include "lib/track_circuit.h"

namespace tools {

namespace {

// Pixels kept free on each side of the map; wider than the largest dot's radius of 4.
constexpr int kMargin = 12;
constexpr double kStep = 2.0; // m of centreline per dot

// Paints a filled disc, testing each pixel against the image's edges, so a dot partly or wholly
// outside is clipped. Radius 2 covers 13 pixels.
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
    // On failure only the error is filled in; the pictures and the hot-spot text stay as
    // constructed.
    if (!ParseCircuit(circuitText, description, &out.error) || !centreline.Build(description, &out.error)) {
        return out;
    }
    out.picture = Image(kTrackThumbnailWidth, kTrackThumbnailHeight, Rgb(0x10, 0x1A, 0x2C));
    double minX = 0.0;
    double minZ = 0.0;
    double maxX = 0.0;
    double maxZ = 0.0;
    centreline.Bounds(minX, minZ, maxX, maxZ);
    // The smaller ratio keeps the circuit's proportions and fits both directions; the floor of 1 m
    // avoids dividing by zero. An extent of 880 by 315 m gives min(176/880, 126/315) = 0.2 pixels
    // per metre, with offsets of 12 and 43.5.
    const double scale = std::min((kTrackThumbnailWidth - 2 * kMargin) / std::max(maxX - minX, 1.0),
                                  (kTrackThumbnailHeight - 2 * kMargin) / std::max(maxZ - minZ, 1.0));
    // Seen from above with north (+z) up, centred on the card.
    const double offsetX = (kTrackThumbnailWidth - (maxX - minX) * scale) / 2.0;
    const double offsetY = (kTrackThumbnailHeight - (maxZ - minZ) * scale) / 2.0;
    const auto place = [&](double s, int& x, int& y) {
        const CentrePoint p = centreline.At(s);
        x = static_cast<int>(std::lround(offsetX + (p.x - minX) * scale));
        // Image rows grow downwards, so z is measured from its maximum.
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
    // Painted after the centreline so that it stays visible on top of it.
    Dot(out.picture, x, y, 4, Rgb(0xFF, 0xD0, 0x40));
    spots.emplace_back(x, y);
    for (size_t i = 0; i < description.elements.size(); ++i) {
        const CircuitElement& element = description.elements[i];
        if (element.kind != CircuitElement::kArc || element.name.empty()) {
            continue;
        }
        place(centreline.ElementStart(static_cast<int>(i)), x, y);
        // Skips a corner landing on the same pixel as the spot before it, the start line included.
        // Only that last spot is compared, and spots always holds at least the start.
        if (spots.back() != std::make_pair(x, y)) {
            Dot(out.picture, x, y, 3, Rgb(0xE0, 0x40, 0x40));
            spots.emplace_back(x, y);
        }
    }
    // The information picture: the map, then the name, the lap's length and the named corners.
    out.info = Image(kTrackInfoWidth, kTrackThumbnailHeight, Rgb(0x10, 0x1A, 0x2C));
    for (int py = 0; py < kTrackThumbnailHeight; ++py) {
        for (int px = 0; px < kTrackThumbnailWidth; ++px) {
            out.info.At(px, py) = out.picture.At(px, py);
        }
    }
    out.info.Fill(kTrackThumbnailWidth, 8, 1, kTrackThumbnailHeight - 16, Rgb(0x60, 0x80, 0xB0));
    const int textLeft = kTrackThumbnailWidth + 10;
    const int textWidth = kTrackThumbnailWidth - 20;
    DrawTextFitted(out.info, textLeft, 12, textWidth, 20, description.name, Rgb(0xFF, 0xD0, 0x40), 2);
    char fact[64];
    std::snprintf(fact, sizeof fact, "Lap %.3f km", centreline.Length() / 1000.0);
    DrawText(out.info, textLeft, 48, fact, 1, Rgb(0xE0, 0xE8, 0xFF));
    // The first spot is the start line, hence the minus one.
    std::snprintf(fact, sizeof fact, "%zu named corners", spots.size() - 1);
    DrawText(out.info, textLeft, 64, fact, 1, Rgb(0xE0, 0xE8, 0xFF));
    const auto bends = std::count_if(description.elements.begin(), description.elements.end(),
                                     [](const CircuitElement& e) { return e.kind == CircuitElement::kArc; });
    std::snprintf(fact, sizeof fact, "%d bends in all", static_cast<int>(bends));
    DrawText(out.info, textLeft, 80, fact, 1, Rgb(0xE0, 0xE8, 0xFF));
    DrawText(out.info, textLeft, 112, "Yellow: the start line", 1, Rgb(0xFF, 0xD0, 0x40));
    DrawText(out.info, textLeft, 128, "Red: the named corners", 1, Rgb(0xE0, 0x40, 0x40));
    // The icon: every other pixel of the thumbnail.
    out.icon = Image(kTrackIconWidth, kTrackIconHeight);
    for (int py = 0; py < kTrackIconHeight; ++py) {
        for (int px = 0; px < kTrackIconWidth; ++px) {
            // The icon's last pixel reads column 198 and row 148, still inside the thumbnail.
            out.icon.At(px, py) = out.picture.At(2 * px, 2 * py);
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

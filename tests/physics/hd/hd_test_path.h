#pragma once

// A path for the tests of the driving aids that follow the AI path: laid out point by point, the nearest
// point found by a plain scan (the later of two as near), every search counted; and a straight one along
// the generated road.
#include <cmath>
#include <functional>
#include <vector>

#include "physics/hd/hd_path_aids.h"

namespace hd_test {

class TestPath : public HDPath {
public:
    int32_t FindNearest(const Vec3d& position, int32_t /*hint*/) override {
        ++searches;
        int32_t best = -1;
        double bestDistance = 0.0;
        for (size_t i = 0; i < points.size(); ++i) {
            const Vec3d d = points[i].position - position;
            const double distance = d.x * d.x + d.z * d.z;
            if (best < 0 || distance <= bestDistance) {
                best = static_cast<int32_t>(i);
                bestDistance = distance;
            }
        }
        return best;
    }
    bool GetPoint(int32_t index, HDPathPoint& point) override {
        if (index < 0 || index >= static_cast<int32_t>(points.size())) {
            return false;
        }
        point = points[static_cast<size_t>(index)];
        return true;
    }

    std::vector<HDPathPoint> points;
    int searches = 0;
};

// A straight path along -z at x = 0 from z = from to z = to, a point every spacing metres, 6 m wide on
// either side, +x its lateral direction; speed(z) gives each point's speed. Open at both ends.
inline TestPath StraightPath(double from, double to, double spacing,
                             const std::function<double(double)>& speed) {
    TestPath path;
    const int count = static_cast<int>(std::lround((from - to) / spacing)) + 1;
    for (int i = 0; i < count; ++i) {
        HDPathPoint p;
        const double z = from - i * spacing;
        p.position = Vec3d(0.0, 0.0, z);
        p.lateral = Vec3d(1.0, 0.0, 0.0);
        p.direction = Vec3d(0.0, 0.0, -1.0);
        p.widthNegative = 6.0;
        p.widthPositive = 6.0;
        p.segmentLength = i + 1 < count ? spacing : 0.0;
        p.speed = speed(z);
        p.previous = i > 0 ? i - 1 : -1;
        p.next = i + 1 < count ? i + 1 : -1;
        path.points.push_back(p);
    }
    return path;
}

} // namespace hd_test

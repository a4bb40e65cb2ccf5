/*
 * Computes a triangle's unit normal from the cross product of its two edges at b; swapping a and c
 * flips the result.
 */
#include "engine/instance_util.h"

#include <cmath>

int TriangleNormal(const Vector3& a, const Vector3& b, const Vector3& c, Vector3& normal) {
    const double ux = static_cast<double>(a.x) - b.x;
    const double uy = static_cast<double>(a.y) - b.y;
    const double uz = static_cast<double>(a.z) - b.z;
    const double vx = static_cast<double>(c.x) - b.x;
    const double vy = static_cast<double>(c.y) - b.y;
    const double vz = static_cast<double>(c.z) - b.z;
    const double nx = uy * vz - uz * vy;
    const double ny = uz * vx - ux * vz;
    const double nz = ux * vy - uy * vx;
    const double length = std::sqrt(nx * nx + ny * ny + nz * nz);
    // Written as a negation so that a NaN length also takes the failure path instead of reaching
    // the divisions.
    if (!(length > 0.0)) {
        normal = Vector3{0.0f, 0.0f, 0.0f};
        return -1;
    }
    normal = Vector3{static_cast<float>(nx / length), static_cast<float>(ny / length),
                     static_cast<float>(nz / length)};
    return 0;
}

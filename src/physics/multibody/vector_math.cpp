/*
 * Computes lengths, rotation matrices, Euler angles, bases and normals for the header's structs.
 * FromEuler and EulerAngles depend on the same element layout and must change together.
 * RotateWorld and RotateLocal turn a rotation vector into an AxisAngle matrix and hand it to
 * Multiply, on the left for a world axis and on the right for a body axis. No function
 * re-orthogonalises its result, so rounding builds up in a matrix that is turned many times.
 */
#include "physics/multibody/vector_math.h"

#include <algorithm>
#include <cmath>

double Vec3d::Length() const {
    return std::sqrt(LengthSquared());
}

Vec3d Vec3d::Normalised() const {
    return *this * (1.0 / Length());
}

Vec3d Matrix3d::operator*(const Vec3d& v) const {
    return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
            m[6] * v.x + m[7] * v.y + m[8] * v.z};
}

Vec3d Matrix3d::TransposeTimes(const Vec3d& v) const {
    return {m[0] * v.x + m[3] * v.y + m[6] * v.z, m[1] * v.x + m[4] * v.y + m[7] * v.z,
            m[2] * v.x + m[5] * v.y + m[8] * v.z};
}

Matrix3d Matrix3d::Transposed() const {
    Matrix3d t;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            t(i, j) = (*this)(j, i);
        }
    }
    return t;
}

Matrix3d Matrix3d::SandwichDiagonal(const Vec3d& d) const {
    const double diag[3] = {d.x, d.y, d.z};
    Matrix3d out;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            double sum = 0.0;
            for (int k = 0; k < 3; ++k) {
                // The last factor reads row j because the right-hand matrix is transposed. The
                // result is symmetric.
                sum += (*this)(i, k) * diag[k] * (*this)(j, k);
            }
            out(i, j) = sum;
        }
    }
    return out;
}

Matrix3d Matrix3d::FromEuler(const Vec3d& angles) {
    const double sx = std::sin(angles.x);
    const double cx = std::cos(angles.x);
    const double sy = std::sin(angles.y);
    const double cy = std::cos(angles.y);
    const double sz = std::sin(angles.z);
    const double cz = std::cos(angles.z);
    Matrix3d r;
    r.m[0] = cy * cz + sx * sy * sz;
    r.m[1] = sx * sy * cz - cy * sz;
    r.m[2] = cx * sy;
    r.m[3] = cx * sz;
    r.m[4] = cx * cz;
    r.m[5] = -sx;
    r.m[6] = sx * cy * sz - sy * cz;
    r.m[7] = sy * sz + sx * cy * cz;
    r.m[8] = cx * cy;
    return r;
}

// The axis n must have unit length, or the result is not a pure rotation. For n = (0, 0, 1) and a
// quarter turn, c = 0, s = 1 and t = 1 give m[1] = -1 and m[3] = 1, so x turns onto y.
Matrix3d Matrix3d::AxisAngle(const Vec3d& n, double angle) {
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const double t = 1.0 - c;
    Matrix3d r;
    r.m[0] = c + t * n.x * n.x;
    r.m[1] = t * n.x * n.y - s * n.z;
    r.m[2] = t * n.x * n.z + s * n.y;
    r.m[3] = t * n.y * n.x + s * n.z;
    r.m[4] = c + t * n.y * n.y;
    r.m[5] = t * n.y * n.z - s * n.x;
    r.m[6] = t * n.z * n.x - s * n.y;
    r.m[7] = t * n.z * n.y + s * n.x;
    r.m[8] = c + t * n.z * n.z;
    return r;
}

void Matrix3d::Multiply(const Matrix3d& a, const Matrix3d& b, Matrix3d& out) {
    // RotateWorld and RotateLocal pass *this as factor and target, so writing straight into out
    // would overwrite elements that later sums still read.
    Matrix3d product;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            product(i, j) = a(i, 0) * b(0, j) + a(i, 1) * b(1, j) + a(i, 2) * b(2, j);
        }
    }
    out = product;
}

Vec3d Matrix3d::EulerAngles() const {
    // Rounding can carry a unit element a little past 1; asin would return NaN there.
    const double r12 = std::clamp(m[5], -1.0, 1.0);
    Vec3d angles;
    angles.x = -std::asin(r12);
    if (std::fabs(r12) == 1.0) {
        // Here only a combination of y and z can be recovered. For x = 90°, y = 30°, z = 10°,
        // FromEuler gives m[0] = cos 20° and m[6] = -sin 20°, so y comes back as 20°.
        angles.z = 0.0;
        angles.y = std::atan2(-m[6], m[0]);
    } else {
        // Both arguments carry the factor cos x, which is not negative for an x from asin, so it
        // cancels in atan2.
        angles.y = std::atan2(m[2], m[8]);
        angles.z = std::atan2(m[3], m[4]);
    }
    return angles;
}

void Matrix3d::RotateWorld(const Vec3d& v) {
    const double lengthSquared = v.LengthSquared();
    // The negated test also returns for a NaN length, which leaves the matrix as it was.
    if (!(lengthSquared > 0.0)) {
        return;
    }
    const double angle = std::sqrt(lengthSquared);
    Multiply(AxisAngle(v * (1.0 / angle), angle), *this, *this);
}

void Matrix3d::RotateLocal(const Vec3d& v, Vec3d* angles) {
    const double lengthSquared = v.LengthSquared();
    if (lengthSquared > 0.0) {
        const double angle = std::sqrt(lengthSquared);
        Multiply(*this, AxisAngle(v * (1.0 / angle), angle), *this);
    }
    if (angles != nullptr) {
        *angles = EulerAngles();
    }
}

void Matrix3d::RotateX(double angle, Vec3d* angles) {
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    for (int row = 0; row < 3; ++row) {
        // Both old columns are read before either is written, since each new one mixes the two.
        // Column 0 is the turn axis and stays.
        const double column1 = (*this)(row, 1);
        const double column2 = (*this)(row, 2);
        (*this)(row, 1) = c * column1 + s * column2;
        (*this)(row, 2) = c * column2 - s * column1;
    }
    if (angles != nullptr) {
        *angles = EulerAngles();
    }
}

void MakeBasis(const Vec3d& axis, Vec3d& n, Vec3d& u, Vec3d& w) {
    n = axis.Normalised();
    // The helper must not be nearly parallel to n. With this limit |n × helper| is at least about
    // 0.7, so the division in Normalised stays well conditioned.
    const Vec3d helper = std::fabs(n.x) < 0.7 ? Vec3d(1.0, 0.0, 0.0) : Vec3d(0.0, 1.0, 0.0);
    u = n.Cross(helper).Normalised();
    w = n.Cross(u).Normalised();
}

void RotationVectorBetween(const Vec3d& a, const Vec3d& b, Vec3d& out) {
    // out is written before a and b are read again for the dot product, so it must not alias
    // either of them.
    out = a.Cross(b);
    const double lengthSquared = out.LengthSquared();
    if (lengthSquared != 0.0) {
        // The dot product of unit vectors can round past +-1, where acos has no value.
        const double angle = std::acos(std::clamp(a.Dot(b), -1.0, 1.0));
        out = out * (angle / std::sqrt(lengthSquared));
    }
}

int TriangleNormal(const Vec3d& p0, const Vec3d& p1, const Vec3d& p2, Vec3d& out) {
    const Vec3d normal = (p0 - p1).Cross(p2 - p1);
    const double lengthSquared = normal.LengthSquared();
    if (!(lengthSquared > 0.0)) {
        out = Vec3d(0.0, 1.0, 0.0);
        return -1;
    }
    out = normal * (1.0 / std::sqrt(lengthSquared));
    return 0;
}

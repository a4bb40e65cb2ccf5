/*
 * Builds the matrices of object transforms and supplies the quaternion, power-curve and vector
 * arithmetic beside them. In a Transform, SetOrientation and SetPosition write different matrix
 * rows and may run in either order, but ApplyScale multiplies the rows that SetOrientation wrote
 * and so has to follow it. The remaining functions work on the records passed to them, and
 * PowerCurveTable computes its powers once so that Lookup only has to pick the nearest sample.
 */
#include "engine/engine_math.h"

#include <cmath>

void Transform::GetPosition(float* x, float* y, float* z) const {
    if (x != nullptr) {
        *x = position.x;
    }
    if (y != nullptr) {
        *y = position.y;
    }
    if (z != nullptr) {
        *z = position.z;
    }
}

void Transform::GetScale(float* x, float* y, float* z) const {
    if (x != nullptr) {
        *x = scale.x;
    }
    if (y != nullptr) {
        *y = scale.y;
    }
    if (z != nullptr) {
        *z = scale.z;
    }
}

void Transform::SetPosition(float x, float y, float z) {
    position = Vector3{x, y, z};
    matrix.m[3][0] = x;
    matrix.m[3][1] = y;
    matrix.m[3][2] = z;
    matrix.m[3][3] = 1.0f;
}

// Rows 0 to 2 are assigned afresh, which wipes a scale multiplied in earlier; to keep one, call
// SetScale and ApplyScale again afterwards. With pitch and roll 0 and yaw pi / 2, row 2 becomes
// (1, 0, 0), so +z turns to +x.
void Transform::SetOrientation(float pitch, float yaw, float roll) {
    angles.x = std::fmod(pitch, kAngleTurn);
    angles.y = std::fmod(yaw, kAngleTurn);
    angles.z = std::fmod(roll, kAngleTurn);

    const float sp = std::sin(angles.x);
    const float cp = std::cos(angles.x);
    const float sy = std::sin(angles.y);
    const float cy = std::cos(angles.y);
    const float sr = std::sin(angles.z);
    const float cr = std::cos(angles.z);

    float(&m)[4][4] = matrix.m;
    m[0][0] = sr * sp * sy + cr * cy;
    m[0][1] = sr * cp;
    m[0][2] = sr * sp * cy - cr * sy;
    m[0][3] = 0.0f;
    m[1][0] = cr * sp * sy - sr * cy;
    m[1][1] = cr * cp;
    m[1][2] = cr * sp * cy + sr * sy;
    m[1][3] = 0.0f;
    m[2][0] = cp * sy;
    m[2][1] = -sp;
    m[2][2] = cp * cy;
    m[2][3] = 0.0f;
}

void Transform::SetScale(float sx, float sy, float sz) {
    scale = Vector3{sx, sy, sz};
    flags |= kFlagScalePending;
}

void Transform::ApplyScale() {
    if ((flags & kFlagScalePending) == 0) {
        return;
    }
    // The rows are multiplied in place, so a second pass with the mark still set would turn a
    // scale of 2 into 4.
    flags &= ~kFlagScalePending;
    const float factors[3] = {scale.x, scale.y, scale.z};
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 4; ++column) {
            matrix.m[row][column] *= factors[row];
        }
    }
}

void Transform::SetIdentity() {
    matrix = IdentityMatrix();
    flags = kFlagIdentity;
}

void QuaternionToMatrix(const Quaternion& q, Matrix4& matrix) {
    const float x = q.x;
    const float y = q.y;
    const float z = q.z;
    const float w = q.w;
    float(&m)[4][4] = matrix.m;
    m[0][0] = 1.0f - 2.0f * y * y - 2.0f * z * z;
    m[0][1] = 2.0f * x * y - 2.0f * z * w;
    m[0][2] = 2.0f * x * z + 2.0f * y * w;
    m[1][0] = 2.0f * x * y + 2.0f * z * w;
    m[1][1] = 1.0f - 2.0f * x * x - 2.0f * z * z;
    m[1][2] = 2.0f * y * z - 2.0f * x * w;
    m[2][0] = 2.0f * x * z - 2.0f * y * w;
    m[2][1] = 2.0f * y * z + 2.0f * x * w;
    m[2][2] = 1.0f - 2.0f * x * x - 2.0f * y * y;
}

void QuaternionSlerp(Quaternion& result, const Quaternion& q1, const Quaternion& q2, float t) {
    Quaternion to = q2;
    float d = q1.x * q2.x + q1.y * q2.y + q1.z * q2.z + q1.w * q2.w;
    if (d < 0.0f) {
        d = -d;
        to = Quaternion{-q2.x, -q2.y, -q2.z, -q2.w};
    }
    float s1 = 1.0f - t;
    float s2 = t;
    // Only here is the angle wide enough for sin(theta) to be a safe divisor (d >= 0 keeps theta at most
    // pi / 2).
    if (1.0f - d > 0.02f) {
        // For d = 0 and t = 0.5, theta is pi / 2 and both weights come to about 0.707.
        const float theta = std::acos(d);
        const float sinTheta = std::sin(theta);
        s1 = std::sin((1.0f - t) * theta) / sinTheta;
        s2 = std::sin(t * theta) / sinTheta;
    }
    // The whole quaternion is computed before it is assigned, so result may be the same object as
    // q1 or q2.
    result = Quaternion{s1 * q1.x + s2 * to.x, s1 * q1.y + s2 * to.y, s1 * q1.z + s2 * to.z,
                        s1 * q1.w + s2 * to.w};
}

PowerCurveTable::PowerCurveTable(int32_t n, float exponent)
    : count_(n < 1 ? 1 : n), level_(static_cast<int32_t>(std::log2(static_cast<double>(count_)))),
      table_(static_cast<size_t>(count_) + 2) {
    Build(exponent);
}

// Entries are filled upwards because each step subtracts the entry before it. For n = 4 and
// exponent 2 the values are 0, 0.0625, 0.25, 0.5625 and 1. Entry 0 is 0 whatever the exponent,
// even for an exponent of 0.
void PowerCurveTable::Build(float exponent) {
    exponent_ = exponent;
    const int32_t n = count_;
    table_[0] = Entry{0.0f, 0.0f};
    for (int32_t i = 1; i < n; ++i) {
        const float value = std::pow(static_cast<float>(i) / static_cast<float>(n), exponent);
        table_[i] = Entry{value, value - table_[i - 1].value};
    }
    const float top = std::pow(1.0f, exponent);
    table_[n] = Entry{top, top - table_[n - 1].value};
    table_[n + 1] = Entry{top, 0.0f};
}

float PowerCurveTable::Lookup(float x) const {
    // Written so that NaN fails both tests and reads entry 0.
    const float clamped = x > 1.0f ? 1.0f : (x >= 0.0f ? x : 0.0f);
    // The clamp keeps the index within 0 to n. For n = 4 and x = 0.6, 2.4 rounds to entry 2.
    const int32_t index = static_cast<int32_t>(std::lround(static_cast<float>(count_) * clamped));
    return table_[index].value * 255.0f;
}

// Column 3 is not read and nothing is divided by w, so m must be free of perspective.
Vector3 TransformPointPlain(const Vector3& p, const Matrix4& m) {
    return {p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0],
            p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1],
            p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2]};
}

Vector3 TransformDirectionPlain(const Vector3& d, const Matrix4& m) {
    return {d.x * m.m[0][0] + d.y * m.m[1][0] + d.z * m.m[2][0],
            d.x * m.m[0][1] + d.y * m.m[1][1] + d.z * m.m[2][1],
            d.x * m.m[0][2] + d.y * m.m[1][2] + d.z * m.m[2][2]};
}

// The corners must run counter-clockwise about the normal. For a (0,0,0), b (1,0,0), c (0,1,0),
// normal (0,0,1) and point (0.25,0.25,0) the sides give 0.25, 0.5 and 0.25, hence 1; with the
// normal reversed all three are negative, hence 0.
int32_t PointInTriangle(const Vector3& normal, const Vector3& a, const Vector3& b, const Vector3& c,
                        const Vector3& point) {
    const auto side = [&](const Vector3& from, const Vector3& to) {
        const float ex = to.x - from.x;
        const float ey = to.y - from.y;
        const float ez = to.z - from.z;
        const float px = point.x - from.x;
        const float py = point.y - from.y;
        const float pz = point.z - from.z;
        return (ey * pz - ez * py) * normal.x + (ez * px - ex * pz) * normal.y +
               (ex * py - ey * px) * normal.z;
    };
    return side(a, b) >= 0.0f && side(b, c) >= 0.0f && side(c, a) >= 0.0f ? 1 : 0;
}

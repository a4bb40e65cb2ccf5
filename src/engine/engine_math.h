#pragma once

#include <cstdint>
#include <vector>

// The engine's numeric records. Matrices are sixteen floats in row order; points are row vectors multiplied
// from the left (p x M) and row 3 holds the translation. Angles are radians: pitch about x, yaw about y, roll
// about z, turned in the order roll, pitch, yaw.

struct Vector3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
};

struct Matrix4 {
    float m[4][4] = {};
};

constexpr Matrix4 IdentityMatrix() {
    Matrix4 identity;
    for (int i = 0; i < 4; ++i) {
        identity.m[i][i] = 1.0f;
    }
    return identity;
}

// 2 pi in single precision; stored angles are reduced by it with the floating-point remainder, so they keep
// the sign they were given.
constexpr float kAngleTurn = 6.2831855f;

// Position, Euler angles and scale of an object and the matrix made of them: rows 0 to 2 the rotation
// (times the scale once it is applied), row 3 the position.
struct Transform {
    static constexpr uint32_t kFlagIdentity = 0x1;
    static constexpr uint32_t kFlagScalePending = 0x2;

    uint32_t flags = kFlagIdentity;
    Vector3 position;
    Vector3 angles; // x pitch, y yaw, z roll, each in (-2 pi, 2 pi)
    Vector3 scale{1.0f, 1.0f, 1.0f};
    Matrix4 matrix = IdentityMatrix();

    // Each pointer may be null.
    void GetPosition(float* x, float* y, float* z) const;
    void GetScale(float* x, float* y, float* z) const;
    // Stores the position and sets matrix row 3 to (x, y, z, 1).
    void SetPosition(float x, float y, float z);
    // Stores the reduced angles and writes the rotation R = Rz(roll) Rx(pitch) Ry(yaw) into rows 0 to 2.
    // Row 3 is left alone and a stored scale is not applied.
    void SetOrientation(float pitch, float yaw, float roll);
    // Stores the scale and marks it pending for ApplyScale.
    void SetScale(float sx, float sy, float sz);
    // With a scale pending: multiplies row 0 by sx, row 1 by sy, row 2 by sz and clears the mark.
    void ApplyScale();
    // The matrix becomes the identity and the flags 1, which drops a pending scale.
    void SetIdentity();
};

struct Quaternion {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 1.0f;
};

// p as a row vector times m: as a point (with the translation row) or as a direction (without).
// 1 when the point lies inside the triangle a, b, c as seen along the normal: each edge's cross product with
// the point, dotted with the normal, is not negative (a point on an edge is inside); else 0.
int32_t PointInTriangle(const Vector3& normal, const Vector3& a, const Vector3& b, const Vector3& c,
                        const Vector3& point);
Vector3 TransformPointPlain(const Vector3& p, const Matrix4& m);
Vector3 TransformDirectionPlain(const Vector3& d, const Matrix4& m);

// Writes the rotation of a unit quaternion into the upper 3 x 3 part of matrix; row 3 and column 3 are left
// as they are.
void QuaternionToMatrix(const Quaternion& q, Matrix4& matrix);

// Interpolates from q1 (t = 0) to q2 (t = 1) along the shorter arc: q2 is negated when the two point apart.
// Quaternions within 0.02 of each other (1 - q1.q2 <= 0.02) are blended linearly. The result is not
// normalised.
void QuaternionSlerp(Quaternion& result, const Quaternion& q1, const Quaternion& q2, float t);

// x^k sampled at n + 1 even steps over [0, 1], for specular highlights. Entry i holds (i/n)^k and its step
// from entry i - 1; entry n + 1 repeats entry n with a step of 0. Material libraries keep their tables in a
// list (previous, next; not owned) and share one table per exponent.
class PowerCurveTable {
public:
    struct Entry {
        float value;
        float step;
    };

    // n below 1 is taken as 1.
    PowerCurveTable(int32_t n, float exponent);
    PowerCurveTable(const PowerCurveTable&) = delete;
    PowerCurveTable& operator=(const PowerCurveTable&) = delete;

    // Recomputes the table for another exponent.
    void Build(float exponent);
    // 255 x the entry at round(n x); x is clamped to [0, 1] (NaN reads entry 0).
    float Lookup(float x) const;

    int32_t Count() const { return count_; }
    // log2 of n, truncated.
    int32_t Level() const { return level_; }
    float Exponent() const { return exponent_; }
    // The n + 2 entries.
    const std::vector<Entry>& Entries() const { return table_; }

    PowerCurveTable* previous = nullptr;
    PowerCurveTable* next = nullptr;

private:
    int32_t count_;
    int32_t level_;
    float exponent_ = 0.0f;
    std::vector<Entry> table_;
};

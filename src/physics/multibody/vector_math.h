#pragma once

// The double-precision vector and matrix toolkit of the multibody library, also used by the car code.
// Rotation matrices map body-frame vectors to world vectors (world = R · local); their columns are the
// body's axes in world coordinates. Angles are radians.

struct Vec3d {
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    constexpr Vec3d() = default;
    constexpr Vec3d(double ax, double ay, double az) : x(ax), y(ay), z(az) {}

    constexpr Vec3d operator+(const Vec3d& o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vec3d operator-(const Vec3d& o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vec3d operator-() const { return {-x, -y, -z}; }
    constexpr Vec3d operator*(double s) const { return {x * s, y * s, z * s}; }
    constexpr Vec3d& operator+=(const Vec3d& o) {
        x += o.x;
        y += o.y;
        z += o.z;
        return *this;
    }
    constexpr Vec3d& operator-=(const Vec3d& o) {
        x -= o.x;
        y -= o.y;
        z -= o.z;
        return *this;
    }
    constexpr bool operator==(const Vec3d& o) const = default;

    constexpr double Dot(const Vec3d& o) const { return x * o.x + y * o.y + z * o.z; }
    constexpr Vec3d Cross(const Vec3d& o) const {
        return {y * o.z - z * o.y, z * o.x - x * o.z, x * o.y - y * o.x};
    }
    constexpr double LengthSquared() const { return Dot(*this); }
    double Length() const;
    // The unit vector of this direction; non-finite for the zero vector.
    Vec3d Normalised() const;
};

constexpr Vec3d operator*(double s, const Vec3d& v) {
    return v * s;
}

struct Matrix3d {
    double m[9] = {1.0, 0.0, 0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 1.0}; // row-major; starts as the identity

    constexpr double& operator()(int row, int column) { return m[row * 3 + column]; }
    constexpr double operator()(int row, int column) const { return m[row * 3 + column]; }
    constexpr bool operator==(const Matrix3d& o) const = default;

    Vec3d Row(int row) const { return {m[row * 3], m[row * 3 + 1], m[row * 3 + 2]}; }
    Vec3d Column(int column) const { return {m[column], m[3 + column], m[6 + column]}; }

    // R · v (body to world).
    Vec3d operator*(const Vec3d& v) const;
    // Rᵀ · v (world to body).
    Vec3d TransposeTimes(const Vec3d& v) const;
    Matrix3d Transposed() const;
    // R · diag(d) · Rᵀ.
    Matrix3d SandwichDiagonal(const Vec3d& d) const;

    // Ry(y) · Rx(x) · Rz(z) for the angles (x, y, z), right-handed rotations about the world axes.
    static Matrix3d FromEuler(const Vec3d& angles);
    // The rotation by angle about the unit axis n.
    static Matrix3d AxisAngle(const Vec3d& n, double angle);
    // out = a · b (out may alias a or b).
    static void Multiply(const Matrix3d& a, const Matrix3d& b, Matrix3d& out);

    // The angles (x, y, z) that FromEuler turns back into this matrix: x = -asin(R(1,2)); with R(1,2) at +-1
    // (gimbal lock) z is 0 and the whole turn about y goes into y.
    Vec3d EulerAngles() const;

    // R <- Rot(v / |v|, |v|) · R: a turn about a world axis by the rotation vector v. Nothing for v = 0.
    void RotateWorld(const Vec3d& v);
    // R <- R · Rot(v / |v|, |v|): a turn about an axis given in the body frame. Nothing for v = 0. Writes the
    // Euler angles of the result when angles is given (also when v is zero).
    void RotateLocal(const Vec3d& v, Vec3d* angles);
    // R <- R · Rx(angle), then the optional Euler angles as RotateLocal.
    void RotateX(double angle, Vec3d* angles);
};

// A right-handed orthonormal basis (n, u, w) around axis: n = axis / |axis|, u = normalise(n × h) with the
// helper h = (1, 0, 0) when |n.x| < 0.7 and (0, 1, 0) otherwise, w = normalise(n × u). A zero axis gives
// non-finite vectors.
void MakeBasis(const Vec3d& axis, Vec3d& n, Vec3d& u, Vec3d& w);

// The rotation vector that turns the unit vector a onto the unit vector b: the direction of a × b with the
// length of the angle between them. Parallel and opposite vectors give the zero vector.
void RotationVectorBetween(const Vec3d& a, const Vec3d& b, Vec3d& out);

// out = normalise((p0 - p1) × (p2 - p1)) and 0; for a degenerate triangle out = (0, 1, 0) and -1.
int TriangleNormal(const Vec3d& p0, const Vec3d& p1, const Vec3d& p2, Vec3d& out);

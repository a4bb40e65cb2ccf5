/*
 * Turns, composes and converts rotations held as 3x3 matrices, Euler angles and quaternions, and
 * adds helpers for floating-point precision, linear equations and splitting times. The matrix
 * turns build a rotation, multiply it in on the right through Multiply and, except for TurnAxis,
 * read the angles back with TurnedAngles. Quaternions reach Euler angles by way of a matrix. The
 * precision functions change a control word through a pair of callbacks, and that word is the only
 * state kept between calls.
 */
#include "core/math_helpers.h"

#include <climits>
#include <cmath>

namespace {

// The angles after an incremental turn: pitch from asin of m[1][2]. A matrix that drifted a hair past
// |m[1][2]| = 1 is read as exactly 1, where asin would give NaN.
EulerAngles TurnedAngles(const Matrix3& matrix) {
    // EulerToMatrix puts -sin(pitch) in this entry, hence the sign change.
    const float sinPitch = -matrix.m[1][2];
    EulerAngles angles{};
    if (std::fabs(sinPitch) >= 1.0f) {
        // With pitch at a quarter turn, yaw and roll turn about the same line and cannot be told
        // apart. Roll is set to 0, which leaves cos(yaw) in m[0][0] and -sin(yaw) in m[2][0].
        angles.pitch = std::asin(std::copysign(1.0f, sinPitch));
        angles.roll = 0.0f;
        angles.yaw = std::atan2(-matrix.m[2][0], matrix.m[0][0]);
    } else {
        angles.pitch = std::asin(sinPitch);
        angles.yaw = std::atan2(matrix.m[0][2], matrix.m[2][2]);
        angles.roll = std::atan2(matrix.m[1][0], matrix.m[1][1]);
    }
    return angles;
}

// Integer part, toward zero, clamped to the int range.
int WholePart(float value) {
    // NaN fails both range tests below and would reach the cast, which is undefined for it.
    if (std::isnan(value)) {
        return 0;
    }
    // The bound is 2^31, because INT_MAX itself has no exact float. The largest float below it,
    // 2147483520, still converts.
    if (value >= 2147483648.0f) {
        return INT_MAX;
    }
    if (value <= -2147483648.0f) {
        return INT_MIN;
    }
    return static_cast<int>(value);
}

#if defined(__x86_64__) || defined(__i386__)
uint32_t ReadX87(void*) {
    uint16_t word = 0;
    __asm__ __volatile__("fnstcw %0" : "=m"(word));
    return word;
}

void WriteX87(void*, uint32_t word) {
    const uint16_t value = static_cast<uint16_t>(word);
    __asm__ __volatile__("fldcw %0" : : "m"(value));
}
#else
// No x87 unit: the control word is kept per thread, starting as the x87 unit starts (64-bit precision).
thread_local uint32_t emulatedControlWord = 0x037F;

uint32_t ReadX87(void*) {
    return emulatedControlWord;
}
void WriteX87(void*, uint32_t word) {
    emulatedControlWord = word;
}
#endif

} // namespace

// The product is built in a local, so a caller may assign it to one of the operands, as the turns
// do with *this.
Matrix3 Multiply(const Matrix3& a, const Matrix3& b) {
    Matrix3 product{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            product.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j];
        }
    }
    return product;
}

Matrix3 Matrix3::FromTwoAngles(float yaw, float roll) {
    const float ca = std::cos(yaw);
    const float sa = std::sin(yaw);
    const float cb = std::cos(roll);
    const float sb = std::sin(roll);
    return Matrix3{{{ca * cb, -ca * sb, sa}, {sb, cb, 0.0f}, {-sa * cb, sa * sb, ca}}};
}

EulerAngles Matrix3::RotateX(float angle) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    *this = Multiply(*this, Matrix3{{{1.0f, 0.0f, 0.0f}, {0.0f, c, -s}, {0.0f, s, c}}});
    return TurnedAngles(*this);
}

EulerAngles Matrix3::RotateY(float angle) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    *this = Multiply(*this, Matrix3{{{c, 0.0f, s}, {0.0f, 1.0f, 0.0f}, {-s, 0.0f, c}}});
    return TurnedAngles(*this);
}

EulerAngles Matrix3::RotateZ(float angle) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    *this = Multiply(*this, Matrix3{{{c, -s, 0.0f}, {s, c, 0.0f}, {0.0f, 0.0f, 1.0f}}});
    return TurnedAngles(*this);
}

EulerAngles Matrix3::RotateAxis(float vx, float vy, float vz) {
    TurnAxis(vx, vy, vz);
    return TurnedAngles(*this);
}

void Matrix3::TurnAxis(float vx, float vy, float vz) {
    const float angle = std::sqrt(vx * vx + vy * vy + vz * vz);
    // A zero vector has no direction, and dividing by its length would give NaN, so the matrix
    // stays as it is.
    if (angle != 0.0f) {
        const float u[3] = {vx / angle, vy / angle, vz / angle};
        const float c = std::cos(angle);
        const float s = std::sin(angle);
        const float t = 1.0f - c;
        Matrix3 turn{};
        for (int i = 0; i < 3; ++i) {
            // u_i^2 + c (1 - u_i^2) is c + t u_i^2 written so that an axis entry of exactly 1 or 0 gives
            // exactly 1 or c, as the turns about one axis do.
            turn.m[i][i] = u[i] * u[i] + c * (1.0f - u[i] * u[i]);
        }
        // Off the diagonal, the t terms are symmetric and the s terms change sign across it. For
        // the vector (0, 0, a) with a above 0, u is (0, 0, 1), the t terms vanish and -s and s
        // remain, the matrix RotateZ uses.
        turn.m[0][1] = t * u[0] * u[1] - s * u[2];
        turn.m[0][2] = t * u[0] * u[2] + s * u[1];
        turn.m[1][0] = t * u[0] * u[1] + s * u[2];
        turn.m[1][2] = t * u[1] * u[2] - s * u[0];
        turn.m[2][0] = t * u[0] * u[2] - s * u[1];
        turn.m[2][1] = t * u[1] * u[2] + s * u[0];
        *this = Multiply(*this, turn);
    }
}

Matrix3 EulerToMatrix(const EulerAngles& angles) {
    const float cp = std::cos(angles.pitch);
    const float sp = std::sin(angles.pitch);
    const float cy = std::cos(angles.yaw);
    const float sy = std::sin(angles.yaw);
    const float cr = std::cos(angles.roll);
    const float sr = std::sin(angles.roll);
    return Matrix3{{{cy * cr + sy * sp * sr, sy * sp * cr - cy * sr, sy * cp},
                    {cp * sr, cp * cr, -sp},
                    {cy * sp * sr - sy * cr, sy * sr + cy * sp * cr, cy * cp}}};
}

EulerAngles MatrixToEuler(const Matrix3& matrix) {
    // The middle row holds cos(pitch) times sin(roll) and cos(roll), so root is |cos(pitch)|.
    // Taking atan2 of sine and cosine needs no clamp and stays accurate near a quarter turn, where
    // asin loses precision.
    const float root = std::sqrt(matrix.m[1][0] * matrix.m[1][0] + matrix.m[1][1] * matrix.m[1][1]);
    EulerAngles angles{};
    angles.pitch = std::atan2(-matrix.m[1][2], root);
    if (root > 1.9073486e-06f) {
        angles.yaw = std::atan2(matrix.m[0][2], matrix.m[2][2]);
        angles.roll = std::atan2(matrix.m[1][0], matrix.m[1][1]);
    } else {
        angles.roll = 0.0f;
        angles.yaw = std::atan2(-matrix.m[2][0], matrix.m[0][0]);
    }
    return angles;
}

// The length of q is not corrected here. For w = x = sqrt(0.5), m[1][2] is 2 * (0 - 0.5) = -1,
// which MatrixToEuler reads as a pitch of a quarter turn.
Matrix3 QuatToMatrix(const Quat& q) {
    const float w = q.w;
    const float x = q.x;
    const float y = q.y;
    const float z = q.z;
    return Matrix3{{{1.0f - 2.0f * (y * y + z * z), 2.0f * (x * y - w * z), 2.0f * (x * z + w * y)},
                    {2.0f * (x * y + w * z), 1.0f - 2.0f * (x * x + z * z), 2.0f * (y * z - w * x)},
                    {2.0f * (x * z - w * y), 2.0f * (y * z + w * x), 1.0f - 2.0f * (x * x + y * y)}}};
}

EulerAngles QuatToEuler(const Quat& q) {
    return MatrixToEuler(QuatToMatrix(q));
}

// Half angles are used because a quaternion holds the cosine and sine of half its turn.
Quat EulerToQuat(const EulerAngles& angles) {
    const float cp = std::cos(angles.pitch * 0.5f);
    const float sp = std::sin(angles.pitch * 0.5f);
    const float cy = std::cos(angles.yaw * 0.5f);
    const float sy = std::sin(angles.yaw * 0.5f);
    const float cr = std::cos(angles.roll * 0.5f);
    const float sr = std::sin(angles.roll * 0.5f);
    return Quat{cp * cy * cr + sp * sy * sr, sp * cy * cr + cp * sy * sr, cp * sy * cr - sp * cy * sr,
                cp * cy * sr - sp * sy * cr};
}

Quat QuatSlerp(const Quat& a, const Quat& b, float t) {
    Quat to = b;
    float d = a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z;
    // q and -q stand for the same rotation, so negating b when the dot product is negative selects
    // the shorter arc.
    if (d < 0.0f) {
        to = Quat{-b.w, -b.x, -b.y, -b.z};
        d = -d;
    }
    float wa = 1.0f - t;
    float wb = t;
    // Close quaternions would divide by a sine near 0. The test also keeps a d rounded above 1
    // away from acos. With d = 0.5 and t = 0.5, theta is 60 degrees and both weights are about
    // 0.577.
    if (1.0f - d > 0.02f) {
        const float theta = std::acos(d);
        const float sinTheta = std::sin(theta);
        wa = std::sin((1.0f - t) * theta) / sinTheta;
        wb = std::sin(t * theta) / sinTheta;
    }
    return Quat{wa * a.w + wb * to.w, wa * a.x + wb * to.x, wa * a.y + wb * to.y, wa * a.z + wb * to.z};
}

FpuControlWord ThreadFpuControlWord() {
    return FpuControlWord{nullptr, ReadX87, WriteX87};
}

// The result is the earlier field alone, ready to hand to FpuRestorePrecision. With the word at
// 0x037F and bits 0x200, 0x027F is written and 0x300 returned.
uint32_t FpuSetPrecision(uint32_t bits, const FpuControlWord& word) {
    const uint32_t current = word.read(word.context);
    const uint32_t previous = current & kFpuPrecisionMask;
    bits &= kFpuPrecisionMask;
    if (previous != bits) {
        word.write(word.context, (current & ~kFpuPrecisionMask) | bits);
    }
    return previous;
}

void FpuRestorePrecision(uint32_t bits, const FpuControlWord& word) {
    // The word is read afresh, so changes made meanwhile to bits outside the precision field
    // survive.
    const uint32_t current = word.read(word.context);
    word.write(word.context, (current & ~kFpuPrecisionMask) | (bits & kFpuPrecisionMask));
}

int SolveLinearSystem(double** rows, int n) {
    if (n <= 0) {
        return 0;
    }
    if (rows == nullptr) {
        return -1;
    }
    // Every row pointer is checked before elimination starts, so a null row leaves the matrix
    // unchanged. A singular result can leave it partly reduced.
    for (int i = 0; i < n; ++i) {
        if (rows[i] == nullptr) {
            return -1;
        }
    }
    for (int i = 0; i < n; ++i) {
        double* pivotRow = rows[i];
        // Rows trade places only when the pivot is exactly 0, and the first lower row with a
        // non-zero entry is taken.
        if (pivotRow[i] == 0.0) {
            int found = i + 1;
            while (found < n && rows[found][i] == 0.0) {
                ++found;
            }
            if (found == n) {
                return -1;
            }
            // Columns left of i are not read again, so only the rest of the two rows trade places.
            for (int k = i; k <= n; ++k) {
                // Values are exchanged, not row pointers, so the caller's pointer array keeps its
                // order and x_i ends in rows[i][n].
                const double swap = pivotRow[k];
                pivotRow[k] = rows[found][k];
                rows[found][k] = swap;
            }
        }
        const double pivot = pivotRow[i];
        if (pivot != 1.0) {
            const double scale = 1.0 / pivot;
            // Column i is left unscaled because later steps do not read it.
            for (int k = i + 1; k <= n; ++k) {
                pivotRow[k] *= scale;
            }
        }
        // Clearing the column above and below the pivot makes back substitution unnecessary. Rows
        // {0, 2, 4} and {1, 1, 3} swap first; the second then scales to a right side of 2, and the
        // first becomes 3 - 2 = 1, giving x = (1, 2).
        for (int j = 0; j < n; ++j) {
            double* row = rows[j];
            if (j == i || row[i] == 0.0) {
                continue;
            }
            const double factor = row[i];
            for (int k = i + 1; k <= n; ++k) {
                if (pivotRow[k] != 0.0) {
                    row[k] -= pivotRow[k] * factor;
                }
            }
        }
    }
    return 0;
}

void SecondsToMinutes(float seconds, int& minutes, float& remaining) {
    // Truncation toward zero gives both parts the sign of the input: 125 splits into 2 and 5, -90
    // into -1 and -30.
    minutes = WholePart(seconds * 0.016666668f);
    remaining = seconds - static_cast<float>(minutes) * 60.0f;
}

void SecondsToHours(float seconds, int& hours, int& minutes, float& remaining) {
    // Hours come off first and the rest is split as minutes: 3725 gives 1 hour and leaves 125,
    // which becomes 2 minutes and 5 seconds.
    hours = WholePart(seconds * 0.00027777778f);
    SecondsToMinutes(seconds - static_cast<float>(hours) * 3600.0f, minutes, remaining);
}

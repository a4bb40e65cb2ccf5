/*
 * Supplies small vector, matrix, lighting and FPU-control operations behind an abstract interface,
 * plus an eigenvalue solver for symmetric 3 x 3 matrices. Points are row vectors multiplied from
 * the left, with the translation in matrix row 3. Install creates the implementation and publishes
 * it through a pointer that callers read, while a separate owner keeps it alive.
 * TransformEnginePoint goes through that pointer when it is set and through a plain product
 * otherwise, so it also works before anything is installed.
 */
#include "engine/transform_routines.h"

#include <cassert>
#include <cmath>
#include <new>

#include "engine/engine.h"
#include "engine/engine_error.h"
#include "engine/engine_internal.h"

namespace {

// The six exception-mask bits of the x87 control word.
constexpr uint32_t kFpuExceptionMasks = 0x3F;

// Holds no data, so each result depends on the arguments alone and one object can serve the whole
// engine.
class PlainTransformRoutines final : public TransformRoutines {
public:
    void TransformVector(const Vector3& source, Vector3& destination, const Matrix4& m) const override {
        // Copied first because destination may be the same vector: writing x would otherwise
        // corrupt the y and z sums.
        const Vector3 v = source;
        destination.x = v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0];
        destination.y = v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1];
        destination.z = v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2];
    }

    void TransformPoint(const Vector3& source, Vector3& destination, const Matrix4& m) const override {
        const Vector3 p = source;
        destination.x = p.x * m.m[0][0] + p.y * m.m[1][0] + p.z * m.m[2][0] + m.m[3][0];
        destination.y = p.x * m.m[0][1] + p.y * m.m[1][1] + p.z * m.m[2][1] + m.m[3][1];
        destination.z = p.x * m.m[0][2] + p.y * m.m[1][2] + p.z * m.m[2][2] + m.m[3][2];
    }

    void MultiplyMatrices(const Matrix4& a, const Matrix4& b, Matrix4& out) const override {
        // The product is written element by element, so an out that aliased an input would
        // overwrite values later columns still need. The check disappears when NDEBUG is defined.
        assert(&out != &a && &out != &b);
        for (int i = 0; i < 4; ++i) {
            for (int j = 0; j < 4; ++j) {
                // With row vectors, transforming by out equals transforming by a first and by b
                // second.
                out.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] +
                              a.m[i][3] * b.m[3][j];
            }
        }
    }

    void TransformPointBatch(const PointBatch& batch, const Matrix4& m) const override {
        for (int32_t i = 0; i < batch.count; ++i) {
            // The index is widened before multiplying so that the offset is computed at pointer
            // width. Record 2 starts at input float 24 and output float 12. A count of zero or
            // less does nothing.
            const float* in = batch.input + static_cast<ptrdiff_t>(i) * PointBatch::kInputStride;
            float* out = batch.output + static_cast<ptrdiff_t>(i) * PointBatch::kOutputStride;
            // The local point serves as both source and destination, which TransformPoint allows.
            // The other floats of each record are neither read nor written.
            Vector3 point{in[0], in[1], in[2]};
            TransformPoint(point, point, m);
            out[0] = point.x;
            out[1] = point.y;
            out[2] = point.z;
        }
    }

    void UnpackColour(uint32_t colour, float out[3]) const override {
        // The top byte is ignored. For example, 0x00FF8000 gives about 1.0, 0.502 and 0.
        out[0] = static_cast<float>((colour >> 16) & 0xFF) * kByteToUnit;
        out[1] = static_cast<float>((colour >> 8) & 0xFF) * kByteToUnit;
        out[2] = static_cast<float>(colour & 0xFF) * kByteToUnit;
    }

    void LightColour(const LightColours& light, const MaterialColours& material,
                     float out[3]) const override {
        const ColourTerm& diffuse = light.diffuse;
        const ColourTerm& surface = material.diffuse;
        // Red goes last to give the blue, green, red order. Nothing is clamped: white on white at
        // intensity 2 gives 510 per channel.
        out[2] = 255.0f * diffuse.r * diffuse.w * surface.r;
        out[1] = 255.0f * diffuse.g * diffuse.w * surface.g;
        out[0] = 255.0f * diffuse.b * diffuse.w * surface.b;
    }

    void VertexColour(const float* sceneAmbient, const LightColours& light, const MaterialColours& material,
                      uint32_t materialFlags, float out[3]) const override {
        const float intensity = light.diffuse.w;
        // The factor for a colour not kept as stored is the diffuse intensity, even though the
        // light's ambient colour has an intensity of its own.
        const float ambientFactor = (materialFlags & kMaterialAmbientAsStored) != 0 ? 1.0f : intensity;
        const float emissiveFactor = (materialFlags & kMaterialEmissiveAsStored) != 0 ? 1.0f : intensity;
        const ColourTerm& lightAmbient = light.ambient;
        const float lightTerm[3] = {lightAmbient.r * lightAmbient.w, lightAmbient.g * lightAmbient.w,
                                    lightAmbient.b * lightAmbient.w};
        const float ambient[3] = {material.ambient.r * ambientFactor, material.ambient.g * ambientFactor,
                                  material.ambient.b * ambientFactor};
        const float emissive[3] = {material.emissive.r * emissiveFactor, material.emissive.g * emissiveFactor,
                                   material.emissive.b * emissiveFactor};
        for (int c = 0; c < 3; ++c) {
            // Scene ambient is added without being multiplied by the material. Light term 0.5,
            // material ambient 0.4, emissive 0.1 and scene 0.2 sum to 0.5, which is stored as
            // 127.5.
            float sum = lightTerm[c] * ambient[c] + emissive[c];
            if (sceneAmbient != nullptr) {
                sum += sceneAmbient[c];
            }
            out[2 - c] = 255.0f * sum;
        }
    }

    float Power(float a, float b) const override { return std::pow(a, b); }

    float Dot(const Vector3& a, const Vector3& b) const override { return a.x * b.x + a.y * b.y + a.z * b.z; }

    float DistanceSquared(const Vector3& a, const Vector3& b) const override {
        const Vector3 d{a.x - b.x, a.y - b.y, a.z - b.z};
        return d.x * d.x + d.y * d.y + d.z * d.z;
    }
};

// One Jacobi rotation of the pair (a[i][j], a[k][l]).
void Rotate(double a[3][3], int i, int j, int k, int l, double s, double tau) {
    // Both old values are saved because each result needs both. As tau is s / (1 + c), the
    // formulas equal c*g - s*h and c*h + s*g but lose less to rounding. With s = 0.6 and c = 0.8,
    // the pair (1, 0) becomes (0.8, 0.6).
    const double g = a[i][j];
    const double h = a[k][l];
    a[i][j] = g - s * (h + g * tau);
    a[k][l] = h + s * (g - h * tau);
}

} // namespace

TransformRoutines::TransformRoutines() {
    ClearEngineErrorText();
}

void TransformRoutines::Install(TransformRoutines*& routines, std::unique_ptr<TransformRoutines>& owner) {
    // A failed allocation leaves both owner and routines null instead of throwing. A previous
    // object is freed here, so routines has to be refreshed straight afterwards.
    owner.reset(new (std::nothrow) PlainTransformRoutines());
    routines = owner.get();
}

void TransformRoutines::SetFpuControl(uint32_t precision, uint32_t exceptions, const FpuControlWord& word) {
    if ((precision & kFpuPrecision24Bits) != 0) {
        FpuSetPrecision(kFpuPrecision24, word);
    } else if ((precision & kFpuPrecision53Bits) != 0) {
        FpuSetPrecision(kFpuPrecision53, word);
    }
    if ((exceptions & (kFpuMaskExceptions | kFpuUnmaskExceptions)) != 0) {
        // The other control bits are read back and kept. A set bit masks its exception: from
        // 0x27F, unmasking writes 0x240 and masking writes 0x27F again.
        const uint32_t current = word.read(word.context);
        const uint32_t masks = (exceptions & kFpuMaskExceptions) != 0 ? kFpuExceptionMasks : 0;
        word.write(word.context, (current & ~kFpuExceptionMasks) | masks);
    }
}

// Each rotation zeroes one off-diagonal element and moves its weight onto the diagonal, until
// nothing is left off it. The values come out unsorted, and reaching the sweep limit is not
// reported.
void TransformRoutines::Jacobi(double a[3][3], double values[3], double vectors[3][3]) const {
    constexpr int kMaxSweeps = 50;
    double b[3];
    double z[3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            vectors[i][j] = i == j ? 1.0 : 0.0;
        }
        b[i] = values[i] = a[i][i];
        z[i] = 0.0;
    }
    for (int sweep = 0; sweep < kMaxSweeps; ++sweep) {
        // An exact zero is reachable because rotated and negligible elements are set to 0.0
        // outright.
        const double sum = std::fabs(a[0][1]) + std::fabs(a[0][2]) + std::fabs(a[1][2]);
        if (sum == 0.0) {
            return;
        }
        // Early sweeps leave the small elements for later; once the large ones are gone every element counts.
        const double threshold = sweep < 4 ? 0.2 * sum / 9.0 : 0.0;
        for (int p = 0; p < 2; ++p) {
            for (int q = p + 1; q < 3; ++q) {
                // A hundredfold margin: from the sixth sweep on, an element is dropped if even
                // this much vanishes when added to both diagonal values.
                const double g = 100.0 * std::fabs(a[p][q]);
                if (sweep > 4 && std::fabs(values[p]) + g == std::fabs(values[p]) &&
                    std::fabs(values[q]) + g == std::fabs(values[q])) {
                    // Too small to change either diagonal element any more.
                    a[p][q] = 0.0;
                } else if (std::fabs(a[p][q]) > threshold) {
                    double h = values[q] - values[p];
                    double t;
                    if (std::fabs(h) + g == std::fabs(h)) {
                        // theta squared would overflow; t = 1 / (2 theta) is exact enough.
                        t = a[p][q] / h;
                    } else {
                        // This picks the smaller root of t*t + 2*theta*t - 1 = 0, keeping the
                        // rotation within 45 degrees. For diagonal 1, 1 and element 0.5, theta is
                        // 0 and t is 1, giving the values 0.5 and 1.5.
                        const double theta = 0.5 * h / a[p][q];
                        t = 1.0 / (std::fabs(theta) + std::sqrt(1.0 + theta * theta));
                        if (theta < 0.0) {
                            t = -t;
                        }
                    }
                    const double c = 1.0 / std::sqrt(1.0 + t * t);
                    const double s = t * c;
                    const double tau = s / (1.0 + c);
                    h = t * a[p][q];
                    z[p] -= h;
                    z[q] += h;
                    values[p] -= h;
                    values[q] += h;
                    a[p][q] = 0.0;
                    // These three loops visit the remaining index while staying in the upper
                    // triangle. For a 3 x 3 matrix exactly one of them runs, once.
                    for (int j = 0; j < p; ++j) {
                        Rotate(a, j, p, j, q, s, tau);
                    }
                    for (int j = p + 1; j < q; ++j) {
                        Rotate(a, p, j, j, q, s, tau);
                    }
                    for (int j = q + 1; j < 3; ++j) {
                        Rotate(a, p, j, q, j, s, tau);
                    }
                    // The same rotation on columns p and q keeps each eigenvector in the column of
                    // its value.
                    for (int j = 0; j < 3; ++j) {
                        Rotate(vectors, j, p, j, q, s, tau);
                    }
                }
            }
        }
        // The diagonal is refreshed from the sums of the sweep's changes, which loses less to rounding.
        for (int i = 0; i < 3; ++i) {
            b[i] += z[i];
            values[i] = b[i];
            z[i] = 0.0;
        }
    }
}

Vector3 TransformEnginePoint(const Vector3& p, const Matrix4& m) {
    if (const TransformRoutines* routines = gEngineRecords.transformRoutines) {
        Vector3 out;
        routines->TransformPoint(p, out, m);
        return out;
    }
    return TransformPointPlain(p, m);
}

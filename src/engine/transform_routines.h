#pragma once

#include <cstdint>
#include <memory>

#include "core/math_helpers.h"
#include "engine/engine_math.h"

// r, g, b in 0..1 and a fourth word: a light colour's intensity or a material colour's alpha.
struct ColourTerm {
    float r = 1.0f;
    float g = 1.0f;
    float b = 1.0f;
    float w = 1.0f;
};

// The colours of a light as the light keeps them, each with its intensity.
struct LightColours {
    ColourTerm ambient;
    ColourTerm diffuse;
    ColourTerm specular;
};

// The colours of a material in the order of a device material, each with its alpha.
struct MaterialColours {
    ColourTerm diffuse;
    ColourTerm ambient;
    ColourTerm specular;
    ColourTerm emissive;
};

// Material flags the lighting routines read: the colour is taken as stored instead of being multiplied by
// the light's diffuse intensity.
constexpr uint32_t kMaterialAmbientAsStored = 0x100000;
constexpr uint32_t kMaterialEmissiveAsStored = 0x20000000;

// Points to transform in one go. Neither array is owned; input records are 48 bytes apart with the point in
// their first three floats, output records 24 bytes apart and receive the result in their first three.
struct PointBatch {
    static constexpr int kInputStride = 12; // floats
    static constexpr int kOutputStride = 6; // floats
    int32_t count = 0;
    const float* input = nullptr;
    float* output = nullptr;
};

// The engine's table of small vector routines, shared by the engine and the game through one engine-wide
// pointer. The ten operations are virtual in this slot order; one implementation in plain floating point
// is installed. Colour outputs are on the 0..255 scale in blue, green, red order.
class TransformRoutines {
public:
    // SetFpuControl precision flags and exception flags.
    static constexpr uint32_t kFpuPrecision24Bits = 0x1;
    static constexpr uint32_t kFpuPrecision53Bits = 0x2;
    static constexpr uint32_t kFpuMaskExceptions = 0x4;
    static constexpr uint32_t kFpuUnmaskExceptions = 0x8;

    // Clears the engine's last-error text, as every engine object does.
    TransformRoutines();
    virtual ~TransformRoutines() = default;
    TransformRoutines(const TransformRoutines&) = delete;
    TransformRoutines& operator=(const TransformRoutines&) = delete;

    // Makes the plain floating-point routines and stores them twice, as the engine keeps them: routines is
    // the pointer every caller reads, owner the one the engine frees when it stops.
    static void Install(TransformRoutines*& routines, std::unique_ptr<TransformRoutines>& owner);

    // Slot 0: destination = x row0 + y row1 + z row2 (no translation). Source and destination may be one.
    virtual void TransformVector(const Vector3& source, Vector3& destination, const Matrix4& m) const = 0;
    // Slot 1: destination = x row0 + y row1 + z row2 + row3. Source and destination may be one.
    virtual void TransformPoint(const Vector3& source, Vector3& destination, const Matrix4& m) const = 0;
    // Slot 2: out = a x b; out must be a third matrix.
    virtual void MultiplyMatrices(const Matrix4& a, const Matrix4& b, Matrix4& out) const = 0;
    // Slot 3: every point of the batch as slot 1.
    virtual void TransformPointBatch(const PointBatch& batch, const Matrix4& m) const = 0;
    // Slot 4: 0x00RRGGBB to r, g, b in 0..1 (times 0.003921569).
    virtual void UnpackColour(uint32_t colour, float out[3]) const = 0;
    // Slot 5: per channel 255 x light diffuse x diffuse intensity x material diffuse.
    virtual void LightColour(const LightColours& light, const MaterialColours& material,
                             float out[3]) const = 0;
    // Slot 6: per channel 255 x (light ambient x ambient intensity x material ambient + scene ambient +
    // material emissive), where the material's ambient and emissive colours are first multiplied by the
    // light's diffuse intensity unless its flags keep them as stored. sceneAmbient (r, g, b) may be null:
    // the scene term is then left out.
    virtual void VertexColour(const float* sceneAmbient, const LightColours& light,
                              const MaterialColours& material, uint32_t materialFlags,
                              float out[3]) const = 0;
    // Slot 7: a raised to b, for a > 0.
    virtual float Power(float a, float b) const = 0;
    // Slot 8.
    virtual float Dot(const Vector3& a, const Vector3& b) const = 0;
    // Slot 9: (a - b).(a - b).
    virtual float DistanceSquared(const Vector3& a, const Vector3& b) const = 0;

    // Sets the precision field of the calling thread's x87 control word: flag 1 to 24 bits, else flag 2 to
    // 53 bits, else unchanged; and its six exception masks: flag 4 masks all, else flag 8 unmasks all, else
    // unchanged. Callers bracket double-precision work with (2, 0) and (1, 0).
    static void SetFpuControl(uint32_t precision, uint32_t exceptions,
                              const FpuControlWord& word = ThreadFpuControlWord());

    // The eigenvalues and eigenvectors of the symmetric 3 x 3 matrix a by cyclic Jacobi rotations. Only the
    // upper triangle of a is read, and its off-diagonal elements are destroyed. The eigenvectors are the
    // columns of vectors, in the order of the values.
    void Jacobi(double a[3][3], double values[3], double vectors[3][3]) const;
};

// The installed routines' point transform, or the plain product while the engine has none installed.
Vector3 TransformEnginePoint(const Vector3& p, const Matrix4& m);

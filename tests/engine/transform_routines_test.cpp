/*
 * Checks a set of 3D maths routines (point and vector transforms, matrix products, colour terms,
 * scalar helpers, an eigenvalue solver) and the setter for the floating-point control word.
 * Fixture tests call the object that Install hands out, while the two control-word tests call a
 * static function and need no installed object. Expected values are worked out by hand, or come
 * from a second path that must agree, such as two transforms in turn against one product. Vectors
 * are rows multiplied from the left, so translation sits in matrix row 3 and the left factor of a
 * product acts first.
 */
#include "engine/transform_routines.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

#include "engine/engine_error.h"

namespace transform_routines_test {

namespace {

// As a float this misses the true quarter turn slightly, so its cosine is about -4e-8 rather than
// 0. Tests that turn by it compare with a tolerance for that reason.
constexpr float kHalfPi = 1.5707964f;

// Gives each test a freshly installed object. Tests call through the raw pointer, and the
// unique_ptr beside it frees the object when the fixture is destroyed.
class TransformRoutinesTest : public ::testing::Test {
protected:
    void SetUp() override {
        TransformRoutines::Install(routines, owner);
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test dereferences a
        // null pointer.
        ASSERT_NE(routines, nullptr);
    }

    TransformRoutines* routines = nullptr;
    std::unique_ptr<TransformRoutines> owner;
};

// All sixteen entries differ, so a swapped row and column or a wrong index changes the result.
// Entry [r][c] is 4r + c + 1: row 0 is 1 to 4, and row 3, the translation row, starts at 13.
Matrix4 Counting() {
    Matrix4 m;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            m.m[r][c] = static_cast<float>(4 * r + c + 1);
        }
    }
    return m;
}

void ExpectVector(const Vector3& v, float x, float y, float z, float tolerance = 1e-5f) {
    EXPECT_NEAR(v.x, x, tolerance);
    EXPECT_NEAR(v.y, y, tolerance);
    EXPECT_NEAR(v.z, z, tolerance);
}

// A control word the test can look at.
struct FakeControlWord {
    uint32_t word = 0;
    int writes = 0;

    // The returned accessor carries this object's address as its context, so the fake must outlive
    // it. The lambdas capture nothing and reach the state only through that pointer.
    FpuControlWord Access() {
        return FpuControlWord{this, [](void* self) { return static_cast<FakeControlWord*>(self)->word; },
                              [](void* self, uint32_t value) {
                                  auto* fake = static_cast<FakeControlWord*>(self);
                                  fake->word = value;
                                  ++fake->writes;
                              }};
    }
};

} // namespace

TEST_F(TransformRoutinesTest, InstallStoresOneObjectInBothPointersAndClearsTheErrorText) {
    // Puts text in the buffer first, so that the empty string checked below has to come from the
    // Install call in this test.
    SetEngineErrorText("Error creating DirectDraw primary device");
    TransformRoutines* reader = nullptr;
    std::unique_ptr<TransformRoutines> freer;
    TransformRoutines::Install(reader, freer);
    EXPECT_NE(reader, nullptr);
    EXPECT_EQ(reader, freer.get());
    EXPECT_STREQ(gEngineError.text, "");
}

TEST_F(TransformRoutinesTest, PointsTakeTheTranslationRowAndVectorsDoNot) {
    const Matrix4 m = Counting();
    Vector3 out;
    // A zero input cancels rows 0 to 2, leaving only what row 3 adds: 13, 14, 15 for a point and
    // nothing for a vector.
    routines->TransformPoint(Vector3{0, 0, 0}, out, m);
    ExpectVector(out, 13, 14, 15);
    routines->TransformVector(Vector3{0, 0, 0}, out, m);
    ExpectVector(out, 0, 0, 0);

    // 1 row0 - 1 row1 + 2 row2, and row 3 on top for the point.
    routines->TransformVector(Vector3{1, -1, 2}, out, m);
    // For x: 1*1 - 1*5 + 2*9 = 14. The point below adds 13 from row 3 and gets 27.
    ExpectVector(out, 14, 16, 18);
    routines->TransformPoint(Vector3{1, -1, 2}, out, m);
    ExpectVector(out, 27, 30, 33);

    // Input and output may be the same object, so all three components must be read before the
    // first is overwritten. If the new x of 27 fed into y, y would come out as 27*2 - 6 + 20 + 14
    // = 82 instead of 30.
    Vector3 inPlace{1, -1, 2};
    routines->TransformPoint(inPlace, inPlace, m);
    ExpectVector(inPlace, 27, 30, 33);
    inPlace = Vector3{1, -1, 2};
    routines->TransformVector(inPlace, inPlace, m);
    ExpectVector(inPlace, 14, 16, 18);
}

TEST_F(TransformRoutinesTest, PointsMoveAsTheirTransformSays) {
    struct Case {
        const char* what;
        float pitch;
        float yaw;
        float roll;
        Vector3 position;
        Vector3 point;
        Vector3 expected;
    };
    // The first three cases fix the sign of each single turn. The last fixes their order: roll
    // takes (2, 0, 0) to (0, 2, 0), pitch takes that to (0, 0, 2), yaw takes it to (2, 0, 0), and
    // the position makes it (3, 1, 1).
    const std::vector<Case> cases = {
        {"a quarter yaw sends x to -z", 0, kHalfPi, 0, {10, 0, 0}, {1, 0, 0}, {10, 0, -1}},
        {"a quarter pitch sends y to z", kHalfPi, 0, 0, {0, 5, 0}, {0, 1, 0}, {0, 5, 1}},
        {"a quarter roll sends x to y", 0, 0, kHalfPi, {0, 0, -2}, {3, 0, 0}, {0, 3, -2}},
        {"roll, pitch, yaw take x to x", kHalfPi, kHalfPi, kHalfPi, {1, 1, 1}, {2, 0, 0}, {3, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Transform t;
        t.SetOrientation(c.pitch, c.yaw, c.roll);
        t.SetPosition(c.position.x, c.position.y, c.position.z);
        Vector3 out;
        routines->TransformPoint(c.point, out, t.matrix);
        ExpectVector(out, c.expected.x, c.expected.y, c.expected.z);
    }
}

TEST_F(TransformRoutinesTest, ProductOfSingleTurnsIsTheOrientationInRollPitchYawOrder) {
    const float pitch = 0.4f;
    const float yaw = -1.2f;
    const float roll = 2.2f;
    Transform rollOnly;
    rollOnly.SetOrientation(0, 0, roll);
    Transform pitchOnly;
    pitchOnly.SetOrientation(pitch, 0, 0);
    Transform yawOnly;
    yawOnly.SetOrientation(0, yaw, 0);
    Matrix4 rollPitch;
    // The left factor acts first on a row vector, so roll times pitch, then times yaw, applies the
    // turns in that order. Swapping factors gives a different matrix for these angles.
    routines->MultiplyMatrices(rollOnly.matrix, pitchOnly.matrix, rollPitch);
    Matrix4 all;
    routines->MultiplyMatrices(rollPitch, yawOnly.matrix, all);

    Transform combined;
    combined.SetOrientation(pitch, yaw, roll);
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_NEAR(all.m[r][c], combined.matrix.m[r][c], 1e-5f) << r << "," << c;
        }
    }
}

TEST_F(TransformRoutinesTest, ProductOfCountingMatricesByHand) {
    Matrix4 product;
    routines->MultiplyMatrices(Counting(), Counting(), product);
    // Row 0 (1, 2, 3, 4) against columns 0 (1, 5, 9, 13) and 3 (4, 8, 12, 16); row 3 against column 1.
    EXPECT_EQ(product.m[0][0], 90.0f);
    EXPECT_EQ(product.m[0][3], 120.0f);
    EXPECT_EQ(product.m[3][1], 13.0f * 2 + 14.0f * 6 + 15.0f * 10 + 16.0f * 14);
}

TEST_F(TransformRoutinesTest, ProductTransformsAsOneStepAfterTheOther) {
    Transform a;
    a.SetOrientation(-1.0f, 0.2f, 0.7f);
    a.SetScale(2.0f, 0.5f, 3.0f);
    a.ApplyScale();
    a.SetPosition(1.0f, -4.0f, 0.5f);
    Transform b;
    b.SetOrientation(0.3f, 0.9f, -0.4f);
    b.SetPosition(-3.0f, 2.0f, 8.0f);
    Matrix4 product;
    routines->MultiplyMatrices(a.matrix, b.matrix, product);
    // The origin isolates translation: its result is a's position carried through b, which must
    // equal row 3 of the product.
    for (const Vector3& p : {Vector3{1, 2, 3}, Vector3{-0.5f, 0, 4}, Vector3{0, 0, 0}}) {
        Vector3 twoSteps;
        routines->TransformPoint(p, twoSteps, a.matrix);
        // Uses the in-place form, with the first step's result as both input and output.
        routines->TransformPoint(twoSteps, twoSteps, b.matrix);
        Vector3 oneStep;
        routines->TransformPoint(p, oneStep, product);
        // The tolerance is wider than the default because rounding differs between the two paths
        // and builds up over several multiplications.
        ExpectVector(oneStep, twoSteps.x, twoSteps.y, twoSteps.z, 1e-4f);
    }
}

TEST_F(TransformRoutinesTest, BatchTransformsEveryRecordAndTouchesNothingElse) {
    Transform t;
    t.SetOrientation(0, kHalfPi, 0);
    t.SetPosition(10, 20, 30);
    // Fills the whole buffer with -7, so reading a coordinate from the wrong place in a record
    // gives a visibly wrong point.
    std::vector<float> input(3 * PointBatch::kInputStride, -7.0f);
    const Vector3 points[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    for (int i = 0; i < 3; ++i) {
        input[i * PointBatch::kInputStride + 0] = points[i].x;
        input[i * PointBatch::kInputStride + 1] = points[i].y;
        input[i * PointBatch::kInputStride + 2] = points[i].z;
    }
    // The 99s mark floats the batch must leave alone: those after the first three in each record,
    // and one extra past the last record that catches an overrun.
    std::vector<float> output(3 * PointBatch::kOutputStride + 1, 99.0f);
    routines->TransformPointBatch(PointBatch{3, input.data(), output.data()}, t.matrix);
    for (int i = 0; i < 3; ++i) {
        Vector3 expected;
        routines->TransformPoint(points[i], expected, t.matrix);
        const float* out = &output[i * PointBatch::kOutputStride];
        EXPECT_NEAR(out[0], expected.x, 1e-5f) << i;
        EXPECT_NEAR(out[1], expected.y, 1e-5f) << i;
        EXPECT_NEAR(out[2], expected.z, 1e-5f) << i;
        for (int k = 3; k < PointBatch::kOutputStride; ++k) {
            EXPECT_EQ(out[k], 99.0f) << i;
        }
    }
    EXPECT_EQ(output.back(), 99.0f);
    // Fixed numbers back up the comparison with TransformPoint, which would miss an error common
    // to both routines. The yaw sends (1, 0, 0) to (0, 0, -1), and adding (10, 20, 30) gives (10,
    // 20, 29).
    EXPECT_NEAR(output[0], 10.0f, 1e-5f);
    EXPECT_NEAR(output[2], 29.0f, 1e-5f);

    // With a count of zero the null pointers must not be dereferenced.
    routines->TransformPointBatch(PointBatch{0, nullptr, nullptr}, t.matrix);
}

TEST_F(TransformRoutinesTest, UnpackColourScalesEachByteBy1Over255) {
    struct Case {
        uint32_t colour;
        float r;
        float g;
        float b;
    };
    // Red is in bits 16 to 23, green in 8 to 15, blue in 0 to 7, and the top byte is ignored, as
    // 0xFF0000FF shows. For 0x80 the result is 128/255 = 0.50196; 0x33 gives 51/255 = 0.2.
    const std::vector<Case> cases = {
        {0x00FF8000, 1.0f, 0.50196081f, 0.0f},
        {0xFF0000FF, 0.0f, 0.0f, 1.0f},
        {0x00000000, 0.0f, 0.0f, 0.0f},
        {0x00336699, 0.2f, 0.4f, 0.6f},
    };
    for (const Case& c : cases) {
        float out[3] = {-1, -1, -1};
        routines->UnpackColour(c.colour, out);
        EXPECT_NEAR(out[0], c.r, 1e-6f) << std::hex << c.colour;
        EXPECT_NEAR(out[1], c.g, 1e-6f) << std::hex << c.colour;
        EXPECT_NEAR(out[2], c.b, 1e-6f) << std::hex << c.colour;
    }
}

TEST_F(TransformRoutinesTest, LightColourIsDiffuseTimesIntensityInBlueGreenRedOrder) {
    LightColours light;
    light.diffuse = ColourTerm{0.5f, 0.25f, 1.0f, 0.8f};
    // The nines are decoys: if an ambient term entered the result, it would be far off.
    light.ambient = ColourTerm{9, 9, 9, 9};
    MaterialColours material;
    material.diffuse = ColourTerm{1.0f, 0.5f, 0.25f, 0.3f};
    material.ambient = ColourTerm{9, 9, 9, 9};
    float out[3];
    routines->LightColour(light, material, out);
    // Blue comes first: 1.0 * 0.25 * 0.8 * 255 = 51. The 0.8 is the fourth value of the light's
    // diffuse term; the material's fourth value, 0.3, takes no part.
    EXPECT_FLOAT_EQ(out[0], 51.0f);
    EXPECT_FLOAT_EQ(out[1], 25.5f);
    EXPECT_FLOAT_EQ(out[2], 102.0f);
}

TEST_F(TransformRoutinesTest, VertexColourAddsAmbientSceneAndEmissiveTerms) {
    LightColours light;
    light.ambient = ColourTerm{0.2f, 0.4f, 0.6f, 0.5f};
    light.diffuse = ColourTerm{9.0f, 9.0f, 9.0f, 0.5f}; // only the intensity counts
    MaterialColours material;
    material.ambient = ColourTerm{1.0f, 0.5f, 0.25f, 1.0f};
    material.emissive = ColourTerm{0.1f, 0.2f, 0.3f, 1.0f};
    material.diffuse = ColourTerm{9, 9, 9, 9};
    const float scene[3] = {0.05f, 0.1f, 0.15f};

    struct Case {
        const char* what;
        const float* scene;
        uint32_t flags;
        float blue;
        float green;
        float red;
    };
    // Blue in the first case: ambient 0.6 * 0.25 * 0.5 * 0.5 = 0.0375, emissive 0.3 * 0.5 = 0.15
    // and scene 0.15 add up to 0.3375, and times 255 that is 86.0625. Each as-stored flag drops
    // one factor of 0.5 from its own term, making ambient 0.075 or emissive 0.3. The scene is
    // added unscaled, and a null scene adds nothing.
    const std::vector<Case> cases = {
        {"scaled by the diffuse intensity", scene, 0, 86.0625f, 63.75f, 38.25f},
        {"without a scene", nullptr, 0, 47.8125f, 38.25f, 25.5f},
        {"ambient as stored", scene, kMaterialAmbientAsStored, 95.625f, 76.5f, 51.0f},
        {"emissive as stored", scene, kMaterialEmissiveAsStored, 124.3125f, 89.25f, 51.0f},
        {"both as stored, no scene", nullptr, kMaterialAmbientAsStored | kMaterialEmissiveAsStored, 95.625f,
         76.5f, 51.0f},
        {"other flags change nothing", scene, 0x40 | 0x4000000, 86.0625f, 63.75f, 38.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        float out[3] = {-1, -1, -1};
        routines->VertexColour(c.scene, light, material, c.flags, out);
        EXPECT_NEAR(out[0], c.blue, 1e-4f);
        EXPECT_NEAR(out[1], c.green, 1e-4f);
        EXPECT_NEAR(out[2], c.red, 1e-4f);
    }
}

TEST_F(TransformRoutinesTest, ScalarRoutines) {
    EXPECT_FLOAT_EQ(routines->Power(2.0f, 10.0f), 1024.0f);
    EXPECT_FLOAT_EQ(routines->Power(9.0f, 0.5f), 3.0f);
    EXPECT_FLOAT_EQ(routines->Dot(Vector3{1, 2, 3}, Vector3{4, -5, 6}), 12.0f);
    // The differences are 3, 4 and 0, so the result is 9 + 16 = 25, with no square root taken.
    EXPECT_FLOAT_EQ(routines->DistanceSquared(Vector3{1, 2, 3}, Vector3{4, 6, 3}), 25.0f);
    EXPECT_FLOAT_EQ(routines->DistanceSquared(Vector3{1, 2, 3}, Vector3{1, 2, 3}), 0.0f);
}

TEST(SetFpuControl, SetsPrecisionAndExceptionMasksAsTheFlagsSay) {
    struct Case {
        uint32_t before;
        uint32_t precision;
        uint32_t exceptions;
        uint32_t after;
    };
    // Precision occupies bits 0x0300 and the exception masks 0x003F; a zero argument leaves its
    // field alone. In the last case 0x1F7F loses 0x0300 and then 0x003F, which leaves 0x1C40.
    const std::vector<Case> cases = {
        {0x037F, 1, 0, 0x007F},                          // 24 bits
        {0x007F, 2, 0, 0x027F},                          // 53 bits
        {0x037F, 3, 0, 0x007F},                          // flag 1 wins
        {0x027F, 0, 0, 0x027F},                          // unchanged
        {0x0240, 0, 4, 0x027F},                          // all masked
        {0x037F, 0, 8, 0x0340},                          // all unmasked
        {0x0240, 0, 12, 0x027F},                         // flag 4 wins
        {0x007F, 2, 8, 0x0240},  {0x1F7F, 1, 8, 0x1C40}, // other bits are kept
    };
    for (const Case& c : cases) {
        FakeControlWord fake{c.before, 0};
        TransformRoutines::SetFpuControl(c.precision, c.exceptions, fake.Access());
        EXPECT_EQ(fake.word, c.after) << std::hex << c.before << " " << c.precision << " " << c.exceptions;
    }
}

TEST(SetFpuControl, BracketsDoublePrecisionWorkOnThisThread) {
    const FpuControlWord word = ThreadFpuControlWord();
    const uint32_t original = word.read(word.context);
    // Without an accessor argument the call acts on the calling thread's own control word, which
    // the reads below confirm.
    TransformRoutines::SetFpuControl(2, 0);
    EXPECT_EQ(word.read(word.context) & kFpuPrecisionMask, kFpuPrecision53);
    TransformRoutines::SetFpuControl(1, 0);
    EXPECT_EQ(word.read(word.context) & kFpuPrecisionMask, kFpuPrecision24);
    // Puts back the word saved at the start; otherwise later tests on this thread would run with
    // 24-bit precision. The checks above are non-fatal, so this line is reached even when one
    // fails.
    word.write(word.context, original);
}

TEST_F(TransformRoutinesTest, JacobiOfADiagonalMatrixReturnsItsDiagonalAndTheIdentity) {
    double a[3][3] = {{3, 0, 0}, {0, -1, 0}, {0, 0, 2.5}};
    double values[3];
    double vectors[3][3];
    routines->Jacobi(a, values, vectors);
    // Exact equality is intended, since there is nothing off the diagonal to rotate away. The
    // values also stay in diagonal order: 3, -1, 2.5 is not sorted.
    EXPECT_EQ(values[0], 3.0);
    EXPECT_EQ(values[1], -1.0);
    EXPECT_EQ(values[2], 2.5);
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            EXPECT_EQ(vectors[i][j], i == j ? 1.0 : 0.0);
        }
    }
}

TEST_F(TransformRoutinesTest, JacobiFindsEigenpairsFromTheUpperTriangle) {
    struct Case {
        double a[3][3];
        double determinant;
        // False for the second matrix, whose sortedValues are then just zeros and are not
        // compared. It is checked through its eigenpairs, trace and determinant instead.
        bool valuesKnown;
        double sortedValues[3];
    };
    // The last two matrices have a constant diagonal d and equal neighbours e, which gives
    // eigenvalues d and d ± sqrt(2) * e.
    const double r2 = std::sqrt(2.0);
    const std::vector<Case> cases = {
        {{{2, 1, 0}, {1, 2, 0}, {0, 0, 3}}, 9, true, {1, 3, 3}},
        {{{4, 1, 2}, {1, 3, 0}, {2, 0, 5}}, 43, false, {}},
        {{{1, 1e-3, 0}, {1e-3, 1, 1e-3}, {0, 1e-3, 1}}, 1 - 2e-6, true, {1 - r2 * 1e-3, 1, 1 + r2 * 1e-3}},
        {{{2, -1, 0}, {-1, 2, -1}, {0, -1, 2}}, 4, true, {2 - r2, 2, 2 + r2}},
    };
    for (size_t n = 0; n < cases.size(); ++n) {
        SCOPED_TRACE(n);
        const Case& c = cases[n];
        // Jacobi works in this copy and drives its upper off-diagonal entries to zero, so c.a
        // stays intact for the checks that follow.
        double a[3][3];
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                // Only the upper triangle may be read: the lower one holds nonsense.
                a[i][j] = j >= i ? c.a[i][j] : 1e6;
            }
        }
        double values[3];
        double vectors[3][3];
        routines->Jacobi(a, values, vectors);
        EXPECT_NEAR(a[0][1], 0.0, 1e-9);
        EXPECT_NEAR(a[0][2], 0.0, 1e-9);
        EXPECT_NEAR(a[1][2], 0.0, 1e-9);

        for (int k = 0; k < 3; ++k) {
            double length = 0.0;
            for (int i = 0; i < 3; ++i) {
                double av = 0.0;
                for (int j = 0; j < 3; ++j) {
                    av += c.a[i][j] * vectors[j][k];
                }
                // Column k of vectors belongs to values[k], so A times that column must equal the
                // column scaled by its value. This holds whatever sign the solver picks, and also
                // for the repeated value 3 in the first case, where the vectors are not unique.
                EXPECT_NEAR(av, values[k] * vectors[i][k], 1e-9) << "column " << k;
                length += vectors[i][k] * vectors[i][k];
            }
            // Unit length also rules out a zero column, which would pass the eigenpair check
            // trivially.
            EXPECT_NEAR(length, 1.0, 1e-12);
        }
        EXPECT_NEAR(values[0] + values[1] + values[2], c.a[0][0] + c.a[1][1] + c.a[2][2], 1e-9);
        // Trace and determinant catch one eigenpair returned several times. For the last matrix 2,
        // 2, 2 would match the trace of 6, but its product is 8, not 4.
        EXPECT_NEAR(values[0] * values[1] * values[2], c.determinant, 1e-9);
        if (c.valuesKnown) {
            double sorted[3] = {values[0], values[1], values[2]};
            // The test expects no particular order from the solver, so it sorts a copy before
            // comparing with the ascending list.
            std::sort(sorted, sorted + 3);
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(sorted[k], c.sortedValues[k], 1e-9);
            }
        }
    }
}

} // namespace transform_routines_test

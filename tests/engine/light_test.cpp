/*
 * Checks light records first on their own, then through the colours they give to mesh vertices.
 * The plain light tests cover flags, names, colours, directions and the rebuild request that
 * setters leave in the current scene. The vertex tests put one chunk of one surface under a
 * downward sun, point the chunk at device vertices in a vector, run LightVertices or Relight and
 * compare packed colours with values worked out by hand. The later fixture links omni lights into
 * the scene and checks which of them CollectSurfaceLights puts into the surface's slots. The scene
 * head, transform routines and lighting constants are engine globals, so they are saved and put
 * back around the tests that replace them.
 */
#include "engine/light.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_error.h"
#include "engine/instance.h"
#include "engine/material.h"
#include "engine/mesh_surface.h"
#include "engine/scene.h"
#include "engine/view.h"

namespace light_test {

namespace {

constexpr float kHalfPi = 1.5707964f;

// Copies the engine's error text into a buffer of the record's own size and returns it as a
// string, so the result stays valid after the engine text changes.
std::string ErrorText() {
    char text[EngineErrorRecord::kTextSize];
    CopyEngineErrorText(text, sizeof text);
    return text;
}

// The engine's current scene for the life of the object. The lights, instances and groups linked into it
// belong to the tests and are unlinked before the scene goes.
class CurrentScene {
public:
    CurrentScene() : saved_(gEngineRecords.sceneListHead) { gEngineRecords.sceneListHead = &scene; }
    // The body runs before the scene member is destroyed, so the list heads are already null by
    // then. That matters for lights local to a test body, which are gone before a fixture's
    // CurrentScene ends.
    ~CurrentScene() {
        scene.directionalLights = nullptr;
        scene.staticOmniLights = nullptr;
        scene.movingOmniLights = nullptr;
        scene.firstInstance = nullptr;
        gEngineRecords.sceneListHead = saved_;
    }
    // The engine's list head points at this object's own scene member, and a copy would put the
    // saved head back a second time.
    CurrentScene(const CurrentScene&) = delete;
    CurrentScene& operator=(const CurrentScene&) = delete;

    Scene scene;

private:
    Scene* saved_;
};

TEST(Light, ANewLightIsActiveWhiteAndPointsDown) {
    // Leaves an old message behind, so the empty text below shows that constructing a light clears
    // the error.
    SetEngineErrorText("earlier failure");
    Light light;
    EXPECT_EQ(ErrorText(), "");
    EXPECT_EQ(light.flags, 0x180u);
    for (const ColourTerm& term : {light.colours.ambient, light.colours.diffuse, light.colours.specular}) {
        EXPECT_EQ(term.r, 1.0f);
        EXPECT_EQ(term.g, 1.0f);
        EXPECT_EQ(term.b, 1.0f);
        EXPECT_EQ(term.w, 1.0f);
    }
    EXPECT_EQ(light.direction.y, -1.0f);
    EXPECT_EQ(light.range, 0.0f);

    EXPECT_EQ(light.Init("SUN", Light::kTypeDirectional), kEngineOk);
    // The type goes into the low bits beside the two bits already set: 0x180 with type 1 gives
    // 0x181.
    EXPECT_EQ(light.flags, 0x181u);
    EXPECT_EQ(light.Type(), Light::kTypeDirectional);
    EXPECT_STREQ(light.name, "SUN");
    EXPECT_EQ(light.deviceIndex, 0);
    light.ClearName();
    EXPECT_STREQ(light.name, "");
}

// The record needs room for the terminating zero, so kNameSize characters are refused and
// kNameSize - 1 fit. A refused Init leaves both the flags and the name as they were.
TEST(Light, InitRefusesANameTooLongForTheRecord) {
    Light light;
    const std::string longName(Light::kNameSize, 'L');
    EXPECT_EQ(light.Init(longName.c_str(), Light::kTypeStaticOmni), kEngineError);
    EXPECT_EQ(ErrorText(), "Light name too long " + longName);
    EXPECT_EQ(light.flags, 0x180u);
    EXPECT_STREQ(light.name, "");
    const std::string fitting(Light::kNameSize - 1, 'L');
    EXPECT_EQ(light.Init(fitting.c_str(), Light::kTypeStaticOmni), kEngineOk);
    EXPECT_EQ(std::string(light.name), fitting);
    Light unnamed;
    // A null name is accepted, and the type is still set.
    EXPECT_EQ(unnamed.Init(nullptr, Light::kTypeMovingOmni), kEngineOk);
    EXPECT_EQ(unnamed.Type(), Light::kTypeMovingOmni);
}

// The active bit is 0x80: 0x184 becomes 0x104 and back, with type 4 kept.
TEST(Light, SetActiveTogglesOnlyTheActiveBit) {
    Light light;
    light.Init("LAMP", Light::kTypeStaticOmni);
    light.SetActive(0);
    EXPECT_EQ(light.flags, 0x104u);
    EXPECT_FALSE(light.IsActive());
    // A nonzero argument counts as on. Merging the 5 itself into the flags would also set bit 0x1
    // and give 0x185.
    light.SetActive(5);
    EXPECT_EQ(light.flags, 0x184u);
}

TEST(Light, ColoursAreBytesOver255TimesTheCurrentIntensity) {
    // SetColor(2, 0xFF8000) on a fresh light.
    Light fresh;
    fresh.SetColor(Light::kDiffuse, 0xFF8000);
    EXPECT_FLOAT_EQ(fresh.colours.diffuse.r, 1.0f);
    // The colour is packed as red, green, blue from the high byte down, so green is 0x80: 128 /
    // 255 = 0.50196.
    EXPECT_NEAR(fresh.colours.diffuse.g, 0.502f, 0.0001f);
    EXPECT_EQ(fresh.colours.diffuse.b, 0.0f);

    // Pairs a kind number with the colour it should change, so one loop can check both the changed
    // colour and the two left alone.
    struct Case {
        int32_t kind;
        ColourTerm LightColours::*term;
    };
    const std::vector<Case> cases = {
        {Light::kAmbient, &LightColours::ambient},
        {Light::kDiffuse, &LightColours::diffuse},
        {Light::kSpecular, &LightColours::specular},
    };
    for (const Case& c : cases) {
        Light light;
        // The intensity has to be set first, because it is multiplied in when the colour is
        // stored. Green 51 becomes 51 / 255 x 0.5 = 0.1.
        light.SetIntensity(c.kind, 0.5f);
        light.SetColorRGB(c.kind, 255, 51, 0);
        const ColourTerm& term = light.colours.*c.term;
        EXPECT_FLOAT_EQ(term.r, 0.5f) << c.kind;
        EXPECT_FLOAT_EQ(term.g, 51 * 0.003921569f * 0.5f) << c.kind;
        EXPECT_EQ(term.b, 0.0f) << c.kind;
        // A later intensity does not rescale the stored colour.
        light.SetIntensity(c.kind, 2.0f);
        EXPECT_FLOAT_EQ(term.r, 0.5f) << c.kind;
        float intensity = 0;
        light.GetIntensity(c.kind, &intensity);
        EXPECT_EQ(intensity, 2.0f) << c.kind;
        // The other two colours are untouched.
        int untouched = 0;
        for (const Case& other : cases) {
            if (other.kind != c.kind && (light.colours.*other.term).g == 1.0f) {
                ++untouched;
            }
        }
        EXPECT_EQ(untouched, 2) << c.kind;
    }

    // Kinds outside 1 to 3 are ignored. GetIntensity does not write its output for them, so the -7
    // put there beforehand survives.
    for (int32_t kind : {0, 4, -1}) {
        Light light;
        light.SetColor(kind, 0x102030);
        light.SetIntensity(kind, 0.25f);
        float intensity = -7.0f;
        light.GetIntensity(kind, &intensity);
        EXPECT_EQ(intensity, -7.0f) << kind;
        for (const Case& c : cases) {
            EXPECT_EQ((light.colours.*c.term).r, 1.0f) << kind;
            EXPECT_EQ((light.colours.*c.term).w, 1.0f) << kind;
        }
    }
    // A null output pointer is accepted; returning without a crash is the whole check.
    fresh.GetIntensity(Light::kDiffuse, nullptr);
}

// A nonzero direction is divided by its length: (3, 0, 4) has length 5 and becomes (0.6, 0, 0.8).
// Zero has no length to divide by and is stored as it is.
TEST(Light, DirectionsAreStoredAsUnitVectorsExceptZero) {
    struct Case {
        Vector3 given;
        Vector3 stored;
    };
    const std::vector<Case> cases = {
        {{3, 0, 4}, {0.6f, 0, 0.8f}},
        {{0, -10, 0}, {0, -1, 0}},
        {{0, 0, 0}, {0, 0, 0}},
        {{-1, 1, -1}, {-0.57735026f, 0.57735026f, -0.57735026f}},
    };
    for (const Case& c : cases) {
        Light light;
        light.SetDirection(c.given.x, c.given.y, c.given.z);
        float x = 9;
        float y = 9;
        float z = 9;
        light.GetDirection(&x, &y, &z);
        EXPECT_FLOAT_EQ(x, c.stored.x);
        EXPECT_FLOAT_EQ(y, c.stored.y);
        EXPECT_FLOAT_EQ(z, c.stored.z);
        // Each output may be null on its own.
        light.GetDirection(nullptr, &y, nullptr);
    }
}

// A setter adds the rebuild bit to the settings of the scene at the engine's list head. Init,
// SetActive, ClearName and the getter leave the settings alone.
TEST(Light, SettersAskTheCurrentSceneToRelightButSwitchingDoesNot) {
    CurrentScene current;
    const std::vector<std::pair<const char*, std::function<void(Light&)>>> cases = {
        {"SetColorRGB", [](Light& l) { l.SetColorRGB(1, 1, 2, 3); }},
        {"SetColor", [](Light& l) { l.SetColor(3, 0x010203); }},
        {"SetColor of no kind", [](Light& l) { l.SetColor(9, 0x010203); }},
        {"SetIntensity", [](Light& l) { l.SetIntensity(2, 0.5f); }},
        {"SetDirection", [](Light& l) { l.SetDirection(1, 0, 0); }},
        {"SetPosition", [](Light& l) { l.SetPosition(1, 2, 3); }},
        {"SetRange", [](Light& l) { l.SetRange(50); }},
    };
    for (const auto& [what, set] : cases) {
        Light light;
        // Cleared back to the dynamic bit for each case, or the rebuild bit from the previous
        // setter would hide one that fails to ask. Even a colour of unknown kind 9, which stores
        // nothing, still asks.
        current.scene.settings = Scene::kSettingDynamic;
        set(light);
        EXPECT_EQ(current.scene.settings, Scene::kSettingDynamic | Scene::kSettingRebuild) << what;
    }
    Light light;
    current.scene.settings = Scene::kSettingDynamic;
    light.Init("LAMP", Light::kTypeStaticOmni);
    light.SetActive(0);
    light.SetActive(1);
    light.ClearName();
    float intensity = 0;
    light.GetIntensity(1, &intensity);
    EXPECT_EQ(current.scene.settings, Scene::kSettingDynamic);
    EXPECT_EQ(light.position.x, 0.0f);
    light.SetPosition(4, 5, 6);
    light.SetRange(12.5f);
    EXPECT_EQ(light.position.z, 6.0f);
    EXPECT_EQ(light.range, 12.5f);
}

// With a null list head there is no scene to mark, and the setter must still store its value.
TEST(Light, SettersWithoutASceneOnlyStore) {
    Scene* saved = gEngineRecords.sceneListHead;
    gEngineRecords.sceneListHead = nullptr;
    Light light;
    light.SetRange(3);
    EXPECT_EQ(light.range, 3.0f);
    gEngineRecords.sceneListHead = saved;
}

// A chunk of an instance's surface in the current scene, with device vertices in plain memory, lit with the
// engine's transform routines.
class VertexLightingTest : public ::testing::Test {
protected:
    // The expected colours below, from the sun's ambient 0.25, diffuse (1, 0.4, 0), the scene ambient
    // (0.12, 0.2, 0) and a white material: base A = (94.35, 114.75, 63.75), diffuse D = (255, 102, 0).
    static constexpr uint32_t kBase = 0xFF5E7340;         // A
    // Channels are rounded to the nearest byte after adding and clamping. A gives (94, 115, 64),
    // or 5E 73 40. A + D gives red 349.35 clamped to 255, green 216.75 rounded to 217 (D9), and
    // blue 64.
    static constexpr uint32_t kFacingSun = 0xFFFFD940;    // A + D (red clamped)
    // Red 94.35 + 153 = 247.35 gives F7, green 114.75 + 61.2 = 175.95 gives B0, and blue stays 40.
    static constexpr uint32_t kSixTenthsSun = 0xFFF7B040; // A + 0.6 D
    static constexpr uint32_t kUntouched = 0x12345678;

    // Puts fresh transform routines and lighting constants into the engine records and builds the
    // smallest lit setup: one sun, one white material, and one surface with one chunk. The light's
    // fields are written directly, with the colours already scaled, so no intensity enters the
    // expected values.
    void SetUp() override {
        savedRoutines_ = gEngineRecords.transformRoutines;
        // The old owner is moved out before Install fills the record, which keeps the previous
        // routines alive for TearDown to put back.
        savedOwner_ = std::move(gEngineRecords.transformRoutinesOwner);
        TransformRoutines::Install(gEngineRecords.transformRoutines, gEngineRecords.transformRoutinesOwner);
        savedConstants_[0] = gEngineRecords.lightingConstants[0];
        savedConstants_[1] = gEngineRecords.lightingConstants[1];
        gEngineRecords.lightingConstants[0] = 0;
        // Holds the value 1 in each of its four 16-bit lanes.
        gEngineRecords.lightingConstants[1] = 0x0001000100010001u;

        scene().ambient[0] = 0.12f;
        scene().ambient[1] = 0.2f;
        scene().ambient[2] = 0.0f;
        sun_.Init("SUN", Light::kTypeDirectional);
        sun_.colours.ambient = ColourTerm{0.25f, 0.25f, 0.25f, 1.0f};
        sun_.colours.diffuse = ColourTerm{1.0f, 0.4f, 0.0f, 1.0f};
        scene().directionalLights = &sun_;

        for (float* colour : {material_.ambient, material_.diffuse, material_.specular}) {
            for (int i = 0; i < 4; ++i) {
                colour[i] = 1.0f;
            }
        }
        material_.flags = 0;

        surface_ = new MeshSurface;
        surface_->lightSlots = new LightSlot[MeshSurface::kLightSlots];
        instance_.AppendSurface(surface_);
        // chunk() indexes the first element, so the chunk has to exist before it is filled in.
        surface_->chunks.resize(1);
        chunk().surface = surface_;
        chunk().material = &material_;
        instance_.UpdateWorldMatrix(nullptr, nullptr);
    }

    // The device vertices belong to device_, which is declared after instance_ and so destroyed
    // before it. Clearing the pointer keeps the chunk from holding freed memory.
    void TearDown() override {
        chunk().buffers.vertices = nullptr;
        // Move assignment deletes whatever routines the record owned during the test, so the raw
        // pointer must be set back along with the owner.
        gEngineRecords.transformRoutinesOwner = std::move(savedOwner_);
        gEngineRecords.transformRoutines = savedRoutines_;
        gEngineRecords.lightingConstants[0] = savedConstants_[0];
        gEngineRecords.lightingConstants[1] = savedConstants_[1];
    }

    Scene& scene() { return current_.scene; }
    MeshChunk& chunk() { return surface_->chunks[0]; }

    // Source vertices with these positions and normals; the device vertices start at kUntouched.
    void SetVertices(const std::vector<std::pair<Vector3, Vector3>>& vertices) {
        chunk().vertices.clear();
        for (const auto& [position, normal] : vertices) {
            MeshVertex v;
            v.position = position;
            v.normal = normal;
            // White as the vertex's own colour leaves the lit result unchanged where a surface
            // modulates by it.
            v.color = 0xFFFFFFFF;
            chunk().vertices.push_back(v);
        }
        // Positions and normals start at zero here. Tests rely on that to tell whether a vertex
        // was copied, while kUntouched marks colour words that were never written.
        device_.assign(vertices.size(), DeviceVertex{});
        for (DeviceVertex& d : device_) {
            d.diffuse = kUntouched;
            d.specular = kUntouched;
        }
        // assign may have moved the vector's storage, so the chunk gets the new address each time.
        chunk().buffers.vertices = device_.data();
        chunk().buffers.vertexCount = static_cast<int32_t>(device_.size());
    }

    // One vertex at p per normal.
    void SetNormals(const std::vector<Vector3>& normals, Vector3 p = {}) {
        std::vector<std::pair<Vector3, Vector3>> vertices;
        for (const Vector3& n : normals) {
            vertices.emplace_back(p, n);
        }
        SetVertices(vertices);
    }

    std::vector<uint32_t> Diffuse() const {
        std::vector<uint32_t> out;
        for (const DeviceVertex& d : device_) {
            out.push_back(d.diffuse);
        }
        return out;
    }

    std::vector<uint32_t> Specular() const {
        std::vector<uint32_t> out;
        for (const DeviceVertex& d : device_) {
            out.push_back(d.specular);
        }
        return out;
    }

    // An omni light in the first slot of the surface.
    void AddOmni(Light& light, Vector3 position, float range, bool falloff) {
        light.Init("LAMP", Light::kTypeStaticOmni);
        light.colours.ambient = ColourTerm{0.0f, 0.0f, 0.0f, 1.0f};
        light.colours.diffuse = ColourTerm{0.0f, 0.0f, 1.0f, 1.0f};
        light.position = position;
        light.range = range;
        // The flag means no falloff, so the sense is inverted. It is set or cleared explicitly
        // because tests call this again with the same light.
        if (falloff) {
            light.flags &= ~Light::kFlagNoFalloff;
        } else {
            light.flags |= Light::kFlagNoFalloff;
        }
        surface_->lightSlots[0].light = &light;
        // Filling the slot by hand bypasses CollectSurfaceLights, so the reciprocal has to be set
        // here too. The range must not be zero.
        surface_->lightSlots[0].reciprocalRange = 1.0f / range;
        surface_->lightSlotCount = 1;
    }

    CurrentScene current_;
    Light sun_;
    Material material_;
    Instance instance_;
    MeshSurface* surface_ = nullptr; // the instance's
    std::vector<DeviceVertex> device_;

private:
    TransformRoutines* savedRoutines_ = nullptr;
    std::unique_ptr<TransformRoutines> savedOwner_;
    uint64_t savedConstants_[2] = {};
};

// The sun shines straight down, so a normal's y is its share of the diffuse term: 1 gives all of
// it, 0.6 gives six tenths, and 0 or less gives none.
TEST_F(VertexLightingTest, PerVertexLightingFollowsTheNormal) {
    chunk().flags = 0x2;
    SetNormals({{0, 1, 0}, {0, 0.6f, 0.8f}, {1, 0, 0}, {0, -1, 0}});
    chunk().LightVertices(nullptr, 0);
    // Facing away (c not above 0) gives exactly the base term.
    EXPECT_EQ(Diffuse(), (std::vector<uint32_t>{kFacingSun, kSixTenthsSun, kBase, kBase}));
    // No specular material: the specular words are left alone.
    EXPECT_EQ(Specular(), (std::vector<uint32_t>(4, kUntouched)));
}

TEST_F(VertexLightingTest, TheLightDirectionIsTurnedIntoMeshCoordinates) {
    chunk().flags = 0x2;
    // Rolled a quarter turn: the mesh's x axis points up in the world, its y axis along -x.
    instance_.SetOrientation(0, 0, kHalfPi);
    // The new orientation reaches the lighting through the world matrix, so it must be updated
    // before the vertices are lit.
    instance_.UpdateWorldMatrix(nullptr, nullptr);
    SetNormals({{1, 0, 0}, {0, 1, 0}});
    chunk().LightVertices(nullptr, 0);
    EXPECT_EQ(Diffuse(), (std::vector<uint32_t>{kFacingSun, kBase}));
}

// The lit side is the side facing the sun, not the lamp. The normal (0, 1, 0) is at right angles
// to the lamp's direction and still receives its full blue, while a normal that gets no sun gets
// no lamp light either. At the edge, 25 away, the falloff is 1 - 25 / 25 = 0, and at 30 the lamp
// adds nothing.
TEST_F(VertexLightingTest, OmniLightsAddWithFalloffOnTheLitSideOnly) {
    chunk().flags = 0x2;
    Light lamp;
    struct Case {
        const char* what;
        bool falloff;
        Vector3 position;
        Vector3 normal;
        uint32_t expected;
    };
    // The lamp at (0, 0, 10), range 25, adds blue 255 x (1 - 10 / 25) = 153 at the origin.
    const std::vector<Case> cases = {
        {"lit side", true, {0, 0, 0}, {0, 1, 0}, 0xFFFFD9D9},
        {"facing away: base only", true, {0, 0, 0}, {1, 0, 0}, kBase},
        {"no falloff", false, {0, 0, 0}, {0, 1, 0}, 0xFFFFD9FF},
        {"out of range", true, {0, 0, -20}, {0, 1, 0}, kFacingSun},
        {"at the edge", true, {0, 0, -15}, {0, 1, 0}, kFacingSun},
    };
    for (const Case& c : cases) {
        AddOmni(lamp, {0, 0, 10}, 25.0f, c.falloff);
        SetNormals({c.normal}, c.position);
        chunk().LightVertices(nullptr, 0);
        EXPECT_EQ(Diffuse()[0], c.expected) << c.what << std::hex << " got " << Diffuse()[0];
    }
}

// The vertex is at its mesh origin, 10 from the lamp's coordinates, which would add blue. Its
// world position is 30 away, beyond the range of 25, so only the sun counts.
TEST_F(VertexLightingTest, OmniLightsAreMeasuredInTheWorld) {
    chunk().flags = 0x2;
    Light lamp;
    AddOmni(lamp, {0, 0, 10}, 25.0f, true);
    // The instance moves the vertex at its origin to (0, 0, -20): out of the lamp's range.
    instance_.SetPosition(0, 0, -20);
    instance_.UpdateWorldMatrix(nullptr, nullptr);
    SetNormals({{0, 1, 0}});
    chunk().LightVertices(nullptr, 0);
    EXPECT_EQ(Diffuse()[0], kFacingSun);
}

// One colour is worked out per triangle, with the first vertex's normal for the sun and the
// centroid for the omni distance. Blue is 63.75 + 156.34 = 220.09, or DC. Unlike per-vertex
// lighting, the lamp also adds when that normal faces away from the sun.
TEST_F(VertexLightingTest, PerTriangleLightingColoursWholeTrianglesFromTheFirstVertex) {
    chunk().flags = 0x1;
    Light lamp;
    AddOmni(lamp, {0, 0, 10}, 25.0f, true);
    // The centroid (1/3, 0, 1/3) lies 9.6724 from the lamp: blue + 156.34.
    const Vector3 corners[3] = {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}};
    struct Case {
        Vector3 firstNormal;
        uint32_t expected;
    };
    const std::vector<Case> cases = {
        {{0, 1, 0}, 0xFFFFD9DC}, {{1, 0, 0}, 0xFF5E73DC}, // facing away, the omni light still adds
    };
    for (const Case& c : cases) {
        SetVertices({{corners[0], c.firstNormal},
                     {corners[1], {0, 1, 0}},
                     {corners[2], {0, -1, 0}},
                     {{5, 5, 5}, {0, 1, 0}}});
        // The index 9 lies past the four vertices, so that triangle must be skipped, not read. The
        // fourth vertex is in no triangle and keeps its marker.
        chunk().indices = {0, 1, 2, 0, 1, 9}; // the second triangle names a vertex that does not exist
        chunk().LightVertices(nullptr, 0);
        EXPECT_EQ(Diffuse(), (std::vector<uint32_t>{c.expected, c.expected, c.expected, kUntouched}));
    }
}

// The normals play no part here: one pointing down and one pointing sideways both receive the full
// sun. The lamp sits on the vertices without falloff, yet blue stays at 40, so omni lights do not
// count either.
TEST_F(VertexLightingTest, UniformLightingGivesEveryVertexTheSameColour) {
    SetNormals({{0, -1, 0}, {1, 0, 0}});
    Light lamp;
    AddOmni(lamp, {0, 0, 0}, 25.0f, false);
    chunk().LightVertices(nullptr, 0);
    EXPECT_EQ(Diffuse(), (std::vector<uint32_t>{kFacingSun, kFacingSun}));

    // Material flag 0x20: the mesh's own colours, unlit.
    material_.flags = 0x20;
    chunk().vertices[0].color = 0x80102030;
    chunk().vertices[1].color = 0x01020304;
    chunk().LightVertices(nullptr, 0);
    EXPECT_EQ(Diffuse(), (std::vector<uint32_t>{0x80102030, 0x01020304}));
}

TEST_F(VertexLightingTest, TheMaterialAlphaTakesTheDiffuseIntensityWhenItsFlagSaysSo) {
    material_.diffuse[3] = 0.6f;
    sun_.colours.diffuse.w = 0.8f;
    SetNormals({{0, 1, 0}});
    chunk().LightVertices(nullptr, 0);
    EXPECT_EQ(Diffuse()[0] >> 24, 153u); // 0.6 x 255
    material_.flags = Material::kFlagModulateFactor;
    chunk().LightVertices(nullptr, 0);
    // 0.6 x 0.8 x 255 = 122.4. Without the flag, the sun's w has no effect on alpha.
    EXPECT_EQ(Diffuse()[0] >> 24, 122u); // x 0.8
}

// The scene ambient gives 0.12 x 255 = 30.6 and 0.2 x 255 = 51, and the emissive blue gives 102:
// together 1F 33 66. Uniform and per-vertex lighting must agree, since no sun is left to depend on
// a normal.
TEST_F(VertexLightingTest, WithoutADirectionalLightTheSceneAmbientAndEmissiveRemain) {
    scene().directionalLights = nullptr;
    material_.emissive[2] = 0.4f;
    SetNormals({{0, 1, 0}});
    chunk().LightVertices(nullptr, 0);
    EXPECT_EQ(Diffuse()[0], 0xFF1F3366u);
    chunk().flags = 0x2;
    chunk().LightVertices(nullptr, 0);
    EXPECT_EQ(Diffuse()[0], 0xFF1F3366u);
}

// The dot product of normal and half vector picks the table entry: 0.6 x 1024 = 614.4 reads entry
// 614. The linear table gives 152.9, or 99, and the squared one 91.7, or 5C. The sun's diffuse w
// of 0.4 scales 255 to 102 (66), unless the material asks for the value as stored. Without a table
// the words are written as zero, not left alone.
TEST_F(VertexLightingTest, SpecularWordsComeFromTheHalfVectorAndThePowerTable) {
    PowerCurveTable linear(1024, 1.0f);
    PowerCurveTable squared(1024, 2.0f);
    material_.flags = Material::kFlagSpecular;
    surface_->halfVector = Vector3{0, 1, 0};
    struct Case {
        const char* what;
        uint32_t chunkFlags;
        PowerCurveTable* table;
        uint32_t materialFlags;
        float diffuseIntensity;
        std::vector<uint32_t> expected;
    };
    // Normals up, 0.6 toward the half vector, and away: 255 x (614 / 1024)^k.
    const std::vector<Case> cases = {
        {"per vertex", 0x2, &linear, 0, 1.0f, {0x00FFFFFF, 0x00999999, 0}},
        {"squared", 0x2, &squared, 0, 1.0f, {0x00FFFFFF, 0x005C5C5C, 0}},
        {"dimmed sun", 0x2, &linear, 0, 0.4f, {0x00666666, 0x003D3D3D, 0}},
        {"as stored", 0x2, &linear, Material::kFlagSpecularAsStored, 0.4f, {0x00FFFFFF, 0x00999999, 0}},
        {"no table", 0x2, nullptr, 0, 1.0f, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        chunk().flags = c.chunkFlags;
        material_.powerTable = c.table;
        material_.flags = Material::kFlagSpecular | c.materialFlags;
        sun_.colours.diffuse.w = c.diffuseIntensity;
        SetNormals({{0, 1, 0}, {0, 0.6f, 0.8f}, {0, 0, 1}});
        chunk().LightVertices(nullptr, 0);
        EXPECT_EQ(Specular(), c.expected) << c.what;
    }
    // Per triangle: the first vertex's normal for all three.
    chunk().flags = 0x1;
    material_.powerTable = &linear;
    material_.flags = Material::kFlagSpecular;
    sun_.colours.diffuse.w = 1.0f;
    SetNormals({{0, 0.6f, 0.8f}, {0, 1, 0}, {0, 1, 0}});
    chunk().indices = {0, 1, 2};
    chunk().LightVertices(nullptr, 0);
    EXPECT_EQ(Specular(), (std::vector<uint32_t>(3, 0x00999999)));
    // Both tables are locals and end with this function, while the fixture's material lives on, so
    // the pointer is dropped.
    material_.powerTable = nullptr;
}

// The view position is the negated eye position. The ray from the eye to the vertex is (0,
// -0.7071, 0.7071), and reflected about the upward normal it becomes (0, 0.7071, 0.7071).
// Coordinates are centred on 0.5 with half scale: x of 0 gives 0.5, and 0.7071 / 2 = 0.35355 is
// taken from the second one.
TEST_F(VertexLightingTest, ReflectiveMaterialsGetEnvironmentCoordinatesFromTheEye) {
    chunk().flags = 0x2;
    material_.flags = Material::kFlagReflection;
    View view;
    view.scene = &scene();
    view.position[1] = -10; // the eye at (0, 10, -10)
    view.position[2] = 10;
    SetNormals({{0, 1, 0}});
    device_[0].tex[1][0] = -1;
    device_[0].tex[1][1] = -1;
    chunk().LightVertices(nullptr, 0);
    EXPECT_EQ(device_[0].tex[1][0], -1.0f); // no view: nothing
    chunk().LightVertices(&view, 0);
    EXPECT_NEAR(device_[0].tex[1][0], 0.5f, 1e-6f);
    EXPECT_NEAR(device_[0].tex[1][1], 0.5f - 0.35355339f, 1e-6f);
}

// The numbers fit channel x (own + 1) / 256, rounded down, for alpha as well. With own 0x40, green
// 217 x 65 / 256 = 55.1 gives 37 and blue 64 x 65 / 256 = 16.25 gives 10. An own value of FF keeps
// a channel exactly.
TEST_F(VertexLightingTest, VertexColourModulationScalesEachChannelByTheMeshColour) {
    surface_->flags |= MeshSurface::kFlagExtraLighting;
    struct Case {
        uint32_t own;
        uint32_t expected; // from kFacingSun
    };
    const std::vector<Case> cases = {
        {0xFFFFFFFF, kFacingSun},
        {0x80FF0000, 0x80FF0000},
        {0x40404040, 0x40403710},
        {0x00000000, 0x00000000},
    };
    for (const Case& c : cases) {
        SetNormals({{0, 1, 0}});
        chunk().vertices[0].color = c.own;
        chunk().LightVertices(nullptr, 0);
        EXPECT_EQ(Diffuse()[0], c.expected) << std::hex << c.own;
    }
}

// The second argument chooses the source of the normal. With 0 the mesh normal (1, 0, 0) gets no
// sun; with 1 the device vertex's upward normal gets all of it.
TEST_F(VertexLightingTest, DeformedChunksAreLitFromTheirDeviceGeometry) {
    chunk().flags = 0x2;
    SetNormals({{1, 0, 0}});
    device_[0].ny = 1.0f;
    chunk().LightVertices(nullptr, 0);
    EXPECT_EQ(Diffuse()[0], kBase);
    chunk().LightVertices(nullptr, 1);
    EXPECT_EQ(Diffuse()[0], kFacingSun);
}

TEST_F(VertexLightingTest, RelightRunsOncePerFrameUnlessMarked) {
    chunk().flags = 0x2;
    SetNormals({{0, 1, 0}}, {1, 2, 3});
    chunk().vertices[0].u = 0.25f;
    chunk().vertices[0].v = 0.75f;
    // A reference to the chunk's own flags, so assigning to it sets up each step and reading it
    // shows what Relight changed.
    uint32_t& state = chunk().buffers.bufferFlags;

    state = MeshChunk::kBufferLit; // lit this frame, not marked
    chunk().Relight(nullptr, 0);
    EXPECT_EQ(Diffuse()[0], kUntouched);
    // The source x is 1, so the zero shows that the position was not copied either.
    EXPECT_EQ(device_[0].x, 0.0f);

    state = MeshChunk::kBufferLit | MeshChunk::kBufferRelight | MeshChunk::kBufferStatic;
    chunk().Relight(nullptr, 0);
    // Only the relight mark is used up; the lit and static bits stay.
    EXPECT_EQ(state, MeshChunk::kBufferLit | MeshChunk::kBufferStatic);
    EXPECT_EQ(Diffuse()[0], kFacingSun);
    EXPECT_EQ(device_[0].x, 1.0f);
    EXPECT_EQ(device_[0].z, 3.0f);
    EXPECT_EQ(device_[0].tex[0][0], 0.0f); // coordinates unchanged: not copied

    // Without the lit bit the chunk is processed even though it is not marked. The coordinates are
    // copied because of the changed bit, which is then cleared, and the lit bit is set.
    state = MeshChunk::kBufferCoordsChanged;
    chunk().Relight(nullptr, 0);
    EXPECT_EQ(device_[0].tex[0][0], 0.25f);
    EXPECT_EQ(device_[0].tex[0][1], 0.75f);
    EXPECT_EQ(state, MeshChunk::kBufferLit);
}

TEST_F(VertexLightingTest, AChunkWithoutDeviceVerticesOrMaterialIsLeftAlone) {
    SetNormals({{0, 1, 0}});
    chunk().material = nullptr;
    chunk().LightVertices(nullptr, 0);
    EXPECT_EQ(Diffuse()[0], kUntouched);
    chunk().material = &material_;
    chunk().buffers.vertices = nullptr;
    chunk().Relight(nullptr, 1);
    EXPECT_EQ(Diffuse()[0], kUntouched);
    // Relight marks the chunk lit even with no device vertices to write.
    EXPECT_NE(chunk().buffers.bufferFlags & MeshChunk::kBufferLit, 0u);
    // More source vertices than device vertices: only the device's are written.
    chunk().buffers.vertices = device_.data();
    // Two source vertices now face a vertexCount of 1. The loop has to stop at the smaller count,
    // or it would write past the end of device_.
    chunk().vertices.push_back(chunk().vertices[0]);
    chunk().LightVertices(nullptr, 0);
    EXPECT_EQ(Diffuse()[0], kFacingSun);
}

// Static omni lights in a chain, chosen for a surface of radius 1 at the origin.
class SurfaceLightsTest : public VertexLightingTest {
protected:
    // Links the vector's elements both ways and hands the first to the scene. The pointers refer
    // to the elements, so the vector must not grow afterwards. Each light sits about 2 from the
    // origin, well inside the reach of radius 1 + range 5 = 6.
    void Chain(std::vector<Light>& lights) {
        for (size_t i = 0; i < lights.size(); ++i) {
            lights[i].Init("LAMP", Light::kTypeStaticOmni);
            lights[i].range = 5.0f;
            lights[i].position = Vector3{2.0f, 0, static_cast<float>(i) * 0.1f};
            lights[i].previous = i > 0 ? &lights[i - 1] : nullptr;
            lights[i].next = i + 1 < lights.size() ? &lights[i + 1] : nullptr;
        }
        scene().staticOmniLights = lights.empty() ? nullptr : &lights[0];
    }

    std::vector<Light*> Slots() const {
        std::vector<Light*> out;
        for (int32_t i = 0; i < surface_->lightSlotCount; ++i) {
            out.push_back(surface_->lightSlots[i].light);
        }
        return out;
    }

    void SetUp() override {
        VertexLightingTest::SetUp();
        chunk().flags = MeshChunk::kFlagSceneLights;
        surface_->radius = 1.0f;
    }
};

// The ninth light is about 2.15 away and in reach too, so it is left out only because the eight
// slots are full. The reciprocal range is 1 / 5 = 0.2.
TEST_F(SurfaceLightsTest, NineLightsInReachGiveTheFirstEightInListOrder) {
    std::vector<Light> lights(9);
    Chain(lights);
    scene().CollectSurfaceLights(&instance_, surface_, &instance_.worldMatrix);
    ASSERT_EQ(surface_->lightSlotCount, 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(surface_->lightSlots[i].light, &lights[static_cast<size_t>(i)]);
        EXPECT_FLOAT_EQ(surface_->lightSlots[i].reciprocalRange, 0.2f);
    }
}

// The limit is inclusive: 6.0 equals 1 + 5 and is taken, 6.01 is not. A light with range 0 at
// distance 1 also meets the limit, and its reciprocal is stored as 0, which avoids a division by
// zero.
TEST_F(SurfaceLightsTest, OnlyActiveLightsWithinRadiusPlusRangeAreTaken) {
    std::vector<Light> lights(4);
    Chain(lights);
    lights[0].SetActive(0);
    lights[1].position = Vector3{6.0f, 0, 0};  // exactly radius + range away
    lights[2].position = Vector3{0, 6.01f, 0}; // just beyond
    lights[3].range = 0.0f;
    lights[3].position = Vector3{0, 0, 1.0f}; // on the surface's sphere, with no range
    scene().CollectSurfaceLights(&instance_, surface_, nullptr);
    EXPECT_EQ(Slots(), (std::vector<Light*>{&lights[1], &lights[3]}));
    EXPECT_EQ(surface_->lightSlots[1].reciprocalRange, 0.0f);
    // Moving omni lights are never chosen.
    scene().staticOmniLights = nullptr;
    scene().movingOmniLights = &lights[1];
    scene().CollectSurfaceLights(&instance_, surface_, nullptr);
    EXPECT_EQ(surface_->lightSlotCount, 0);
}

// A surface of a fixed instance is measured from its centre, here 98 from the lamp along x. For a
// moveable instance the translation in row 3 of the given matrix counts instead: the origin is 2
// from the lamp, and y = 50 is out of reach. The centre is ignored then.
TEST_F(SurfaceLightsTest, AMoveableInstanceIsMeasuredFromItsWorldPosition) {
    std::vector<Light> lights(1);
    Chain(lights);
    surface_->center = Vector3{100, 0, 0};
    surface_->flags &= ~MeshSurface::kFlagWorldCenter;
    scene().CollectSurfaceLights(&instance_, surface_, nullptr);
    EXPECT_EQ(surface_->lightSlotCount, 0); // a static surface: its centre is far away

    instance_.flags |= Instance::kFlagMoveable;
    scene().CollectSurfaceLights(&instance_, surface_, &instance_.worldMatrix);
    EXPECT_EQ(surface_->lightSlotCount, 1);
    Matrix4 elsewhere = IdentityMatrix();
    elsewhere.m[3][1] = 50;
    scene().CollectSurfaceLights(&instance_, surface_, &elsewhere);
    EXPECT_EQ(surface_->lightSlotCount, 0);
}

TEST_F(SurfaceLightsTest, NothingIsChosenForLitSurfacesOrChunksWithoutSceneLights) {
    std::vector<Light> lights(2);
    Chain(lights);
    surface_->flags |= MeshSurface::kFlagLit;
    // No light has been collected, so the 5 is a marker that shows whether the count was touched.
    surface_->lightSlotCount = 5;
    scene().CollectSurfaceLights(&instance_, surface_, nullptr);
    EXPECT_EQ(surface_->lightSlotCount, 5); // current: left alone

    surface_->flags &= ~MeshSurface::kFlagLit;
    // This value lacks the scene lights bit, so the collection resets the count and takes none of
    // the two lights in reach.
    chunk().flags = 0x2;
    scene().CollectSurfaceLights(&instance_, surface_, nullptr);
    EXPECT_EQ(surface_->lightSlotCount, 0);

    surface_->chunks.clear();
    surface_->lightSlotCount = 3;
    scene().CollectSurfaceLights(&instance_, surface_, nullptr);
    EXPECT_EQ(surface_->lightSlotCount, 0);
    scene().CollectSurfaceLights(&instance_, nullptr, nullptr);
}

// The half vector is the unit vector midway between the directions to the light and to the eye.
// Both point up for the sun, giving (0, 1, 0). For the second light, shining along +x, they are
// (-1, 0, 0) and (0, 1, 0), giving (-0.7071, 0.7071).
TEST_F(VertexLightingTest, HalfVectorUsesTheFirstActiveDirectionalLight) {
    View view;
    view.scene = &scene();
    view.position[1] = -10; // the camera at (0, 10, 0) above the surface at the origin
    Light second;
    second.Init("MOON", Light::kTypeDirectional);
    second.SetDirection(1, 0, 0);
    sun_.next = &second;
    surface_->flags = MeshSurface::kFlagNeedsHalfVector;

    surface_->ComputeHalfVector(nullptr);
    EXPECT_EQ(surface_->flags, MeshSurface::kFlagNeedsHalfVector); // no view: nothing

    surface_->ComputeHalfVector(&view);
    EXPECT_NE(surface_->flags & MeshSurface::kFlagHalfVectorDone, 0u);
    EXPECT_NEAR(surface_->halfVector.x, 0.0f, 1e-6f);
    EXPECT_NEAR(surface_->halfVector.y, 1.0f, 1e-6f);

    sun_.SetActive(0);
    // The done flag is still set from the previous call, and the vector is worked out again all
    // the same. Switching the sun off makes the search go on to the next light in the list.
    surface_->ComputeHalfVector(&view);
    EXPECT_NEAR(surface_->halfVector.x, -0.70710678f, 1e-6f);
    EXPECT_NEAR(surface_->halfVector.y, 0.70710678f, 1e-6f);

    // The light shining straight at the eye: H is zero and stays so.
    second.SetDirection(0, 1, 0);
    // The directions (0, -1, 0) and (0, 1, 0) cancel, and a zero sum cannot be scaled to unit
    // length.
    surface_->ComputeHalfVector(&view);
    EXPECT_EQ(surface_->halfVector.x, 0.0f);
    EXPECT_EQ(surface_->halfVector.y, 0.0f);

    // No active directional light: marked, vector kept.
    second.SetActive(0);
    surface_->halfVector = Vector3{1, 2, 3};
    surface_->flags = MeshSurface::kFlagNeedsHalfVector;
    surface_->ComputeHalfVector(&view);
    EXPECT_NE(surface_->flags & MeshSurface::kFlagHalfVectorDone, 0u);
    EXPECT_EQ(surface_->halfVector.y, 2.0f);

    // A surface that needs no half vector is left alone.
    surface_->flags = 0;
    surface_->ComputeHalfVector(&view);
    EXPECT_EQ(surface_->flags, 0u);
    // The second light is local to this test, while sun_ belongs to the fixture and outlives it,
    // so the link must be cut.
    sun_.next = nullptr;
}

} // namespace

namespace {

// Reading back drops the fraction: 0.5 x 255 = 127.5 gives 127, or 7F, where vertex lighting
// rounds to the nearest. An unknown kind returns -1 instead of 0.
TEST(LightColours, ReadBackAsBytesByKind) {
    Light light;
    light.colours.diffuse = ColourTerm{1.0f, 0.5f, 0.0f, 1.0f};
    uint32_t colour = 0;
    ASSERT_EQ(light.GetColor(2, &colour), 0);
    EXPECT_EQ(colour, 0xFF7F00u);
    ASSERT_EQ(light.GetColor(1, &colour), 0);
    EXPECT_EQ(colour, 0xFFFFFFu); // constructed white
    int32_t r = 0;
    int32_t g = 0;
    int32_t b = 0;
    ASSERT_EQ(light.GetColorParts(2, &r, &g, &b), 0);
    EXPECT_EQ(g, 127);
    EXPECT_EQ(light.GetColor(4, &colour), -1);
}

} // namespace

} // namespace light_test

#pragma once

#include <cstdint>
#include <vector>

#include "core/math_helpers.h"
#include "core/text_buffer.h"
#include "presentation/deformable_mesh.h"
#include "vehicle/vehicle_geometry.h"

struct Instance;
struct Material;
struct MeshSurface;
struct MeshVertex;
struct VehicleSlot;

// One vertex of the suspension mesh that follows a wheel.
struct SuspensionVertex {
    MeshVertex* vertex = nullptr; // the engine's, inside the SUSPENSION surface
    float rest[3] = {};           // position at rest (m, body frame)
    float inWheelFrame[3] = {};   // relative to the wheel centre, in the wheel's frame at rest
    float weight = 0.0f;          // 0 at the chassis .. 1 at the wheel
};

// One car's render binding: what of the car's scene exists only to draw it — the fixtures (cockpit,
// suspension, driver, steering wheel, lights, backfire flame), the brake discs' glow surfaces, the tread
// materials and blurred tyres, the extra tyres, the skins, the level of detail and the deformable meshes —
// and the per-frame work that shows the car's VehicleGeometry: the body and wheels placed at the frame's
// pose, the suspension, steering wheel, arms and lights animated, the view mode's show states. One per
// vehicle slot (Render::cars), bound after the slot's car is read into the scene and dropped before its
// instances go; the vehicle layer reaches it only through the slot links. The instances are the scene's and
// are never freed here. Main thread only.
class VehicleGraphics {
public:
    static constexpr int kWheelCount = VehicleGeometry::kWheelCount;
    static constexpr int kPartCount = VehicleGeometry::kPartCount;
    static constexpr int kFrontWing = VehicleGeometry::kFrontWing;
    static constexpr int kRearWing = VehicleGeometry::kRearWing;
    static constexpr int kFirstDebris = VehicleGeometry::kFirstDebris;
    static constexpr int kMaxExtraTyres = 8;
    // The backfire flame's frames last 32 / speed s.
    static constexpr float kBackfireFrames = 32.0f;

    VehicleGraphics() = default;
    VehicleGraphics(const VehicleGraphics&) = delete;
    VehicleGraphics& operator=(const VehicleGraphics&) = delete;
    VehicleGraphics(VehicleGraphics&&) = default;
    VehicleGraphics& operator=(VehicleGraphics&&) = default;

    // The slot whose car this draws; set once when the binding is made.
    void SetOwner(VehicleSlot* slot) { owner = slot; }
    // The car's geometry record; only with an owner.
    VehicleGeometry& Geometry() const;

    // Binding (vehgfx.cpp).
    // After the car's scene is read and its geometry bound: with setupScene the car's skins are laid on (with
    // a device) and its materials given their surfaces; the fixtures are found, the suspension and the
    // deformable meshes built, the extra tyres bound.
    void Bind(bool setupScene);
    // When the car is (re)attached for a session. clearHistory returns the deformation to rest at once;
    // without it a car driven here asks every machine to (message 2/8).
    void Reset(bool clearHistory);
    // Before the car's instances go: every field back to its constructed state (the owner stays).
    void Unbind();
    // Shows the geometry's view mode (0 outside, 1 cockpit, 2 onboard, 3 nose): which of the car's pieces are
    // drawn and cast shadows, and the car's sounds inside or outside.
    void ShowViewMode();
    // Multiplies the level-of-detail distances of the body's tree by scale / the current scale.
    void SetLodScale(float scale);
    // The team skins of the car's catalogue entry, with the player's livery for the locally driven car (or
    // the graphics' own livery name when set); the body texture chosen is remembered.
    void ApplyOwnSkins();

    // The frame (vehgfx_animation.cpp).
    // Places the body, wheels, spindles and extra tyres at the geometry's pose, animates the suspension,
    // steering wheel, arms and helmet, chooses the blurred tyres and shows the lights and the backfire flame.
    void UpdateFrame();
    // The tyre compound's code: 4, 5 and 6 give tread kinds 1, 2 and 3, anything else 0.
    void SetTreadKind(int compoundCode);
    void BuildSuspension();
    void AnimateSuspension(int wheel);

    // Deformation (vehgfx_deform.cpp): dents kept as a history of events per mesh, so any moment's shape is
    // rebuilt from rest. Builds the meshes from the damage file the car's physics file names (the body,
    // then each wing and debris piece that exists, is attached and was enabled at load).
    void BuildDeformables();
    void BuildDeformables(const DeformRestrictions& restrictions);
    // An impact (message 2/7) at time (s): point (m, car frame) and impulse (m), given to every mesh.
    void ApplyImpact(float time, const float (&position)[3], const float (&direction)[3]);
    // A pit repair (message 6/0) and a reset (message 2/8) at time (s), for every mesh with a history.
    void PostDeformEvent1(float time);
    void PostDeformEvent2(float time);
    // Every mesh brought to time (s): replay playback and seeking.
    void RebuildDeformation(float time);
    // Every mesh at rest, time 0, no history.
    void ClearDeformation();
    void FreeDeformables();

    VehicleSlot* owner = nullptr;

    // The livery file the body skin used.
    TextBuffer livery;

    struct Wheel {
        MeshSurface* discGlow[2] = {};
        // The blurred tyre shown (0 still, 1 and 2 faster) and the tread kind its materials show.
        int32_t blurLevel = 0;
        int32_t treadIndex = -1;
        std::vector<SuspensionVertex> suspension;
    };
    Wheel wheels[kWheelCount];

    // Further instances of the car, found by name under the body; null when absent.
    Instance* cockpit = nullptr;
    Instance* suspension = nullptr;
    Instance* helmet = nullptr;
    Instance* arms = nullptr;
    Instance* driverBody = nullptr;
    Instance* steeringWheel = nullptr;
    Instance* rainLightInstance = nullptr;
    Instance* brakeLightInstance = nullptr;
    Instance* headlightInstance = nullptr;
    Instance* backfireInstance = nullptr;
    float helmetRest[3] = {};
    MeshSurface* armSurfaces[2] = {};
    int32_t armSurfaceCount = 0;
    // The scene's tread materials TREAD, TREADMED and TREADLOW; null when absent.
    Material* treadMaterials[3] = {};
    int32_t treadKind = 0;

    // The lights last shown and the rain light's blink period (s).
    uint8_t rainLightShown = 0;
    uint8_t brakeLightShown = 0;
    uint8_t headlightShown = 0;
    float rainLightPeriod = 0.67f;
    // The backfire flame's frame shown (-1 none) and duration (s).
    int32_t backfireFrame = -1;
    float backfireDuration = kBackfireFrames;
    float lodScale = 1.0f;

    // The deformable meshes: the body first, then wings and debris pieces.
    static constexpr int kMaxDeformables = 11;
    int32_t deformableCount = 0;
    DeformableMesh deformables[kMaxDeformables];

    // Extra tyre instances (children of the body named with AUX and TIRE): the wheel each follows and its
    // offset from that wheel (m, graphics frame).
    struct ExtraTyre {
        Instance* instance = nullptr;
        int32_t wheel = 0;
        float offset[3] = {};
    };
    ExtraTyre extraTyres[kMaxExtraTyres];
    int32_t extraTyreCount = 0;

private:
    void BindFixtures();
    void PlaceWheel(int wheel);
    void ShowWheelBlur(int wheel);
    void UpdateLights(float now);
};

#pragma once

#include <cstdint>
#include <memory>

class Scene;
struct Bitmap2D;
struct Instance;
struct Material;
struct View;

// Renders the scene's reflector instances (surfaces marked REFLECTOR), seen looking straight up from just
// above the instance it follows, into the render-target bitmap of a material's dynamic reflection stage (type
// 0x800000 with 0x4000), once per scene frame, before the scene's views.
struct ReflectionMapper {
    // The only mode the engine uses: the first reflection stage that is a render target.
    static constexpr int32_t kModeRenderTarget = 2;
    static constexpr float kNearClip = 1.0f;
    static constexpr float kFarClip = 1000.0f;
    static constexpr float kFieldOfView = 2.967236f; // radians, both ways
    static constexpr float kHeightAbove = 1.5f;      // metres above the followed instance (y up)
    static constexpr float kPitch = 1.5707964f;      // radians: looking straight up

    ReflectionMapper();
    ~ReflectionMapper();
    ReflectionMapper(const ReflectionMapper&) = delete;
    ReflectionMapper& operator=(const ReflectionMapper&) = delete;

    // Sets the mapper up for the material. -1 without text for a material without stages; -1 "Reflection
    // mapper requires render target" when a reflection stage before the first render-target one is not a
    // render target; -1 "No reflection map stages in material" when no stage set it up (every mode but 2).
    int Init(int32_t mode, Material* material);
    // Places the view 1.5 above the followed instance (the origin when there is none), looking up and turned
    // with the instance's yaw, and draws the scene's shown reflectors into the bitmap: the target is cleared
    // to the view's colour first. A mapper that was never set up, a scene without reflectors and a target
    // that can no longer be drawn into draw nothing.
    void Render(Scene* scene);
    // Destroys the mapper's view (the configuration tool's engine); the mapper then draws nothing until
    // Init makes a view again.
    void FreeView();

    std::unique_ptr<View> view;       // named "REFVIEW"
    Bitmap2D* bitmap = nullptr;       // the stage's first bitmap, the library's
    Instance* instance = nullptr;     // followed; not owned (no code attaches one yet)
    ReflectionMapper* next = nullptr; // owned by the list
};

// A scene's reflection mappers in the order they were added, and how many of them were set up (a mapper
// whose set-up failed stays listed). The list owns its mappers.
class ReflectionMapperList {
public:
    ReflectionMapperList() = default;
    ~ReflectionMapperList() { Clear(); }
    ReflectionMapperList(const ReflectionMapperList&) = delete;
    ReflectionMapperList& operator=(const ReflectionMapperList&) = delete;

    ReflectionMapper* Head() const { return head_; }
    int32_t Count() const { return count_; }

    // Appends a new mapper with every field empty and returns it.
    ReflectionMapper* Append();
    void CountSetUp() { ++count_; }
    // Frees every mapper rendering into one of the `frames` bitmaps from `array` on (their bitmaps are
    // being unloaded); the count drops by the set-up ones among them.
    void RemoveRenderingInto(const Bitmap2D* array, int32_t frames);
    void RenderAll(Scene* scene);
    void Clear();

private:
    ReflectionMapper* head_ = nullptr;
    int32_t count_ = 0;
};

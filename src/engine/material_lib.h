#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/engine_error.h"
#include "engine/image_reader.h"

struct Bitmap2D;
struct Instance;
struct Material;
struct MaterialStage;
class PowerCurveTable;

// A library of materials with the list of bitmap arrays their stages use and the shared specular power
// tables. The library owns its materials (allocated with new), its power tables and the bitmap arrays in its
// list (allocated with new Bitmap2D[count]); the destructor frees whatever is left (MaterialLib::Destroy).
// Engine thread only.
struct MaterialLib {
    // The list a material is counted in, by its flags 0x20 (blended) and 0x100 (background).
    static constexpr int32_t kListBackground = 0;        // 0x100 without 0x20
    static constexpr int32_t kListPlain = 1;             // neither
    static constexpr int32_t kListBlendedBackground = 2; // both
    static constexpr int32_t kListBlended = 3;           // 0x20 without 0x100

    // Entries of the specular power tables.
    static constexpr int32_t kPowerTableEntries = 1024;
    // The most frames a stage of a library block may have.
    static constexpr int32_t kMaxFrameCount = 1024;

    MaterialLib() { ClearEngineErrorText(); }
    ~MaterialLib() { Destroy(); }
    MaterialLib(const MaterialLib&) = delete;
    MaterialLib& operator=(const MaterialLib&) = delete;

    static int32_t ListOf(uint32_t materialFlags);

    // Makes the library empty (whatever it held is freed first). The argument is unused; the engine passes
    // null. 0.
    int Init(const void* unused);
    // Frees every material (stages included), every power table and every bitmap array still listed (its
    // frames unloaded); the library is then empty.
    void Destroy();

    // Adds a material of one stage (two with a non-empty second texture name, the second a reflection
    // stage); stage 0 is untextured without a texture name, else a base stage with the stage flags and key
    // colour. A material of that name already present (FindMaterial) only gains a load, unless the stage
    // flags ask for a private copy (0x100). 0, or -1 when a name is too long for its field.
    int AddMaterial(const char* materialName, uint32_t materialFlags, uint32_t stageFlags,
                    const char* textureName, const char* secondTextureName, uint32_t stageColor = 0);
    // Appends a material the caller allocated with new; the library owns it from now on.
    void Append(Material* material);
    // Releases the material's textures; once no load remains it is unlinked and freed.
    void RemoveMaterial(Material* material);

    // The first material whose stored name equals name exactly.
    Material* LookupMaterial(const char* name) const;
    // The first material whose stored name equals the upper-cased name; per-instance materials compare
    // without their 4-character suffix.
    Material* FindMaterial(const char* name) const;
    // Material number (n & 0xFFFF) in list order, or null.
    Material* GetMaterial(uint32_t n) const;

    PowerCurveTable* FindPowerTable(float power) const;
    // Appends a table of kPowerTableEntries entries for the power. 0.
    int AddPowerTable(float power);

    // Resets every material's counters, then sums them into the two totals.
    void SumCounters();

    // Four characters '0' to '}' and a NUL, the same for the same instance every time (out holds 5).
    static void MakeInstanceSuffix(const Instance* instance, char* out);

    // Read a material-library block at the reader's cursor into this library (4.10 or 4.01 layout). The
    // instance seeds the suffix of per-instance materials. 0, or -1 with the engine's last-error text set
    // when the block is truncated or malformed; the materials read before the fault stay.
    int ReadBlock410(const Instance* instance, ImageReader& reader = gImageReader);
    int ReadBlock401(const Instance* instance, ImageReader& reader = gImageReader);
    // Appends the library to a binary file as a 4.10 block (material_lib_writer.cpp), the layout
    // ReadBlock410 reads: the count, then each material in list order, little-endian. Names longer than the
    // 31 characters of a name field are cut. 0, or -1 when the file cannot be opened or written.
    int AppendToFile(const char* path) const;

    // The bitmap list. AddBitmaps takes an array of new Bitmap2D[count] (its first record's frameCount
    // holding count) and owns it from now on. RemoveBitmaps unlinks a listed array and frees it, unloading
    // any frame still loaded; an array not in the list is left alone.
    void AddBitmaps(Bitmap2D* array);
    void RemoveBitmaps(Bitmap2D* array);
    bool HoldsBitmaps(const Bitmap2D* array) const;

    // Loading and releasing the stage bitmaps (defined with the material texture loaders).
    // The listed frame whose name, upper-cased and cut at its first '.', equals the name cut the same way.
    Bitmap2D* FindTexture(const char* name) const;
    // Cuts the name at its first '.'; 1 when it had one, else 0.
    static int StripExtension(char* name);
    // Material::LoadTextures(-1) for every material in list order. 0 or -1.
    int LoadTextures();
    // Material::ReleaseTextures for every material. 0.
    int ReleaseTextures();
    // When a material of the library holds the stage, the stage's frame timing starts again: its timer 0,
    // and a frame-animated stage's frame not due (defined with the texture frames). True when held; a stage
    // of no material here, or null, changes nothing.
    bool RestartStage(const MaterialStage* stage);

    int32_t totals[2] = {};
    int32_t bitmapArrayCount = 0;
    int32_t materialCount = 0;
    int32_t counters[4] = {}; // materials per list (ListOf)
    Material* firstMaterial = nullptr;
    // First bitmap of the first array; arrays are linked through their first records.
    Bitmap2D* firstBitmapArray = nullptr;
    PowerCurveTable* firstPowerTable = nullptr;
};

/*
 * Creates, finds, indexes and frees the materials, bitmap arrays and power tables that a library
 * owns, each kept in its own linked list. Two readers turn library blocks of record versions 4.01
 * and 4.10 into materials: each field passes through a bounds-checked reader, the finished
 * material goes through a duplicate test by name, and new ones are appended. Appending files a
 * material under one of four counters chosen by its flags, and removal takes it out of the same
 * counter. A failed read ends with the reason as last-error text for bad data, and materials added
 * before the failure stay in the library.
 */
#include "engine/material_lib.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "engine/bitmap2d.h"
#include "engine/engine_math.h"
#include "engine/material.h"

namespace {

constexpr char kTruncated[] = "Material library truncated";
constexpr char kUnterminatedName[] = "Unterminated name in material library";
constexpr char kTooManyStages[] = "Too many stages in material %s";
constexpr char kTooManyFrames[] = "Too many frames in material %s";
constexpr char kFrameOutOfRange[] = "Frame index out of range in material %s";

// Names in a library block are 32-byte fields holding a NUL-terminated text.
constexpr size_t kMaterialNameField = 32;

// The runtime generator the per-instance suffix draws from: 0 to 32767.
int RuntimeRand(uint32_t& state) {
    // The unsigned arithmetic wraps modulo 2^32, which the sequence relies on. Bits 16 to 30 are
    // the result: state 0 becomes 2531011, and 2531011 >> 16 gives 38.
    state = state * 214013u + 2531011u;
    return static_cast<int>(state >> 16 & 0x7FFFu);
}

// Material-flag and stage-flag bits of a 4.01 record's old flag word.
struct FlagBit {
    uint32_t oldBit;
    uint32_t newBit;
};
// Old and new bits overlap in value but not in meaning: old 0x20 becomes 0x80, while new 0x20
// comes from old 0x8.
constexpr FlagBit kOldMaterialFlags[] = {{0x8, 0x20}, {0x10, 0x40}, {0x20, 0x80}, {0x800, 0x100}};
// This table is applied to the same old flag word as the material table, so one word yields both
// sets of flags.
constexpr FlagBit kOldStageFlags[] = {{0x1000, 0x1}, {0x4000, 0x2},   {0x80, 0x4},    {0x100, 0x8},
                                      {0x400, 0x80}, {0x2000, 0x100}, {0x8000, 0x200}};

template <size_t N> uint32_t Translate(uint32_t old, const FlagBit (&table)[N]) {
    // The result is built from zero rather than changed in place, so a bit just written is not
    // taken for an old one and old bits without a table entry are dropped. With the material
    // table, 0x18 gives 0x20 | 0x40 = 0x60.
    uint32_t result = 0;
    for (const FlagBit& bit : table) {
        if ((old & bit.oldBit) != 0) {
            result |= bit.newBit;
        }
    }
    return result;
}

// The format must hold exactly one %s, filled with the name; snprintf cuts the text to the error
// record's size.
void SetLibraryError(const char* format, const char* name) {
    char text[EngineErrorRecord::kTextSize];
    std::snprintf(text, sizeof text, format, name);
    SetEngineErrorText(text);
}

// Field reads of a library block: each failure leaves the reason as the engine's last-error text.
class BlockReader {
public:
    // Only a reference is kept, so the image reader must outlive this object and advances with
    // each read.
    explicit BlockReader(ImageReader& reader) : reader_(reader) {}

    bool U32(uint32_t& value) { return Fits(reader_.ReadU32(value)); }
    bool I32(int32_t& value) { return Fits(reader_.ReadI32(value)); }
    bool F32(float& value) { return Fits(reader_.ReadF32(value)); }
    // Stops at the first component that cannot be read; the components before it are already
    // stored.
    bool Colour(float (&colour)[4]) {
        return F32(colour[0]) && F32(colour[1]) && F32(colour[2]) && F32(colour[3]);
    }
    // Skips `count` fields of `size` bytes.
    bool Skip(uint64_t count, size_t size) {
        // Dividing the remaining bytes avoids the overflow that count * size could have with a
        // huge count. With 100 bytes left and 32-byte fields, 3 fields pass and 4 fail. The size
        // must not be zero.
        if (count > reader_.Remaining() / size) {
            return Fits(false);
        }
        return Fits(reader_.Skip(static_cast<size_t>(count) * size));
    }
    // A 32-byte name field into out (at least 32 bytes); the text must end inside the field.
    bool Name(char* out) {
        char field[kMaterialNameField];
        // The whole field is consumed whatever the length of the text, so the next read starts at
        // the next field.
        if (!Fits(reader_.Read(field, sizeof field) == sizeof field)) {
            return false;
        }
        const void* end = std::memchr(field, '\0', sizeof field);
        if (end == nullptr) {
            SetEngineErrorText(kUnterminatedName);
            return false;
        }
        // Copies the text and its NUL only, at most 31 characters plus one; the rest of the
        // destination keeps what it held.
        std::memcpy(out, field, static_cast<size_t>(static_cast<const char*>(end) - field) + 1);
        return true;
    }
    // A frame list of `length` bitmap indices.
    bool FrameList(int32_t length, std::vector<int32_t>& list) {
        // The length is checked against the bytes left, 4 per entry, before the resize, so a
        // corrupt length cannot ask for a huge allocation. A length of 0 passes and gives an empty
        // list.
        if (length < 0 || static_cast<uint64_t>(length) > reader_.Remaining() / 4) {
            return Fits(false);
        }
        list.resize(static_cast<size_t>(length));
        for (int32_t& index : list) {
            if (!I32(index)) {
                return false;
            }
        }
        return true;
    }

private:
    // Passes the result through, so reads can be chained with && and the first failure both stops
    // the chain and sets the text.
    bool Fits(bool ok) {
        if (!ok) {
            SetEngineErrorText(kTruncated);
        }
        return ok;
    }

    ImageReader& reader_;
};

bool FrameCountAllowed(int32_t frames, const char* material) {
    if (frames > MaterialLib::kMaxFrameCount) {
        SetLibraryError(kTooManyFrames, material);
        return false;
    }
    return true;
}

// Every entry of a frame list must name one of the stage's `frames` bitmaps.
bool FrameListAllowed(const std::vector<int32_t>& list, int32_t frames, const char* material) {
    for (const int32_t index : list) {
        // The valid range is 0 to frames - 1: with 4 frames, entry 3 passes and entry 4 is
        // refused. An empty list passes.
        if (index < 0 || index >= frames) {
            SetLibraryError(kFrameOutOfRange, material);
            return false;
        }
    }
    return true;
}

// Reads one 4.10 stage record into stage k of the material.
bool ReadStage410(BlockReader& in, Material& material, int32_t k) {
    MaterialStage& stage = material.stages[static_cast<size_t>(k)];
    int32_t mipLevels = 0;
    int32_t frames = 0;
    if (!in.Name(stage.name) || !in.U32(stage.flags) || !in.I32(mipLevels) || !in.I32(frames)) {
        return false;
    }
    if (!FrameCountAllowed(frames, material.name)) {
        return false;
    }
    // A stage always has its first bitmap.
    stage.frameCount = frames > 1 ? frames : 1;
    // The record holds the frame list, playback mode and frame time only when it has more than one
    // frame. Reading them for a single frame would shift every field after them.
    if (frames > 1) {
        int32_t length = 0;
        if (!in.I32(length) || !in.FrameList(length, stage.frameList) ||
            !FrameListAllowed(stage.frameList, frames, material.name) || !in.U32(stage.playbackMode) ||
            !in.F32(stage.frameTime)) {
            return false;
        }
    }
    int32_t percent = 0;
    uint32_t colour = 0;
    if (!in.U32(stage.type) || !in.I32(stage.colorOp) || !in.I32(percent) || !in.I32(stage.texCoordSet) ||
        !in.I32(stage.pair1[0]) || !in.I32(stage.pair1[1]) || !in.F32(stage.pair2[0]) ||
        !in.F32(stage.pair2[1]) || !in.U32(colour)) {
        return false;
    }
    // The record stores a whole percentage; 50 becomes 127 in each of the four factor bytes.
    stage.SetFactorPercent(static_cast<float>(percent));
    // One word packs two values: the low 24 bits are the key colour and the top byte is an alpha
    // level code. 0x01FF00FF gives colour 0xFF00FF and code 1, which stands for level 127.
    stage.SetColor(colour & 0xFFFFFF);
    stage.SetAlphaLevel(static_cast<int32_t>(colour >> 24));
    // The flag bits 0x4 and 0x8 serve directly as modes 4 and 8, so masking the flags yields the
    // mode.
    stage.SetMipMode(stage.flags & (MaterialStage::kFlagMipFiles | MaterialStage::kFlagMipGenerated),
                     mipLevels);
    int result = 0;
    // The whole type word is compared, so a combination such as reflection with the dynamic bit
    // (0x804000) matches no case and simply keeps the type read above.
    switch (stage.type) {
    case MaterialStage::kTypeBase:
        result = material.SetStageBase(k);
        break;
    case MaterialStage::kTypeAlphaImage:
        result = material.SetStageAlphaImage(k);
        break;
    case MaterialStage::kTypeReflection:
        result = material.SetStageReflection(k);
        break;
    case MaterialStage::kTypeModulate2:
        result = material.SetStageModulate2(k);
        break;
    case MaterialStage::kTypeVideo:
        result = material.SetStageVideo(k);
        break;
    default:
        break;
    }
    if (result != 0) {
        return false;
    }
    // A stage read from a block does not keep the private bit. In AddMaterial that bit asks for a
    // new material even when the name is already present.
    stage.flags &= ~MaterialStage::kFlagPrivate;
    // One such stage is enough to mark the whole material.
    if ((stage.flags & MaterialStage::kFlagModulateFactor) != 0) {
        material.flags |= Material::kFlagModulateFactor;
    }
    return true;
}

// Frees a listed bitmap array with the textures its frames still hold.
void FreeArray(Bitmap2D* array) {
    // The first element carries the frame count for the whole array; a count of 0 or less still
    // means one bitmap.
    const int32_t frames = array->frameCount > 1 ? array->frameCount : 1;
    for (int32_t i = 0; i < frames; ++i) {
        array[i].Unload();
    }
    // The array must therefore have been allocated with new[].
    delete[] array;
}

// Appends a material just read unless the library holds one of exactly its name (then it is dropped).
void AddRead(MaterialLib& library, std::unique_ptr<Material> material) {
    // The comparison is exact, with the per-instance suffix included. On a match the unique_ptr
    // frees the new material, and the listed one stays unchanged.
    if (library.LookupMaterial(material->name) != nullptr) {
        return;
    }
    // This must look at the flags as read, since the bit decides whether the material counts as in
    // use from the start.
    if ((material->flags & Material::kFlagKeepUnused) == 0) {
        material->flags |= Material::kFlagInUse;
    }
    // From here the library's list owns the material.
    library.Append(material.release());
}

} // namespace

// Append and RemoveMaterial both use this to pick a counter, so the blended and background bits
// must be the same at both times or the counters drift. Flags 0x120 select the blended background
// list.
int32_t MaterialLib::ListOf(uint32_t materialFlags) {
    const bool blended = (materialFlags & Material::kFlagBlended) != 0;
    const bool background = (materialFlags & Material::kFlagBackground) != 0;
    if (background) {
        return blended ? kListBlendedBackground : kListBackground;
    }
    return blended ? kListBlended : kListPlain;
}

// Starting up is the same as emptying, so calling it on a filled library frees its contents; the
// argument is not used.
int MaterialLib::Init(const void* /*unused*/) {
    Destroy();
    return kEngineOk;
}

// Frees everything whatever the load counts say, so no pointer to a material, table or bitmap
// array of this library may be used afterwards. The library is then empty and can be filled again.
void MaterialLib::Destroy() {
    // Materials go first because their stages point into the bitmap arrays and they share the
    // power tables freed below. Each next pointer is saved before its node is deleted.
    for (Material* material = firstMaterial; material != nullptr;) {
        Material* next = material->next;
        material->ReleaseStages();
        delete material;
        material = next;
    }
    for (PowerCurveTable* table = firstPowerTable; table != nullptr;) {
        PowerCurveTable* next = table->next;
        delete table;
        table = next;
    }
    for (Bitmap2D* array = firstBitmapArray; array != nullptr;) {
        Bitmap2D* next = array->next;
        FreeArray(array);
        array = next;
    }
    totals[0] = totals[1] = 0;
    bitmapArrayCount = 0;
    materialCount = 0;
    for (int32_t& counter : counters) {
        counter = 0;
    }
    firstMaterial = nullptr;
    firstBitmapArray = nullptr;
    firstPowerTable = nullptr;
}

int MaterialLib::AddMaterial(const char* materialName, uint32_t materialFlags, uint32_t stageFlags,
                             const char* textureName, const char* secondTextureName, uint32_t stageColor) {
    // Without the private bit, a material of the same name is shared: its load count rises by one
    // and the other arguments are ignored.
    if ((stageFlags & MaterialStage::kFlagPrivate) == 0) {
        Material* existing = FindMaterial(materialName);
        if (existing != nullptr) {
            ++existing->loadCount;
            return kEngineOk;
        }
    }
    // Until release() below, the unique_ptr owns the material, so each early return frees it with
    // its stages.
    std::unique_ptr<Material> material(new (std::nothrow) Material);
    if (material == nullptr || material->SetName(materialName, this) != kEngineOk) {
        return kEngineError;
    }
    // A null or empty second name means a single stage; otherwise stage 1 becomes a reflection.
    const bool second = secondTextureName != nullptr && secondTextureName[0] != '\0';
    material->CreateStages(second ? 2 : 1);
    if (textureName == nullptr || textureName[0] == '\0') {
        material->SetStageUntextured(0);
    } else {
        if (material->stages[0].SetName(textureName) != kEngineOk) {
            return kEngineError;
        }
        material->SetStageBase(0);
    }
    if (second) {
        if (material->stages[1].SetName(secondTextureName) != kEngineOk) {
            return kEngineError;
        }
        material->SetStageReflection(1);
    }
    // Only stage 0 takes the caller's flags and colour. The assignment replaces the whole flag
    // word, so it follows the stage setters.
    material->stages[0].flags = stageFlags;
    material->stages[0].SetColor(stageColor);
    // This replaces the constructed flags and must come before Append, which picks the list
    // counter from them.
    material->flags = materialFlags;
    Material* added = material.release();
    Append(added);
    // Neither bit is one that ListOf looks at, so setting them after Append leaves the counter
    // right.
    added->flags |= Material::kFlagInUse | Material::kFlagNotLoaded;
    return kEngineOk;
}

// Takes ownership and adds at the tail, because GetMaterial numbers materials by their position in
// the list. The flags that ListOf reads must already be final.
void MaterialLib::Append(Material* material) {
    if (material == nullptr) {
        return;
    }
    material->library = this;
    material->next = nullptr;
    if (firstMaterial == nullptr) {
        material->previous = nullptr;
        firstMaterial = material;
    } else {
        Material* last = firstMaterial;
        while (last->next != nullptr) {
            last = last->next;
        }
        last->next = material;
        material->previous = last;
    }
    ++counters[ListOf(material->flags)];
    ++materialCount;
}

void MaterialLib::RemoveMaterial(Material* material) {
    bool listed = false;
    // The pointer is only compared with list entries here and not dereferenced until it is found,
    // so null or a pointer to some other material does nothing.
    for (const Material* m = firstMaterial; m != nullptr && !listed; m = m->next) {
        listed = m == material;
    }
    if (!listed) {
        return;
    }
    // The release runs first, so the load count tested is the one it leaves. Any result but 0, or
    // a remaining user, keeps the material listed.
    if (material->ReleaseTextures() != 0 || material->loadCount > 0) {
        return;
    }
    // The counter is found from the flags, so this has to happen before the material is deleted.
    --counters[ListOf(material->flags)];
    // Without a previous entry the material is the head, so the head pointer moves on instead.
    if (material->previous != nullptr) {
        material->previous->next = material->next;
    } else {
        firstMaterial = material->next;
    }
    if (material->next != nullptr) {
        material->next->previous = material->previous;
    }
    material->ReleaseStages();
    delete material;
    --materialCount;
}

// Matches the stored name byte for byte, case and suffix included, unlike FindMaterial.
Material* MaterialLib::LookupMaterial(const char* name) const {
    if (name == nullptr) {
        return nullptr;
    }
    for (Material* material = firstMaterial; material != nullptr; material = material->next) {
        if (std::strcmp(material->name, name) == 0) {
            return material;
        }
    }
    return nullptr;
}

// Ignores the case of the given name and the suffix of per-instance materials. If several
// instances share a base name, the earliest in the list is returned.
Material* MaterialLib::FindMaterial(const char* name) const {
    if (name == nullptr) {
        return nullptr;
    }
    char key[Material::kNameSize];
    // The scan is bounded by the key size, so a name of 64 or more characters is rejected before
    // anything is copied.
    const size_t length = strnlen(name, sizeof key);
    if (length >= sizeof key) {
        return nullptr; // longer than any stored name
    }
    for (size_t i = 0; i < length; ++i) {
        const char c = name[i];
        // Only a to z are changed, independent of locale; other bytes pass unchanged.
        key[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    key[length] = '\0';
    for (Material* material = firstMaterial; material != nullptr; material = material->next) {
        if ((material->flags & Material::kFlagPerInstance) != 0) {
            const size_t stored = strnlen(material->name, sizeof material->name);
            // The last four characters are left out of the comparison: a stored CAR0123 has base
            // length 3 and matches car, but not its own full name. A stored name shorter than four
            // characters has base 0 and matches only an empty name.
            const size_t base = stored >= Material::kSuffixLength ? stored - Material::kSuffixLength : 0;
            if (base == length && std::memcmp(material->name, key, base) == 0) {
                return material;
            }
        } else if (std::strcmp(material->name, key) == 0) {
            return material;
        }
    }
    return nullptr;
}

Material* MaterialLib::GetMaterial(uint32_t n) const {
    // Only the low 16 bits count as the position, so 0x10002 and 2 give the same material.
    const int32_t index = static_cast<int32_t>(n & 0xFFFF);
    if (index >= materialCount) {
        return nullptr;
    }
    Material* material = firstMaterial;
    for (int32_t i = 0; i < index && material != nullptr; ++i) {
        material = material->next;
    }
    return material;
}

PowerCurveTable* MaterialLib::FindPowerTable(float power) const {
    for (PowerCurveTable* table = firstPowerTable; table != nullptr; table = table->next) {
        // The comparison is exact, with no tolerance, so a table is shared only for the very same
        // float value.
        if (table->Exponent() == power) {
            return table;
        }
    }
    return nullptr;
}

// No check is made for a table of the same power; calling FindPowerTable first avoids a second
// one, which that search would never reach.
int MaterialLib::AddPowerTable(float power) {
    auto* table = new (std::nothrow) PowerCurveTable(kPowerTableEntries, power);
    if (table == nullptr) {
        return kEngineError;
    }
    if (firstPowerTable == nullptr) {
        firstPowerTable = table;
        return kEngineOk;
    }
    PowerCurveTable* last = firstPowerTable;
    while (last->next != nullptr) {
        last = last->next;
    }
    last->next = table;
    table->previous = last;
    return kEngineOk;
}

void MaterialLib::SumCounters() {
    // Starting from zero keeps repeated calls from adding up.
    totals[0] = totals[1] = 0;
    for (Material* material = firstMaterial; material != nullptr; material = material->next) {
        material->ResetCounters();
        totals[0] += material->counters[0];
        totals[1] += material->counters[1];
    }
}

// The suffix depends on the address alone, so the same instance gets the same four characters each
// time. The out buffer needs room for five bytes.
void MaterialLib::MakeInstanceSuffix(const Instance* instance, char* out) {
    // The address as the 32-bit signed integer it was on the system's own platform; C++ remainder keeps
    // the sign, and the seed takes the remainder's bits.
    const auto address = static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(instance)));
    uint32_t state = static_cast<uint32_t>(address % 42330);
    auto r = static_cast<uint32_t>(RuntimeRand(state));
    // The 15-bit draw is copied into bits 17 to 31 to supply four bytes from one number. A null
    // instance draws 38, giving 0x004C0026.
    r |= r << 17;
    for (size_t i = 0; i < Material::kSuffixLength; ++i) {
        // Each byte, lowest first, maps to a character from 48 ('0') to 125 ('}'). For 0x004C0026
        // the bytes 38, 0, 76, 0 become "V0|0".
        out[i] = static_cast<char>((r & 0xFF) % 78 + 48);
        r >>= 8;
    }
    out[Material::kSuffixLength] = '\0';
}

// Reads a material count, then that many records back to back. Any failure stops at once, because
// the start of the next record is known only after the current one is fully read.
int MaterialLib::ReadBlock410(const Instance* instance, ImageReader& reader) {
    BlockReader in(reader);
    uint32_t count = 0;
    if (!in.U32(count)) {
        return kEngineError;
    }
    for (uint32_t m = 0; m < count; ++m) {
        std::unique_ptr<Material> material(new (std::nothrow) Material);
        if (material == nullptr) {
            return kEngineError;
        }
        material->library = this;
        uint32_t blend = 0;
        uint32_t stageCount = 0;
        // The operands run left to right, so their order is the field order of the record. The
        // 32-byte name goes into a 64-byte array, which leaves room for the suffix.
        if (!in.Name(material->name) || !in.U32(material->flags) || !in.Colour(material->ambient) ||
            !in.Colour(material->diffuse) || !in.Colour(material->specular) ||
            !in.Colour(material->emissive) || !in.U32(blend) || !in.F32(material->power) ||
            !in.U32(stageCount)) {
            return kEngineError;
        }
        // Set whatever the stored flags say, since only the description has been read and no
        // texture is loaded yet.
        material->flags |= Material::kFlagNotLoaded;
        // The low half is the source factor and the high half the destination: 0x00010002 is the
        // pair (2, 1). Other pairs add the blended flag, so this follows the reading of the flags
        // and precedes the append that counts by them.
        material->SetBlend(static_cast<int32_t>(blend & 0xFFFF), static_cast<int32_t>(blend >> 16));
        // The test is unsigned, so a huge count cannot turn negative in the cast below. A count of
        // 0 passes and leaves the material without stages.
        if (stageCount > static_cast<uint32_t>(Material::kMaxStages)) {
            SetLibraryError(kTooManyStages, material->name);
            return kEngineError;
        }
        material->CreateStages(static_cast<int32_t>(stageCount));
        for (int32_t k = 0; k < material->StageCount(); ++k) {
            if (!ReadStage410(in, *material, k)) {
                return kEngineError;
            }
        }
        // The suffix has to be in place before the duplicate test: two instances then get separate
        // materials, while the same instance reading the block again finds its own.
        if ((material->flags & Material::kFlagPerInstance) != 0) {
            MakeInstanceSuffix(instance, material->suffix);
            // A name field holds at most 31 characters, so name and suffix fit the 64-byte name.
            const size_t used = strnlen(material->name, sizeof material->name - 1);
            const size_t room = sizeof material->name - 1 - used;
            const size_t suffix = strnlen(material->suffix, sizeof material->suffix);
            std::memcpy(material->name + used, material->suffix, std::min(suffix, room));
            material->name[used + std::min(suffix, room)] = '\0';
        }
        AddRead(*this, std::move(material));
    }
    return kEngineOk;
}

// Reads every field of a record into locals first and builds the material afterwards. The instance
// is unused, and the translated flags never include the per-instance bit, so no suffix is made.
int MaterialLib::ReadBlock401(const Instance* /*instance*/, ImageReader& reader) {
    BlockReader in(reader);
    uint32_t count = 0;
    if (!in.U32(count)) {
        return kEngineError;
    }
    for (uint32_t m = 0; m < count; ++m) {
        // The zeroed arrays matter: an empty first character later tells that a part was absent
        // from the record.
        char name[kMaterialNameField] = {};
        char textureA[kMaterialNameField] = {};
        char videoB[kMaterialNameField] = {};
        char reflectionR[kMaterialNameField] = {};
        uint32_t textureCount = 0;
        uint32_t animationCount = 0;
        uint32_t reflectionCount = 0;
        int32_t frames = 0;
        int32_t listLength = 0;
        std::vector<int32_t> frameList;
        uint32_t playbackMode = 0;
        float fps = 0.0f;
        if (!in.Name(name) || !in.U32(textureCount)) {
            return kEngineError;
        }
        // Only the first texture name is kept and the others are skipped. The count test comes
        // first, so textureCount - 1 cannot wrap below zero.
        if (textureCount >= 1 && (!in.Name(textureA) || !in.Skip(textureCount - 1, kMaterialNameField))) {
            return kEngineError;
        }
        if (!in.U32(animationCount)) {
            return kEngineError;
        }
        // The count is used only as yes or no: one animation block is read, and its texture name
        // replaces the one read above.
        if (animationCount != 0) {
            // The frames are checked only when the stage uses them.
            if (!in.Name(videoB) || !in.Name(textureA) || !in.I32(frames) || !in.I32(listLength) ||
                !in.FrameList(listLength, frameList) || !in.U32(playbackMode) || !in.F32(fps)) {
                return kEngineError;
            }
        }
        if (!in.U32(reflectionCount) || (reflectionCount != 0 && !in.Name(reflectionR))) {
            return kEngineError;
        }
        uint32_t oldFlags = 0;
        float colours[4][4] = {};
        float power = 0.0f;
        int32_t pair1[2] = {};
        float pair2[2] = {};
        uint32_t blend = 0;
        uint32_t colour = 0;
        int32_t mipLevels = 0;
        if (!in.U32(oldFlags) || !in.Colour(colours[0]) || !in.Colour(colours[1]) || !in.Colour(colours[2]) ||
            !in.Colour(colours[3]) || !in.F32(power) || !in.I32(pair1[0]) || !in.I32(pair1[1]) ||
            !in.F32(pair2[0]) || !in.F32(pair2[1]) || !in.U32(blend) || !in.U32(colour) ||
            !in.I32(mipLevels)) {
            return kEngineError;
        }

        std::unique_ptr<Material> material(new (std::nothrow) Material);
        if (material == nullptr || material->SetName(name, this) != kEngineOk) {
            return kEngineError;
        }
        const bool reflection = reflectionCount != 0;
        // Each kind of part counts once however many the record lists. A texture with an animation
        // counts 2 but fills only stage 0, so stage 1 keeps its constructed values; a reflection
        // alone counts 1 but needs 2 stages.
        const int32_t counted =
            (textureCount >= 1 ? 1 : 0) + (animationCount != 0 ? 1 : 0) + (reflection ? 1 : 0);
        // The reader always fills stage 0, and stage 1 for a reflection: a record that counts fewer stages
        // gets those.
        const int32_t filled = reflection ? 2 : 1;
        material->CreateStages(counted > filled ? counted : filled);
        // There is at least one stage, so this is valid, and the reference holds because the
        // stages are not resized afterwards.
        MaterialStage& stage0 = material->stages[0];
        // Three cases: no video name gives a still texture, a video name with a texture name and a
        // positive frame count gives a frame animation, and a video name otherwise gives a video
        // stage.
        if (videoB[0] == '\0') {
            if (stage0.SetName(textureA) != kEngineOk) {
                return kEngineError;
            }
            stage0.frameCount = 1;
            material->SetStageBase(0);
        } else if (textureA[0] != '\0' && frames > 0) {
            if (!FrameCountAllowed(frames, material->name) ||
                !FrameListAllowed(frameList, frames, material->name)) {
                return kEngineError;
            }
            // The list is moved only after its entries are checked, and the local is empty from
            // here on. No type setter is called, so the stage keeps the constructed base type.
            stage0.frameList = std::move(frameList);
            stage0.SetPlaybackMode(playbackMode);
            // The record holds a rate, unlike 4.10, which stores seconds per frame: 25 becomes
            // 0.04, and 0 a frame time that never elapses.
            stage0.SetFrameTimeFromRate(fps);
            if (stage0.SetName(textureA) != kEngineOk) {
                return kEngineError;
            }
            stage0.frameCount = frames;
        } else {
            if (stage0.SetName(videoB) != kEngineOk) {
                return kEngineError;
            }
            stage0.frameCount = 1;
            material->SetStageVideo(0);
        }
        if (reflection) {
            MaterialStage& stage1 = material->stages[1];
            if (stage1.SetName(reflectionR) != kEngineOk) {
                return kEngineError;
            }
            stage1.frameCount = 1;
            stage1.SetTexCoordSet(1);
            material->SetStageReflection(1);
        }

        // This replaces the whole flag word, constructed bits included, so SetBlend and the
        // not-loaded flag must come after it.
        material->flags = Translate(oldFlags, kOldMaterialFlags);
        std::memcpy(material->ambient, colours[0], sizeof material->ambient);
        std::memcpy(material->diffuse, colours[1], sizeof material->diffuse);
        std::memcpy(material->specular, colours[2], sizeof material->specular);
        std::memcpy(material->emissive, colours[3], sizeof material->emissive);
        material->SetPower(power);
        material->SetBlend(static_cast<int32_t>(blend & 0xFFFF), static_cast<int32_t>(blend >> 16));
        // The assignment must precede the MIP mode, which is taken from these bits, and the
        // clearing of the private bit.
        stage0.flags = Translate(oldFlags, kOldStageFlags);
        stage0.SetPair1(pair1[0], pair1[1]);
        stage0.SetPair2(pair2[0], pair2[1]);
        stage0.SetColor(colour & 0xFFFFFF);
        stage0.SetAlphaLevel(static_cast<int32_t>(colour >> 24));
        // Both stages take their MIP mode from the record's one MIP word and stage 0's MIP bits.
        const uint32_t mipMode =
            stage0.flags & (MaterialStage::kFlagMipFiles | MaterialStage::kFlagMipGenerated);
        stage0.SetMipMode(mipMode, mipLevels);
        if (reflection) {
            material->stages[1].SetMipMode(mipMode, mipLevels);
        }
        material->flags |= Material::kFlagNotLoaded;
        stage0.flags &= ~MaterialStage::kFlagPrivate;
        AddRead(*this, std::move(material));
    }
    return kEngineOk;
}

// Takes ownership of an array whose first element carries the list links. Adding one that is
// already listed does nothing; linking it twice would corrupt the list and free it twice.
void MaterialLib::AddBitmaps(Bitmap2D* array) {
    if (array == nullptr || HoldsBitmaps(array)) {
        return;
    }
    array->next = nullptr;
    if (firstBitmapArray == nullptr) {
        array->previous = nullptr;
        firstBitmapArray = array;
    } else {
        Bitmap2D* last = firstBitmapArray;
        while (last->next != nullptr) {
            last = last->next;
        }
        last->next = array;
        array->previous = last;
    }
    ++bitmapArrayCount;
}

// Stages that point to the array are not touched, so the caller must make sure none uses it any
// more.
void MaterialLib::RemoveBitmaps(Bitmap2D* array) {
    if (array == nullptr || !HoldsBitmaps(array)) {
        return;
    }
    // The links live inside the array, so it is unlinked before it is freed.
    if (array->previous != nullptr) {
        array->previous->next = array->next;
    } else {
        firstBitmapArray = array->next;
    }
    if (array->next != nullptr) {
        array->next->previous = array->previous;
    }
    FreeArray(array);
    --bitmapArrayCount;
}

// Compares the address of the first element only; a pointer to a later frame of a listed array is
// not found.
bool MaterialLib::HoldsBitmaps(const Bitmap2D* array) const {
    for (const Bitmap2D* a = firstBitmapArray; a != nullptr; a = a->next) {
        if (a == array) {
            return true;
        }
    }
    return false;
}

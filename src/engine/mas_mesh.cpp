/*
 * Loads a mesh from an archive entry. Seek selects the entry and positions the file; an
 * uncompressed entry then goes to ReadMtsEntry with the archive, a compressed one is inflated in
 * memory for ReadMtsImage.
 */
#include <zlib.h>

#include <memory>
#include <vector>

#include "engine/engine.h"
#include "engine/engine_error.h"
#include "engine/engine_files.h"
#include "engine/mas_archive.h"
#include "engine/mesh_surface.h"
#include "engine/mts_reader.h"
#include "engine/scene.h"

int32_t MasArchive::LoadMeshViaTempFile(Instance* instance, const char* name,
                                        std::unique_ptr<MeshSurface>& out) {
    // Any mesh held before is dropped first, so no failure leaves an old one behind.
    out.reset();
    if (Seek(name) != kEngineOk) {
        return kEngineNotFound;
    }
    Scene* scene = gEngineRecords.sceneListHead;
    if (scene == nullptr || instance == nullptr) {
        SetEngineErrorText("Invalid parameters");
        return kEngineError;
    }
    const MasEntry entry = Entry(current_);
    if ((entry.flags & mas::kEntryCompressed) == 0) {
        return ReadMtsEntry(instance, *this, scene->materialLib, out);
    }
    std::vector<uint8_t> stored(entry.storedSize);
    // Reads from where Seek left the file, so nothing may move the position in between.
    if (!stored.empty() && std::fread(stored.data(), 1, stored.size(), file_) != stored.size()) {
        SetEngineErrorName("Error loading bit map %s", entry.name);
        return kEngineError;
    }
    // Inflated in memory: a temporary file of a fixed name in a shared folder would be another process's as
    // well, and adds nothing the reader needs.
    std::vector<uint8_t> image;
    if (!Inflate(stored, entry.size, image)) {
        SetEngineErrorName("Error decompressing - %s", name);
        return kEngineError;
    }
    return ReadMtsImage(instance, std::move(image), scene->materialLib, out);
}

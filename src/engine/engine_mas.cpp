/*
 * Opens and closes MAS archives and keeps the open ones on gEngineRecords.masArchives, the list
 * the file search walks. OpenMasFile checks the magic, opens the archive and appends it, so later
 * archives are searched after earlier ones. Temporary archives are opened the same way and
 * flagged, so that one call can close them together.
 */
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "engine/engine.h"
#include "engine/engine_error.h"
#include "engine/engine_files.h"
#include "engine/mas_archive.h"

int32_t Engine::OpenMasFile(MasArchive** out, const char* name) {
    // An empty name counts as success: nothing is opened and out keeps its value.
    if (name == nullptr || name[0] == '\0') {
        return kEngineOk;
    }
    if (out != nullptr) {
        *out = nullptr;
    }
    char upper[MasArchive::kNameSize];
    if (!CopyUpperCased(name, upper, sizeof upper)) {
        SetEngineErrorName("MAS file name too long %s", name);
        return kEngineError;
    }
    // This handle serves only to check the magic and is closed at once; the archive then opens the
    // file itself by name.
    std::FILE* file = OpenEngineBinaryFile(upper);
    if (file == nullptr) {
        SetEngineErrorName("Error opening MAS file %s", upper);
        return kEngineNotFound;
    }
    char magic[mas::kMagicSize];
    const size_t got = std::fread(magic, 1, sizeof magic, file);
    std::fclose(file);
    // Older versions and unknown magics alike are refused: an archive that cannot be searched must not
    // pass for an open one.
    if (got != sizeof magic || std::memcmp(magic, mas::kMagic410, sizeof magic) != 0) {
        SetEngineErrorText("Incorrect MAS file version");
        return kEngineError;
    }
    std::unique_ptr<MasArchive> archive(new (std::nothrow) MasArchive);
    if (archive == nullptr) {
        SetEngineErrorText("Unable to allocate for MAS header");
        return kEngineError;
    }
    const int32_t opened = archive->Open(upper);
    if (opened != kEngineOk) {
        return opened;
    }
    // Released only after Open succeeds; until then each early return deletes the object.
    MasArchive* kept = archive.release();
    gEngineRecords.masArchives.Append(kept);
    if (out != nullptr) {
        *out = kept;
    }
    return kEngineOk;
}

int32_t Engine::OpenTemporaryMasFile(MasArchive** out, const char* name) {
    MasArchive* archive = nullptr;
    const int32_t result = OpenMasFile(&archive, name);
    if (result == kEngineOk && archive != nullptr) {
        archive->SetFlags(archive->Flags() | mas::kArchiveTemporary);
    }
    // Success with a null archive means the name was empty, so out is left alone just as
    // OpenMasFile leaves it.
    if (out != nullptr && (result != kEngineOk || archive != nullptr)) {
        *out = archive;
    }
    return result;
}

int32_t Engine::CloseMasFile(MasArchive* archive) {
    gEngineRecords.masArchives.Close(archive);
    return kEngineOk;
}

int32_t Engine::CloseTemporaryMasFiles() {
    gEngineRecords.masArchives.CloseFlagged(mas::kArchiveTemporary);
    return kEngineOk;
}

int32_t Engine::CreateMasArchive(std::unique_ptr<MasArchive>& out) {
    // The new archive is not put on the open list; the caller owns it.
    out = std::make_unique<MasArchive>();
    return kEngineOk;
}

// Material-library blocks of both layouts (4.10 and 4.01) read on their own, as the mesh reader and the
// scene's libraries take them.
#include <cstdint>

#include "engine/image_reader.h"
#include "engine/material_lib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        MaterialLib library;
        gImageReader.Open(data, size);
        library.ReadBlock410(nullptr);
    }
    {
        MaterialLib library;
        gImageReader.Open(data, size);
        library.ReadBlock401(nullptr);
    }
    gImageReader.Open(nullptr, 0);
    return 0;
}

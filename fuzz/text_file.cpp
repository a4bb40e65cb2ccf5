// The file class: plain and gzip-compressed files read by lines and by blocks, in text and binary mode.
#include <cstdint>

#include "core/text_file.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::WriteInput("INPUT.TXT", data, size);
    for (const int text : {1, 0}) {
        TextFile file;
        if (!file.OpenRead("INPUT.TXT", text)) {
            continue;
        }
        char line[64];
        while (file.GetLine(line, sizeof line) != nullptr) {
        }
        file.Rewind();
        char block[100];
        while (file.Read(block, sizeof block) > 0) {
        }
        file.Seek(3);
        file.Tell();
        file.Close();
    }
    return 0;
}

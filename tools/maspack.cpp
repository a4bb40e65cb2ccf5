// maspack: packs files into a MAS archive.
//
//   maspack ARCHIVE [-z | -p] FILE...
//
// Each file is stored under its file name, upper-cased. -z stores the files that follow compressed, -p
// plain again (the default).
#include <cstdio>
#include <cstring>
#include <string>

#include "lib/mas_packer.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s ARCHIVE [-z | -p] FILE...\n", argv[0]);
        return 2;
    }
    tools::MasPacker packer;
    bool compress = false;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "-z") == 0) {
            compress = true;
            continue;
        }
        if (std::strcmp(argv[i], "-p") == 0) {
            compress = false;
            continue;
        }
        std::string error;
        if (!packer.AddFile(argv[i], compress, &error)) {
            std::fprintf(stderr, "maspack: %s\n", error.c_str());
            return 1;
        }
    }
    std::string error;
    if (!packer.Write(argv[1], &error)) {
        std::fprintf(stderr, "maspack: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s: %zu entries\n", argv[1], packer.Count());
    return 0;
}

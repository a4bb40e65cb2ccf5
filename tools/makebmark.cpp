// makebmark: writes the configuration tool's benchmark archive, BMARK.MAS (the benchmark's mesh and its
// picture), into a folder (made with its parents when missing). The font of its status texts is in the
// options folder's FONT.MAS, which makescreens writes.
//
//   makebmark FOLDER
//
// The demo content's options folder (data/demo/OPTIONS) holds this program's output; run
// "makebmark data/demo/OPTIONS" after changing the content (a test checks that the committed files are still
// what it makes).
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "lib/benchmark_content.h"
#include "lib/images.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder(argv[1]);
    std::error_code made;
    std::filesystem::create_directories(folder, made);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } files[] = {{"BMARK.MAS", tools::BuildBenchmarkArchive()}};
    for (const auto& file : files) {
        std::string error;
        const std::string path = (folder / file.name).string();
        if (file.bytes.empty() || !tools::WriteFileBytes(path, file.bytes, &error)) {
            std::fprintf(stderr, "makebmark: %s: %s\n", path.c_str(),
                         error.empty() ? "not built" : error.c_str());
            return 1;
        }
        std::printf("%s: %zu bytes\n", path.c_str(), file.bytes.size());
    }
    return 0;
}

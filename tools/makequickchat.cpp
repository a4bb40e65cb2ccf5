// makequickchat: writes the demo content's quick chat lines (quickChatText.txt) into a folder.
//
//   makequickchat FOLDER
//
// The demo content's quick chat file (data/demo/SAVE/quickChatText.txt) is this program's output; run
// "makequickchat data/demo/SAVE" after changing the lines (a test checks that the committed file is still
// what it makes).
#include <cstdio>
#include <string>

#include "lib/quick_chat.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    std::string error;
    if (!tools::WriteQuickChatText(argv[1], &error)) {
        std::fprintf(stderr, "makequickchat: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s/%s\n", argv[1], tools::kQuickChatName);
    return 0;
}

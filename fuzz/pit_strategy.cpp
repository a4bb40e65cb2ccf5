// The computer drivers' pit strategy texts ("2: 20,41") of the season database: the raw input as one text,
// and every "PitStopStrategies" entry of every race of the input read as a database.
#include <cstdint>
#include <string>

#include "core/name_tree.h"
#include "support.h"
#include "vehicle/ai_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    int32_t laps[4] = {};
    ReadStrategyLaps(text.c_str(), laps);
    fuzz::WriteInput("FUZZ.GDB", data, size);
    NameTree tree;
    tree.LoadFile("FUZZ.GDB", nullptr);
    if (const NameTreeNode* races = tree.Find("SeasonRaces")) {
        for (const NameTreeNode* race = races->Child(0); race != nullptr; race = race->NextSibling()) {
            const NameTreeNode* strategies = race->FindChild("PitStopStrategies");
            for (const NameTreeNode* s = strategies != nullptr ? strategies->Child(0) : nullptr; s != nullptr;
                 s = s->NextSibling()) {
                ReadStrategyLaps(s->GetValue(), laps);
            }
        }
    }
    return 0;
}

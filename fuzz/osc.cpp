// The screen-script reader ("zorv2k2.osc"): blocks, keys, actions, attribute sets and frames read into the
// game's gizmo manager, its catalogue of gizmo types included. Reports that would end the program stop the
// reading instead.
#include <cstdint>

#include "core/config.h"
#include "gui/app_gizmo_man.h"
#include "gui/osc_reader.h"
#include "support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::WriteInput("zorv2k2.osc", data, size);
    gConfig.SetFolder(ConfigFolder::Options, "");
    Options_OSC_Reader::EndProgram = [](GizmoMan*, const char*) {};
    AppGizmoMan manager;
    Options_OSC_Reader reader;
    reader.Load(&manager);
    manager.RefreshAll();
    return 0;
}

#pragma once

#include <string>

#include "engine/engine.h"
#include "presentation/vidman.h"

// This machine's graphics adapter as the game identifies it (adapter 0: under SDL's offscreen driver,
// Mesa's software renderer), worked out once per process; "No Device" without one. A scratch configuration
// that names it opens the device instead of handing over to the configuration tool.
inline const std::string& MachineAdapterIdentity() {
    static const std::string identity = [] {
        EngineHandle handle;
        if (EngineHandle::Create(handle, 0, 0, 0, 0) != 0) {
            return std::string(VidMan::kNoDevice);
        }
        std::string text = VidMan::AdapterIdentity(handle.engine, 0);
        EngineHandle::Destroy(handle);
        return text;
    }();
    return identity;
}

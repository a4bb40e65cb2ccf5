#include "presentation/specialfx.h"

#include "core/trace_log.h"

SpecialFX gSpecialFX;

int SpecialFX::Enter() {
    TRACE(2, "Entered SpecialFX::Enter()");
    return 0;
}

int SpecialFX::Setup() {
    TRACE(2, "Entered SpecialFX::Setup()");
    return 0;
}

int SpecialFX::Init() {
    TRACE(2, "Entered SpecialFX::Init()");
    return 0;
}

int SpecialFX::Restart() {
    TRACE(2, "Entered SpecialFX::Restart()");
    return 0;
}

void SpecialFX::Frame() {}

int SpecialFX::Post() {
    TRACE(2, "Entered SpecialFX::Post()");
    return 0;
}

int SpecialFX::Exit() {
    TRACE(2, "Entered SpecialFX::Exit()");
    return 0;
}

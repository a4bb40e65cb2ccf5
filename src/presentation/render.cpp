#include "presentation/render.h"

#include <cstring>

#include "core/trace_log.h"

Render gRender;

int Render::Init() {
    TRACE(2, "Entered Render::Init()");
    return 0;
}

int Render::Restart() {
    TRACE(2, "Entered Render::Restart()");
    std::memset(visible, 1, sizeof(visible));
    return 0;
}

void Render::Frame() {}

int Render::Post() {
    TRACE(2, "Entered Render::Post()");
    return 0;
}

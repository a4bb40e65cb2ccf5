#include "vehicle/searchgrid.h"

#include "core/trace_log.h"

SearchGrid gSearchGrid;

int SearchGrid::Init() {
    TRACE(2, "Entered SearchGrid::Init()");
    return 0;
}

void SearchGrid::Clear() {}

#include "race/ai_db.h"

#include "core/trace_log.h"

AIDatabase gAIDatabase;

int AIDatabase::Init() {
    TRACE(2, "Entered AIDatabase::Init()");
    return 0;
}

int AIDatabase::Restart() {
    TRACE(2, "Entered AIDatabase::Restart()");
    return 0;
}

void AIDatabase::Update() {}

int AIDatabase::Post() {
    TRACE(2, "Entered AIDatabase::Post()");
    return 0;
}

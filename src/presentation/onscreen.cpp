#include "presentation/onscreen.h"

#include "core/trace_log.h"
#include "presentation/letterbox.h"

OnScreen gOnScreen;

int OnScreen::Enter() {
    TRACE(2, "Entered OnScreen::Enter()");
    return 0;
}

int OnScreen::Setup() {
    TRACE(2, "Entered OnScreen::Setup()");
    return 0;
}

int OnScreen::Init() {
    TRACE(2, "Entered OnScreen::Init()");
    return 0;
}

int OnScreen::Restart() {
    TRACE(2, "Entered OnScreen::Restart()");
    return 0;
}

void OnScreen::Frame() {
    gLetterbox.Step();
}

int OnScreen::Post() {
    TRACE(2, "Entered OnScreen::Post()");
    return 0;
}

int OnScreen::Exit() {
    TRACE(2, "Entered OnScreen::Exit()");
    return 0;
}

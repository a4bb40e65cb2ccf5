#include "game/hwinput.h"

#include <cstdlib>

#include "core/trace_log.h"
#include "game/game.h"

HWInput gHWInput;

namespace {

bool OutsideFrameLoop() {
    return gGame.state != kStateRunning;
}

// A positive frame number from the test switch, else 0.
int32_t TestEscapeFrame() {
    const char* text = std::getenv(HWInput::kTestEscapeVariable);
    if (text == nullptr) {
        return 0;
    }
    char* end = nullptr;
    const long frame = std::strtol(text, &end, 10);
    return end != text && frame > 0 && frame < 1000000 ? static_cast<int32_t>(frame) : 0;
}

} // namespace

void Keyboard::AddEvent(uint16_t code) {
    if (eventCount < kMaxEvents) {
        keyEvents[eventCount++] = code;
    }
}

int HWInput::Enter() {
    TRACE(2, "Entered HWInput::Enter()");
    testEscapeFrame_ = TestEscapeFrame();
    return 0;
}

int HWInput::Setup() {
    if (OutsideFrameLoop()) {
        TRACE(2, "Entered HWInput::Setup()");
    }
    return 0;
}

int HWInput::Init() {
    if (OutsideFrameLoop()) {
        TRACE(2, "Entered HWInput::Init()");
    }
    return 0;
}

int HWInput::Restart() {
    if (OutsideFrameLoop()) {
        TRACE(2, "Entered HWInput::Restart()");
    }
    keyboard.eventCount = 0;
    sessionFrames_ = 0;
    return 0;
}

void HWInput::Update() {
    keyboard.eventCount = 0;
    ++sessionFrames_;
    if (sessionFrames_ == testEscapeFrame_) {
        keyboard.AddEvent(Keyboard::kScanEscape);
    }
}

int HWInput::Post() {
    if (OutsideFrameLoop()) {
        TRACE(2, "Entered HWInput::Post()");
    }
    return 0;
}

int HWInput::Exit() {
    TRACE(2, "Entered HWInput::Exit()");
    return 0;
}

/*
 * Plays a scripted sequence of camera, commentary and grid-walk events read from a text file that
 * sits beside the scene file. Loading fills a name tree, StartScript parses the first event, and
 * TakeCamera records the current camera and viewed vehicle and sets the script running. Frame then
 * steps one event object through ready, waiting and done, and reuses it for the next event node.
 * Script and event both point into the tree, so reloading it calls for a new StartScript. When the
 * events run out Frame only changes the state; Reset or Finish gives the camera and focus back.
 */
#include "presentation/cinematic_script.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <strings.h>

#include "core/name_tree.h"
#include "core/text_file.h"
#include "game/effects_random.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/plrfile.h"
#include "presentation/camera.h"
#include "vehicle/dynman.h"

// Construction only stores the address of gCamMan, so it does not matter which of the two globals
// is built first.
CinematicScript gCinematicScript;

namespace {

// The scene file's name with ".cin" in place of its extension; empty without a scene. The extension is the
// last dot's within the file name, not within a folder's.
std::string ScriptPathOf(const char* scene) {
    if (scene == nullptr || scene[0] == '\0') {
        return {};
    }
    const char* name = scene;
    for (const char* p = scene; *p != '\0'; ++p) {
        if (*p == '\\' || *p == '/') {
            name = p + 1;
        }
    }
    const char* dot = std::strrchr(name, '.');
    // The length is counted from the start of the whole path, so folders are kept: "a.b\track.scn"
    // gives "a.b\track.cin", and "a.b\track" gives "a.b\track.cin" because the folder's dot is not
    // searched.
    const size_t stem = dot != nullptr ? static_cast<size_t>(dot - scene) : std::strlen(scene);
    return std::string(scene, stem) + ".cin";
}

// The blocks a script file opens and never closes: a file cut short ends inside its scripts, which still
// read as far as they go.
int UnclosedBlocks(const char* path) {
    // Only a brace that is the first non-blank character of a line counts. A file that cannot be
    // opened gives 0, the same as a balanced one.
    TextFile file;
    if (!file.OpenRead(path, 1)) {
        return 0;
    }
    int open = 0;
    char line[512];
    while (file.GetLineSkippingRest(line, sizeof line) != nullptr) {
        const char* first = line;
        while (*first == ' ' || *first == '\t') {
            ++first;
        }
        if (*first == '{') {
            ++open;
        } else if (*first == '}' && open > 0) {
            // A stray "}" at depth 0 is ignored; otherwise it would go to -1 and hide a later
            // block left open.
            --open;
        }
    }
    return open;
}

// rand() / 32767 as the runtime's draw gives it.
constexpr float kRandScale = 0.00003051851f;

struct TypeWord {
    const char* word;
    int32_t type;
};

constexpr TypeWord kTypeWords[] = {
    {"CAMERA_ACQUIRE_CONTROL", CinematicEvent::kCameraAcquireControl},
    {"CAMERA_RELEASE_CONTROL", CinematicEvent::kCameraReleaseControl},
    {"CAMERA_SELECT", CinematicEvent::kCameraSelect},
    {"CAMERA_TARGET_SELECT", CinematicEvent::kCameraTargetSelect},
    {"CAMERA_SET_LAST", CinematicEvent::kCameraSetLast},
    {"COMMENTARY_START", CinematicEvent::kCommentaryStart},
    {"COMMENTARY_STOP", CinematicEvent::kCommentaryStop},
    {"FLY_OVER", CinematicEvent::kFlyOver},
    {"GRIDWALK", CinematicEvent::kGridWalk},
    {"WAIT", CinematicEvent::kWait},
    {"SCRIPT_END", CinematicEvent::kScriptEnd},
};

// The COMMENTARY_START words in the order of their kinds.
constexpr const char* kCommentaryWords[] = {"GREETING", "WELCOME_TO_COUNTRY", "TRACK_INFO", "WEATHER",
                                            "CROWD"};

// Null on either side is no match, so callers can pass the result of ChildValue unchecked.
bool Same(const char* a, const char* b) {
    return a != nullptr && b != nullptr && strcasecmp(a, b) == 0;
}

const char* ChildValue(const NameTreeNode* node, const char* name) {
    const NameTreeNode* child = node->FindChild(name);
    return child != nullptr ? child->GetValue() : nullptr;
}

// A number of the script file; a value that is not a finite number keeps the default.
float ReadFloat(const char* text, float fallback) {
    if (text == nullptr) {
        return fallback;
    }
    // Text without a leading number parses as 0, not as the fallback; the fallback is for a
    // missing value, an infinity, a NaN or an overflow.
    const float value = std::strtof(text, nullptr);
    return std::isfinite(value) ? value : fallback;
}

void StopSpeech() {
    if (GridWalk::links.stopSpeech != nullptr) {
        GridWalk::links.stopSpeech();
    }
}

} // namespace

// CinematicEvent

void CinematicEvent::Clear() {
    node = nullptr;
    probability = 1.0f;
    time = 0.0f;
    iterations = 1;
    wait = true;
    type = kUnknown;
    state = kInvalid;
    camera = nullptr;
    value = -1;
}

// False means there is no usable node (none given, or one without a Type), which ends the script.
// An unknown type or an unresolved argument still gives true, but with state kDone and no
// iterations, so Frame passes over the event and goes on. Cameras and vehicles are resolved here,
// when the event becomes current, not later when its Time is reached.
bool CinematicEvent::Parse(const NameTreeNode* eventNode, const CinematicScript& script) {
    Clear();
    node = eventNode;
    const char* typeWord = eventNode != nullptr ? ChildValue(eventNode, "Type") : nullptr;
    if (typeWord == nullptr) {
        return false;
    }
    for (const TypeWord& entry : kTypeWords) {
        if (Same(typeWord, entry.word)) {
            type = entry.type;
        }
    }
    state = kDone;
    if (type == kUnknown) {
        iterations = 0;
        return true;
    }
    probability = ReadFloat(ChildValue(eventNode, "Probability"), 1.0f);
    time = ReadFloat(ChildValue(eventNode, "Time"), 0.0f);
    if (const char* text = ChildValue(eventNode, "Iterations")) {
        // Clamped to 1..2^30: "0", "-3" and text that is no number all give one iteration.
        iterations = static_cast<int32_t>(std::max(std::min(std::atol(text), 1L << 30), 1L));
    }
    // Only the word "no" turns waiting off; a missing or different value leaves it on.
    wait = !Same(ChildValue(eventNode, "Wait"), "no");

    bool valid = true;
    switch (type) {
    case kCameraSelect:
    case kCameraSetLast:
        camera = script.ResolveCamera(ChildValue(eventNode, "Camera"));
        valid = camera != nullptr;
        break;
    case kCameraTargetSelect: {
        value = -1;
        // Position takes precedence: when it is present Driver is not looked at, even if no
        // occupied slot holds that place. A place outside 1..vehicleCount never enters the loop
        // and leaves value at -1.
        if (const char* position = ChildValue(eventNode, "Position")) {
            const int place = std::atoi(position);
            for (int i = 0; place >= 1 && place <= gDynMan.vehicleCount && i < gDynMan.vehicleCount; ++i) {
                const VehicleSlot* slot = gDynMan.slotList[i];
                if (slot != nullptr && slot->IsOccupied() && slot->scoring.place == place) {
                    value = slot->index;
                    break;
                }
            }
        } else if (Same(ChildValue(eventNode, "Driver"), "<PLAYER>") && gDynMan.player != nullptr &&
                   gDynMan.player->IsOccupied()) {
            value = gDynMan.player->index;
        }
        valid = value >= 0;
        break;
    }
    case kCommentaryStart: {
        const char* word = ChildValue(eventNode, "Commentary");
        for (int kind = 0; kind < static_cast<int>(std::size(kCommentaryWords)); ++kind) {
            if (Same(word, kCommentaryWords[kind])) {
                // The index in the table is what Act hands to sayBroadcast, for example TRACK_INFO
                // gives 2, so reordering the words changes what is announced.
                value = kind;
            }
        }
        valid = value >= 0;
        break;
    }
    default:
        break;
    }
    if (!valid) {
        iterations = 0;
        return true;
    }
    state = kReady;
    return true;
}

// CinematicScript

CinematicScript::CinematicScript()
    : camMan(&gCamMan), scripts(std::make_unique<NameTree>()), event(std::make_unique<CinematicEvent>()) {}

// Defined here because unique_ptr needs the complete NameTree type to delete it.
CinematicScript::~CinematicScript() = default;

// Selects lastCamera rather than startingCamera, so a CAMERA_SET_LAST event decides which camera
// is left showing. The hold is dropped only if this script took it, and a startingFocus of -1
// means no vehicle was viewed when the script began.
void CinematicScript::Reset() {
    state = kReset;
    scriptTimer = 0.0f;
    eventTimer = 0.0f;
    if (acquired) {
        camMan->hold = false;
        acquired = false;
    }
    if (lastCamera != nullptr) {
        camMan->SelectCamera(lastCamera, true);
    }
    if (startingFocus >= 0) {
        gDynMan.SetViewedVehicle(startingFocus);
    }
    startingCamera = nullptr;
    lastCamera = nullptr;
    startingFocus = -1;
    script = nullptr;
    scripts->Clear();
    if (event == nullptr) {
        event = std::make_unique<CinematicEvent>();
    }
    event->Clear();
}

bool CinematicScript::LoadScripts() {
    const std::string path = ScriptPathOf(gPlayerFile.sceneFile.value.Text());
    return !path.empty() && LoadScriptFile(path.c_str());
}

bool CinematicScript::LoadScriptFile(const char* path) {
    // A reload replaces the scripts: the tree finds the oldest definition of a name.
    scripts->Clear();
    // The tree has already been emptied at this point, so a null path or a failed load does not
    // bring the former scripts back.
    return path != nullptr && scripts->LoadFile(path, nullptr);
}

bool CinematicScript::StartPreRacePresentation() {
    const char* scene = gPlayerFile.sceneFile.value.Text();
    if (scene == nullptr || scene[0] == '\0') {
        return false;
    }
    const bool loaded = LoadScripts();
    if (loaded) {
        const std::string path = ScriptPathOf(scene);
        // The count only feeds the warning; a script cut short is still started below.
        if (const int unclosed = UnclosedBlocks(path.c_str()); unclosed > 0) {
            gSession.Warn("The pre-race script of %s is cut short (%d block%s not closed at its end): what "
                          "was read of it is played",
                          scene, unclosed, unclosed == 1 ? "" : "s");
        }
    }
    if (loaded && StartScript("PreRacePresentation")) {
        return true;
    }
    gSession.Warn("The pre-race script of %s %s: the race starts without its presentation", scene,
                  loaded ? "gives no PreRacePresentation with a CinematicEvent of a Type"
                         : "(its .cin file) is missing or cannot be read");
    return false;
}

// Succeeds as soon as the first CinematicEvent has a Type, even one that will be skipped. The
// script is then only prepared: Frame does nothing until TakeCamera has set it running.
bool CinematicScript::StartScript(const char* name) {
    state = kReset;
    event->Clear();
    script = scripts->Find(name);
    if (script == nullptr) {
        return false;
    }
    state = kPrepared;
    if (!event->Parse(script->FindChild("CinematicEvent"), *this)) {
        state = kIdle;
        return false;
    }
    scriptTimer = 0.0f;
    eventTimer = 0.0f;
    return true;
}

// The camera and focus are recorded only on the way into kRunning, since Reset needs them to
// restore the view. A state outside kIdle..kEnded is brought back to kIdle.
bool CinematicScript::TakeCamera() {
    if (state == kPrepared || state == 3) {
        startingCamera = camMan->CurrentCameraOf();
        lastCamera = startingCamera;
        startingFocus = gDynMan.viewed != nullptr ? gDynMan.viewed->index : -1;
        state = kRunning;
    } else if (state < kIdle || state > kEnded) {
        state = kIdle;
    }
    return state == kRunning;
}

CameraDef* CinematicScript::ResolveCamera(const char* word) const {
    if (word == nullptr || Same(word, "<any trackside>") || Same(word, "<none>")) {
        return nullptr;
    }
    if (Same(word, "<player>")) {
        return camMan->PlayerDefaultCamera();
    }
    if (Same(word, "<original>")) {
        return startingCamera;
    }
    if (Same(word, "<last>")) {
        return lastCamera;
    }
    return camMan->FindCamera(word);
}

bool CinematicScript::NextEvent() {
    const NameTreeNode* after = event->node != nullptr ? event->node->NextSameName() : nullptr;
    return event->Parse(after, *this);
}

// True lets Frame go on to further steps at once; false ends its stepping for this frame.
bool CinematicScript::Act(CinematicEvent& current) {
    switch (current.type) {
    case CinematicEvent::kCameraAcquireControl:
        camMan->hold = true;
        acquired = true;
        break;
    case CinematicEvent::kCameraReleaseControl:
        if (acquired) {
            // A hold that this script did not set is left alone.
            camMan->hold = false;
        }
        acquired = false;
        break;
    case CinematicEvent::kCameraSelect:
        camMan->SelectCamera(current.camera, true);
        break;
    case CinematicEvent::kCameraTargetSelect:
        gDynMan.SetViewedVehicle(current.value);
        break;
    case CinematicEvent::kCameraSetLast:
        lastCamera = current.camera;
        break;
    case CinematicEvent::kCommentaryStart:
        if (GridWalk::links.sayBroadcast != nullptr) {
            GridWalk::links.sayBroadcast(current.value);
        }
        break;
    case CinematicEvent::kCommentaryStop:
        // Left waiting, this event would hold the script here until it is finished from outside: it stops
        // the speech and the script goes on.
        StopSpeech();
        break;
    case CinematicEvent::kGridWalk:
        if (gridWalk.Frame() != 1) {
            // The event stays in kWaiting, so the grid walk gets another call next frame until it
            // returns 1.
            return false;
        }
        break;
    case CinematicEvent::kWait:
        // Marked done yet returning false: what follows starts on the next frame, even when Time
        // is 0.
        current.state = CinematicEvent::kDone;
        return false;
    case CinematicEvent::kScriptEnd:
        state = kEnded;
        break;
    default:
        break;
    }
    current.state = CinematicEvent::kDone;
    return true;
}

int CinematicScript::Frame() {
    if (!IsRunning()) {
        return state;
    }
    const float dt = static_cast<float>(gClock.scaledFrameTime);
    scriptTimer += dt;
    eventTimer += dt;
    if (event == nullptr) {
        state = kIdle;
        return state;
    }
    CinematicEvent& current = *event;
    // Each pass makes one state change, so an event that runs once takes three: ready, waiting,
    // done. The bound keeps a long run of immediate events from holding up the frame.
    for (int step = 0; step < kStepsPerFrame && IsRunning(); ++step) {
        if (current.state == CinematicEvent::kReady) {
            if (current.iterations > 0) {
                const float r = static_cast<float>(gEffectsRandom.Rand()) * kRandScale;
                --current.iterations;
                // Each iteration makes its own draw, and a failed draw uses it up. With
                // Probability 0.5 a draw of 16384 gives r = 0.500015 and skips, while 16383 gives
                // 0.499985 and runs. Probability 0 never runs.
                if (current.probability <= r) {
                    current.state = CinematicEvent::kDone;
                } else {
                    current.state = CinematicEvent::kWaiting;
                    if (current.type == CinematicEvent::kGridWalk) {
                        gridWalk.Reset();
                    }
                }
            } else {
                current.state = CinematicEvent::kDone;
            }
        } else if (current.state == CinematicEvent::kWaiting) {
            // The time is tested first, so Act is not called early; breaking leaves the event
            // waiting with its timer still running.
            if (current.time > eventTimer || !Act(current)) {
                break;
            }
        } else {
            // Also reached when the draw skipped the walk, so End can be called without a
            // preceding Reset.
            if (current.type == CinematicEvent::kGridWalk) {
                gridWalk.End();
            }
            if (current.wait) {
                // Without this restart the next Time counts from the same start as this one. If an
                // event with Time 2 is followed by one with Time 5, the second acts about 7 s in
                // with waiting on, but 5 s in with Wait "no". Repeated iterations are spaced the
                // same way.
                eventTimer = 0.0f;
            }
            if (current.iterations > 0) {
                current.state = CinematicEvent::kReady;
            } else if (!NextEvent()) {
                state = kIdle;
                break;
            }
        }
    }
    return state;
}

void CinematicScript::Finish() {
    // Must come before Reset, which clears the event's type and does not itself end the walk or
    // the speech.
    if (event != nullptr && event->type == CinematicEvent::kGridWalk) {
        gridWalk.End();
    }
    StopSpeech();
    Reset();
}

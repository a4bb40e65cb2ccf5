/*
 * Builds the menus of a gizmo manager from a text script. The script is gone through twice: a
 * short scan registers the picture archives, then the file is rewound and its top-level keys are
 * dispatched to nested readers, each of which consumes the lines of its own block. The readers
 * share one file position, one current line and one value buffer that the next key test
 * overwrites. The current layer and page tell a new gizmo where it belongs, and a depth counter
 * limits the nesting. An error sets a stop flag that makes the line reader answer false, so the
 * open loops end one after another.
 */
#include "gui/osc_reader.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include <string>

#include "audio/commentary.h"
#include "core/config.h"
#include "core/dict.h"
#include "gui/attribute_set.h"
#include "gui/button_gizmo.h"
#include "gui/gizmo.h"
#include "gui/gizmo_action.h"
#include "gui/gizmo_layer.h"
#include "gui/gizmo_man.h"
#include "gui/media_gizmo.h"
#include "gui/select_box.h"
#include "gui/slider_gizmo.h"
#include "gui/spin_box.h"
#include "gui/text_gizmo.h"
#include "platform/files.h"
#include "platform/window/window.h"
#include "presentation/vidman.h"

namespace {

// The position of a name is the index that CreateGenericGizmo switches on, so the two must change
// together: Generic_Slider is entry 4, and case 4 makes a SliderGizmo.
constexpr const char* kGenericTypes[Options_OSC_Reader::kGenericTypeCount] = {
    "Generic_Button_Normal",
    "Generic_Button_Normal_TgtCheck",
    "Generic_Button_Transition",
    "Generic_Button_Toggle",
    "Generic_Slider",
    "Generic_Text_Align_Left",
    "Generic_Text_Align_Center",
    "Generic_Text_Align_Right",
    "Generic_Text_Box",
    "Generic_Text_InputBox",
    "Generic_SelectBox",
    "Generic_ThreeColoredBorder",
    "Generic_Static_Picture",
    "Generic_Animation",
    "Generic_DropDownMenu",
    "Generic_DropDownMenuSpinBox",
    "Generic_ToolTipGizmo",
    "Generic_BinkAnimation",
    "Generic_BinkAnimButton",
    "Generic_3DObjectGizmo",
    "Generic_ScrollBox",
    "Generic_CheckBox",
    "Generic_DropDown",
};

// Indexed by the level given to Report, so the words must follow the order of the level constants.
constexpr const char* kLevelWords[] = {"Undefined Error", "Warning", "Error", "Critical Error"};

struct ActionKey {
    const char* key;
    int kind;
};
// In matching order; Transition_Attribute (kind 0 here) makes no action of its own.
constexpr ActionKey kActionKeys[] = {
    {"DO_PAGE", GizmoAction::kDoPage},
    {"DO_PAGE_TRANSITION_SLIDE", GizmoAction::kDoPageSlide},
    {"Do_Page_Transition_Shred", GizmoAction::kDoPageShred},
    {"Do_Page_Transition_Iris_Open", GizmoAction::kDoPageIrisOpen},
    {"Do_Page_Transition_Iris_Close", GizmoAction::kDoPageIrisClose},
    {"Do_Page_Transition_Attribute", GizmoAction::kDoPageAttribute},
    {"Transition_Attribute", 0},
    {"DO_LAYER", GizmoAction::kDoLayer},
    {"SET_SYMBOL", GizmoAction::kSetSymbol},
    {"DROP_POPUPS", GizmoAction::kDropPopups},
    {"EXIT_GAME", GizmoAction::kExitGame},
    {"SIMULATECLICK", GizmoAction::kSimulateClick},
    {"RESTART_SESSION", GizmoAction::kRestartSession},
};

// Both ends count as in range and negative values pass, as an offset may point left or up.
bool InRange(int v) {
    return v >= -Options_OSC_Reader::kCoordinateLimit && v <= Options_OSC_Reader::kCoordinateLimit;
}

// Splits "name:value" (or a tab between them) in place; false unless both parts are present.
bool SplitSymbol(char* text, const char*& name, const char*& value) {
    // Only the first separator splits: a:b:c gives the name a and the value b:c. Both results
    // point into text, so they last only until that buffer is written again, and text stays cut
    // even when an empty part makes the answer false.
    char* separator = std::strpbrk(text, ":\t");
    if (separator == nullptr) {
        return false;
    }
    *separator = '\0';
    name = text;
    value = separator + 1;
    return name[0] != '\0' && value[0] != '\0';
}

// A font name as a set keeps it: without ".BMP".
void StripBmp(char* text) {
    const size_t length = std::strlen(text);
    // The length test keeps the pointer from landing before the start of a short name. Any letter
    // case matches: Title.bmp becomes Title.
    if (length >= 4 && strcasecmp(text + length - 4, ".BMP") == 0) {
        text[length - 4] = '\0';
    }
}

} // namespace

// Report and ReadPage both end through this pointer, with stopped_ already set. A replacement that
// returns therefore hands control back to readers that get no more lines.
Options_OSC_Reader::EndProgramHook Options_OSC_Reader::EndProgram = Options_OSC_Reader::DefaultEndProgram;

void Options_OSC_Reader::DefaultEndProgram(GizmoMan* manager, const char* text) {
    // With a manager the error goes to its own handler first; the message box and the exit are
    // reached when there is no manager or that handler returns.
    if (manager != nullptr) {
        GizmoMan::FatalError(text);
    }
    platform::MessageBox(nullptr, text, "OSC Read Error", platform::MB_OK | platform::MB_ICONERROR);
    std::exit(1);
}

Options_OSC_Reader::~Options_OSC_Reader() {
    // The log is opened by the first report, so a reading without one has nothing to close.
    if (errorLog_ != nullptr) {
        std::fclose(errorLog_);
    }
}

int Options_OSC_Reader::FindGenericType(const char* typeName) {
    if (typeName == nullptr) {
        return -1;
    }
    for (int i = 0; i < kGenericTypeCount; ++i) {
        // The table is in mixed case while ReadGizmoObject passes the name in capitals, so a
        // case-sensitive test would never match.
        if (strcasecmp(typeName, kGenericTypes[i]) == 0) {
            return i;
        }
    }
    return -1;
}

// An index without a case, the -1 of FindGenericType among them, gives null, which ReadGizmoObject
// reports as an undefined type.
Gizmo* Options_OSC_Reader::CreateGenericGizmo(int index) {
    switch (index) {
    case 0:
        return new ButtonGizmo(false, false);
    case 1:
        return new ButtonGizmo(true, false);
    case 2:
        return new TransitionButtonGizmo(false, false);
    case 3:
        return new ToggleButtonGizmo();
    case 4:
        return new SliderGizmo();
    case 5:
        return new TextGizmo(TextGizmo::kAlignLeft, -1, true);
    case 6:
        return new TextGizmo(TextGizmo::kAlignCentre, -1, true);
    case 7:
        return new TextGizmo(TextGizmo::kAlignRight, -1, true);
    case 8:
        return new TextBoxGizmo();
    case 9:
        return new InputBoxGizmo(nullptr, nullptr, 0, false, InputBoxGizmo::kModeAny, false);
    case 10:
        return new SelectBoxGizmo();
    case 11:
        return new BorderGizmo();
    case 12:
        return new PictureGizmo();
    case 13:
        return new AnimationGizmo();
    case 15:
        return new DropDownMenuSpinBoxGizmo();
    case 16:
        return new ToolTipGizmo();
    case 17:
        return new BinkAnimationGizmo();
    case 18:
        return new BinkButtonGizmo();
    case 19:
        return new Object3DGizmo();
    case 20:
        return new ScrollBoxGizmo();
    case 21:
        return new CheckBoxGizmo();
    case 22:
        return new DropDownGizmo();
    default:
        return nullptr;
    }
}

Gizmo* Options_OSC_Reader::CreateGizmo(const char* typeName) {
    if (typeName == nullptr || typeName[0] == '\0') {
        return nullptr;
    }
    // The manager's factory is asked first, so a class it makes takes precedence over a generic
    // one of the same name.
    if (manager_ != nullptr) {
        if (Gizmo* made = manager_->CreateGizmo(typeName); made != nullptr) {
            return made;
        }
    }
    return CreateGenericGizmo(FindGenericType(typeName));
}

void Options_OSC_Reader::Report(int level, const char* message) {
    // A level outside the range is dropped whole: nothing is logged, reading goes on, and
    // kLevelWords is not indexed with it.
    if (level < kError || level > kCriticalError) {
        return;
    }
    char text[kLineSize + 2 * kValueSize];
    std::snprintf(text, sizeof text, "OSC %s on line %d : \"%s\"\n", kLevelWords[level], lineNumber_,
                  message != nullptr ? message : "");
    // Opened once and kept for later reports. If opening fails only the log entry is lost; the
    // reading still stops and EndProgram is still called.
    if (errorLog_ == nullptr) {
        // The log folder beside the working folder may not exist yet on a fresh install.
        platform::CreateDirectory("Log");
        errorLog_ = platform::OpenFile(kErrorLog, "wt");
    }
    if (errorLog_ != nullptr) {
        std::fputs(text, errorLog_);
        std::fputs("\n", errorLog_);
        // Written out at once, because EndProgram may not return.
        std::fflush(errorLog_);
    }
    // Must come before the hook: if EndProgram returns, NextLine answers false from now on and the
    // nested loops unwind.
    stopped_ = true;
    EndProgram(manager_, text);
}

// The brace may stand anywhere in the line, and a line holding both kinds answers true to both
// this test and HasOpen.
bool Options_OSC_Reader::HasClose(const char* text) {
    return std::strchr(text, '}') != nullptr;
}

bool Options_OSC_Reader::HasOpen(const char* text) {
    return std::strchr(text, '{') != nullptr;
}

// False at the end of the file and also once stopped_ is set, so a caller's loop ends the same way
// for both and cannot tell them apart.
bool Options_OSC_Reader::NextLine() {
    char raw[kLineSize];
    while (!stopped_ && file_.GetLine(raw, kLineSize) != nullptr) {
        // Counted before the line is classified, so lines that are passed over count too and a
        // report gives the true place in the file.
        ++lineNumber_;
        std::memcpy(line_.line, raw, sizeof raw);
        const FileLineKind kind = line_.ProcessStr();
        // Block ends have to be handed on as well, since the readers look for the closing brace in
        // the line they get.
        if (kind == kLineNormal || kind == kLineBlockEnd) {
            return true;
        }
    }
    return false;
}

// Tests whether the current line carries the key and leaves its value in value_. The buffer is
// cleared first and an empty value counts as no match, so a true answer means there is text to
// use. Even a failed test wipes the previous value.
bool Options_OSC_Reader::Text(const char* key) {
    value_[0] = '\0';
    return line_.GetString(key, value_, kValueSize) == 1 && value_[0] != '\0';
}

bool Options_OSC_Reader::ReadRect(const char* key, int& a, int& b, int& c, int& d) {
    // The numbers go into a local array first and reach the caller only when all four are there
    // and in range. One bad number refuses the whole line, and a to d stay untouched for the next
    // key in the caller's chain.
    int v[4] = {};
    if (!line_.GetInts(key, &v[0], &v[1], &v[2], &v[3])) {
        return false;
    }
    for (int x : v) {
        if (!InRange(x)) {
            return false;
        }
    }
    a = v[0];
    b = v[1];
    c = v[2];
    d = v[3];
    return true;
}

bool Options_OSC_Reader::ReadPair(const char* key, int& a, int& b) {
    int v[2] = {};
    if (!line_.GetInts(key, &v[0], &v[1]) || !InRange(v[0]) || !InRange(v[1])) {
        return false;
    }
    a = v[0];
    b = v[1];
    return true;
}

int Options_OSC_Reader::Load(GizmoMan* manager) {
    // -1 stands only for a null manager. A script that cannot be opened gives 0, the same as a
    // full reading.
    if (manager == nullptr) {
        return -1;
    }
    manager_ = manager;
    listing_ = false;
    // Cleared here so that an error in an earlier reading does not keep NextLine from returning
    // lines in this one.
    stopped_ = false;
    scriptPath_.Assign(manager->GetScriptPath());
    if (!file_.OpenRead(scriptPath_.Text(), 1)) {
        return 0;
    }
    ScanArchives();
    // The pictures and movies before the menus: the archives just opened hold the pictures.
    const bool first = !firstReadingDone;
    // The old value stays in first, which is tested twice: for the movies and the legal picture
    // before the menus, and for the commentary after them.
    firstReadingDone = true;
    if (first) {
        const std::string movies = gConfig.MovieFolder();
        gVidMan.PlayMovie((movies + kIntroMovie).c_str(), 0);
        gVidMan.ShowPicture(kLegalPicture, kLegalSeconds, 0);
        gVidMan.PlayMovie((movies + kIntroMovieSkippable).c_str(), 1);
    }
    gVidMan.ShowPicture(kTitlePicture, 0.0f, 0);
    // The scan has moved the file on, so the position and the line counter both go back, keeping
    // reported line numbers right. The SOURCE_MAS lines met again have no branch in
    // ReadOptionsObject and are passed over.
    file_.Rewind();
    lineNumber_ = 0;
    ReadOptionsObject();
    file_.Close();
    if (first) {
        gCommentary.InitEvent();
    }
    return 0;
}

void Options_OSC_Reader::ScanArchives() {
    // Looks only at the first kMasScanLines lines that NextLine returns, so archives have to be
    // named near the top of the script. Lines that NextLine passes over do not use up this
    // allowance.
    for (int seen = 0; seen < kMasScanLines && NextLine(); ++seen) {
        if (Text("SOURCE_MAS") && !manager_->AddMas(value_)) {
            char message[kLineSize];
            std::snprintf(message, sizeof message, "Could Not Load MAS file %s (line %d)", value_,
                          lineNumber_);
            Report(kWarning, message);
        }
    }
}

void Options_OSC_Reader::ReadOptionsObject() {
    if (manager_ == nullptr) {
        Report(kCriticalError, "Invalid Options Pointer in Options_OSC_Reader::ReadOptionsObject()");
        return;
    }
    while (NextLine()) {
        if (Text("ATTRIBUTESET")) {
            // value_ can be handed over directly because ReadAttributeSet takes the name before it
            // reads its next line.
            ReadAttributeSet(value_);
        } else if (Text("LAYER")) {
            char type[kValueSize];
            // Copied out of the shared buffer, which the first key tested inside the block
            // overwrites.
            std::memcpy(type, value_, sizeof type);
            ReadLayer(type);
        } else if (Text("GIZMO")) {
            char type[kValueSize];
            std::memcpy(type, value_, sizeof type);
            // ReadGizmoObject stamps these two pointers into the gizmo, so they are cleared for
            // one that stands outside any layer.
            layer_ = nullptr;
            page_ = nullptr;
            if (Gizmo* gizmo = ReadGizmoObject(type); gizmo != nullptr) {
                manager_->AddGlobalGizmo(gizmo, nullptr);
            }
        } else if (Text("DOPAGE")) {
            // Finds only pages known at this point, so DOPAGE belongs below the page it names; an
            // unknown name is ignored.
            if (GizmoPage* page = manager_->FindPage(value_); page != nullptr) {
                manager_->ShowPage(page, GizmoMan::kTransitionNone);
            }
        } else if (Text("LOADINGSCREENPAGE")) {
            // Unlike DOPAGE, a name that is not found is passed on as null.
            manager_->SetLoadingPage(manager_->FindPage(value_));
        } else if (Text("SYSTEMFONT")) {
            manager_->SetSystemFont(value_);
        } else if (Text("TOOLTIPFONT")) {
            manager_->SetToolTipFont(value_);
        } else if (int colour = 0; line_.GetInts("TOOLTIP_COLOR_FILL", &colour)) {
            // The setter takes both colours at once, so the one this key does not give is read
            // back and passed in again.
            manager_->SetToolTipColours(static_cast<uint32_t>(colour), manager_->ToolTipEdge());
        } else if (line_.GetInts("TOOLTIP_COLOR_EDGE", &colour)) {
            manager_->SetToolTipColours(manager_->ToolTipFill(), static_cast<uint32_t>(colour));
        } else if (Text("SET_SYMBOL")) {
            SetSymbolFromValue();
        } else if (Text("DISABLE_GIZMO")) {
            if (Gizmo* gizmo = manager_->FindGizmo(value_); gizmo != nullptr) {
                gizmo->SetDisabled(true);
            }
        }
    }
}

void Options_OSC_Reader::SetSymbolFromValue() {
    const char* name = nullptr;
    const char* value = nullptr;
    // A value of MODE:2 sets the symbol MODE to 2. The split cuts value_ itself, which nothing
    // reads afterwards.
    if (SplitSymbol(value_, name, value)) {
        manager_->symbols.Set(name, value);
    }
}

void Options_OSC_Reader::ReadLayer(const char* type) {
    bool modal = false;
    if (strcasecmp(type, "MODAL") == 0) {
        modal = true;
    } else if (strcasecmp(type, "NORMAL") != 0) {
        char message[kLineSize];
        std::snprintf(message, sizeof message, "undefined layer type %s", type);
        Report(kCriticalError, message);
        return;
    }
    auto* layer = new GizmoLayer(modal);
    // SetRect takes top, bottom, left, right, both ends included: rows 0 to 599 and columns 0 to
    // 799 of the 800 by 600 menu screen.
    layer->SetRect(0, 599, 0, 799);
    manager_->AddLayer(layer);
    layer_ = layer;
    ++depth_;
    // The opening brace matches no key and passes through. Gizmo and page blocks consume their own
    // closing braces, so the one that ends this loop is the layer's.
    while (NextLine() && !HasClose(line_.line)) {
        if (Text("NAME")) {
            layer->SetName(value_);
        } else if (Text("SOUND_FOCUS")) {
            layer->SetFocusSound(value_);
            manager_->LoadSound(value_);
        } else if (Text("SOUND_LOSTFOCUS")) {
            layer->SetLostFocusSound(value_);
            manager_->LoadSound(value_);
        } else if (Text("GIZMO")) {
            char gizmoType[kValueSize];
            std::memcpy(gizmoType, value_, sizeof gizmoType);
            // A gizmo directly in the layer must not carry the page that was read before it.
            page_ = nullptr;
            if (Gizmo* gizmo = ReadGizmoObject(gizmoType); gizmo != nullptr) {
                manager_->AttachToLayer(gizmo, layer);
            }
        } else if (Text("PAGE")) {
            ReadPage();
        }
    }
    --depth_;
    layer_ = nullptr;
    page_ = nullptr;
}

void Options_OSC_Reader::ReadPage() {
    auto* page = new GizmoPage();
    // Uses layer_ without a test, so a page may be read only from within ReadLayer, which sets it.
    layer_->AddPage(page);
    page_ = page;
    ++depth_;
    while (NextLine() && !HasClose(line_.line)) {
        int a = 0;
        int b = 0;
        int c = 0;
        int d = 0;
        if (Text("NAME")) {
            page->SetName(value_);
        } else if (Text("ENTERTARGET")) {
            page->enterTarget.Assign(value_);
        } else if (Text("ESCTARGET")) {
            page->escTarget.Assign(value_);
        } else if (ReadRect("LOCATION", a, b, c, d)) {
            page->SetRect(a, b, c, d);
        } else if (ReadRect("POS-W-H", a, b, c, d)) {
            // The script gives x, y, width, height and SetRect wants top, bottom, left, right: 10,
            // 20, 300, 100 becomes 20, 120, 10, 310.
            page->SetRect(b, b + d, a, a + c);
        } else if (ReadRect("LOCATION2", a, b, c, d)) {
            page->SetInnerRect(a, b, c, d);
        } else if (Text("SURFACE")) {
            PictureEntry* picture = manager_->LoadSurface(value_, false);
            if (picture == nullptr) {
                char message[kLineSize];
                std::snprintf(message, sizeof message, "Unable to load surface \"%s\"", value_);
                // Stops the reading as Report does, but the message goes straight to the hook,
                // without a log entry or a line number. The break still leads through the clean-up
                // of depth_ and page_ below.
                stopped_ = true;
                GizmoMan* manager = manager_;
                EndProgram(manager, message);
                break;
            }
            page->background = picture;
            // Centres the page on the 800 by 600 screen: a 640 by 480 picture goes to 80, 60. A
            // position set by an earlier line is replaced, one set by a later line stands.
            page->MoveTo(400 - picture->Width() / 2, 300 - picture->Height() / 2);
        } else if (Text("GIZMO")) {
            char gizmoType[kValueSize];
            std::memcpy(gizmoType, value_, sizeof gizmoType);
            if (Gizmo* gizmo = ReadGizmoObject(gizmoType); gizmo != nullptr) {
                manager_->AttachToPage(gizmo, layer_, page);
            }
            page_ = page;
        }
    }
    --depth_;
    page_ = nullptr;
}

// Expects the opening brace still to come: lines before it are passed over, then braces are
// counted until they balance. Opening, opening, closing, closing gives 1, 2, 1, 0 and ends there.
// A line with both braces at depth 0 goes to 1 and back to 0, which ends it too.
void Options_OSC_Reader::SkipBlock() {
    int depth = 0;
    while (NextLine()) {
        if (depth == 0 && !HasOpen(line_.line)) {
            continue;
        }
        if (HasOpen(line_.line)) {
            ++depth;
        }
        if (HasClose(line_.line)) {
            --depth;
        }
        if (depth <= 0) {
            return;
        }
    }
}

Gizmo* Options_OSC_Reader::ReadGizmoObject(const char* typeName) {
    if (typeName == nullptr) {
        Report(kError, "Null gizmoName ptr passed to ::ReadGizmoObject");
        return nullptr;
    }
    // Bounds the recursion through CHILD, where each level keeps several line and value buffers on
    // the stack. The block is still consumed, so the caller goes on after its closing brace.
    if (depth_ >= kMaxNesting) {
        SkipBlock();
        return nullptr;
    }
    char type[kValueSize];
    std::snprintf(type, sizeof type, "%s", typeName);
    // The cast matters: toupper is undefined for the negative values that bytes above 127 have
    // where char is signed.
    for (char* c = type; *c != '\0'; ++c) {
        *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    }
    Gizmo* gizmo = CreateGizmo(type);
    char message[kLineSize];
    if (gizmo != nullptr && gizmo->GetNextSibling() != nullptr) {
        std::snprintf(message, sizeof message, "Prelinked Gizmo - %s", type);
        Report(kWarning, message);
        // The factory handed out a gizmo that already sits in a chain (a unique one): it is not linked twice.
        gizmo = nullptr;
    }
    // Reached both for an unknown type and for a gizmo refused above as already linked; either way
    // the block is consumed and the caller attaches nothing.
    if (gizmo == nullptr) {
        std::snprintf(message, sizeof message, "undefined gizmo type %s", type);
        Report(kWarning, message);
        SkipBlock();
        return nullptr;
    }
    // Taken from the reader's current state, which CHILD does not change, so a child gets the same
    // manager, layer and page as its parent.
    gizmo->manager = manager_;
    gizmo->layer = layer_;
    gizmo->page = page_;
    bool sizeSet = false;
    bool offsetsSet = false;
    ++depth_;
    while (NextLine() && !HasClose(line_.line)) {
        int a = 0;
        int b = 0;
        int c = 0;
        int d = 0;
        if (Text("NAME")) {
            gizmo->SetName(value_);
        } else if (Text("SOURCE_VARIABLE") || Text("VARIABLE")) {
            gizmo->variable.Assign(value_);
        } else if (Text("VARIABLE_VALUE")) {
            gizmo->variableValue.Assign(value_);
        } else if (ReadRect("POS-W-H", a, b, c, d)) {
            gizmo->SetRect(b, b + d, a, a + c);
            // Noted for ATTRIBUTESET below; POSITION moves the gizmo without setting this.
            sizeSet = true;
        } else if (ReadPair("POSITION", a, b)) {
            gizmo->MoveTo(a, b);
        } else if (ReadPair("WIDTH_HEIGHT", a, b)) {
            gizmo->SetSize(a, b);
            sizeSet = true;
        } else if (ReadRect("POS2-OFFSET", a, b, c, d)) {
            gizmo->points.Append(a, b);
            gizmo->points.Append(c, d);
            offsetsSet = true;
        } else if (ReadPair("OFFSET", a, b)) {
            gizmo->points.Append(a, b);
        } else if (Text("CAPTION1")) {
            gizmo->caption1.Assign(value_);
        } else if (Text("TOOLTIP")) {
            gizmo->toolTip.Assign(value_);
        } else if (Text("CAPTION2")) {
            gizmo->caption2.Assign(value_);
        } else if (Text("CHILD")) {
            char childType[kValueSize];
            std::memcpy(childType, value_, sizeof childType);
            if (Gizmo* child = ReadGizmoObject(childType); child != nullptr) {
                gizmo->AddChild(child, false);
            }
        } else if (Text("ACTIONS")) {
            char list[kValueSize];
            std::memcpy(list, value_, sizeof list);
            ReadActions(gizmo, list);
        } else if (Text("ATTRIBUTESET")) {
            if (AttributeSet* set = manager_->attributeSets.Find(value_); set != nullptr) {
                gizmo->attributeSet = set;
                // The flags are true only while no line above has given a size or a POS2-OFFSET.
                // The order in the script therefore counts: a size written below ATTRIBUTESET
                // comes too late to change what is passed here.
                gizmo->ApplyAttributeSet(!sizeSet, !offsetsSet);
            }
        } else if (Text("FRIENDGIZMO")) {
            gizmo->AddFriend(value_);
        }
    }
    --depth_;
    char translated[kValueSize];
    // A result of 0 means a translation was found; otherwise the text of the script stays. Done
    // after the block, so only the last CAPTION1 and TOOLTIP are looked up.
    if (!gizmo->caption1.Empty() &&
        gDictionary.Translate(gizmo->caption1.Text(), translated, kValueSize) == 0) {
        gizmo->caption1.Assign(translated);
    }
    if (!gizmo->toolTip.Empty() &&
        gDictionary.Translate(gizmo->toolTip.Text(), translated, kValueSize) == 0) {
        gizmo->toolTip.Assign(translated);
    }
    return gizmo;
}

void Options_OSC_Reader::ReadActions(Gizmo* gizmo, const char* listName) {
    // Stays null for an unknown list name. The block is then still read to its closing brace, and
    // the actions made from it are deleted.
    void (Gizmo::*add)(GizmoAction*) = nullptr;
    if (strcasecmp(listName, "CLICK") == 0) {
        add = &Gizmo::AddClickAction;
    } else if (strcasecmp(listName, "RELEASE") == 0) {
        add = &Gizmo::AddReleaseAction;
    } else if (strcasecmp(listName, "FOCUS") == 0) {
        add = &Gizmo::AddFocusAction;
    } else if (strcasecmp(listName, "LOSTFOCUS") == 0) {
        add = &Gizmo::AddLostFocusAction;
    }
    GizmoAction* lastTransition = nullptr;
    while (NextLine() && !HasClose(line_.line)) {
        for (const ActionKey& entry : kActionKeys) {
            if (!Text(entry.key)) {
                continue;
            }
            if (entry.kind == 0) {
                // Applies to the latest shred, iris or attribute transition of this same list;
                // without one the line has no effect. A set has to be defined above its use, or
                // Find does not know it.
                if (lastTransition != nullptr) {
                    lastTransition->attributeSet = manager_->attributeSets.Find(value_);
                }
                break;
            }
            GizmoAction* action = nullptr;
            if (entry.kind == GizmoAction::kSetSymbol) {
                const char* name = nullptr;
                const char* value = nullptr;
                if (!SplitSymbol(value_, name, value)) {
                    break;
                }
                action = new GizmoAction(entry.kind, name, value);
            } else if (entry.kind == GizmoAction::kSimulateClick) {
                // The click's text goes in the second parameter, where the page and layer actions
                // use the first.
                action = new GizmoAction(entry.kind, "", value_);
            } else {
                action = new GizmoAction(entry.kind, value_, "");
            }
            // A range test on the constants: whatever lies between kDoPageShred and
            // kDoPageAttribute must be a transition that can take an attribute set.
            if (entry.kind >= GizmoAction::kDoPageShred && entry.kind <= GizmoAction::kDoPageAttribute) {
                lastTransition = action;
            }
            if (add != nullptr) {
                (gizmo->*add)(action);
            } else {
                delete action;
                // lastTransition may point to the action just deleted, and a following
                // Transition_Attribute would write into freed memory.
                lastTransition = nullptr;
            }
            break;
        }
    }
}

void Options_OSC_Reader::ReadAttributeSet(const char* setName) {
    // The first definition of a name wins. A repeated block is not consumed here; its lines go
    // back to ReadOptionsObject, which has no branch for the keys used in it.
    if (setName == nullptr || setName[0] == '\0' || manager_->attributeSets.Find(setName) != nullptr) {
        return;
    }
    auto* set = new AttributeSet(manager_);
    set->SetName(setName);
    static constexpr const char* kFontKeys[] = {"FONT", "FONT1", "FONT2", "FONT3"};
    // Runs parallel to kFontKeys: FONT and FONT1 are two spellings of font 1.
    static constexpr int kFontIndex[] = {1, 1, 2, 3};
    ++depth_;
    while (NextLine() && !HasClose(line_.line)) {
        int a = 0;
        int b = 0;
        int c = 0;
        int d = 0;
        if (Text("SOUND_CLICK")) {
            set->SetClickSound(value_);
            manager_->LoadSound(value_);
        } else if (Text("SOUND_RELEASE")) {
            set->SetReleaseSound(value_);
            manager_->LoadSound(value_);
        } else if (Text("SOUND_FOCUS")) {
            set->SetFocusSound(value_);
            manager_->LoadSound(value_);
        } else if (Text("SOUND_LOSTFOCUS")) {
            set->SetLostFocusSound(value_);
            manager_->LoadSound(value_);
        } else if (Text("SOUND_DRAG")) {
            set->SetDragSound(value_);
            manager_->LoadSound(value_);
        } else if (ReadPair("SIZE", a, b)) {
            set->SetSize(a, b);
        } else if (ReadRect("SECONDARYOFFSET", a, b, c, d)) {
            // The first pair belongs at place 0: an empty list gets it appended, while a list
            // begun by an earlier line has that entry replaced.
            if (set->offsets.Count() == 0) {
                set->offsets.Append(a, b);
            } else {
                set->offsets.SetAt(0, a, b);
            }
            set->offsets.SetAt(1, c, d);
        } else if (ReadPair("OFFSET_PAIR", a, b)) {
            set->offsets.Append(a, b);
        } else if (char word[kValueSize]; line_.GetWords("FRAME", word, kValueSize, nullptr, 0) == 1) {
            // A null parent makes a top-level frame. ReadFrame consumes the whole block, so the
            // frame's closing brace does not end this loop.
            ReadFrame(set, nullptr);
        } else {
            for (int i = 0; i < 4; ++i) {
                if (Text(kFontKeys[i])) {
                    // Loading uses the name as the script has it, so it must come before StripBmp
                    // cuts the extension for the set.
                    manager_->LoadFont(value_);
                    StripBmp(value_);
                    set->SetFont(kFontIndex[i], value_);
                    break;
                }
            }
        }
    }
    --depth_;
    manager_->attributeSets.Append(set);
}

// Collects values line by line and creates the frame once both a rectangle and a picture are
// known, in whichever order they come. Delay and rule wait in locals until the end, so they may
// stand above or below that point.
void Options_OSC_Reader::ReadFrame(AttributeSet* set, AttributeFrame* parent) {
    int rect[4] = {};
    bool haveRect = false;
    char picture[kValueSize] = {};
    float delay = 0.0f;
    int rule = 0;
    bool haveRule = false;
    AttributeFrame* frame = nullptr;
    int depth = 0;
    if (depth_ >= kMaxNesting) {
        SkipBlock();
        return;
    }
    ++depth_;
    while (NextLine()) {
        if (HasOpen(line_.line)) {
            // A line with an opening brace only counts; a key on the same line is not read. The
            // block's own brace makes the depth 1, and the closing brace that brings it back to 0
            // ends the frame.
            ++depth;
            continue;
        }
        if (HasClose(line_.line)) {
            if (--depth <= 0) {
                break;
            }
            continue;
        }
        int a = 0;
        int b = 0;
        int c = 0;
        int d = 0;
        if (ReadRect("LOCATION", a, b, c, d)) {
            rect[0] = a;
            rect[1] = b;
            rect[2] = c;
            rect[3] = d;
            haveRect = true;
        } else if (ReadRect("POS-W-H", a, b, c, d)) {
            // Turned into the top, bottom, left, right order in which LOCATION already gives its
            // numbers, so AddFrame sees one layout.
            rect[0] = b;
            rect[1] = b + d;
            rect[2] = a;
            rect[3] = a + c;
            haveRect = true;
        } else if (Text("SURFACE")) {
            std::memcpy(picture, value_, sizeof picture);
        } else if (Text("ANIMDELTA")) {
            const float seconds = std::strtof(value_, nullptr);
            // A delay that is not a finite number of seconds is no delay at all.
            delay = std::isfinite(seconds) ? seconds : 0.0f;
        } else if (Text("ANIMRULE")) {
            rule = std::atoi(value_);
            haveRule = true;
        } else if (frame != nullptr) {
            char word[kValueSize];
            // A sub-frame needs its parent object, so the key is tested only below the lines that
            // gave the parent its rectangle and picture. The nested call counts its own braces
            // from 0.
            if (line_.GetWords("SUBANIMFRAME", word, kValueSize, nullptr, 0) == 1) {
                ReadFrame(set, frame);
            }
        }
        // Checked after each key line, so the frame is made on the line that completes the pair.
        // Once it exists, further LOCATION or SURFACE lines change only the locals.
        if (frame == nullptr && haveRect && picture[0] != '\0') {
            frame = set->AddFrame(rect[0], rect[1], rect[2], rect[3], picture, false, true, parent);
            if (frame == nullptr) {
                // The picture did not load (the message box said so); the rest of the block makes nothing.
                picture[0] = '\0';
                haveRect = false;
            }
        }
    }
    --depth_;
    if (frame != nullptr) {
        // A delay of zero or less leaves the frame with the one it was created with.
        if (delay > 0.0f) {
            frame->delay = delay;
        }
        // The flag tells a given rule of 0 from no rule at all; atoi also yields 0 for text that
        // is not a number.
        if (haveRule) {
            frame->rule = rule;
        }
    }
}

/*
 * Drives the setup dialog as a four-step wizard: adapter, display mode, benchmark, finish. The
 * dialog procedure routes messages to one wizard object, whose step_ decides what Next and Back
 * do. Initialisation loads the configuration, shows and reports the machine's figures, and either
 * refuses the machine or offers the saved choices. Choices and measurements stay in members until
 * Finish copies them to the configuration and writes it together with the report. While a
 * benchmark runs the dialog is still served, so closing is put off until the run has returned.
 */
#include "apps/vizcal/setup_wizard.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "apps/vizcal/benchmark.h"
#include "apps/vizcal/vizcal.h"
#include "core/config.h"
#include "engine/adapter_list.h"
#include "engine/engine.h"
#include "engine/engine_error.h"
#include "engine/gfx_device.h"
#include "engine/system_info.h"
#include "platform/cpu.h"

namespace vizcal {

using namespace platform::dialog;

namespace {

// Four spaced currency signs: the template's text of the figures the dialog fills in.
constexpr const char* kCurrencySigns = "\u00a4 \u00a4 \u00a4 \u00a4";
// Placeholder for the processor, memory and version texts, which FillSystemInformation overwrites
// while the dialog is being initialised.
constexpr const char* kWide = "WWWWWWWWWWWWWWWWWWWWW";

// The two refusal lines lie at y 96 and 105, over the heading (96) and the list (107). They start
// hidden, and ShowRefusal hides those controls before it shows them.
constexpr ControlTemplate kControls[] = {
    {kIdSystemGroup, ControlKind::kGroupBox, "System Information", 4, 2, 303, 78, 0},
    {kIdCpuLabel, ControlKind::kStatic, "CPU Type:", 10, 15, 102, 8, 0},
    {kIdCpuText, ControlKind::kStatic, kWide, 120, 15, 140, 8, 0},
    {kIdMemoryLabel, ControlKind::kStatic, "System RAM:", 10, 24, 102, 8, 0},
    {kIdMemoryText, ControlKind::kStatic, kWide, 120, 24, 140, 8, 0},
    // Linux has no DirectX: the line reports the OpenGL version the device runs on.
    {kIdVersionLabel, ControlKind::kStatic, "OpenGL Version:", 10, 33, 102, 8, 0},
    {kIdVersionText, ControlKind::kStatic, kWide, 120, 33, 140, 8, 0},
    {kIdRateLabel, ControlKind::kStatic, "Triangle Rate:", 10, 46, 102, 8, 0},
    {kIdRateText, ControlKind::kStatic, kCurrencySigns, 120, 46, 140, 8, 0},
    {kIdObjectDetailLabel, ControlKind::kStatic, "Object Detail Level:", 10, 58, 102, 8, 0},
    {kIdObjectDetailText, ControlKind::kStatic, kCurrencySigns, 120, 58, 40, 8, 0},
    {kIdTextureDetailLabel, ControlKind::kStatic, "Texture Detail Level:", 10, 67, 102, 8, 0},
    {kIdTextureDetailText, ControlKind::kStatic, kCurrencySigns, 120, 67, 40, 8, 0},
    {kIdHardwareGroup, ControlKind::kGroupBox, "Hardware Setup", 4, 83, 303, 75, 0},
    {kIdHeading, ControlKind::kStatic, "Select Video Driver:", 10, 96, 289, 8, 0},
    {kIdAdapterOrModeList, ControlKind::kDropDownList, "", 10, 107, 158, 48, 0},
    {kIdBack, ControlKind::kButton, "<< Back", 10, 139, 61, 14, 0},
    {kIdNext, ControlKind::kButton, "Next >>", 108, 139, 61, 14, kStyleDefault},
    {kIdAdvanced, ControlKind::kButton, "Advanced", 174, 139, 61, 14, 0},
    {kIdCancel, ControlKind::kButton, "Cancel", 240, 139, 61, 14, 0},
    {kIdAdvancedGroup, ControlKind::kGroupBox, "Advanced Setup", 4, 163, 303, 55, 0},
    {kIdAntiAliasing, ControlKind::kCheckBox, "Fullscreen Anti-Aliasing", 10, 174, 138, 10, kStyleHidden},
    {kIdVerticalSync, ControlKind::kCheckBox, "Use Vertical Sync", 157, 174, 138, 10, 0},
    {kIdSurroundGaming, ControlKind::kCheckBox, "Surround Gaming", 157, 194, 138, 10,
     kStyleHidden | kStyleDisabled},
    {kIdRunBenchmark, ControlKind::kCheckBox, "Run Benchmark", 157, 184, 138, 10, 0},
    {kIdRefusalLine1, ControlKind::kStatic, "", 12, 96, 289, 8, kStyleHidden},
    {kIdRefusalLine2, ControlKind::kStatic, "", 12, 105, 289, 8, kStyleHidden},
    {kIdSlider1, ControlKind::kTrackbar, "Slider1", 187, 59, 48, 9, 0},
    {kIdSlider2, ControlKind::kTrackbar, "Slider1", 187, 68, 48, 9, 0},
    {kIdAnalyse, ControlKind::kButton, "Analyse", 240, 61, 61, 14, 0},
    {kIdLevelRateText, ControlKind::kStatic, "", 266, 46, 34, 8, 0},
    {kIdWindowedMode, ControlKind::kCheckBox, "Windowed Mode", 157, 204, 138, 10,
     kStyleHidden | kStyleDisabled},
    {kIdSortedList, ControlKind::kDropDownList, "", 9, 191, 83, 38, kStyleHidden | kStyleSorted},
};

// The control count is computed from the array, so a row added to kControls needs no change here.
constexpr DialogTemplate kTemplate = {311, 222,       "Tahoma",
                                      8,   kControls, sizeof kControls / sizeof kControls[0]};

// The caption becomes "DRAV 3D Setup v1.4" when there is no translation; the name goes through
// Translate, the version does not.
constexpr const char* kCaptionName = "DRAV 3D Setup";
constexpr const char* kCaptionVersion = "1.4";
// The device needs an OpenGL compatibility profile of this version.
constexpr int32_t kGlMajorNeeded = 3;
constexpr int32_t kGlMinorNeeded = 3;
// 150 MB in bytes, 157286400. The refusal text in ShowRefusal repeats the figure by hand, so the
// two have to change together.
constexpr uint64_t kSwapNeeded = 150 * 1048576;

// Maps a format number to its colour depth in bits. An unlisted format gives 0, which ModeText
// prints as "0 bit" and which never counts as the 16 bits EnterModeStep looks for.
int32_t BitsOfFormat(int32_t format) {
    switch (format) {
    case 5:
    case 6:
        return 16;
    case 7:
        return 24;
    case 8:
        return 32;
    default:
        return 0;
    }
}

// The version of the OpenGL implementation the device runs on, and its own text; 0.0 and "N/A" when there
// is none.
void QueryOpenGlVersion(int32_t* major, int32_t* minor, std::string* text) {
    *major = 0;
    *minor = 0;
    *text = "N/A";
    platform::gfx::AdapterIdentifier identifier;
    // The outs were set before this test, so a missing device or a failed query leaves 0.0 and
    // "N/A". CheckMachine rejects 0.0 as too old.
    if (gGfxDevice.d3d == nullptr ||
        platform::gfx::Failed(gGfxDevice.d3d->GetAdapterIdentifier(0, 0, &identifier))) {
        return;
    }
    // The driver text is "OpenGL " and the implementation's version string.
    const char* version = identifier.driver;
    constexpr const char* kPrefix = "OpenGL ";
    // Skips the prefix so that the number comes first: "OpenGL 4.6.0 Mesa" is read from "4.6.0
    // Mesa". A text without the prefix is parsed from its start.
    if (std::strncmp(version, kPrefix, std::strlen(kPrefix)) == 0) {
        version += std::strlen(kPrefix);
    }
    int parsedMajor = 0;
    int parsedMinor = 0;
    // Both numbers must parse before the outs change. "4.6.0 Mesa" gives 4 and 6 and keeps the
    // whole string as the text, while "ES 3.2" matches nothing and leaves 0.0 and "N/A".
    if (std::sscanf(version, "%d.%d", &parsedMajor, &parsedMinor) == 2) {
        *major = parsedMajor;
        *minor = parsedMinor;
        *text = version;
    }
}

// The engine names the processors of its model table; any other is shown by the name it gives itself (the
// brand text of CPUID leaves 0x80000002 to 0x80000004), "Unknown" when it gives none.
std::string ProcessorNameOf(const SystemInfo& info) {
    if (info.processorName[0] != '\0') {
        return info.processorName;
    }
    // Three leaves of 16 bytes make 48 characters; the 49th byte stays zero and ends the string
    // even when the processor fills all 48.
    char brand[49] = {};
    for (uint32_t i = 0; i < 3; ++i) {
        platform::CpuIdRegisters registers;
        if (!platform::CpuId(0x80000002u + i, registers)) {
            return "Unknown";
        }
        const uint32_t words[4] = {registers.eax, registers.ebx, registers.ecx, registers.edx};
        // The brand text runs through EAX, EBX, ECX and EDX in that order, so leaf i supplies
        // bytes 16 * i to 16 * i + 15.
        std::memcpy(brand + 16 * i, words, sizeof words);
    }
    std::string name(brand);
    const size_t first = name.find_first_not_of(' ');
    const size_t last = name.find_last_not_of(' ');
    // Trims the blanks that may pad the brand text: in "  CPU X " first is 2 and last is 6, so
    // five characters from position 2 remain. An empty or all-blank text finds no first character
    // and gives "Unknown".
    return first == std::string::npos ? std::string("Unknown") : name.substr(first, last - first + 1);
}

} // namespace

// The template has static storage duration, so the reference stays valid for the whole program.
const DialogTemplate& SetupDialogTemplate() {
    return kTemplate;
}

// The tests run in a fixed order and the first that fails names the refusal: a machine short of
// swap space that also has an old OpenGL is told about the swap space. A page file figure of 0
// passes the first test instead of failing it.
Refusal CheckMachine(uint64_t availablePageFile, int32_t glMajor, int32_t glMinor, int32_t deviceAdapters) {
    if (availablePageFile > 0 && availablePageFile < kSwapNeeded) {
        return Refusal::kSwapSpace;
    }
    // The minor version counts only when the major one is equal: 3.2 is refused, 3.3 and 4.0 pass.
    if (glMajor < kGlMajorNeeded || (glMajor == kGlMajorNeeded && glMinor < kGlMinorNeeded)) {
        return Refusal::kOpenGlVersion;
    }
    if (deviceAdapters == 0) {
        return Refusal::kNoAdapter;
    }
    return Refusal::kNone;
}

// Also serves as the key of a mode: OnListChanged finds the chosen mode by making this text again
// and comparing, so the list has to be filled with exactly this format. 800 by 600 in 16 bits at
// 75 Hz gives "800  x 600  16 bit 75 Hz"; a refresh rate of 0 leaves the rate out.
std::string ModeText(int32_t width, int32_t height, int32_t format, int32_t refresh) {
    char text[64];
    if (refresh != 0) {
        std::snprintf(text, sizeof text, "%-4d x %-4d %d bit %d Hz", width, height, BitsOfFormat(format),
                      refresh);
    } else {
        std::snprintf(text, sizeof text, "%-4d x %-4d %d bit", width, height, BitsOfFormat(format));
    }
    return text;
}

SetupWizard::SetupWizard(Engine* engine, Config& config, ToolState& tool)
    : engine_(engine), config_(config), tool_(tool) {}

// WM_INITDIALOG brings the wizard's address in lParam; later messages take it from the dialog's
// user value. A message that finds no wizard is answered with 0, so nothing below touches a null
// object.
intptr_t SetupWizard::SetupDialogProc(DialogHandle dialog, uint32_t message, uintptr_t wParam,
                                      intptr_t lParam) {
    auto* wizard = reinterpret_cast<SetupWizard*>(message == WM_INITDIALOG ? lParam : GetUserValue(dialog));
    if (wizard == nullptr) {
        return 0;
    }
    switch (message) {
    case WM_INITDIALOG:
        return wizard->OnInitDialog(dialog);
    case WM_COMMAND:
        wizard->OnCommand(CommandId(wParam), CommandCode(wParam));
        return 0;
    case WM_CLOSE:
        wizard->OnClose();
        // 1 reports the message as handled, because OnClose alone decides when the dialog goes:
        // during a benchmark it has to stay.
        return 1;
    default:
        return 0;
    }
}

// Returns 1 once the first step is ready, 0 when the configuration or the machine is refused. The
// order matters: the configuration is loaded before its folder and values are used, and the
// figures are shown before the machine is judged, so a refused machine still shows what was found.
intptr_t SetupWizard::OnInitDialog(DialogHandle dialog) {
    dialog_ = dialog;
    tool_.dialog = dialog;
    GetDialogRect(dialog, &fullRect_);
    const int32_t width = fullRect_.right - fullRect_.left;
    const int32_t height = fullRect_.bottom - fullRect_.top;
    // The basic view is three quarters of the full height, so a dialog 400 high opens at 300.
    // fullRect_ was taken before this and keeps the full size for OnAdvanced.
    SetDialogSize(dialog, width, static_cast<int32_t>(height * 0.75));

    // Without the user's folder the game does not start: the tool would measure the machine and write a
    // configuration no game reads, into folders that do not exist. It closes before it shows anything.
    if (!config_.Load() && !config_.Refusal().empty()) {
        // A Load that fails without a refusal text does not come here, and the wizard goes on. The
        // result 1 sets this ending apart from Finish (0) and Cancel (-1).
        tool_.configRefusal = config_.Refusal();
        tool_.dialogResult = 1;
        DestroyDialog(dialog);
        dialog_ = nullptr;
        tool_.dialog = nullptr;
        return 0;
    }
    FillSystemInformation();
    ShowItem(dialog, kIdSlider1, false);
    ShowItem(dialog, kIdSlider2, false);
    ShowItem(dialog, kIdAnalyse, false);

    SystemInfo info;
    if (engine_ != nullptr) {
        engine_->GetSystemInfo(info);
    }
    int32_t glMajor = 0;
    int32_t glMinor = 0;
    std::string glText;
    QueryOpenGlVersion(&glMajor, &glMinor, &glText);
    refusal_ = CheckMachine(info.availablePageFile, glMajor, glMinor, gGfxDevice.GetAdapterCount());
    // A refused machine stops here: step_ and the saved choices are not set up, and the navigation
    // buttons are hidden.
    if (refusal_ != Refusal::kNone) {
        ShowRefusal(refusal_);
        return 0;
    }

    step_ = SetupWizardStep::kSelectVideoDriver;
    SetHeading("Select Video Driver", false);
    // The members are working copies of the saved settings. The dialog changes the copies, so
    // cancelling before a benchmark leaves these configuration values as they were loaded.
    vsync_ = config_.VSync() ? 1 : 0;
    fsaa_ = config_.Fsaa();
    windowed_ = config_.Windowed() ? 1 : 0;
    modeIndex_ = config_.VideoMode();
    adapterIndex_ = config_.VideoDriver();
    // The detail levels and rate of an earlier benchmark stand until a new run replaces them: a Finish
    // without the benchmark writes them back as they were.
    objectDetail_ = config_.ObjectDetail();
    textureDetail_ = config_.TextureDetail();
    // earlier_ was read by FillSystemInformation, which therefore has to run before this line.
    // ShowEarlierMeasurement in turn needs the two detail levels and the rate in place.
    triangleRate_ = earlier_.settledRate;
    ShowEarlierMeasurement();
    const int32_t adapters = engine_ != nullptr ? engine_->GetCount() : 0;
    // A saved adapter that is no longer there: the first one, with its first mode.
    if (adapterIndex_ < 0 || adapterIndex_ >= adapters) {
        adapterIndex_ = 0;
        modeIndex_ = 0;
    }
    adapter_ = engine_ != nullptr ? engine_->GetAdapter(adapterIndex_) : nullptr;
    // A saved mode the adapter does not have would reach the game as no mode at all.
    if (adapter_ != nullptr && (modeIndex_ < 0 || modeIndex_ >= adapter_->GetModeCount())) {
        modeIndex_ = 0;
    }
    FillAdapterList();
    ListSetSelection(dialog, kIdAdapterOrModeList, adapterIndex_);
    EnableItem(dialog, kIdBack, false);

    if (config_.VideoGuid()[0] == '\0') {
        // The first run measures the machine: the benchmark cannot be switched off.
        EnableItem(dialog, kIdRunBenchmark, false);
    }
    // The box starts checked whatever the configuration says, so skipping the benchmark is a
    // choice made anew in each session.
    CheckItem(dialog, kIdRunBenchmark, true);
    runBenchmark_ = 1;

    // The box is usable only if the adapter can wait for the refresh, and it is checked only if
    // the saved setting asks for it as well.
    const bool canSync = adapter_ != nullptr && adapter_->CanSyncToRefresh() != 0;
    EnableItem(dialog, kIdVerticalSync, canSync);
    CheckItem(dialog, kIdVerticalSync, canSync && vsync_ != 0);
    return 1;
}

// Gathers the machine's figures once and sends them to the dialog, the report and the
// configuration. Analyze later takes the processor rating and the memory from the configuration
// for the recommendation.
void SetupWizard::FillSystemInformation() {
    // The report in place is the last run's until Close replaces it.
    earlier_ = SystemReport::ReadMeasured(config_.PerUserFolder());
    report_.Open(config_.PerUserFolder());
    char caption[128];
    std::snprintf(caption, sizeof caption, "%s v%s", Translate(kCaptionName), kCaptionVersion);
    SetCaption(dialog_, caption);
    static constexpr struct {
        int32_t id;
        const char* text;
    } kCaptions[] = {
        {kIdSystemGroup, "System Information"},
        {kIdHardwareGroup, "Hardware Setup"},
        {kIdCpuLabel, "CPU Type:"},
        {kIdMemoryLabel, "System RAM:"},
        {kIdVersionLabel, "OpenGL Version:"},
        {kIdRateLabel, "Triangle Rate:"},
        {kIdObjectDetailLabel, "Object Detail Level:"},
        {kIdTextureDetailLabel, "Texture Detail Level:"},
        {kIdAdvancedGroup, "Advanced Setup"},
        {kIdVerticalSync, "Use Vertical Sync"},
        {kIdRunBenchmark, "Run Benchmark"},
        {kIdCancel, "Cancel"},
        {kIdBack, "<< Back"},
        {kIdNext, "Next >>"},
        {kIdAdvanced, "Advanced"},
    };
    // The template's texts are English and serve as the keys for Translate, so a caption changed
    // in kControls has to be changed in this table too, or the old one replaces it.
    for (const auto& entry : kCaptions) {
        SetItemText(dialog_, entry.id, Translate(entry.text));
    }
    // Removes the template's currency signs, so the three figures stay blank until an earlier
    // measurement or a new run fills them.
    for (int32_t id : {kIdRateText, kIdObjectDetailText, kIdTextureDetailText}) {
        SetItemText(dialog_, id, "");
    }

    SystemInfo info;
    if (engine_ != nullptr) {
        engine_->GetSystemInfo(info);
    }
    config_.SetCpuRating(info.rating);
    const std::string cpu = SystemReport::ProcessorText(ProcessorNameOf(info).c_str(), info.clock);
    SetItemText(dialog_, kIdCpuText, cpu.c_str());
    // The same rounded figure goes to the dialog, the configuration and the report, so the three
    // cannot disagree.
    const int32_t megabytes = SystemReport::RoundedMegabytes(info.totalPhysical);
    char memory[32];
    std::snprintf(memory, sizeof memory, "%d MB", megabytes);
    SetItemText(dialog_, kIdMemoryText, memory);
    config_.SetSystemRam(megabytes);
    int32_t glMajor = 0;
    int32_t glMinor = 0;
    std::string glText;
    // Only the text is used here; OnInitDialog asks again for the numbers that CheckMachine
    // compares.
    QueryOpenGlVersion(&glMajor, &glMinor, &glText);
    SetItemText(dialog_, kIdVersionText, glText.c_str());

    report_.WriteLine("CPU Type:", cpu.c_str());
    report_.WriteLine("System RAM:", memory);
    report_.WriteLine("OpenGL Version:", glText.c_str());
}

// Turns the dialog into a message with Cancel as the remaining button of the wizard's row. A
// refusal without an entry in the table would leave both lines empty.
void SetupWizard::ShowRefusal(Refusal refusal) {
    // The English texts are the keys for Translate. The 150 MB and the 3.3 in them repeat
    // kSwapNeeded and the two OpenGL constants by hand.
    static constexpr struct {
        Refusal refusal;
        const char* first;
        const char* second;
    } kLines[] = {
        {Refusal::kSwapSpace, "Insufficient disk swap space or virtual memory on this computer.",
         "Minimum of 150 MB of swap space required to run Varonda."},
        {Refusal::kOpenGlVersion, "OpenGL 3.3 or higher required to run Varonda on this computer.",
         "Install the latest OpenGL driver (Mesa) for your video card."},
        {Refusal::kNoAdapter, "Varonda cannot be run on this computer.  No OpenGL 3.3 video adapters found.",
         "Please contact your video card vendor for updated drivers."},
    };
    for (int32_t id : {kIdHeading, kIdAdapterOrModeList, kIdBack, kIdNext, kIdAdvanced}) {
        ShowItem(dialog_, id, false);
    }
    for (const auto& lines : kLines) {
        if (lines.refusal == refusal) {
            SetItemText(dialog_, kIdRefusalLine1, Translate(lines.first));
            SetItemText(dialog_, kIdRefusalLine2, Translate(lines.second));
        }
    }
    ShowItem(dialog_, kIdRefusalLine1, true);
    ShowItem(dialog_, kIdRefusalLine2, true);
}

// A rate of 0 stands for no measurement. The saved detail levels alone are not shown, since
// without a rate nothing tells that they were measured.
void SetupWizard::ShowEarlierMeasurement() {
    if (triangleRate_ == 0) {
        return;
    }
    SetItemText(dialog_, kIdRateText, DialogRateText(triangleRate_).c_str());
    SetItemText(dialog_, kIdObjectDetailText, Translate(DetailLevelName(objectDetail_)));
    SetItemText(dialog_, kIdTextureDetailText, Translate(DetailLevelName(textureDetail_)));
}

// Carries the last run's findings into the new report when the benchmark is skipped. Analyze
// empties earlier_ before a run, so after a run in this session nothing old is added to the
// findings the run wrote itself.
void SetupWizard::WriteEarlierMeasurement() {
    if (earlier_.rateLines.empty()) {
        return;
    }
    for (const std::string& line : earlier_.rateLines) {
        // Splits "label: value" into the label with its colon and the value after one blank. In
        // "Rate: 12" the colon is at 4, so the label is the first five characters and the value
        // starts at 6. A line that ends with its colon would make the second substr throw, so the
        // lines must have this form.
        const size_t colon = line.find(':');
        report_.WriteLine(line.substr(0, colon + 1).c_str(), line.substr(colon + 2).c_str());
    }
    const std::string objectName = Translate(DetailLevelName(objectDetail_));
    report_.WriteLine("Recommended Object Detail:", objectName.c_str());
    report_.WriteLine("Recommended Texture Detail:", Translate(DetailLevelName(textureDetail_)));
}

// Translates the phrase but appends the adapter's description as it stands, after one blank: "Run
// benchmarks for" and then the name. Without an adapter nothing follows the blank.
void SetupWizard::SetHeading(const char* phrase, bool withAdapter) {
    std::string heading = Translate(phrase);
    if (withAdapter) {
        heading += ' ';
        heading += adapter_ != nullptr ? adapter_->description : "";
    }
    SetItemText(dialog_, kIdHeading, heading.c_str());
}

// The button's text tells what Next does in the current step, so code that changes step_ has to
// keep the text in line with it.
void SetupWizard::SetNextText(const char* text) {
    SetItemText(dialog_, kIdNext, Translate(text));
}

// Entries go in by engine index, so adapterIndex_ can be used directly as the selection.
// OnListChanged compares against the same translated description.
void SetupWizard::FillAdapterList() {
    ListReset(dialog_, kIdAdapterOrModeList);
    const int32_t count = engine_ != nullptr ? engine_->GetCount() : 0;
    for (int32_t i = 0; i < count; ++i) {
        ListAdd(dialog_, kIdAdapterOrModeList, Translate(engine_->GetAdapter(i)->description));
    }
}

// Reuses the adapter list's control for the modes. The entries follow the adapter's mode order,
// which lets modeIndex_ serve as the selection.
void SetupWizard::EnterModeStep() {
    step_ = SetupWizardStep::kSelectVideoResolution;
    SetHeading("Select Video Resolution for", true);
    ListReset(dialog_, kIdAdapterOrModeList);
    if (adapter_ != nullptr) {
        int32_t preferred = -1;
        // Starting at -1 lets a mode with refresh rate 0 qualify. With rates of 60, 75 and 75 the
        // second mode is taken, because the third is not higher.
        int32_t preferredRefresh = -1;
        for (int32_t i = 0; i < adapter_->GetModeCount(); ++i) {
            const DisplayMode* mode = adapter_->GetMode(i);
            ListAdd(
                dialog_, kIdAdapterOrModeList,
                ModeText(mode->GetWidth(), mode->GetHeight(), mode->GetFormat(), mode->GetRefresh()).c_str());
            // 800 x 600 in 16 bits at its highest refresh rate, the first of equals.
            if (mode->GetWidth() == 800 && mode->GetHeight() == 600 &&
                BitsOfFormat(mode->GetFormat()) == 16 && mode->GetRefresh() > preferredRefresh) {
                preferred = i;
                preferredRefresh = mode->GetRefresh();
            }
        }
        if (preferred >= 0) {
            // The preferred mode replaces the index held so far, a saved one included. Without an
            // 800 x 600 mode in 16 bits the index stays.
            modeIndex_ = preferred;
        }
    }
    // An index past the end, as with an empty list, selects nothing (-1).
    ListSetSelection(dialog_, kIdAdapterOrModeList,
                     modeIndex_ < ListCount(dialog_, kIdAdapterOrModeList) ? modeIndex_ : -1);
    EnableItem(dialog_, kIdBack, true);
    SetNextText("Next >>");
}

void SetupWizard::OnCommand(int32_t id, uint16_t code) {
    switch (id) {
    case kIdNext:
        Next();
        // Enter goes on with the next step, whichever control the step disabled.
        SetItemFocus(dialog_, kIdNext);
        break;
    case kIdBack:
        Back();
        SetItemFocus(dialog_, kIdNext);
        break;
    case kIdCancel:
        Cancel();
        break;
    case kIdAdvanced:
        OnAdvanced();
        break;
    case kIdRunBenchmark:
        OnRunBenchmarkClicked();
        break;
    case kIdVerticalSync:
        vsync_ = IsItemChecked(dialog_, kIdVerticalSync) ? 1 : 0;
        break;
    case kIdAdapterOrModeList:
        // Other notifications of the list, such as its opening, change no choice and are ignored.
        if (code == CBN_SELCHANGE) {
            OnListChanged();
        }
        break;
    default:
        break;
    }
}

// The wizard's forward path: driver, resolution, then the benchmark or straight to the last step.
// Analyze moves step_ on by itself, and Finish closes the dialog.
void SetupWizard::Next() {
    switch (step_) {
    case SetupWizardStep::kSelectVideoDriver:
        EnterModeStep();
        break;
    case SetupWizardStep::kSelectVideoResolution:
        // The check box decides the branch here; a later click is followed by
        // OnRunBenchmarkClicked, which sets the same steps and texts.
        if (runBenchmark_ != 0) {
            step_ = SetupWizardStep::kRunBenchmarks;
            SetHeading("Run benchmarks for", true);
            SetNextText("Analyze");
        } else {
            step_ = SetupWizardStep::kBenchmarksDone;
            SetHeading("Benchmarks Disabled for", true);
            SetNextText("Finish");
        }
        // Locks the list, so the adapter and mode cannot change under a benchmark or its results.
        // Back to the resolution step unlocks it.
        EnableItem(dialog_, kIdAdapterOrModeList, false);
        break;
    case SetupWizardStep::kRunBenchmarks:
        Analyze();
        break;
    case SetupWizardStep::kBenchmarksDone:
        Finish();
        break;
    }
}

// Reverses Next. The first step has nothing before it, and its Back button is disabled.
void SetupWizard::Back() {
    switch (step_) {
    case SetupWizardStep::kSelectVideoDriver:
        break;
    case SetupWizardStep::kSelectVideoResolution:
        step_ = SetupWizardStep::kSelectVideoDriver;
        SetHeading("Select Video Driver", false);
        // The control still holds the modes, so the adapters have to be filled in again before
        // adapterIndex_ can be selected.
        FillAdapterList();
        ListSetSelection(dialog_, kIdAdapterOrModeList, adapterIndex_);
        EnableItem(dialog_, kIdBack, false);
        break;
    case SetupWizardStep::kRunBenchmarks:
    case SetupWizardStep::kBenchmarksDone:
        // With the benchmark on, the last step goes back to the run step, so the measurement can
        // be repeated. With it off there is no such step, and Back goes on to the resolution.
        if (step_ == SetupWizardStep::kBenchmarksDone && runBenchmark_ != 0) {
            step_ = SetupWizardStep::kRunBenchmarks;
            SetHeading("Run benchmarks for", true);
            SetNextText("Analyze");
            break;
        }
        // The mode list is not rebuilt: it still holds the adapter's modes.
        step_ = SetupWizardStep::kSelectVideoResolution;
        SetHeading("Select Video Resolution for", true);
        EnableItem(dialog_, kIdAdapterOrModeList, true);
        SetNextText("Next >>");
        break;
    }
}

// Runs the benchmark on the chosen adapter and mode. The results come back in locals, and the
// members take them over only after a finished run, so a failed one cannot spoil what Finish
// writes.
void SetupWizard::Analyze() {
    step_ = SetupWizardStep::kBenchmarksDone;
    // The benchmark reads these from the configuration object.
    config_.SetWindowed(windowed_ != 0);
    config_.SetVSync(vsync_ != 0);
    config_.SetFsaa(fsaa_);
    const int32_t videoRam = config_.VideoRam();
    // The saved video memory in MB sets the level the search starts from: up to 16 gives 1, up to
    // 32 gives 2, more gives 3. So 24 starts at 2 and 64 at 3. 0 means the memory is not known yet
    // and starts at the top.
    int32_t textureDetail = videoRam == 0 ? 3 : videoRam <= 16 ? 1 : videoRam <= 32 ? 2 : 3;
    int32_t objectDetail = 3;
    uint32_t rate = triangleRate_;

    // The setup lives in this frame, which is long enough because RunBenchmarks returns only after
    // the thread that reads it has ended.
    BenchmarkSetup setup;
    setup.engine = engine_;
    setup.instance = tool_.instance;
    setup.adapterIndex = adapterIndex_;
    setup.modeIndex = modeIndex_;
    setup.windowed = config_.Windowed() ? 1 : 0;
    setup.fsaa = config_.Fsaa();
    setup.vsync = config_.VSync() ? 1 : 0;
    setup.optionsFolder = config_.OptionsFolder();
    setup.report = &report_;
    // Both flags are set before the call, since the dialog is served during the run: OnClose looks
    // at the first and sets the second, and a cancel left from an earlier run would end this one
    // at once.
    benchmarkRunning_ = true;
    benchmarkCancel_ = false;
    // The run writes its own findings into the report, whether it finishes or not.
    earlier_ = {};
    const int finished = RunBenchmarks(dialog_, setup, adapter_, objectDetail, textureDetail, rate,
                                       config_.CpuRating(), config_.SystemRam(), benchmarkCancel_);
    benchmarkRunning_ = false;
    if (finished == 0) {
        objectDetail_ = objectDetail;
        textureDetail_ = textureDetail;
        triangleRate_ = rate;
    } else {
        // A failed run recommends nothing: the levels shown are those of the last finished run, if any.
        const bool measured = triangleRate_ != 0;
        SetItemText(dialog_, kIdObjectDetailText, measured ? Translate(DetailLevelName(objectDetail_)) : "");
        SetItemText(dialog_, kIdTextureDetailText,
                    measured ? Translate(DetailLevelName(textureDetail_)) : "");
    }
    // Carries out a close asked for during the run. It has to follow the reset of
    // benchmarkRunning_, or OnClose would only put it off again, and it comes last because OnClose
    // destroys the dialog the lines above still write to.
    if (closeAfterBenchmark_) {
        closeAfterBenchmark_ = false;
        OnClose();
    }
}

// Copies the working members to the configuration, completes the report, writes both and closes
// with result 0.
void SetupWizard::Finish() {
    char guid[40] = {};
    // The buffer starts zeroed, so without a device record an empty GUID is stored. OnInitDialog
    // takes an empty GUID as a first run and makes the benchmark compulsory.
    if (const DeviceAdapter* record = gGfxDevice.GetAdapter(adapterIndex_)) {
        FormatGuid(record->guid, guid, sizeof guid);
    }
    config_.SetVideoGuid(guid);
    uint32_t videoMemory = 0;
    char description[AdapterInfo::kDescriptionSize] = {};
    if (adapter_ != nullptr) {
        adapter_->GetDescription(description, sizeof description, nullptr, &videoMemory);
    }
    // The adapter knows its memory only once a device was made on it (by the benchmark): unknown, the
    // value measured by an earlier run stays.
    if (videoMemory != 0) {
        // Bytes to whole megabytes, rounded down: 134217728 gives 128. Analyze picks its starting
        // level from this value in the next session.
        config_.SetVideoRam(static_cast<int32_t>(videoMemory / 1048576));
    }
    config_.SetObjectDetail(objectDetail_);
    config_.SetTextureDetail(textureDetail_);
    config_.SetVideoDriver(adapterIndex_);
    config_.SetVideoMode(modeIndex_);
    config_.SetWindowed(windowed_ != 0);
    config_.SetVSync(vsync_ != 0);
    config_.SetFsaa(fsaa_);
    config_.SetRunBenchmarks(runBenchmark_ != 0);
    // Without the benchmark the card, its memory and the earlier findings are added here, before
    // the report is closed.
    if (runBenchmark_ == 0) {
        report_.WriteLine("Video Card:", description);
        // The memory an earlier run measured is the configuration's still.
        if (config_.VideoRam() > 0) {
            // Widened to 64 bits before multiplying: 4096 MB is 4294967296 bytes, one more than 32
            // bits can hold.
            report_.WriteVideoRam("Video RAM:", static_cast<uint64_t>(config_.VideoRam()) * 1048576u);
        } else {
            report_.WriteLine("Video RAM:", "N/A");
        }
        WriteEarlierMeasurement();
    }
    report_.Close();
    config_.Write();
    // Set before OnClose, which leaves the result alone.
    tool_.dialogResult = 0;
    OnClose();
}

// Neither the configuration nor the report is written here. During a benchmark the result is set
// at once, while the dialog goes when the run has ended.
void SetupWizard::Cancel() {
    tool_.dialogResult = -1;
    OnClose();
}

// Closes in one or two stages. While RunBenchmarks is still on the stack and using the dialog, a
// close only raises the flags; the run then ends early and Analyze calls this again to finish the
// job.
void SetupWizard::OnClose() {
    if (benchmarkRunning_) {
        benchmarkCancel_ = true;
        closeAfterBenchmark_ = true;
        return;
    }
    // Ends the message loop, then clears both copies of the handle so that neither names a
    // destroyed dialog.
    PostQuitMessage(0);
    DestroyDialog(dialog_);
    dialog_ = nullptr;
    tool_.dialog = nullptr;
}

// In the first two steps the choice is just stored, and Next reads it when leaving the resolution
// step. In the later two the wizard has already branched, so the step, heading and button have to
// change at once.
void SetupWizard::OnRunBenchmarkClicked() {
    runBenchmark_ = IsItemChecked(dialog_, kIdRunBenchmark) ? 1 : 0;
    if (step_ != SetupWizardStep::kRunBenchmarks && step_ != SetupWizardStep::kBenchmarksDone) {
        return;
    }
    if (runBenchmark_ != 0) {
        step_ = SetupWizardStep::kRunBenchmarks;
        SetHeading("Run benchmarks for", true);
        SetNextText("Analyze");
    } else {
        step_ = SetupWizardStep::kBenchmarksDone;
        SetHeading("Benchmarks Disabled for", true);
        SetNextText("Finish");
    }
}

// Finds the choice by its text: the entry is compared, ignoring case, with the texts the list was
// filled from. The same control holds adapters or modes, so step_ tells which to search.
void SetupWizard::OnListChanged() {
    char chosen[256];
    ListGetText(dialog_, kIdAdapterOrModeList, ListGetSelection(dialog_, kIdAdapterOrModeList), chosen,
                sizeof chosen);
    if (engine_ == nullptr) {
        return;
    }
    if (step_ == SetupWizardStep::kSelectVideoDriver) {
        for (int32_t i = 0; i < engine_->GetCount(); ++i) {
            AdapterInfo* info = engine_->GetAdapter(i);
            if (strcasecmp(Translate(info->description), chosen) == 0) {
                adapter_ = info;
                // A mode index belongs to one adapter's list, so another adapter starts at its
                // first mode. Choosing the same adapter again keeps the mode.
                if (i != adapterIndex_) {
                    adapterIndex_ = i;
                    modeIndex_ = 0;
                }
                break;
            }
        }
    } else if (step_ == SetupWizardStep::kSelectVideoResolution && adapter_ != nullptr) {
        for (int32_t i = 0; i < adapter_->GetModeCount(); ++i) {
            const DisplayMode* mode = adapter_->GetMode(i);
            if (strcasecmp(
                    ModeText(mode->GetWidth(), mode->GetHeight(), mode->GetFormat(), mode->GetRefresh())
                        .c_str(),
                    chosen) == 0) {
                modeIndex_ = i;
                // A window takes the desktop's depth; another depth means full screen.
                if (BitsOfFormat(mode->GetFormat()) != DesktopBits()) {
                    windowed_ = 0;
                }
                break;
            }
        }
    }
}

// Switches between the full height and three quarters of it. The controls are not shown or hidden
// here, only uncovered or cut off by the size, and the button names the view it leads to.
void SetupWizard::OnAdvanced() {
    advancedView_ = advancedView_ != 0 ? 0 : 1;
    const int32_t width = fullRect_.right - fullRect_.left;
    const int32_t height = fullRect_.bottom - fullRect_.top;
    if (advancedView_ != 0) {
        SetDialogSize(dialog_, width, height);
        SetItemText(dialog_, kIdAdvanced, Translate("Basic"));
    } else {
        SetDialogSize(dialog_, width, static_cast<int32_t>(height * 0.75));
        SetItemText(dialog_, kIdAdvanced, Translate("Advanced"));
    }
}

// Gives 0 when there is no engine, the query fails or the format is not listed, so callers must
// read 0 as an unknown depth.
int32_t SetupWizard::DesktopBits() const {
    int32_t format = 0;
    if (engine_ == nullptr || engine_->GetDesktopMode(nullptr, nullptr, &format) != kEngineOk) {
        return 0;
    }
    return BitsOfFormat(format);
}

} // namespace vizcal

#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "apps/vizcal/system_report.h"
#include "platform/dialog/dialog.h"

class AdapterInfo;
class Config;
class Engine;

// The setup wizard: the tool's one dialog. Its upper half shows the system report; its lower half walks
// through choosing the video adapter, the display mode, an optional benchmark and Finish, which writes the
// configuration file. Three checks when it opens can refuse the machine instead. The dialog's thread only.
namespace vizcal {

struct ToolState;

// Controls of the wizard dialog.
enum ControlId : int32_t {
    kIdCancel = 2,
    kIdAdapterOrModeList = 1012,
    kIdSurroundGaming = 1022,
    kIdCpuText = 1042,
    kIdMemoryText = 1044,
    kIdCpuLabel = 1046,
    kIdMemoryLabel = 1048,
    kIdVersionLabel = 1067,
    kIdVersionText = 1068,
    kIdRateText = 1069,
    kIdObjectDetailText = 1070,
    kIdTextureDetailText = 1071,
    kIdLevelRateText = 1072,
    kIdSystemGroup = 1177,
    kIdHardwareGroup = 1178,
    kIdAdvancedGroup = 1179,
    kIdNext = 1182,
    kIdBack = 1183,
    kIdHeading = 1184,
    kIdAdvanced = 1185,
    kIdRateLabel = 1186,
    kIdVerticalSync = 1187,
    kIdAntiAliasing = 1188,
    kIdRunBenchmark = 1191,
    kIdObjectDetailLabel = 1193,
    kIdTextureDetailLabel = 1194,
    kIdRefusalLine1 = 1195,
    kIdRefusalLine2 = 1196,
    kIdAnalyse = 1197,
    kIdSlider1 = 1198,
    kIdSlider2 = 1199,
    kIdWindowedMode = 1201,
    kIdSortedList = 1202,
};

enum class SetupWizardStep : int32_t {
    kSelectVideoDriver = 0,
    kSelectVideoResolution = 1,
    kRunBenchmarks = 2,
    kBenchmarksDone = 3, // disabled or completed
};

// The dialog's template: 311 x 222 dialog units, 33 controls.
const platform::dialog::DialogTemplate& SetupDialogTemplate();

// The refusals of a machine, checked in this order when the dialog opens.
enum class Refusal { kNone, kSwapSpace, kOpenGlVersion, kNoAdapter };
// Available page file (physical memory plus swap) above 0 (0: not known) and below 150 MB, in whole bytes.
// The OpenGL version below 3.3, the compatibility profile the device needs (0.0 when there is none). No
// adapter on the device.
Refusal CheckMachine(uint64_t availablePageFile, int32_t glMajor, int32_t glMinor, int32_t deviceAdapters);

// The mode's list text: "%-4d x %-4d %d bit %d Hz", or without the rate when it is 0; the depth is 16 for
// format codes 5 and 6, 24 for 7 and 32 for 8.
std::string ModeText(int32_t width, int32_t height, int32_t format, int32_t refresh);

class SetupWizard {
public:
    // The engine may be null (no engine: nothing to list); config and tool outlive the wizard.
    SetupWizard(Engine* engine, Config& config, ToolState& tool);

    // The dialog procedure: WM_INITDIALOG (1 when the steps are shown), WM_COMMAND, WM_CLOSE (1). The
    // dialog's user value is the wizard.
    static intptr_t SetupDialogProc(platform::dialog::DialogHandle dialog, uint32_t message, uintptr_t wParam,
                                    intptr_t lParam);

    SetupWizardStep Step() const { return step_; }
    int32_t AdapterIndex() const { return adapterIndex_; }
    int32_t ModeIndex() const { return modeIndex_; }
    int32_t Windowed() const { return windowed_; }
    int32_t ObjectDetail() const { return objectDetail_; }
    int32_t TextureDetail() const { return textureDetail_; }
    uint32_t TriangleRate() const { return triangleRate_; }
    Refusal RefusalShown() const { return refusal_; }
    SystemReport& Report() { return report_; }

private:
    intptr_t OnInitDialog(platform::dialog::DialogHandle dialog);
    void OnCommand(int32_t id, uint16_t code);
    void OnClose();
    void FillSystemInformation();
    void ShowRefusal(Refusal refusal);
    void ShowEarlierMeasurement();
    void WriteEarlierMeasurement();
    void SetHeading(const char* phrase, bool withAdapter);
    void SetNextText(const char* text);
    void FillAdapterList();
    void EnterModeStep();
    void Next();
    void Back();
    void Analyze();
    void Finish();
    void Cancel();
    void OnRunBenchmarkClicked();
    void OnListChanged();
    void OnAdvanced();
    int32_t DesktopBits() const;

    Engine* engine_;
    Config& config_;
    ToolState& tool_;
    platform::dialog::DialogHandle dialog_ = nullptr;
    SystemReport report_;
    // What the last benchmark left in the report: kept in the new report while no run replaces it.
    SystemReport::Measured earlier_;

    SetupWizardStep step_ = SetupWizardStep::kSelectVideoDriver;
    AdapterInfo* adapter_ = nullptr;
    int32_t adapterIndex_ = 0;
    int32_t modeIndex_ = 0;
    int32_t windowed_ = 0;
    int32_t vsync_ = 0;
    int32_t fsaa_ = 0;
    int32_t runBenchmark_ = 1;
    int32_t objectDetail_ = 0;
    int32_t textureDetail_ = 0;
    uint32_t triangleRate_ = 0;
    int32_t advancedView_ = 0;
    platform::dialog::Rect fullRect_;
    Refusal refusal_ = Refusal::kNone;
    // While the benchmark runs, a close waits for it: the run is asked to stop and the close comes after.
    bool benchmarkRunning_ = false;
    bool closeAfterBenchmark_ = false;
    std::atomic<bool> benchmarkCancel_{false};
};

} // namespace vizcal

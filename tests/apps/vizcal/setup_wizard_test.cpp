/*
 * Drives the setup wizard through a headless dialog, the way a player would, by clicking items,
 * choosing list lines and closing the window. A fixture builds a game folder, starts the engine
 * and opens the wizard's dialog over both. The tests then compare three things: the texts and
 * states of the dialog's items, the wizard's own values, and the configuration file and system
 * report left in the folder. The configuration object and the graphics device are globals shared
 * between tests, so each test sets them up and clears them again. The machine checks and the mode
 * line's layout are tested without the fixture.
 */
#include "apps/vizcal/setup_wizard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "apps/vizcal/vizcal.h"
#include "core/config.h"
#include "engine/adapter_list.h"
#include "engine/engine.h"
#include "engine/gfx_device.h"
#include "engine/system_info.h"
#include "platform/dialog/dialog.h"
#include "tool_folder.h"

namespace setup_wizard_test {

namespace {

using namespace platform::dialog;
using namespace vizcal;

// A VIDEOGUID that is not empty marks a tool that has been run before. It need not match a real
// adapter, as Finish replaces it with the chosen adapter's own.
constexpr const char* kGuid = "01234567-89AB-CDEF-0123-456789ABCDEF";

// The wizard open on a headless dialog over a started engine, in a game folder of its own.
class WizardTest : public testing::Test {
protected:
    // The report an earlier run left, when not empty, is in the folder before the wizard opens.
    void Open(const std::map<std::string, std::string>& settings, const std::string& earlierReport = "") {
        // The folder comes first: its constructor resets the configuration object, makes itself
        // the current folder, allows headless dialogs and clears the quit request, and the engine
        // and the wizard start from that state. The second argument puts the benchmark archives
        // into it.
        folder_ = std::make_unique<ToolFolder>(settings, true);
        if (!earlierReport.empty()) {
            folder_->Dir().Write("sysinfo.txt", earlierReport);
        }
        ASSERT_EQ(EngineHandle::Create(tool_.engine, 0, 0, 0, 0), 0);
        ASSERT_GT(tool_.engine.engine->GetCount(), 0);
        wizard_ = std::make_unique<SetupWizard>(tool_.engine.engine, gConfig, tool_);
        // The wizard's address travels to the dialog procedure as an integer, so the wizard must
        // stay where it is for as long as the dialog exists. That is why it is held by pointer and
        // released after the dialog.
        dialog_ = CreateDialog(SetupDialogTemplate(), SetupWizard::SetupDialogProc,
                               reinterpret_cast<intptr_t>(wizard_.get()));
        ASSERT_NE(dialog_, nullptr);
        ShowDialog(dialog_, true);
    }

    void TearDown() override {
        // Finish, Cancel, Escape and the close button destroy the dialog themselves, so only a
        // test that leaves it open has one to destroy here.
        if (IsDialog(dialog_)) {
            DestroyDialog(dialog_);
        }
        // The wizard goes before the engine it points to, and before the folder, because its end
        // still completes the report file there.
        wizard_.reset();
        EngineHandle::Destroy(tool_.engine);
        folder_.reset();
    }

    std::string Adapter() const { return tool_.engine.engine->GetAdapter(0)->description; }

    // The mode index of the first mode of the adapter with that depth, -1 when none.
    int32_t FirstModeOfBits(int32_t bits) const {
        const AdapterInfo* adapter = tool_.engine.engine->GetAdapter(0);
        for (int32_t i = 0; i < adapter->GetModeCount(); ++i) {
            if (adapter->GetMode(i)->bits == bits) {
                return i;
            }
        }
        // Callers assert that the result is not negative before they use it as a list position.
        return -1;
    }

    // Holds the engine handle and receives the dialog's result: 0 after Finish, -1 after a cancel.
    ToolState tool_;
    std::unique_ptr<ToolFolder> folder_;
    std::unique_ptr<SetupWizard> wizard_;
    DialogHandle dialog_ = nullptr;
};

// An empty VIDEOGUID stands for a first run, which is what forces the benchmark box on and greys
// it.
TEST_F(WizardTest, OpeningShowsTheSystemReportAndTheAdapterStep) {
    Open({{"VIDEOGUID", ""}});
    char caption[64];
    GetCaption(dialog_, caption, sizeof caption);
    EXPECT_STREQ(caption, "DRAV 3D Setup v1.4");
    EXPECT_EQ(ItemText(dialog_, kIdHeading), "Select Video Driver");
    EXPECT_EQ(ItemText(dialog_, kIdVersionLabel), "OpenGL Version:");
    EXPECT_EQ(ItemText(dialog_, kIdRateText), "");
    ASSERT_EQ(ListCount(dialog_, kIdAdapterOrModeList), tool_.engine.engine->GetCount());
    EXPECT_EQ(ListText(dialog_, kIdAdapterOrModeList, 0), Adapter());
    EXPECT_EQ(ListGetSelection(dialog_, kIdAdapterOrModeList), 0);
    EXPECT_FALSE(IsItemEnabled(dialog_, kIdBack));
    // A first run (no VIDEOGUID yet) cannot switch the benchmark off.
    EXPECT_TRUE(IsItemChecked(dialog_, kIdRunBenchmark));
    EXPECT_FALSE(IsItemEnabled(dialog_, kIdRunBenchmark));
    for (int32_t hidden :
         {kIdSlider1, kIdSlider2, kIdAnalyse, kIdAntiAliasing, kIdWindowedMode, kIdRefusalLine1}) {
        EXPECT_FALSE(IsItemVisible(dialog_, hidden)) << hidden;
    }
    // The processor rating and the memory went into the configuration object.
    SystemInfo info;
    tool_.engine.engine->GetSystemInfo(info);
    // The rating is compared with a second query of the engine, so the test holds on whatever
    // processor runs it.
    EXPECT_EQ(gConfig.CpuRating(), info.rating);
    EXPECT_EQ(ItemText(dialog_, kIdMemoryText), std::to_string(gConfig.SystemRam()) + " MB");

    // The basic view is three quarters of the window; Advanced shows the whole of it.
    Rect full;
    // The rectangle is read while the basic view shows, yet it gives the whole height, so one
    // reading serves the checks of both views.
    ASSERT_TRUE(GetDialogRect(dialog_, &full));
    int32_t width = 0;
    int32_t height = 0;
    GetClientSize(dialog_, &width, &height);
    // The cast drops the fraction, as the expected height is a whole number: a full height of 401
    // gives 300.75, so 300, and a client height of 271.
    EXPECT_EQ(height + 29, static_cast<int32_t>((full.bottom - full.top) * 0.75));
    ASSERT_TRUE(ClickItem(dialog_, kIdAdvanced));
    GetClientSize(dialog_, &width, &height);
    EXPECT_EQ(height + 29, full.bottom - full.top);
    EXPECT_EQ(ItemText(dialog_, kIdAdvanced), "Basic");
    ASSERT_TRUE(ClickItem(dialog_, kIdAdvanced));
    EXPECT_EQ(ItemText(dialog_, kIdAdvanced), "Advanced");
}

// The saved VIDEOGUID makes this a later run, so the benchmark box can be switched. The box
// decides where Next leads from the mode list: to the benchmark step when on, straight to the last
// step when off.
TEST_F(WizardTest, NextAndBackWalkTheStepsWithTheirHeadings) {
    Open({{"VIDEOGUID", kGuid}});
    EXPECT_TRUE(IsItemEnabled(dialog_, kIdRunBenchmark));
    ASSERT_TRUE(ClickItem(dialog_, kIdNext));
    EXPECT_EQ(wizard_->Step(), SetupWizardStep::kSelectVideoResolution);
    EXPECT_EQ(ItemText(dialog_, kIdHeading), "Select Video Resolution for " + Adapter());
    const AdapterInfo* adapter = tool_.engine.engine->GetAdapter(0);
    ASSERT_EQ(ListCount(dialog_, kIdAdapterOrModeList), adapter->GetModeCount());
    const DisplayMode* first = adapter->GetMode(0);
    // The expected line is built with the wizard's own formatter, so this checks which mode is
    // listed first; the layout itself is checked in ModeTextTest.
    EXPECT_EQ(ListText(dialog_, kIdAdapterOrModeList, 0),
              ModeText(first->width, first->height, first->format, first->refresh));
    EXPECT_TRUE(IsItemEnabled(dialog_, kIdBack));

    // With the benchmark: step 2, Analyze.
    ASSERT_TRUE(ClickItem(dialog_, kIdNext));
    EXPECT_EQ(wizard_->Step(), SetupWizardStep::kRunBenchmarks);
    EXPECT_EQ(ItemText(dialog_, kIdHeading), "Run benchmarks for " + Adapter());
    EXPECT_EQ(ItemText(dialog_, kIdNext), "Analyze");
    EXPECT_FALSE(IsItemEnabled(dialog_, kIdAdapterOrModeList));
    // Switching the benchmark off there goes to step 3 and Finish; on again, back to step 2.
    ASSERT_TRUE(ClickItem(dialog_, kIdRunBenchmark));
    EXPECT_EQ(wizard_->Step(), SetupWizardStep::kBenchmarksDone);
    EXPECT_EQ(ItemText(dialog_, kIdHeading), "Benchmarks Disabled for " + Adapter());
    EXPECT_EQ(ItemText(dialog_, kIdNext), "Finish");
    // With the benchmark off, Back from the last step skips the benchmark step and lands on the
    // mode list, which becomes usable again.
    ASSERT_TRUE(ClickItem(dialog_, kIdBack));
    EXPECT_EQ(wizard_->Step(), SetupWizardStep::kSelectVideoResolution);
    EXPECT_EQ(ItemText(dialog_, kIdNext), "Next >>");
    EXPECT_TRUE(IsItemEnabled(dialog_, kIdAdapterOrModeList));
    // Switched on at the mode list, the box changes no step by itself; the next click on Next
    // shows its effect.
    ASSERT_TRUE(ClickItem(dialog_, kIdRunBenchmark));
    ASSERT_TRUE(ClickItem(dialog_, kIdNext));
    EXPECT_EQ(wizard_->Step(), SetupWizardStep::kRunBenchmarks);
    ASSERT_TRUE(ClickItem(dialog_, kIdBack));
    ASSERT_TRUE(ClickItem(dialog_, kIdBack));
    EXPECT_EQ(wizard_->Step(), SetupWizardStep::kSelectVideoDriver);
    EXPECT_EQ(ItemText(dialog_, kIdHeading), "Select Video Driver");
    EXPECT_EQ(ListText(dialog_, kIdAdapterOrModeList, 0), Adapter());
    EXPECT_FALSE(IsItemEnabled(dialog_, kIdBack));
    // A disabled button takes no click.
    EXPECT_FALSE(ClickItem(dialog_, kIdBack));
    EXPECT_EQ(wizard_->Step(), SetupWizardStep::kSelectVideoDriver);
}

// Walks to Finish with the benchmark off, then checks that the choices made are written and that
// values only a benchmark can measure keep what was saved.
TEST_F(WizardTest, FinishWithoutBenchmarkWritesTheChoicesAndTheReport) {
    Open({{"VIDEOGUID", kGuid},
          {"WINDOWEDMODE", "1"},
          {"VSYNC", "1"},
          {"OBJDETAIL", "2"},
          {"TEXDETAIL", "2"},
          {"VIDEORAM", "64"}});
    const int32_t mode16 = FirstModeOfBits(16);
    const int32_t mode32 = FirstModeOfBits(32);
    ASSERT_GE(mode16, 0);
    ASSERT_GE(mode32, 0);
    int32_t desktopFormat = 0;
    // The wizard keeps a window only for a mode of the desktop's depth, so the checks below rest
    // on a 32-bit desktop. Format 8 is the one the mode list shows as 32 bit.
    ASSERT_EQ(tool_.engine.engine->GetDesktopMode(nullptr, nullptr, &desktopFormat), 0);
    ASSERT_EQ(desktopFormat, 8) << "the offscreen desktop is 32-bit";

    ASSERT_TRUE(ClickItem(dialog_, kIdNext));
    // A mode of the desktop's depth keeps the window.
    ASSERT_TRUE(ChooseListItem(dialog_, kIdAdapterOrModeList, mode32));
    EXPECT_EQ(wizard_->ModeIndex(), mode32);
    EXPECT_EQ(wizard_->Windowed(), 1);
    // With the box off, the first Next goes from the mode list to the last step and the second one
    // finishes.
    ASSERT_TRUE(ClickItem(dialog_, kIdRunBenchmark));
    ASSERT_TRUE(ClickItem(dialog_, kIdNext));
    ASSERT_TRUE(ClickItem(dialog_, kIdNext)); // Finish

    EXPECT_EQ(tool_.dialogResult, 0);
    EXPECT_FALSE(IsDialog(dialog_));
    EXPECT_TRUE(QuitPosted());
    char guid[40];
    // The text form takes 36 characters and its end mark, which 40 bytes hold. The saved value
    // must now be the adapter's own, not the one the test began with.
    FormatGuid(gGfxDevice.GetAdapter(0)->guid, guid, sizeof guid);
    EXPECT_EQ(folder_->Setting("VIDEOGUID"), guid);
    EXPECT_EQ(folder_->Setting("VIDEODRIVER"), "0");
    EXPECT_EQ(folder_->Setting("VIDEOMODE"), std::to_string(mode32));
    EXPECT_EQ(folder_->Setting("WINDOWEDMODE"), "1");
    EXPECT_EQ(folder_->Setting("RUNBENCHMARKS"), "0");
    // Without a benchmark the levels an earlier one recommended stay.
    EXPECT_EQ(folder_->Setting("OBJDETAIL"), "2");
    EXPECT_EQ(folder_->Setting("TEXDETAIL"), "2");
    EXPECT_EQ(folder_->Setting("CPURATING"), std::to_string(gConfig.CpuRating()));
    // No device was made on the adapter, so its memory is unknown: the value measured before stays.
    EXPECT_EQ(folder_->Setting("VIDEORAM"), "64");

    // The report: the three opening lines, then the adapter and its memory.
    const std::string report = folder_->Sysinfo();
    std::istringstream lines(report);
    std::string line;
    std::vector<std::string> labels;
    while (std::getline(lines, line)) {
        // Keeps the label with its colon. For a line without a colon, npos + 1 wraps to 0, which
        // gives an empty label and fails the comparison.
        labels.push_back(line.substr(0, line.find(':') + 1));
    }
    // No triangle rates or recommended levels may appear: no benchmark ran, and no earlier report
    // was there to take them from.
    EXPECT_EQ(labels, (std::vector<std::string>{
                          "CPU Type:", "System RAM:", "OpenGL Version:", "Video Card:", "Video RAM:"}));
    EXPECT_NE(report.find("System RAM: " + std::to_string(gConfig.SystemRam()) + " MB\n"), std::string::npos);
    // The memory measured before, rounded as a benchmark reports it.
    EXPECT_NE(report.find("Video Card: " + Adapter() + "\nVideo RAM: 68 MBytes\n"), std::string::npos);
    // The report grows under this temporary name while the tool is open. Finish gives it its final
    // name at once, without waiting for the wizard's end: the wizard still exists here.
    EXPECT_FALSE(std::filesystem::exists(folder_->Dir().File("sysinfo.txt.tmp")));
}

// What an earlier benchmark left: its report, the levels it recommended and the memory it found.
constexpr const char* kEarlierReport = "CPU Type: Some CPU 2.6 GHz\n"
                                       "System RAM: 8192 MB\n"
                                       "OpenGL Version: 4.5\n"
                                       "Video Card: Some Card\n"
                                       "Video RAM: 260 MBytes\n"
                                       "Full Triangle Rate: 12.3 MTri/sec\n"
                                       "High Triangle Rate: 11.0 MTri/sec\n"
                                       "Medium Triangle Rate: N/A\n"
                                       "Minimum Triangle Rate: N/A\n"
                                       "Recommended Object Detail: Medium \n"
                                       "Recommended Texture Detail: High \n";
// These values agree with the report above and must be changed together with it: 256 MB is
// reported as 260, object level 1 reads Medium and texture level 2 reads High.
const std::map<std::string, std::string> kEarlierSettings = {
    {"VIDEOGUID", kGuid}, {"WINDOWEDMODE", "1"}, {"OBJDETAIL", "1"}, {"TEXDETAIL", "2"}, {"VIDEORAM", "256"}};

// The newline that ends the text adds no empty last line, so the size of the result is the number
// of report lines.
std::vector<std::string> LinesOf(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        lines.push_back(line);
    }
    return lines;
}

TEST_F(WizardTest, AnEarlierBenchmarkIsShownAndKeptByAFinishWithoutOne) {
    Open(kEarlierSettings, kEarlierReport);
    // The rate the run settled on (the last level it measured) and the levels the configuration holds.
    EXPECT_EQ(ItemText(dialog_, kIdRateText), "11.0 MTri / second");
    EXPECT_EQ(ItemText(dialog_, kIdObjectDetailText), "Medium ");
    EXPECT_EQ(ItemText(dialog_, kIdTextureDetailText), "High ");

    // The box is switched off at the adapter step already, so three clicks on Next follow: to the
    // mode list, to the last step, and Finish.
    ASSERT_TRUE(ClickItem(dialog_, kIdRunBenchmark));
    ASSERT_TRUE(ClickItem(dialog_, kIdNext));
    ASSERT_TRUE(ClickItem(dialog_, kIdNext));
    ASSERT_TRUE(ClickItem(dialog_, kIdNext)); // Finish
    ASSERT_EQ(tool_.dialogResult, 0);
    EXPECT_EQ(folder_->Setting("OBJDETAIL"), "1");
    EXPECT_EQ(folder_->Setting("TEXDETAIL"), "2");
    EXPECT_EQ(folder_->Setting("VIDEORAM"), "256");

    const std::vector<std::string> report = LinesOf(folder_->Sysinfo());
    // Four lines written anew (processor, memory, OpenGL, card) and seven carried over from the
    // earlier report.
    ASSERT_EQ(report.size(), 11u) << folder_->Sysinfo();
    EXPECT_EQ(report[0].rfind("CPU Type: ", 0), 0u);
    EXPECT_EQ(report[3], "Video Card: " + Adapter());
    const std::vector<std::string> earlier = LinesOf(kEarlierReport);
    // From the fifth line on, video memory, rates and recommendations must match the earlier
    // report exactly, including the blank that ends each recommendation.
    EXPECT_EQ(std::vector<std::string>(report.begin() + 4, report.end()),
              std::vector<std::string>(earlier.begin() + 4, earlier.end()));
}

// The counterpart of the test above: once a benchmark has run, its figures must replace the
// earlier ones in both the configuration and the report.
TEST_F(WizardTest, ANewBenchmarkReplacesWhatTheEarlierOneMeasured) {
    // 16 MB of video memory starts the run at texture level 1, which keeps it short.
    std::map<std::string, std::string> settings = kEarlierSettings;
    settings["VIDEORAM"] = "16";
    Open(settings, kEarlierReport);
    const int32_t mode32 = FirstModeOfBits(32);
    ASSERT_GE(mode32, 0);
    ASSERT_TRUE(ClickItem(dialog_, kIdNext));
    ASSERT_TRUE(ChooseListItem(dialog_, kIdAdapterOrModeList, mode32));
    ASSERT_TRUE(ClickItem(dialog_, kIdNext));
    // The whole benchmark runs inside this click, so the heading can be checked right after it
    // without waiting.
    ASSERT_TRUE(ClickItem(dialog_, kIdNext)); // Analyze
    // Finding the text at position 0 makes this a check of how the heading starts; what follows is
    // left open.
    ASSERT_EQ(ItemText(dialog_, kIdHeading).rfind("Benchmarks Completed.", 0), 0u)
        << ItemText(dialog_, kIdHeading);
    const uint32_t rate = wizard_->TriangleRate();
    // The earlier report's High rate of 11.0 MTri/sec, in triangles per second. The wizard showed
    // that rate on opening, so another value proves that it was measured now.
    EXPECT_NE(rate, 11000000u);
    ASSERT_TRUE(ClickItem(dialog_, kIdNext)); // Finish
    EXPECT_EQ(folder_->Setting("OBJDETAIL"), std::to_string(wizard_->ObjectDetail()));
    EXPECT_EQ(folder_->Setting("TEXDETAIL"), std::to_string(wizard_->TextureDetail()));

    // One set of rate lines, the new run's.
    const std::string report = folder_->Sysinfo();
    EXPECT_EQ(report.find("Full Triangle Rate: 12.3"), std::string::npos) << report;
    EXPECT_EQ(report.find("High Triangle Rate: 11.0"), std::string::npos) << report;
    size_t rateLines = 0;
    for (const std::string& line : LinesOf(report)) {
        rateLines += line.find(" Triangle Rate: ") != std::string::npos ? 1 : 0;
    }
    // One line for each of the four levels, since a level that was not measured still gets a line.
    // Eight would mean that the earlier run's lines were kept beside the new ones.
    EXPECT_EQ(rateLines, 4u) << report;
    EXPECT_NE(report.find(SystemReport::RateText(rate)), std::string::npos) << report;
}

// The saved configuration asks for a window, so a 0 here can only come from the wizard comparing
// the 16-bit mode with the 32-bit desktop.
TEST_F(WizardTest, AModeOfAnotherDepthThanTheDesktopsIsFullScreen) {
    Open({{"VIDEOGUID", kGuid}, {"WINDOWEDMODE", "1"}});
    const int32_t mode16 = FirstModeOfBits(16);
    ASSERT_GE(mode16, 0);
    ASSERT_TRUE(ClickItem(dialog_, kIdNext));
    ASSERT_TRUE(ChooseListItem(dialog_, kIdAdapterOrModeList, mode16));
    EXPECT_EQ(wizard_->Windowed(), 0);
    ASSERT_TRUE(ClickItem(dialog_, kIdRunBenchmark));
    ASSERT_TRUE(ClickItem(dialog_, kIdNext));
    ASSERT_TRUE(ClickItem(dialog_, kIdNext));
    EXPECT_EQ(folder_->Setting("WINDOWEDMODE"), "0");
    EXPECT_EQ(folder_->Setting("VIDEOMODE"), std::to_string(mode16));
}

// Each way of leaving starts from the mode list, after one step, and must end with the same result
// and an untouched configuration file.
TEST_F(WizardTest, CancelEscapeAndTheCloseButtonWriteNothing) {
    for (int way = 0; way < 3; ++way) {
        Open({{"VIDEOGUID", kGuid}});
        ASSERT_TRUE(ClickItem(dialog_, kIdNext));
        ASSERT_TRUE(way == 0   ? ClickItem(dialog_, kIdCancel)
                    : way == 1 ? PressEscape(dialog_)
                               : CloseDialog(dialog_));
        EXPECT_EQ(tool_.dialogResult, -1) << way;
        EXPECT_FALSE(IsDialog(dialog_)) << way;
        EXPECT_EQ(folder_->Ini(), folder_->IniWritten()) << way;
        // The report keeps what was written so far once the program ends.
        wizard_.reset();
        const std::string report = folder_->Sysinfo();
        // The three opening lines (processor, memory, OpenGL) are written when the wizard opens;
        // the card and its memory are added at Finish.
        EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 3) << way;
        // Open builds a new folder, engine and wizard, so those of this round must be gone first.
        // The test framework calls TearDown once more after the last round, so it must also work
        // when everything is released already.
        TearDown();
    }
}

// Saved positions can outlive the hardware they were chosen on; used unchecked, they would index
// past the ends of the adapter and mode lists.
TEST_F(WizardTest, ASavedAdapterOrModeThatIsGoneFallsBackToTheFirst) {
    Open({{"VIDEOGUID", kGuid}, {"VIDEODRIVER", "7"}, {"VIDEOMODE", "999"}});
    EXPECT_EQ(wizard_->AdapterIndex(), 0);
    EXPECT_EQ(wizard_->ModeIndex(), 0);
    EXPECT_EQ(ListGetSelection(dialog_, kIdAdapterOrModeList), 0);
}

// The order is swap space, OpenGL version, adapter, and the first check that fails is the one
// reported. The rows sit on the limits: 149 MB is refused and 150 passes, OpenGL 3.2 is refused
// and 3.3 passes. An unknown size of 0 passes, so that a machine that gives no figure is not
// turned away.
TEST(WizardRefusalTest, ChecksInOrder) {
    // 64 bits wide so that the products are too: 24576 MB is 25769803776 bytes, which 32 bits
    // cannot hold.
    constexpr uint64_t kMb = 1048576;
    const struct {
        uint64_t pageFile;
        int32_t major;
        int32_t minor;
        int32_t adapters;
        Refusal refusal;
    } cases[] = {
        {149 * kMb, 4, 5, 1, Refusal::kSwapSpace},
        {150 * kMb, 4, 5, 1, Refusal::kNone},
        {0, 4, 5, 1, Refusal::kNone},              // nothing known: passes
        {0x80000000u, 4, 5, 1, Refusal::kNone},    // 2 GB: passes
        {24576 * kMb, 4, 5, 1, Refusal::kNone},    // past 32 bits: passes
        {149 * kMb, 2, 1, 0, Refusal::kSwapSpace}, // the first check wins
        {512 * kMb, 3, 2, 1, Refusal::kOpenGlVersion},
        {512 * kMb, 3, 3, 1, Refusal::kNone},
        {512 * kMb, 0, 0, 0, Refusal::kOpenGlVersion}, // no OpenGL at all
        {512 * kMb, 4, 6, 0, Refusal::kNoAdapter},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CheckMachine(c.pageFile, c.major, c.minor, c.adapters), c.refusal)
            << c.pageFile << " " << c.major << "." << c.minor << " " << c.adapters;
    }
}

TEST(WizardRefusalTest, ARefusedMachineShowsTwoLinesAndOnlyCancel) {
    // No engine started: no OpenGL to report.
    ToolFolder folder(std::map<std::string, std::string>{{"VIDEOGUID", kGuid}});
    // The graphics device is a global, so this makes sure that no engine from another test is left
    // to report an OpenGL version.
    ASSERT_EQ(gGfxDevice.d3d, nullptr);
    ToolState tool;
    // The null engine is what leads to the refusal. The wizard is declared after the folder and
    // the tool state, so it is destroyed before them.
    SetupWizard wizard(nullptr, gConfig, tool);
    DialogHandle dialog = CreateDialog(SetupDialogTemplate(), SetupWizard::SetupDialogProc,
                                       reinterpret_cast<intptr_t>(&wizard));
    ASSERT_NE(dialog, nullptr);
    ShowDialog(dialog, true);
    EXPECT_EQ(wizard.RefusalShown(), Refusal::kOpenGlVersion);
    EXPECT_EQ(ItemText(dialog, kIdRefusalLine1),
              "OpenGL 3.3 or higher required to run Varonda on this computer.");
    EXPECT_TRUE(IsItemVisible(dialog, kIdRefusalLine2));
    for (int32_t hidden : {kIdHeading, kIdAdapterOrModeList, kIdBack, kIdNext, kIdAdvanced}) {
        EXPECT_FALSE(IsItemVisible(dialog, hidden)) << hidden;
    }
    EXPECT_EQ(ItemText(dialog, kIdVersionText), "N/A");
    // With Back and Next hidden, Cancel is the button left to end the dialog, and it gives the
    // same -1 as a cancel on a machine that passed.
    ASSERT_TRUE(ClickItem(dialog, kIdCancel));
    EXPECT_EQ(tool.dialogResult, -1);
    EXPECT_EQ(ReadAll(folder.Dir().File("RuvoGT.ini")), folder.IniWritten());
}

// Width and height are padded to four characters so that the columns line up, and a rate of 0
// leaves the Hz part out. Formats 5 and 6 both read as 16 bit, 7 as 24 and 8 as 32.
TEST(ModeTextTest, ListsSizeDepthAndRate) {
    EXPECT_EQ(ModeText(800, 600, 6, 75), "800  x 600  16 bit 75 Hz");
    EXPECT_EQ(ModeText(1024, 768, 8, 0), "1024 x 768  32 bit");
    EXPECT_EQ(ModeText(640, 480, 5, 60), "640  x 480  16 bit 60 Hz");
    EXPECT_EQ(ModeText(1600, 1200, 7, 0), "1600 x 1200 24 bit");
}

} // namespace

} // namespace setup_wizard_test

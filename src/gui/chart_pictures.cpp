/*
 * Works out lists of coloured lines from numbers and draws them over two kinds of picture.
 * GearChartLines and InputTestLines only do the geometry, from plain coordinates and values, and
 * DrawLines puts their result on the drawing target. Both DrawContents methods need points 0 and 1
 * of their gizmo and draw no lines without them. The test pictures share one static reading, which
 * the first of them drawn in a frame refreshes for the rest.
 */
#include "gui/chart_pictures.h"

#include <algorithm>
#include <cmath>

#include "game/game_clock.h"
#include "game/hwinput.h"
#include "game/plrfile.h"
#include "gui/gizmo_draw.h"
#include "gui/gizmo_man.h"
#include "physics/car/vehicle_setup.h"
#include "vehicle/garage_setup.h"

namespace {

constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kBlue = 0x0000FF;
constexpr uint32_t kBlack = 0x000000;
// 60 / (2 * pi): one radian per second is about 9.55 turns a minute.
constexpr double kRadiansPerSecondToRpm = 9.549296585513721;
constexpr double kMetresPerSecondToKph = 3.6;
constexpr double kMetresPerSecondToMph = 2.236936292054402;

// Draws in list order, so a later line covers an earlier one where they cross. Without a target
// nothing is drawn.
void DrawLines(const std::vector<ChartLine>& lines) {
    Texture* target = gGizmoDraw.GetBBufTexture();
    if (target == nullptr) {
        return;
    }
    for (const ChartLine& line : lines) {
        gGizmoDraw.DrawLine(line.x1, line.y1, line.x2, line.y2, line.colour, target);
    }
}

} // namespace

std::vector<ChartLine> GearChartLines(float x0, float y0, float x1, float y1, double limitRpm,
                                      const std::vector<double>& gearSpeeds) {
    std::vector<ChartLine> lines;
    if (gearSpeeds.empty()) {
        return lines;
    }
    // The axes end at 10000 rpm and a speed of 100. With y0 = 300, y1 = 100 and a limit of 8000
    // rpm, yLimit is 300 - 200 * 0.8 = 140. Nothing is clamped, so a speed above 100 lands beyond
    // x1.
    const auto yLimit = static_cast<float>(y0 + (y1 - y0) * limitRpm * 0.0001);
    const auto xOf = [&](double speed) { return static_cast<float>(x0 + (x1 - x0) * speed * 0.01); };
    float previous = xOf(gearSpeeds[0]);
    lines.push_back({x0, y0, previous, yLimit, kRed});
    for (size_t g = 1; g < gearSpeeds.size(); ++g) {
        const float x = xOf(gearSpeeds[g]);
        // Where this gear's line from the origin passes the previous gear's speed: the revolutions after
        // the change up.
        float dx = 10.0f;
        float dy = 10.0f;
        // At a fixed ratio revolutions grow in proportion to speed, so each gear's line passes
        // through (x0, y0). From an origin at 0, with the previous gear ending at 40, this one at
        // 80 and yLimit 80, the change drops to 80 * 40 / 80 = 40, half the revolutions. The test
        // keeps a gear that maps onto x0 from dividing by zero.
        if (x != x0) {
            dx = previous;
            dy = y0 + (yLimit - y0) * (previous - x0) / (x - x0);
        }
        lines.push_back({previous, yLimit, dx, dy, kRed});
        lines.push_back({dx, dy, x, yLimit, kRed});
        previous = x;
    }
    return lines;
}

int GearRatioChart::DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) {
    // The picture goes first so that the lines lie on top of it. Its result is returned whether or
    // not the chart follows.
    const int drawn = PictureGizmo::DrawContents(outTop, outBottom, outLeft, outRight);
    int x0 = 0;
    int y0 = 0;
    int x1 = 0;
    int y1 = 0;
    if (!GetPoint(0, x0, y0) || !GetPoint(1, x1, y1)) {
        return drawn;
    }
    const VehicleSetup& setup = gGarageSetup;
    const double rpm = setup.general[GeneralSetting::RevLimit].Value() * kRadiansPerSecondToRpm;
    // The unit changes the chart's shape and not just its labels, as the width stands for 100 of
    // either: 20 m/s is plotted at 72 in km/h and at about 45 in mph.
    const double unit = gPlayerFile.speedUnits.value != 0 ? kMetresPerSecondToKph : kMetresPerSecondToMph;
    const SetupDisplayContext context = GarageDisplayContext();
    std::vector<double> speeds;
    for (int g = 0; g < setup.CountForwardGears(); ++g) {
        speeds.push_back(setup.GetGearSpeed(g, context) * unit);
    }
    DrawLines(GearChartLines(static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1),
                             static_cast<float>(y1), rpm, speeds));
    return drawn;
}

std::vector<ChartLine> InputTestLines(TestInput input, float value, int ax, int ay, int bx, int by) {
    const int x0 = std::min(ax, bx);
    const int x1 = std::max(ax, bx);
    const int y0 = std::min(ay, by);
    const int y1 = std::max(ay, by);
    const auto f = [](int v) { return static_cast<float>(v); };
    std::vector<ChartLine> lines = {
        {f(x0), f(y0), f(x1), f(y0), kBlack},
        {f(x1), f(y0), f(x1), f(y1), kBlack},
        {f(x1), f(y1), f(x0), f(y1), kBlack},
        {f(x0), f(y1), f(x0), f(y0), kBlack},
    };
    if (input != TestInput::kSteering) {
        // The bar stays inside the frame's top and bottom lines. With y0 = 10 and y1 = 111 the
        // height is 100, so a value of 0.5 fills 50 rows, 61 to 110. A value of 0 starts the loop
        // at y1 and adds none.
        const int height = y1 - y0 - 1;
        const int rows =
            static_cast<int>(std::lround(std::clamp(value, 0.0f, 1.0f) * static_cast<float>(height)));
        for (int y = y1 - rows; y <= y1 - 1; ++y) {
            lines.push_back({f(x0 + 1), f(y), f(x1 - 1), f(y), kRed});
        }
        return lines;
    }
    const int centre = (x0 + x1) / 2;
    lines.push_back({f(centre), f(y0 + 1), f(centre), f(y1 - 1), kBlue});
    const float turn = std::clamp(value, -1.0f, 1.0f);
    // Each side has its own reach, since the integer centre need not split the inside evenly. With
    // x0 = 0 and x1 = 101 the centre is 50, with 50 columns to its right and 49 to its left; full
    // lock then ends at 100 or at 1, just inside the frame.
    const int reach = turn >= 0.0f ? x1 - 1 - centre : centre - (x0 + 1);
    const int length = static_cast<int>(std::lround(std::fabs(turn) * static_cast<float>(reach)));
    // At length 0 the line would run from beside the centre back onto it and paint over the blue
    // line, so it is skipped.
    if (length > 0) {
        const int from = turn > 0.0f ? centre + 1 : centre - 1;
        const int to = turn > 0.0f ? centre + length : centre - length;
        for (int y = y0 + 1; y <= y1 - 1; ++y) {
            lines.push_back({f(from), f(y), f(to), f(y), kRed});
        }
    }
    return lines;
}

InputTestPicture::Reading InputTestPicture::reading;

float InputTestPicture::Value() const {
    switch (input) {
    case TestInput::kSteering:
        return reading.steering;
    case TestInput::kThrottle:
        return reading.throttle;
    case TestInput::kBrake:
        return reading.brake;
    case TestInput::kClutch:
        return reading.clutch;
    }
    return 0.0f;
}

// Reports the gizmo's whole rectangle as drawn and does not call the base class, unlike the gear
// chart.
int InputTestPicture::DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) {
    outTop = top;
    outBottom = bottom;
    outLeft = left;
    outRight = right;
    int ax = 0;
    int ay = 0;
    int bx = 0;
    int by = 0;
    if (!GetPoint(0, ax, ay) || !GetPoint(1, bx, by)) {
        return 0;
    }
    // Once a frame, in a session's frames and the menus' alike: the four pictures share one reading.
    if (reading.frame != gClock.frameCount || reading.runTime != gClock.runTime) {
        reading.frame = gClock.frameCount;
        reading.runTime = gClock.runTime;
        // The controls are updated before the inputs are taken from them. The handbrake and gear
        // come with the same call but no test picture shows them, so they stay local.
        gHWInput.UpdateControls();
        float handbrake = 0.0f;
        int32_t gear = 0;
        gHWInput.GetDrivingInputs(static_cast<float>(gClock.frameTime), reading.steering, reading.throttle,
                                  reading.brake, handbrake, reading.clutch, gear);
    }
    DrawLines(InputTestLines(input, Value(), ax, ay, bx, by));
    return 0;
}

int InputTestPicture::SyncWithData() {
    PictureGizmo::SyncWithData();
    Invalidate(true);
    return 0;
}

void InputTestPicture::OnPageEnter() {
    gHWInput.ApplyAxisSettings();
    gHWInput.SetControlModes();
    gHWInput.SetKeyModes();
}

void InputTestPicture::OnPageLeave() {
    if (manager != nullptr) {
        manager->SetupKeyRepeat();
    }
}

// The index also picks the input a test picture shows: 153 steering, 154 throttle, 155 brake and
// 156 clutch, in the order of TestInput.
Gizmo* BuildChartPictureGizmo(int index) {
    if (index == GearRatioChart::kIndex) {
        return new GearRatioChart(index);
    }
    if (index >= InputTestPicture::kFirst && index <= InputTestPicture::kLast) {
        return new InputTestPicture(index);
    }
    return nullptr;
}

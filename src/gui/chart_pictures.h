#pragma once

#include <vector>

#include "gui/app_gizmo_catalogue.h"
#include "gui/button_gizmo.h"

// Pictures the game draws over with lines inside the rectangle of the gizmo's points 0 and 1: the garage's
// chart of the gear ratios and the controller test's bars of the live steering and pedals.

// One line to draw, end points included, colour 0xRRGGBB.
struct ChartLine {
    float x1;
    float y1;
    float x2;
    float y2;
    uint32_t colour;
    bool operator==(const ChartLine&) const = default;
};

// The saw-tooth of engine speed over road speed through the gears. (x0, y0) is speed 0 at no revolutions;
// (x1, y1) marks a speed of 100 across and 10000 rpm up; speeds are each gear's at the rev limit, in the
// player's unit. No gears: no lines.
std::vector<ChartLine> GearChartLines(float x0, float y0, float x1, float y1, double limitRpm,
                                      const std::vector<double>& gearSpeeds);

// The garage's gear chart (type 133): the picture, then the chart of the garage setup.
class GearRatioChart : public PictureGizmo, public AppCatalogued {
public:
    static constexpr int kIndex = 133;
    explicit GearRatioChart(int index) : AppCatalogued(index) {}
    int DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) override;
};

// The controller test's input shown by a picture.
enum class TestInput { kSteering, kThrottle, kBrake, kClutch };

// A frame in black round the rectangle (corners in any order), then for a pedal a red bar rising from the
// bottom by its value (0 to 1), for the steering a blue centre line and a red bar from it towards the side
// the value (-1 to 1) turns to.
std::vector<ChartLine> InputTestLines(TestInput input, float value, int ax, int ay, int bx, int by);

// The controller-test pictures (types 153 to 156): the input as the game reads it, once a frame.
class InputTestPicture : public PictureGizmo, public AppCatalogued {
public:
    static constexpr int kFirst = 153;
    static constexpr int kLast = 156;
    explicit InputTestPicture(int index)
        : AppCatalogued(index), input(static_cast<TestInput>(index - kFirst)) {}
    int DrawContents(int& outTop, int& outBottom, int& outLeft, int& outRight) override;
    // The controls are read as the picture draws, and the menus draw only what is marked: the picture is
    // marked every frame so that it follows the controls held.
    int SyncWithData() override;
    // The game's handling of the axes and keys, so the test shows what driving would read.
    void OnPageEnter() override;
    void OnPageLeave() override;

    // The inputs every test picture shows: read once a frame by the first picture drawn in it.
    struct Reading {
        float steering = 0.0f;
        float throttle = 0.0f;
        float brake = 0.0f;
        float clutch = 0.0f;
        int frame = -1;
        // The run time read with it: the menus' frames advance it, not the session's frame count.
        double runTime = -1.0;
    };
    static Reading reading;
    float Value() const;

    TestInput input;
};

// The catalogue's builder for the types above; null for any other index.
Gizmo* BuildChartPictureGizmo(int index);

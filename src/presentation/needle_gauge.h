#pragma once

#include <cstdint>

struct Bitmap2D;
struct Polygon2D;
struct Texture;

// One needle instrument of a cockpit: a dial picture and a needle picture, each with a polygon, drawn into
// the dial's texture of the cockpit model. The needle picture stands upright with its pivot at its centre
// (tip at the top); it turns about the dial's centre from the start angle (value at the bottom of the
// range) to the end angle (top of the range). Angles are degrees, counter-clockwise from pointing right
// as the picture is seen. Main thread only.
class NeedleGauge {
public:
    NeedleGauge() = default;
    ~NeedleGauge();
    NeedleGauge(const NeedleGauge&) = delete;
    NeedleGauge& operator=(const NeedleGauge&) = delete;

    // Frees the gauge, then loads the dial and needle pictures (found in the engine's search order, so the
    // caller opens the archives that hold them); the dial polygon covers width x height pixels of the
    // target, the needle polygon is the needle picture's size times needleScale, centred on the dial's
    // centre. 0, or 1 when a picture or a polygon cannot be made (the gauge is then free).
    int Load(const char* dialFile, const char* needleFile, int32_t width, int32_t height, float needleScale,
             float startAngle, float endAngle);
    // The reading held to [min, max]: the range becomes max - min and the value its distance from min.
    void SetValue(double reading, double min, double max);
    // The needle's angle for the value: the start angle less the share of the range times the sweep (start
    // - end when start > end, else the way round past 0).
    double NeedleAngle() const;
    // The dial, then the needle at its angle, into the target (the screen when null). 0, or -1 when the
    // gauge is not loaded or the device refused.
    int Draw(Texture* target);
    void Free();
    bool Loaded() const { return dialPolygon_ != nullptr && needlePolygon_ != nullptr; }

    float centreX = 0.0f; // pixels of the target
    float centreY = 0.0f;
    float needleWidth = 0.0f; // pixels
    float needleHeight = 0.0f;
    float startAngle = 0.0f; // degrees
    float endAngle = 0.0f;
    double value = 0.0;
    double range = 1.0;

private:
    // Places the needle's four corners round the centre at the angle.
    void PlaceNeedle(double degrees);

    Bitmap2D* dial_ = nullptr; // owned
    Bitmap2D* needle_ = nullptr;
    Polygon2D* dialPolygon_ = nullptr; // owned (Polygon2D::Destroy)
    Polygon2D* needlePolygon_ = nullptr;
};

/*
 * Draws a needle instrument as two textured quads, a fixed dial and a needle turned about the
 * dial's centre. Load makes the pictures and polygons and sets the geometry. SetValue then stores
 * a reading as a distance within a range, and Draw turns that share into an angle, moves the
 * needle's corners and draws both quads. Load and the destructor both go through Free, so a gauge
 * can be loaded again without being freed first.
 */
#include "presentation/needle_gauge.h"

#include <algorithm>
#include <cmath>

#include "engine/bitmap2d.h"
#include "engine/engine_error.h"
#include "engine/polygon2d.h"
#include "engine/texture.h"

namespace {

// The pictures load as the screen panels' do: at full resolution, magenta keyed out, in system memory;
// their polygons are textured fans blended through the key.
constexpr uint32_t kBitmapLoadFlags = 2052;
constexpr uint32_t kPolygonStyle1 = 32;
constexpr uint32_t kGaugePolygonStyle2 = 192;
constexpr int32_t kPolygonFormat = 2;
constexpr uint32_t kGaugeWhite = 0xFFFFFFFF;
constexpr double kGaugeRadiansPerDegree = 0.01745433;

// The caller owns the returned bitmap and releases it with FreePicture. A null name or a failed
// load gives null, with nothing left allocated.
Bitmap2D* LoadGaugePicture(const char* file) {
    auto* bitmap = new Bitmap2D;
    bitmap->flags |= Bitmap2D::kFlagFullResolution;
    if (file == nullptr || bitmap->Load(file, 0, kBitmapLoadFlags) != kEngineOk) {
        delete bitmap;
        return nullptr;
    }
    return bitmap;
}

// Takes the pointer by reference and nulls it, so a second Free does nothing.
void FreePicture(Bitmap2D*& bitmap) {
    if (bitmap != nullptr) {
        bitmap->Unload();
        delete bitmap;
        bitmap = nullptr;
    }
}

} // namespace

NeedleGauge::~NeedleGauge() {
    Free();
}

int NeedleGauge::Load(const char* dialFile, const char* needleFile, int32_t width, int32_t height,
                      float needleScale, float start, float end) {
    Free();
    dial_ = LoadGaugePicture(dialFile);
    needle_ = LoadGaugePicture(needleFile);
    // One of the two may have loaded while the other failed; Free copes with that mix, so a failed
    // Load leaves nothing behind.
    if (dial_ == nullptr || needle_ == nullptr || dial_->texture == nullptr || needle_->texture == nullptr) {
        Free();
        return 1;
    }
    Polygon2D::Create(&dialPolygon_, kPolygonFormat, dial_, kPolygonStyle1, kGaugePolygonStyle2);
    Polygon2D::Create(&needlePolygon_, kPolygonFormat, needle_, kPolygonStyle1, kGaugePolygonStyle2);
    if (dialPolygon_ == nullptr || needlePolygon_ == nullptr) {
        Free();
        return 1;
    }
    const auto w = static_cast<float>(width);
    const auto h = static_cast<float>(height);
    dialPolygon_->SetVertex(0, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, kGaugeWhite);
    dialPolygon_->SetVertex(1, 0.0f, h, 0.0f, 0.0f, 1.0f, kGaugeWhite);
    dialPolygon_->SetVertex(2, w, h, 0.0f, 1.0f, 1.0f, kGaugeWhite);
    dialPolygon_->SetVertex(3, w, 0.0f, 0.0f, 1.0f, 0.0f, kGaugeWhite);
    centreX = w * 0.5f;
    centreY = h * 0.5f;
    needleWidth = static_cast<float>(needle_->texture->width) * needleScale;
    needleHeight = static_cast<float>(needle_->texture->height) * needleScale;
    startAngle = start;
    endAngle = end;
    value = 0.0;
    range = 1.0;
    PlaceNeedle(startAngle);
    return 0;
}

void NeedleGauge::SetValue(double reading, double min, double max) {
    // A NaN or infinite reading rests the needle at min. min must not exceed max, as std::clamp
    // requires.
    const double held = std::isfinite(reading) ? std::clamp(reading, min, max) : min;
    range = max - min;
    value = held - min;
}

double NeedleGauge::NeedleAngle() const {
    const double start = startAngle;
    const double end = endAngle;
    // The needle turns clockwise as the value grows. From 225 to -45 the sweep is 270, so half the
    // range gives 225 - 135 = 90, straight up. From 90 to 180 the sweep is 360 - 90 = 270, the
    // long way round past 0.
    const double sweep = start > end ? start - end : 360.0 - (end - start);
    // An empty range would divide by zero, so it leaves the needle at the start angle.
    const double share = range > 0.0 ? value / range : 0.0;
    return start - share * sweep;
}

void NeedleGauge::PlaceNeedle(double degrees) {
    const double w = needleWidth;
    const double h = needleHeight;
    const double r = 0.5 * std::sqrt(w * w + h * h);
    if (!(r > 0.0)) {
        return;
    }
    // The corners lie on the circle through the picture's corners: the tip's two either side of the
    // needle's direction, the tail's two opposite. The picture is seen with y down, the angles with y up.
    const double a = degrees * kGaugeRadiansPerDegree;
    // Half the angle the needle's top edge spans from the centre. A 30 x 40 picture has r = 25 and
    // off = asin(0.6), about 36.9 degrees; at 90 degrees corner 0 falls 15 left of the centre and
    // 20 above it.
    const double off = std::asin(std::min(1.0, 0.5 * w / r));
    const double pi = 180.0 * kGaugeRadiansPerDegree;
    const double corners[4] = {a + off, a + pi - off, a + pi + off, a - off};
    const float uv[4][2] = {{0.0f, 0.0f}, {0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}};
    for (int32_t i = 0; i < 4; ++i) {
        const auto x = static_cast<float>(centreX + r * std::cos(corners[i]));
        const auto y = static_cast<float>(centreY - r * std::sin(corners[i]));
        needlePolygon_->SetVertex(i, x, y, 0.0f, uv[i][0], uv[i][1], kGaugeWhite);
    }
}

int NeedleGauge::Draw(Texture* target) {
    if (!Loaded()) {
        return -1;
    }
    PlaceNeedle(NeedleAngle());
    // Both draws run before either result is tested, so a refused dial does not skip the needle.
    const int dial = dialPolygon_->Draw(target);
    const int needle = needlePolygon_->Draw(target);
    return dial == kEngineOk && needle == kEngineOk ? 0 : -1;
}

void NeedleGauge::Free() {
    // The polygons go before the pictures they were made from.
    if (dialPolygon_ != nullptr) {
        Polygon2D::Destroy(dialPolygon_);
        dialPolygon_ = nullptr;
    }
    if (needlePolygon_ != nullptr) {
        Polygon2D::Destroy(needlePolygon_);
        needlePolygon_ = nullptr;
    }
    FreePicture(dial_);
    FreePicture(needle_);
    centreX = 0.0f;
    centreY = 0.0f;
    needleWidth = 0.0f;
    needleHeight = 0.0f;
    startAngle = 0.0f;
    endAngle = 0.0f;
    value = 0.0;
    range = 1.0;
}

/*
 * Writes one view as a text block of KEY=VALUE lines, indented so that blocks can nest. Viewport
 * pixels become fractions of the screen and the field of view becomes degrees before printing.
 * Both pointers are checked before the first write, and the result is taken from the stream's
 * error flag at the end.
 */
#include <algorithm>
#include <string>

#include "engine/engine_error.h"
#include "engine/gfx_device.h"
#include "engine/scn_reader.h"
#include "engine/view.h"

namespace {

constexpr int32_t kMaxIndent = 252;
constexpr double kRadiansToDegrees = 57.29578;

} // namespace

int SceneReader::WriteView(const View* view, std::FILE* out, int32_t indent) {
    if (view == nullptr || out == nullptr) {
        return kEngineError;
    }
    // Out-of-range indents are clamped, not refused: -4 gives no padding and 300 gives 252 blanks.
    const std::string pad(static_cast<size_t>(std::clamp(indent, 0, kMaxIndent)), ' ');
    const char* p = pad.c_str();
    // The viewport as fractions of the screen, as the reader takes SIZE and CENTER back; without a screen
    // size the pixels stand as they are.
    const double screenWidth = gGfxDevice.screenWidth > 0 ? gGfxDevice.screenWidth : 1.0;
    const double screenHeight = gGfxDevice.screenHeight > 0 ? gGfxDevice.screenHeight : 1.0;
    const double width = view->viewportWidth / screenWidth;
    const double height = view->viewportHeight / screenHeight;
    // Corner plus half the size: x 160 and width 320 on a 640 pixel screen give (160 + 160) / 640
    // = 0.5.
    const double centreX = (view->viewportX + view->viewportWidth / 2.0) / screenWidth;
    const double centreY = (view->viewportY + view->viewportHeight / 2.0) / screenHeight;
    std::fprintf(out, "%sView=%s\n", p, view->name);
    std::fprintf(out, "%s{\n", p);
    std::fprintf(out, (view->flags & View::kFlagClear) != 0 ? "%s  Clear=True\n" : "%s  Clear=False\n", p);
    std::fprintf(out, "%s  Color=(%d, %d, %d)\n", p, static_cast<int>((view->clearColor >> 16) & 0xFF),
                 static_cast<int>((view->clearColor >> 8) & 0xFF), static_cast<int>(view->clearColor & 0xFF));
    std::fprintf(out, "%s  Size=(%.3f, %.3f) Center=(%.3f, %.3f)\n", p, width, height, centreX, centreY);
    std::fprintf(out, "%s  Pos=(%.3f, %.3f, %.3f)\n", p, static_cast<double>(view->position[0]),
                 static_cast<double>(view->position[1]), static_cast<double>(view->position[2]));
    std::fprintf(out, "%s  Dir=(%.3f, %.3f, %.3f)\n", p, static_cast<double>(view->angles[0]),
                 static_cast<double>(view->angles[1]), static_cast<double>(view->angles[2]));
    std::fprintf(out, "%s  FOV=(%.3f, %.3f)\n", p, view->fovHorizontal * kRadiansToDegrees,
                 view->fovVertical * kRadiansToDegrees);
    std::fprintf(out, "%s  ClipPlanes=(%.3f, %.3f)\n", p, static_cast<double>(view->nearClip),
                 static_cast<double>(view->farClip));
    std::fprintf(out, "%s}\n", p);
    // The error flag is sticky, so one check covers all the prints above; an error left on the
    // stream before the call fails here too.
    return std::ferror(out) == 0 ? kEngineOk : kEngineError;
}

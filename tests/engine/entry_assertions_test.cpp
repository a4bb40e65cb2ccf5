// Passing an index or handle that cannot be valid is a programmer error: the engine's entry points stop the
// program in the dev and test builds instead of reading or writing outside their tables.

#include <gtest/gtest.h>

#include <functional>

#include "engine/engine.h"
#include "engine/font.h"
#include "engine/gfx_device.h"
#include "engine/mas_archive.h"
#include "engine/perf_timer.h"
#include "engine/render_state_cache.h"

#ifndef NDEBUG
namespace {

TEST(EngineEntryAssertionTest, IndicesOutsideTheirTablesStopTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* what;
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {"glyph past the page", [] { Font().GetGlyph(Font::kGlyphCount); }, "glyph index out of range"},
        {"negative glyph", [] { Font().GetGlyph(-1); }, "glyph index out of range"},
        {"timer record", [] { TimerTable().Record(TimerTable::kRecordCount); }, "timer record out of range"},
        {"search path", [] { SearchPathTable().Entry(-1); }, "search path entry out of range"},
        {"entry of an empty archive", [] { MasArchive().Entry(0); }, "archive entry out of range"},
        {"stage state", [] { GfxDevice().SendStageState(GfxDevice::kStageCacheCount, {}, 0); },
         "texture stage out of range"},
        {"stage texture", [] { GfxDevice().SendTexture(-1, nullptr); }, "texture stage out of range"},
        {"stage cache", [] { RenderStateCache().Init(GfxDevice::kStageCacheCount); },
         "texture stage out of range"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_DEATH(c.call(), c.message);
    }
}

} // namespace
#endif

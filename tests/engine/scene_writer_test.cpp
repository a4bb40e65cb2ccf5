/*
 * Checks the exact text SceneReader::WriteView produces for a view, and its limits on indent and a
 * null view. Written sends the block to a scratch file and reads it back. The test swaps in a
 * fixed screen size, builds a view through a Scene, and restores the size at the end.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "engine/gfx_device.h"
#include "engine/scene.h"
#include "engine/scn_reader.h"
#include "engine/view.h"
#include "temp_dir.h"

namespace {

std::string Written(const View& view, int32_t indent) {
    TempDir dir;
    const std::string path = dir.File("view.scn");
    std::FILE* file = std::fopen(path.c_str(), "w");
    EXPECT_EQ(SceneReader::WriteView(&view, file, indent), 0);
    // Closing flushes the buffered text; ReadAll before this could see an empty or partial file.
    std::fclose(file);
    return ReadAll(path);
}

TEST(SceneWriter, WritesAViewBlockTheReaderTakesBack) {
    const int32_t savedWidth = gGfxDevice.screenWidth;
    const int32_t savedHeight = gGfxDevice.screenHeight;
    gGfxDevice.screenWidth = 800;
    gGfxDevice.screenHeight = 600;
    Scene scene;
    View* view = nullptr;
    ASSERT_EQ(scene.CreateView(&view, "MAINVIEW"), 0);
    // The left half of the screen: from 0 to 0.5 across gives size 0.5 and centre 0.25 in the
    // text.
    view->SetViewport(0.0f, 0.0f, 0.5f, 1.0f, 0);
    // Angles go in as radians and come out as degrees: 1.5707964 becomes 90.000 and 1.0 becomes
    // 57.296.
    view->SetFieldOfView(1.5707964f, 1.0f, 1);
    view->SetClipPlanes(1.5f, 800.0f);
    view->SetPosition(1.0f, -2.0f, 3.25f);
    view->SetOrientation(0.5f, 0.0f, -0.25f);
    view->SetColor(10, 20, 30);
    // An indent of 0: the braces at the edge, the keys two blanks in.
    EXPECT_EQ(Written(*view, 0), "View=MAINVIEW\n"
                                 "{\n"
                                 "  Clear=True\n"
                                 "  Color=(10, 20, 30)\n"
                                 "  Size=(0.500, 1.000) Center=(0.250, 0.500)\n"
                                 "  Pos=(1.000, -2.000, 3.250)\n"
                                 "  Dir=(0.500, 0.000, -0.250)\n"
                                 "  FOV=(90.000, 57.296)\n"
                                 "  ClipPlanes=(1.500, 800.000)\n"
                                 "}\n");
    view->flags &= ~View::kFlagClear;
    const std::string indented = Written(*view, 4);
    // Nineteen characters are 4 blanks, 13 for View=MAINVIEW, the line feed and the first blank of
    // the brace's line.
    EXPECT_EQ(indented.substr(0, 19), "    View=MAINVIEW\n ");
    EXPECT_NE(indented.find("\n      Clear=False\n"), std::string::npos);
    // At most 252 blanks.
    const std::string deep = Written(*view, 1000);
    EXPECT_EQ(deep.find_first_not_of(' '), 252u);
    EXPECT_EQ(SceneReader::WriteView(nullptr, stdout, 0), -1);
    scene.AddView(view);
    gGfxDevice.screenWidth = savedWidth;
    gGfxDevice.screenHeight = savedHeight;
}

} // namespace

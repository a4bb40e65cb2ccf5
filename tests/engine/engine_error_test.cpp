/*
 * Checks the engine's global error record: a message can be set, copied out and cleared, and long
 * texts are cut with their terminator kept.
 */
#include "engine/engine_error.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>

TEST(EngineError, TextIsSetCopiedAndCleared) {
    SetEngineErrorText("Error creating DirectDraw primary device");
    char copy[256];
    CopyEngineErrorText(copy, sizeof copy);
    EXPECT_STREQ(copy, "Error creating DirectDraw primary device");
    EXPECT_EQ(gEngineError.code, 0);

    SetEngineErrorText(nullptr);
    // A null text leaves the previous message in place.
    EXPECT_STREQ(gEngineError.text, "Error creating DirectDraw primary device");
    CopyEngineErrorText(nullptr, 256);
    CopyEngineErrorText(copy, 0);

    ClearEngineErrorText();
    // The fill makes the empty result prove that the copy wrote a terminator.
    std::memset(copy, 'x', sizeof copy);
    CopyEngineErrorText(copy, sizeof copy);
    EXPECT_STREQ(copy, "");
}

TEST(EngineError, LongTextsAreCutToTheirBuffers) {
    const std::string longText(600, 'e');
    SetEngineErrorText(longText.c_str());
    EXPECT_EQ(std::strlen(gEngineError.text), 263u);

    char copy[256];
    std::memset(copy, 'x', sizeof copy);
    CopyEngineErrorText(copy, sizeof copy);
    EXPECT_EQ(std::strlen(copy), 255u);

    // A message made from the record itself.
    SetEngineErrorText(gEngineError.text + 200);
    // 263 characters less the 200 skipped leave 63, although source and destination overlap.
    EXPECT_EQ(std::strlen(gEngineError.text), 63u);
    ClearEngineErrorText();
}

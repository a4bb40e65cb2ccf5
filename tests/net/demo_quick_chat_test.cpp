#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "lib/images.h"
#include "lib/quick_chat.h"
#include "net/NetComm.h"

namespace {

namespace fs = std::filesystem;

// The demo's save folder ships the quick chat lines that every new profile gets a copy of: the committed
// file is what makequickchat makes, and the game reads all ten lines from it, in key order, each short enough
// to go out whole as a chat line.
TEST(DemoQuickChatTest, TheDemoShipsTenQuickChatLinesTheGameReads) {
    const fs::path file = fs::path(VARONDA_DEMO_DIR) / "SAVE" / tools::kQuickChatName;
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(tools::ReadFileBytes(file.string(), bytes)) << "run makequickchat " << file.parent_path();
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), tools::BuildQuickChatText())
        << "run makequickchat " << file.parent_path();

    auto reader = std::make_unique<NetComm>();
    ASSERT_TRUE(reader->LoadQuickChat(file.string().c_str()));
    ASSERT_EQ(reader->QuickChatCount(), NetComm::kQuickChatCount);
    EXPECT_STREQ(reader->QuickChat(0), "Hello everyone!");
    EXPECT_STREQ(reader->QuickChat(9), "See you next time.");
    for (int i = 0; i < reader->QuickChatCount(); ++i) {
        const size_t length = std::strlen(reader->QuickChat(i));
        EXPECT_GT(length, 0u) << i;
        EXPECT_LT(length, static_cast<size_t>(NetComm::kChatLineSize)) << reader->QuickChat(i);
    }
}

} // namespace

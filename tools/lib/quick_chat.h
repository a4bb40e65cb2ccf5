#pragma once

#include <string>

// The demo content's quick chat lines: "quickChatText.txt" in the save folder, which the game copies into the
// folder of every new profile and a player sends with Ctrl+1 .. Ctrl+0 during a network game. Ten lines in
// the settings format, "autochat_01" to "autochat_10", each a short plain text a driver says in a race.
namespace tools {

// The file name in the save folder.
constexpr const char* kQuickChatName = "quickChatText.txt";

// The file's text.
std::string BuildQuickChatText();

// Writes the file into folder (which must exist). False with the reason in error.
bool WriteQuickChatText(const std::string& folder, std::string* error = nullptr);

} // namespace tools

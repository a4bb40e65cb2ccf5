/*
 * Turns a trace log into the ordered list of phases it entered, and builds the list a run should
 * produce, both in the same "Entered Class::Phase()" form so that they can be compared line by
 * line. The AppendGame functions each add one phase's block to the end of the caller's list, so
 * the order in which they are called is the order of phases expected. ExpectedSkipOptionsRun
 * chains them into a whole run, and JoinLines turns a list into text for comparing or printing.
 */
#pragma once

#include <sstream>
#include <string>
#include <vector>

// The phase lines ("Entered Class::Phase()") of a trace log, in order, without their source prefix.
inline std::vector<std::string> EnteredLines(const std::string& trace) {
    std::vector<std::string> lines;
    std::istringstream in(trace);
    std::string line;
    while (std::getline(in, line)) {
        const size_t at = line.find(": Entered ");
        if (at != std::string::npos) {
            // Skips only the colon and blank, so "x: Entered Game::Init()" gives "Entered
            // Game::Init()". Whatever follows on the line is kept and counts in a comparison.
            lines.push_back(line.substr(at + 2));
        }
    }
    return lines;
}

inline void AppendEntered(std::vector<std::string>& lines, std::initializer_list<const char*> phases) {
    // The names come without parentheses, which are added here: "Game::Init" becomes "Entered
    // Game::Init()".
    for (const char* phase : phases) {
        lines.push_back(std::string("Entered ") + phase + "()");
    }
}

// What each phase of the phase machine traces, in the order its managers run.
inline void AppendGameEnter(std::vector<std::string>& lines) {
    AppendEntered(lines, {"Game::Enter", "OSMan::Enter", "VidMan::Enter", "SpecialFX::Enter", "DynMan::Enter",
                          "PlayerFile::Enter", "Sound::Enter", "HWInput::Enter", "OnScreen::Enter",
                          "NetComm::Enter"});
}

// A Setup that starts a session; quitting stops after Options::Setup.
inline void AppendGameSetup(std::vector<std::string>& lines, bool startsSession) {
    AppendEntered(lines, {"Game::Setup", "HWInput::Setup", "ReplayController::Setup", "Options::Setup"});
    // The first four lines are expected either way; a session adds eight more, twelve in all.
    if (startsSession) {
        AppendEntered(lines, {"SpecialFX::Setup", "Steward::Setup", "DynMan::Setup", "Sound::Setup",
                              "OnScreen::Setup", "VidMan::Setup", "PlayerFile::Setup", "NetComm::Setup"});
    }
}

inline void AppendGameInit(std::vector<std::string>& lines) {
    AppendEntered(lines, {"Game::Init", "ReplayController::Init", "VidMan::Init", "SearchGrid::Init",
                          "Weather::Init", "AIDatabase::Init", "Steward::Init", "HWInput::Init",
                          "SpecialFX::Init", "DynMan::Init", "CamMan::Init", "Sound::Init", "Render::Init",
                          "PitStopManager::Init", "OnScreen::Init", "NetComm::Init"});
}

inline void AppendGameRestart(std::vector<std::string>& lines) {
    // The order is this phase's own: NetComm comes second here but last in Init and Post, so a
    // block can't be derived from another.
    AppendEntered(lines, {"Game::Restart", "NetComm::Restart", "Sound::Restart", "PitStopManager::Restart",
                          "Options::Restart", "Steward::Restart", "Weather::Restart", "AIDatabase::Restart",
                          "SpecialFX::Restart", "HWInput::Restart", "DynMan::Restart", "CamMan::Restart",
                          "Render::Restart", "OnScreen::Restart", "ReplayController::Restart",
                          "VidMan::Restart", "PlayerFile::Restart"});
}

inline void AppendGamePost(std::vector<std::string>& lines) {
    AppendEntered(lines, {"Game::Post", "ReplayController::Post", "Sound::Post", "Weather::Post",
                          "SpecialFX::Post", "AIDatabase::Post", "Options::Post", "Steward::Post",
                          "HWInput::Post", "DynMan::Post", "CamMan::Post", "Render::Post", "OnScreen::Post",
                          "VidMan::Post", "PlayerFile::Post", "NetComm::Post"});
}

inline void AppendGameExit(std::vector<std::string>& lines) {
    // Not the reverse of Enter: PlayerFile has an Enter line but no Exit line, and
    // ReplayController the other way round.
    AppendEntered(lines, {"Game::Exit", "Sound::Exit", "SpecialFX::Exit", "HWInput::Exit", "DynMan::Exit",
                          "ReplayController::Exit", "OnScreen::Exit", "VidMan::Exit", "NetComm::Exit",
                          "OSMan::Exit"});
}

// One skip-options run: a session of restarts + 1 Restart/Run passes, then the quit.
inline std::vector<std::string> ExpectedSkipOptionsRun(int restarts) {
    std::vector<std::string> lines;
    AppendGameEnter(lines);
    AppendGameSetup(lines, true);
    AppendGameInit(lines);
    // The first pass is not counted as a restart: 0 gives one Restart block, 2 gives three. Init
    // and Post stay outside the loop, as they are expected once per session.
    for (int i = 0; i <= restarts; ++i) {
        AppendGameRestart(lines);
    }
    AppendGamePost(lines);
    // After Post the machine goes through Setup again, this time without a session, and then
    // exits.
    AppendGameSetup(lines, false);
    AppendGameExit(lines);
    return lines;
}

// Both lists joined one line each, so that a failure shows the whole difference.
inline std::string JoinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        // The last line gets its line break too; an empty list gives an empty text.
        text += line;
        text += '\n';
    }
    return text;
}

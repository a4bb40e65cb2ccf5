#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The commentary's speech content: the texts of the two speakers' banks (main banks: one entry per phrase
// variant, in the order of the game's group tables; stitch banks: the number words at the entries the game
// stitches them from), the sound bank file (.sdt) they are packed into, and the voices that speak them.
namespace speech_banks {

// One sound of a bank: 16-bit mono PCM at the rate.
struct BankSound {
    uint32_t rate = 22050;
    std::vector<int16_t> samples;
};

// Speakers: 0 the pit-wall radio, 1 the TV commentator.
constexpr int kPitWall = 0;
constexpr int kTv = 1;

// The main-bank layout the game compiles in: per speaker the number of groups and of entries; the first
// groups hold two variants each.
int MainGroupCount(int speaker);
int MainEntryCount(int speaker);
// The group of a phrase (0..536) in its speaker's main bank; -1 for a phrase without a sample or whose core
// is a number word.
int MainGroupOf(int phrase);
// The first entry of a group and its number of variants.
int GroupFirstEntry(int speaker, int group);
int GroupVariants(int speaker, int group);
// The phrase a main-bank entry voices, -1 for an entry no phrase uses.
int PhraseOfEntry(int speaker, int entry);

// The text a phrase's variant (0 or 1) says.
std::string PhraseText(int phrase, int variant);
// The stitch-bank entry count of a speaker and the word at a 1-based entry ("" for an entry nothing uses).
int StitchEntryCount(int speaker);
std::string StitchText(int speaker, int entry);
// The built-in driver names the stitch banks speak, four entries each (full name begin and end, surname
// begin and end) from the base entry of a speaker, after the number words.
constexpr int kDriverNameCount = 39;
int DriverNameBase(int speaker);
const char* DriverName(int row);
// The built-in team names, four entries each after the drivers (the team begin and end, a driver of the
// team begin and end): the demo field's teams first.
constexpr int kTeamNameCount = 13;
int TeamNameBase(int speaker);
std::string TeamName(int row);
// The built-in circuits, in the TV stitch bank only after the teams: four entries each (country begin and
// end, circuit begin and end). SceneName is the part of a scene's name that picks the row.
constexpr int kSceneNameCount = 17;
int SceneNameBase();
const char* SceneName(int row);
std::string CircuitName(int row);
std::string CountryName(int row);

// The bank file: u32 count, count u32 offsets, at each offset a 40-byte header (u32 data size at 4, u16
// rate at 24, u8 bits at 26, u8 flags at 27) and the PCM data. The whole file in bytes.
std::vector<uint8_t> BankBytes(const std::vector<BankSound>& sounds);
// Writes through a temporary file that then replaces the file; false when it could not be written.
bool WriteBank(const std::string& path, const std::vector<BankSound>& sounds);

// The sound of a WAVE file as espeak-ng writes it (16-bit mono; the data chunk may claim more than follows,
// the sizes of a pipe's output being unknown when written); false with a reason for anything else.
bool ParseSpokenWave(const std::vector<uint8_t>& wave, BankSound& out, std::string* error);
// Speaks the text with espeak-ng in a speaker's voice; false (with a reason) when the program cannot run or
// its output is no WAVE file.
bool Speak(int speaker, const std::string& text, BankSound& out, std::string* error);

} // namespace speech_banks

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "audio/commentary.h"
#include "audio/name_samples.h"
#include "audio/sound_bank.h"
#include "audio/sound_system.h"
#include "lib/demo_car.h"
#include "lib/speech_banks.h"
#include "sound_fixture.h"
#include "temp_dir.h"

namespace {

namespace sb = speech_banks;

// The content tool lays the main banks out as the game's phrase table and group tables read them: every
// phrase with a sample of its own finds its text at the entries its group names.
TEST(CommentarySpeechContentTest, MainBanksFollowTheGamesGroupTables) {
    for (int phrase = 0; phrase < Commentary::kPhraseCount; ++phrase) {
        const int32_t group = Commentary::Row(phrase).sampleGroup;
        const bool ordinary =
            group >= 0 && group != Commentary::kTvNumberGroup && group != Commentary::kPitNumberGroup;
        ASSERT_EQ(sb::MainGroupOf(phrase), ordinary ? group : -1) << phrase;
        if (!ordinary) {
            continue;
        }
        const int speaker = Commentary::SpeakerOf(phrase);
        const CommentaryBankTable& table = Commentary::BankTable(speaker);
        ASSERT_LT(static_cast<size_t>(group), table.groupFirst.size()) << phrase;
        EXPECT_EQ(sb::GroupFirstEntry(speaker, group), table.groupFirst[static_cast<size_t>(group)])
            << phrase;
        EXPECT_EQ(sb::PhraseOfEntry(speaker, table.groupFirst[static_cast<size_t>(group)]), phrase);
        EXPECT_FALSE(sb::PhraseText(phrase, 0).empty());
    }
    for (int speaker = 0; speaker < 2; ++speaker) {
        EXPECT_EQ(static_cast<size_t>(sb::MainGroupCount(speaker)),
                  Commentary::BankTable(speaker).groupFirst.size());
        EXPECT_EQ(static_cast<size_t>(sb::MainEntryCount(speaker)),
                  Commentary::BankTable(speaker).entryKind.size());
    }
}

// Every number word the game stitches lies inside its stitch bank and has words.
TEST(CommentarySpeechContentTest, StitchBanksHoldTheNumberWords) {
    namespace w = commentary_words;
    for (int speaker = 0; speaker < 2; ++speaker) {
        std::vector<int32_t> entries;
        for (int n = 1; n <= 26; ++n) {
            for (bool begin : {false, true}) {
                entries.push_back(w::Ordinal(speaker, 0, n, begin));
                entries.push_back(w::Ordinal(speaker, 1, n, begin));
                entries.push_back(w::CountWord(speaker, n, begin));
                entries.push_back(w::LapWord(speaker, n, begin));
            }
            if (speaker == 0) {
                // Whichever voice speaks, the pit-wall numbers come from the pit wall's stitch bank.
                entries.push_back(w::PitNumber(n));
            }
            entries.push_back(w::GapBand(speaker, static_cast<float>(n * 3), 0));
            entries.push_back(w::GapBand(speaker, static_cast<float>(n * 3), 1));
            entries.push_back(w::SeasonWord(speaker, n, 1999 + n % 4));
        }
        for (int32_t entry : entries) {
            if (entry <= 0) {
                continue;
            }
            ASSERT_LE(entry, sb::StitchEntryCount(speaker)) << speaker;
            EXPECT_FALSE(sb::StitchText(speaker, entry).empty()) << speaker << ":" << entry;
        }
    }
    EXPECT_EQ(sb::StitchText(0, w::PitNumber(3)), "P three");
    EXPECT_EQ(sb::StitchText(0, w::LapWord(0, 15, false)), "fifteen laps");
    EXPECT_EQ(sb::StitchText(1, w::SeasonWord(1, 2, 2002)), "round two");
}

// The game's built-in driver table finds each name the stitch banks speak at the entries the game stitches:
// the full name for the F forms, the surname for the S forms; the number words keep their entries.
TEST(CommentarySpeechContentTest, StitchBanksSpeakTheBuiltInDriverNames) {
    ASSERT_EQ(sb::kDriverNameCount, NameSampleList::kBuiltInDrivers);
    for (int row = 0; row < NameSampleList::kBuiltInDrivers; ++row) {
        const std::string name = sb::DriverName(row);
        ASSERT_EQ(NameSampleList::BuiltInDriverRow(name.c_str()), row) << name;
        const std::string surname = name.substr(name.find(' ') + 1);
        for (int speaker = 0; speaker < 2; ++speaker) {
            const std::string expected[4] = {name, name, surname, surname};
            for (int form = 0; form < 4; ++form) {
                const int32_t entry = NameSampleList::BuiltInDriverEntry(speaker, row, form);
                ASSERT_LE(entry, sb::StitchEntryCount(speaker));
                EXPECT_EQ(sb::StitchText(speaker, entry), expected[form]) << speaker << ":" << entry;
            }
        }
    }
    EXPECT_EQ(NameSampleList::kPitDriverBase, sb::DriverNameBase(0));
    EXPECT_EQ(NameSampleList::kTvDriverBase, sb::DriverNameBase(1));
    namespace w = commentary_words;
    EXPECT_EQ(sb::StitchText(0, w::Ordinal(0, 1, 24, false)), "in twenty fourth place");
    EXPECT_EQ(sb::StitchText(1, w::SeasonWord(1, 17, 2001)), "round seventeen");
}

// The stitch banks speak every built-in team (the demo field's teams as its cars carry them) and, for TV,
// every built-in circuit and its country (the demo circuit by its own name) at the entries the game's
// tables give; the demo's names find their rows, and names of no row find none.
TEST(CommentarySpeechContentTest, StitchBanksSpeakTheBuiltInTeamsAndCircuits) {
    ASSERT_EQ(sb::kTeamNameCount, NameSampleList::kBuiltInTeams);
    for (const tools::DemoTeam& team : tools::DemoTeams()) {
        EXPECT_GE(NameSampleList::BuiltInTeamRow(team.name), 0) << team.name;
    }
    for (int row = 0; row < NameSampleList::kBuiltInTeams; ++row) {
        const std::string name = sb::TeamName(row);
        ASSERT_EQ(NameSampleList::BuiltInTeamRow(name.c_str()), row) << name;
        for (int speaker = 0; speaker < 2; ++speaker) {
            const std::string expected[4] = {name, name, "the " + name + " driver",
                                             "the " + name + " driver"};
            for (int form = 0; form < 4; ++form) {
                const int32_t entry = NameSampleList::BuiltInTeamEntry(speaker, row, form);
                ASSERT_LE(entry, sb::StitchEntryCount(speaker));
                EXPECT_EQ(sb::StitchText(speaker, entry), expected[form]) << speaker << ":" << entry;
            }
        }
    }
    EXPECT_EQ(NameSampleList::kPitTeamBase, sb::TeamNameBase(0));
    EXPECT_EQ(NameSampleList::kTvTeamBase, sb::TeamNameBase(1));

    ASSERT_EQ(sb::kSceneNameCount, Commentary::CircuitCount());
    EXPECT_EQ(NameSampleList::kTvSceneBase, sb::SceneNameBase());
    for (int row = 0; row < Commentary::CircuitCount(); ++row) {
        EXPECT_STREQ(sb::SceneName(row), Commentary::CircuitName(row));
        ASSERT_EQ(NameSampleList::BuiltInSceneRow(sb::SceneName(row)), row);
        const std::string expected[4] = {sb::CountryName(row), sb::CountryName(row), sb::CircuitName(row),
                                         sb::CircuitName(row)};
        for (int form = 0; form < 4; ++form) {
            const int32_t entry = NameSampleList::BuiltInSceneEntry(row, form);
            ASSERT_LE(entry, sb::StitchEntryCount(1));
            EXPECT_FALSE(expected[form].empty());
            EXPECT_EQ(sb::StitchText(1, entry), expected[form]) << row << ":" << form;
        }
    }
    EXPECT_EQ(NameSampleList::BuiltInSceneRow("Demo"), 0);
    EXPECT_EQ(sb::CircuitName(0), "Demo Circuit");
    EXPECT_EQ(sb::StitchEntryCount(1), NameSampleList::kTvSceneBase + 4 * Commentary::CircuitCount() - 1);

    for (const char* unknown : {"Nobody Racing", "", static_cast<const char*>(nullptr)}) {
        EXPECT_EQ(NameSampleList::BuiltInTeamRow(unknown), -1);
        EXPECT_EQ(NameSampleList::BuiltInSceneRow(unknown), -1);
    }
    EXPECT_EQ(NameSampleList::BuiltInTeamEntry(0, NameSampleList::kBuiltInTeams, 0), 0);
    EXPECT_EQ(NameSampleList::BuiltInSceneEntry(Commentary::CircuitCount(), 0), 0);
}

// espeak-ng writing into a pipe leaves its sizes unknown: the data runs to the end whatever it claims; a
// file without a data chunk, or whose chunk sizes run past its end, gives no sound.
TEST(CommentarySpeechContentTest, SpokenWaveTakesTheDataThatFollows) {
    auto wave = [](uint32_t dataSize, size_t bytes) {
        std::vector<uint8_t> w = {'R', 'I', 'F', 'F', 0xFF, 0xFF, 0xFF, 0x7F, 'W',  'A',
                                  'V', 'E', 'f', 'm', 't',  ' ',  16,   0,    0,    0,
                                  1,   0,   1,   0,   0x22, 0x56, 0,    0,    0x44, 0xAC,
                                  0,   0,   2,   0,   16,   0,    'd',  'a',  't',  'a'};
        for (int i = 0; i < 4; ++i) {
            w.push_back(static_cast<uint8_t>(dataSize >> (8 * i)));
        }
        for (size_t i = 0; i < bytes; ++i) {
            w.push_back(static_cast<uint8_t>(i));
        }
        return w;
    };
    sb::BankSound sound;
    std::string error;
    ASSERT_TRUE(sb::ParseSpokenWave(wave(0x7FFFFFFF, 6), sound, &error)) << error;
    EXPECT_EQ(sound.rate, 22050u);
    EXPECT_EQ(sound.samples, (std::vector<int16_t>{0x0100, 0x0302, 0x0504}));
    ASSERT_TRUE(sb::ParseSpokenWave(wave(2, 6), sound, &error));
    EXPECT_EQ(sound.samples.size(), 1u) << "a known size is kept";
    std::vector<uint8_t> cut = wave(4, 0);
    cut[16] = 0xF0; // the format chunk claims more than the file holds
    EXPECT_FALSE(sb::ParseSpokenWave(cut, sound, &error));
    EXPECT_FALSE(sb::ParseSpokenWave(std::vector<uint8_t>(10, 0), sound, &error));
}

class CommentarySpeechBankTest : public SoundSystemTest {};

// A spoken phrase written as a bank reads back through the game's bank reader as the same PCM.
TEST_F(CommentarySpeechBankTest, SpokenBankReadsBackThroughTheBankReader) {
    sb::BankSound spoken;
    std::string error;
    ASSERT_TRUE(sb::Speak(sb::kTv, sb::PhraseText(337, 0), spoken, &error)) << error;
    ASSERT_GT(spoken.samples.size(), static_cast<size_t>(spoken.rate / 4)) << "a quarter second at least";
    sb::BankSound again;
    ASSERT_TRUE(sb::Speak(sb::kTv, sb::PhraseText(337, 0), again, &error)) << error;
    EXPECT_EQ(again.samples, spoken.samples) << "the same text gives the same sound";

    TempDir dir;
    sb::BankSound quiet;
    quiet.samples.assign(10, 0);
    ASSERT_TRUE(sb::WriteBank(dir.Path() + "/speech.sdt", {quiet, spoken}));
    SoundBankLocation location;
    location.folder.Assign((dir.Path() + "/").c_str());
    location.file.Assign("speech.sdt");
    ASSERT_EQ(system->OpenBank(location, 9), 1);
    SoundBank* bank = system->FindBank(9);
    ASSERT_NE(bank, nullptr);
    ASSERT_EQ(bank->entryCount, 2u);
    ASSERT_EQ(bank->SelectEntry(1), 0);
    EXPECT_EQ(bank->kind, SoundBank::kKindPcm);
    std::vector<uint8_t> read(bank->virtualLength);
    ASSERT_EQ(bank->Read(read.data(), bank->virtualLength), bank->virtualLength);
    ASSERT_EQ(read.size(), SoundBank::kWaveHeaderSize + spoken.samples.size() * 2);
    EXPECT_EQ(std::memcmp(read.data() + SoundBank::kWaveHeaderSize, spoken.samples.data(),
                          spoken.samples.size() * 2),
              0);
    bank->CloseEntry();
}

} // namespace

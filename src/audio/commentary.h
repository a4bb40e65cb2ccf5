#pragma once

#include <cstdint>
#include <vector>

#include "audio/sound_system.h"
#include "core/text_buffer.h"

class SoundStream;
struct VehicleEntry;

// One row of the phrase table: how a phrase is filtered, queued and repeated.
struct PhraseRow {
    int32_t priority = 0;
    float lifetime = 5.0f;      // s after the due time; -1 = until spoken
    float delay = 0.0f;         // s from the request to the due time
    float minimumRepeat = 1.0f; // s between two utterances; the largest float = once until Reset
    int32_t sampleGroup = -1;   // group in the speaker's table; -1 none, kTvNumberGroup, kPitNumberGroup
};

// A phrase's variants: how many entries its group has and which is said next.
struct PhraseVariant {
    uint16_t count = 1;
    uint16_t next = 0;
};

// A requested phrase waiting in the queue. Times are run time of the game clock (s).
struct CommentaryEvent {
    int32_t phrase = -1;
    int32_t sampleGroup = -1;
    float due = -1.0f;
    float expiry = -1.0f;
    int32_t subjectA = -1;
    int32_t subjectB = -1;
    int32_t value = -1;
    int32_t priority = -1;

    // priority -1, delay -2 and lifetime -2 take the phrase row's value. The due time is the run time plus
    // the delay cut down to a multiple of 0.2 s.
    void Set(int32_t phrase, int32_t subjectA, int32_t subjectB, int32_t value, int32_t priority = -1,
             float delay = -2.0f, float lifetime = -2.0f);
    void Clear();
    bool Empty() const { return due == -1.0f; }
};

// The compiled description of a speaker's main bank: the first entry of every group and the sentence kind
// of every entry. The content tool writes the banks from the same tables.
struct CommentaryBankTable {
    std::vector<uint16_t> groupFirst; // per group
    std::vector<int32_t> entryKind;   // per main-bank entry, 0..55
};

// A circuit the commentary knows, matched as a part of the scene's name (letter case ignored, first row
// wins): its welcome, track-information, winner and race-summary opening phrases.
struct CommentaryCircuit {
    const char* name;
    int32_t welcome;
    int32_t trackInfo;
    int32_t winner;
    int32_t summary;
};

// The spoken commentary: the pit-wall radio (speaker 0) and the TV commentator (speaker 1) through one
// speech stream. Requests become events in a queue of 20 sorted by due time; Update voices the head event
// when it is due as up to three stream items (lead-in, phrase, tail). One global object, main thread only.
class Commentary {
public:
    static constexpr int kPhraseCount = 537;
    static constexpr int kQueueSize = 20;
    static constexpr int32_t kTvNumberGroup = 9875;
    static constexpr int32_t kPitNumberGroup = 9876;
    static constexpr int kPitMainBank = 30;
    static constexpr int kPitStitchBank = 31;
    static constexpr int kTvMainBank = 40;
    static constexpr int kTvStitchBank = 41;

    Commentary();

    static const PhraseRow& Row(int phrase);
    // 0 pit wall, 1 TV, -1 for phrases no speaker says.
    static int SpeakerOf(int phrase);
    static const CommentaryBankTable& BankTable(int speaker);
    // The sentence kind of a phrase's entries: what is stitched before and after its sample (0 nothing).
    static int32_t SentenceKind(int phrase);

    // Creates the speech stream on the system, shuffles the variants and loads the names. 0; 1 without a
    // system, when the stream cannot be made, or when a stream exists without the started mark.
    int Start(SoundSystem* system);
    int OpenBanks(int speaker);
    int CloseBanks(int speaker);
    // Frees the names and deletes the stream.
    void Shutdown();
    void Reset();
    bool Queue(CommentaryEvent event);
    void Update();
    bool IsBusy() const;
    // Whether the frame's update can speak at all: started with a stream, the detail above 0 and the
    // announcer heard. What is queued while it cannot waits until it can.
    bool CanSpeak() const;
    void SetVolume(float volume);
    bool StopIfSpeaking(int phrase);
    bool RemoveQueued(int phrase);
    bool Cancel(int phrase);
    void SilencePitWall();
    static bool IsPhraseEnabled(int phrase);
    static int32_t PhrasePriority(int phrase);
    // Clears expired events and closes up the empty slots, keeping the order.
    void Compact();
    // The items that voice the event (0..3 written to items); consumes one variant of the phrase.
    int BuildItems(const CommentaryEvent& event, StreamItem items[3]);
    // The next variant of the phrase, round robin.
    int TakeVariant(int phrase);

    // The TV director's set pieces and the loading screen's introduction, for the current scene. The track
    // information said now (the loading screen) is due at once and never expires.
    void SayGreeting();
    // Once, when the menus are first read: nothing left from the loading is said, and the commentator greets
    // the player.
    void InitEvent();
    void SayWelcomeToCountry();
    void SayTrackInfo(bool now);
    void SayWeather();
    void SayCrowd();
    // The built-in circuits (null outside them or for a name that matches none).
    static int CircuitCount();
    static const char* CircuitName(int row);
    static const CommentaryCircuit* FindCircuit(const char* sceneName);
    // The player's winner phrase and the race-summary opening of the current scene's circuit, or the
    // defaults.
    static constexpr int32_t kDefaultWinnerPhrase = 167;
    static constexpr int32_t kDefaultSummaryOpening = 477;
    static int32_t WinnerPhrase();
    static int32_t SummaryOpening();
    // The championship pages' choosers: the season team of a vehicle entry, the drivers' and constructors'
    // facts, the race summary (after a race, from the cars' places) and the two titles. Each reads the
    // current season of the championship, the season database of "GDB" and the current scene, and says
    // less or nothing without them.
    void SaySeasonTeam(const VehicleEntry* entry);
    void SayDriverFacts();
    void SayTeamFacts();
    void SayRaceSummary();
    void SayChampionshipWin();
    void SayConstructorsWin();
    // The season-team phrase (293..336) of a description holding a season year, a blank and a team name;
    // -1 for none.
    static int32_t SeasonTeamPhrase(const char* description);
    // 1999..2002 for the four season databases (letter case ignored), 0 for any other name.
    static int SeasonDatabaseYear(const char* name);

    // Prefix of the speaker folders ("" = the working folder); the tests point it at a scratch folder.
    TextBuffer root;
    // The season database in use (1999..2002) for the season words; another value says none.
    int32_t seasonDatabase = 0;
    PhraseVariant variants[kPhraseCount];
    CommentaryEvent queue[kQueueSize];
    uint8_t speaking = 0;
    float lastEnd = 0.0f;
    // A phrase ended since the last Reset: the announcer's pause counts from it.
    uint8_t endedSinceReset = 0;
    int32_t currentPhrase = -1;
    uint8_t started = 0;
    SoundStream* stream = nullptr;
    SoundSystem* system = nullptr;
    float lastSpoken[kPhraseCount];
    // The speakers' main-bank tables (BankTable's).
    CommentaryBankTable tables[2];

private:
    bool NameItem(int speaker, int kind, bool tail, const CommentaryEvent& event, StreamItem& item);
};

// The stitch-bank entries (1-based, 0 = no item) of the number words; end form unless begin is set.
namespace commentary_words {
int32_t Ordinal(int speaker, int table, int n, bool begin);
int32_t CountWord(int speaker, int n, bool begin);
int32_t PitNumber(int n);
int32_t LapWord(int speaker, int n, bool begin);
int32_t GapBand(int speaker, float seconds, int set);
int32_t SeasonWord(int speaker, int n, int database);
} // namespace commentary_words

extern Commentary gCommentary;

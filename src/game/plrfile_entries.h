#pragma once

#include <cstdint>

#include "core/text_buffer.h"

class TextFile;

// One setting of the player profile: its key as written in the profile file, and (in the derived classes)
// its value. Entries are data members of their PlayerFile and live as long as it does; other subsystems
// read and write the typed value fields in place and never look an entry up by key.
class PlayerFileEntry {
public:
    PlayerFileEntry() = default;
    virtual ~PlayerFileEntry() = default;
    PlayerFileEntry(const PlayerFileEntry&) = delete;
    PlayerFileEntry& operator=(const PlayerFileEntry&) = delete;

    // Writes the entry's line (or lines, for a section); false when a write failed.
    virtual bool Write(TextFile& file) const = 0;
    // Takes a value from a text; true when one was taken. Numeric values are clamped into their range.
    virtual bool Parse(const char* text) = 0;
    // value := default (nothing for text and section entries).
    virtual void Reset() = 0;

    // Finds this entry's line at or after the file position and parses its value. The file is left after
    // the line only when that line was the first meaningful one read and it parsed; otherwise the position
    // returns to where it was. A line belongs to the entry when it starts with the key (any letter case)
    // followed by blanks and "=", or by nothing but blanks (section lines).
    bool ReadFromText(TextFile& file);

    // Adds the entry to the list that is currently registering, if any.
    void Register();

    const char* Name() const { return name.Text(); }

    TextBuffer name;
};

// The numeric kinds: a comment (written after the value when not empty), the value, its default and an
// inclusive range. After Parse or Set the value lies in [minimum, maximum]; defining an entry does not check
// the default against the range.
template <typename T> class NumericEntry : public PlayerFileEntry {
public:
    // Names the entry, sets its range and comment (when given), value := default when setValue, registers.
    void Define(const char* key, T byDefault, T low, T high, const char* commentText, bool setValue) {
        name.Assign(key);
        this->defaultValue = byDefault;
        this->minimum = low;
        this->maximum = high;
        if (commentText != nullptr) {
            this->comment.Assign(commentText);
        }
        if (setValue) {
            value = byDefault;
        }
        Register();
    }

    void Reset() override { value = defaultValue; }
    // value := v, clamped into [minimum, maximum] (a float NaN becomes the minimum).
    void Set(T v) { value = ClampToRange(v); }
    T ClampToRange(T v) const {
        if (!(v >= minimum)) {
            return minimum;
        }
        return v > maximum ? maximum : v;
    }

    TextBuffer comment;
    T value = T();
    T defaultValue = T();
    T minimum = T();
    T maximum = T();
};

// Kept in the file as a decimal integer.
class IntEntry : public NumericEntry<int32_t> {
public:
    IntEntry() = default;
    IntEntry(const char* key, int32_t byDefault, int32_t low, int32_t high, const char* commentText,
             bool setValue) {
        Define(key, byDefault, low, high, commentText, setValue);
    }
    bool Write(TextFile& file) const override;
    bool Parse(const char* text) override;
};

// The family of integer entries that hold one of the enumerations below; text form and behaviour are the
// integer entry's.
class EnumEntry : public IntEntry {};

template <typename E> class EnumEntryOf : public EnumEntry {
public:
    E Get() const { return static_cast<E>(value); }
};

// The enumerations the profile keeps. Only the values the program names are listed; an entry may hold any
// value of its range.
enum class MeasurementUnits : int32_t { Metric = 0, Imperial = 1 };
// "Settings Type": 0 selects no mode.
enum class GameMode : int32_t {
    None = 0,
    TestDay = 1,
    QuickRace = 2,
    Race = 3,
    Championship = 4,
    Multiplayer = 5,
    DrivingSchool = 6,
};
enum class IconDisplay : int32_t { None = 0, FlagsOnly = 1, All = 2 };
enum class SkyboxDetail : int32_t {};
enum class StartingView : int32_t {};
// Shared by the dust, smoke, skid and particle detail entries.
enum class ParticleDetail : int32_t {};
enum class InCarDash : int32_t {};
enum class SoundDetail : int32_t {};
enum class FailureRate : int32_t { None = 0, Normal = 1, TimeScaled = 2, Season = 3 };
enum class WeatherSetting : int32_t { Random = 0, Season = 1, Sunny = 2 };
enum class NetConnectionType : int32_t { Modem28K = 0, Modem56K = 1, Isdn = 2, CableDsl = 3, Lan = 4 };
enum class MultiplayerEnumType : int32_t { Lan = 0, Internet = 1 };
enum class FfbDeviceType : int32_t { None = 0, Wheel = 1, StickOrCustom = 2, RumblePad = 3 };
enum class FfbEffectsLevel : int32_t { None = 0, Low = 1, Medium = 2, High = 3, Full = 4, Custom = 5 };
// Shared by the four vibration wave-type entries.
enum class VibeWaveType : int32_t { Sine = 0, Square = 1, Triangle = 2, SawtoothUp = 3, SawtoothDown = 4 };

using MeasurementUnitsEntry = EnumEntryOf<MeasurementUnits>;
using GameModeEntry = EnumEntryOf<GameMode>;
using IconDisplayEntry = EnumEntryOf<IconDisplay>;
using SkyboxDetailEntry = EnumEntryOf<SkyboxDetail>;
using StartingViewEntry = EnumEntryOf<StartingView>;
using ParticleDetailEntry = EnumEntryOf<ParticleDetail>;
using InCarDashEntry = EnumEntryOf<InCarDash>;
using SoundDetailEntry = EnumEntryOf<SoundDetail>;
using FailureRateEntry = EnumEntryOf<FailureRate>;
using WeatherEntry = EnumEntryOf<WeatherSetting>;
using NetConnectionTypeEntry = EnumEntryOf<NetConnectionType>;
using MultiplayerEnumTypeEntry = EnumEntryOf<MultiplayerEnumType>;
using FfbDeviceTypeEntry = EnumEntryOf<FfbDeviceType>;
using FfbEffectsLevelEntry = EnumEntryOf<FfbEffectsLevel>;
using VibeWaveTypeEntry = EnumEntryOf<VibeWaveType>;

// Kept in the file with five decimals.
class FloatEntry : public NumericEntry<float> {
public:
    FloatEntry() = default;
    FloatEntry(const char* key, float byDefault, float low, float high, const char* commentText,
               bool setValue) {
        Define(key, byDefault, low, high, commentText, setValue);
    }
    bool Write(TextFile& file) const override;
    bool Parse(const char* text) override;
};

// Kept in the file as "1" or "0"; only the text "0" reads as 0.
class BoolEntry : public NumericEntry<uint8_t> {
public:
    BoolEntry() = default;
    BoolEntry(const char* key, uint8_t byDefault, uint8_t low, uint8_t high, const char* commentText,
              bool setValue) {
        Define(key, byDefault, low, high, commentText, setValue);
    }
    bool Write(TextFile& file) const override;
    bool Parse(const char* text) override;
};

// An unsigned 16-bit value (network ports); a text is read as a 32-bit integer and cut to its low 16 bits
// before it is clamped.
class PortEntry : public NumericEntry<uint16_t> {
public:
    PortEntry() = default;
    PortEntry(const char* key, uint16_t byDefault, uint16_t low, uint16_t high, const char* commentText,
              bool setValue) {
        Define(key, byDefault, low, high, commentText, setValue);
    }
    bool Write(TextFile& file) const override;
    bool Parse(const char* text) override;
};

// A text with no default and no range; its comment is kept but never written.
class StringEntry : public PlayerFileEntry {
public:
    StringEntry() = default;
    StringEntry(const char* key, const char* initial, const char* commentText) {
        Define(key, initial, commentText);
    }
    void Define(const char* key, const char* initial, const char* commentText);

    bool Write(TextFile& file) const override;
    bool Parse(const char* text) override;
    void Reset() override {}
    void Set(const char* text) { value.Assign(text); }

    TextBuffer value;
    TextBuffer comment;
};

// Opens a section; its name is "[ " + section + " ]" and it is written after an empty line.
class SectionEntry : public PlayerFileEntry {
public:
    SectionEntry() = default;
    explicit SectionEntry(const char* section) { Define(section); }
    void Define(const char* section);

    bool Write(TextFile& file) const override;
    bool Parse(const char*) override { return true; }
    void Reset() override {}
};

// A control binding (binding type, code): type 0 a keyboard key by its scan code (0..255), type 1 a game
// controller element by its element number. (0, 89) is the empty key.
class BindingEntry : public PlayerFileEntry {
public:
    static constexpr int32_t kUnboundType = 0;
    static constexpr int32_t kUnboundCode = 89;

    BindingEntry() = default;
    BindingEntry(const char* key, int32_t type, int32_t code) { Define(key, type, code); }
    // default := value := (type, code).
    void Define(const char* key, int32_t type, int32_t code);

    bool Write(TextFile& file) const override;
    // Scans "(%d, %d)"; both numbers are stored whatever the scan delivered (0 for those not scanned); true
    // only when both were scanned. A keyboard code outside 0..255 becomes the empty key.
    bool Parse(const char* text) override;
    void Reset() override {
        valueType = defaultType;
        valueCode = defaultCode;
    }
    void Set(int32_t type, int32_t code) {
        valueType = type;
        valueCode = code;
    }

    int32_t defaultType = kUnboundType;
    int32_t defaultCode = kUnboundCode;
    int32_t valueType = kUnboundType;
    int32_t valueCode = kUnboundCode;
};

// The registered entries of one profile, in definition order, which is the order of the file. Holds
// pointers to the entries, not the entries. Iteration uses a cursor member, so iterations must not nest.
class EntryList {
public:
    EntryList() = default;
    ~EntryList();
    EntryList(const EntryList&) = delete;
    EntryList& operator=(const EntryList&) = delete;

    // Appends when this list is registering and the entry is not null.
    void Add(PlayerFileEntry* entry);
    // While set, every entry that registers goes into this list (one list process-wide at a time).
    void SetRegistering(bool registering);
    bool IsRegistering() const { return registering_ != 0; }

    // ReadFromText for each entry in order; the number of entries the file gave a value.
    int ReadAll(TextFile& file);
    // The header unchanged (when not null), then each entry's lines; false when a write failed (the
    // remaining entries are not written).
    bool WriteAll(TextFile& file, const char* header);

    PlayerFileEntry* First();
    PlayerFileEntry* Next();
    int Count() const { return count_; }
    void Clear();

private:
    struct Node {
        PlayerFileEntry* entry;
        Node* next;
    };

    Node* head_ = nullptr;
    Node* tail_ = nullptr;
    Node* cursor_ = nullptr;
    int32_t count_ = 0;
    uint8_t registering_ = 0;
};

// Text converters of the entry kinds.
// Leading blanks, optional sign, decimal digits up to the first other character; 0 without digits; values
// beyond 32 bits saturate.
int32_t TextToInt(const char* text);
// Leading blanks, optional sign, digits with an optional point and an optional exponent; 0 without a number.
// Beyond the float range the result is the largest float of that sign; no infinities or NaNs.
float TextToFloat(const char* text);
// TextToInt cut to its low 16 bits.
uint16_t TextToPort(const char* text);
// 0 for exactly "0", otherwise 1.
uint8_t TextToBool(const char* text);
// Each appends the value's text to out.
void IntToText(int32_t value, TextBuffer& out);
void PortToText(uint16_t value, TextBuffer& out);
void FloatToText(float value, TextBuffer& out);
void BoolToText(uint8_t value, TextBuffer& out);

/*
 * Exercises keyed mesh animation from file bytes up to drawn pixels. Small builders make
 * animations, bones, surfaces and meshes with round numbers, so that expected poses can be worked
 * out by hand. The tests then climb in layers: reading and finding ANM data, the scene's list of
 * animations, tracks that pose bones at a time or key, vertex deformation, SCN loading, and
 * rendering on a device. A track's own bone records carry the pose between ApplyAnimation, which
 * writes them, and UpdateDeformation, which moves vertices by them. Tests of running tracks
 * replace the track's timer with a hand-moved clock before starting it, so elapsed time is exact.
 */
#include "engine/animation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/animation_track.h"
#include "engine/engine.h"
#include "engine/engine_error.h"
#include "engine/gfx_device.h"
#include "engine/instance.h"
#include "engine/mas_archive.h"
#include "engine/mesh_surface.h"
#include "engine/particle_system.h"
#include "engine/perf_timer.h"
#include "engine/scene.h"
#include "engine/view.h"
#include "engine_support/engine_records_scope.h"
#include "gfx_device_fixture.h"
#include "lib/anm_writer.h"
#include "lib/images.h"
#include "lib/mas_packer.h"
#include "lib/mts_writer.h"
#include "lib/track_builder.h"
#include "temp_dir.h"

namespace animation_test {

namespace {

// Radians in one degree. Poses are written in degrees for legibility, while KeyAt and the
// trigonometric functions take radians, so values are multiplied by this at that border.
constexpr float kDegree = 3.14159265f / 180.0f;

// Returning a std::string makes the EXPECT_EQ checks compare the message's characters instead of
// pointers, and keeps a copy that later engine calls cannot overwrite.
std::string ErrorText() {
    return gEngineError.text;
}

std::string AsString(const std::vector<uint8_t>& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Overwrites four existing bytes, lowest byte first: 0x7FFFFFFF becomes FF FF FF 7F. It never
// grows the vector, so at + 3 must lie inside it.
void PutU32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
    for (size_t i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

// Copies the float's bit pattern with memcpy instead of casting pointers, which would break the
// aliasing rules, then stores it in the same byte order as PutU32.
void PutF32(std::vector<uint8_t>& bytes, size_t at, float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    PutU32(bytes, at, bits);
}

// A key at (x, y, z) turned by yaw radians about y.
tools::AnmKey KeyAt(float x, float y, float z, float yaw = 0.0f) {
    // The rotation helper supplies the whole key, and only the position is filled in afterwards.
    // Yaw 0 gives a key without a turn.
    tools::AnmKey key = tools::AnmRotation(0.0f, 1.0f, 0.0f, yaw);
    key.position[0] = x;
    key.position[1] = y;
    key.position[2] = z;
    return key;
}

// "wave" at 10 keys per second (frame time 0.1 s, length 0.5 s): ARM moves 1 along x and turns 30 degrees
// per key over five keys, HEAD rises from y 5 to 6 in two keys, TAIL is a channel no mesh has.
tools::AnmAnimation Wave() {
    tools::AnmAnimation wave;
    wave.name = "wave";
    wave.keysPerSecond = 10.0f;
    tools::AnmChannel arm{"ARM", 0, {}};
    for (int k = 0; k < 5; ++k) {
        // Key k stands at x = k with a yaw of k * 30 degrees, so the last key, k = 4, is at x = 4
        // turned 120 degrees. Time divided by 0.1 s therefore reads directly as ARM's x.
        arm.keys.push_back(KeyAt(static_cast<float>(k), 0.0f, 0.0f, 30.0f * kDegree * static_cast<float>(k)));
    }
    // Having fewer keys than ARM makes HEAD run out while the animation still plays; the tests use
    // it to check that each channel is clamped to its own last key.
    tools::AnmChannel head{"HEAD", 1, {KeyAt(0.0f, 5.0f, 0.0f), KeyAt(0.0f, 6.0f, 0.0f)}};
    tools::AnmChannel tail{"TAIL", 2, {KeyAt(9.0f, 9.0f, 9.0f)}};
    wave.channels = {arm, head, tail};
    return wave;
}

// Reads the animation from the bytes the writer made; the test fails when it does not read.
void ReadInto(Animation& animation, const tools::AnmAnimation& written) {
    // ASSERT_EQ returns from this helper only. Callers wrap the call in ASSERT_NO_FATAL_FAILURE so
    // that a failed read ends the test as well.
    ASSERT_EQ(animation.Read(tools::WriteAnm(written)), kEngineOk);
}

// A bone with a name and a matrix that only translates.
MeshBone Bone(const char* name, float x = 0.0f, float y = 0.0f, float z = 0.0f) {
    MeshBone bone;
    // strncpy fills the rest of the copied range with zeros, so the short names used here are
    // terminated.
    std::strncpy(bone.name, name, MeshBone::kNameSize - 1);
    bone.matrix = IdentityMatrix();
    // Row 3 holds the translation, the layout used for row vectors; ExpectPose reads the position
    // from the same row.
    bone.matrix.m[3][0] = x;
    bone.matrix.m[3][1] = y;
    bone.matrix.m[3][2] = z;
    return bone;
}

// A surface whose bones are ARM, HEAD and FOOT (FOOT has no channel in Wave and sits at (7, 8, 9)).
std::unique_ptr<MeshSurface> WaveSurface() {
    auto surface = std::make_unique<MeshSurface>();
    // The order counts: track records are checked by index as 0 ARM, 1 HEAD and 2 FOOT, while the
    // lookup of channels goes by name.
    surface->bones = {Bone("ARM"), Bone("HEAD"), Bone("FOOT", 7.0f, 8.0f, 9.0f)};
    return surface;
}

// A clock whose counts the test moves: 1000 counts per second.
struct FakeClock {
    // With 1000 counts per second one count is a millisecond, so an advance of 0.15 s is 150
    // counts. These functions are static because TimerCounters takes plain function pointers; the
    // clock itself comes in through the void pointer.
    static uint64_t Frequency(void*) { return 1000; }
    static uint64_t Count(void* clock) { return static_cast<FakeClock*>(clock)->now; }
    static int32_t NoProcessorClock(void*) { return 0; }

    // Rounds to the nearest count, because a product that lands just under a whole number would
    // lose a count if it were truncated.
    void Advance(double seconds) { now += static_cast<uint64_t>(std::llround(seconds * 1000.0)); }
    // Puts the track on this clock.
    void Drive(AnimationTrack& track) {
        // The new timer reads this object through the pointer kept in counters, so the clock must
        // still exist whenever the track is updated. Replacing the timer also drops its earlier
        // state, which is why tests call this before they start the track.
        track.timer = std::make_unique<PerfTimer>(counters);
        track.timer->SetSource(PerfTimer::kSourcePerformanceCounter);
    }

    uint64_t now = 1000; // a pause at count 0 would not hold
    // The first entry is this object's own address, so a copied FakeClock would still read the one
    // it was copied from. The same two functions fill the several frequency and count entries, so
    // these entries all agree on the time.
    TimerCounters counters{this, &Frequency, &Count, &NoProcessorClock, &Count, &Frequency, &Count};
};

// The bone's translation row and the sine and cosine of its turn about y.
struct Pose {
    float x, y, z;
    float yawDegrees;
};

void ExpectPose(const MeshBone& bone, const Pose& pose, const char* what) {
    // A reference to the array lets the checks index it as m[row][column] without copying the
    // matrix.
    const float(&m)[4][4] = bone.matrix.m;
    EXPECT_NEAR(m[3][0], pose.x, 1e-4f) << what << " " << bone.name;
    EXPECT_NEAR(m[3][1], pose.y, 1e-4f) << what << " " << bone.name;
    EXPECT_NEAR(m[3][2], pose.z, 1e-4f) << what << " " << bone.name;
    // A turn about y puts the cosine in m[0][0] and the sine in m[0][2]. Both are needed: the
    // cosine alone cannot tell 30 degrees from -30.
    EXPECT_NEAR(m[0][0], std::cos(pose.yawDegrees * kDegree), 1e-4f) << what << " " << bone.name;
    EXPECT_NEAR(m[0][2], std::sin(pose.yawDegrees * kDegree), 1e-4f) << what << " " << bone.name;
    // Staying at 1 here shows that the bone has not tilted about x or z, which would shrink this
    // element.
    EXPECT_NEAR(m[1][1], 1.0f, 1e-4f) << what << " " << bone.name;
    EXPECT_EQ(m[3][3], 1.0f) << what << " " << bone.name;
}

// ---- ANM files ----

// Animation files in a scratch folder that is the current folder; no search path and no archive is open
// outside a test.
class AnimationFileTest : public testing::Test {
protected:
    // cwd_ is built from dir_'s path, so dir_ has to be declared before it; members are
    // initialised in the order of declaration, whatever order a constructor lists.
    AnimationFileTest() : cwd_(dir_.Path()) {}

    void Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        dir_.Write(name, AsString(bytes));
    }

    // The archive is written by its full path and opened by its bare name, which works because the
    // scratch folder is the current one. Since it asserts, callers must wrap it in
    // ASSERT_NO_FATAL_FAILURE.
    void OpenArchive(const char* name, const tools::MasPacker& packer) {
        ASSERT_TRUE(packer.Write(dir_.File(name)));
        MasArchive* archive = nullptr;
        ASSERT_EQ(Engine::OpenMasFile(&archive, name), kEngineOk) << ErrorText();
        ASSERT_NE(archive, nullptr);
    }

    // Declared first and therefore destroyed last, after the folder members. The engine used by
    // the tests for search paths and scenes is reached through this member.
    EngineRecordsScope records_;
    TempDir dir_;
    ScopedCurrentDir cwd_;
};

// Every key lasts a full frame, the last one included, so 61 keys at 30 per second give 61 / 30 =
// 2.033 s and not 60 / 30 = 2 s.
TEST_F(AnimationFileTest, ThirtyKeysPerSecondAndSixtyOneKeysGiveTheFrameTimeAndLength) {
    tools::AnmAnimation written;
    written.name = "crew";
    written.keysPerSecond = 30.0f;
    tools::AnmChannel body{"BODY", 4, {}};
    for (int k = 0; k < 61; ++k) {
        body.keys.push_back(
            KeyAt(static_cast<float>(k), 2.0f * static_cast<float>(k), -1.0f, 0.01f * static_cast<float>(k)));
    }
    // A shorter second channel shows that maxKeyCount takes the largest count, 61, while each
    // channel keeps its own.
    tools::AnmChannel hand{"HAND", 9, {KeyAt(1, 2, 3), KeyAt(4, 5, 6), KeyAt(7, 8, 9)}};
    written.channels = {body, hand};
    std::vector<uint8_t> bytes = tools::WriteAnm(written);
    // The stored length and key times are not what the engine goes by.
    PutF32(bytes, 24, 99.0f);
    // Skips the file header, the first channel's header and one whole key, which lands on the time
    // field of BODY's key 1. The 42 written there must not show up, since times are worked out
    // again as index * frameTime.
    const size_t secondKey = tools::kAnmHeaderSize + tools::kAnmChannelHeaderSize + tools::kAnmKeySize;
    PutF32(bytes, secondKey, 42.0f);
    Write("crew.anm", bytes);

    Animation animation;
    ASSERT_EQ(animation.Load("crew.anm"), kEngineOk) << ErrorText();
    // The writer was given "crew": reading turns the animation's name into upper case, and later
    // lookups depend on that.
    EXPECT_STREQ(animation.name, "CREW");
    EXPECT_EQ(animation.flags, Animation::kFlagKeyedChannels);
    EXPECT_FLOAT_EQ(animation.frameTime, 1.0f / 30.0f);
    EXPECT_FLOAT_EQ(animation.length, 61.0f / 30.0f);
    EXPECT_NEAR(animation.length, 2.033f, 1e-3f);
    EXPECT_EQ(animation.maxKeyCount, 61);
    ASSERT_EQ(animation.channelCount, 2);
    ASSERT_EQ(animation.channels.size(), 2u);
    const AnimationChannel& first = animation.channels[0];
    EXPECT_STREQ(first.name, "BODY");
    EXPECT_EQ(first.index, 4u);
    ASSERT_EQ(first.keyCount, 61);
    for (int k = 0; k < 61; ++k) {
        const AnimationKey& key = first.keys[static_cast<size_t>(k)];
        EXPECT_FLOAT_EQ(key.time, static_cast<float>(k) * animation.frameTime) << k;
        EXPECT_EQ(key.position.x, static_cast<float>(k)) << k;
        EXPECT_EQ(key.position.y, 2.0f * static_cast<float>(k)) << k;
        EXPECT_EQ(key.position.z, -1.0f) << k;
        // A quaternion stores the sine and cosine of half the angle. Key k is turned 0.01 * k
        // radians, so the y and w parts are those of 0.005 * k.
        EXPECT_FLOAT_EQ(key.rotation.y, std::sin(0.005f * static_cast<float>(k))) << k;
        EXPECT_FLOAT_EQ(key.rotation.w, std::cos(0.005f * static_cast<float>(k))) << k;
    }
    const AnimationChannel& second = animation.channels[1];
    EXPECT_STREQ(second.name, "HAND");
    EXPECT_EQ(second.index, 9u);
    ASSERT_EQ(second.keyCount, 3);
    EXPECT_EQ(second.keys[2].position.z, 9.0f);
    // HAND's times use the same frame time as BODY's, so its key 2 falls at 2 / 30 s although the
    // channel ends there.
    EXPECT_FLOAT_EQ(second.keys[2].time, 2.0f / 30.0f);

    // Releasing empties the channels and sets the largest key count back to zero, so the object
    // looks like one that was never loaded.
    animation.Release();
    EXPECT_TRUE(animation.channels.empty());
    EXPECT_EQ(animation.maxKeyCount, 0);
}

// The same bytes are stored in four places and reached by five spellings, so a difference in the
// result can only come from the lookup.
TEST_F(AnimationFileTest, FilesAreFoundAsGivenUnderASearchPathAndInArchives) {
    const std::vector<uint8_t> bytes = tools::WriteAnm(Wave());
    Write("loose.anm", bytes);
    Write("anims/deep.anm", bytes);
    tools::MasPacker packer;
    // The two archive entries differ in the packer's last argument, so both ways of storing an
    // entry are read back.
    ASSERT_TRUE(packer.Add("packed.anm", bytes, true));
    ASSERT_TRUE(packer.Add("plain.anm", bytes, false));
    ASSERT_NO_FATAL_FAILURE(OpenArchive("anims.mas", packer));
    records_.engine.AddSearchPath("anims");

    // In turn: a file in the current folder, one found through the search path, two archive
    // entries, the second spelled in another case, and a path with a backslash.
    for (const char* name : {"loose.anm", "deep.anm", "packed.anm", "PLAIN.ANM", "anims\\deep.anm"}) {
        SCOPED_TRACE(name);
        Animation animation;
        ASSERT_EQ(animation.Load(name), kEngineOk) << ErrorText();
        EXPECT_STREQ(animation.name, "WAVE");
        EXPECT_EQ(animation.maxKeyCount, 5);
        ASSERT_EQ(animation.channels.size(), 3u);
        EXPECT_STREQ(animation.channels[1].name, "HEAD");
        // Checking a value from the second channel's last key shows that the reader moved past
        // ARM's five keys correctly, not just that the header was read.
        EXPECT_EQ(animation.channels[1].keys[1].position.y, 6.0f);
    }
}

TEST_F(AnimationFileTest, FailuresSayWhatWasWrongWithWhichFile) {
    std::vector<uint8_t> truncated = tools::WriteAnm(Wave());
    // Losing one byte is enough: the last channel's only key is then incomplete and the whole read
    // must fail.
    truncated.resize(truncated.size() - 1);
    Write("bad.anm", truncated);
    Write("anims/worse.anm", truncated);
    // The contents are a valid animation, so the refusal can only come from the file name's
    // extension.
    Write("music.mp3", tools::WriteAnm(Wave()));
    tools::MasPacker packer;
    ASSERT_TRUE(packer.Add("packed.anm", truncated, true));
    ASSERT_NO_FATAL_FAILURE(OpenArchive("anims.mas", packer));
    records_.engine.AddSearchPath("anims");

    struct Case {
        const char* name;
        const char* text;
    };
    // The expected texts also fix how the file is named: a refused name is echoed as it was given,
    // a missing or damaged file appears in upper case, and one found by the search path carries
    // its folder. Damage inside an archive has a message of its own.
    const Case cases[] = {
        {"music.mp3", "Illegal mesh file name music.mp3"},
        {"", "Illegal mesh file name "},
        {"missing.anm", "Could not locate mesh file MISSING.ANM"},
        {"bad.anm", "Error loading animation file BAD.ANM"},
        {"worse.anm", "Error loading animation file ANIMS\\WORSE.ANM"},
        {"packed.anm", "Error loading MAS animation file PACKED.ANM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Animation animation;
        EXPECT_EQ(animation.Load(c.name), kEngineError);
        EXPECT_EQ(ErrorText(), c.text);
        EXPECT_TRUE(animation.channels.empty());
    }
    Animation animation;
    // A null name is refused with the same message as an illegal one, with nothing after it.
    EXPECT_EQ(animation.Load(nullptr), kEngineError);
    EXPECT_EQ(ErrorText(), "Illegal mesh file name ");
}

// Damages one good file in many ways. Each attempt has to return an error and leave no channels
// behind, so a caller never sees a half-read animation.
TEST(AnimationRead, HostileFilesFailWithoutReadingOrAllocatingPastTheirBytes) {
    const std::vector<uint8_t> good = tools::WriteAnm(Wave());
    // Every shorter prefix of a good file fails.
    for (size_t size = 0; size < good.size(); ++size) {
        Animation animation;
        // The loop stops before the full size because the complete file does read. The cast
        // matches the signed offset that vector iterators take.
        ASSERT_EQ(animation.Read(std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(size))),
                  kEngineError)
            << size;
        EXPECT_TRUE(animation.channels.empty()) << size;
        EXPECT_EQ(animation.maxKeyCount, 0) << size;
    }
    const size_t channelCount = 28;
    const size_t firstChannel = tools::kAnmHeaderSize;
    // The key count comes after the channel's name field and one four-byte field.
    const size_t firstKeyCount = firstChannel + tools::kAnmChannelNameField + 4;
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
    };
    // Turns a float into its bits so that integer and float fields can share one table and one
    // PutU32 call.
    auto bits = [](float value) {
        uint32_t b = 0;
        std::memcpy(&b, &value, sizeof b);
        return b;
    };
    // The two tiny rates fail at different steps. 1 / 1e-45 is already beyond the float range, so
    // the frame time is infinite. 1 / 1e-38 = 1e38 still fits, but five keys make 5e38, above the
    // float maximum of about 3.4e38, so only the length overflows. NaN needs its own case because
    // comparisons such as "not above zero" and "zero or less" treat it differently.
    const Case cases[] = {
        {"channel count beyond the data", channelCount, 4},
        {"huge channel count", channelCount, 0xFFFFFFFF},
        {"huge key count", firstKeyCount, 0x7FFFFFFF},
        {"key count one past the data", firstKeyCount, 6},
        {"keys per second 0", 20, bits(0.0f)},
        {"negative keys per second", 20, bits(-30.0f)},
        {"keys per second not a number", 20, bits(std::numeric_limits<float>::quiet_NaN())},
        {"infinite keys per second", 20, bits(std::numeric_limits<float>::infinity())},
        {"keys per second too small for a frame time", 20, bits(1e-45f)},
        {"keys per second too small for a length", 20, bits(1e-38f)},
        {"unterminated name", 12, 0x41414141},
        {"unterminated channel name", firstChannel + 28, 0x41414141},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = good;
        PutU32(bytes, c.at, c.value);
        // The table's write covers only the last four bytes of the 16-byte name. The first 12 are
        // filled here too, or a terminator before them would still end the name.
        if (c.at == 12) {
            std::memset(bytes.data(), 'A', 12);
        } else if (c.at == firstChannel + 28) {
            // The same for a channel name: 28 bytes here plus the four already written fill all
            // 32, leaving no terminator.
            std::memset(bytes.data() + firstChannel, 'A', 28);
        }
        Animation animation;
        EXPECT_EQ(animation.Read(bytes), kEngineError) << c.what;
        EXPECT_TRUE(animation.channels.empty()) << c.what;
    }
}

// Data in the layout marked by kFlagOtherLayout does not make a file invalid; reading succeeds and
// yields only what the keyed channels hold.
TEST(AnimationRead, OtherLayoutDataIsSkipped) {
    // Only the other layout: no channels, nothing to play.
    tools::AnmAnimation other = Wave();
    // Assigning, not adding, the flag clears the keyed bit, so the reader has no channels to
    // expect and must ignore the bytes that follow.
    other.flags = Animation::kFlagOtherLayout;
    std::vector<uint8_t> bytes = tools::WriteAnm(other);
    // Appends 116 filler bytes. If they were taken for counts or keys, the checks below would find
    // channels or the read would fail.
    bytes.insert(bytes.end(), 36 * 3 + 8, 0xEE);
    Animation animation;
    ASSERT_EQ(animation.Read(bytes), kEngineOk);
    EXPECT_STREQ(animation.name, "WAVE");
    EXPECT_TRUE(animation.channels.empty());
    EXPECT_EQ(animation.maxKeyCount, 0);
    EXPECT_EQ(animation.length, 0.0f);

    // Both layouts: the keyed channels are read and what follows them is not.
    tools::AnmAnimation both = Wave();
    both.flags = Animation::kFlagKeyedChannels | Animation::kFlagOtherLayout;
    bytes = tools::WriteAnm(both);
    bytes.insert(bytes.end(), 36 * 3 + 8, 0xEE);
    // Reads into the object that the first half used, so this also shows that a later read
    // replaces the empty result: three channels and 5 / 10 = 0.5 s.
    ASSERT_EQ(animation.Read(bytes), kEngineOk);
    EXPECT_EQ(animation.channels.size(), 3u);
    EXPECT_FLOAT_EQ(animation.length, 0.5f);
}

// ---- The scene's animation list ----

class SceneAnimationTest : public AnimationFileTest {
protected:
    void SetUp() override {
        // Runs for each test in a fresh scratch folder. Two files carry the name "wave" and one
        // carries "other", which separates matching by animation name from matching by file name.
        Write("wave.anm", tools::WriteAnm(Wave()));
        Write("again.anm", tools::WriteAnm(Wave())); // another file holding an animation of the same name
        tools::AnmAnimation other = Wave();
        other.name = "other";
        Write("other.anm", tools::WriteAnm(other));
    }

    // Walks the list from the head and checks each back link on the way, so every call tests the
    // list's shape as well as its size. The first entry must have a null previous pointer.
    static int32_t Count(const Scene& scene) {
        int32_t count = 0;
        const Animation* previous = nullptr;
        for (const Animation* a = scene.firstAnimation; a != nullptr; a = a->next) {
            EXPECT_EQ(a->previous, previous);
            previous = a;
            ++count;
        }
        return count;
    }

    // Being a member of the derived fixture, it is destroyed before the base's records_ and
    // scratch folder.
    Scene scene_;
};

// Duplicates are recognised by the name stored in the animation, not by the file: again.anm and
// wave.anm both hold WAVE.
TEST_F(SceneAnimationTest, LoadingTheSameAnimationTwiceReturnsTheFirst) {
    Animation* first = nullptr;
    ASSERT_EQ(scene_.LoadAnimation(&first, "wave.anm", 0), kEngineOk) << ErrorText();
    ASSERT_NE(first, nullptr);
    Animation* second = nullptr;
    // This result is not a failure: it tells the caller that nothing new was added, and the out
    // pointer refers to the animation already in the list. Callers that treat anything but
    // kEngineOk as an error would reject a usable animation.
    EXPECT_EQ(scene_.LoadAnimation(&second, "again.anm", 0), kEngineNotFound);
    EXPECT_EQ(second, first);
    EXPECT_EQ(Count(scene_), 1);

    // Flag 0x1 loads it anew; another name is appended at the tail.
    Animation* copy = nullptr;
    // Forces a second WAVE into the list, so names in it need not be unique.
    EXPECT_EQ(scene_.LoadAnimation(&copy, "wave.anm", 0x1), kEngineOk);
    EXPECT_NE(copy, first);
    Animation* other = nullptr;
    EXPECT_EQ(scene_.LoadAnimation(&other, "other.anm", 0), kEngineOk);
    EXPECT_EQ(Count(scene_), 3);
    EXPECT_EQ(scene_.firstAnimation, first);
    EXPECT_EQ(first->next, copy);
    EXPECT_EQ(copy->next, other);

    // A failed load leaves no animation and a null out.
    Animation* none = first;
    // The pointer starts out as a valid animation, so the null found afterwards must have been
    // written by the failing call.
    EXPECT_EQ(scene_.LoadAnimation(&none, "missing.anm", 0), kEngineError);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(ErrorText(), "Could not locate mesh file MISSING.ANM");
    EXPECT_EQ(Count(scene_), 3);
}

// Tracks hold plain pointers to animations, so freeing one has to reach each track that uses it
// and clear the pointer, or the next update would read freed memory.
TEST_F(SceneAnimationTest, FreeingUnlinksAndTakesTheAnimationFromItsTracks) {
    Animation* wave = nullptr;
    Animation* other = nullptr;
    Animation* copy = nullptr;
    ASSERT_EQ(scene_.LoadAnimation(&wave, "wave.anm", 0), kEngineOk);
    ASSERT_EQ(scene_.LoadAnimation(&other, "other.anm", 0), kEngineOk);
    ASSERT_EQ(scene_.LoadAnimation(&copy, "wave.anm", 0x1), kEngineOk);
    auto* parent = new Instance;
    auto* child = new Instance;
    // release() gives up the unique_ptr's ownership, because the instance takes the surface over.
    // The instances are likewise handed on, the child to its parent and the parent to the scene.
    parent->AppendSurface(WaveSurface().release());
    child->AppendSurface(WaveSurface().release());
    parent->AttachChild(child, 0);
    scene_.AddInstance(parent);
    // OTHER is placed where the search could miss it: on a surface, on a child instance's surface
    // and on an instance's own list. The child also gets a WAVE track behind it, which must
    // survive.
    ASSERT_EQ(parent->firstSurface->AddAnimationTrack(other), kEngineOk);
    ASSERT_EQ(child->firstSurface->AddAnimationTrack(other), kEngineOk);
    ASSERT_EQ(child->firstSurface->AddAnimationTrack(wave), kEngineOk);
    ASSERT_EQ(parent->AddAnimationTrack(other), kEngineOk);

    scene_.FreeAnimation(other);
    EXPECT_EQ(Count(scene_), 2);
    // OTHER stood between these two, so they have to be neighbours now; Count has checked the
    // links in the other direction.
    EXPECT_EQ(wave->next, copy);
    EXPECT_EQ(parent->firstSurface->firstTrack->animation, nullptr);
    EXPECT_EQ(child->firstSurface->firstTrack->animation, nullptr);
    // The tracks themselves stay in their lists. Only the pointer to the freed animation is
    // cleared, and the next track keeps its own.
    EXPECT_EQ(child->firstSurface->firstTrack->next->animation, wave);
    EXPECT_EQ(parent->animationTracks->animation, nullptr);
    // A track without its animation does nothing.
    child->firstSurface->UpdateAnimations();
    // Both entry points, the timed update and the direct pose, have to stop at the null animation.
    child->firstSurface->firstTrack->Apply(child->firstSurface, 0.1f);

    // An animation the list does not hold is left alone.
    Animation stranger;
    // Its links are empty, so unlinking it without first looking it up in the list could damage
    // the head pointer. A null argument is ignored too.
    scene_.FreeAnimation(&stranger);
    scene_.FreeAnimation(nullptr);
    EXPECT_EQ(Count(scene_), 2);
    // Release frees the rest.
    EXPECT_EQ(scene_.Release(), kEngineOk);
    EXPECT_EQ(scene_.firstAnimation, nullptr);
}

// ---- Tracks ----

class TrackTest : public testing::Test {
protected:
    void SetUp() override {
        // Each test gets one new track of WAVE on the three-bone surface, left in the state that
        // attaching gives it.
        ASSERT_NO_FATAL_FAILURE(ReadInto(wave_, Wave()));
        surface_ = WaveSurface();
        ASSERT_EQ(surface_->AddAnimationTrack(&wave_), kEngineOk);
        track_ = surface_->firstTrack;
        ASSERT_NE(track_, nullptr);
    }

    // Searches the track's records, not the surface's bones, because the pose is written to the
    // track. An unknown name records a failure and returns record 0, so the caller still gets a
    // valid reference.
    const MeshBone& BoneOf(const char* name) const {
        for (const MeshBone& bone : track_->bones) {
            if (std::strcmp(bone.name, name) == 0) {
                return bone;
            }
        }
        ADD_FAILURE() << name;
        return track_->bones[0];
    }

    // The track keeps a pointer to this animation. Declared before surface_, it is destroyed after
    // the surface and its tracks.
    Animation wave_;
    std::unique_ptr<MeshSurface> surface_;
    // Points into surface_'s list and owns nothing; it is valid only while the surface lives.
    AnimationTrack* track_ = nullptr;
};

// Binding goes by name once, when the track is added: ARM and HEAD find channels 0 and 1, and FOOT
// finds none.
TEST_F(TrackTest, TracksBindBonesToChannelsOfTheSameNameAndStartStoppedAtKeyZero) {
    ASSERT_EQ(track_->boneCount, 3);
    ASSERT_EQ(track_->bones.size(), 3u);
    EXPECT_EQ(track_->bones[0].channel, 0u);           // ARM
    EXPECT_EQ(track_->bones[1].channel, 1u);           // HEAD
    // Only the low byte is compared: 0xFF there marks a bone without a channel, which keeps its
    // own matrix in each pose.
    EXPECT_EQ(track_->bones[2].channel & 0xFF, 0xFFu); // FOOT: no channel; TAIL drives nothing
    EXPECT_EQ(track_->animation, &wave_);
    // Posed is already set although nothing has played, because attaching resets the track to key
    // 0 and writes that pose.
    EXPECT_EQ(track_->flags,
              AnimationTrack::kFlagPlayOnce | AnimationTrack::kFlagStopped | AnimationTrack::kFlagPosed);
    EXPECT_EQ(track_->keyIndex, 0);
    ExpectPose(BoneOf("ARM"), {0, 0, 0, 0}, "reset");
    ExpectPose(BoneOf("HEAD"), {0, 5, 0, 0}, "reset");
    ExpectPose(BoneOf("FOOT"), {7, 8, 9, 0}, "reset");

    // A surface without bones gets one record on channel 0 that moves the whole mesh.
    MeshSurface plain;
    ASSERT_EQ(plain.AddAnimationTrack(&wave_), kEngineOk);
    ASSERT_EQ(plain.firstTrack->bones.size(), 1u);
    EXPECT_EQ(plain.firstTrack->bones[0].channel, 0u);
    // A null animation is refused, and the earlier track stays in place.
    EXPECT_EQ(plain.AddAnimationTrack(nullptr), kEngineError);

    // Tracks are found by the exact animation name; later tracks go to the tail.
    Animation other;
    tools::AnmAnimation written = Wave();
    written.name = "other";
    ASSERT_NO_FATAL_FAILURE(ReadInto(other, written));
    ASSERT_EQ(surface_->AddAnimationTrack(&other), kEngineOk);
    EXPECT_EQ(surface_->FindAnimationTrack("WAVE"), track_);
    EXPECT_EQ(surface_->FindAnimationTrack("OTHER"), track_->next);
    // The match is case-sensitive and names are stored in upper case, so a caller has to ask for
    // "WAVE"; asking for null finds nothing.
    EXPECT_EQ(surface_->FindAnimationTrack("wave"), nullptr);
    EXPECT_EQ(surface_->FindAnimationTrack(nullptr), nullptr);

    // Starting one name makes its tracks loop and pending; the other stays.
    surface_->StartAnimation("OTHER");
    EXPECT_EQ(track_->flags & AnimationTrack::kFlagPlayOnce, AnimationTrack::kFlagPlayOnce);
    EXPECT_EQ(track_->next->flags & (AnimationTrack::kFlagPlayOnce | AnimationTrack::kFlagStartPending |
                                     AnimationTrack::kFlagStopped),
              AnimationTrack::kFlagStartPending);
}

TEST_F(TrackTest, ApplyBlendsTheKeysAroundTheTimeAndClampsPerChannel) {
    constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* what;
        float time;
        int32_t key;
        Pose arm;
        Pose head;
    };
    // Key index and blend come from time / 0.1 s. At 0.225 s that is 2.25: key 2 and a quarter of
    // the way to key 3, so ARM is at x = 2.25 turned 60 + 0.25 * 30 = 67.5 degrees. HEAD ends at
    // key 1 and stays at y = 6. From 0.4 s on there is no next key, so ARM is held at key 4.
    // Negative times and NaN give key 0.
    const Case cases[] = {
        {"start", 0.0f, 0, {0, 0, 0, 0}, {0, 5, 0, 0}},
        {"half a key in: HEAD between its two keys", 0.05f, 0, {0.5f, 0, 0, 15}, {0, 5.5f, 0, 0}},
        {"halfway between keys 1 and 2: HEAD held at its last key", 0.15f, 1, {1.5f, 0, 0, 45}, {0, 6, 0, 0}},
        {"a quarter past key 2", 0.225f, 2, {2.25f, 0, 0, 67.5f}, {0, 6, 0, 0}},
        {"inside the last key: no blend", 0.45f, 4, {4, 0, 0, 120}, {0, 6, 0, 0}},
        {"the length: the last key at both ends", 0.5f, 4, {4, 0, 0, 120}, {0, 6, 0, 0}},
        {"past the length", 7.0f, 4, {4, 0, 0, 120}, {0, 6, 0, 0}},
        {"before the start", -1.0f, 0, {0, 0, 0, 0}, {0, 5, 0, 0}},
        {"not a number", kNan, 0, {0, 0, 0, 0}, {0, 5, 0, 0}},
    };
    auto* owner = new Instance;
    // Puts the surface under an instance so that the effect on the owner can be seen. surface_ is
    // empty from here on, while track_ remains valid because the surface itself has not moved.
    owner->AppendSurface(surface_.release());
    MeshSurface* surface = owner->firstSurface;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears one flag and sets the other before each case, so that a value left by the
        // previous case cannot make the checks pass.
        track_->flags &= ~AnimationTrack::kFlagPosed;
        owner->flags |= Instance::kFlagWorldMatrixValid;
        surface->ApplyAnimation(track_, c.time);
        EXPECT_EQ(track_->keyIndex, c.key);
        ExpectPose(BoneOf("ARM"), c.arm, c.what);
        ExpectPose(BoneOf("HEAD"), c.head, c.what);
        ExpectPose(BoneOf("FOOT"), {7, 8, 9, 0}, c.what);
        EXPECT_NE(track_->flags & AnimationTrack::kFlagPosed, 0u);
        // A new pose makes the owner's world matrix count as out of date, so it is worked out
        // again before use.
        EXPECT_EQ(owner->flags & Instance::kFlagWorldMatrixValid, 0u);
    }
    surface->ApplyAnimation(nullptr, 0.1f);
    delete owner;
}

// Takes a key index in place of a time. The index is clamped to the animation's key range and then
// to each channel's own.
TEST_F(TrackTest, SetFrameTakesOneKeyUnblendedAndClampsTheIndex) {
    struct Case {
        int32_t key;
        int32_t index;
        Pose arm;
        Pose head;
    };
    // Index 5 is one past ARM's last key and gives 4, 1000 gives the same, and -3 gives 0. HEAD
    // has keys 0 and 1 only, so index 2 already leaves it at y = 6. The list ends with 1, after
    // -3, to show that stepping in any order works.
    const Case cases[] = {
        {2, 2, {2, 0, 0, 60}, {0, 6, 0, 0}},  {4, 4, {4, 0, 0, 120}, {0, 6, 0, 0}},
        {5, 4, {4, 0, 0, 120}, {0, 6, 0, 0}}, {1000, 4, {4, 0, 0, 120}, {0, 6, 0, 0}},
        {-3, 0, {0, 0, 0, 0}, {0, 5, 0, 0}},  {1, 1, {1, 0, 0, 30}, {0, 6, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        track_->SetFrame(surface_.get(), c.key);
        EXPECT_EQ(track_->keyIndex, c.index);
        ExpectPose(BoneOf("ARM"), c.arm, "set frame");
        ExpectPose(BoneOf("HEAD"), c.head, "set frame");
        ExpectPose(BoneOf("FOOT"), {7, 8, 9, 0}, "set frame");
    }
}

// Covers two ways of having nothing to play: channels with no keys, and keys with a length of
// zero. Neither may index a key or change the bone.
TEST_F(TrackTest, AnimationsWithoutKeysAreLeftAlone) {
    tools::AnmAnimation empty = Wave();
    for (tools::AnmChannel& channel : empty.channels) {
        channel.keys.clear();
    }
    Animation noKeys;
    ASSERT_NO_FATAL_FAILURE(ReadInto(noKeys, empty));
    Animation zeroLength;
    ASSERT_NO_FATAL_FAILURE(ReadInto(zeroLength, Wave()));
    // Set by hand after a good read, because this animation still has its keys and a normal read
    // gives it 0.5 s.
    zeroLength.length = 0.0f;
    for (Animation* animation : {&noKeys, &zeroLength}) {
        MeshSurface surface;
        // The bone starts away from the origin, and ARM's key 0 is at the origin, so a pose
        // written by mistake would show.
        surface.bones = {Bone("ARM", 1, 2, 3)};
        ASSERT_EQ(surface.AddAnimationTrack(animation), kEngineOk);
        AnimationTrack& track = *surface.firstTrack;
        FakeClock clock;
        clock.Drive(track);
        track.StartLooping();
        // Taken after StartLooping, so the comparison below also proves that the track stays
        // pending: no update moves it on to running.
        const uint32_t flags = track.flags;
        track.Apply(&surface, 0.2f);
        track.SetFrame(&surface, 1);
        track.Update(&surface);
        clock.Advance(1.0);
        surface.UpdateAnimations();
        EXPECT_EQ(track.flags, flags);
        EXPECT_EQ(track.flags & AnimationTrack::kFlagPosed, 0u);
        ExpectPose(track.bones[0], {1, 2, 3, 0}, "no keys");
    }
}

// Follows the states in order: Resume sets pending, the first update turns that into running at
// time 0, and reaching the length turns it into stopped.
TEST_F(TrackTest, APlayOnceTrackHoldsItsLastPose) {
    FakeClock clock;
    clock.Drive(*track_);
    track_->Resume();
    EXPECT_EQ(track_->flags & (AnimationTrack::kFlagStartPending | AnimationTrack::kFlagStopped),
              AnimationTrack::kFlagStartPending);
    // This update only starts the clock, so the pose is still key 0 and time counts from here.
    surface_->UpdateAnimations();
    EXPECT_NE(track_->flags & AnimationTrack::kFlagRunning, 0u);
    ExpectPose(BoneOf("ARM"), {0, 0, 0, 0}, "started");

    // 0.15 s is one and a half keys, so ARM is halfway between keys 1 and 2: x = 1.5, turned 45
    // degrees.
    clock.Advance(0.15);
    surface_->UpdateAnimations();
    EXPECT_FLOAT_EQ(track_->time, 0.15f);
    ExpectPose(BoneOf("ARM"), {1.5f, 0, 0, 45}, "running");

    // The total is now 0.65 s, past the 0.5 s length. The time is cut to 0.5, so the last pose is
    // written exactly before the track stops.
    clock.Advance(0.5);
    surface_->UpdateAnimations();
    EXPECT_FLOAT_EQ(track_->time, 0.5f);
    ExpectPose(BoneOf("ARM"), {4, 0, 0, 120}, "at the end");
    EXPECT_EQ(track_->flags & (AnimationTrack::kFlagRunning | AnimationTrack::kFlagStopped),
              AnimationTrack::kFlagStopped);
    // Posed stays set on a track that ended by itself, unlike one stopped by ResetAnimationTrack,
    // so its final pose still counts for deformation.
    EXPECT_NE(track_->flags & AnimationTrack::kFlagPosed, 0u);

    clock.Advance(3.0);
    surface_->UpdateAnimations();
    EXPECT_FLOAT_EQ(track_->time, 0.5f);
    ExpectPose(BoneOf("ARM"), {4, 0, 0, 120}, "held");
}

// A loop passes through the pending state: the update that finds the end shows the last pose, and
// the following one starts over.
TEST_F(TrackTest, ALoopingTrackStartsAgainAfterItsLength) {
    FakeClock clock;
    clock.Drive(*track_);
    surface_->StartAnimation("WAVE");
    surface_->UpdateAnimations();
    clock.Advance(0.3);
    surface_->UpdateAnimations();
    ExpectPose(BoneOf("ARM"), {3, 0, 0, 90}, "first run");

    // Brings the run to 0.55 s. The last pose is shown and the track becomes pending instead of
    // stopped.
    clock.Advance(0.25);
    surface_->UpdateAnimations();
    ExpectPose(BoneOf("ARM"), {4, 0, 0, 120}, "the end of the first run");
    EXPECT_EQ(track_->flags & (AnimationTrack::kFlagStartPending | AnimationTrack::kFlagPlayOnce),
              AnimationTrack::kFlagStartPending);

    // The new run begins at key 0 with this update. The time past the end is not carried over: 0.6
    // s does not become 0.1 s, which would put ARM at x = 1.
    clock.Advance(0.05);
    surface_->UpdateAnimations();
    ExpectPose(BoneOf("ARM"), {0, 0, 0, 0}, "the second run starts");
    EXPECT_NE(track_->flags & AnimationTrack::kFlagRunning, 0u);
    // 0.15 s counted from the restart, so the pose matches the same moment of a first run.
    clock.Advance(0.15);
    surface_->UpdateAnimations();
    ExpectPose(BoneOf("ARM"), {1.5f, 0, 0, 45}, "second run");
}

// The clock starts at 1000 counts and each step can be followed in the timer's fields: start,
// pauseMark and pausedTotal.
TEST_F(TrackTest, StopPausesTheTimerAndResumeCountsThePause) {
    FakeClock clock;
    clock.Drive(*track_);
    track_->Resume();
    surface_->UpdateAnimations();
    clock.Advance(0.1);
    surface_->UpdateAnimations();

    // Stops the track and clears Posed but leaves the bone matrices alone, so ARM keeps the pose
    // it had at 0.1 s. Despite the similar name, it does not go back to key 0 as the track's own
    // Reset does.
    surface_->ResetAnimationTrack(track_);
    EXPECT_EQ(track_->flags &
                  (AnimationTrack::kFlagRunning | AnimationTrack::kFlagStopped | AnimationTrack::kFlagPosed),
              AnimationTrack::kFlagStopped);
    // A non-zero mark, 1100 here, means that the timer is paused since that count; zero means that
    // it is not paused.
    EXPECT_EQ(track_->timer->pauseMark, clock.now);
    clock.Advance(2.0);
    surface_->UpdateAnimations();
    ExpectPose(BoneOf("ARM"), {1, 0, 0, 30}, "stopped");

    track_->Resume();
    // Resuming at count 3100 moves 3100 - 1100 = 2000 counts into pausedTotal. Running time is
    // then 3100 - 1000 - 2000 = 100 counts, the same 0.1 s as before the stop.
    EXPECT_EQ(track_->timer->pauseMark, 0u);
    EXPECT_EQ(track_->timer->pausedTotal, 2000u);
    EXPECT_NEAR(track_->timer->GetRunningSeconds(), 0.1, 1e-9);

    // Reset: stopped at key 0, the timer restarted, time 0.
    clock.Advance(0.2);
    // Throws the progress away: the start moves to the present count and the pose returns to key
    // 0.
    track_->Reset();
    EXPECT_EQ(track_->flags & (AnimationTrack::kFlagStartPending | AnimationTrack::kFlagStopped),
              AnimationTrack::kFlagStopped);
    EXPECT_EQ(track_->time, 0.0f);
    EXPECT_EQ(track_->timer->start, clock.now);
    EXPECT_EQ(track_->timer->pauseMark, 0u);
    ExpectPose(BoneOf("ARM"), {0, 0, 0, 0}, "reset");
    surface_->ResetAnimationTrack(nullptr);
}

// The same call has three effects by state: a new track becomes pending, a running one stops, and
// a paused one runs again.
TEST_F(TrackTest, TogglePauseStopsARunningTrackAndGoesOnWithoutCountingThePause) {
    // Masks the three states apart from the other flags, so each check shows that exactly one of
    // them is set.
    constexpr uint32_t kState =
        AnimationTrack::kFlagStartPending | AnimationTrack::kFlagStopped | AnimationTrack::kFlagRunning;
    FakeClock clock;
    clock.Drive(*track_);
    // A new track is made pending: the next update starts it.
    track_->TogglePause();
    EXPECT_EQ(track_->flags & kState, AnimationTrack::kFlagStartPending);
    surface_->UpdateAnimations();
    EXPECT_EQ(track_->flags & kState, AnimationTrack::kFlagRunning);
    clock.Advance(0.1);
    surface_->UpdateAnimations();

    track_->TogglePause();
    EXPECT_EQ(track_->flags & kState, AnimationTrack::kFlagStopped);
    // The timer is paused together with the flag. Changing only the flag would let the two seconds
    // below count as playing time.
    EXPECT_EQ(track_->timer->pauseMark, clock.now);
    clock.Advance(2.0);
    surface_->UpdateAnimations();
    EXPECT_EQ(track_->flags & kState, AnimationTrack::kFlagStopped);

    // Going on: running at once from where it stopped.
    track_->TogglePause();
    // It is running and not pending; a pending track would be started afresh by the next update
    // and lose its 0.1 s.
    EXPECT_EQ(track_->flags & kState, AnimationTrack::kFlagRunning);
    EXPECT_EQ(track_->timer->pauseMark, 0u);
    EXPECT_NEAR(track_->timer->GetRunningSeconds(), 0.1, 1e-9);
    surface_->ResetAnimationTrack(nullptr);
}

// Without a surface there are no bones to match names against, so the records are made from the
// channels, one each and in their order. TAIL, which drives nothing on the mesh, has a record
// here.
TEST(InstanceAnimation, InstanceTracksHaveARecordPerChannel) {
    Animation wave;
    ASSERT_NO_FATAL_FAILURE(ReadInto(wave, Wave()));
    Instance instance;
    ASSERT_EQ(instance.AddAnimationTrack(&wave), kEngineOk);
    EXPECT_EQ(instance.AddAnimationTrack(nullptr), kEngineError);
    AnimationTrack* track = instance.animationTracks;
    ASSERT_NE(track, nullptr);
    ASSERT_EQ(track->bones.size(), 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(track->bones[i].channel, i);
        EXPECT_STREQ(track->bones[i].name, wave.channels[i].name);
    }
    ExpectPose(track->bones[2], {9, 9, 9, 0}, "reset");

    FakeClock clock;
    clock.Drive(*track);
    track->StartLooping();
    // Works without a scene, and as with surfaces the first update starts the track and the second
    // one moves it.
    instance.UpdateAnimationTracks(nullptr);
    clock.Advance(0.15);
    instance.UpdateAnimationTracks(nullptr);
    ExpectPose(track->bones[0], {1.5f, 0, 0, 45}, "running");
}

// ---- Deformation ----

// A chunk of vertices at the points, each following the bone of its number.
MeshChunk ChunkOf(std::initializer_list<std::pair<Vector3, uint32_t>> points) {
    MeshChunk chunk;
    for (const auto& [p, bone] : points) {
        MeshVertex v;
        v.position = p;
        // The normal is the same for each vertex; the tests that use these chunks check positions
        // and bounds only.
        v.normal = Vector3{1, 0, 0};
        v.boneWord = bone;
        chunk.vertices.push_back(v);
    }
    return chunk;
}

class DeformationTest : public testing::Test {
protected:
    EngineRecordsScope records_;
};

// Runs the two steps in their required order: ApplyAnimation writes the bone poses, then
// UpdateDeformation moves the vertices and measures the bounds from the result.
TEST_F(DeformationTest, VerticesFollowTheirBonesAndTheBoundsFollowTheVertices) {
    Animation wave;
    ASSERT_NO_FATAL_FAILURE(ReadInto(wave, Wave()));
    MeshSurface surface;
    surface.bones = {Bone("ARM"), Bone("HEAD")};
    // A vertex naming a bone beyond the track's bones stays where it is.
    surface.chunks.push_back(ChunkOf({{{1, 0, 0}, 0}, {{0, 1, 0}, 1}, {{-3, -4, -5}, 7}}));
    ASSERT_EQ(surface.AddAnimationTrack(&wave), kEngineOk);
    // Set beforehand to show that deforming keeps the surface's other flags.
    surface.flags |= MeshSurface::kFlagSolid;

    // At 0.15 s ARM stands at (1.5, 0, 0) turned 45 degrees, HEAD at (0, 6, 0).
    surface.ApplyAnimation(surface.firstTrack, 0.15f);
    surface.UpdateDeformation(nullptr);
    const float c = std::cos(45 * kDegree);
    // (1, 0, 0) turned 45 degrees about y: (cos, 0, sin).
    const Vector3 arm{1.5f + c, 0.0f, c};
    // HEAD only translates by 6 along y, so its vertex (0, 1, 0) ends at (0, 7, 0).
    const Vector3 head{0.0f, 7.0f, 0.0f};
    // The third vertex names bone 7 of a track with two records. It stays at (-3, -4, -5) and is
    // the lowest point on all three axes.
    const Vector3 lo{-3, -4, -5};
    // The highest value on each axis comes from a different place: x = 1.5 + 0.707 = 2.207 and z =
    // 0.707 from ARM's vertex, y = 7 from HEAD's.
    const Vector3 hi{arm.x, head.y, arm.z};
    EXPECT_NEAR(surface.center.x, (lo.x + hi.x) / 2, 1e-5f);
    EXPECT_NEAR(surface.center.y, (lo.y + hi.y) / 2, 1e-5f);
    EXPECT_NEAR(surface.center.z, (lo.z + hi.z) / 2, 1e-5f);
    // Corner 0 is (max x, min y, min z), corner 6 (min x, max y, max z).
    EXPECT_NEAR(surface.corners[0].x, hi.x, 1e-5f);
    EXPECT_NEAR(surface.corners[0].y, lo.y, 1e-5f);
    EXPECT_NEAR(surface.corners[6].x, lo.x, 1e-5f);
    EXPECT_NEAR(surface.corners[6].y, hi.y, 1e-5f);
    EXPECT_NEAR(surface.corners[6].z, hi.z, 1e-5f);
    const float dx = hi.x - lo.x;
    const float dy = hi.y - lo.y;
    const float dz = hi.z - lo.z;
    // The radius is half the box diagonal: sides of 5.207, 11 and 5.707 give 13.44 / 2 = 6.72.
    EXPECT_NEAR(surface.radius, std::sqrt(dx * dx + dy * dy + dz * dz) / 2, 1e-5f);
    EXPECT_NE(surface.flags & MeshSurface::kFlagSolid, 0u);
    // The source vertices keep their positions.
    EXPECT_EQ(surface.chunks[0].vertices[0].position.x, 1.0f);

    // A stopped track (not posed) leaves the surface as it is.
    surface.ResetAnimationTrack(surface.firstTrack);
    // Zeroed as a marker. Had the bounds been measured again, the x centre would be (-3 + 2.207) /
    // 2 = -0.396.
    surface.center = Vector3{};
    surface.UpdateDeformation(nullptr);
    EXPECT_EQ(surface.center.x, 0.0f);
}

// Each mode decides what happens when the blend passes 1, so the runs go well beyond the
// one-second duration.
TEST_F(DeformationTest, MorphsBlendTowardTheTargetByTheirModes) {
    struct Case {
        int32_t mode;
        float blends[6]; // after each of six frames of 0.4 s, duration 1 s
    };
    // With 0.4 s frames the third step would reach 1.2. Rewind drops to 0 and stays there, hold
    // stops at 1, and mode 3 stops at 1, comes back by 0.4 a frame and ends at 0.
    const Case cases[] = {
        {MorphState::kModeRewind, {0.4f, 0.8f, 0.0f, 0.0f, 0.0f, 0.0f}},
        {MorphState::kModeHold, {0.4f, 0.8f, 1.0f, 1.0f, 1.0f, 1.0f}},
        {3, {0.4f, 0.8f, 1.0f, 0.6f, 0.2f, 0.0f}},
    };
    Scene scene;
    scene.frameTime = 0.4f;
    View view;
    // The morph takes its time step from the view's scene, so unlike in the bone test a view has
    // to be passed.
    view.scene = &scene;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        MeshSurface surface;
        // Source x runs from 0 to 1 and target x from 10 to 11, so the centre starts at 0.5 and
        // moves by 10 * blend; a blend of 0.8 puts it at 8.5.
        surface.chunks.push_back(ChunkOf({{{0, 0, 0}, 0}, {{1, 1, 1}, 0}}));
        MeshSurface target;
        target.chunks.push_back(ChunkOf({{{10, 0, 0}, 0}, {{11, 1, 1}, 0}}));
        // Refused arguments: no target, the surface as its own target, and a duration of zero or
        // infinity, by which the blend step cannot usefully be divided. None of them leaves a
        // morph behind.
        EXPECT_EQ(surface.StartMorph(nullptr, 1.0f, c.mode, true), kEngineError);
        EXPECT_EQ(surface.StartMorph(&surface, 1.0f, c.mode, true), kEngineError);
        EXPECT_EQ(surface.StartMorph(&target, 0.0f, c.mode, true), kEngineError);
        EXPECT_EQ(surface.StartMorph(&target, std::numeric_limits<float>::infinity(), c.mode, true),
                  kEngineError);
        EXPECT_EQ(surface.morph, nullptr);
        ASSERT_EQ(surface.StartMorph(&target, 1.0f, c.mode, true), kEngineOk);
        for (int frame = 0; frame < 6; ++frame) {
            surface.UpdateDeformation(&view);
            // The blend is read through the bounds, which shows that vertices were really moved
            // and not just that a counter advanced.
            EXPECT_NEAR(surface.center.x, 0.5f + 10.0f * c.blends[frame], 1e-4f) << frame;
        }
    }
}

// ---- Scenes read from SCN files ----

// A bones mesh: a 2 x 2 quad around its bone's origin in the z = 0 plane, one bone named bone, drawn with
// the material (red bitmap RED.BMP, both sides).
std::vector<uint8_t> QuadMesh(const std::string& bone) {
    tools::MtsMesh mesh;
    tools::MtsMaterial paint;
    paint.name = "PAINT";
    paint.flags = 0x800;
    tools::MtsStage stage;
    stage.texture = "RED.BMP";
    paint.stages.push_back(stage);
    mesh.materials.push_back(paint);
    tools::MtsChunk chunk;
    // Goes round the square from the lower left, so vertex 0 has the smallest x and y and vertex 2
    // the largest. The drawing tests rely on these two.
    const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const auto& corner : corners) {
        tools::MtsVertex v;
        v.position[0] = corner[0];
        v.position[1] = corner[1];
        v.normal[1] = 0.0f;
        v.normal[2] = -1.0f;
        chunk.vertices.push_back(v);
    }
    // Two triangles that share the diagonal from vertex 0 to vertex 2.
    chunk.indices = {0, 1, 2, 0, 2, 3};
    mesh.chunks.push_back(chunk);
    tools::MtsBone mtsBone;
    mtsBone.name = bone;
    mesh.bones.push_back(mtsBone);
    // Faces and box are derived from the mesh, so both calls have to come after the chunk is
    // filled.
    tools::AddFacesFromChunks(mesh);
    tools::ComputeBox(mesh);
    return tools::WriteMts410(mesh);
}

// "slide" at one key per second: SLIDER goes from x = -2 to x = 2 in two keys (length 2 s).
tools::AnmAnimation Slide() {
    tools::AnmAnimation slide;
    slide.name = "slide";
    slide.keysPerSecond = 1.0f;
    // The second key also lasts its full second, so the quad slides during the first second and
    // rests at x = 2 during the next.
    slide.channels = {tools::AnmChannel{"SLIDER", 0, {KeyAt(-2, 0, 0), KeyAt(2, 0, 0)}}};
    return slide;
}

// Loads scene text through the engine without a device, so no bitmap for the quad's material is
// needed in the folder.
class ScnAnimationTest : public AnimationFileTest {
protected:
    void SetUp() override {
        Write("quad.mts", QuadMesh("SLIDER"));
        Write("slide.anm", tools::WriteAnm(Slide()));
    }

    Scene* Load(const std::string& text) {
        dir_.Write("track.scn", text);
        Scene* scene = nullptr;
        // A non-fatal check, because ASSERT cannot be used in a function that returns a value. On
        // failure the scene is null, and callers test for that before using it.
        EXPECT_EQ(records_.engine.LoadScene(&scene, "track.scn", Scene::kSettingNoDevice), kEngineOk)
            << ErrorText();
        return scene;
    }

    // Counterpart of Load for scenes that must fail: checks the result and that no scene is handed
    // out, then returns the message for comparison.
    std::string LoadFails(const std::string& text) {
        dir_.Write("track.scn", text);
        Scene* scene = nullptr;
        EXPECT_EQ(records_.engine.LoadScene(&scene, "track.scn", Scene::kSettingNoDevice), kEngineError);
        EXPECT_EQ(scene, nullptr);
        return ErrorText();
    }
};

TEST_F(ScnAnimationTest, AnimfileAttachesTheAnimationAndAutostartStartsIt) {
    // The place of the ANIMFILE line decides who gets the track: after one MESHFILE its surface,
    // after two MESHFILE lines both surfaces, and before any MESHFILE the instance.
    Scene* scene =
        Load("INSTANCE=Started\n{\nmeshfile=quad.mts moveable=TRUE\nanimfile=slide.anm autostart=TRUE\n"
             "colltarget=TRUE\n}\n"
             "INSTANCE=Still\n{\nmeshfile=quad.mts\nmeshfile=quad.mts\nanimfile=slide.anm\n}\n"
             "INSTANCE=Early\n{\nanimfile=slide.anm AUTOSTART=TRUE\nmeshfile=quad.mts\n}\n");
    ASSERT_NE(scene, nullptr);
    // One animation serves all three instances.
    ASSERT_NE(scene->firstAnimation, nullptr);
    // The file is named three times but held once, because loading an animation already in the
    // list returns the existing one.
    EXPECT_EQ(scene->firstAnimation->next, nullptr);
    Animation* slide = scene->firstAnimation;
    EXPECT_STREQ(slide->name, "SLIDE");

    Instance* started = scene->FindInstance("STARTED", nullptr);
    ASSERT_NE(started, nullptr);
    MeshSurface* surface = started->firstSurface;
    AnimationTrack* track = surface->FindAnimationTrack("SLIDE");
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->animation, slide);
    // AUTOSTART gives a looping track that waits for an update; loading itself does not start the
    // clock.
    EXPECT_EQ(track->flags & (AnimationTrack::kFlagPlayOnce | AnimationTrack::kFlagStartPending),
              AnimationTrack::kFlagStartPending);
    // The ANIMFILE line ends the current surface: the next surface key has nothing to act on.
    EXPECT_EQ(surface->flags & MeshSurface::kFlagCollisionTarget, 0u);
    surface->UpdateAnimations();
    EXPECT_NE(track->flags & AnimationTrack::kFlagRunning, 0u);

    // Without AUTOSTART every surface has a stopped, play-once track.
    Instance* still = scene->FindInstance("STILL", nullptr);
    ASSERT_NE(still, nullptr);
    ASSERT_EQ(still->GetSurfaceCount(), 2);
    for (MeshSurface* s = still->firstSurface; s != nullptr; s = s->next) {
        ASSERT_NE(s->firstTrack, nullptr);
        EXPECT_EQ(s->firstTrack->flags & (AnimationTrack::kFlagPlayOnce | AnimationTrack::kFlagStopped),
                  AnimationTrack::kFlagPlayOnce | AnimationTrack::kFlagStopped);
        // Two MESHFILE lines with one ANIMFILE line must give each surface exactly one track.
        EXPECT_EQ(s->firstTrack->next, nullptr);
    }

    // Before any MESHFILE the animation goes to the instance itself.
    Instance* early = scene->FindInstance("EARLY", nullptr);
    ASSERT_NE(early, nullptr);
    // A surface added later does not inherit the animation that the instance already has.
    EXPECT_EQ(early->firstSurface->firstTrack, nullptr);
    ASSERT_NE(early->animationTracks, nullptr);
    EXPECT_EQ(early->animationTracks->animation, slide);
    EXPECT_EQ(early->animationTracks->flags & AnimationTrack::kFlagStartPending,
              AnimationTrack::kFlagStartPending);
    // The scene file attaches a bare track. Instance::AddAnimation, used in the drawing tests,
    // creates a particle system as well.
    EXPECT_EQ(early->particleSystem, nullptr);
}

TEST_F(ScnAnimationTest, AnAnimationThatDoesNotLoadFailsTheScene) {
    // Ten bytes are too few for a header, so the file is found but cannot be read.
    Write("broken.anm", std::vector<uint8_t>(10, 0));
    // This fixture writes no wave.anm. With AUTOSTART given, the load must still fail instead of
    // starting a track that does not exist.
    EXPECT_EQ(LoadFails("INSTANCE=A\n{\nmeshfile=quad.mts\nanimfile=wave.anm autostart=TRUE\n}\n"),
              "Could not locate mesh file WAVE.ANM");
    // The name appears in upper case here, while Animation::Load echoes a refused name as it was
    // given: the scene reader has already changed it.
    EXPECT_EQ(LoadFails("INSTANCE=A\n{\nmeshfile=quad.mts\nanimfile=slide.bin\n}\n"),
              "Illegal mesh file name SLIDE.BIN");
    EXPECT_EQ(LoadFails("INSTANCE=A\n{\nmeshfile=quad.mts\nanimfile=broken.anm\n}\n"),
              "Error loading animation file BROKEN.ANM");
}

// Uses the generated demo track in place of hand-written text, so it checks the builder's mesh,
// animation and scene files against each other.
TEST_F(ScnAnimationTest, TheDemoTrackTurnsItsSign) {
    const tools::TrackScene track = tools::BuildTrack(tools::TrackOptions{});
    ASSERT_TRUE(tools::WriteTrack(track, dir_.Path(), true));
    Scene* scene = nullptr;
    ASSERT_EQ(records_.engine.LoadScene(&scene, track.scnName.c_str(), Scene::kSettingNoDevice), kEngineOk)
        << ErrorText();
    Instance* sign = scene->FindInstance("SIGN", nullptr);
    ASSERT_NE(sign, nullptr);
    MeshSurface* surface = sign->firstSurface;
    // Bone 0 is the pole and bone 1 the board, and each is bound to the channel of the same index.
    ASSERT_EQ(surface->bones.size(), 2u);
    AnimationTrack* turn = surface->FindAnimationTrack("SIGN");
    ASSERT_NE(turn, nullptr);
    EXPECT_EQ(turn->bones[0].channel, 0u);
    EXPECT_EQ(turn->bones[1].channel, 1u);
    EXPECT_EQ(turn->flags & (AnimationTrack::kFlagPlayOnce | AnimationTrack::kFlagStartPending),
              AnimationTrack::kFlagStartPending);
    // A quarter turn in, the board stands on its pole, turned 90 degrees.
    surface->ApplyAnimation(turn, 1.0f);
    const Matrix4& pole = turn->bones[0].matrix;
    const Matrix4& board = turn->bones[1].matrix;
    // Compared exactly: the board turns about its own origin, so its x and z are not touched by
    // the rotation and stay those of the pole.
    EXPECT_EQ(board.m[3][0], pole.m[3][0]);
    EXPECT_EQ(board.m[3][2], pole.m[3][2]);
    EXPECT_GT(board.m[3][1], 5.0f);
    // At 90 degrees the cosine is 0 and the sine 1; a turn the other way would give -1 in m[0][2].
    EXPECT_NEAR(board.m[0][0], 0.0f, 1e-5f);
    EXPECT_NEAR(board.m[0][2], 1.0f, 1e-5f);
}

// ---- Drawing ----

// The quad's red, as the device draws it.
bool IsRed(uint32_t rgb) {
    // The shifts bind tighter than the masks, so each term isolates one colour byte, and the top
    // byte is ignored. The margins of 15 and 16 allow for rounding in lighting and in the pixel
    // format.
    return (rgb >> 16 & 0xFF) >= 0xF0 && (rgb >> 8 & 0xFF) <= 0x10 && (rgb & 0xFF) <= 0x10;
}

// A 64 x 64 device, a camera 10 m in front of the origin looking along +z with a 60 degree field of view
// over black, full white ambient light, and an instance of the quad that the slide animation moves.
class AnimationDrawTest : public gfxdevicetest::GfxDeviceTest {
protected:
    AnimationDrawTest() : cwd_(dir_.Path()) {}

    void SetUp() override {
        // The base fixture comes first, since the device set up there is used by everything below.
        // A failure in it ends this function early.
        ASSERT_NO_FATAL_FAILURE(GfxDeviceTest::SetUp());
        // gGfxDevice is global, so its screen size is kept and put back in TearDown for tests that
        // run later.
        savedScreen_[0] = gGfxDevice.screenWidth;
        savedScreen_[1] = gGfxDevice.screenHeight;
        // The size has to be in place before CreateResources runs with it.
        gGfxDevice.screenWidth = kWidth;
        gGfxDevice.screenHeight = kHeight;
        ASSERT_EQ(gGfxDevice.CreateResources(nullptr), kEngineOk) << gfxdevicetest::ErrorText();
        dir_.Write("quad.mts", AsString(QuadMesh("SLIDER")));
        dir_.Write("slide.anm", AsString(tools::WriteAnm(Slide())));
        dir_.Write("red.bmp",
                   AsString(tools::EncodeBmp(tools::Image(8, 8, 0xFFFF0000), tools::BmpFormat::k24)));
        dir_.Write("track.scn", "AMBIENTCOLOR=(255,255,255)\n"
                                "VIEW=Main\n{\npos=(0,0,10) orient=(0,0,0) fov=(60,0) clipplanes=(1,100)\n"
                                "size=(1.0,1.0) center=(0.5,0.5) color=(0,0,0) clear=TRUE\n}\n"
                                "INSTANCE=Quad\n{\nmeshfile=quad.mts moveable=TRUE\nanimfile=slide.anm\n}\n");
        // Setting 0 leaves out kSettingNoDevice, so unlike in the SCN tests red.bmp has to exist
        // before this load.
        ASSERT_EQ(records_.engine.LoadScene(&scene_, "track.scn", 0), kEngineOk) << ErrorText();
        scene_->FindView("MAIN")->SetActive(1);
        surface_ = scene_->FindInstance("QUAD", nullptr)->firstSurface;
        track_ = surface_->FindAnimationTrack("SLIDE");
        ASSERT_NE(track_, nullptr);
    }

    void TearDown() override {
        // GoogleTest calls TearDown even when SetUp stopped at an assertion, so the scene may
        // still be null. It is destroyed first, while the device resources it uses still exist.
        if (scene_ != nullptr) {
            EXPECT_EQ(records_.engine.DestroyScene(scene_), kEngineOk);
        }
        gGfxDevice.ReleaseResources(nullptr);
        gGfxDevice.screenWidth = savedScreen_[0];
        gGfxDevice.screenHeight = savedScreen_[1];
        GfxDeviceTest::TearDown();
    }

    // Poses the quad at the time, draws a frame and reads it back.
    std::vector<uint32_t> DrawAt(float seconds) {
        // The track is stopped and has only been given a pose, so Render draws exactly this moment
        // and does not advance it.
        surface_->ApplyAnimation(track_, seconds);
        scene_->Render();
        return ReadBackBuffer();
    }

    // The device positions of the quad's vertices.
    std::vector<Vector3> DevicePositions() {
        MeshChunk& chunk = surface_->chunks[0];
        // The vertex pointer is read only between this lock and the matching unlock; the positions
        // are copied out before it ends.
        MeshSurface::LockBuffers(chunk, MeshSurface::kLockVertices);
        std::vector<Vector3> out;
        const auto* device = static_cast<const DeviceVertex*>(chunk.buffers.vertices);
        EXPECT_NE(device, nullptr);
        // The check above does not end the function, so the loop tests the pointer again and
        // returns an empty list when the lock gave none.
        for (int32_t i = 0; device != nullptr && i < chunk.VertexCount(); ++i) {
            out.push_back(Vector3{device[i].x, device[i].y, device[i].z});
        }
        MeshSurface::UnlockBuffers(chunk, MeshSurface::kLockVertices);
        return out;
    }

    EngineRecordsScope records_;
    TempDir dir_;
    ScopedCurrentDir cwd_;
    Scene* scene_ = nullptr;
    MeshSurface* surface_ = nullptr;
    AnimationTrack* track_ = nullptr;
    int32_t savedScreen_[2] = {};
};

TEST_F(AnimationDrawTest, TheDrawnQuadMovesWithItsBone) {
    // 10 m away with a 60 degree field of view the picture is 11.5 m wide: the quad at x = -2 covers
    // columns 15 to 26, at x = 2 columns 37 to 48, at x = 0 columns 26 to 37.
    struct Case {
        const char* what;
        float seconds;
        float x;
        bool left, middle, right;
    };
    const Case cases[] = {
        {"key 0", 0.0f, -2.0f, true, false, false},
        {"halfway between the keys", 0.5f, 0.0f, false, true, false},
        {"key 1", 1.0f, 2.0f, false, false, true},
        {"the length", 2.0f, 2.0f, false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Drawing has to come first: the positions and the centre read below are those produced by
        // this frame.
        const std::vector<uint32_t> pixels = DrawAt(c.seconds);
        // Columns 20, 32 and 43 each lie inside just one of the three places, so exactly one of
        // them is red in each case.
        EXPECT_EQ(IsRed(At(pixels, 20, 32)), c.left) << std::hex << At(pixels, 20, 32);
        EXPECT_EQ(IsRed(At(pixels, 32, 32)), c.middle) << std::hex << At(pixels, 32, 32);
        EXPECT_EQ(IsRed(At(pixels, 43, 32)), c.right) << std::hex << At(pixels, 43, 32);
        // The quad is one metre high on either side of the centre, about 5.5 rows, so row 5 shows
        // the black background.
        EXPECT_EQ(At(pixels, 32, 5), 0u);
        const std::vector<Vector3> positions = DevicePositions();
        ASSERT_EQ(positions.size(), 4u);
        // The bone's x is added to the corner offsets: at x = -2 vertex 0 is at -3 and vertex 2 at
        // -1.
        EXPECT_NEAR(positions[0].x, c.x - 1.0f, 1e-5f);
        EXPECT_NEAR(positions[2].x, c.x + 1.0f, 1e-5f);
        EXPECT_NEAR(positions[2].y, 1.0f, 1e-5f);
        // Drawing also refreshes the surface's bounds.
        EXPECT_NEAR(surface_->center.x, c.x, 1e-5f);
    }
}

// Here Render itself drives the track: no pose is applied by hand, only the clock is moved between
// frames.
TEST_F(AnimationDrawTest, ARunningTrackAdvancesAsFramesAreDrawn) {
    FakeClock clock;
    clock.Drive(*track_);
    surface_->StartAnimation("SLIDE");
    scene_->Render();
    // The first frame starts the track at key 0: the bone is at -2 and vertex 0 one to its left.
    EXPECT_NEAR(DevicePositions()[0].x, -3.0f, 1e-5f);
    clock.Advance(0.75);
    scene_->Render();
    // Three quarters of the slide: -2 + 0.75 * 4 = 1 for the bone, so vertex 0 is at 0.
    EXPECT_NEAR(DevicePositions()[0].x, 0.0f, 1e-5f);
    const std::vector<uint32_t> pixels = ReadBackBuffer();
    // The quad now spans x from 0 to 2, which is about columns 32 to 43: column 38 is inside it
    // and column 26 to its left.
    EXPECT_TRUE(IsRed(At(pixels, 38, 32))) << std::hex << At(pixels, 38, 32);
    EXPECT_FALSE(IsRed(At(pixels, 26, 32))) << std::hex << At(pixels, 26, 32);
}

TEST_F(AnimationDrawTest, InstanceAnimationsShowTheirChannelsWithParticles) {
    Instance* crew = scene_->FindInstance("QUAD", nullptr);
    Animation* wave = nullptr;
    dir_.Write("wave.anm", AsString(tools::WriteAnm(Wave())));
    ASSERT_EQ(scene_->LoadAnimation(&wave, "wave.anm", 0), kEngineOk);
    // Goes further than AddAnimationTrack: it also creates a particle system with one box particle
    // for each of the three channels.
    ASSERT_EQ(crew->AddAnimation(wave), kEngineOk) << ErrorText();
    ParticleSystem* system = crew->particleSystem;
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->particleCount, 3);
    EXPECT_NE(system->flags & ParticleSystem::kFlagBoxes, 0u);
    // A second animation keeps the first one's system.
    ASSERT_EQ(crew->AddAnimation(wave), kEngineOk);
    EXPECT_EQ(crew->particleSystem, system);

    // The offset of 100 shows that particles are placed by the instance's world matrix and not by
    // the bare channel positions. The matrix has to be updated before the tracks are.
    crew->SetPosition(100.0f, 0.0f, 0.0f);
    crew->UpdateWorldMatrix(nullptr, nullptr);
    // No surface is passed, since the track belongs to the instance.
    crew->animationTracks->SetFrame(nullptr, 2);
    crew->UpdateAnimationTracks(scene_);
    EXPECT_EQ(system->activeCount, 3);
    // At key 2 ARM is at x = 2, giving 100 + 2 = 102. HEAD is held at its last key, y = 6, and
    // TAIL's only key gives 100 + 9 = 109.
    EXPECT_FLOAT_EQ(system->particles[0].transform.position.x, 102.0f);
    EXPECT_FLOAT_EQ(system->particles[1].transform.position.y, 6.0f);
    EXPECT_FLOAT_EQ(system->particles[2].transform.position.x, 109.0f);
    scene_->Render();

    // Once the game deletes the system the tracks no longer touch it.
    EXPECT_EQ(scene_->DeleteParticleSystem(system), kEngineOk);
    // The update and the frame after it would use a deleted system if the instance still pointed
    // to it.
    crew->UpdateAnimationTracks(scene_);
    scene_->Render();
}

} // namespace

} // namespace animation_test

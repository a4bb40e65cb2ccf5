// The host's settings of a network game: made from the host's profile, taken over by a joined machine (its
// track, rules and aids as the host forces them), and carried by the transport from a host to a joined
// NetComm on loopback, at the join and when the host moves on to another track.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "core/text_file.h"
#include "game/game.h"
#include "game/game_clock.h"
#include "game/game_message.h"
#include "game/plrfile.h"
#include "game/setup.h"
#include "net/NetComm.h"
#include "net/net_wire.h"
#include "net/session_settings.h"
#include "net/transport/session_description.h"
#include "net/transport/transport.h"
#include "temp_dir.h"

namespace {

constexpr int kMultiplayer = static_cast<int>(GameMode::Multiplayer);

uint16_t BasePort(int which) {
    return static_cast<uint16_t>(
        30500u + (static_cast<uint32_t>(getpid()) * 7919u + 311u * static_cast<uint32_t>(which)) % 9000u);
}

void IgnoreMessage(GameMessage&) {}

std::string CurrentScene() {
    const SceneEntry* entry = gSceneList.GetCurrent();
    return entry != nullptr ? entry->name : "";
}

// Keeps the whole profile and the scene selection, and puts both back; the scenes the test adds stay
// listed (nothing else reads them by these names).
class HostSettingsTest : public testing::Test {
protected:
    void SetUp() override {
        kept_ = dir_.File("kept.plr");
        TextFile file;
        ASSERT_TRUE(file.OpenWrite(kept_.c_str(), 0, 1, true));
        ASSERT_TRUE(gPlayerFile.entryList.WriteAll(file, nullptr));
        ASSERT_TRUE(file.Close());
        sceneIndex_ = gSceneList.CurrentIndex();
        // Two tracks, one name the start of the other: a track is found by its whole name.
        for (const char* scene : {"Kestrel/KESTREL.scn", "Kestrel/KESTREL_RIDGE.scn"}) {
            ASSERT_TRUE(gSceneList.AddSceneFile(dir_.Write(scene, "// a track\n").c_str()));
        }
    }
    void TearDown() override {
        TextFile file;
        ASSERT_TRUE(file.OpenRead(kept_.c_str(), 1));
        gPlayerFile.entryList.ReadAll(file);
        gSceneList.SetCurrentIndex(sceneIndex_);
    }

    // A host's multiplayer settings, unlike the defaults in every value.
    static void HostProfile() {
        PlayerFile& p = gPlayerFile;
        p.sceneFile.Set("SeasonData\\Circuits\\Kestrel\\KESTREL_RIDGE.SCN");
        p.gdb.Set("Absent_League.gdb");
        p.raceLength[kMultiplayer].Set(0.5f);
        p.opponents[kMultiplayer].Set(0);
        p.fuelConsumptionMultiplier[kMultiplayer].Set(3);
        p.tireWearMultiplier[kMultiplayer].Set(2);
        p.failureRate[kMultiplayer].Set(0);
        p.weather[kMultiplayer].Set(4);
        p.flagRules[kMultiplayer].Set(0);
        p.reconnaissance[kMultiplayer].Set(3);
        p.gridWalkthrough[kMultiplayer].Set(1);
        p.formationLap[kMultiplayer].Set(1);
        p.damageMultiplier.Set(150);
        p.damageDynamics.Set(0);
        p.netConnectionType.Set(3);
        p.maxMPPlayers.Set(12);
        p.multiAllowedAids.Set(5);
        // Only the automatic blip is the host's to say.
        p.forcePhysics.Set(SessionSettings::kForceAutoBlip);
        p.autoBlip.Set(0);
        p.autoLift.Set(1);
        p.halfRate.Set(0);
        p.launchControl.Set(0);
        p.collisionThreshold.Set(0.25f);
        p.reconPitOpen.Set(120);
        p.reconPitClosed.Set(60);
    }
    // A joined player's own choices, each unlike the host's.
    static void PlayerProfile() {
        PlayerFile& p = gPlayerFile;
        p.sceneFile.Set("SeasonData\\Circuits\\Demo\\DEMO.SCN");
        p.gdb.Set("Mine.gdb");
        p.raceLength[kMultiplayer].Set(0.1f);
        p.fuelConsumptionMultiplier[kMultiplayer].Set(1);
        p.weather[kMultiplayer].Set(0);
        p.reconnaissance[kMultiplayer].Set(0);
        p.formationLap[kMultiplayer].Set(0);
        p.damageMultiplier.Set(1);
        p.maxMPPlayers.Set(16);
        p.damageDynamics.Set(1);
        p.autoBlip.Set(1);
        p.autoLift.Set(0);
        p.halfRate.Set(1);
        p.launchControl.Set(1);
        p.collisionThreshold.Set(0.5f);
        p.reconPitOpen.Set(300);
        p.settingsType.Set(2);
    }

    TempDir dir_;
    std::string kept_;
    int sceneIndex_ = 0;
};

TEST_F(HostSettingsTest, TheHostsRulesBecomeTheJoinedPlayersOwn) {
    HostProfile();
    SessionSettings host;
    host.Init();
    host.FromOptions();
    EXPECT_STREQ(host.track, "KESTREL_RIDGE");
    EXPECT_EQ(host.dataRate, 14) << "the host's line gives its rate";
    EXPECT_EQ(gPlayerFile.netDataRate.value, 14);
    EXPECT_EQ(host.collisionThresholdMs, 250);
    EXPECT_NE(host.rules & SessionSettings::kRuleReconnaissance, 0) << "3 laps: the lowest bit";
    uint8_t bytes[SessionSettings::kBytes];
    host.Write(bytes);

    PlayerProfile();
    SessionSettings joined;
    ASSERT_TRUE(joined.Read(bytes, sizeof bytes));
    EXPECT_TRUE(joined.Apply());
    const PlayerFile& p = gPlayerFile;
    EXPECT_EQ(CurrentScene(), "KESTREL_RIDGE") << "not the track its name begins with";
    EXPECT_NE(std::string(p.sceneFile.value.Text()).find("KESTREL_RIDGE"), std::string::npos);
    EXPECT_EQ(p.settingsType.value, kMultiplayer);
    // The live settings are the multiplayer ones, the host's.
    EXPECT_EQ(p.raceLength[0].value, 0.5f);
    EXPECT_EQ(p.fuelConsumptionMultiplier[0].value, 3);
    EXPECT_EQ(p.weather[0].value, 4);
    EXPECT_EQ(p.reconnaissance[kMultiplayer].value, 1);
    EXPECT_EQ(p.formationLap[kMultiplayer].value, 1);
    EXPECT_EQ(p.damageMultiplier.value, 150);
    EXPECT_EQ(p.damageDynamics.value, 0);
    EXPECT_EQ(p.maxMPPlayers.value, 12);
    EXPECT_EQ(p.netDataRateMax.value, 14);
    EXPECT_EQ(p.multiAllowedAids.value, 5);
    EXPECT_EQ(p.reconPitOpen.value, 120);
    EXPECT_EQ(p.reconPitClosed.value, 60);
    // Forced: the blip. The player's own: the lift, the half rate, launch control and the threshold.
    EXPECT_EQ(p.autoBlip.value, 0);
    EXPECT_EQ(p.autoLift.value, 0);
    EXPECT_EQ(p.halfRate.value, 1);
    EXPECT_EQ(p.launchControl.value, 1);
    EXPECT_EQ(p.collisionThreshold.value, 0.5f);
    EXPECT_STREQ(p.gdb.value.Text(), "Mine.gdb") << "a database this machine lacks is not switched to";

    // A host that forces the threshold; a track this machine lacks leaves its own and says so.
    joined.rules |= SessionSettings::kForceCollisionThreshold;
    std::snprintf(joined.track, sizeof joined.track, "%s", "NOWHERE");
    PlayerProfile();
    EXPECT_FALSE(joined.Apply());
    EXPECT_FLOAT_EQ(p.collisionThreshold.value, 0.25f);
    EXPECT_NE(std::string(p.sceneFile.value.Text()).find("DEMO"), std::string::npos);
}

// A host (this process's NetComm, dedicated) and a joined NetComm on loopback. The "+connect" join waits
// for the host's settings and takes them over; the host's next track reaches the joined machine, which
// takes the new settings at its next poll and moves on; a new track the word of which was lost is found
// by the poll alone.
TEST_F(HostSettingsTest, AJoinedMachineTakesTheHostsSettingsAndFollowsItToTheNextTrack) {
    const uint16_t savedPort = gPlayerFile.portStart.value;
    const float savedTimeout = gPlayerFile.netJoinTimeout.value;
    gPlayerFile.netJoinTimeout.value = 20.0f;
    const int savedState = gSession.state;
    const int savedSession = gSession.sessionType;
    gQueue1.Reset();
    gQueue1.SetDispatcher(&IgnoreMessage);
    static int advanced = 0;
    static bool advancedClient = false;
    NetComm::links.advanceSession = [](bool client) {
        ++advanced;
        advancedClient = client;
    };
    struct Restore {
        std::function<void()> run;
        ~Restore() { run(); }
    };
    std::unique_ptr<NetComm> client;
    const Restore restore{[&] {
        if (client != nullptr) {
            client->LeaveSession();
            client->Exit();
            client.reset();
        }
        NetComm::links = {};
        gNetComm.Browser().StopReporting();
        gNetComm.LeaveSession();
        gNetComm.Exit();
        gSession.netMode = kNetOffline;
        gSession.state = savedState;
        gSession.sessionType = savedSession;
        gPlayerFile.portStart.value = savedPort;
        gPlayerFile.netJoinTimeout.value = savedTimeout;
        gQueue1.Reset();
        gQueue1.SetDispatcher(&DispatchGameMessage);
    }};

    HostProfile();
    gPlayerFile.portStart.value = BasePort(40);
    ASSERT_TRUE(gNetComm.HostSession("Sunday League", true, nullptr));
    // The host's session (a practice) begins: it takes joiners.
    gSession.sessionType = kSessionPractice1;
    gNetComm.Init();
    gNetComm.Restart();
    int port = 0;
    SessionSettings own;
    ASSERT_TRUE(gNetComm.GetSessionDescription(&own, &port));
    EXPECT_STREQ(own.name, "Sunday League");
    EXPECT_TRUE(own.HasFlag(SessionSettings::kFlagDedicated));
    EXPECT_EQ(own.maxPlayers, 12);
    EXPECT_EQ(own.raceLength, 0.5f);

    PlayerProfile();
    gPlayerFile.portStart.value = BasePort(41);
    client = std::make_unique<NetComm>();
    client->ParseCommandLine(("+connect 127.0.0.1:" + std::to_string(port)).c_str());
    ASSERT_TRUE(client->AutoJoinFromCommandLine());
    EXPECT_EQ(gSession.netMode, kNetClient);
    EXPECT_NE(std::string(gPlayerFile.sceneFile.value.Text()).find("KESTREL_RIDGE"), std::string::npos);
    EXPECT_EQ(gPlayerFile.raceLength[0].value, 0.5f);
    EXPECT_EQ(gPlayerFile.damageMultiplier.value, 150);
    EXPECT_STREQ(client->Settings().track, "KESTREL_RIDGE");

    const auto clientFrames = [&](auto condition, double frameTime) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
        while (std::chrono::steady_clock::now() < deadline) {
            gSession.netMode = kNetClient;
            gClock.scaledFrameTime = frameTime;
            client->ReceiveStep();
            gQueue1.Flush();
            client->UpdateStep();
            if (condition()) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    };
    const auto clientTrack = [&] {
        SessionSettings settings;
        return client->ReadSessionSettings(&settings) ? std::string(settings.track) : std::string();
    };

    // The host moves on to the other track and says so.
    gSession.state = kStateRunning;
    gSession.netMode = kNetDedicated;
    HostProfile();
    gPlayerFile.sceneFile.Set("SeasonData\\Circuits\\Kestrel\\KESTREL.SCN");
    ASSERT_TRUE(gNetComm.SendNextTrack());
    EXPECT_EQ(advanced, 1);
    EXPECT_FALSE(advancedClient);
    PlayerProfile();
    ASSERT_TRUE(clientFrames([&] { return client->IsAdvancing(); }, 0.01)) << "the word arrives";
    const auto waitTrack = [&](const char* track) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
        while (clientTrack() != track && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return clientTrack() == track;
    };
    ASSERT_TRUE(waitTrack("KESTREL")) << "the new description arrives";
    // Until the poll: nothing applied, nothing more taken in.
    EXPECT_NE(std::string(gPlayerFile.sceneFile.value.Text()).find("DEMO"), std::string::npos);
    ASSERT_TRUE(clientFrames([&] { return !client->IsAdvancing(); }, 1.0)) << "the poll takes it";
    EXPECT_EQ(advanced, 2);
    EXPECT_TRUE(advancedClient);
    EXPECT_EQ(CurrentScene(), "KESTREL");
    EXPECT_EQ(gPlayerFile.raceLength[0].value, 0.5f);

    // New settings without the word (lost): the poll sees another track than the one this machine runs,
    // waits for the word one poll more, then moves on by itself.
    gSession.netMode = kNetDedicated;
    SessionSettings next = gNetComm.Settings();
    std::snprintf(next.track, sizeof next.track, "%s", "KESTREL_RIDGE");
    ASSERT_TRUE(gNetComm.WriteSessionSettings(next));
    ASSERT_TRUE(waitTrack("KESTREL_RIDGE"));
    ASSERT_TRUE(clientFrames([&] { return client->IsAdvancing(); }, 1.0));
    ASSERT_TRUE(clientFrames([&] { return !client->IsAdvancing(); }, 1.0));
    EXPECT_EQ(advanced, 3);
    EXPECT_EQ(CurrentScene(), "KESTREL_RIDGE");
}

} // namespace

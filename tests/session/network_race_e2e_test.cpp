#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "game_support/driven_program.h"
#include "net_support/lossy_link.h"

namespace network_race_e2e_test {

namespace {

namespace fs = std::filesystem;
using driven::Quoted;
using Clock = std::chrono::steady_clock;

// Where a machine saw one car at one of the session's report times (every five seconds of the host's
// clock, the same times on every machine).
struct CarReport {
    double time = 0.0;
    std::string driver;
    bool local = false;
    double at[3] = {};
    double speed = 0.0;
    int laps = 0;
    std::string status;
};

// The periodic reports of a trace (by default), or those of another mark: "NetComm: at its end et=" the
// reports of where a session left every car.
std::vector<CarReport> CarReports(const std::string& trace, const std::string& mark = "NetComm: et=") {
    std::vector<CarReport> reports;
    for (const std::string& line : driven::LinesAfter(trace, mark)) {
        CarReport report;
        int slot = 0;
        char driver[64] = {};
        char control[16] = {};
        char status[16] = {};
        if (std::sscanf(line.c_str(),
                        "%lf slot %d \"%63[^\"]\" (%15[^)]) at %lf %lf %lf speed %lf laps %d %15s",
                        &report.time, &slot, driver, control, &report.at[0], &report.at[1], &report.at[2],
                        &report.speed, &report.laps, status) == 10) {
            report.driver = driver;
            report.local = std::string(control) == "local";
            report.status = status;
            reports.push_back(report);
        }
    }
    return reports;
}

// Where the first race's trace starts (the lights gone out) in a machine's trace: on a client, after it
// followed the host into the race (session 7); on the host, after it went on to it. npos before that.
size_t RaceStart(const std::string& trace) {
    size_t race = trace.find("NetComm: the host runs session 7;");
    if (race == std::string::npos) {
        race = trace.find("NetComm: every machine moves on to session 7 (");
    }
    return race == std::string::npos ? race : trace.find("The race starts", race);
}

// Where the first race's trace ends: after the report of where the race left every car, which the next
// session's start writes (its last line the bytes exchanged). A dedicated host runs its weekend again and
// again (the warm-up, the race, the warm-up...) and every machine follows it, so the traces go on into
// later races, whose report times are the first race's over again. npos while the first race runs.
size_t RaceEnd(const std::string& trace) {
    const size_t started = RaceStart(trace);
    const size_t next =
        started == std::string::npos ? started : trace.find("Entered NetComm::Restart()", started);
    const size_t bytes = next == std::string::npos ? next : trace.find("NetComm: sent ", next);
    const size_t end = bytes == std::string::npos ? bytes : trace.find('\n', bytes);
    return end == std::string::npos ? end : end + 1;
}

// The trace of the first race alone, from its start to its end (or to the trace's end).
std::string RaceTrace(const std::string& trace) {
    const size_t started = RaceStart(trace);
    if (started == std::string::npos) {
        return {};
    }
    const size_t end = RaceEnd(trace);
    return trace.substr(started, end == std::string::npos ? std::string::npos : end - started);
}

bool RaceOver(const std::string& trace) {
    return RaceEnd(trace) != std::string::npos;
}

// The lines of a trace that tell how a machine's session went (its phases, the network session's lines and
// its car reports, the chat), for a failure's report.
std::string SessionLines(const std::string& trace) {
    std::string lines;
    for (size_t at = 0; at < trace.size();) {
        const size_t end = std::min(trace.find('\n', at), trace.size());
        const std::string line = trace.substr(at, end - at);
        if (line.find("NetComm") != std::string::npos || line.find("Entered") != std::string::npos ||
            line.find("Chat:") != std::string::npos || line.find("Slot") != std::string::npos ||
            line.find("race starts") != std::string::npos) {
            lines += line + "\n";
        }
        at = end + 1;
    }
    return lines;
}

// Sets a profile's key (key="value" lines) to the value.
void SetProfileValue(std::string& profile, const std::string& key, const std::string& value) {
    const size_t at = profile.find("\n" + key + "=\"");
    ASSERT_NE(at, std::string::npos) << key;
    const size_t open = at + key.size() + 2;
    const size_t close = profile.find('"', open + 1);
    profile.replace(open + 1, close - open - 1, value);
}

// A results file's standings: for each car, in the file's order, its driver, place, laps and race time (or
// retirement and its reason).
std::vector<std::string> Standings(const std::string& results) {
    std::vector<std::string> cars;
    bool inCar = false;
    for (size_t at = 0; at < results.size();) {
        const size_t end = std::min(results.find('\n', at), results.size());
        const std::string line = results.substr(at, end - at);
        at = end + 1;
        if (line.rfind('[', 0) == 0) {
            inCar = line.rfind("[Slot", 0) == 0;
            if (inCar) {
                cars.emplace_back();
            }
            continue;
        }
        for (const char* key : {"Driver=", "RacePlace=", "RaceLaps=", "RaceTime=", "Reason="}) {
            if (inCar && line.rfind(key, 0) == 0) {
                cars.back() += (cars.back().empty() ? "" : " ") + line;
            }
        }
    }
    return cars;
}

// The standings without the finishers' race times, which every machine of a network race has alike: the
// cars in the host's places, each with its laps and how its race ended. The times themselves may differ a
// little: a machine takes the crossing time another stamped on its message no later than its own clock's
// now, and the clocks of loaded machines are a frame or so apart.
std::vector<std::string> WithoutTimes(std::vector<std::string> standings) {
    for (std::string& car : standings) {
        const size_t at = car.find(" RaceTime=");
        const size_t value = at == std::string::npos ? at : at + std::strlen(" RaceTime=");
        if (value != std::string::npos && value < car.size() &&
            std::isdigit(static_cast<unsigned char>(car[value]))) {
            car.replace(value, car.find(' ', value) - value, "finished");
        }
    }
    return standings;
}

// A dedicated host and players' programs that join it, each over a lossy link of its own (5 % of the
// datagrams lost, 0 to 100 ms late), on a scratch install of the demo content; every program in a user data
// folder of its own, in the background, its exit status in <user>.rc.
class NetworkRaceEndToEndTest : public ::testing::Test {
protected:
    void TearDown() override {
        for (auto& [user, pid] : pids_) {
            Stop(user, SIGKILL);
        }
    }

    void Start(const std::string& user, const std::string& script, const std::string& arguments) {
        const std::string pidFile = dir_.File(user + ".pid");
        fs::remove(pidFile);
        fs::remove(dir_.File(user + ".rc"));
        const std::string command = "cd " + Quoted(program_.Install().string()) + " && ( (" +
                                    program_.Command(script, user, arguments, kWatchdogSeconds) +
                                    " & echo $! >" + Quoted(pidFile + ".part") + "; mv " +
                                    Quoted(pidFile + ".part") + " " + Quoted(pidFile) +
                                    "; wait $!; echo $? >" + Quoted(dir_.File(user + ".rc")) + ") & )";
        ASSERT_EQ(std::system(command.c_str()), 0);
        for (int i = 0; i < 200 && !fs::exists(pidFile); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        pids_[user] = std::atoi(ReadAll(pidFile).c_str());
        ASSERT_GT(pids_[user], 0);
    }

    // The program's own process: the watchdog's child.
    static int ProgramOf(int watchdog) {
        const std::string children =
            ReadAll("/proc/" + std::to_string(watchdog) + "/task/" + std::to_string(watchdog) + "/children");
        return std::atoi(children.c_str());
    }

    // Sends the signal to the program (a kill straight to it, as the system's would be; a termination
    // through its watchdog, which passes it on) and waits for its end, at last by force.
    void Stop(const std::string& user, int signal) {
        const int pid = pids_[user];
        if (pid <= 0) {
            return;
        }
        const int program = ProgramOf(pid);
        kill(signal == SIGKILL && program > 0 ? program : pid, signal);
        for (int i = 0; i < 600 && kill(pid, 0) == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (kill(pid, 0) == 0) {
            if (const int left = ProgramOf(pid); left > 0) {
                kill(left, SIGKILL);
            }
            kill(pid, SIGKILL);
        }
        pids_[user] = -1;
    }

    // The exit status the program's shell wrote (-1 none yet).
    int ExitStatus(const std::string& user) const {
        for (int i = 0; i < 50; ++i) {
            const std::string rc = ReadAll(dir_.File(user + ".rc"));
            if (!rc.empty()) {
                return std::atoi(rc.c_str());
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return -1;
    }

    // Waits until the condition holds on the user's trace; false when the wait ran out or the program ended.
    bool WaitFor(const std::string& user, const std::function<bool(const std::string&)>& holds, int seconds) {
        const auto end = std::min(Clock::now() + std::chrono::seconds(seconds), deadline_);
        while (Clock::now() < end) {
            if (holds(program_.Trace(user))) {
                return true;
            }
            if (kill(pids_[user], 0) != 0) {
                return holds(program_.Trace(user));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(250));
        }
        return false;
    }
    bool WaitForText(const std::string& user, const std::string& text, int seconds) {
        return WaitFor(
            user, [&](const std::string& trace) { return trace.find(text) != std::string::npos; }, seconds);
    }

    // Sets keys of the demo track's race node (its "Key = value" lines) in the install.
    void SetTrackKeys(const std::vector<std::pair<std::string, std::string>>& keys) {
        const fs::path database = program_.Install() / "SeasonData" / "Circuits" / "Demo" / "Demo.gdb";
        std::string gdb = ReadAll(database.string());
        for (const auto& [key, value] : keys) {
            const size_t at = gdb.find(key + " = ");
            ASSERT_NE(at, std::string::npos) << key;
            gdb.replace(at, gdb.find('\n', at) - at, key + " = " + value);
        }
        std::ofstream(database, std::ios::binary | std::ios::trunc) << gdb;
    }

    // The host's profile, made by a first start and then set as its owner would. The profile is whole once
    // the start has saved it again (PlayerFile::Setup), before the network session's start; the program ends
    // there by force, where a termination signal would wait for its start to load the track.
    void MakeHostProfile(const std::string& arguments,
                         const std::vector<std::pair<std::string, std::string>>& values) {
        Start("host", "", arguments);
        ASSERT_TRUE(WaitForText("host", "Entered NetComm::Setup()", 300)) << Outputs();
        Stop("host", SIGKILL);
        const fs::path profileFile = driven::FindBelow(program_.User("host"), "Tester.PLR");
        std::string profile = ReadAll(profileFile.string());
        for (const auto& [key, value] : values) {
            SetProfileValue(profile, key, value);
        }
        ASSERT_FALSE(HasFailure());
        std::ofstream(profileFile, std::ios::binary | std::ios::trunc) << profile;
        fs::remove_all(driven::FindBelow(program_.User("host"), "Log"));
        Mark("the host's profile made");
    }

    // Starts the host on its profile; the port it hosts the game on (0 when it did not).
    int StartHost(const std::string& arguments, const std::string& game) {
        Start("host", "", arguments);
        if (!WaitForText("host", "NetComm: hosting \"" + game + "\" on port ", 300)) {
            return 0;
        }
        Mark("hosting");
        return std::atoi(driven::LineAfter(program_.Trace("host"), "\" on port ").c_str());
    }

    void Mark(const char* what) {
        const double seconds = std::chrono::duration<double>(Clock::now() - begin_).count();
        std::fprintf(stderr, "[%6.1f s] %s\n", seconds, what);
        marks_ += std::to_string(static_cast<int>(seconds)) + " s " + what + "\n";
    }

    std::string Outputs() const {
        std::string text = marks_;
        for (const char* user : {"host", "ada", "bo", "cy"}) {
            text += std::string("--- ") + user + " ---\n" + program_.Output(user);
        }
        return text;
    }

    // Every wait ends by the run's deadline, so that a run that goes wrong says so before the suite's time
    // runs out (ctest's 900 s); a program left over ends by its watchdog.
    static constexpr int kWholeRunSeconds = 780;
    static constexpr int kWatchdogSeconds = 840;
    const Clock::time_point begin_ = Clock::now();
    const Clock::time_point deadline_ = begin_ + std::chrono::seconds(kWholeRunSeconds);
    std::string marks_;
    TempDir dir_;
    driven::DrivenProgram program_{dir_.Path()};
    std::map<std::string, int> pids_;
};

// How far one machine's view of another's car was from where that car's own machine put it, at each report
// time both made while the car drove in the race. The report times match only to the frames in which each
// machine reached them, and the view is of a state that left the other machine a moment before (up to
// 100 ms on the link, the interval between states, a frame or two of a loaded machine): the car's travel
// over that, at the faster of the two speeds seen, is allowed besides the few metres. A car seen frozen,
// in another car's place or on another part of the track is off by tens to hundreds of metres.
struct Sighting {
    double time;
    double distance;
    double allowed;
};

std::vector<Sighting> Sightings(const std::string& ownTrace, const std::string& otherTrace,
                                const std::string& driver) {
    constexpr double kFewMetres = 8.0;
    constexpr double kStateAge = 0.3;
    std::vector<Sighting> sightings;
    const std::vector<CarReport> seen = CarReports(RaceTrace(otherTrace));
    for (const CarReport& own : CarReports(RaceTrace(ownTrace))) {
        if (own.driver != driver || !own.local || own.speed < 1.0) {
            continue;
        }
        for (const CarReport& other : seen) {
            const double apart = std::fabs(other.time - own.time);
            if (other.driver == driver && !other.local && apart < 1.0) {
                const double dx = other.at[0] - own.at[0];
                const double dy = other.at[1] - own.at[1];
                const double dz = other.at[2] - own.at[2];
                const double speed = std::max(own.speed, other.speed);
                sightings.push_back({own.time, std::sqrt(dx * dx + dy * dy + dz * dz),
                                     kFewMetres + speed * (apart + kStateAge)});
            }
        }
    }
    return sightings;
}

// A client's trace as a dedicated host's weekend makes it: the player follows the host into the race,
// which ends into the next warm-up, and the race after that has the same report times. Only the first race
// is the race; it ends once its last report is whole.
TEST(NetworkRaceTraceTest, TheRaceIsTheFirstOneUpToItsLastReport) {
    const auto report = [](const char* mark, double time, double x, const char* status) {
        char line[160];
        std::snprintf(
            line, sizeof line,
            "NetComm.cpp   447: NetComm: %set=%.2f slot 2 \"Ada\" (local) at %.2f 0.04 1.00 speed 24.7 "
            "laps 1 %s\n",
            mark, time, x, status);
        return std::string(line);
    };
    const std::string warmup =
        report("", 45.0, 1.0, "running") +
        "NetComm.cpp  2075: NetComm: the host runs session 7; following it from session 6\n"
        "NetComm.cpp   384: Entered NetComm::Restart()\n";
    const std::string race = "steward.cpp   479: The race starts\n" + report("", 45.0, 2.0, "running") +
                             report("", 50.0, 3.0, "finished");
    const std::string next =
        "NetComm.cpp   384: Entered NetComm::Restart()\n" + report("at its end ", 51.0, 4.0, "finished");
    const std::string bytes = "NetComm.cpp   451: NetComm: sent 10 bytes, received 20 bytes\n";
    const std::string later = "steward.cpp   479: The race starts\n" + report("", 45.0, 5.0, "running");

    EXPECT_TRUE(RaceTrace(warmup).empty());
    EXPECT_FALSE(RaceOver(warmup));
    EXPECT_FALSE(RaceOver(warmup + race));
    EXPECT_EQ(CarReports(RaceTrace(warmup + race)).size(), 2u);
    // The next session has begun, its report of the race's end not yet whole: the race is not over yet.
    EXPECT_FALSE(RaceOver(warmup + race + next));

    const std::string whole = warmup + race + next + bytes + later;
    EXPECT_TRUE(RaceOver(whole));
    const std::vector<CarReport> reports = CarReports(RaceTrace(whole));
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[0].at[0], 2.0);
    EXPECT_EQ(reports[1].at[0], 3.0);
    const std::vector<CarReport> last = CarReports(RaceTrace(whole), "NetComm: at its end et=");
    ASSERT_EQ(last.size(), 1u);
    EXPECT_EQ(last[0].status, "finished");
    EXPECT_EQ(last[0].at[0], 4.0);
}

// The show of a network weekend: a dedicated host and three players' programs (the computer drives each
// player's car) join over lossy links; the host holds its qualifying for the players still loading, writes no
// results for it and goes on to the race with all three in; each player sees another's car where the other's
// program put it; a quick chat line of one reaches another; one player's program is killed in the race, and
// the others' race goes on to its end: then every machine left writes the race's own results, both cars
// left with the laps each machine saw them drive and the finishers' race times, in the same places on every
// machine. The host and the players left end cleanly on a termination signal. Every wait is on what the
// traces say, each bounded, so that a loaded machine only makes the run longer. About 200 s of wall time on
// an idle machine, most of it the race's one lap of the demo track.
TEST_F(NetworkRaceEndToEndTest,
       ThreePlayersRaceOverLossyLinksOneIsKilledAndEveryMachineLeftWritesTheResults) {
    // The track's qualifying ends as it starts (the host holds it while a player loads) and its race after
    // half a minute (at the leader's next time over the line: one lap).
    SetTrackKeys({{"QualifyDuration", "0"}, {"RaceTime", "0.5"}});
    // Every new profile's quick chat lines: Ctrl+1 says the first.
    const std::string chat = "Good luck, Bo";
    std::ofstream(program_.Install() / "SAVE" / "quickChatText.txt") << "autochat_01 = \"" << chat << "\"\n";

    const std::string hostArguments = "skipoptions +dedicated +maxplayers 4 +gamename \"Lossy Cup\"";
    // The host's profile as its owner would set it: only the qualifying and the race run, the shortest race,
    // five seconds past a session's end before the next. No mechanical failures (the players take the host's
    // rate): the computer that drives each player's car would otherwise leave it on the grid now and then (a
    // stall at the start, two in a hundred starts) or see its engine fail in the short race, and a car that
    // does not drive cannot be seen where it drives. The host's frames at the lowest rate its owner can set:
    // each of its frames costs a few milliseconds of the machine that also runs the players' programs, and
    // 32 a second relay every player's states (a dozen a second) as they come.
    MakeHostProfile(hostArguments, {{"Run Practice1", "0"},
                                    {"Run Practice2", "0"},
                                    {"Run Practice3", "0"},
                                    {"Run Practice4", "0"},
                                    {"Run Qualify", "1"},
                                    {"Run Warmup", "0"},
                                    {"Server Session End Timeout", "5"},
                                    {"MULTI Race Length", "0.05"},
                                    {"MULTI Failure Rate", "0"},
                                    {"Dedicated Target Rate", "32"}});
    ASSERT_FALSE(HasFatalFailure());

    const int port = StartHost(hostArguments, "Lossy Cup");
    ASSERT_GT(port, 0) << Outputs();

    net_test::LossyLink adaLink({net_test::kLoopback, static_cast<uint16_t>(port)}, 0.05, 0.05, 0.05, 69);
    net_test::LossyLink boLink({net_test::kLoopback, static_cast<uint16_t>(port)}, 0.05, 0.05, 0.05, 96);
    net_test::LossyLink cyLink({net_test::kLoopback, static_cast<uint16_t>(port)}, 0.05, 0.05, 0.05, 33);
    Start("ada", "wait NetComm: the host runs session 7;\nwait The race starts\nsleep 1\nchord 29 2\n",
          "skipoptions noPlayer +connect " + adaLink.JoinAddress() + " +name Ada");
    Start("bo", "", "skipoptions noPlayer +connect " + boLink.JoinAddress() + " +name Bo");
    Start("cy", "", "skipoptions noPlayer +connect " + cyLink.JoinAddress() + " +name Cy");

    // All join: the host goes on to the race with every player driving in its qualifying.
    ASSERT_TRUE(WaitForText("host", "Auto Advancing Server Session (5)", 600)) << Outputs();
    Mark("the host goes on to the race");
    {
        const std::string host = program_.Trace("host");
        const std::string qualifying = host.substr(0, host.find("Auto Advancing Server Session (5)"));
        for (const char* name : {"Ada", "Bo", "Cy"}) {
            EXPECT_NE(qualifying.find(std::string("Chat: ") + name + " has entered the game."),
                      std::string::npos)
                << host;
        }
        EXPECT_EQ(driven::LinesAfter(qualifying, "*** LOADING Slot").size(), 3u) << host;
    }
    // The race starts on every machine and each car drives in it; Bo hears Ada's chat line.
    const auto drove = [](const char* own) {
        return [own](const std::string& trace) {
            int moving = 0;
            for (const CarReport& report : CarReports(RaceTrace(trace))) {
                moving += report.driver == own && report.local && report.speed > 1.0 ? 1 : 0;
            }
            return moving >= 3;
        };
    };
    // A car that has not driven when the first race is over never will in it: said then, not at the wait's
    // end (a later race's driving would be another race's).
    const auto droveOrOver = [&](const char* own) {
        return [own, &drove](const std::string& trace) { return drove(own)(trace) || RaceOver(trace); };
    };
    for (const auto& [user, driver] : {std::pair{"ada", "Ada"}, {"bo", "Bo"}, {"cy", "Cy"}}) {
        ASSERT_TRUE(WaitFor(user, droveOrOver(driver), 400)) << Outputs();
        ASSERT_TRUE(drove(driver)(program_.Trace(user))) << driver << "'s car did not drive in the race\n"
                                                         << Outputs();
    }
    ASSERT_TRUE(WaitForText("bo", "Chat: Ada: " + chat, 120)) << Outputs();
    Mark("all drove in the race, the chat arrived");

    // Cy's program dies in the race; the race goes on for the others to its end, when every machine left
    // writes its results. Each machine's results as its race left them: the host goes on to its next race
    // within a minute of this one, whose end (or the program's, by the signal below) writes that race's.
    Stop("cy", SIGKILL);
    Mark("Cy killed");
    const std::vector<std::string> users = {"host", "ada", "bo"};
    std::map<std::string, std::string> results;
    for (const std::string& user : users) {
        ASSERT_TRUE(WaitFor(user, RaceOver, 500)) << user << "'s race did not end\n" << Outputs();
        results[user] = ReadAll(driven::FindBelow(program_.User(user), "raceresults.txt").string());
    }
    Mark("the race is over on every machine");
    for (const std::string& user : users) {
        Stop(user, SIGTERM);
        EXPECT_EQ(ExitStatus(user), 0) << user << "\n" << Outputs();
    }
    Mark("stopped");

    const std::string host = program_.Trace("host");
    const std::string ada = program_.Trace("ada");
    const std::string bo = program_.Trace("bo");
    // Each saw the other's car where the other's program put it.
    for (const auto& [own, other, driver] : {std::tuple{&ada, &bo, "Ada"}, {&bo, &ada, "Bo"}}) {
        const std::vector<Sighting> sightings = Sightings(*own, *other, driver);
        EXPECT_GE(sightings.size(), 2u) << driver << "\n"
                                        << RaceTrace(*own) << "\n---\n"
                                        << RaceTrace(*other);
        bool off = false;
        for (const Sighting& s : sightings) {
            EXPECT_LE(s.distance, s.allowed) << driver << " at et " << s.time;
            off = off || s.distance > s.allowed;
            std::fprintf(stderr, "%s seen %.2f m off at et %.2f (allowed %.2f)\n", driver, s.distance, s.time,
                         s.allowed);
        }
        if (off) {
            // What the seeing machine's session did: its phases, the network session's lines, the reports.
            std::fprintf(stderr, "--- the machine that saw %s ---\n%s\n--- %s's own ---\n%s\n", driver,
                         SessionLines(*other).c_str(), driver, SessionLines(*own).c_str());
        }
    }
    // Nobody else joined: another game's player on the same machine would have shown up here.
    EXPECT_EQ(driven::LinesAfter(host, "has entered the game.").size(), 3u) << SessionLines(host);
    // The departure freed Cy's slot on the host and at the players left.
    for (const std::string* trace : {&host, &ada, &bo}) {
        const std::string race = RaceTrace(*trace);
        EXPECT_NE(race.find("Chat: Cy left the game."), std::string::npos) << race;
        EXPECT_NE(race.find("*** UNLOADING Slot"), std::string::npos) << race;
    }

    // The results: none before the race, the race's at its end; the cars left, each as this machine saw it
    // when the race ended (its laps, whether it finished), in the host's places on every machine. Two cars
    // side by side on the grid, driven by different machines, can touch and one of them end off the track: a
    // car out of the race is in the results with its laps and no race time.
    constexpr char kWritten[] = "The session's results file is written";
    std::vector<std::string> hostStandings;
    int finishers = 0;
    for (const std::string& user : users) {
        const std::string trace = program_.Trace(user);
        const std::string race = RaceTrace(trace);
        EXPECT_EQ(trace.substr(0, RaceStart(trace)).find(kWritten), std::string::npos)
            << user << " wrote results before the race\n"
            << SessionLines(trace);
        EXPECT_NE(race.find(kWritten), std::string::npos) << user << " wrote no results of the race\n"
                                                          << SessionLines(trace);
        const std::string& file = results[user];
        const std::vector<std::string> standings = Standings(file);
        ASSERT_EQ(standings.size(), 2u) << user << "\n" << file;
        const std::vector<CarReport> atEnd = CarReports(race, "NetComm: at its end et=");
        ASSERT_EQ(atEnd.size(), 2u) << user << "\n" << SessionLines(trace);
        for (const CarReport& car : atEnd) {
            const auto entry = std::find_if(standings.begin(), standings.end(), [&](const std::string& line) {
                return line.find("Driver=" + car.driver + " ") == 0;
            });
            ASSERT_NE(entry, standings.end()) << user << " " << car.driver << "\n" << file;
            EXPECT_NE(entry->find(" RaceLaps=" + std::to_string(car.laps) + " "), std::string::npos)
                << user << "\n"
                << file << SessionLines(trace);
            if (car.status == "finished") {
                // A finisher's race time as hours, minutes and seconds, all of them positive.
                EXPECT_NE(entry->find(" RaceTime=0:0"), std::string::npos) << user << "\n" << file;
                EXPECT_EQ(entry->find(":-"), std::string::npos) << user << "\n" << file;
                finishers += user == "host" ? 1 : 0;
            } else {
                EXPECT_NE(entry->find(" RaceTime=DNF"), std::string::npos) << user << "\n" << file;
            }
        }
        EXPECT_NE(standings[0].find(" RacePlace=1 "), std::string::npos) << user << "\n" << file;
        EXPECT_NE(standings[1].find(" RacePlace=2 "), std::string::npos) << user << "\n" << file;
        if (user == "host") {
            hostStandings = WithoutTimes(standings);
        } else {
            EXPECT_EQ(WithoutTimes(standings), hostStandings) << user << "\n" << file;
        }
    }
    // The race went on to a finish after the departure.
    EXPECT_GE(finishers, 1) << results["host"] << SessionLines(host);
    // Nothing crashed: no sanitizer's report in any program's output.
    for (const char* user : {"host", "ada", "bo", "cy"}) {
        const std::string output = program_.Output(user);
        EXPECT_EQ(output.find("runtime error"), std::string::npos) << user << "\n" << output;
        EXPECT_EQ(output.find("Sanitizer"), std::string::npos) << user << "\n" << output;
    }
    std::fprintf(stderr, "%s", marks_.c_str());
}

} // namespace

} // namespace network_race_e2e_test

// Three copies of the real program headless (SDL's offscreen driver, OpenAL's null output): a dedicated
// host and two clients, each client joined through a lossy link (5 % of datagrams lost, 0-100 ms late). The
// weekend is cut to a short warm-up and the race: the host runs the warm-up until both players are in,
// then the race, which the clients' computer drivers finish. The race is as short as the rules let it be:
// the start's count-down and one lap of the demo circuit (about 40 s and 115 s of session time): the whole
// run takes four to six minutes under the sanitizers on a loaded machine, about a third of it the clients'
// start and join and the warm-up that waits for them.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/types.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>

#include "game_support/adapter_identity.h"
#include "net_support/lossy_link.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

fs::path FindNoCase(const fs::path& folder, const std::string& name) {
    if (fs::is_directory(folder)) {
        for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
            const std::string candidate = entry.path().filename().string();
            if (std::equal(candidate.begin(), candidate.end(), name.begin(), name.end(), [](char a, char b) {
                    return std::tolower(static_cast<unsigned char>(a)) ==
                           std::tolower(static_cast<unsigned char>(b));
                })) {
                return entry.path();
            }
        }
    }
    return folder / name;
}

// A copy of the demo content in a folder, naming this machine's graphics adapter; on every machine alike the
// warm-up ends at once (30 s of session time, as every session before the lights) and the race half a
// minute after its start, each car finishing at the end of the lap it is on.
void PrepareFolder(const fs::path& demo, const fs::path& folder) {
    fs::create_directories(folder);
    std::string text = ReadAll(demo / "RuvoGT.ini");
    const size_t at = text.find("VIDEOGUID=");
    if (at != std::string::npos) {
        const size_t end = text.find_first_of("\r\n", at);
        text.replace(at, end - at, "VIDEOGUID=" + MachineAdapterIdentity());
    }
    std::ofstream(folder / "RuvoGT.ini", std::ios::binary) << text;
    fs::copy(demo / "SeasonData", folder / "SeasonData", fs::copy_options::recursive);
    fs::copy(demo / "Audio", folder / "Audio", fs::copy_options::recursive);
    const fs::path database = folder / "SeasonData" / "Circuits" / "Demo" / "Demo.gdb";
    std::string race = ReadAll(database);
    for (const auto& [key, value] :
         {std::pair<std::string, std::string>{"WarmupDuration = ", "0"}, {"RaceTime = ", "0.5"}}) {
        const size_t line = race.find(key);
        if (line != std::string::npos) {
            race.replace(line, race.find('\n', line) - line, key + value);
        }
    }
    std::ofstream(database, std::ios::binary) << race;
}

// The host's profile, written before its first start: the weekend is the warm-up and the race, and a
// session moves on 2 s past its end; the track, the database and the car are the demo's, as a first start
// would choose them, and the entries it leaves out keep their defaults. It goes where the program keeps it:
// the install's save folder, or the user's own for a user without administrator rights. A user folder that
// exists is taken as the user's: the configuration goes there too, as a first start would have put it.
void WriteHostProfile(const fs::path& folder, const std::string& user) {
    fs::create_directories(folder / "home" / "Varonda");
    fs::copy_file(folder / "RuvoGT.ini", folder / "home" / "Varonda" / "RuvoGT.ini");
    for (const fs::path& save : {folder / "SAVE", folder / "home" / "Varonda" / "Save"}) {
        fs::create_directories(save / user);
        std::ofstream(save / user / (user + ".PLR"), std::ios::binary)
            << "Scene File=\"SEASONDATA\\CIRCUITS\\Demo\\Demo.SCN\"\nScene Description=\"Demo\"\n"
               "AI Database File=\"SEASONDATA\\CIRCUITS\\Demo\\Demo.AIW\"\n"
               "GDB=\"Zorv_2002.gdb\"\nVehicle File=\"SEASONDATA\\VEHICLES\\DEMO\\DEMO.VEH\"\n"
               "Run Practice1=\"0\"\nRun Practice2=\"0\"\nRun Practice3=\"0\"\nRun Practice4=\"0\"\n"
               "Run Qualify=\"0\"\nRun Warmup=\"1\"\nServer Session End Timeout=\"2\"\n";
    }
}

// One copy of the program running in its folder, its writable files in a user data folder of its own and
// its single-instance lock there too; killed when the test ends, whatever happened.
class GameProcess {
public:
    GameProcess(const fs::path& folder, const std::string& user, const std::string& arguments)
        : folder_(folder) {
        const std::string run = "cd '" + folder.string() + "' && sh -c 'echo $$ > pid; exec env " +
                                "SDL_VIDEODRIVER=offscreen ALSOFT_DRIVERS=null USER=" + user +
                                " XDG_RUNTIME_DIR=" + folder.string() +
                                " XDG_DATA_HOME=" + (folder / "home").string() +
                                " ASAN_OPTIONS=detect_leaks=0:abort_on_error=0 " + VARONDA_PROGRAM +
                                " skipoptions trace=2 " + arguments + " >game.out 2>&1' &";
        std::system(run.c_str());
        for (int i = 0; i < 500 && pid_ <= 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            std::ifstream(folder / "pid") >> pid_;
        }
    }
    ~GameProcess() {
        if (Running()) {
            kill(pid_, SIGKILL);
        }
    }
    GameProcess(const GameProcess&) = delete;
    GameProcess& operator=(const GameProcess&) = delete;

    // Still there and not a zombie left for the shell that started it.
    bool Running() const {
        if (pid_ <= 0 || kill(pid_, 0) != 0) {
            return false;
        }
        const std::string stat = ReadAll("/proc/" + std::to_string(pid_) + "/stat");
        const size_t close = stat.rfind(')');
        return close == std::string::npos || close + 2 >= stat.size() || stat[close + 2] != 'Z';
    }
    void Signal(int signal) const {
        if (pid_ > 0) {
            kill(pid_, signal);
        }
    }
    std::string Trace() const {
        return ReadAll(FindNoCase(FindNoCase(FindNoCase(folder_ / "home", "Varonda"), "Log"), "trace.txt"));
    }
    std::string Output() const { return ReadAll(folder_ / "game.out"); }

private:
    fs::path folder_;
    pid_t pid_ = -1;
};

template <typename Condition> bool WaitUntil(Condition condition, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (condition()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return condition();
}

struct Seen {
    float t, x, y, z, speed;
};

// The cars' positions a trace reports: (period of 5 s, driver, local or remote) -> position.
std::map<std::string, Seen> Positions(const std::string& trace) {
    std::map<std::string, Seen> seen;
    const std::regex line(
        R"re(NetComm: et=([0-9.]+) slot \d+ "([^"]*)" \((local|remote)\) at (\S+) (\S+) (\S+) speed (\S+))re");
    for (auto it = std::sregex_iterator(trace.begin(), trace.end(), line); it != std::sregex_iterator();
         ++it) {
        const int period = static_cast<int>(std::stof((*it)[1]) / 5.0f);
        seen[std::to_string(period) + " " + (*it)[2].str() + " " + (*it)[3].str()] =
            Seen{std::stof((*it)[1]), std::stof((*it)[4]), std::stof((*it)[5]), std::stof((*it)[6]),
                 std::stof((*it)[7])};
    }
    return seen;
}

// The periods in which one machine reported driver's own car and the other saw it, and the largest distance
// between the two beyond what the car covers in the time between the two lines.
int Compare(const std::string& ownTrace, const std::string& otherTrace, const std::string& driver,
            float* worst) {
    const std::map<std::string, Seen> own = Positions(ownTrace);
    const std::map<std::string, Seen> other = Positions(otherTrace);
    int pairs = 0;
    *worst = 0.0f;
    for (const auto& [key, at] : own) {
        const std::string suffix = " " + driver + " local";
        if (key.size() <= suffix.size() ||
            key.compare(key.size() - suffix.size(), suffix.size(), suffix) != 0) {
            continue;
        }
        const std::string period = key.substr(0, key.size() - suffix.size());
        const auto seen = other.find(period + " " + driver + " remote");
        if (seen == other.end()) {
            continue;
        }
        ++pairs;
        // The two lines come from frames a little apart: what the car covered between them is allowed.
        const float d = std::hypot(at.x - seen->second.x, at.y - seen->second.y, at.z - seen->second.z) -
                        std::max(at.speed, seen->second.speed) * std::fabs(at.t - seen->second.t);
        *worst = std::max(*worst, d);
    }
    return pairs;
}

// The part of a client's trace from the moment it followed the host out of the warm-up into the race: the
// session times of the two sessions' report lines overlap, so only the race's lines compare.
std::string RaceLines(const std::string& trace) {
    const size_t at = trace.find("following it from session 6");
    return at == std::string::npos ? std::string() : trace.substr(at);
}

TEST(NetCommEndToEnd, ADedicatedHostAndTwoClientsOverLossyLinks) {
    TempDir dir;
    const fs::path root = dir.Path();
    const fs::path demo = VARONDA_DEMO_DIR;
    for (const char* name : {"host", "ada", "bo"}) {
        PrepareFolder(demo, root / name);
    }
    WriteHostProfile(root / "host", "Host");
    // Bo's copy of the track's database differs by a comment: the host's file check says so to everyone.
    std::ofstream(root / "bo" / "SeasonData" / "Circuits" / "Demo" / "Demo.gdb", std::ios::app)
        << "// edited\n";

    const auto started = std::chrono::steady_clock::now();
    const auto since = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    };
    // Where the time goes, for the budget of the run.
    const auto mark = [&](const char* what) {
        std::printf("%6.1f s: %s\n", since(), what);
        std::fflush(stdout);
    };
    GameProcess host(root / "host", "Host", "+dedicated");
    std::smatch match;
    std::string trace;
    // A sanitized start loads the whole demo before the session is hosted: generous, but bounded.
    ASSERT_TRUE(WaitUntil(
        [&] {
            trace = host.Trace();
            return std::regex_search(trace, match, std::regex(R"re(hosting "[^"]*" on port (\d+))re")) ||
                   !host.Running();
        },
        240))
        << host.Output();
    ASSERT_FALSE(match.empty()) << trace << host.Output();
    mark("hosting");
    // The clients are started once the host is there: a client that knocks at a port not open yet asks
    // again and again, and under a heavy load a late answer to one request can cross the next.
    const auto port = static_cast<uint16_t>(std::stoi(match[1]));
    net_test::LossyLink linkAda({net_test::kLoopback, port}, 0.05, 0.05, 0.05, 1234u);
    net_test::LossyLink linkBo({net_test::kLoopback, port}, 0.05, 0.05, 0.05, 5678u);
    // Nobody sits at the clients: the computer drives each player's car ("noPlayer").
    GameProcess ada(root / "ada", "Ada", "noPlayer +connect " + linkAda.JoinAddress() + " +name Ada");
    GameProcess bo(root / "bo", "Bo", "noPlayer +connect " + linkBo.JoinAddress() + " +name Bo");
    const auto traces = [&] {
        return "host:\n" + host.Trace() + host.Output() + "\nada:\n" + ada.Trace() + ada.Output() +
               "\nbo:\n" + bo.Trace() + bo.Output();
    };

    // Both join; the file check's chat line reaches Ada through the host; the host holds the warm-up for the
    // player still loading, then every machine moves on to the race.
    ASSERT_TRUE(WaitUntil(
        [&] {
            const std::string a = ada.Trace();
            return (a.find("Bo \"Demo.gdb\" mismatch") != std::string::npos &&
                    a.find("following it from session 6") != std::string::npos &&
                    bo.Trace().find("following it from session 6") != std::string::npos) ||
                   !ada.Running() || !bo.Running() || !host.Running();
        },
        240))
        << traces();
    ASSERT_TRUE(host.Running() && ada.Running() && bo.Running()) << traces();
    EXPECT_NE(host.Trace().find("Auto Advancing Server Session (6)"), std::string::npos);
    EXPECT_NE(host.Trace().find("Chat: Bo has entered the game."), std::string::npos);
    EXPECT_EQ(ada.Trace().find("Ada \"Demo"), std::string::npos) << "Ada's files are the host's";
    mark("both in the race");

    // Racing, each client sees the other's car where its own process put it.
    float worstAda = 0.0f;
    float worstBo = 0.0f;
    ASSERT_TRUE(WaitUntil(
        [&] {
            const std::string a = RaceLines(ada.Trace());
            const std::string b = RaceLines(bo.Trace());
            return Compare(a, b, "Ada", &worstAda) >= 2 && Compare(b, a, "Bo", &worstBo) >= 2;
        },
        120))
        << traces();
    EXPECT_LT(worstAda, 5.0f);
    EXPECT_LT(worstBo, 5.0f);
    mark("each saw the other");

    // Bo's program dies once both cars are under way, Ada's computer driver among them: the host and Ada see
    // him leave; Ada races on to the flag.
    const auto moving = [](const std::string& text, const std::string& driver) {
        for (const auto& [key, seen] : Positions(RaceLines(text))) {
            if (key.ends_with(" " + driver + " local") && seen.speed > 10.0f) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(WaitUntil([&] { return moving(ada.Trace(), "Ada") && moving(bo.Trace(), "Bo"); }, 120))
        << traces();
    bo.Signal(SIGKILL);
    mark("Bo killed");
    EXPECT_TRUE(WaitUntil([&] { return ada.Trace().find("*** UNLOADING Slot") != std::string::npos; }, 60))
        << traces();
    EXPECT_TRUE(
        WaitUntil([&] { return host.Trace().find("Chat: Bo left the game.") != std::string::npos; }, 60));
    EXPECT_TRUE(WaitUntil(
        [&] {
            return std::regex_search(ada.Trace(), std::regex(R"re("Ada" \(local\) .* finished)re")) ||
                   !ada.Running();
        },
        240))
        << traces();
    EXPECT_TRUE(ada.Running()) << traces();
    mark("Ada finished");
    // The race over, the host begins the weekend again and Ada follows it.
    EXPECT_TRUE(WaitUntil(
        [&] {
            return ada.Trace().find("following it from session 7") != std::string::npos || !ada.Running();
        },
        60))
        << traces();
    ada.Signal(SIGTERM);
    EXPECT_TRUE(WaitUntil([&] { return !ada.Running(); }, 60));
    EXPECT_NE(ada.Trace().find("Entered OSMan::Exit()"), std::string::npos) << ada.Trace();
    // The dedicated host stops on a termination signal through its exit phases.
    host.Signal(SIGTERM);
    EXPECT_TRUE(WaitUntil([&] { return !host.Running(); }, 60));
    EXPECT_NE(host.Trace().find("Entered OSMan::Exit()"), std::string::npos) << host.Trace();
    // The last counts of the game messages each exchanged, and the session time they were taken at.
    for (const auto& [who, process] : {std::pair<const char*, GameProcess*>{"host", &host}, {"ada", &ada}}) {
        const std::string text = process->Trace();
        const size_t sent = text.rfind("NetComm: sent ");
        const size_t et = text.rfind("NetComm: et=");
        if (sent != std::string::npos && et != std::string::npos) {
            std::printf("%s: %s at %s\n", who, text.substr(sent, text.find('\n', sent) - sent).c_str(),
                        text.substr(et + 9, text.find(' ', et + 9) - et - 9).c_str());
        }
    }
    std::printf("the run took %.0f s\n", since());
}

} // namespace

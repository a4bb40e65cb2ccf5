#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "game_support/driven_program.h"
#include "lib/menu_content.h"
#include "lib/menu_content_lobby.h"
#include "lib/menu_content_multiplayer.h"
#include "net/server_browser.h"
#include "net/serverlist/protocol.h"
#include "net_support/free_port.h"
#include "platform/net/socket.h"
#include "test_master.h"

namespace browser_e2e_test {

namespace {

namespace fs = std::filesystem;
using driven::Click;
using driven::Quoted;

using net_test::FreePortSpan;

// Whether something answers a status query on the loopback port within the wait.
bool Answers(uint16_t port, int waitMs) {
    const platform::SocketHandle socket = platform::OpenDatagramSocket();
    size_t sent = 0;
    platform::SendDatagram(socket, "\\basic\\", 7, {0x7F000001u, port}, &sent);
    platform::SocketPoll poll{};
    poll.socket = socket;
    const bool answered = platform::PollSockets(&poll, 1, waitMs) > 0 && poll.readable;
    platform::CloseSocket(socket);
    return answered;
}

// The main menu's Multiplayer entry; null when the menus have none.
const tools::MenuEntry* MultiplayerEntry() {
    int count = 0;
    const tools::MenuEntry* entries = tools::MenuMainEntries(&count);
    for (int i = 0; i < count; ++i) {
        if (std::string(entries[i].caption) == "Multiplayer") {
            return &entries[i];
        }
    }
    return nullptr;
}

// The script's end: the lobby's Leave, then the main menu's Quit. The main menu shows before the session's
// end phases have run: a click before the menus' own start (Options::Setup) is lost with the session's front
// end.
std::string LeaveAndQuit() {
    return Click(tools::MenuLobbyLeaveButton()) + "page MAIN MENU\nwait Entered Options::Setup()\n" +
           Click(tools::MenuQuitButton());
}

// A dedicated host started in the background and a player's program driven through the menus, on a scratch
// install of the demo content each with a user data folder of its own; loopback only.
class BrowserEndToEndTest : public ::testing::Test {
protected:
    void TearDown() override { StopHost(); }

    // A host is the game driven through the menus by a script of its own (none for a dedicated host), in
    // the background, in a user and run folder of its own (one copy of the game runs per user and run
    // folder): "host" unless named; its exit status goes to user.rc.
    void StartHost(const std::string& script, const std::string& arguments,
                   const std::string& user = "host") {
        const std::string pid = dir_.File(user + ".pid");
        fs::remove(pid);
        fs::remove(dir_.File(user + ".rc"));
        const std::string command = "cd " + Quoted(program_.Install().string()) + " && ( (" +
                                    program_.Command(script, user, arguments, 400) + " & echo $! >" +
                                    Quoted(pid + ".part") + "; mv " + Quoted(pid + ".part") + " " +
                                    Quoted(pid) + "; wait $!; echo $? >" + Quoted(dir_.File(user + ".rc")) +
                                    ") & )";
        ASSERT_EQ(std::system(command.c_str()), 0);
        for (int i = 0; i < 100 && !fs::exists(pid); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        const int started = std::atoi(ReadAll(pid).c_str());
        ASSERT_GT(started, 0);
        (user == "host" ? hostPid_ : secondPid_) = started;
    }

    // The host's exit status once it ended by itself within the wait; -1 when it did not.
    int WaitForHost(int seconds) {
        for (int i = 0; i < seconds * 10 && kill(hostPid_, 0) == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        const std::string rc = ReadAll(dir_.File("host.rc"));
        return rc.empty() ? -1 : std::atoi(rc.c_str());
    }

    // Ends the hosts as a termination signal does, and at last by force.
    void StopHost() {
        for (int* pid : {&hostPid_, &secondPid_}) {
            if (*pid <= 0) {
                continue;
            }
            kill(*pid, SIGTERM);
            for (int i = 0; i < 300 && kill(*pid, 0) == 0; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
            if (kill(*pid, 0) == 0) {
                kill(*pid, SIGKILL);
            }
            *pid = -1;
        }
    }

    // The profile a dedicated host's first start makes, set as its owner would: its frames at the lowest
    // rate the owner can set. Each frame of a host costs a few milliseconds of the machine that also runs
    // the other programs, and 32 a second serve a player's session and queries as they come. The hosts of
    // the users start on copies of it.
    // More of the owner's settings may be given, as a profile's key and value.
    void MakeHostProfiles(const std::vector<std::string>& users, uint16_t queryPort,
                          const std::vector<std::pair<std::string, std::string>>& settings = {}) {
        StartHost("", "skipoptions +dedicated +queryport " + std::to_string(queryPort), "profile");
        // The profile is whole once the start has saved it again (PlayerFile::Setup), before the network
        // session's start. The program ends there by force: a termination signal would wait for its start to
        // load the track.
        const auto saved = [&] {
            return program_.Trace("profile").find("Entered NetComm::Setup()") != std::string::npos;
        };
        for (int i = 0; i < 1200 && !saved() && kill(secondPid_, 0) == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        const std::string watchdog = std::to_string(secondPid_);
        const int program =
            std::atoi(ReadAll("/proc/" + watchdog + "/task/" + watchdog + "/children").c_str());
        if (program > 0) {
            kill(program, SIGKILL);
        }
        StopHost();
        ASSERT_TRUE(saved()) << program_.Output("profile");
        const fs::path profileFile = driven::FindBelow(program_.User("profile"), "Tester.PLR");
        ASSERT_FALSE(profileFile.empty());
        std::string profile = ReadAll(profileFile.string());
        std::vector<std::pair<std::string, std::string>> owners = {{"Dedicated Target Rate", "32"}};
        owners.insert(owners.end(), settings.begin(), settings.end());
        for (const auto& [name, setting] : owners) {
            const std::string key = "\n" + name + "=\"";
            const size_t at = profile.find(key);
            ASSERT_NE(at, std::string::npos) << name << "\n" << profile;
            const size_t value = at + key.size();
            profile.replace(value, profile.find('"', value) - value, setting);
        }
        std::ofstream(profileFile, std::ios::binary | std::ios::trunc) << profile;
        // Each host's user data is a copy of the first start's, less its trace: its configuration names
        // the data folder's own save folder, where the profile is (a save folder without it would be the
        // install's).
        fs::remove_all(driven::FindBelow(program_.User("profile"), "Log"));
        for (const std::string& user : users) {
            fs::copy(program_.User("profile"), program_.User(user), fs::copy_options::recursive);
        }
    }

    int Play(const std::string& script, const std::string& arguments) {
        return program_.Play(script, arguments, "player");
    }

    std::string Output() const {
        return program_.Output("player") + "\n--- host ---\n" + program_.Output("host") +
               "\n--- second ---\n" + program_.Output("second");
    }
    std::string PlayerTrace() const { return program_.Trace("player"); }
    std::string HostTrace() const { return program_.Trace("host"); }

    TempDir dir_;
    driven::DrivenProgram program_{dir_.Path()};
    int hostPid_ = -1;
    int secondPid_ = -1;
};

// One player opens a game from the menus (Multiplayer, Host, a name typed, Host) and waits on its grid page;
// another finds it by a search of the local network, with its name, track and players, joins it from the
// game list and goes on from its first page to its grid page. There each lists the other, a line typed in
// either chat reaches the other's, the joined player's Ready shows at the host; the host's Start takes both
// into the weekend on the host's track, each drives from its grid page and sees its own car and the other's
// on track; the host's Track and Next Track take both into the next session on the track chosen; the joined
// player leaves, and then the host.
TEST_F(BrowserEndToEndTest, AGameHostedFromTheMenusIsFoundJoinedAndChattedIn) {
    const uint16_t queryPort = FreePortSpan(ServerBrowserLink::kLanPortSpan,
                                            serverlist::kDefaultQueryPortStart, serverlist::kQueryPortTries);
    // Typed by the driver: on a loaded machine a slow frame may take a key twice or two presses as one, so
    // the player looks for the name the host took (the field's text itself is the lobby suite's to show).
    const std::string typed = "Sunday Cup";

    const tools::MenuEntry* multiplayer = MultiplayerEntry();
    ASSERT_NE(multiplayer, nullptr);
    const std::string toGameList = "page MAIN MENU\n" + Click(*multiplayer) + "page MPLOBBY\n";
    const std::string leave = LeaveAndQuit();
    const std::string hostScript =
        toGameList + Click(tools::MenuLobbyHostButton()) + "page MULTIPLAYER_CREATEGAME\n" +
        // Enter after the name hosts the game, as the page's Host button does.
        Click(tools::MenuLobbyGameNameField()) + "sleep 1\ntype " + typed + "\nkey 28\n" +
        "page MPHOSTGRID\n" +
        "wait The lobby lists \"Ada\tNot ready\"\n"
        "wait Chat: Ada: h\n" +
        Click(tools::MenuLobbyChatField()) + "sleep 1\ntype welcome\nkey 28\n" +
        "wait The lobby lists \"Ada\tReady\"\n" + Click(tools::MenuLobbyStartButton()) +
        "wait The host starts the session (the players are told)\n"
        "wait Entered PlayerFile::Restart()\nwait \"Ada\" (remote)\n" +
        // On track from the grid page, until the other's car is seen there too.
        Click(tools::MenuLobbyDriveButton()) + "wait The player drives\nwait \"Ada\" (remote)\n" +
        // Back at the grid page, the next track for every player.
        "escape-until The in-race menu opens\n" + Click(tools::MenuLobbyTrackButton()) +
        "page MULTIPLAYER_CREATEGAME\n" + Click(tools::MenuLobbyHostOKButton()) +
        "wait The host chooses the next track (the players are told)\npage MPHOSTGRID\n"
        "wait Entered PlayerFile::Restart()\nwait The lobby has 1 player\n" +
        leave;
    StartHost(hostScript, "+name Hosty +queryport " + std::to_string(queryPort));
    bool answering = false;
    for (int i = 0; i < 240 && !answering && kill(hostPid_, 0) == 0; ++i) {
        answering = Answers(queryPort, 500);
    }
    ASSERT_TRUE(answering) << Output();
    const std::string hosting = HostTrace();
    const size_t named = hosting.find("Hosting \"");
    ASSERT_NE(named, std::string::npos) << hosting;
    const size_t begin = named + std::string("Hosting \"").size();
    const std::string name = hosting.substr(begin, hosting.find("\" from the menus", begin) - begin);
    ASSERT_FALSE(name.empty()) << hosting;

    const std::string script = toGameList + "wait The game list shows \"" + name + "\t\n" +
                               Click(tools::MenuGameListFirstRow()) + "wait The player chooses the game\n" +
                               Click(tools::MenuGameListJoinButton()) + "wait Join Session was successful\n" +
                               "page CLIENT TEAM SELECT\n"
                               "wait The lobby lists \"Hosty\tHost\"\n" +
                               Click(tools::MenuLobbyContinueButton()) + "page MPCLIENTGRID\n" +
                               Click(tools::MenuLobbyChatField()) + "sleep 1\ntype hello\nkey 28\n" +
                               "wait Chat: Hosty: w\n" + Click(tools::MenuLobbyKickOrReady()) +
                               "wait The player is ready\n"
                               "wait The host starts the session; the lobby follows it\n"
                               "wait Entered PlayerFile::Restart()\nwait \"Hosty\" (remote)\n" +
                               Click(tools::MenuLobbyDriveButton()) +
                               "wait The player drives\nwait \"Hosty\" (remote)\n"
                               "wait NetComm: the host's next track is\n"
                               "wait Entered PlayerFile::Restart()\nwait \"Hosty\" (remote)\n" +
                               leave;
    const int status =
        Play(script, "+name Ada +lanbroadcast 127.255.255.255 +queryport " + std::to_string(queryPort));
    ASSERT_EQ(status, 0) << Output();
    EXPECT_EQ(WaitForHost(120), 0) << Output();
    const std::string trace = PlayerTrace();
    ASSERT_FALSE(trace.empty()) << Output();

    // The row as drawn: name, track, players of the maximum and a ping, in the open game's font.
    const size_t row = trace.find("The game list shows \"" + name + "\t");
    ASSERT_NE(row, std::string::npos) << trace;
    const std::string line = trace.substr(row, trace.find('\n', row) - row);
    EXPECT_NE(line.find("\t1/"), std::string::npos) << line;
    EXPECT_NE(line.find("(open)"), std::string::npos) << line;
    EXPECT_NE(trace.find("Joining \"" + name + "\" at 127.0.0.1:"), std::string::npos);
    EXPECT_NE(trace.find(" ** Session Name:  " + name), std::string::npos) << trace;
    // The host's settings name its track.
    const size_t base = trace.find(" ** Scene Base:    ");
    ASSERT_NE(base, std::string::npos) << trace;
    EXPECT_NE(trace[base + std::string(" ** Scene Base:    ").size()], '\n') << trace.substr(base, 60);
    EXPECT_NE(trace.find("Menu page \"CLIENT TEAM SELECT\" shown"), std::string::npos);
    // The host's Start took the joined player into the weekend on the host's track.
    EXPECT_NE(trace.find("The host's settings applied: track \""), std::string::npos) << trace;
    EXPECT_EQ(trace.find("is not among this machine's"), std::string::npos) << trace;
    const size_t followed = trace.find("The host starts the session; the lobby follows it");
    ASSERT_NE(followed, std::string::npos) << trace;
    EXPECT_NE(trace.find("Entered PlayerFile::Restart()", followed), std::string::npos) << trace;
    // The host's game as the join read it: no computer drivers, the other people a count.
    EXPECT_NE(trace.find(" ** AI Opp:        0\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find(" ** Human Opp:     "), std::string::npos) << trace;
    // Each drove from its grid page and saw both cars on track: its own and the other's.
    const std::string host = HostTrace();
    for (const auto& [log, own, other] : {std::tuple{&trace, "Ada", "Hosty"}, {&host, "Hosty", "Ada"}}) {
        const size_t drove = log->find("The player drives");
        ASSERT_NE(drove, std::string::npos) << *log;
        const std::string mine = std::string("\"") + own + "\" (local)";
        const std::string theirs = std::string("\"") + other + "\" (remote)";
        const size_t seen = log->find(theirs, drove);
        ASSERT_NE(seen, std::string::npos) << theirs << "\n" << *log;
        // The report that saw the other's car: from the end of the one before to its own end.
        const size_t before = log->rfind("NetComm: sent", seen);
        const size_t report = before == std::string::npos ? drove : before;
        const size_t after = log->find("NetComm: sent", seen);
        const std::string cars = log->substr(report, after - report);
        EXPECT_NE(cars.find(mine), std::string::npos) << cars;
        EXPECT_NE(cars.find(theirs), std::string::npos) << cars;
    }
    // The host's next track took both into the next session on it.
    const size_t next = host.find("The host chooses the next track (the players are told)");
    ASSERT_NE(next, std::string::npos) << host;
    EXPECT_NE(host.find("Entered PlayerFile::Restart()", next), std::string::npos) << host;
    const size_t followedNext = trace.find("NetComm: the host's next track is");
    ASSERT_NE(followedNext, std::string::npos) << trace;
    EXPECT_NE(trace.find("Entered PlayerFile::Restart()", followedNext), std::string::npos) << trace;
    // Each chat line under its sender's name, the own one too (the driver's keys may come twice or once on
    // a loaded machine: the line's first letter is what is sure).
    EXPECT_NE(trace.find("Chat: Ada: h"), std::string::npos) << trace;
    EXPECT_NE(trace.find("Chat: Hosty: w"), std::string::npos) << trace;
    EXPECT_NE(host.find("Answering game queries on port " + std::to_string(queryPort)), std::string::npos);
    EXPECT_NE(host.find("The lobby lists \"Hosty\tHost\""), std::string::npos);
    EXPECT_NE(host.find("Chat: Ada: h"), std::string::npos) << host;
    EXPECT_NE(host.find("The lobby lists \"Ada\tReady\""), std::string::npos) << host;
    EXPECT_NE(host.find("The host starts the session (the players are told)"), std::string::npos) << host;
}

// The rows of the game list's last fill from the start to the mark, from the trace: a fill traces its rows
// one line after the other.
std::vector<std::string> RowsBefore(const std::string& trace, size_t from, const std::string& mark) {
    const size_t end = trace.find(mark, from);
    const std::string row = "The game list shows \"";
    std::vector<std::string> rows;
    size_t next = std::string::npos;
    for (size_t at = trace.find(row, from); at != std::string::npos && at < end;
         at = trace.find(row, at + 1)) {
        // A row that does not follow the last one on the next line begins another fill.
        if (at != next) {
            rows.clear();
        }
        const size_t start = at + row.size();
        const size_t lineEnd = trace.find('\n', start);
        rows.push_back(trace.substr(start, lineEnd - start));
        next = trace.find(row, lineEnd);
        next = next != std::string::npos && trace.rfind('\n', next) == lineEnd ? next : std::string::npos;
    }
    return rows;
}

// Two games hosted in two processes (dedicated hosts, each named on its command line) are found both ways a
// player looks: the local network's search and the list server's list (the test's own, on loopback), each
// with its name, track, players and ping. The player joins one from the game list page after that game's
// session began (no Start of a lobby reaches it): its grid page takes it into the session under way. The
// lobby lists the player, and not the dedicated host, which drives no car.
TEST_F(BrowserEndToEndTest, TwoHostedGamesAreFoundBothWaysAndOneIsJoinedUnderWay) {
    serverlist_test::TestMaster master(ServerBrowserLink::SecretKey());
    const uint16_t queryPort = FreePortSpan(ServerBrowserLink::kLanPortSpan,
                                            serverlist::kDefaultQueryPortStart, serverlist::kQueryPortTries);
    const std::string network = " +queryport " + std::to_string(queryPort) +
                                " +listserver 127.0.0.1:" + std::to_string(master.HeartbeatPort()) + ":" +
                                std::to_string(master.ListPort());
    program_.Field(2);
    MakeHostProfiles({"host", "second"}, queryPort);
    ASSERT_FALSE(HasFailure());
    StartHost("", "skipoptions +dedicated +gamename " + Quoted("Alpha Cup") + network);
    bool answering = false;
    for (int i = 0; i < 240 && !answering && kill(hostPid_, 0) == 0; ++i) {
        answering = Answers(queryPort, 500);
    }
    ASSERT_TRUE(answering) << Output() << HostTrace();
    // The second binds the next query port: both are within the player's search.
    StartHost("", "skipoptions +dedicated +gamename " + Quoted("Beta Cup") + network, "second");
    for (int i = 0; i < 1200 && master.Reported().size() < 2 && kill(secondPid_, 0) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_EQ(master.Reported().size(), 2u) << Output();

    const tools::MenuEntry* multiplayer = MultiplayerEntry();
    ASSERT_NE(multiplayer, nullptr);
    // First the local network: its page searches by itself.
    // (The page's search starts as the page is entered, before the page says it is shown.)
    const std::string lan =
        "page MAIN MENU\n" + Click(*multiplayer) + "page MPLOBBY\nwait Done Updating game list!\nsleep 2\n" +
        Click(tools::MenuGameListBackButton()) + "page MAIN MENU\n" + Click(tools::MenuQuitButton());
    const std::string arguments = "+name Ada +lanbroadcast 127.255.255.255" + network;
    ASSERT_EQ(Play(lan, arguments), 0) << Output();
    const std::string lanTrace = PlayerTrace();
    const std::string lanOutput = program_.Output("player");
    // Then the list server: the profile looks on the internet (as the page's choice sets it) and sorts by
    // name, so that Alpha Cup is the first row; the page's Refresh asks the list server.
    bool profiled = false;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(program_.User("player"))) {
        if (entry.path().extension() != ".PLR") {
            continue;
        }
        std::string profile = ReadAll(entry.path().string());
        for (const auto& [key, value] :
             {std::pair{"Multiplayer Enum Type=\"", '1'}, {"Game List Sort Method=\"", '0'}}) {
            const size_t at = profile.find(key);
            ASSERT_NE(at, std::string::npos) << key;
            profile[at + std::string(key).size()] = value;
        }
        std::ofstream(entry.path(), std::ios::binary | std::ios::trunc) << profile;
        profiled = true;
    }
    ASSERT_TRUE(profiled);
    const std::string internet =
        "page MAIN MENU\n" + Click(*multiplayer) + "page MPLOBBY\n" +
        Click(tools::MenuGameListRefreshButton()) +
        "wait Starting Internet update\nwait Done Updating game list!\nwait The game list shows \"Alpha "
        "Cup\t\n" +
        Click(tools::MenuGameListFirstRow()) + "wait The player chooses the game \"Alpha Cup\t\n" +
        Click(tools::MenuGameListJoinButton()) +
        "wait Join Session was successful\npage CLIENT TEAM SELECT\nwait The lobby lists \"Ada\t\n" +
        Click(tools::MenuLobbyContinueButton()) +
        "page MPCLIENTGRID\n"
        "wait The host's session is under way; the lobby joins it\n"
        "wait Entered PlayerFile::Restart()\nwait NetComm::SetSelfAsReady(): Setting self as slot\n" +
        LeaveAndQuit();
    ASSERT_EQ(Play(internet, arguments), 0) << Output();
    const std::string trace = PlayerTrace();

    // Both ways list both games with their fields: name, a track, players of the most, a ping, open.
    for (const auto& [log, mark] :
         {std::pair{&lanTrace, "Menu page \"MAIN MENU\" shown\n"}, {&trace, "The player chooses the game"}}) {
        ASSERT_NE(log->find(mark, log->find("Done Updating game list!")), std::string::npos)
            << *log << Output();
        const std::vector<std::string> rows = RowsBefore(*log, log->find("Done Updating game list!"), mark);
        ASSERT_EQ(rows.size(), 2u) << mark << "\n" << *log;
        for (const char* name : {"Alpha Cup", "Beta Cup"}) {
            bool listed = false;
            for (const std::string& row : rows) {
                if (row.rfind(std::string(name) + "\t", 0) != 0) {
                    continue;
                }
                listed = true;
                // name, track, "players/most", ping, then the font's word.
                const size_t track = row.find('\t');
                const size_t players = row.find('\t', track + 1);
                const size_t ping = row.find('\t', players + 1);
                ASSERT_NE(ping, std::string::npos) << row;
                EXPECT_GT(players, track + 1) << "a track: " << row;
                EXPECT_NE(row.substr(players + 1, ping - players - 1).find('/'), std::string::npos)
                    << "players of the most: " << row;
                EXPECT_NE(row.find("\" (open)", ping), std::string::npos) << row;
            }
            EXPECT_TRUE(listed) << mark << " " << name << "\n" << *log;
        }
    }
    EXPECT_NE(lanTrace.find("Starting LAN update"), std::string::npos);
    EXPECT_EQ(lanTrace.find("Starting Internet update"), std::string::npos);
    EXPECT_NE(trace.find("Starting Internet update"), std::string::npos);
    EXPECT_EQ(master.Requests().size(), 1u) << "one list asked for";
    EXPECT_NE(trace.find("Joining the game \"Alpha Cup\""), std::string::npos) << trace;
    EXPECT_NE(trace.find(" ** Session Name:  Alpha Cup"), std::string::npos) << trace;
    // A dedicated host drives no car: the lobby lists the player alone, the host not at all.
    EXPECT_EQ(trace.find("\tHost\""), std::string::npos) << trace;
    EXPECT_EQ(trace.find("The lobby has 2 players"), std::string::npos) << trace;
    // The session under way took the player in from its grid page: the host's settings, its session, a
    // car's slot.
    const size_t grid = trace.find("Menu page \"MPCLIENTGRID\" shown");
    ASSERT_NE(grid, std::string::npos) << trace;
    const size_t joined = trace.find("The host's session is under way; the lobby joins it", grid);
    ASSERT_NE(joined, std::string::npos) << trace;
    const size_t applied = trace.find("The host's settings applied: track \"", grid);
    EXPECT_LT(applied, joined) << trace;
    EXPECT_NE(trace.find("Entered PlayerFile::Restart()", joined), std::string::npos) << trace;
    EXPECT_NE(trace.find("NetComm::SetSelfAsReady(): Setting self as slot", joined), std::string::npos);
}

// A player in a dedicated host's game when the host goes away: the program goes back to its main menu and
// goes on working there, instead of ending.
TEST_F(BrowserEndToEndTest, APlayerWhoseHostGoesAwayIsBackOnTheMainMenu) {
    const uint16_t queryPort = FreePortSpan(ServerBrowserLink::kLanPortSpan,
                                            serverlist::kDefaultQueryPortStart, serverlist::kQueryPortTries);
    const std::string network = " +queryport " + std::to_string(queryPort);
    program_.Field(2);
    MakeHostProfiles({"host"}, queryPort);
    ASSERT_FALSE(HasFailure());
    StartHost("", "skipoptions +dedicated +gamename " + Quoted("Gone Cup") + network);
    bool answering = false;
    for (int i = 0; i < 240 && !answering && kill(hostPid_, 0) == 0; ++i) {
        answering = Answers(queryPort, 500);
    }
    ASSERT_TRUE(answering) << Output() << HostTrace();

    // The host ends (as a termination signal ends it) once the player drives in its game.
    const int host = hostPid_;
    std::atomic<bool> done{false};
    std::thread stopper([&] {
        for (int i = 0; i < 3000 && !done; ++i) {
            if (PlayerTrace().find("NetComm::SetSelfAsReady(): Setting self as slot") != std::string::npos) {
                kill(host, SIGTERM);
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    });
    const tools::MenuEntry* multiplayer = MultiplayerEntry();
    ASSERT_NE(multiplayer, nullptr);
    const std::string script =
        "page MAIN MENU\n" + Click(*multiplayer) + "page MPLOBBY\nwait The game list shows \"Gone Cup\t\n" +
        Click(tools::MenuGameListFirstRow()) + "wait The player chooses the game \"Gone Cup\t\n" +
        Click(tools::MenuGameListJoinButton()) +
        "wait Join Session was successful\npage CLIENT TEAM SELECT\n" +
        Click(tools::MenuLobbyContinueButton()) +
        "page MPCLIENTGRID\nwait NetComm::SetSelfAsReady(): Setting self as slot\n"
        "wait NetComm: the network session is gone; leaving\npage MAIN MENU\nwait Entered "
        "Options::Setup()\n" +
        Click(tools::MenuQuitButton());
    const int status = Play(script, "+name Ada +lanbroadcast 127.255.255.255" + network);
    done = true;
    stopper.join();
    ASSERT_EQ(status, 0) << Output();
    ASSERT_EQ(program_.Output("player").find(": timed out"), std::string::npos) << Output();
    const std::string trace = PlayerTrace();
    const size_t gone = trace.find("NetComm: the network session is gone; leaving");
    ASSERT_NE(gone, std::string::npos) << trace;
    // Back on the main menu, the program ended only at its Quit.
    EXPECT_NE(trace.find("Menu page \"MAIN MENU\" shown", gone), std::string::npos) << trace;
    EXPECT_NE(trace.find("Entered Options::Setup()", gone), std::string::npos) << trace;
}

// The port a dedicated host says it hosts on; 0 before it has said.
int HostedPort(const std::string& output) {
    const std::string mark = "\" on port ";
    const size_t at = output.find(mark, output.find("varonda: hosting \""));
    return at == std::string::npos ? 0 : std::atoi(output.c_str() + at + mark.size());
}

// A player who joins from the command line with the menus is taken to the joined game's first page, as a
// join from the game list is, rather than left on the main menu with nothing saying the game is joined.
TEST_F(BrowserEndToEndTest, AJoinFromTheCommandLineShowsTheJoinedGamesPage) {
    const uint16_t queryPort = FreePortSpan(ServerBrowserLink::kLanPortSpan,
                                            serverlist::kDefaultQueryPortStart, serverlist::kQueryPortTries);
    const std::string network = " +queryport " + std::to_string(queryPort);
    program_.Field(2);
    MakeHostProfiles({"host"}, queryPort);
    ASSERT_FALSE(HasFailure());
    StartHost("", "skipoptions +dedicated +gamename " + Quoted("Direct Cup") + network);
    for (int i = 0; i < 1200 && HostedPort(program_.Output("host")) == 0 && kill(hostPid_, 0) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const int port = HostedPort(program_.Output("host"));
    ASSERT_GT(port, 0) << Output();

    // No session ran: the page's Leave takes the player straight back to the main menu. The join may take
    // more than one attempt: a host busy for long (its start on a loaded machine) is asked again.
    const std::string script =
        "wait AutoJoin attempt \npage CLIENT TEAM SELECT\nwait The lobby lists \"Ada\t\n" +
        Click(tools::MenuLobbyLeaveButton()) + "page MAIN MENU\n" + Click(tools::MenuQuitButton());
    ASSERT_EQ(program_.Play(script, "+connect 127.0.0.1:" + std::to_string(port) + " +name Ada" + network,
                            "player", 200),
              0)
        << Output();
    const std::string trace = PlayerTrace();
    const size_t joined = trace.find("AutoJoin attempt ");
    ASSERT_NE(joined, std::string::npos) << trace;
    EXPECT_NE(trace.find("Menu page \"CLIENT TEAM SELECT\" shown", joined), std::string::npos) << trace;
}

// A dedicated host that lets one player drive each car: a player whose car another player drives is refused
// every time it tries, not only the first; a program without the menus ends then, failing, with why on the
// terminal, as one whose host goes away does.
TEST_F(BrowserEndToEndTest, ACarAlreadyDrivenIsRefusedEveryTimeAndALostGameEndsFailing) {
    const uint16_t queryPort = FreePortSpan(ServerBrowserLink::kLanPortSpan,
                                            serverlist::kDefaultQueryPortStart, serverlist::kQueryPortTries);
    const std::string network = " +queryport " + std::to_string(queryPort);
    program_.Field(2);
    MakeHostProfiles({"host"}, queryPort, {{"Unique Vehicle Check", "1"}});
    ASSERT_FALSE(HasFailure());
    StartHost("", "skipoptions +dedicated +gamename " + Quoted("Unique Cup") + network);
    for (int i = 0; i < 1200 && HostedPort(program_.Output("host")) == 0 && kill(hostPid_, 0) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    const int port = HostedPort(program_.Output("host"));
    ASSERT_GT(port, 0) << Output();
    const std::string join = "skipoptions +connect 127.0.0.1:" + std::to_string(port);

    // Bea drives the demo car in the game; then Ada, with the same car, twice.
    StartHost("", join + " +name Bea", "second");
    const auto given = [&] { return HostTrace().find("NetComm: Bea asks for ") != std::string::npos; };
    for (int i = 0; i < 1800 && !given() && kill(secondPid_, 0) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(given()) << Output() << HostTrace();
    EXPECT_NE(HostTrace().find(": free"), std::string::npos) << HostTrace();
    for (int attempt = 1; attempt <= 2; ++attempt) {
        SCOPED_TRACE(attempt);
        EXPECT_EQ(program_.Play("", join + " +name Ada", "ada", 240), 1) << program_.Output("ada");
        EXPECT_NE(program_.Output("ada").find("varonda: You have been booted: the host refused this player's "
                                              "vehicle, which another player already drives"),
                  std::string::npos)
            << program_.Output("ada");
        // Nothing on the screen counts the wait for the host down: the terminal and the trace say it.
        EXPECT_NE(
            program_.Output("ada").find("varonda: joining the game at 127.0.0.1:" + std::to_string(port) +
                                        ": waiting up to 150 seconds for the host"),
            std::string::npos)
            << program_.Output("ada");
        EXPECT_NE(program_.Trace("ada").find("Joining Session: 1"), std::string::npos)
            << program_.Trace("ada");
    }
    EXPECT_EQ(driven::LinesAfter(HostTrace(), "NetComm: Ada asks for ").size(), 2u) << HostTrace();
    for (const std::string& answer : driven::LinesAfter(HostTrace(), "NetComm: Ada asks for ")) {
        EXPECT_NE(answer.find(": taken"), std::string::npos) << answer;
    }

    // The host goes away under Bea: her program ends failing, saying so.
    const int bea = secondPid_;
    ASSERT_EQ(kill(bea, 0), 0) << "Bea's program ended: " << program_.Output("second");
    kill(hostPid_, SIGTERM);
    for (int i = 0; i < 1200 && kill(bea, 0) == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_EQ(ReadAll(dir_.File("second.rc")), "1\n") << program_.Output("second");
    EXPECT_NE(
        program_.Output("second").find("varonda: You have been booted: the connection to the game was lost"),
        std::string::npos)
        << program_.Output("second");
}

} // namespace

} // namespace browser_e2e_test

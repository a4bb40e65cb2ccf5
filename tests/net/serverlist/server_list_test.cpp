// The list client's whole path over loopback: hosts of the suite's own heartbeat to the test list server,
// the client fetches the encrypted list, queries every server and reports its fields; the same through a
// query on the local network. Then its faults: a list that ends early, a master without challenge, busy
// calls, repeated entries, bounded parallel queries, sorting, the groups table, answers from strangers.
#include "net/serverlist/server_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "net/serverlist/query_reporting.h"
#include "platform/clock.h"
#include "test_master.h"

namespace server_list_test {

namespace {

using namespace serverlist;
using serverlist_test::MasterBehaviour;
using serverlist_test::TestMaster;

constexpr uint32_t kLoopback = 0x7F000001u;
constexpr char kKey[] = "Zx9Tq2";

// The hosts' names, tracks and player counts by their user data.
const char* const kNames[] = {"Alpha", "Beta", "abc", "ABC"};
const char* const kTracks[] = {"Oval", "Ring", "Loop", "Loop"};

void Basic(char* buffer, int size, int) {
    std::snprintf(buffer, static_cast<size_t>(size), "\\gamename\\igvmnwse\\gamever\\1.8");
}
// The last argument is the user data given to Init, the host's place in hosts_. So 5 gives Beta,
// Ring and 6 players, and more than four hosts repeat the names.
void Info(char* buffer, int size, int host) {
    std::snprintf(buffer, static_cast<size_t>(size),
                  "\\hostname\\%s\\mapname\\%s\\numplayers\\%d\\maxplayers\\8", kNames[host % 4],
                  kTracks[host % 4], host + 1);
}
void Rules(char* buffer, int size, int) {
    std::snprintf(buffer, static_cast<size_t>(size), "\\timelimit\\20");
}
void Players(char* buffer, int size, int) {
    std::snprintf(buffer, static_cast<size_t>(size), "\\player_0\\Ann");
}

struct Messages {
    std::vector<int> states;   // the state after each state change
    std::vector<int> percents; // the value of each server update
    int updates = 0;
};

// userData is the messages_ address handed to the ServerList. GetState is asked inside the
// callback, so the recorded states are right only if the list changes its state before it sends
// the message.
void Record(ServerList* list, int message, void* userData, ServerInfo* server, int value) {
    Messages& messages = *static_cast<Messages*>(userData);
    if (message == kStateChanged) {
        messages.states.push_back(list->GetState());
    } else if (message == kServerUpdated && server != nullptr) {
        messages.percents.push_back(value);
        ++messages.updates;
    }
}

class ServerListTest : public testing::Test {
protected:
    void TearDown() override {
        for (QueryReporting* host : hosts_) {
            QueryReporting::Shutdown(host);
        }
    }
    QueryReporting* AddHost(int basePort = 0, const MasterServer* master = nullptr) {
        QueryReporting* host = nullptr;
        // Taken before the push, so that hosts_[n] runs with user data n and reports n + 1
        // players.
        const int index = static_cast<int>(hosts_.size());
        EXPECT_EQ(QueryReporting::Init(&host, nullptr, basePort, kGameName, kKey, Basic, Info, Rules, Players,
                                       index, master),
                  QueryReporting::kInitOk);
        if (host != nullptr) {
            // A null host is not stored, so the indexes stay without gaps and TearDown passes no
            // null pointer, which would mean the default object.
            hosts_.push_back(host);
        }
        return host;
    }
    void StepHosts() {
        for (QueryReporting* host : hosts_) {
            QueryReporting::ProcessQueries(host);
        }
    }
    // Steps the hosts and the list until the list is idle or limitMs have passed; false on the limit.
    bool PumpUntilIdle(ServerList& list, uint32_t limitMs = 5000, int* mostBusy = nullptr) {
        const uint32_t start = platform::TickCount();
        while (list.GetState() != ServerList::kIdle) {
            // Unsigned subtraction gives the time passed even when the tick count wraps in
            // between.
            if (platform::TickCount() - start > limitMs) {
                return false;
            }
            // Hosts and list run in this one thread, so an answer comes only if the hosts are
            // stepped while the list waits.
            StepHosts();
            list.Think();
            if (mostBusy != nullptr) {
                *mostBusy = std::max(*mostBusy, list.BusySlots());
            }
            platform::Sleep(1);
        }
        return true;
    }
    // The timeouts are short because a silent server costs the whole of queryTimeoutMs. Without a
    // master the two ports keep their default values, for tests that need no list server or set
    // the port themselves.
    ServerListOptions Options(const TestMaster* master) const {
        ServerListOptions options;
        options.master.host = "127.0.0.1";
        if (master != nullptr) {
            options.master.heartbeatPort = master->HeartbeatPort();
            options.master.listPort = master->ListPort();
        }
        options.lanWaitMs = 300;
        options.queryTimeoutMs = 300;
        options.connectTimeoutMs = 2000;
        return options;
    }
    // The server at a port, or nullptr.
    static ServerInfo* At(const ServerList& list, int port) {
        for (int n = 0; n < list.Count(); ++n) {
            if (list.GetServer(n)->GetPort() == port) {
                return list.GetServer(n);
            }
        }
        return nullptr;
    }
    // Reads kNames[n] directly, so it suits at most four hosts. Servers are looked up by port, as
    // their order in the list is not relied on.
    void ExpectHostsListed(const ServerList& list) {
        ASSERT_EQ(list.Count(), static_cast<int>(hosts_.size()));
        for (size_t n = 0; n < hosts_.size(); ++n) {
            const ServerInfo* server = At(list, hosts_[n]->QueryPort());
            ASSERT_NE(server, nullptr) << n;
            EXPECT_STREQ(server->GetAddressText(), "127.0.0.1");
            EXPECT_STREQ(server->GetStringValue("hostname", ""), kNames[n]);
            // Keys are found whatever their case: the host sent mapname.
            EXPECT_STREQ(server->GetStringValue("MapName", ""), kTracks[n]);
            EXPECT_EQ(server->GetIntValue("numplayers", 0), static_cast<int>(n) + 1);
            // The host sends neither hostaddr nor ping; the list answers for these two keys
            // itself.
            EXPECT_STREQ(server->GetStringValue("hostaddr", ""), "127.0.0.1");
            EXPECT_LT(server->GetPing(), 1000);
            EXPECT_EQ(server->GetIntValue("ping", -1), server->GetPing());
            // The keys that frame an answer are not kept as values, so the given default comes
            // back.
            EXPECT_STREQ(server->GetStringValue("queryid", "none"), "none");
            EXPECT_STREQ(server->GetStringValue("final", "none"), "none");
        }
    }
    std::vector<QueryReporting*> hosts_;
    Messages messages_;
};

TEST_F(ServerListTest, FetchesTheListFromTheMasterAndQueriesEveryServer) {
    TestMaster master(kKey);
    const MasterServer where{"127.0.0.1", master.HeartbeatPort(), master.ListPort()};
    AddHost(0, &where);
    AddHost(0, &where);
    // Waits up to about a second for both heartbeats; the master takes them in without being
    // stepped here.
    for (int step = 0; step < 200 && master.Reported().size() < 2; ++step) {
        StepHosts();
        platform::Sleep(5);
    }
    ASSERT_EQ(master.Reported().size(), 2u);

    ServerList list(kGameName, kGameName, kKey, 8, Record, 0, &messages_, Options(&master));
    ASSERT_EQ(list.Update(true), ServerList::kNoError);
    ASSERT_TRUE(PumpUntilIdle(list));
    ExpectHostsListed(list);
    EXPECT_EQ(master.Validated(), 1);
    ASSERT_EQ(master.Requests().size(), 1u);
    EXPECT_NE(master.Requests()[0].find("\\gamename\\igvmnwse\\gamever\\1.8\\location\\0\\validate\\"),
              std::string::npos);
    // The list request follows the answer to the challenge in the same text, with a final key for
    // each of the two.
    EXPECT_NE(master.Requests()[0].find(
                  "\\enctype\\2\\final\\\\queryid\\1.1\\\\list\\cmp\\gamename\\igvmnwse\\final\\"),
              std::string::npos);
    EXPECT_EQ(messages_.states,
              (std::vector<int>{ServerList::kListing, ServerList::kQuerying, ServerList::kIdle}));
    ASSERT_EQ(messages_.percents.size(), 2u);
    EXPECT_EQ(messages_.percents.back(), 100);

    // A host that stops reporting says so last; the next list no longer names it, and servers known
    // before are not added twice.
    QueryReporting::SendStopped(hosts_[1]);
    // The hosts are not stepped in this loop: SendStopped has sent its datagram already.
    for (int step = 0; step < 200 && master.Reported().size() > 1; ++step) {
        platform::Sleep(5);
    }
    EXPECT_EQ(master.Reported().size(), 1u);
    EXPECT_NE(master.Heartbeats().back().find("\\statechanged\\2"), std::string::npos);
    ASSERT_EQ(list.Update(true), ServerList::kNoError);
    ASSERT_TRUE(PumpUntilIdle(list));
    // Still 2, though the master now names one: an update adds servers and refreshes known ones,
    // but the stopped host is not removed.
    EXPECT_EQ(list.Count(), 2);
}

TEST_F(ServerListTest, FindsTheHostsOnTheLocalNetwork) {
    int base = 0;
    for (int tries = 0; tries < 20 && base == 0; ++tries) {
        // Two free ports side by side, somewhere the suite's other tests do not look.
        const int candidate =
            45000 + static_cast<int>((platform::TickCount() * 7919u + tries * 131u) % 15000u);
        // A host moves on to a later port if its own is taken, so what it got must be compared
        // with what was asked.
        QueryReporting* first = AddHost(candidate);
        // Also asked to start at candidate, which the first host holds, so the second should land
        // on candidate + 1.
        QueryReporting* second =
            first != nullptr && first->QueryPort() == candidate ? AddHost(candidate) : nullptr;
        if (second != nullptr && second->QueryPort() == candidate + 1) {
            base = candidate;
            continue;
        }
        // The second goes first, because pop_back removes the host added last. A null in the pair
        // was never stored, so nothing is popped for it.
        for (QueryReporting* host : {second, first}) {
            if (host != nullptr) {
                QueryReporting::Shutdown(host);
                hosts_.pop_back();
            }
        }
    }
    ASSERT_NE(base, 0);

    // The broadcast address of the loopback network stands for the local network's.
    ServerListOptions options = Options(nullptr);
    options.broadcastIp = 0x7FFFFFFFu;
    ServerList list(kGameName, kGameName, kKey, 8, Record, 0, &messages_, options);
    // The two ports named are the ones where the hosts sit, so the broadcast can reach both.
    ASSERT_EQ(list.LANUpdate(true, base, base + 1, 1), ServerList::kNoError);
    ASSERT_TRUE(PumpUntilIdle(list));
    ExpectHostsListed(list);
    EXPECT_EQ(messages_.states,
              (std::vector<int>{ServerList::kLanCollecting, ServerList::kQuerying, ServerList::kIdle}));
}

TEST_F(ServerListTest, AListThatEndsEarlyKeepsWhatCameAndQueriesNothing) {
    MasterBehaviour behaviour;
    behaviour.extra = {{kLoopback, 9}, {kLoopback, 10}};
    behaviour.cutListAfter = 8; // one record and a piece of the next
    TestMaster master(kKey, behaviour);
    ServerList list(kGameName, kGameName, kKey, 8, Record, 0, &messages_, Options(&master));
    ASSERT_EQ(list.Update(true), ServerList::kNoError);
    ASSERT_TRUE(PumpUntilIdle(list));
    ASSERT_EQ(list.Count(), 1);
    // A record takes six bytes: the first is whole, and the two bytes left of the second must not
    // become a server.
    EXPECT_EQ(list.GetServer(0)->GetPort(), 9);
    EXPECT_EQ(list.GetServer(0)->GetPing(), kNoPing);
    EXPECT_EQ(list.GetServer(0)->ValueCount(), 0);
    // Update had already returned kNoError when the list broke off, so the fault is reported
    // through LastError.
    EXPECT_EQ(list.LastError(), ServerList::kConnectionError);
    EXPECT_EQ(messages_.updates, 0);
}

TEST_F(ServerListTest, MastersThatCannotServeEndTheRequestWithTheirError) {
    MasterBehaviour behaviour;
    behaviour.sendChallenge = false;
    TestMaster silent(kKey, behaviour);
    ServerList list(kGameName, kGameName, kKey, 8, Record, 0, &messages_, Options(&silent));
    // Update waits for the challenge before it returns: no Think has run here, and the error is
    // already its result.
    EXPECT_EQ(list.Update(true), ServerList::kBadData);
    EXPECT_EQ(list.GetState(), ServerList::kIdle);

    ServerListOptions nowhere = Options(nullptr);
    nowhere.master.host = "";
    ServerList unknown(kGameName, kGameName, kKey, 8, Record, 0, &messages_, nowhere);
    EXPECT_EQ(unknown.Update(true), ServerList::kMasterUnknown);

    // A port nobody listens on: the one a closed listener had.
    platform::SocketHandle probe = platform::OpenStreamSocket();
    // The system picks a free port, LocalAddress reads it back, and after the close a connection
    // to it should be refused.
    platform::BindSocketTo(probe, {kLoopback, 0});
    platform::SocketAddress closed;
    platform::LocalAddress(probe, &closed);
    platform::CloseSocket(probe);
    ServerListOptions refused = Options(nullptr);
    refused.master.listPort = closed.port;
    ServerList noListener(kGameName, kGameName, kKey, 8, Record, 0, &messages_, refused);
    EXPECT_EQ(noListener.Update(true), ServerList::kConnectionError);
    // None of the three lists got far enough to change its state, so no state message was sent.
    EXPECT_TRUE(messages_.states.empty());
}

TEST_F(ServerListTest, RequestsWhileBusyChangeNothingAndRepeatedEntriesAreOneServer) {
    AddHost();
    const uint16_t port = static_cast<uint16_t>(hosts_[0]->QueryPort());
    MasterBehaviour behaviour;
    behaviour.extra = {{kLoopback, port}, {kLoopback, port}};
    TestMaster master(kKey, behaviour);
    ServerList list(kGameName, kGameName, kKey, 8, Record, 0, &messages_, Options(&master));
    ASSERT_EQ(list.Update(true), ServerList::kNoError);
    // Holds because Think has not run since Update, so the request cannot have ended in between.
    EXPECT_EQ(list.Update(true), ServerList::kBusy);
    EXPECT_EQ(list.LANUpdate(true, 1025, 1025, 1), ServerList::kBusy);
    EXPECT_EQ(list.Clear(), ServerList::kBusy);
    ASSERT_TRUE(PumpUntilIdle(list));
    ASSERT_EQ(list.Count(), 1);
    EXPECT_STREQ(list.GetServer(0)->GetStringValue("hostname", ""), "Alpha");
    ASSERT_EQ(list.Update(true), ServerList::kNoError);
    ASSERT_TRUE(PumpUntilIdle(list));
    // The second fetch names the address twice more and finds the server known from the first, so
    // the count stays 1.
    EXPECT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Clear(), ServerList::kNoError);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(list.GetServer(0), nullptr);
}

TEST_F(ServerListTest, QueriesAtMostOneServerPerSlotAtATime) {
    MasterBehaviour behaviour;
    for (int n = 0; n < 20; ++n) {
        behaviour.extra.push_back({kLoopback, static_cast<uint16_t>(AddHost()->QueryPort())});
    }
    TestMaster master(kKey, behaviour);
    ServerList list(kGameName, kGameName, kKey, 8, Record, 0, &messages_, Options(&master));
    ASSERT_EQ(list.Update(true), ServerList::kNoError);
    int mostBusy = 0;
    ASSERT_TRUE(PumpUntilIdle(list, 5000, &mostBusy));
    // Exactly 8 for the twenty servers: more would break the limit, fewer would mean idle slots
    // while servers waited.
    EXPECT_EQ(mostBusy, 8);
    EXPECT_EQ(list.Count(), 20);
    ASSERT_EQ(messages_.percents.size(), 20u);
    EXPECT_TRUE(std::is_sorted(messages_.percents.begin(), messages_.percents.end()));
    EXPECT_EQ(messages_.percents.back(), 100);
}

TEST_F(ServerListTest, SortsByNumbersAndTextsWithUnansweredServersLast) {
    for (int n = 0; n < 4; ++n) {
        AddHost();
    }
    // A server that never answers: a port whose socket is gone.
    platform::SocketHandle probe = platform::OpenDatagramSocket();
    platform::BindSocketTo(probe, {kLoopback, 0});
    platform::SocketAddress silent;
    platform::LocalAddress(probe, &silent);
    platform::CloseSocket(probe);

    ServerList list(kGameName, kGameName, kKey, 2, Record, 0, &messages_, Options(nullptr));
    // Makes the list busy, yet the calls below still succeed: unlike Update, AuxUpdate accepts
    // servers during a run. Type 5 asks for the status text.
    ASSERT_EQ(list.AuxUpdate("127.0.0.1", silent.port, true, 5), ServerList::kNoError);
    // Type 1 asks for the info text, which holds the names and player counts sorted by below.
    for (QueryReporting* host : hosts_) {
        // Added while the list is busy: each goes into the queue.
        ASSERT_EQ(list.AuxUpdate("localhost", host->QueryPort(), true, 1), ServerList::kNoError);
    }
    ASSERT_TRUE(PumpUntilIdle(list));
    ASSERT_EQ(list.Count(), 5);
    // Values that differ only in case stay apart.
    EXPECT_STREQ(At(list, hosts_[2]->QueryPort())->GetStringValue("hostname", ""), "abc");
    EXPECT_STREQ(At(list, hosts_[3]->QueryPort())->GetStringValue("hostname", ""), "ABC");

    list.Sort(true, "ping", 0);
    // kNoPing counts as a number above the measured pings, so the silent server comes last in
    // rising order.
    EXPECT_EQ(list.GetServer(4)->GetPort(), silent.port);
    EXPECT_EQ(list.GetServer(4)->GetPing(), kNoPing);
    list.Sort(false, "numplayers", 0);
    // Falling order puts 4 players first; the silent server has no such value and ends up last
    // here too.
    EXPECT_EQ(list.GetServer(0)->GetIntValue("numplayers", 0), 4);
    EXPECT_EQ(list.GetServer(4)->GetPort(), silent.port);

    auto names = [&list] {
        std::vector<std::string> result;
        for (int n = 0; n < list.Count(); ++n) {
            result.emplace_back(list.GetServer(n)->GetStringValue("hostname", ""));
        }
        return result;
    };
    list.Sort(true, "hostname", 3);
    std::vector<std::string> blind = names();
    // Among texts the missing name reads as empty and comes first in rising order.
    EXPECT_EQ(blind[0], "");
    // Without regard to case abc and ABC are equal, and no order between them is relied on, so
    // they are compared as a set.
    EXPECT_EQ((std::set<std::string>{blind[1], blind[2]}), (std::set<std::string>{"abc", "ABC"}));
    EXPECT_EQ(blind[3], "Alpha");
    EXPECT_EQ(blind[4], "Beta");
    list.Sort(false, "hostname", 2);
    // Compared by character codes, lower case stands above upper: abc, then Beta, then Alpha
    // before ABC because l is above B. The empty name comes last as the order falls.
    EXPECT_EQ(names(), (std::vector<std::string>{"abc", "Beta", "Alpha", "ABC", ""}));
}

TEST_F(ServerListTest, AHaltLeavesTheServersAsTheyAre) {
    AddHost();
    ServerList list(kGameName, kGameName, kKey, 8, Record, 0, &messages_, Options(nullptr));
    ASSERT_EQ(list.AuxUpdate("127.0.0.1", hosts_[0]->QueryPort(), true, 0), ServerList::kNoError);
    // Comes before the first Think, so the query has not gone out and the server stays in the list
    // unasked.
    list.Halt();
    ASSERT_TRUE(PumpUntilIdle(list, 1000));
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.GetServer(0)->GetPing(), kNoPing);
    // The same address again refreshes the one server.
    ASSERT_EQ(list.AuxUpdate("127.0.0.1", hosts_[0]->QueryPort(), true, 0), ServerList::kNoError);
    ASSERT_TRUE(PumpUntilIdle(list));
    ASSERT_EQ(list.Count(), 1);
    EXPECT_LT(list.GetServer(0)->GetPing(), kNoPing);
    EXPECT_STREQ(list.GetServer(0)->GetStringValue("gamename", ""), "igvmnwse");
    EXPECT_STREQ(list.GetServer(0)->GetStringValue("hostname", "none"), "none"); // basic asks no name
}

TEST_F(ServerListTest, ReadsTheGroupsTableAndQueriesNoServer) {
    MasterBehaviour behaviour;
    // Three column names follow the count, then three fields for each row. Pairs inside the field
    // other are parted by the byte 1 instead of backslashes. The 3 has a literal of its own, as
    // \x013 would be read as one hexadecimal escape. The second row leaves other empty.
    behaviour.tableText = "\\fieldcount\\3\\ip\\hostname\\other"
                          "\\10.0.0.1:34297\\Alpha\\\x01mapname\x01Oval\x01numplayers\x01"
                          "3"
                          "\\10.0.0.2:34298\\Beta\\"
                          "\\final\\";
    TestMaster master(kKey, behaviour);
    ServerList list(kGameName, kGameName, kKey, 8, Record, 0, &messages_, Options(&master));
    ASSERT_EQ(list.UpdateEx(true, "numplayers>0\\evil\\1", kListGroups), ServerList::kNoError);
    ASSERT_TRUE(PumpUntilIdle(list));
    // kQuerying is absent: the rows are taken from the table and their addresses are not
    // contacted.
    EXPECT_EQ(messages_.states, (std::vector<int>{ServerList::kListing, ServerList::kIdle}));
    // One update for each row, with 0 in place of a percentage.
    EXPECT_EQ(messages_.percents, (std::vector<int>{0, 0}));
    ASSERT_EQ(list.Count(), 2);
    const ServerInfo* alpha = list.GetServer(0);
    EXPECT_STREQ(alpha->GetAddressText(), "10.0.0.1");
    EXPECT_EQ(alpha->GetPort(), 34297);
    EXPECT_STREQ(alpha->GetStringValue("hostname", ""), "Alpha");
    EXPECT_STREQ(alpha->GetStringValue("mapname", ""), "Oval");
    EXPECT_EQ(alpha->GetIntValue("numplayers", 0), 3);
    EXPECT_EQ(alpha->GetPing(), kNoPing);
    EXPECT_STREQ(list.GetServer(1)->GetStringValue("hostname", ""), "Beta");
    EXPECT_EQ(list.GetServer(1)->GetPort(), 34298);
    // The filter's backslashes would start keys of their own: they are left out.
    ASSERT_EQ(master.Requests().size(), 1u);
    EXPECT_NE(
        master.Requests()[0].find("\\list\\groups\\gamename\\igvmnwse\\where\\numplayers>0evil1\\final\\"),
        std::string::npos);
}

TEST_F(ServerListTest, AnswersFromAnotherAddressOrPortAreIgnored) {
    // A server that reads its query but leaves the answer to a stranger on another port.
    platform::SocketHandle server = platform::OpenDatagramSocket();
    platform::SocketHandle stranger = platform::OpenDatagramSocket();
    platform::BindSocketTo(server, {kLoopback, 0});
    platform::BindSocketTo(stranger, {kLoopback, 0});
    platform::SocketAddress serverAddress;
    platform::LocalAddress(server, &serverAddress);

    ServerList list(kGameName, kGameName, kKey, 1, Record, 0, &messages_, Options(nullptr));
    // Type 5 and a single slot: one status query goes out, which the test answers by hand.
    ASSERT_EQ(list.AuxUpdate("127.0.0.1", serverAddress.port, true, 5), ServerList::kNoError);
    list.Think(); // sends the query
    platform::SocketPoll poll{server};
    ASSERT_EQ(platform::PollSockets(&poll, 1, 1000), 1);
    char query[64];
    size_t size = 0;
    platform::SocketAddress querier;
    // The sender's address is kept, as it is the place where the list waits for the answer.
    ASSERT_EQ(platform::ReceiveDatagram(server, query, sizeof query, &size, &querier),
              platform::SocketResult::kOk);
    EXPECT_EQ(std::string(query, size), "\\status\\");
    const std::string answer = "\\hostname\\Stranger\\final\\\\queryid\\2.1";
    size_t sent = 0;
    // The text is a complete answer and its destination is right; the sender's port alone is
    // wrong.
    platform::SendDatagram(stranger, answer.data(), answer.size(), querier, &sent);
    // Without an accepted answer the query runs out after the 300 ms set in Options, and no server
    // update is reported for it.
    ASSERT_TRUE(PumpUntilIdle(list));
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.GetServer(0)->GetPing(), kNoPing);
    EXPECT_EQ(list.GetServer(0)->ValueCount(), 0);
    EXPECT_EQ(messages_.updates, 0);

    // The same answer from the server itself counts.
    ASSERT_EQ(list.AuxUpdate("127.0.0.1", serverAddress.port, true, 5), ServerList::kNoError);
    list.Think();
    ASSERT_EQ(platform::PollSockets(&poll, 1, 1000), 1);
    // The sender is read again, since the new query may come from another port than the first.
    ASSERT_EQ(platform::ReceiveDatagram(server, query, sizeof query, &size, &querier),
              platform::SocketResult::kOk);
    platform::SendDatagram(server, answer.data(), answer.size(), querier, &sent);
    ASSERT_TRUE(PumpUntilIdle(list));
    EXPECT_STREQ(list.GetServer(0)->GetStringValue("hostname", ""), "Stranger");
    EXPECT_LT(list.GetServer(0)->GetPing(), kNoPing);
    EXPECT_EQ(messages_.updates, 1);
    platform::CloseSocket(server);
    platform::CloseSocket(stranger);
}

} // namespace

} // namespace server_list_test

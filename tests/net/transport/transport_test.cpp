// The transport's interface on one transport at a time: creation, the calls' results and codes.
#include "net/transport/transport.h"

#include <gtest/gtest.h>

#include <cstring>

#include "transport_fixture.h"

namespace {

using namespace transport_test;

TEST(TransportCreateTest, TypesZeroAndOneMakeATransportAnyOtherFails) {
    // Both types run through the same steps: a new transport reports state 0 and node index 255
    // until it hosts or joins, and Destroy sets the caller's pointer to null.
    RecordingCallback callback;
    for (int type : {0, 1}) {
        TransportParams params = Params(&callback, NextBasePort());
        params.type = type;
        Transport* transport = reinterpret_cast<Transport*>(&callback);
        ASSERT_TRUE(Transport::Create(params, &transport)) << type;
        ASSERT_NE(transport, nullptr);
        EXPECT_EQ(transport->GetState(), 0);
        EXPECT_EQ(transport->GetLocalNodeIndex(), 255);
        EXPECT_TRUE(Transport::Destroy(&transport));
        EXPECT_EQ(transport, nullptr);
    }
    TransportParams params = Params(&callback, NextBasePort());
    params.type = 2;
    // The pointer starts out non-null, so the null check below shows that a failed Create clears
    // it rather than leaving it alone.
    Transport* transport = reinterpret_cast<Transport*>(&callback);
    EXPECT_FALSE(Transport::Create(params, &transport));
    EXPECT_EQ(transport, nullptr);
}

TEST(TransportCreateTest, DefaultParamsWithACallbackCreate) {
    TransportParams params;
    EXPECT_EQ(params.type, 1);
    EXPECT_EQ(params.port, 3397);
    EXPECT_EQ(params.bundleLimit, 472);
    // Only the callback and the port are changed from here on, so creation rests on the default
    // type 1 and bundle limit 472.
    RecordingCallback callback;
    params.callback = &callback;
    params.port = NextBasePort();
    TransportHandle transport(params);
    EXPECT_TRUE(transport);
}

TEST(TransportDestroyTest, ASecondDestroyOfTheSameHandleFails) {
    RecordingCallback callback;
    Transport* transport = nullptr;
    ASSERT_TRUE(Transport::Create(Params(&callback, NextBasePort()), &transport));
    // Destroy nulls the pointer it is given, so the old value has to be kept aside now to be tried
    // again below.
    Transport* copy = transport;
    EXPECT_TRUE(Transport::Destroy(&transport));
    // The first call has nulled the handle, so this one passes the address of a null pointer; the
    // last call of the test passes no address at all.
    EXPECT_FALSE(Transport::Destroy(&transport));
    // A stale copy of the handle is not in the list of open transports either, and is never touched.
    EXPECT_FALSE(Transport::Destroy(&copy));
    EXPECT_FALSE(Transport::Destroy(nullptr));
}

TEST(TransportJoinTest, AnAddressWithoutColonAndPortSendsNothing) {
    RecordingCallback callback;
    TransportHandle transport(Params(&callback, NextBasePort()));
    // In turn: no port, three numbers instead of four, a colon with nothing after it, a host name,
    // and an empty text. Each is refused with code 1 and leaves state 0, so one transport can
    // serve for the whole list.
    for (const char* bad : {"127.0.0.1", "127.0.0:5", "127.0.0.1:", "host.example:3397", ""}) {
        EXPECT_EQ(transport->Join(bad, nullptr), 1) << bad;
        EXPECT_EQ(transport->GetState(), 0) << bad;
    }
    // Ten characters of address and colon plus 60 digits make 70; the shape is right, yet Join
    // still answers 1.
    std::string tooLong = "127.0.0.1:" + std::string(60, '1');
    EXPECT_EQ(transport->Join(tooLong.c_str(), nullptr), 1);
}

TEST(TransportJoinTest, FourNumbersAColonAndAPortSendTheRequest) {
    RecordingCallback callback;
    TransportHandle transport(Params(&callback, NextBasePort()));
    RawPeer host;
    // Numbers are taken modulo 256: 383 is 127.
    const std::string address = "383.0.0.1:" + std::to_string(host.DatagramAddress().port);
    // Join answers 0 and the state is 1 before the host has replied: the raw peer only receives,
    // so nothing here completes the connection.
    ASSERT_EQ(transport->Join(address.c_str(), "secret"), 0);
    EXPECT_EQ(transport->GetState(), 1);
    std::vector<uint8_t> line;
    NetAddress from;
    ASSERT_TRUE(host.ReceiveDatagram(&line, &from, 5000));
    // The whole datagram is compared, so the password handed to Join must not show up in the
    // request, and no bytes may follow the application text.
    EXPECT_EQ(std::string(line.begin(), line.end()), std::string("<<VEVedod>> TCPReq") + kApplicationText);
}

TEST(TransportBundleLimitTest, TheLimitNeverExceedsTheCapacity) {
    RecordingCallback callback;
    TransportHandle transport(Params(&callback, NextBasePort()));
    // A limit above the capacity is cut down, not refused: 5000 is stored as 1024.
    EXPECT_EQ(transport->SetBundleLimit(5000), 1024);
    EXPECT_EQ(transport->Object()->BundleLimit(), 1024);
    // The result is not the limit just set: 300 is stored, yet the call answers 1024 again. The
    // limit in force has to be read from BundleLimit().
    EXPECT_EQ(transport->SetBundleLimit(300), 1024);
    EXPECT_EQ(transport->Object()->BundleLimit(), 300);
}

TEST(TransportClockSyncTest, NoReplyMeansNoClock) {
    RecordingCallback callback;
    TransportHandle transport(Params(&callback, NextBasePort()));
    float clock = -1.0f;
    char* extra = nullptr;
    int extraLength = -1;
    EXPECT_FALSE(transport->GetClockSync(&clock, &extra, &extraLength));
    // Code 0 only says that the request was taken. No peer is there to answer it, so the clock
    // must still be unavailable in the next call.
    EXPECT_EQ(transport->RequestClockSync(), 0);
    EXPECT_FALSE(transport->GetClockSync(&clock, &extra, &extraLength));
}

TEST(TransportSendTest, PayloadsThatCannotTravelAreRefused) {
    RecordingCallback callback;
    TransportHandle transport(Params(&callback, NextBasePort()));
    // One byte over the maximum, so the same buffer serves for the refused length and, one byte
    // shorter, for the largest accepted one.
    std::vector<uint8_t> big(ZedUvuvid::kMaxPayloadBytes + 1);
    EXPECT_EQ(transport->Send(big.data(), static_cast<int>(big.size()), nullptr, true, 0, 0, true), 2);
    // A negative length and null data with a positive length share code 2 with the oversized
    // payload.
    EXPECT_EQ(transport->Send(big.data(), -1, nullptr, true, 0, 0, true), 2);
    EXPECT_EQ(transport->Send(nullptr, 4, nullptr, true, 0, 0, true), 2);
    // The maximum itself is allowed. The transport has joined nobody, so 0 does not mean that
    // anyone received the payload.
    EXPECT_EQ(transport->Send(big.data(), ZedUvuvid::kMaxPayloadBytes, nullptr, true, 0, 0, true), 0);
}

TEST(TransportReceiveTest, NothingWaitingIsCode11) {
    RecordingCallback callback;
    TransportHandle transport(Params(&callback, NextBasePort()));
    uint8_t buffer[16];
    // The length is passed by pointer and goes in holding the buffer's size.
    int length = sizeof buffer;
    int sender = 0;
    EXPECT_EQ(transport->Receive(buffer, &length, &sender), 11);
}

TEST(TransportPlayerDataTest, LocalDataIsKeptAndCopiedOut) {
    RecordingCallback callback;
    TransportHandle transport(Params(&callback, NextBasePort()));
    const char data[] = "driver record";
    // sizeof counts the terminating zero, so 14 bytes are stored for 13 characters and the copy
    // can be compared as a string below.
    EXPECT_EQ(transport->SetPlayerData(data, sizeof data), 0);
    char out[64] = {};
    int copied = 0;
    // Four bytes cannot hold the 14 stored, so the call fails with 1. The data stays in place, and
    // the next call with a larger buffer gets it whole.
    EXPECT_EQ(transport->GetPlayerData(out, 4, &copied), 1);
    EXPECT_EQ(transport->GetPlayerData(out, sizeof out, &copied), 0);
    EXPECT_EQ(copied, static_cast<int>(sizeof data));
    EXPECT_STREQ(out, data);
    // More than a node record may carry cannot be stored.
    std::vector<uint8_t> huge(ZedUvuvid::NetDataRecord::kMaxDataBytes + 1);
    EXPECT_EQ(transport->SetPlayerData(huge.data(), static_cast<int>(huge.size())), 1);
    // Leaving drops the local data. Reading it afterwards still succeeds with 0 and reports a
    // length of zero, so callers must look at the length and not only at the code.
    transport->Leave();
    EXPECT_EQ(transport->GetPlayerData(out, sizeof out, &copied), 0);
    EXPECT_EQ(copied, 0);
}

TEST(TransportWorkerTest, SuspendAndResumeAnswerAtOnceWhenNothingIsToDo) {
    RecordingCallback callback;
    TransportHandle transport(Params(&callback, NextBasePort()));
    // Created paused: suspending again is immediate.
    EXPECT_TRUE(WaitFor([&] { return transport->Object()->WorkerPaused(); }));
    EXPECT_TRUE(transport->SuspendWorker());
    EXPECT_TRUE(transport->ResumeWorker());
    // The worker may leave its pause a little after ResumeWorker has answered, hence the polling.
    // SuspendWorker below is different: the worker must already be paused when it returns, so that
    // check does not wait.
    EXPECT_TRUE(WaitFor([&] { return !transport->Object()->WorkerPaused(); }));
    // Resuming a running worker changes nothing.
    EXPECT_TRUE(transport->ResumeWorker());
    EXPECT_TRUE(transport->SuspendWorker());
    EXPECT_TRUE(transport->Object()->WorkerPaused());
    EXPECT_TRUE(transport->SuspendWorker());
}

TEST(TransportWorkerTest, APausedWorkerStillTakesWakeUps) {
    RecordingCallback callback;
    TransportHandle transport(Params(&callback, NextBasePort()));
    ASSERT_TRUE(WaitFor([&] { return transport->Object()->WorkerPaused(); }));
    // A wake-up must not set a paused worker running: Receive still answers 11 afterwards and the
    // worker still reports itself paused.
    transport->Flush(0);
    uint8_t buffer[4];
    int length = sizeof buffer;
    EXPECT_EQ(transport->Receive(buffer, &length, nullptr), 11);
    EXPECT_TRUE(transport->Object()->WorkerPaused());
}

TEST(WinsockStopTest, StoppingATransportThatNeverStartedIs8) {
    RecordingCallback callback;
    // The object is built directly, without Transport::Create, so that Stop can be called before
    // any Start. One Start allows one successful Stop; the next Stop answers 8 again.
    ZedUvuvid::Winsock winsock(Params(&callback, NextBasePort()));
    EXPECT_EQ(winsock.Stop(), 8);
    EXPECT_EQ(winsock.Start(), 0);
    EXPECT_EQ(winsock.Stop(), 0);
    EXPECT_EQ(winsock.Stop(), 8);
}

} // namespace

#pragma once

#include "game/game.h"

// The multiplayer session layer over the transport library. One global object; offline (mode 0) until a
// network game is hosted or joined. The mode and the state interval it runs at are the session's
// (gSession.netMode, gSession.stateInterval), which every layer reads.
class NetComm {
public:
    enum Mode : int {
        kModeOffline = kNetOffline,
        kModeDedicated = kNetDedicated,
        kModeHost = kNetHost,
        kModeClient = kNetClient,
        kModeJoining = kNetJoining,
    };

    // Reads the network options of the command line.
    void ParseCommandLine(const char* commandLine);

    int Enter();
    int Setup();
    // Sets the game's authority word in a network game: 3 hosting, 2 as a client; offline it is left alone.
    int Init();
    int Restart();
    int Post();
    int Exit();

    // The frame steps: receive into queue 1, timers and session handling, send and relay queue 2.
    void ReceiveStep();
    void UpdateStep();
    void RelayStep();

    int GetMode() const { return gSession.netMode; }
    bool IsMultiplayer() const { return gSession.IsMultiplayer(); }
    bool IsServer() const { return gSession.IsServer(); }
    // The name given by "+name"; null when there is none.
    const char* NetworkName() const { return nullptr; }

    // Host: sorts the ready players and writes each car's place into the session table.
    void BuildPlaceTable();
    // Client: sets each slot's place from the host's order.
    void ApplyQualifyingOrder();
};

extern NetComm gNetComm;

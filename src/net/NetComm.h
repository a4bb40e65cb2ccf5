#pragma once

class VehicleStateBuffer;
struct GameMessage;

// The multiplayer session layer over the transport library. One global object; offline (mode 0) until a
// network game is hosted or joined.
class NetComm {
public:
    enum Mode : int {
        kModeOffline = 0,
        kModeDedicated = 1,
        kModeHost = 2,
        kModeClient = 3,
        kModeJoining = 4,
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

    int GetMode() const { return mode; }
    bool IsMultiplayer() const { return mode != kModeOffline; }
    bool IsServer() const { return mode == kModeDedicated || mode == kModeHost; }
    // The name given by "+name"; null when there is none.
    const char* NetworkName() const { return nullptr; }

    // Offers a received vehicle state (class 1, subtype 0 or 7) to the slot's remote-state buffer, which
    // keeps it when it is newer, more than 5 s older (the sender's clock restarted) or of another session.
    // True when kept; a slot outside 0..103 keeps nothing.
    bool StoreRemoteState(int slot, const GameMessage& message);
    // The slot's received-state buffer while it holds a state, else null.
    const VehicleStateBuffer* RemoteVehicleState(int slot) const;
    // The slot's state at session time t (s), predicted from its received states and kept above the ground
    // by the car's clearance; false when the slot has received none.
    bool ExtrapolateRemote(int slot, float t, GameMessage& out);
    // Seconds until a car's next vehicle-state message is due: base (the state interval when base is not
    // above 0), stretched up to 2.25 times for a car slower than 25 mph and 4 times for a car whose state
    // flag bit 1 is clear, limited to 0..0.5 s. A slot outside 0..103 gives base alone, limited the same.
    float PredictionHorizon(int slot, float base) const;

    // Host: sorts the ready players and writes each car's place into the session table.
    void BuildPlaceTable();
    // Client: sets each slot's place from the host's order.
    void ApplyQualifyingOrder();

    int mode = kModeOffline;
    // Seconds between two state messages of a car at the effective vehicle-state rate.
    float stateInterval = 1.0f / 24.0f;
};

extern NetComm gNetComm;

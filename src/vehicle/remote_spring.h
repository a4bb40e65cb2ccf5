#pragma once

struct GameMessage;

// Eases a remote car toward the position its received states predict, instead of putting it there: a damped
// spring whose stiffness falls as the car's latency rises, so that a car seen late moves softly instead of
// jumping. One per vehicle slot; re-initialised whenever a car is loaded into the slot, so a new car never
// inherits another's motion. Main thread only.
struct RemoteSpring {
    // The profile's "Multiplayer Options" that shape the spring.
    struct Options {
        // Below this latency (s) the spring is off ("Tendrix Threshold").
        float threshold = 0.1f;
        // At this latency (s) and above the spring is at its softest ("Collision Threshold").
        float collisionThreshold = 0.3f;
        // The constant at the collision threshold and at the spring threshold.
        float minConstant = 25.0f;
        float maxConstant = 120.0f;
        // 1 is critical damping; higher values overdamp.
        float dampingMultiplier = 1.0f;
    };
    static constexpr float kInitialConstant = 10.0f;
    static constexpr float kInitialDamping = 6.325f;
    // A target further than this (m) from where the spring would go is a jump: the spring snaps to it.
    static constexpr float kSnapDistance = 16.0f;
    static constexpr float kMaxAcceleration = 50.0f;
    static constexpr float kLongestStep = 1.0f / 30.0f;

    void Reset() { *this = RemoteSpring{}; }
    // One step of h seconds (limited to 0..1/30) toward the predicted position p, which becomes the position
    // to show. latency is the car's full-window latency when latencyKnown. A step of no time (a paused game)
    // leaves p and the spring as they are.
    void Step(float p[3], float h, bool latencyKnown, float latency, const Options& options);

    float constant = kInitialConstant;
    float damping = kInitialDamping;
    float targetPosition[3] = {};
    float targetVelocity[3] = {};
    float position[3] = {};
    float velocity[3] = {};
    // Session time of the last smoothing; negative before the first.
    float lastTime = -1.0f;
};

// What the springs ask of the network session above, filled by the program; with it empty every latency
// is unknown and the springs only follow their targets.
struct RemoteSpringLinks {
    // The slot's latency (s) over a full window of samples; false while it is not known.
    bool (*fullWindowLatency)(int slot, float* seconds) = nullptr;
};
extern RemoteSpringLinks gRemoteSpringLinks;

// The spring of a vehicle slot (0..103; any other number gives a spare that nothing reads).
RemoteSpring& RemoteSpringOf(int slot);
// Eases the position of the predicted state out (a full state of the slot's car at session time t) by the
// slot's spring, stepped by the time since its previous call, with the profile's options.
void SmoothRemotePosition(int slot, float t, GameMessage& out);

#pragma once

// The camera manager: the player's cameras, the trackside TV cameras and the TV director. One global object.
class CamMan {
public:
    // Mode 5 selects the TV cameras; 0..4 the player's cameras.
    static constexpr int kModeTV = 5;

    int Init();
    int Restart();
    void Update();
    int Post();

    int GetMode() const { return mode; }
    void SetMode(int newMode, int flag);

    int mode = 0;
};

extern CamMan gCamMan;

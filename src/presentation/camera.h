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

    // Player camera modes with a view from the car.
    static constexpr int kModeNose = 0;
    static constexpr int kModeCockpit = 1;
    static constexpr int kModeTVCockpit = 2;

    int GetMode() const { return mode; }
    // The vehicle view mode the followed car gets in the current camera mode: the nose camera 3, the cockpit
    // 1, the TV cockpit 1 while the player file's "Shadows In TV Cockpit" is 0, every other camera 0.
    int IsOnboardView() const;
    void SetMode(int newMode, int flag);

    int mode = 0;
};

extern CamMan gCamMan;

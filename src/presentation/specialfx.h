#pragma once

// Surface effects and particles. One global object; Frame runs also while the in-race menu is up.
class SpecialFX {
public:
    int Enter();
    int Setup();
    int Init();
    int Restart();
    void Frame();
    int Post();
    int Exit();
};

extern SpecialFX gSpecialFX;

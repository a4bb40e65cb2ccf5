#pragma once

// The in-race displays. One global object.
class OnScreen {
public:
    int Enter();
    int Setup();
    int Init();
    int Restart();
    void Frame();
    int Post();
    int Exit();
};

extern OnScreen gOnScreen;

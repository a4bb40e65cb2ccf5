#pragma once

// The 8 x 8 proximity grid over the visible instances of the session's scene. One global object.
class SearchGrid {
public:
    static constexpr int kCellCount = 64;

    int Init();
    // Empties the 64 cells and the outside list.
    void Clear();
};

extern SearchGrid gSearchGrid;

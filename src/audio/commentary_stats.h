#pragma once

// The hooks through which race events reach the commentary, with per-car statistics. One global object.
class CommentaryStats {
public:
    // Resets the statistics of all 104 slots.
    void Reset();
};

extern CommentaryStats gCommentaryStats;

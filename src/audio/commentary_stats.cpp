/*
 * Stores the latest retirement kind of each car slot, indexed by slot, until the next reset.
 */
#include "audio/commentary_stats.h"

CommentaryStats gCommentaryStats;

void CommentaryStats::Reset() {
    for (int32_t& kind : retirement) {
        kind = kNoRetirement;
    }
}

void CommentaryStats::OnRetirement(int slot, int32_t kind) {
    if (slot >= 0 && slot < kSlots) {
        retirement[slot] = kind;
    }
}

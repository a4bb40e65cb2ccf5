#include "audio/commentary_stats.h"

CommentaryStats gCommentaryStats;

void CommentaryStats::Reset() {}

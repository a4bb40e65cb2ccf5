#include "race/track_sectors.h"

TrackSectors gTrackSectors;

void TrackSectors::Build() {}

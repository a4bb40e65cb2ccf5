#include "track/track_sectors.h"

TrackSectors gTrackSectors;

void TrackSectors::Build() {}

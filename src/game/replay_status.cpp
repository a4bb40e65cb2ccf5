/*
 * Defines the shared table of replay readers, null at start.
 */
#include "game/replay_status.h"

ReplayStatus gReplayStatus;

#pragma once

// Fills the lobby pages' links with the network session's players, chat, readiness, kick and hosting.
void LinkLobby();

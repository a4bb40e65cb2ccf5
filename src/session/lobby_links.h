#pragma once

// Fills the lobby pages' links with the network session's players, chat, readiness, kick and hosting.
void LinkLobby();

// Fills the links by which the menus leave a network game for the main menu: the player's Leave, and a game
// lost (its host gone, the player removed) from a session or from the lobby, with the reason shown.
void LinkLeavingTheGame();

#pragma once

// Fills the lobby pages' links with the network session's players, chat, readiness, kick and hosting.
void LinkLobby();

// Fills the links by which the menus leave a network game for the main menu: the player's Leave, and a game
// lost (its host gone, the player removed) from a session or from the lobby, with the reason shown.
void LinkLeavingTheGame();

// The command line's "+host" at the menus' first frame: the player is taken to host, on the circuit page
// when "+gamename" named the game, else on the page that opens a game (a dedicated host hosts at once).
void StartAutoHost();

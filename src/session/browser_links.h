#pragma once

// Fills the multiplayer pages' links with the network session's game list and join operations.
void LinkServerBrowser();

#pragma once

// Fills the hooks through which the cars, race control and the replay reach the displays (timing board,
// broadcast captions and banners, the on-screen page) and the displays read the cars' pit plans and the
// replay. Part of the program's linking (Game::LinkManagers).
void LinkPresentation();

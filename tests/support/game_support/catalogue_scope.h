#pragma once

#include <string>

#include "core/config.h"
#include "core/name_tree.h"
#include "game/game.h"
#include "game/setup.h"

// The game's catalogues empty for the life of the object, as in a program that has not read its content
// yet: no vehicle, no scene, no opponent filter and an empty game database, before the test and after it.
// A test that reads a folder of its own thus finds nothing an earlier test read, and leaves nothing that
// points into its folder once that is gone. The configuration's folders are put back afterwards.
class CatalogueScope {
public:
    CatalogueScope() { Empty(); }
    ~CatalogueScope() {
        Empty();
        for (int i = 0; i < kFolderCount; ++i) {
            gConfig.SetFolder(kFolders[i], saved_[i].c_str());
        }
    }
    CatalogueScope(const CatalogueScope&) = delete;
    CatalogueScope& operator=(const CatalogueScope&) = delete;

    // The catalogues read from a season folder that does not exist are empty; the selections go back to the
    // first entries, where a program starts.
    static void Empty() {
        const std::string season = gConfig.SeasonDataFolder();
        gConfig.SetFolder(ConfigFolder::SeasonData, "NoSuchFolder\\");
        gVehicleList.Scan();
        gSceneList.Scan();
        gConfig.SetFolder(ConfigFolder::SeasonData, season.c_str());
        gVehicleList.SetCurrentIndex(0);
        gSceneList.SetCurrentIndex(0);
        gVehicleFilter.Clear();
        gGameDatabase.Clear();
    }

private:
    static constexpr int kFolderCount = 3;
    static constexpr ConfigFolder kFolders[kFolderCount] = {ConfigFolder::SeasonData, ConfigFolder::Vehicles,
                                                            ConfigFolder::Tracks};
    std::string saved_[kFolderCount] = {gConfig.Folder(kFolders[0]), gConfig.Folder(kFolders[1]),
                                        gConfig.Folder(kFolders[2])};
};

#pragma once

// The pieces the menus' picture tests share to run the demo's own menus: the globals they change put back
// when the pieces go, the menus started as the program starts them, and the pointer moved over the screen.
#include <gtest/gtest.h>

#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/config.h"
#include "game/game.h"
#include "game/hwinput.h"
#include "game/plrfile.h"
#include "gui/app_gizmo_man.h"
#include "gui/osc_reader.h"
#include "gui_fixture.h"
#include "lib/menu_content.h"
#include "temp_dir.h"

namespace guigfx {

// A folder of the demo content, e.g. "OPTIONS" (its screen script) or "SeasonData\\".
inline std::string DemoFolder(const char* below) {
    return std::string(VARONDA_DEMO_DIR) + "/" + below;
}

// Configuration folders with their texts.
using FolderTexts = std::initializer_list<std::pair<ConfigFolder, std::string>>;

// The configuration's folders set to the texts given for the life of the object, each put back as it was
// when the object goes.
class ConfigFoldersScope {
public:
    explicit ConfigFoldersScope(FolderTexts folders) {
        for (const auto& [folder, text] : folders) {
            saved_.emplace_back(folder, gConfig.Folder(folder));
            gConfig.SetFolder(folder, text.c_str());
        }
    }
    ~ConfigFoldersScope() {
        for (const auto& [folder, text] : saved_) {
            gConfig.SetFolder(folder, text.c_str());
        }
    }
    ConfigFoldersScope(const ConfigFoldersScope&) = delete;
    ConfigFoldersScope& operator=(const ConfigFoldersScope&) = delete;

private:
    std::vector<std::pair<ConfigFolder, std::string>> saved_;
};

// The profile path put back when the object goes.
class ProfilePathScope {
public:
    ProfilePathScope() : saved_(gPlayerFile.GetProfilePath()) {}
    ~ProfilePathScope() { gPlayerFile.SetProfilePath(saved_.c_str()); }
    ProfilePathScope(const ProfilePathScope&) = delete;
    ProfilePathScope& operator=(const ProfilePathScope&) = delete;

private:
    const std::string saved_;
};

// The demo's menus over profiles kept in a scratch folder: the folder is the current directory, the menu
// pages come from the demo's OPTIONS and profiles are saved below "Save\\"; the configuration's folders, the
// profile path and the current directory are put back when the object goes.
class DemoMenusScope {
public:
    explicit DemoMenusScope(const std::string& folder)
        : cwd_(folder),
          folders_({{ConfigFolder::Options, DemoFolder("OPTIONS")}, {ConfigFolder::Save, "Save\\"}}) {}
    DemoMenusScope(const DemoMenusScope&) = delete;
    DemoMenusScope& operator=(const DemoMenusScope&) = delete;

private:
    ScopedCurrentDir cwd_;
    ConfigFoldersScope folders_;
    ProfilePathScope profile_;
};

// The demo folder as the current directory, the menus read from its OPTIONS and its catalogue (seasons, cars,
// circuits) below it; the folders and the current directory are put back when the object goes.
class DemoFolderScope {
public:
    DemoFolderScope()
        : cwd_(VARONDA_DEMO_DIR), folders_({{ConfigFolder::Options, DemoFolder("OPTIONS")},
                                            {ConfigFolder::SeasonData, "SeasonData\\"},
                                            {ConfigFolder::Vehicles, "Vehicles\\"},
                                            {ConfigFolder::Tracks, "Circuits\\"}}) {}
    DemoFolderScope(const DemoFolderScope&) = delete;
    DemoFolderScope& operator=(const DemoFolderScope&) = delete;

private:
    ScopedCurrentDir cwd_;
    ConfigFoldersScope folders_;
};

// The demo's seasons read from the demo folder, its cars and circuits from below the current directory, for
// the life of the object.
class DemoCatalogueScope : public ConfigFoldersScope {
public:
    DemoCatalogueScope()
        : ConfigFoldersScope({{ConfigFolder::SeasonData, DemoFolder("SeasonData\\")},
                              {ConfigFolder::Vehicles, "Vehicles\\"},
                              {ConfigFolder::Tracks, "Circuits\\"}}) {}
};

// The session's state at 0 (the menus, not a race: the ways back from the pages lead to the menus) for the
// life of the object.
class MenusSessionScope {
public:
    MenusSessionScope() : saved_(gSession.state) { gSession.state = 0; }
    ~MenusSessionScope() { gSession.state = saved_; }
    MenusSessionScope(const MenusSessionScope&) = delete;
    MenusSessionScope& operator=(const MenusSessionScope&) = delete;

private:
    const decltype(gSession.state) saved_;
};

// A new manager of the menus, known to the program as its menus (gAppGizmoMan) as while the game runs; the
// program forgets the one before first.
inline void NewProgramMenus(std::unique_ptr<AppGizmoMan>& app) {
    gAppGizmoMan = nullptr;
    app = std::make_unique<AppGizmoMan>();
    gAppGizmoMan = app.get();
}

// The program forgets its menus, then the manager goes.
inline void EndProgramMenus(std::unique_ptr<AppGizmoMan>& app) {
    gAppGizmoMan = nullptr;
    app.reset();
}

// The demo's screen script, read from the options folder into the manager, which is then marked loaded.
inline void ReadDemoScript(AppGizmoMan& app) {
    Options_OSC_Reader reader;
    ASSERT_EQ(reader.Load(&app), 0);
    app.MarkLoaded();
}

// The menus as the program starts them: a new manager known as its menus, the demo's screen script read, the
// first profile of the save folder loaded, then every gizmo refreshed.
inline void StartDemoMenus(std::unique_ptr<AppGizmoMan>& app) {
    NewProgramMenus(app);
    ASSERT_NO_FATAL_FAILURE(ReadDemoScript(*app));
    gPlayerFile.LoadFirstProfile();
    app->RefreshAll();
}

// The pointer over a point of the menus' 400 x 300 screen, on the middle of its pixel.
inline void SetPointer(int x, int y) {
    gHWInput.mouse.scaledX = (static_cast<float>(x) + 0.5f) / 400.0f;
    gHWInput.mouse.scaledY = (static_cast<float>(y) + 0.5f) / 300.0f;
}

// One frame's pointer: over the point, the left button held or not, and no press left for the game to take.
inline void SetPointer(int x, int y, bool leftDown) {
    SetPointer(x, y);
    gHWInput.mouse.leftButton = leftDown ? 1 : 0;
    gHWInput.mouse.pressedSinceTaken = 0;
}

inline void SetPointer(tools::MenuPoint point) {
    SetPointer(point.x, point.y);
}

inline void SetPointer(tools::MenuPoint point, bool leftDown) {
    SetPointer(point.x, point.y, leftDown);
}

// The pointer back at the corner with no button held and no press waiting: what a test pressed does not
// reach the next test's first frame.
inline void ResetMouse() {
    Mouse& mouse = gHWInput.mouse;
    mouse.scaledX = 0.0f;
    mouse.scaledY = 0.0f;
    mouse.leftButton = 0;
    mouse.middleButton = 0;
    mouse.rightButton = 0;
    mouse.pressedSinceTaken = 0;
}

// The demo's screen script read by a manager of the game's own from the demo's options folder, every gizmo
// refreshed with no profile loaded; the manager is not the program's menus.
class DemoScriptTest : public GuiDrawTest {
protected:
    void SetUp() override {
        GuiDrawTest::SetUp();
        options_.emplace(FolderTexts{{ConfigFolder::Options, DemoFolder("OPTIONS")}});
        app_ = std::make_unique<AppGizmoMan>();
        ASSERT_NO_FATAL_FAILURE(ReadDemoScript(*app_));
        app_->RefreshAll();
    }
    void TearDown() override {
        app_.reset();
        options_.reset();
        ResetMouse();
        GuiDrawTest::TearDown();
    }

    std::unique_ptr<AppGizmoMan> app_;
    std::optional<ConfigFoldersScope> options_;
};

// The demo's menus as the program starts them over a profile "Alpha" of their own in the scratch folder, in
// the menus rather than a race.
class DemoProfileMenusTest : public GuiDrawTest {
protected:
    void SetUp() override {
        GuiDrawTest::SetUp();
        menus_ = std::make_unique<DemoMenusScope>(dir_.Path());
        PlayerFile profile;
        ASSERT_EQ(profile.CreatePlayer("Alpha"), 0);
        session_.emplace();
        ASSERT_NO_FATAL_FAILURE(StartDemoMenus(app_));
    }
    void TearDown() override {
        EndProgramMenus(app_);
        session_.reset();
        ResetMouse();
        menus_.reset();
        GuiDrawTest::TearDown();
    }

    std::unique_ptr<AppGizmoMan> app_;
    std::unique_ptr<DemoMenusScope> menus_;
    std::optional<MenusSessionScope> session_;
};

} // namespace guigfx

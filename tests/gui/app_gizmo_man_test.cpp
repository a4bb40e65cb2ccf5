/*
 * Checks the menu gizmo catalogue, the manager that builds gizmos from it, and the per-frame step
 * that drives the menus. Catalogue names are turned into indexes and then into objects, and the
 * outcome is compared with a list of kinds kept here by hand. Ownership runs through the cases: a
 * gizmo of the new kind is deleted by its caller, while a unique one is left to the manager or to
 * its page. The manager cases build a local one, whereas the front-end case works on the global
 * manager that the step makes and destroys. Several cases change global settings, so they put
 * values back for the tests that follow.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "core/config.h"
#include "game/game.h"
#include "game/hwinput.h"
#include "game/plrfile.h"
#include "game_support/catalogue_scope.h"
#include "game_support/gui_test_gizmos.h"
#include "gui/app_gizmo_man.h"
#include "gui/button_gizmo.h"
#include "gui/gizmo_layer.h"
#include "gui/media_gizmo.h"
#include "gui/option_spin_boxes.h"
#include "gui/select_box.h"
#include "gui/slider_gizmo.h"
#include "gui/spin_box.h"
#include "platform/files.h"
#include "scoped_env.h"
#include "temp_dir.h"
#include "vehicle/dynman.h"

namespace {

// Returns a copy of the name in one case throughout, so a lookup that matched letters exactly
// would miss the catalogue's mixed-case entry.
std::string Cased(const char* name, bool upper) {
    std::string s = name;
    for (char& c : s) {
        // The cast to unsigned char comes first because toupper and tolower are undefined for
        // negative values other than EOF, which a plain char can hold.
        c = static_cast<char>(upper ? std::toupper(static_cast<unsigned char>(c))
                                    : std::tolower(static_cast<unsigned char>(c)));
    }
    return s;
}

// The kind of each index as the catalogue's design lists it: unique 1 to 28, 30 to 45 and 436; reserved
// names 29, 280, 282, 288 to 293 and 380; every other index makes a new gizmo.
AppGizmoKind ListedKind(int index) {
    // Both ends count, so in(288, 293) covers six indexes.
    const auto in = [index](int first, int last) { return index >= first && index <= last; };
    // The reserved indexes overlap neither unique range: 29 falls in the gap between 28 and 30.
    // The order of the two tests therefore does not change the answer.
    if (index == 29 || index == 280 || index == 282 || in(288, 293) || index == 380) {
        return AppGizmoKind::kNone;
    }
    if (in(1, 28) || in(30, 45) || index == 436) {
        return AppGizmoKind::kUnique;
    }
    // Index 0 ends here as well, since the unique range starts at 1.
    return AppGizmoKind::kNew;
}

// Walks every index and checks that name, index, kind and built object agree. The expected kind
// comes from ListedKind, not from AppGizmoKindOf, so a wrong entry in the catalogue cannot confirm
// itself.
TEST(AppGizmoCatalogueTest, TheFactoryBuildsEveryCatalogueName) {
    DirtyRectPoolScope pool;
    AppGizmoMan man;
    int made = 0;
    int unique = 0;
    int none = 0;
    // The count itself is the first index past the end, so it and -1 test both edges of the range.
    EXPECT_EQ(AppGizmoTypeName(kAppTypeCount), nullptr);
    EXPECT_EQ(AppGizmoTypeName(-1), nullptr);
    for (int i = 0; i < kAppTypeCount; ++i) {
        const char* name = AppGizmoTypeName(i);
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(FindAppGizmoType(name), i) << name;
        EXPECT_EQ(AppGizmoKindOf(i), ListedKind(i)) << i << " " << name;
        Gizmo* gizmo = man.CreateGizmo(name);
        switch (ListedKind(i)) {
        case AppGizmoKind::kNone:
            EXPECT_EQ(gizmo, nullptr) << name;
            ++none;
            break;
        case AppGizmoKind::kUnique:
            ASSERT_NE(gizmo, nullptr) << name;
            EXPECT_EQ(man.GetUniqueGizmo(i), gizmo);
            // The refused second call leaves the registered gizmo in place. Nothing is deleted in
            // this branch because the manager holds the object.
            EXPECT_EQ(man.CreateGizmo(name), nullptr) << "a unique name yields null the second time";
            EXPECT_EQ(AppTypeIndexOf(gizmo), i);
            ++unique;
            break;
        case AppGizmoKind::kNew: {
            ASSERT_NE(gizmo, nullptr) << name;
            EXPECT_EQ(AppTypeIndexOf(gizmo), i) << name;
            Gizmo* second = man.CreateGizmo(name);
            // Both objects must still be alive here: had the first been deleted already, the
            // allocator could hand its address to the second and the comparison would fail.
            EXPECT_NE(second, gizmo) << "every call makes a new object";
            delete second;
            delete gizmo;
            ++made;
            break;
        }
        }
    }
    // The three totals cover the whole catalogue: 460 + 45 + 10 = 515 indexes. The 45 are 28 (1 to
    // 28), 16 (30 to 45) and index 436; the 10 are four single indexes and the six from 288 to
    // 293. A new catalogue entry has to be counted here and, unless it is of the new kind, listed
    // in ListedKind.
    EXPECT_EQ(made, 460);
    EXPECT_EQ(unique, 45);
    EXPECT_EQ(none, 10);
}

TEST(AppGizmoCatalogueTest, NamesMatchWithoutRegardToCaseAndBuildTheirFamily) {
    DirtyRectPoolScope pool;
    AppGizmoMan man;
    for (bool upper : {false, true}) {
        Gizmo* slider = man.CreateGizmo(Cased("APP_Slider_GameOpt_RaceLength", upper).c_str());
        ASSERT_NE(slider, nullptr);
        EXPECT_EQ(AppTypeIndexOf(slider), 222);
        EXPECT_NE(dynamic_cast<SliderGizmo*>(slider), nullptr);
        delete slider;
    }
    struct Case {
        const char* name;
        // A plain function pointer is enough because the lambdas capture nothing. Each uses
        // dynamic_cast, so a class derived from the named family passes too.
        bool (*is)(Gizmo*);
    };
    const Case cases[] = {
        {"APP_Button_ExitGame", [](Gizmo* g) { return dynamic_cast<ButtonGizmo*>(g) != nullptr; }},
        {"APP_SpinBox_GraphOpt_Rearveiw", [](Gizmo* g) { return dynamic_cast<SpinBoxGizmo*>(g) != nullptr; }},
        {"APP_DropDownSpinbox_PlayerProfile",
         [](Gizmo* g) { return dynamic_cast<DropDownMenuSpinBoxGizmo*>(g) != nullptr; }},
        {"APP_Picture_VehicleDisplay", [](Gizmo* g) { return dynamic_cast<Object3DGizmo*>(g) != nullptr; }},
        {"APP_Picture_TeamThemeMainBink",
         [](Gizmo* g) { return dynamic_cast<BinkAnimationGizmo*>(g) != nullptr; }},
        {"APP_CheckBox_RunQualify", [](Gizmo* g) { return dynamic_cast<CheckBoxGizmo*>(g) != nullptr; }},
        {"APP_TextValue_TeamStats", [](Gizmo* g) { return dynamic_cast<SelectBoxGizmo*>(g) != nullptr; }},
        {"Zorv_TextInput_MultiGameName", [](Gizmo* g) { return dynamic_cast<InputBoxGizmo*>(g) != nullptr; }},
        // The replay toggle steps "Record Replays" between its two texts, as the option boxes do.
        {"APP_ToggleButton_Replay", [](Gizmo* g) { return dynamic_cast<SettingSpinBox*>(g) != nullptr; }},
    };
    for (const Case& c : cases) {
        Gizmo* gizmo = man.CreateGizmo(c.name);
        ASSERT_NE(gizmo, nullptr) << c.name;
        EXPECT_TRUE(c.is(gizmo)) << c.name;
        delete gizmo;
    }
    // Shared classes tell their members apart by the index.
    Gizmo* sens = man.CreateGizmo("APP_Slider_GameOpt_JoystickSensXAxis");
    Gizmo* dead = man.CreateGizmo("APP_Slider_GameOpt_JoystickDeadXAxis");
    EXPECT_EQ(AppTypeIndexOf(sens), 183);
    EXPECT_EQ(AppTypeIndexOf(dead), 192);
    delete sens;
    delete dead;
    // Names must match in full apart from case: the catalogue spells its entry "Rearveiw", as
    // built above, so "Rearview" finds nothing. The empty string and a null name also give null
    // instead of some default gizmo.
    for (const char* nothing :
         {"APP_SpinBox_Garage_WeightLateral", "APP_SpinBox_GraphOpt_Rearview", "", "x"}) {
        EXPECT_EQ(man.CreateGizmo(nothing), nullptr) << nothing;
    }
    EXPECT_EQ(man.CreateGizmo(nullptr), nullptr);
}

// Covers the registry by index: a slot is empty until its gizmo is made, accepts one, and is empty
// again after Cleanup.
TEST(AppGizmoManTest, TheUniqueRegistryHoldsOneGizmoPerIndex) {
    DirtyRectPoolScope pool;
    AppGizmoMan man;
    EXPECT_EQ(man.GetUniqueGizmo(0), nullptr);
    EXPECT_EQ(man.GetUniqueGizmo(509), nullptr);
    EXPECT_EQ(man.GetUniqueGizmo(29), nullptr);
    EXPECT_EQ(man.CreateUniqueGizmo(29), nullptr) << "index 29 has no unique type";
    EXPECT_EQ(man.CreateUniqueGizmo(437), nullptr);
    // Index 100 is in the catalogue but of the new kind, so the unique factory refuses it just as
    // it refuses the reserved 29.
    EXPECT_EQ(man.CreateUniqueGizmo(100), nullptr);
    Gizmo* notepad = man.CreateGizmo("APP_Unique_Garage_Notepad");
    ASSERT_NE(notepad, nullptr);
    EXPECT_EQ(man.GetUniqueGizmo(37), notepad);
    EXPECT_EQ(man.CreateGizmo("APP_Unique_Garage_Notepad"), nullptr);
    // Creation by index obeys the same rule as creation by name: the first call fills the slot and
    // the next yields null.
    EXPECT_NE(man.CreateUniqueGizmo(436), nullptr);
    EXPECT_EQ(man.CreateUniqueGizmo(436), nullptr);

    // A unique gizmo placed on a page goes with the page; the others with the manager (ASan sees both).
    auto* layer = new GizmoLayer(false);
    man.AddLayer(layer);
    auto* page = new GizmoPage();
    layer->AddPage(page);
    man.AttachToPage(man.CreateGizmo("APP_Unique_SelBox_RaceGrid"), layer, page);
    // Slot 37 held the notepad until now, so reading null from it afterwards shows that Cleanup
    // clears the registry as well as the objects. The notepad, layer and page pointers must not be
    // used past this point.
    man.Cleanup();
    EXPECT_EQ(man.GetUniqueGizmo(30), nullptr);
    EXPECT_EQ(man.GetUniqueGizmo(37), nullptr);
}

TEST(AppGizmoManTest, PathsComeFromTheOptionsFolderAndThePopupTextIsCut) {
    DirtyRectPoolScope pool;
    // Kept as a string of its own, so that the restore below does not depend on storage that
    // SetFolder may overwrite.
    const std::string saved = gConfig.OptionsFolder();
    gConfig.SetFolder(ConfigFolder::Options, "Menus");
    AppGizmoMan man;
    EXPECT_STREQ(man.GetScriptPath(), "Menus\\zorv2k2.osc");
    EXPECT_STREQ(man.GetDictionaryPath(), "Menus\\options.dic");
    EXPECT_STREQ(man.GetArchivePath(), "Menus\\options.mas");
    gConfig.SetFolder(ConfigFolder::Options, saved.c_str());

    const std::string longPrompt(300, 'p');
    man.SetPopupText(longPrompt.c_str());
    // Of the 300 characters the first 127 are kept; an overlong prompt is shortened, not refused.
    EXPECT_EQ(std::string(man.GetPopupText()), std::string(127, 'p'));
    // Null replaces the earlier text with an empty one, so GetPopupText still returns a readable
    // string.
    man.SetPopupText(nullptr);
    EXPECT_STREQ(man.GetPopupText(), "");
}

TEST(AppGizmoManTest, KeyRepeatFollowsTheProfileRate) {
    struct Case {
        int rate;
        float delay;
        float interval;
    };
    // Rates 0 to 3 go from slowest to fastest. Rate 7 lies outside them and gets the times of rate
    // 0, so an odd value in a profile still gives usable repeat times.
    for (const Case& c : {Case{0, 0.4f, 0.07f}, Case{1, 0.3f, 0.04f}, Case{2, 0.2f, 0.02f},
                          Case{3, 0.1f, 0.0f}, Case{7, 0.4f, 0.07f}}) {
        float delay = 0.0f;
        float interval = 0.0f;
        KeyRepeatTimes(c.rate, delay, interval);
        EXPECT_FLOAT_EQ(delay, c.delay) << c.rate;
        EXPECT_FLOAT_EQ(interval, c.interval) << c.rate;
    }
}

// The tree has files at three depths and an empty folder, since a folder can be removed only after
// its contents are gone.
TEST(AppGizmoManTest, DeleteFolderTreeRemovesEverythingDepthFirst) {
    TempDir dir;
    dir.Write("tree/a.txt", "a");
    dir.Write("tree/sub/b.txt", "b");
    dir.Write("tree/sub/deeper/c.txt", "c");
    platform::CreateDirectory((dir.Path() + "/tree/empty").c_str());
    const std::string tree = dir.File("tree");
    EXPECT_TRUE(DeleteFolderTree((tree + "\\").c_str())) << "a trailing backslash is not doubled";
    EXPECT_FALSE(platform::IsDirectory(tree.c_str()));

    dir.Write("again/x.txt", "x");
    EXPECT_TRUE(DeleteFolderTree(dir.File("again").c_str()));
    EXPECT_FALSE(platform::IsDirectory(dir.File("again").c_str()));

    // Null, empty, overlong (1024 characters) and missing paths all report false, so a caller can
    // tell that nothing was deleted.
    EXPECT_FALSE(DeleteFolderTree(nullptr));
    EXPECT_FALSE(DeleteFolderTree(""));
    EXPECT_FALSE(DeleteFolderTree(std::string(1024, 'x').c_str()));
    EXPECT_FALSE(DeleteFolderTree(dir.File("missing").c_str()));
}

// The front-end step on a script of one page: the manager is made once, a quit request quits even when the
// screens asked for the session, and the state answers the game.
TEST(FrontEndStepTest, AFrameRunsTheMenusAndAQuitRequestTearsThemDown) {
    TempDir dir;
    // The option and save folders below are relative names, so the working directory must be the
    // temporary one before the first step runs.
    ScopedCurrentDir cwd(dir.Path());
    DirtyRectPoolScope pool;
    GuiSoundRecorder sounds;
    const std::string savedOptions = gConfig.OptionsFolder();
    const std::string savedSave = gConfig.SaveFolder();
    gConfig.SetFolder(ConfigFolder::Options, "Options");
    gConfig.SetFolder(ConfigFolder::Save, "Save");
    platform::CreateDirectory("Save");
    dir.Write("Options/zorv2k2.osc",
              "LAYER=\"NORMAL\"\n{\nNAME=\"MAIN\"\nPAGE=\"1\"\n{\nNAME=\"MAIN MENU\"\n"
              "GIZMO=\"Generic_Button_Normal\"\n{\nNAME=\"GO\"\nPOS-W-H=(10,10,50,20)\n}\n"
              "GIZMO=\"APP_Unique_Garage_Notepad\"\n{\nNAME=\"NOTES\"\n}\n}\n}\n"
              "DOPAGE=\"MAIN MENU\"\n");

    // The step makes a manager only when there is none, so one left by an earlier test would hide
    // the creation checked next.
    ASSERT_EQ(gAppGizmoMan, nullptr);
    EXPECT_EQ(FrontEndStep(3, false), 0);
    ASSERT_NE(gAppGizmoMan, nullptr);
    AppGizmoMan* first = gAppGizmoMan;
    EXPECT_STREQ(first->GetCurrentPageName(), "MAIN MENU");
    EXPECT_NE(first->FindGizmo("GO"), nullptr);
    EXPECT_EQ(first->FindGizmo("NOTES"), first->GetUniqueGizmo(37)) << "the unique gizmo sits on its page";
    EXPECT_EQ(FrontEndStep(0, false), 0);
    EXPECT_EQ(gAppGizmoMan, first) << "the manager lives across frames";

    // The profile's tool-tip delay is the menus' wait before a tip; none switches the tips off.
    const float savedDelay = gPlayerFile.toolTipDelay.value;
    gPlayerFile.toolTipDelay.value = 2.3f;
    EXPECT_EQ(FrontEndStep(0, false), 0);
    EXPECT_FLOAT_EQ(first->ToolTipDelay(), 2.3f);
    EXPECT_TRUE(first->toolTipsEnabled);
    gPlayerFile.toolTipDelay.value = 0.0f;
    EXPECT_EQ(FrontEndStep(0, false), 0);
    EXPECT_FALSE(first->toolTipsEnabled);
    gPlayerFile.toolTipDelay.value = savedDelay;

    // The screens ask for the session: the state answers it. In the same frame as a quit request the quit
    // wins.
    struct SessionAsker : TestGizmo {
        // Runs within the step and sets the state again on each sync, so the request is still
        // being made in the frame that also carries the quit.
        int SyncWithData() override {
            gFrontEndState = 1;
            return 0;
        }
    };
    first->AddGlobalGizmo(new SessionAsker(), "ASKER");
    EXPECT_EQ(FrontEndStep(1, false), 1);
    EXPECT_EQ(gAppGizmoMan, first);
    // The asker is still in place, yet the result is -1 and not 1. The manager goes in this same
    // call, so the pointer in first is dead from here on.
    EXPECT_EQ(FrontEndStep(2, true), -1);
    EXPECT_EQ(gAppGizmoMan, nullptr);

    gConfig.SetFolder(ConfigFolder::Options, savedOptions.c_str());
    gConfig.SetFolder(ConfigFolder::Save, savedSave.c_str());
    // These globals outlive the manager, so they are set by hand to the values later tests start
    // from.
    gFrontEndState = -2;
    gFullRepaintCountdown = 2;
    gPlayerFile.newProfilePrompt = 0;
}

// With no catalogue loaded the two calls differ: the vehicle's file name is left alone, while the
// current scene is dropped.
TEST(AppGizmoManTest, WithoutCataloguesTheCarsKeepTheirIdentityAndTheSceneIsCleared) {
    CatalogueScope catalogues;
    VehicleSlot& slot = gDynMan.slots[0];
    const int32_t savedControl = slot.vehicle.control;
    slot.vehicle.control = kControlLocal;
    std::snprintf(slot.vehicleFile, sizeof slot.vehicleFile, "%s", "RUVO.VEH");
    DropUncataloguedVehicles();
    EXPECT_STREQ(slot.vehicleFile, "RUVO.VEH") << "nothing happens without a vehicle catalogue";
    slot.vehicleFile[0] = '\0';
    slot.vehicle.control = savedControl;

    DropUncataloguedScene();
    // The current scene becomes null but its name reads as an empty string, so code that prints
    // the name needs no null check.
    EXPECT_EQ(gSceneList.GetCurrent(), nullptr);
    EXPECT_STREQ(gSceneList.CurrentName(), "");
    // Selects index 0 again so that later tests do not inherit the cleared selection.
    gSceneList.SetCurrentIndex(0);
}

} // namespace

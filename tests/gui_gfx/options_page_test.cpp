#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/config.h"
#include "game/plrfile.h"
#include "gui/app_gizmo_man.h"
#include "gui/osc_reader.h"
#include "gui/profile_gizmos.h"
#include "gui/text_input_gizmos.h"
#include "gui_fixture.h"
#include "lib/menu_content.h"
#include "lib/menu_content_options.h"
#include "scoped_env.h"

namespace guigfx {
namespace {

// Glyph pixels of a colour inside a gizmo's rectangle.
int CountColour(const Picture& picture, const Gizmo& gizmo, uint32_t colour) {
    int count = 0;
    for (int y = gizmo.top; y < gizmo.bottom; ++y) {
        for (int x = gizmo.left; x < gizmo.right; ++x) {
            count += At(picture, x, y) == colour ? 1 : 0;
        }
    }
    return count;
}

// The demo's profile page, read by the game's manager from the demo options folder over a save folder with
// two profiles, drawn for real and read back.
class OptionsPageTest : public GuiDrawTest {
protected:
    void SetUp() override {
        GuiDrawTest::SetUp();
        cwd_ = std::make_unique<ScopedCurrentDir>(dir_.Path());
        savedOptions_ = gConfig.OptionsFolder();
        savedSave_ = gConfig.SaveFolder();
        savedProfile_ = gPlayerFile.GetProfilePath();
        gConfig.SetFolder(ConfigFolder::Options, (std::string(VARONDA_DEMO_DIR) + "/OPTIONS").c_str());
        gConfig.SetFolder(ConfigFolder::Save, "Save\\");
        for (const char* name : {"Alpha", "Beta"}) {
            PlayerFile profile;
            ASSERT_EQ(profile.CreatePlayer(name), 0);
        }
        app_ = std::make_unique<AppGizmoMan>();
        gAppGizmoMan = app_.get();
    }
    void TearDown() override {
        gAppGizmoMan = nullptr;
        app_.reset();
        gConfig.SetFolder(ConfigFolder::Options, savedOptions_.c_str());
        gConfig.SetFolder(ConfigFolder::Save, savedSave_.c_str());
        gPlayerFile.SetProfilePath(savedProfile_.c_str());
        cwd_.reset();
        GuiDrawTest::TearDown();
    }

    Picture DrawPage() {
        app_->SetFullRedraw(true);
        EXPECT_EQ(app_->Draw(false), 0);
        return ReadBackBuffer();
    }

    std::unique_ptr<AppGizmoMan> app_;
    std::unique_ptr<ScopedCurrentDir> cwd_;
    std::string savedOptions_;
    std::string savedSave_;
    std::string savedProfile_;
};

TEST_F(OptionsPageTest, TheProfilePageShowsTheProfileInUseAndItsFieldAndButtons) {
    Options_OSC_Reader reader;
    ASSERT_EQ(reader.Load(app_.get()), 0);
    app_->MarkLoaded();
    gPlayerFile.LoadFirstProfile();
    app_->RefreshAll();
    ASSERT_EQ(app_->DoPage("OPTIONS", GizmoMan::kTransitionNone), 1);
    Gizmo* entry = app_->FindGizmo("OPTIONS PROFILES");
    ASSERT_NE(entry, nullptr);
    const tools::ProfilePagePoints points = tools::ProfilePage();
    EXPECT_TRUE(entry->HitTest(points.profilesEntry.x, points.profilesEntry.y));
    app_->SimulateClick("OPTIONS PROFILES");
    ASSERT_STREQ(app_->GetCurrentPageName(), "PROFILES");

    Gizmo* chooser = app_->FindGizmo("PROFILE CHOOSER");
    Gizmo* field = app_->FindGizmo("PROFILE NAME");
    Gizmo* add = app_->FindGizmo("ADD PROFILE");
    Gizmo* remove = app_->FindGizmo("DELETE PROFILE");
    ASSERT_NE(dynamic_cast<ProfileDropDown*>(chooser), nullptr);
    ASSERT_NE(dynamic_cast<TextInputGizmo*>(field), nullptr);
    ASSERT_NE(dynamic_cast<ProfileButton*>(add), nullptr);
    ASSERT_NE(dynamic_cast<ProfileButton*>(remove), nullptr);
    EXPECT_TRUE(chooser->HitTest(points.chooserBack.x, points.chooserBack.y));
    EXPECT_TRUE(chooser->HitTest(points.chooserForward.x, points.chooserForward.y));
    EXPECT_TRUE(field->HitTest(points.nameField.x, points.nameField.y));
    EXPECT_TRUE(add->HitTest(points.addButton.x, points.addButton.y));
    EXPECT_TRUE(remove->HitTest(points.deleteButton.x, points.deleteButton.y));
    for (Gizmo* gizmo : {chooser, field, add, remove}) {
        gizmo->SyncWithData();
    }
    auto* list = dynamic_cast<ProfileSpinBox*>(app_->GetUniqueGizmo(ProfileSpinBox::kIndex));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Count(), 2);
    EXPECT_FALSE(list->IsVisible()) << "the chooser shows the list";
    EXPECT_TRUE(add->IsDisabled()) << "no name typed yet";

    const Picture empty = DrawPage();
    EXPECT_EQ(At(empty, field->left + 6, field->top + 5), 0x20304Au) << "the field's frame";
    EXPECT_EQ(At(empty, add->left + 6, add->top + 5), 0x303030u) << "Add is drawn disabled";
    EXPECT_EQ(At(empty, remove->left + 6, remove->top + 5), 0x20304Au);
    const int nameGlyphs = CountColour(empty, *chooser, 0xFFFFFF);
    EXPECT_GT(nameGlyphs, 20) << "the name of the profile in use";

    // Typing a name enables Add and shows the text in the field.
    const int fieldGlyphs = CountColour(empty, *field, 0xFFFFFF);
    dynamic_cast<TextInputGizmo*>(field)->SetText("Carla");
    add->SyncWithData();
    EXPECT_FALSE(add->IsDisabled());
    const Picture typed = DrawPage();
    EXPECT_GT(CountColour(typed, *field, 0xFFFFFF), fieldGlyphs + 20) << "the typed name";
    EXPECT_EQ(At(typed, add->left + 6, add->top + 5), 0x20304Au) << "Add is drawn enabled";
}

} // namespace
} // namespace guigfx

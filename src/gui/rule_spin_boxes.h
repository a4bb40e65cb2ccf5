#pragma once

#include <cstdint>

#include "gui/app_gizmo_catalogue.h"
#include "gui/spin_box.h"

// The option spin boxes that do more than step one profile entry through a list of texts: the preset levels
// (which apply their preset whenever they show), the quick-race rules that write several game modes' copies
// at once, numbers shown instead of texts, single bits of the multiplayer aids, the game-mode selector and a
// few toggles. One class; the catalogue index says which member a box is.
class RuleSpinBox : public SpinBoxGizmo, public AppCatalogued {
public:
    static constexpr int kForceFeedbackDevice = 250;
    static constexpr int kForceFeedbackLevel = 251;
    static constexpr int kForceFeedbackRate = 252;
    static constexpr int kOpponents = 257;
    static constexpr int kBasicAudio = 258;
    static constexpr int kBasicDisplay = 260;
    static constexpr int kBasicRules = 261;
    static constexpr int kCommentaryDetail = 262;
    static constexpr int kFuelUsage = 264;
    static constexpr int kGameMode = 265;
    static constexpr int kDifficulty = 268;
    static constexpr int kPrivateTestDay = 272;
    static constexpr int kStartingPosition = 273;
    static constexpr int kTireWear = 274;
    static constexpr int kUnits = 277;
    static constexpr int kSpeedUnits = 278;
    static constexpr int kSkybox = 395;
    static constexpr int kVisibleVehicles = 400;
    static constexpr int kFailures = 401;
    static constexpr int kToolTipDelay = 406;
    static constexpr int kFlagRules = 407;
    static constexpr int kFormationLap = 410;
    static constexpr int kWeather = 411;
    static constexpr int kChampionshipOpponents = 417;
    static constexpr int kFirstAllowedAid = 418;
    static constexpr int kLastAllowedAid = 428;
    static constexpr int kEnumerationType = 429;
    static constexpr int kAnnounce = 430;

    explicit RuleSpinBox(int index);
    static bool Handles(int index);

    int Refresh() override;
    int OnSync() override;
    void Step(bool forward) override;
    // The game-mode selector remembers the mode it leaves.
    void OnPageLeave() override;

    // The "Settings Type" at the last refresh.
    int32_t gameModeSeen = -1;
    // The value shown last, to notice changes made elsewhere.
    int32_t shownValue = -1;
    // The effects level's own copy of its entry.
    int32_t levelCopy = 0;

private:
    void Show(const char* shown);
    void ShowItem(int32_t value);
    void ShowNumber(int32_t value);
};

// The class above for the indices it covers; null for the others.
Gizmo* BuildRuleSpinBox(int index);

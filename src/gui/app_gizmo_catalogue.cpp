/*
 * Keeps the catalogue of the application's own gizmo types, a constant table in which a type's
 * position is its number, and turns such a number into a gizmo. FindAppGizmoType gives the index
 * for a name, and from there the index decides whether the type is built at all and by whom.
 * BuildAppGizmo offers it to the specialised builders in a fixed order and takes the first gizmo
 * it gets. If they all decline, FamilyOf picks a generic class from the kind, from index ranges
 * or, for most unique types, from the name. The generic gizmos carry their index with them, so
 * AppTypeIndexOf can read it back from a plain Gizmo pointer.
 */
#include "gui/app_gizmo_catalogue.h"

#include <strings.h>
#include <utility>

#include "gui/button_gizmo.h"
#include "gui/career_stats.h"
#include "gui/championship_gizmos.h"
#include "gui/chart_pictures.h"
#include "gui/control_bindings.h"
#include "gui/credits_animation.h"
#include "gui/game_flag_lists.h"
#include "gui/garage_gizmos.h"
#include "gui/lobby_gizmos.h"
#include "gui/media_gizmo.h"
#include "gui/multiplayer_gizmos.h"
#include "gui/options_gizmos.h"
#include "gui/player_notice.h"
#include "gui/replay_gizmos.h"
#include "gui/select_box.h"
#include "gui/selection_lists.h"
#include "gui/session_buttons.h"
#include "gui/setting_sliders.h"
#include "gui/slider_gizmo.h"
#include "gui/spin_box.h"
#include "gui/text_gizmo.h"
#include "gui/text_value_gizmos.h"
#include "gui/theme_pictures.h"
#include "gui/track_picture.h"
#include "gui/weekend_flow.h"

namespace {

// The position of a name is its type number, and the tests further down, such as 50 to 124 for
// buttons, are written as plain numbers against this order. Inserting or removing a name in the
// middle would renumber the ones after it and push some of them into another family. The array
// bound is kAppTypeCount: more names than that do not compile, while fewer would leave null
// pointers at the end, which FindAppGizmoType would hand to strcasecmp. Apart from upper and lower
// case, the exact spelling is the lookup key.
constexpr const char* kTypeNames[kAppTypeCount] = {
    "APP_Animation_Credits",                                // 0
    "APP_Unique_Button_AddProfileFlag",                     // 1
    "APP_Unique_Display_CareerStats",                       // 2
    "APP_Unique_SpinBox_ProfileWithHelmet",                 // 3
    "APP_Unique_Display_TrackStats",                        // 4
    "APP_SpinBox_TrackSelect",                              // 5
    "APP_SpinBox_MultiTrackSelect",                         // 6
    "APP_Unique_CheckBox_Controls_JoyOneSensLock",          // 7
    "APP_Unique_CheckBox_Controls_JoyOneDeadLock",          // 8
    "APP_Unique_CheckBox_Controls_JoyTwoSensLock",          // 9
    "APP_Unique_CheckBox_Controls_JoyTwoDeadLock",          // 10
    "APP_Unique_ScrollBox_AdvDisplay",                      // 11
    "APP_Unique_ScrollBox_AdvJoystickOne",                  // 12
    "APP_Unique_ScrollBox_AdvJoystickTwo",                  // 13
    "APP_Unique_ScrollBox_DifficultyGizmo",                 // 14
    "APP_Unique_ScrollBox_MP_Difficulty",                   // 15
    "APP_Unique_ScrollBox_MP_TrackSelect",                  // 16
    "APP_Unique_ScrollBox_DriverSelect",                    // 17
    "APP_Unique_ScrollBox_FlagSelect",                      // 18
    "APP_Unique_ScrollBox_RulesGizmo",                      // 19
    "APP_Unique_ScrollBox_GameSelect",                      // 20
    "APP_Unique_ScrollBox_TeamSelect",                      // 21
    "APP_Unique_ScrollBox_TrackSelect",                     // 22
    "APP_Unique_ScrollBox_MP_TeamSelect",                   // 23
    "APP_Unique_ScrollBox_MP_DriverSelect",                 // 24
    "APP_Unique_ScrollBox_MP_ClientDifficulty",             // 25
    "APP_Unique_ScrollBox_MP_ClientRules",                  // 26
    "APP_Unique_SelBox_DisplayCareerStats",                 // 27
    "APP_Unique_SelBox_ControlConfigList",                  // 28
    "APP_Unique_SelBox_ProfileInfoBox",                     // 29
    "APP_Unique_SelBox_RaceGrid",                           // 30
    "APP_Unique_SelBox_HostRaceGrid",                       // 31
    "APP_Unique_SelBox_ClientRaceGrid",                     // 32
    "APP_Unique_SelBox_PostRaceGrid",                       // 33
    "APP_Unique_Selbox_Multiplayer_GameList",               // 34
    "APP_Unique_Selbox_Multiplayer_ChatOutput_Host",        // 35
    "APP_Unique_Selbox_Multiplayer_ChatOutput_Client",      // 36
    "APP_Unique_Garage_Notepad",                            // 37
    "APP_Unique_Selbox_ReplayFileList",                     // 38
    "APP_Unique_Selbox_CH_PreraceDriverStandings",          // 39
    "APP_Unique_Selbox_CH_PostraceDriverStandings",         // 40
    "APP_Unique_Selbox_CH_PreraceConstructorStandings",     // 41
    "APP_Unique_Selbox_CH_PostraceConstructorStandings",    // 42
    "APP_Unique_Selbox_GarageSettingsFolderList",           // 43
    "APP_Unique_Selbox_GarageSettingsFolderContentDisplay", // 44
    "APP_Unique_Button_TeamSelectNav",                      // 45
    "APP_Selbox_ChampPlayerSeasonSummary",                  // 46
    "APP_Selbox_Multiplayer_QualOrder_LeftPane",            // 47
    "APP_Selbox_Multiplayer_QualOrder_RightPane",           // 48
    "APP_Selbox_MiniGrid",                                  // 49
    "APP_Button_AddProfile",                                // 50
    "APP_Button_AddProfileFlag",                            // 51
    "APP_Button_AmericanOnly",                              // 52
    "APP_Button_DeleteProfile",                             // 53
    "APP_Button_ToRealtime",                                // 54
    "APP_Button_ExitGame",                                  // 55
    "APP_Button_BackToMain",                                // 56
    "APP_Button_CH_NewSeason",                              // 57
    "APP_Button_CH_ResumeSeason",                           // 58
    "APP_Button_CH_AdvanceTrackIntro",                      // 59
    "APP_Button_CH_AdvancePreRaceDriverStandings",          // 60
    "APP_Button_CH_AdvancePreRaceConstructorStandings",     // 61
    "APP_Button_CH_AdvancePostRaceMonitor",                 // 62
    "APP_Button_CH_AdvancePostRaceDriverStandings",         // 63
    "APP_Button_CH_AdvancePostRaceConstructorStandings",    // 64
    "APP_Button_FullScreenBink",                            // 65
    "APP_Button_MainPageNav",                               // 66
    "APP_Button_BasicControlNav",                           // 67
    "APP_Button_CircuitSelect",                             // 68
    "APP_Button_TeamDriver",                                // 69
    "APP_Button_PlayReplay",                                // 70
    "APP_Button_ToDeleteReplay",                            // 71
    "APP_Button_DeleteReplay",                              // 72
    "APP_Button_FinishSession",                             // 73
    "APP_Button_NextSession",                               // 74
    "APP_Button_Multiplayer_Host",                          // 75
    "APP_Button_Multiplayer_Join",                          // 76
    "APP_Button_Multiplayer_Kick",                          // 77
    "APP_Button_Multiplayer_ConnectionTypeSelect",          // 78
    "APP_Button_Multiplayer_SettingsOKButton",              // 79
    "APP_Button_Multiplayer_RefreshGameList",               // 80
    "APP_Button_Multiplayer_RefreshGameListStop",           // 81
    "APP_Button_Multiplayer_AddServer",                     // 82
    "APP_Button_Multiplayer_Sort_By_Name",                  // 83
    "APP_Button_Multiplayer_Sort_By_Ping",                  // 84
    "APP_Button_Multiplayer_Sort_By_Circuit",               // 85
    "APP_Button_Multiplayer_Sort_By_Players",               // 86
    "APP_Button_OnlyDynPhase",                              // 87
    "APP_Button_OnlySetupPhase",                            // 88
    "APP_Button_Garage_Enter",                              // 89
    "APP_Button_Garage_Exit",                               // 90
    "APP_Button_Garage_LoadDefault",                        // 91
    "APP_Button_Garage_LoadSetup",                          // 92
    "APP_Button_Garage_SaveSetup",                          // 93
    "APP_Button_Garage_SaveSetupConfirmation",              // 94
    "APP_Button_Garage_ToDeleteSetup",                      // 95
    "APP_Button_Garage_DeleteSetup",                        // 96
    "APP_Button_Garage_SetSetupAsDefault",                  // 97
    "APP_Button_Garage_NavigateToMonitor",                  // 98
    "APP_Button_Garage_TelemetryToggle",                    // 99
    "APP_Button_ReplayMinimize",                            // 100
    "APP_Button_ReplayChangeVehicle",                       // 101
    "APP_Button_ReplayChangeCamera",                        // 102
    "APP_Button_ReplayToBeginning",                         // 103
    "APP_Button_ReplayRewind",                              // 104
    "APP_Button_ReplayStop",                                // 105
    "APP_Button_ReplayPlay",                                // 106
    "APP_Button_ReplayFastForward",                         // 107
    "APP_Button_ReplayToEnd",                               // 108
    "APP_Button_ReplayDropBookmark",                        // 109
    "APP_Button_ReplayRemoveBookmark",                      // 110
    "APP_Button_ReplayRemoveAllBookmarks",                  // 111
    "APP_Button_ReplaySaveBookmarks",                       // 112
    "APP_Button_ReplayGotoNextBookmark",                    // 113
    "APP_Button_ReplayGotoPrevBookmark",                    // 114
    "APP_Button_ReplayRenameSelect",                        // 115
    "APP_Button_ReplayRenameConfirm",                       // 116
    "APP_Button_TrackPageBack",                             // 117
    "APP_Button_StopCommentary",                            // 118
    "APP_Button_SeasonPreview",                             // 119
    "APP_Button_PostRaceNavigation",                        // 120
    "APP_Button_TestInputEnter",                            // 121
    "APP_Button_TestInputExit",                             // 122
    "APP_Button_GotoMultiplayerEnactQualPositions",         // 123
    "APP_Button_MultiplayerEnactQualPositions",             // 124
    "APP_CheckBox_RunPractice1",                            // 125
    "APP_CheckBox_RunPractice2",                            // 126
    "APP_CheckBox_RunPractice3",                            // 127
    "APP_CheckBox_RunPractice4",                            // 128
    "APP_CheckBox_RunQualify",                              // 129
    "APP_CheckBox_RunWarmup",                               // 130
    "APP_DropDownSpinbox_PlayerProfile",                    // 131
    "APP_Picture_DriverDisplay",                            // 132
    "APP_Picture_GearRatios",                               // 133
    "APP_Picture_OnlyDynPhase",                             // 134
    "APP_Picture_OnlySetupPhase",                           // 135
    "APP_Picture_ProfileIconDisplay",                       // 136
    "APP_Picture_GameSelectIconDisplay",                    // 137
    "APP_Picture_TeamSelectIconDisplay",                    // 138
    "APP_Picture_DriverSelectIconDisplay",                  // 139
    "APP_Picture_TrackSelectIconDisplay",                   // 140
    "APP_Picture_MP_TrackSelectIconDisplay",                // 141
    "APP_Picture_FlagSelectIconDisplay",                    // 142
    "APP_Picture_GameIconDisplay",                          // 143
    "APP_Picture_TeamIconDisplay",                          // 144
    "APP_Picture_TeamThemeBackground",                      // 145
    "APP_Picture_TeamThemeMainBackground",                  // 146
    "APP_Picture_TeamThemeMainBink",                        // 147
    "APP_Picture_TrackDisplay",                             // 148
    "APP_Picture_TrackInfoDisplay",                         // 149
    "APP_Picture_VehicleDisplay",                           // 150
    "APP_Picture_MainPageVehicleDisplay",                   // 151
    "APP_Picture_ReplayDisplay",                            // 152
    "APP_Picture_TestSteering",                             // 153
    "APP_Picture_TestThrottle",                             // 154
    "APP_Picture_TestBrake",                                // 155
    "APP_Picture_TestClutch",                               // 156
    "APP_Slider_DrivingAid_SpeedSensitivity",               // 157
    "APP_Slider_GraphOpt_LookaheadAngle",                   // 158
    "APP_Slider_GraphOpt_HeadPhysics",                      // 159
    "APP_Slider_ForceFeedBackBrakeVibeMag",                 // 160
    "APP_Slider_ForceFeedBackBrakeVibration",               // 161
    "APP_Slider_ForceFeedBackJoltMagnitude",                // 162
    "APP_Slider_ForceFeedBackRumbleStripVibe",              // 163
    "APP_Slider_ForceFeedBackRumbleStripMag",               // 164
    "APP_Slider_ForceFeedBackRumbleStripPullFactor",        // 165
    "APP_Slider_ForceFeedBackSpringCoefficientNeg",         // 166
    "APP_Slider_ForceFeedBackSpringCoeffNegJoy2",           // 167
    "APP_Slider_ForceFeedBackSpringCoefficientPos",         // 168
    "APP_Slider_ForceFeedBackSpringCoeffPosJoy2",           // 169
    "APP_Slider_ForceFeedBackSteeringDamper",               // 170
    "APP_Slider_ForceFeedBackSteeringDamperSat",            // 171
    "APP_Slider_ForceFeedBackSteeringForce",                // 172
    "APP_Slider_ForceFeedBackSteeringForceInputMax",        // 173
    "APP_Slider_ForceFeedBackSteeringVibeMag",              // 174
    "APP_Slider_ForceFeedBackSteeringVibration",            // 175
    "APP_Slider_ForceFeedBackStrength",                     // 176
    "APP_Slider_ForceFeedBackThrottleVibeMag",              // 177
    "APP_Slider_ForceFeedBackThrottleVibration",            // 178
    "APP_Slider_GameOpt_AIDriverStrength",                  // 179
    "APP_Slider_GameOpt_AIDriverAggression",                // 180
    "APP_Slider_GameOpt_DamageMultiplier",                  // 181
    "APP_Slider_GameOpt_JoystickSensAllAxis",               // 182
    "APP_Slider_GameOpt_JoystickSensXAxis",                 // 183
    "APP_Slider_GameOpt_JoystickSensYAxis",                 // 184
    "APP_Slider_GameOpt_JoystickSensZAxis",                 // 185
    "APP_Slider_GameOpt_JoystickSensRXAxis",                // 186
    "APP_Slider_GameOpt_JoystickSensRYAxis",                // 187
    "APP_Slider_GameOpt_JoystickSensRZAxis",                // 188
    "APP_Slider_GameOpt_JoystickSensS0Axis",                // 189
    "APP_Slider_GameOpt_JoystickSensS1Axis",                // 190
    "APP_Slider_GameOpt_JoystickDeadAllAxis",               // 191
    "APP_Slider_GameOpt_JoystickDeadXAxis",                 // 192
    "APP_Slider_GameOpt_JoystickDeadYAxis",                 // 193
    "APP_Slider_GameOpt_JoystickDeadZAxis",                 // 194
    "APP_Slider_GameOpt_JoystickDeadRXAxis",                // 195
    "APP_Slider_GameOpt_JoystickDeadRYAxis",                // 196
    "APP_Slider_GameOpt_JoystickDeadRZAxis",                // 197
    "APP_Slider_GameOpt_JoystickDeadS0Axis",                // 198
    "APP_Slider_GameOpt_JoystickDeadS1Axis",                // 199
    "APP_Slider_GameOpt_Joystick2SensAllAxis",              // 200
    "APP_Slider_GameOpt_Joystick2SensXAxis",                // 201
    "APP_Slider_GameOpt_Joystick2SensYAxis",                // 202
    "APP_Slider_GameOpt_Joystick2SensZAxis",                // 203
    "APP_Slider_GameOpt_Joystick2SensRXAxis",               // 204
    "APP_Slider_GameOpt_Joystick2SensRYAxis",               // 205
    "APP_Slider_GameOpt_Joystick2SensRZAxis",               // 206
    "APP_Slider_GameOpt_Joystick2SensS0Axis",               // 207
    "APP_Slider_GameOpt_Joystick2SensS1Axis",               // 208
    "APP_Slider_GameOpt_Joystick2DeadAllAxis",              // 209
    "APP_Slider_GameOpt_Joystick2DeadXAxis",                // 210
    "APP_Slider_GameOpt_Joystick2DeadYAxis",                // 211
    "APP_Slider_GameOpt_Joystick2DeadZAxis",                // 212
    "APP_Slider_GameOpt_Joystick2DeadRXAxis",               // 213
    "APP_Slider_GameOpt_Joystick2DeadRYAxis",               // 214
    "APP_Slider_GameOpt_Joystick2DeadRZAxis",               // 215
    "APP_Slider_GameOpt_Joystick2DeadS0Axis",               // 216
    "APP_Slider_GameOpt_Joystick2DeadS1Axis",               // 217
    "APP_Slider_GameOpt_KeyboardSteering",                  // 218
    "APP_Slider_GameOpt_KeyboardThrottle",                  // 219
    "APP_Slider_GameOpt_KeyboardBrake",                     // 220
    "APP_Slider_GameOpt_KeyboardClutch",                    // 221
    "APP_Slider_GameOpt_RaceLength",                        // 222
    "APP_Slider_GameOpt_CH_RaceLength",                     // 223
    "APP_Slider_GameOpt_MP_RaceLength",                     // 224
    "APP_Slider_Garage_BasicDownForce",                     // 225
    "APP_Slider_Garage_BasicBalance",                       // 226
    "APP_Slider_Garage_BasicRide",                          // 227
    "APP_Slider_Garage_BasicGearing",                       // 228
    "APP_SpinBox_Sound_Channels",                           // 229
    "APP_Slider_Sound_AnnouncerVolume",                     // 230
    "APP_Slider_Sound_EngineVolume",                        // 231
    "APP_Slider_Sound_MusicVolume",                         // 232
    "APP_Slider_Sound_SoundFXVolume",                       // 233
    "APP_Slider_Replay_Position",                           // 234
    "APP_SpinBox_Control_ForceFeedbackFX",                  // 235
    "APP_SpinBox_DrivingAid_AntilockBrakes",                // 236
    "APP_SpinBox_DrivingAid_AutoClutch",                    // 237
    "APP_SpinBox_DrivingAid_AutoPit",                       // 238
    "APP_SpinBox_DrivingAid_AutoReverse",                   // 239
    "APP_SpinBox_DrivingAid_BrakingPoint",                  // 240
    "APP_SpinBox_DrivingAid_Invulnerability",               // 241
    "APP_SpinBox_DrivingAid_OppositeLock",                  // 242
    "APP_SpinBox_DrivingAid_SpinRecovery",                  // 243
    "APP_SpinBox_DrivingAid_DrivingAssist",                 // 244
    "APP_SpinBox_DrivingAid_SteeringHelp",                  // 245
    "APP_SpinBox_DrivingAid_ShiftMode",                     // 246
    "APP_SpinBox_DrivingAid_ThrottleControl",               // 247
    "APP_SpinBox_ForceFB_BrakeVibrationType",               // 248
    "APP_SpinBox_ForceFB_BrakingFXAxis",                    // 249
    "APP_SpinBox_ForceFB_ControlType",                      // 250
    "APP_SpinBox_ForceFB_DetailLevel",                      // 251
    "APP_SpinBox_ForceFB_RefreshRate",                      // 252
    "APP_SpinBox_ForceFB_RumbleStripVibeType",              // 253
    "APP_SpinBox_ForceFB_SteeringVibeType",                 // 254
    "APP_SpinBox_ForceFB_ThrottleFXAxis",                   // 255
    "APP_SpinBox_ForceFB_ThrottleVibeType",                 // 256
    "APP_SpinBox_GameOpt_Opponents",                        // 257
    "APP_SpinBox_GameOpt_BasicAudio",                       // 258
    "APP_SpinBox_GameOpt_BasicControls",                    // 259
    "APP_SpinBox_GameOpt_BasicDisplay",                     // 260
    "APP_SpinBox_GameOpt_BasicRules",                       // 261
    "APP_SpinBox_GameOpt_SpeechContent",                    // 262
    "APP_SpinBox_GameOpt_ForceFeedback",                    // 263
    "APP_SpinBox_GameOpt_FuelUsage",                        // 264
    "APP_SpinBox_GameOpt_GameModeSelect",                   // 265
    "APP_SpinBox_GameOpt_CH_FuelUsage",                     // 266
    "APP_SpinBox_GameOpt_MP_FuelUsage",                     // 267
    "APP_SpinBox_GameOpt_Difficulty",                       // 268
    "APP_SpinBox_GameOpt_HUD",                              // 269
    "App_SpinBox_GameOpt_MessageCenterDetail",              // 270
    "APP_SpinBox_GameOpt_PlayMovies",                       // 271
    "APP_SpinBox_GameOpt_PrivateTestDay",                   // 272
    "APP_SpinBox_GameOpt_QRStartPos",                       // 273
    "APP_SpinBox_GameOpt_TireWear",                         // 274
    "APP_SpinBox_GameOpt_CH_TireWear",                      // 275
    "APP_SpinBox_GameOpt_MP_TireWear",                      // 276
    "APP_SpinBox_GameOpt_Units",                            // 277
    "APP_SpinBox_GameOpt_KPH_or_MPH",                       // 278
    "APP_SpinBox_Garage_TireCompound",                      // 279
    "APP_SpinBox_Garage_WeightLateral",                     // 280
    "APP_SpinBox_Garage_WeightDistrib",                     // 281
    "APP_SpinBox_Garage_WeightWedge",                       // 282
    "APP_SpinBox_Garage_FuelLevel",                         // 283
    "APP_SpinBox_Garage_FrontAntisway",                     // 284
    "APP_SpinBox_Garage_RearAntiSway",                      // 285
    "APP_SpinBox_Garage_FrontToeIn",                        // 286
    "APP_SpinBox_Garage_RearToeIn",                         // 287
    "APP_SpinBox_Garage_LeftFenderFlare",                   // 288
    "APP_SpinBox_Garage_RightFenderFlare",                  // 289
    "APP_SpinBox_Garage_LeftCaster",                        // 290
    "APP_SpinBox_Garage_RightCaster",                       // 291
    "APP_SpinBox_Garage_LeftTrackBar",                      // 292
    "APP_SpinBox_Garage_RightTrackBar",                     // 293
    "APP_SpinBox_Garage_Front3rdPackers",                   // 294
    "APP_SpinBox_Garage_Front3rdSpring",                    // 295
    "APP_SpinBox_Garage_Front3rdSlowBump",                  // 296
    "APP_SpinBox_Garage_Front3rdFastBump",                  // 297
    "APP_SpinBox_Garage_Front3rdSlowRebound",               // 298
    "APP_SpinBox_Garage_Front3rdFastRebound",               // 299
    "APP_SpinBox_Garage_Rear3rdPackers",                    // 300
    "APP_SpinBox_Garage_Rear3rdSpring",                     // 301
    "APP_SpinBox_Garage_Rear3rdSlowBump",                   // 302
    "APP_SpinBox_Garage_Rear3rdFastBump",                   // 303
    "APP_SpinBox_Garage_Rear3rdSlowRebound",                // 304
    "APP_SpinBox_Garage_Rear3rdFastRebound",                // 305
    "APP_SpinBox_Garage_FrontWing",                         // 306
    "APP_SpinBox_Garage_RearWing",                          // 307
    "APP_SpinBox_Garage_Radiator",                          // 308
    "APP_SpinBox_Garage_BrakeDucts",                        // 309
    "APP_SpinBox_Garage_BrakeBalance",                      // 310
    "APP_SpinBox_Garage_BrakePressure",                     // 311
    "APP_SpinBox_Garage_HandbrakePressure",                 // 312
    "APP_SpinBox_Garage_SteerLock",                         // 313
    "APP_SpinBox_Garage_DiffPump",                          // 314
    "APP_SpinBox_Garage_DiffPower",                         // 315
    "APP_SpinBox_Garage_DiffCoast",                         // 316
    "APP_SpinBox_Garage_DiffPreload",                       // 317
    "APP_SpinBox_Garage_RevLimiter",                        // 318
    "APP_SpinBox_Garage_EngineMap",                         // 319
    "APP_SpinBox_Garage_EngineBrakeMap",                    // 320
    "APP_SpinBox_Garage_GearFinal",                         // 321
    "APP_SpinBox_Garage_GearReverse",                       // 322
    "APP_SpinBox_Garage_GearOne",                           // 323
    "APP_SpinBox_Garage_GearTwo",                           // 324
    "APP_SpinBox_Garage_GearThree",                         // 325
    "APP_SpinBox_Garage_GearFour",                          // 326
    "APP_SpinBox_Garage_GearFive",                          // 327
    "APP_SpinBox_Garage_GearSix",                           // 328
    "APP_SpinBox_Garage_GearSeven",                         // 329
    "APP_SpinBox_Garage_NumPitstops",                       // 330
    "APP_SpinBox_Garage_PitStopOne",                        // 331
    "APP_SpinBox_Garage_PitStopTwo",                        // 332
    "APP_SpinBox_Garage_PitStopThree",                      // 333
    "APP_SpinBox_Garage_Symmetric",                         // 334
    "APP_SpinBox_Garage_FLCamber",                          // 335
    "APP_SpinBox_Garage_FRCamber",                          // 336
    "APP_SpinBox_Garage_RLCamber",                          // 337
    "APP_SpinBox_Garage_RRCamber",                          // 338
    "APP_SpinBox_Garage_FLPressure",                        // 339
    "APP_SpinBox_Garage_FRPressure",                        // 340
    "APP_SpinBox_Garage_RLPressure",                        // 341
    "APP_SpinBox_Garage_RRPressure",                        // 342
    "APP_SpinBox_Garage_FLRideHeight",                      // 343
    "APP_SpinBox_Garage_FRRideHeight",                      // 344
    "APP_SpinBox_Garage_RLRideHeight",                      // 345
    "APP_SpinBox_Garage_RRRideHeight",                      // 346
    "APP_SpinBox_Garage_FLPackers",                         // 347
    "APP_SpinBox_Garage_FRPackers",                         // 348
    "APP_SpinBox_Garage_RLPackers",                         // 349
    "APP_SpinBox_Garage_RRPackers",                         // 350
    "APP_SpinBox_Garage_FLSpring",                          // 351
    "APP_SpinBox_Garage_FRSpring",                          // 352
    "APP_SpinBox_Garage_RLSpring",                          // 353
    "APP_SpinBox_Garage_RRSpring",                          // 354
    "APP_SpinBox_Garage_FLSlowBump",                        // 355
    "APP_SpinBox_Garage_FRSlowBump",                        // 356
    "APP_SpinBox_Garage_RLSlowBump",                        // 357
    "APP_SpinBox_Garage_RRSlowBump",                        // 358
    "APP_SpinBox_Garage_FLFastBump",                        // 359
    "APP_SpinBox_Garage_FRFastBump",                        // 360
    "APP_SpinBox_Garage_RLFastBump",                        // 361
    "APP_SpinBox_Garage_RRFastBump",                        // 362
    "APP_SpinBox_Garage_FLSlowRebound",                     // 363
    "APP_SpinBox_Garage_FRSlowRebound",                     // 364
    "APP_SpinBox_Garage_RLSlowRebound",                     // 365
    "APP_SpinBox_Garage_RRSlowRebound",                     // 366
    "APP_SpinBox_Garage_FLFastRebound",                     // 367
    "APP_SpinBox_Garage_FRFastRebound",                     // 368
    "APP_SpinBox_Garage_RLFastRebound",                     // 369
    "APP_SpinBox_Garage_RRFastRebound",                     // 370
    "APP_SpinBox_Garage_FLBrakeDisc",                       // 371
    "APP_SpinBox_Garage_FRBrakeDisc",                       // 372
    "APP_SpinBox_Garage_RLBrakeDisc",                       // 373
    "APP_SpinBox_Garage_RRBrakeDisc",                       // 374
    "APP_SpinBox_Garage_FLBrakePad",                        // 375
    "APP_SpinBox_Garage_FRBrakePad",                        // 376
    "APP_SpinBox_Garage_RLBrakePad",                        // 377
    "APP_SpinBox_Garage_RRBrakePad",                        // 378
    "APP_SpinBox_GraphOpt_PlacementMap",                    // 379
    "APP_SpinBox_GraphOpt_BilinearFiltering",               // 380
    "APP_SpinBox_GraphOpt_BroadcastOverlay",                // 381
    "APP_SpinBox_GraphOpt_DustDetail",                      // 382
    "APP_SpinBox_GraphOpt_EnvironmentalMapping",            // 383
    "APP_SpinBox_GraphOpt_Groove",                          // 384
    "APP_SpinBox_GraphOpt_CockPit",                         // 385
    "APP_SpinBox_GraphOpt_Lighting",                        // 386
    "APP_SpinBox_GraphOpt_MovingSWheel",                    // 387
    "APP_SpinBox_GraphOpt_OpponentDetail",                  // 388
    "APP_SpinBox_GraphOpt_ParticleDetail",                  // 389
    "APP_SpinBox_GraphOpt_PitCrewAnimDetail",               // 390
    "APP_SpinBox_GraphOpt_PlayerDetail",                    // 391
    "APP_SpinBox_GraphOpt_Rearveiw",                        // 392
    "APP_SpinBox_GraphOpt_Shadows",                         // 393
    "APP_SpinBox_GraphOpt_SkidDetail",                      // 394
    "APP_SpinBox_GraphOpt_SkyBoxDetail",                    // 395
    "APP_SpinBox_GraphOpt_SmokeDetail",                     // 396
    "APP_SpinBox_GraphOpt_SpecialFX",                       // 397
    "APP_SpinBox_GraphOpt_Specular",                        // 398
    "APP_SpinBox_GraphOpt_StartingView",                    // 399
    "APP_SpinBox_GraphOpt_VisibleVehicles",                 // 400
    "APP_SpinBox_MechFail_MechFailure",                     // 401
    "APP_SpinBox_CH_MechFail_MechFailure",                  // 402
    "APP_Spinbox_MP_MechFail_MechFailure",                  // 403
    "APP_SpinBox_MultPlay_ConnectionType",                  // 404
    "APP_SpinBox_Options_PageTransitions",                  // 405
    "APP_SpinBox_Options_ToolTipDelay",                     // 406
    "APP_SpinBox_RaceCond_FlagRules",                       // 407
    "APP_SpinBox_RaceCond_CH_FlagRules",                    // 408
    "APP_SpinBox_RaceCond_MP_FlagRules",                    // 409
    "APP_SpinBox_RaceCond_FormationLap",                    // 410
    "APP_SpinBox_RaceCond_Weather",                         // 411
    "APP_SpinBox_Video_TrackDetail",                        // 412
    "APP_SpinBox_Video_TextureDetail",                      // 413
    "APP_SpinBox_Replay_InstantReplay_Length",              // 414
    "APP_SpinBox_Replay_ReplayFidelity",                    // 415
    "APP_SpinBox_Replay_RecordHotLaps",                     // 416
    "APP_SpinBox_CH_NumOpponents",                          // 417
    "APP_SpinBox_MultiAllowedAid_Throttle",                 // 418
    "APP_SpinBox_MultiAllowedAid_Antilock",                 // 419
    "APP_SpinBox_MultiAllowedAid_Stability",                // 420
    "APP_SpinBox_MultiAllowedAid_AutoShift",                // 421
    "APP_SpinBox_MultiAllowedAid_AutoClutch",               // 422
    "APP_SpinBox_MultiAllowedAid_Invulnerable",             // 423
    "APP_SpinBox_MultiAllowedAid_Opposite",                 // 424
    "APP_SpinBox_MultiAllowedAid_Steering",                 // 425
    "APP_SpinBox_MultiAllowedAid_Braking",                  // 426
    "APP_SpinBox_MultiAllowedAid_SpinRecovery",             // 427
    "APP_SpinBox_MultiAllowedAid_AutoPit",                  // 428
    "APP_SpinBox_MultiGameEnumerationType",                 // 429
    "APP_SpinBox_MultiGameAnnounce",                        // 430
    "Zorv_TextInput_NewProfileName",                        // 431
    "Zorv_TextInput_MultiGameName",                         // 432
    "Zorv_TextInput_MultiGamePassword",                     // 433
    "Zorv_TextInput_Multi_Host_IP_Address",                 // 434
    "Zorv_TextInput_Multi_ChatInput",                       // 435
    "Zorv_TextInput_Garage_SaveFile",                       // 436
    "Zorv_TextInput_RenameReplay",                          // 437
    "APP_ToggleButton_Replay",                              // 438
    "APP_TextValue_WeatherAmbientHeader",                   // 439
    "APP_TextValue_WeatherAmbientTemp",                     // 440
    "APP_TextValue_WeatherCurrent",                         // 441
    "APP_TextValue_WeatherProjected",                       // 442
    "APP_TextValue_WeatherTrackHeader",                     // 443
    "APP_TextValue_WeatherTrackTemp",                       // 444
    "APP_TextValue_FavoriteGarageSetup",                    // 445
    "APP_TextValue_EngineTemp",                             // 446
    "APP_TextValue_GarageFLTireTemps",                      // 447
    "APP_TextValue_GarageFRTireTemps",                      // 448
    "APP_TextValue_GarageRLTireTemps",                      // 449
    "APP_TextValue_GarageRRTireTemps",                      // 450
    "APP_TextValue_GarageFLBrakeTemp",                      // 451
    "APP_TextValue_GarageFRBrakeTemp",                      // 452
    "APP_TextValue_GarageRLBrakeTemp",                      // 453
    "APP_TextValue_GarageRRBrakeTemp",                      // 454
    "APP_TextValue_GarageFLBrakeWear",                      // 455
    "APP_TextValue_GarageFRBrakeWear",                      // 456
    "APP_TextValue_GarageRLBrakeWear",                      // 457
    "APP_TextValue_GarageRRBrakeWear",                      // 458
    "APP_TextValue_GarageAcceleration",                     // 459
    "APP_TextValue_GarageAccelHeader",                      // 460
    "APP_TextValue_GarageTopSpeed",                         // 461
    "APP_TextValue_GarageTopSpeedHeader",                   // 462
    "APP_TextValue_GarageCornering",                        // 463
    "APP_TextValue_GarageCorneringHeader",                  // 464
    "APP_TextValue_GarageKphOrMph",                         // 465
    "APP_TextValue_ProfileName",                            // 466
    "APP_TextValue_CareerStats",                            // 467
    "APP_TextValue_ControlConfigQuery",                     // 468
    "APP_TextValue_CurrentTrack",                           // 469
    "APP_TextValue_CurrentSession",                         // 470
    "APP_TextValue_CurrentSessionTime",                     // 471
    "APP_TextValue_CurrentVehicleSetup",                    // 472
    "APP_TextValue_LastYearGridPos",                        // 473
    "APP_TextValue_LastYearResults",                        // 474
    "APP_TextValue_DriverStats",                            // 475
    "APP_TextValue_PlayerTrackStats",                       // 476
    "APP_TextValue_TeamStats",                              // 477
    "APP_TextValue_TrackNumLaps",                           // 478
    "APP_TextValue_TrackStats",                             // 479
    "APP_TextValue_ReplayMode",                             // 480
    "APP_TextValue_ReplayCurrentPosition",                  // 481
    "APP_TextValue_ReplayLength",                           // 482
    "APP_TextValue_ReplayCurrentDriver",                    // 483
    "APP_TextValue_MPSetting_ThrottleAssist",               // 484
    "APP_TextValue_MPSetting_AntilockAssist",               // 485
    "APP_TextValue_MPSetting_StabilityAssist",              // 486
    "APP_TextValue_MPSetting_ShiftingAssist",               // 487
    "APP_TextValue_MPSetting_ClutchAssist",                 // 488
    "APP_TextValue_MPSetting_Invulnerability",              // 489
    "APP_TextValue_MPSetting_OppositeLockAssist",           // 490
    "APP_TextValue_MPSetting_SteeringAssist",               // 491
    "APP_TextValue_MPSetting_BrakingPointAssist",           // 492
    "APP_TextValue_MPSetting_SpinAssist",                   // 493
    "APP_TextValue_MPSetting_PitlaneAssist",                // 494
    "APP_TextValue_MPSetting_AIDriverStrength",             // 495
    "APP_TextValue_MPSetting_AIDriverAggression",           // 496
    "APP_TextValue_MPSetting_DamageMultiplier",             // 497
    "APP_TextValue_MPSetting_FlagRules",                    // 498
    "APP_TextValue_MPSetting_FuelUsage",                    // 499
    "APP_TextValue_MPSetting_TyreWear",                     // 500
    "APP_TextValue_MPSetting_MechanicalFailures",           // 501
    "APP_TextValue_MPSetting_DataRate",                     // 502
    "APP_TextValue_MPSetting_Num_AI",                       // 503
    "APP_TextValue_MPSetting_WeatherCondition",             // 504
    "APP_TextValue_MPSetting_RaceLength",                   // 505
    "APP_TextValue_MP_Enum_Status",                         // 506
    "APP_TextValue_MP_Join_Status",                         // 507
    "APP_TextValue_MP_Join_Failure_Message",                // 508
    "APP_Selbox_Multiplayer_Players",                       // 509
    "APP_Button_Multiplayer_Ready",                         // 510
    "APP_Button_Multiplayer_StartSession",                  // 511
    "APP_SpinBox_Multiplayer_MaxPlayers",                   // 512
    "APP_Selbox_Multiplayer_InternetGameList",              // 513
    "APP_Text_PlayerNotice",                                // 514
};

// A generic gizmo that remembers the catalogue index it was built for.
template <class Base> class Catalogued : public Base, public AppCatalogued {
public:
    // The first argument stays here and goes to AppCatalogued; whatever follows is forwarded
    // unchanged to the generic class. Catalogued<ButtonGizmo>(index, false, false) therefore runs
    // ButtonGizmo(false, false) and AppCatalogued(index). Base comes first in the list of bases,
    // so it is constructed first, and code in its constructor cannot rely on the catalogue index
    // yet.
    template <class... Args>
    explicit Catalogued(int index, Args&&... args)
        : Base(std::forward<Args>(args)...), AppCatalogued(index) {}
};

// The generic classes the catalogue's families derive from.
enum class Family {
    // Stands for a type that gets no generic gizmo; BuildAppGizmo answers it with null.
    kNone,
    kAnimation,
    kButton,
    kToggle,
    kPicture,
    kMovie,
    kObject3D,
    // Reached in two ways: as the fallback for unique names that match no other word, and by the
    // ranges 46 to 49, 446 to 458 and 473 to 477.
    kSelectBox,
    kScrollBox,
    // Comes from the words of unique names at 3, 5 and 6, and from the ranges for 229 and for 235
    // to 430.
    kSpinBox,
    kDropDownSpinBox,
    kSlider,
    kCheckBox,
    // The family of the unique Display types and also the fallback for numbers that no range in
    // FamilyOf mentions.
    kText,
    kInput,
};

// Both ends count, so In(i, 46, 49) accepts the four indices 46, 47, 48 and 49. If first is
// greater than last, nothing matches.
bool In(int i, int first, int last) {
    return i >= first && i <= last;
}

// Compares no more characters than the prefix has, ignoring case: "ScrollBox_FlagSelect" against
// "ScrollBox" looks at nine characters and is true. A text shorter than the prefix differs at its
// terminating zero, so nothing behind its end is read. An empty prefix matches any text. Neither
// pointer may be null.
bool StartsWith(const char* text, const char* prefix) {
    // The prefix length as the limit is what makes this a prefix test instead of a comparison of
    // whole strings. __builtin_strlen is a GCC and Clang builtin and strncasecmp comes from the
    // POSIX header strings.h, so a toolchain without them needs a replacement for this line.
    return strncasecmp(text, prefix, __builtin_strlen(prefix)) == 0;
}

// The unique gizmos by the word after "APP_Unique_".
Family UniqueFamily(int index) {
    // The index is not checked here. FamilyOf calls this only after AppGizmoKindOf has answered
    // kUnique, which rules out numbers below 0 and from kAppTypeCount up; any other caller would
    // have to check first or read outside the table.
    const char* name = kTypeNames[index];
    // These two are decided by number, before the name is looked at. 37 is
    // "APP_Unique_Garage_Notepad", and "Garage" matches none of the words tested below, so without
    // this line it would end as a select box. The last unique index also leaves here before the
    // pointer arithmetic below, which relies on the form of the names at 1 to 45.
    if (index == kAppLastUniqueIndex || index == 37) {
        return Family::kInput;
    }
    // "APP_Unique_" is 11 characters long, so for "APP_Unique_ScrollBox_FlagSelect" word points at
    // "ScrollBox_FlagSelect". The addition stays inside the string because the names at 1 to 45
    // are all longer than that. Two of them, 5 and 6, lack the prefix: in
    // "APP_SpinBox_TrackSelect" the pointer lands on "_TrackSelect".
    const char* word = name + 11;
    // Matches 1 and 45. The other buttons of the catalogue are not unique types and are found by
    // their range in FamilyOf.
    if (StartsWith(word, "Button")) {
        return Family::kButton;
    }
    // Matches 2 and 4. Only the start of the word counts, so
    // "APP_Unique_SelBox_DisplayCareerStats" at 27 is not caught here and goes on to the select
    // boxes.
    if (StartsWith(word, "Display")) {
        return Family::kText;
    }
    // The first test finds 3. The second is needed for 5 and 6, where word begins with an
    // underscore and so matches nothing; their family can only be told from the beginning of the
    // whole name.
    if (StartsWith(word, "SpinBox") || StartsWith(name, "APP_SpinBox")) {
        return Family::kSpinBox;
    }
    if (StartsWith(word, "CheckBox")) {
        return Family::kCheckBox;
    }
    // Takes 11 to 26. No range in FamilyOf gives this family, so these unique types are the only
    // ones that become generic scroll boxes.
    if (StartsWith(word, "ScrollBox")) {
        return Family::kScrollBox;
    }
    // What remains of 1 to 45 is written SelBox or Selbox: 27, 28, 30 to 36 and 38 to 44. Index 29
    // has such a name too but never arrives, because its kind is kNone. A unique name with a word
    // not tested above would also end here without any warning.
    return Family::kSelectBox;
}

// Chooses the generic class for an index that no specialised builder took. The kind is asked
// first: types that are not built leave at once, unique ones are sorted by UniqueFamily, and the
// others run through the ranges, where the first match wins. It accepts any int, since
// AppGizmoKindOf answers kNone for numbers outside the table.
Family FamilyOf(int i) {
    switch (AppGizmoKindOf(i)) {
    case AppGizmoKind::kNone:
        // This has to be settled before the ranges, because some types that are not built lie
        // inside them: 280, 282, 288 to 293 and 380 are all between 235 and 430 and would
        // otherwise come out as spin boxes.
        return Family::kNone;
    case AppGizmoKind::kUnique:
        return UniqueFamily(i);
    case AppGizmoKind::kNew:
        // Leaves only the switch; for these types the number decides from here on, and the name is
        // no longer looked at.
        break;
    }
    if (i == 0) {
        return Family::kAnimation;
    }
    // The number counts and not the word in the name: 446 to 458 and 473 to 477 are called
    // APP_TextValue, yet they become select boxes. They have to be caught by this test, because
    // nothing later names them and the end of the function would make them text.
    if (In(i, 46, 49) || In(i, 446, 458) || In(i, 473, 477)) {
        return Family::kSelectBox;
    }
    if (In(i, 50, 124)) {
        return Family::kButton;
    }
    if (In(i, 125, 130)) {
        return Family::kCheckBox;
    }
    // A single index between the check boxes, which end at 130, and the pictures, which begin at
    // 132. No other index gets this family.
    if (i == 131) {
        return Family::kDropDownSpinBox;
    }
    // 147 lies inside the picture range 132 to 156, as do 150 and 151 in the next test. All three
    // must be tested before that range; placed behind it, they would come back as plain pictures.
    if (i == 147) {
        return Family::kMovie;
    }
    if (i == 150 || i == 151) {
        return Family::kObject3D;
    }
    // The range spans 25 numbers, and three of them were taken above, which leaves 22 pictures.
    // Widening it at either end would swallow the profile drop-down at 131 only if that test were
    // moved below, but 157 would stop being a slider at once.
    if (In(i, 132, 156)) {
        return Family::kPicture;
    }
    // The gap at 229 matters: "APP_SpinBox_Sound_Channels" sits right before the volume sliders. A
    // single range from 157 to 234 would turn it into a slider.
    if (In(i, 157, 228) || In(i, 230, 234)) {
        return Family::kSlider;
    }
    // Picks up 229 from the gap in the slider ranges together with the long run from 235 to 430,
    // most of it options and garage settings. The numbers in that run whose kind is kNone have
    // already left in the switch.
    if (i == 229 || In(i, 235, 430)) {
        return Family::kSpinBox;
    }
    // The names at 431 to 437 begin with "Zorv_TextInput_", so code that works on the table must
    // not assume that an entry starts with "APP_".
    if (In(i, 431, 437)) {
        return Family::kInput;
    }
    if (i == 438) {
        return Family::kToggle;
    }
    // Numbers that no range mentions end as text: 439 to 445, 459 to 472 and those from 478 up,
    // except where the kind was already unique. A type appended to the table therefore becomes a
    // text gizmo too, whatever its name says, until it gets a range of its own or a builder that
    // claims it.
    return Family::kText;
}

} // namespace

// Returns the table's own string, which lasts as long as the program and must not be freed. An
// index outside the table gives null, so the -1 for an unknown name can be passed in directly.
// Types that are not built still have a name: 29 gives "APP_Unique_SelBox_ProfileInfoBox".
const char* AppGizmoTypeName(int index) {
    return index >= 0 && index < kAppTypeCount ? kTypeNames[index] : nullptr;
}

// Walks the table from the start and returns the first match, so a miss costs a comparison with
// every entry. "app_slider_replay_position" gives 234. Finding a name does not mean that the type
// has a gizmo: the name at 380 is found, yet its kind is kNone.
int FindAppGizmoType(const char* typeName) {
    // strcasecmp must not be given a null pointer, so that case has to leave before the loop. An
    // empty name is answered here as well, without a walk through the table.
    if (typeName == nullptr || typeName[0] == '\0') {
        return -1;
    }
    for (int i = 0; i < kAppTypeCount; ++i) {
        // Whole names are compared, which matters because some begin with others:
        // "APP_Button_AddProfile" at 50 is also the start of the name at 51 and must not match it.
        // Ignoring case means that the entry at 270, which is written "App_", is also found when
        // asked for with "APP_".
        if (strcasecmp(typeName, kTypeNames[i]) == 0) {
            return i;
        }
    }
    // -1 can never be a position in the table. AppGizmoTypeName turns it into null, AppGizmoKindOf
    // into kNone, and AppTypeIndexOf uses the same value for a gizmo without an index.
    return -1;
}

// Sorts an index into one of three kinds, by number alone. It is also the bounds check for
// FamilyOf and UniqueFamily: an answer of kUnique or kNew proves that the index lies inside the
// table.
AppGizmoKind AppGizmoKindOf(int index) {
    // This test has to come first. 29 lies inside the unique range 1 to 45 below, and the other
    // listed numbers would fall through to kNew. Indices below 0 or from kAppTypeCount up are
    // caught in the same condition, so the tests after it deal with valid positions only.
    if (index == 29 || index == 280 || index == 282 || In(index, 288, 293) || index == 380 || index < 0 ||
        index >= kAppTypeCount) {
        return AppGizmoKind::kNone;
    }
    // The range starts at 1, so 0 is not unique and goes on to become the animation. The second
    // condition adds one index by its constant; UniqueFamily tests the same constant before it
    // touches the name, so a change to one of the two places has to be matched in the other.
    if (In(index, 1, 45) || index == kAppLastUniqueIndex) {
        return AppGizmoKind::kUnique;
    }
    // Holds for 0 and for numbers from 46 up that were not taken above. A type appended to the
    // table falls in here without a change to this function once kAppTypeCount includes it.
    return AppGizmoKind::kNew;
}

// The calls form a chain: null from a builder is taken to mean that the index is not its own, and
// the first gizmo ends the search. If two builders would accept the same index, the earlier one
// decides, so changing the order can change which class is built. Null from the whole function
// means that the type has no gizmo. Objects created with new here are returned as raw pointers,
// and nothing in this function keeps or frees them.
Gizmo* BuildAppGizmo(int index) {
    // This class is asked through a separate test and not through a null result, so its
    // constructor runs only for indices it says it handles. Being first, it also keeps those
    // indices away from all the builders below.
    if (SessionFlowButton::Handles(index)) {
        return new SessionFlowButton(index);
    }
    // The index is passed on unchecked. The kind is looked at only in the switch at the end, so
    // the builders also receive -1, numbers past the table and types of kind kNone.
    // BuildAppGizmo(-1) gives null only if each of them declines it.
    if (Gizmo* gizmo = BuildSelectionGizmo(index); gizmo != nullptr) {
        return gizmo;
    }
    // A builder that returned null for an index of its own would look just like one that declined
    // it: the search would go on and could end in a plain generic gizmo instead of a visible
    // failure. Keep that in mind when a gizmo appears but lacks its special behaviour.
    if (Gizmo* gizmo = BuildWeekendGizmo(index); gizmo != nullptr) {
        return gizmo;
    }
    if (Gizmo* gizmo = BuildOptionsGizmo(index); gizmo != nullptr) {
        return gizmo;
    }
    if (Gizmo* gizmo = BuildControlsGizmo(index); gizmo != nullptr) {
        return gizmo;
    }
    if (Gizmo* gizmo = BuildSliderGizmo(index); gizmo != nullptr) {
        return gizmo;
    }
    if (Gizmo* gizmo = BuildCreditsGizmo(index); gizmo != nullptr) {
        return gizmo;
    }
    if (Gizmo* gizmo = BuildLobbyGizmo(index); gizmo != nullptr) {
        return gizmo;
    }
    if (Gizmo* gizmo = BuildMultiplayerGizmo(index); gizmo != nullptr) {
        return gizmo;
    }
    if (Gizmo* gizmo = BuildReplayGizmo(index); gizmo != nullptr) {
        return gizmo;
    }
    if (Gizmo* gizmo = BuildGarageGizmo(index); gizmo != nullptr) {
        return gizmo;
    }
    if (Gizmo* gizmo = BuildChampionshipGizmo(index); gizmo != nullptr) {
        return gizmo;
    }
    if (Gizmo* gizmo = BuildCareerStatsGizmo(index); gizmo != nullptr) {
        return gizmo;
    }
    if (Gizmo* gizmo = BuildTrackPictureGizmo(index); gizmo != nullptr) {
        return gizmo;
    }
    if (Gizmo* gizmo = BuildChartPictureGizmo(index); gizmo != nullptr) {
        return gizmo;
    }
    if (Gizmo* gizmo = BuildThemePictureGizmo(index); gizmo != nullptr) {
        return gizmo;
    }
    if (Gizmo* gizmo = BuildGameFlagGizmo(index); gizmo != nullptr) {
        return gizmo;
    }
    if (Gizmo* gizmo = BuildTextValueGizmo(index); gizmo != nullptr) {
        return gizmo;
    }
    // The last of the builders. A call for a further one has to stand before the switch, which
    // returns for every family and would leave it unreachable.
    if (Gizmo* gizmo = BuildPlayerNoticeGizmo(index); gizmo != nullptr) {
        return gizmo;
    }
    // Only indices that nobody claimed arrive here. For example, 176 would be kNew, fall within
    // 157 to 228 and so be of family kSlider, which makes it a Catalogued<SliderGizmo> carrying
    // 176.
    switch (FamilyOf(index)) {
    case Family::kNone:
        // Applies to the ten types of kind kNone, which are 29, 280, 282, 288 to 293 and 380, and
        // to numbers outside the table. Callers have to be ready for null.
        return nullptr;
    case Family::kAnimation:
        // With nothing after the index, the argument pack is empty and the generic class is built
        // by its constructor without arguments. The same holds for the other cases that pass the
        // index alone.
        return new Catalogued<AnimationGizmo>(index);
    case Family::kButton:
        return new Catalogued<ButtonGizmo>(index, false, false);
    case Family::kToggle:
        return new Catalogued<ToggleButtonGizmo>(index);
    case Family::kPicture:
        return new Catalogued<PictureGizmo>(index);
    case Family::kMovie:
        return new Catalogued<BinkAnimationGizmo>(index);
    case Family::kObject3D:
        return new Catalogued<Object3DGizmo>(index);
    case Family::kSelectBox:
        return new Catalogued<SelectBoxGizmo>(index);
    case Family::kScrollBox:
        return new Catalogued<ScrollBoxGizmo>(index);
    case Family::kSpinBox:
        // The index stops at Catalogued and only the 0 goes on to SpinBoxGizmo. Leaving out the
        // index would still look plausible, but the 0 would then be taken as the catalogue number.
        return new Catalogued<SpinBoxGizmo>(index, 0);
    case Family::kDropDownSpinBox:
        return new Catalogued<DropDownMenuSpinBoxGizmo>(index);
    case Family::kSlider:
        return new Catalogued<SliderGizmo>(index);
    case Family::kCheckBox:
        return new Catalogued<CheckBoxGizmo>(index);
    case Family::kText:
        // After the index, TextGizmo receives left alignment, -1 and true, in that order. The
        // unique Display types and the leftover numbers from the end of FamilyOf share these
        // values; a type that needs others has to be claimed by a builder above.
        return new Catalogued<TextGizmo>(index, TextGizmo::kAlignLeft, -1, true);
    case Family::kInput:
        // The two nullptr arguments cannot be shortened to 0. They pass through the forwarding
        // constructor, where a literal 0 would arrive as an int, and an int does not convert to a
        // pointer.
        return new Catalogued<InputBoxGizmo>(index, nullptr, nullptr, 0, false, InputBoxGizmo::kModeAny,
                                             false);
    }
    // Each named Family value returns inside the switch, so none of them gets this far; the line
    // gives the function a result on every path. As the switch has no default, a compiler that
    // checks enum switches can point out a newly added family without a case.
    return nullptr;
}

// Reads back the index a gizmo was built for, the reverse of BuildAppGizmo. It works for any gizmo
// whose class also derives from AppCatalogued, as the generic ones do through Catalogued; others
// give -1, so a result of -1 does not mean that the gizmo is invalid.
int AppTypeIndexOf(const Gizmo* gizmo) {
    // Catalogued has the gizmo class and AppCatalogued as separate bases, so the way from one to
    // the other has to be found at run time from the real type of the object. A null gizmo yields
    // null here and needs no test of its own. If a class inherited AppCatalogued twice, the cast
    // would be ambiguous and also yield null.
    const auto* catalogued = dynamic_cast<const AppCatalogued*>(gizmo);
    // The null test has to come before typeIndex is read, since the cast gives null both for a
    // null gizmo and for one without a catalogue index.
    return catalogued != nullptr ? catalogued->typeIndex : -1;
}

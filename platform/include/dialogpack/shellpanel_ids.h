// Resource ids of "dialogpack" that shellpanel uses: its property pages
// (template, wide layout, controls, title and texts) and the status-bar data
// icons. The version page's ids are in shared_ids.h.
//
// The pages that are laid out again after a wide template carry the same
// controls in both layouts, and the texts that no page sets at run time are the
// template's own, the same in both.
#pragma once

#include "dialogpack/shared_ids.h"

namespace dialogpack::shellpanel {

using namespace ::dialogpack::shared;

// ---- Data page.
inline constexpr WORD kDlgData = 102;
inline constexpr WORD kDlgDataWide = 126;
inline constexpr WORD kCtlProvisionButton = 905;  // push button
inline constexpr WORD kCtlProvisionText = 906;    // text
inline constexpr WORD kCtlRepairButton = 907;     // push button
inline constexpr WORD kCtlRepairText = 908;       // text
inline constexpr WORD kStrDataTitle = 1371;
inline constexpr WORD kStrProvisionButton = 1223;
inline constexpr WORD kStrProvisionText = 1219;      // followed by kStrPelorusNote
inline constexpr WORD kStrPelorusNote = 1216;
inline constexpr WORD kStrRepairText = 1215;         // followed by the carrier's note
inline constexpr WORD kStrRepairNoteBrindle = 1217;
inline constexpr WORD kStrRepairNoteGeneric = 1218;
inline constexpr WORD kStrRepairButton = 1226;       // also the repair questions' caption
inline constexpr WORD kStrRepairAskBrindle = 1227;
inline constexpr WORD kStrRepairAskPelorus = 1228;
inline constexpr WORD kStrRepairAskGeneric = 1229;
inline constexpr WORD kStrRepairDone = 1230;

// ---- Location page.
inline constexpr WORD kDlgLocation = 103;
inline constexpr WORD kDlgLocationWide = 104;
inline constexpr WORD kCtlLocationInfo = 909;     // text
inline constexpr WORD kCtlLocationOn = 910;       // radio button
inline constexpr WORD kCtlLocationE911 = 911;     // radio button: emergency calls only
inline constexpr WORD kCtlLocationLabel = 912;    // label
inline constexpr WORD kStrLocationTitle = 1308;
inline constexpr WORD kStrLocationOn = 1195;
inline constexpr WORD kStrLocationE911 = 1196;
inline constexpr WORD kStrLocationLabel = 1197;
inline constexpr WORD kStrLocationInfoPelorus = 1198;
inline constexpr WORD kStrLocationInfoGeneric = 1199;
inline constexpr WORD kStrLocationOnCaption = 1231;
inline constexpr WORD kStrLocationOnGeneric = 1232;
inline constexpr WORD kStrLocationOnPelorus = 1233;
inline constexpr WORD kStrLocationE911Caption = 1234;
inline constexpr WORD kStrLocationE911Text = 1235;

// ---- System page.
inline constexpr WORD kDlgSystem = 105;
inline constexpr WORD kDlgSystemWide = 106;
inline constexpr WORD kCtlPrivacyEnhanced = 913;  // radio button (privacy mode 2)
inline constexpr WORD kCtlPrivacyStandard = 914;  // radio button (privacy mode 1)
inline constexpr WORD kCtlRoam1 = 915;            // radio button
inline constexpr WORD kCtlRoam2 = 916;            // radio button
inline constexpr WORD kCtlRoam3 = 917;            // radio button
inline constexpr WORD kCtlRoam4 = 918;            // radio button
inline constexpr WORD kCtlPrivacyLabel = 919;     // label
inline constexpr WORD kCtlRoamLabel = 920;        // label
inline constexpr WORD kCtlCallGuard = 921;        // check box
inline constexpr WORD kCtlAutoTime = 922;         // check box
inline constexpr WORD kStrSystemTitle = 1370;
inline constexpr WORD kStrRoamLabel = 1200;
inline constexpr WORD kStrRoamLabelPelorus = 1201;
inline constexpr WORD kStrPrivacyLabel = 1202;
inline constexpr WORD kStrPrivacyEnhanced = 1211;
inline constexpr WORD kStrPrivacyStandard = 1212;
inline constexpr WORD kStrCallGuard = 1213;

// ---- R-UIM PIN page (laid out again after kDlgVersionInfoWide or
// kDlgVersionInfo).
inline constexpr WORD kDlgRuimPin = 4192;
inline constexpr WORD kCtlPinAction = 607;        // push button
inline constexpr WORD kCtlPinInstruction = 745;   // text
inline constexpr WORD kCtlPinEntry = 9002;        // password edit (PIN or PUK)
inline constexpr WORD kCtlPinNewEntry = 9003;     // password edit (new PIN)
inline constexpr WORD kCtlPinState = 9004;        // text
inline constexpr WORD kCtlPinEntryLabel = 9005;   // label
inline constexpr WORD kCtlPinNewEntryLabel = 9006;// label
inline constexpr WORD kCtlPinChange = 9007;       // push button
inline constexpr WORD kStrRuimPinTitle = 4193;

// ---- R-UIM call-control page.
inline constexpr WORD kDlgRuimCallControl = 4198;
inline constexpr WORD kCtlForwardAll = 9002;          // edit
inline constexpr WORD kCtlForwardBusy = 9003;         // edit
inline constexpr WORD kCtlForwardNoAnswer = 9004;     // edit
inline constexpr WORD kCtlForwardUnreachable = 9005;  // edit
inline constexpr WORD kCtlForwardAllSet = 9024;       // push buttons 9024 to 9034
inline constexpr WORD kCtlForwardAllCancel = 9025;
inline constexpr WORD kCtlForwardBusySet = 9026;
inline constexpr WORD kCtlForwardBusyCancel = 9027;
inline constexpr WORD kCtlForwardNoAnswerSet = 9028;
inline constexpr WORD kCtlForwardNoAnswerCancel = 9029;
inline constexpr WORD kCtlForwardUnreachableSet = 9030;
inline constexpr WORD kCtlForwardUnreachableCancel = 9031;
inline constexpr WORD kCtlFixedCode1 = 9032;
inline constexpr WORD kCtlFixedCode2 = 9033;
inline constexpr WORD kCtlFixedCode3 = 9034;
inline constexpr WORD kStrRuimCallControlTitle = 4197;

// ---- Roaming option page.
inline constexpr WORD kDlgRoamingOption = 4200;
inline constexpr WORD kCtlRoamOption0 = 9035;  // radio button (roaming value 0)
inline constexpr WORD kCtlRoamOption1 = 9036;  // radio button (roaming value 1)
inline constexpr WORD kCtlRoamGuard = 9037;    // check box
inline constexpr WORD kStrRoamingOptionTitle = 4199;

// ---- Status-bar data icons.
inline constexpr WORD kIconDataDormant = 405;
inline constexpr WORD kIconDataRevA = 406;

}  // namespace dialogpack::shellpanel

// Resource ids of "dialogpack" that linkwarden uses: its main window's class,
// title and icon, the Mobile-IP error and USSD dialogs with their menu bars,
// the notification texts and icon, and its message-box texts.
#pragma once

#include "dialogpack/shared_ids.h"

namespace dialogpack::linkwarden {

using namespace ::dialogpack::shared;

// ---- Main window.
inline constexpr WORD kStrMainClass = 1034;  // window class name
inline constexpr WORD kStrMainTitle = 1038;
inline constexpr WORD kIconMain = 401;       // class icon

// ---- Mobile-IP error dialog: created from kDlgMipError, laid out again after
// the wide or the tall layout; all three carry the same controls.
inline constexpr WORD kDlgMipError = 64;
inline constexpr WORD kDlgMipErrorWide = 115;
inline constexpr WORD kDlgMipErrorTall = 125;
inline constexpr WORD kCtlMipMessage = 902;      // read-only multi-line edit
inline constexpr WORD kCtlMipErrorNumber = 904;  // read-only edit
inline constexpr WORD kBarMipActivate = 607;     // kCmdMipActivate, kCmdMipClose
inline constexpr WORD kBarMipClose = 608;        // kCmdMipClose
inline constexpr WORD kCmdMipClose = 303;
inline constexpr WORD kCmdMipActivate = 895;     // client-initiated provisioning
// Messages, by Mobile-IP error code.
inline constexpr WORD kStrMipAgentAgain = 1024;       // 80-82, 88 repeated
inline constexpr WORD kStrMipAuthentication = 1025;   // 64, 65, 128, 129
inline constexpr WORD kStrMipRefused = 1026;          // 136
inline constexpr WORD kStrMipUnavailable = 1027;      // 66, 68, 100, 101, 130, 132, 140, 141
inline constexpr WORD kStrMipAddress = 1028;          // 97-99
inline constexpr WORD kStrMipAddressAgain = 1029;     // 97-99 repeated
inline constexpr WORD kStrMipRejected = 1030;         // 70-74, 76, 79, 104-106, 134, 135, 137, 139
inline constexpr WORD kStrMipUnreachable = 1031;      // 75, 96, 138
inline constexpr WORD kStrMipUnreachableAgain = 1032; // 75, 96, 138 repeated
inline constexpr WORD kStrMipNotActivated = 1033;     // 1012
inline constexpr WORD kStrMipCredentials = 1039;      // 67
inline constexpr WORD kStrMipCredentialsAgain = 1040; // 67 repeated
inline constexpr WORD kStrMipBusy = 1041;             // 133
inline constexpr WORD kStrMipTimeout = 1042;          // 131
inline constexpr WORD kStrMipTimeoutAgain = 1043;     // 131 repeated
inline constexpr WORD kStrMipNotProvisioned = 1044;   // 69
inline constexpr WORD kStrMipAgent = 1045;            // 80-82, 88

// ---- USSD dialog: created from kDlgUssd, laid out again after the wide or
// the normal layout.
inline constexpr WORD kDlgUssd = 4194;
inline constexpr WORD kDlgUssdWide = 4195;
inline constexpr WORD kCtlUssdText = 9005;   // read-only multi-line edit
inline constexpr WORD kCtlUssdReply = 9006;  // edit
inline constexpr WORD kBarUssd = 614;        // soft key 0 kCmdUssdClose, soft key 1 kCmdUssdSend
inline constexpr WORD kCmdUssdClose = 318;
inline constexpr WORD kCmdUssdSend = 319;
// Messages, by USSD status (0xFFFF: kStrError).
inline constexpr WORD kStrUssdDone = 1453;          // 1
inline constexpr WORD kStrUssdMore = 1454;          // 2: more input wanted
inline constexpr WORD kStrUssdTerminated = 1455;    // 3
inline constexpr WORD kStrUssdOtherClient = 1456;   // 4
inline constexpr WORD kStrUssdNotSupported = 1457;  // 5
inline constexpr WORD kStrUssdTimeout = 1458;       // 6
inline constexpr WORD kStrUssdUnknown = 1459;       // any other status
inline constexpr WORD kStrUssdStatus = 959;         // 7: followed by the status's high half

// ---- Shell notifications.
inline constexpr WORD kIconEmergency = 402;              // 16 x 16
inline constexpr WORD kStrEmergencyTitle = 1015;
inline constexpr WORD kStrEmergencyModeBody = 1016;      // then the number, then kStrEmergencyModeEnd
inline constexpr WORD kStrEmergencyModeEnd = 1017;
inline constexpr WORD kStrEmergencyCallEnded = 1014;     // then the number, then kStrEmergencyEndsSoon
inline constexpr WORD kStrEmergencyEndsSoon = 1018;
inline constexpr WORD kStrCallEndTitle = 1008;
inline constexpr WORD kStrCallEndNoService = 1009;       // disconnect code 4101
inline constexpr WORD kStrCallEndNetworkBusy = 1010;     // 4102
inline constexpr WORD kStrCallEndUnreachable = 1011;     // 4103
inline constexpr WORD kStrCallEndRejected = 1012;        // 4
inline constexpr WORD kStrCallEndBusy = 1013;            // 4114, 4119
inline constexpr WORD kStrWpsTitle = 1443;
inline constexpr WORD kStrWpsBody = 1444;

// ---- Message boxes.
inline constexpr WORD kStrProvisioningCaption = 1006;
inline constexpr WORD kStrProvisioningIncomplete = 1007;
inline constexpr WORD kStrSlotPromptCaption = 1019;
inline constexpr WORD kStrSlotPromptPelorus = 1020;  // carrier index 1
inline constexpr WORD kStrSlotPromptGeneric = 1021;  // carrier index 0
inline constexpr WORD kStrRestartCaption = 1022;
inline constexpr WORD kStrRestartText = 1023;

}  // namespace dialogpack::linkwarden

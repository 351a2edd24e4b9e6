// Resource ids of the resource library "dialogpack" that more than one program
// uses. The ids are the contract between the programs and the library: a
// program names a resource only through these constants and the ones of its
// own header (linkwarden_ids.h, handsetkit_ids.h, shellpanel_ids.h), and the
// library builds every resource from the same constants.
//
// Naming: kDlg templates, kCtl controls, kBar menu bars, kCmd menu-bar
// commands, kStr strings, kIcon icons, kBmp bitmaps.
#pragma once

#include "wintypes.h"

namespace dialogpack::shared {

// ---- Version information page: a property page of shellpanel's settings and
// a modal page of handsetkit. Its procedure relays it out after the wide or
// the normal layout; both carry the same single control.
inline constexpr WORD kDlgVersionInfo = 91;      // normal layout
inline constexpr WORD kDlgVersionInfoWide = 90;  // wide layout
inline constexpr WORD kCtlVersionList = 821;     // list view, report mode, single selection
inline constexpr WORD kStrVersionTitle = 1070;
// Row labels of the version list.
inline constexpr WORD kStrVersionDriver = 1051;
inline constexpr WORD kStrVersionFirmware = 1052;
inline constexpr WORD kStrVersionHardware = 1053;
inline constexpr WORD kStrVersionPrl = 1054;
inline constexpr WORD kStrVersionEri = 1055;
inline constexpr WORD kStrVersionBoot = 1056;
inline constexpr WORD kStrVersionEsn = 1057;
inline constexpr WORD kStrVersionSdk = 1372;
inline constexpr WORD kStrVersionUsbDriver = 1373;
inline constexpr WORD kStrVersionImei = 1445;
inline constexpr WORD kStrVersionImsi = 1446;
inline constexpr WORD kStrVersionMeid = 1447;
inline constexpr WORD kStrVersionBoardLibrary = 2011;
inline constexpr WORD kStrVersionPri = 3000;

// The "Done" command of handsetkit's pages, which the version page also
// answers when it runs as a modal dialog.
inline constexpr WORD kCmdDone = 701;

// ---- Roaming-mode texts of both System pages (handsetkit's list entries,
// shellpanel's radio buttons).
inline constexpr WORD kStrRoamAutomatic = 1203;          // generic and Brindle: mode 16 (Brindle) or 2
inline constexpr WORD kStrRoamHomeOnly = 1204;           // generic and Brindle: mode 1
inline constexpr WORD kStrRoamAutomaticPelorus = 1205;   // Pelorus: any mode but 1 and 17
inline constexpr WORD kStrRoamHomeOnlyPelorus = 1206;    // Pelorus: mode 1
inline constexpr WORD kStrRoamAffiliatedPelorus = 1439;  // Pelorus: mode 17

// ---- "Error": linkwarden's USSD status 0xFFFF and handsetkit's call state 6.
inline constexpr WORD kStrError = 1149;

}  // namespace dialogpack::shared

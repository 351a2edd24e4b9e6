// Resource and control ids of the test module "DialogTestPack".
#pragma once

#include "commctrl.h"
#include "windows.h"

// Gives the test module and the code that loads it one set of numbers for resources, controls and
// commands. Ids have to be unique only within their kind, so kStringPage and kIdLabel can both be
// 1001. The constants are inline, so several source files can include the header.
inline constexpr WORD kDialogAll = 100;
inline constexpr WORD kDialogSmall = 101;
inline constexpr WORD kDialogPage1 = 110;
inline constexpr WORD kDialogPage2 = 111;
inline constexpr WORD kDialogPortrait = 120;
inline constexpr WORD kDialogWide = 121;
inline constexpr WORD kDialogTwoStatics = 122;
inline constexpr WORD kDialogTwoStaticsWide = 123;
inline constexpr WORD kDialogBroken = 124;
inline constexpr WORD kMenuMain = 200;
inline constexpr WORD kMenuBarMain = 300;
inline constexpr WORD kMenuBarDone = 301;
inline constexpr WORD kIconApp = 401;
inline constexpr WORD kIconOther = 402;
inline constexpr WORD kBitmapLogo = 501;
inline constexpr WORD kAccelMain = 2;
inline constexpr WORD kStringTitle = 1000;
inline constexpr WORD kStringPage = 1001;

// Control ids need to be unique only within one dialog; kIdEdit, for instance, serves three of the
// templates.
inline constexpr WORD kIdLabel = 1001;
inline constexpr WORD kIdIcon = 1002;
inline constexpr WORD kIdBitmap = 1003;
inline constexpr WORD kIdEdit = 1004;
inline constexpr WORD kIdReadOnly = 1005;
inline constexpr WORD kIdCheck = 1006;
inline constexpr WORD kIdRadio1 = 1007;
inline constexpr WORD kIdRadio2 = 1008;
inline constexpr WORD kIdGroup = 1009;
inline constexpr WORD kIdList = 1010;
inline constexpr WORD kIdCombo = 1011;
inline constexpr WORD kIdListView = 1012;
inline constexpr WORD kIdProgress = 1013;
inline constexpr WORD kIdTab = 1014;

// Used by both the portrait and the wide dialog: an equal id is what marks two controls as the
// same one in the two layouts.
inline constexpr WORD kRelayLabel = 2001;
inline constexpr WORD kRelayIcon = 2002;
inline constexpr WORD kRelayBitmap = 2003;
inline constexpr WORD kRelayList = 2004;
inline constexpr WORD kRelayCombo = 2005;
inline constexpr WORD kRelayButton = 2006;
inline constexpr WORD kRelayEdit = 2007;

// Menu items, soft keys and accelerators share these, so kCmdSelect arrives the same from all
// three. WM_COMMAND also carries control ids, so keep these values apart from the control ids
// above and from IDOK and IDCANCEL.
inline constexpr WORD kCmdSelect = 302;
inline constexpr WORD kCmdExit = 303;
inline constexpr WORD kCmdDone = 304;
inline constexpr WORD kCmdMenu = 305;
inline constexpr WORD kCmdSave = 306;
inline constexpr WORD kCmdGreyed = 307;

// Resource ids of "dialogpack" that handsetkit uses: the main window, the SPC
// dialog and every service page (template, controls, menu bar, commands,
// title and texts). The version page's ids are in shared_ids.h.
//
// Control kinds are the contract too: a "combo box" is a drop-down list
// (CB_ messages), a "list view" a report-mode list view, an "edit" takes
// EM_ messages; a "label" or "text" is a static.
#pragma once

#include "dialogpack/shared_ids.h"

namespace dialogpack::handsetkit {

using namespace ::dialogpack::shared;

// ---- Main window and the commands that several pages share.
inline constexpr WORD kStrMainClass = 1296;  // window class name
inline constexpr WORD kStrMainTitle = 1297;  // also the Advanced page's title
inline constexpr WORD kBarMain = 209;        // kCmdSelect, kCmdExit
inline constexpr WORD kCmdSelect = 302;
inline constexpr WORD kCmdExit = 303;        // ends the program
inline constexpr WORD kCmdSave = 771;        // save, apply or select on the page that has it
// The key that opens a menu-bar popup (no command of its own).
inline constexpr WORD kCmdMenu = 305;
// kCmdDone and one more: the SPC dialog and most list-style pages.
inline constexpr WORD kBarDone = 210;        // kCmdDone, kCmdExit
// The list-mode and the direct bar of the pages that have both.
inline constexpr WORD kBarListPage = 603;    // kCmdDone; popup: kCmdSave, kCmdRefresh, kCmdExit
inline constexpr WORD kBarDirectPage = 604;  // kCmdExit; popup: kCmdSave, kCmdDone

// ---- SPC dialog.
inline constexpr WORD kDlgSpc = 62;
inline constexpr WORD kCtlSpcCode = 1036;  // password edit
inline constexpr WORD kStrSpcTitle = 1069;
inline constexpr WORD kStrSpcRefused = 1001;
inline constexpr WORD kStrSpcRefusedCaption = 1005;

// ---- A-key page.
inline constexpr WORD kDlgAuthKey = 121;
inline constexpr WORD kCtlAuthKey = 748;           // edit
inline constexpr WORD kCtlSecondValue = 749;       // edit
inline constexpr WORD kCtlAuthKeyLabel = 750;      // label
inline constexpr WORD kCtlSecondValueLabel = 751;  // label
inline constexpr WORD kBarAuthKeyPelorusList = 212;    // soft key kCmdSaveAuthKey; popup: kCmdDone, kCmdExit
inline constexpr WORD kBarAuthKeyPelorusDirect = 213;  // the same
inline constexpr WORD kBarAuthKeyDirect = 600;     // kCmdExit; popup kCmdAuthKeyMenu: save commands, kCmdDone
inline constexpr WORD kBarAuthKeyList = 601;       // kCmdDone; popup kCmdAuthKeyMenu: save commands, kCmdExit
inline constexpr WORD kCmdAuthKeyMenu = 304;       // the soft key whose popup holds the two saves
inline constexpr WORD kCmdSaveAuthKey = 308;
inline constexpr WORD kCmdSaveSecondValue = 309;
inline constexpr WORD kStrAuthKeyTitle = 1068;
inline constexpr WORD kStrAuthKeyLabel = 1073;
inline constexpr WORD kStrSecondValueLabel = 1074;
inline constexpr WORD kStrSecondValueRefused = 1049;
inline constexpr WORD kStrSecondValueCaption = 1050;

// ---- RTN page.
inline constexpr WORD kDlgRtn = 66;
inline constexpr WORD kCtlEsn = 841;          // read-only edit (RTN and MSL pages)
inline constexpr WORD kCtlMdn = 842;          // edit (read-only on the RTN page)
inline constexpr WORD kCtlMin = 843;          // edit (read-only on the RTN page)
inline constexpr WORD kCtlPrlVersion = 840;   // read-only edit
inline constexpr WORD kCtlRtnValueA = 834;    // read-only edit
inline constexpr WORD kCtlRtnValueB = 844;    // read-only edit
inline constexpr WORD kBarRtnDirect = 611;    // kCmdRtnReset, kCmdExit
inline constexpr WORD kBarRtnList = 612;      // kCmdRtnReset, kCmdDone
inline constexpr WORD kCmdRtnReset = 1037;

// ---- IOTA page (empty).
inline constexpr WORD kDlgIota = 97;
inline constexpr WORD kBarIota = 602;  // kCmdDone

// ---- Advanced page.
inline constexpr WORD kDlgAdvanced = 140;
inline constexpr WORD kCtlAdvancedF1 = 2015;      // text
inline constexpr WORD kCtlAdvancedF2 = 2017;      // text
inline constexpr WORD kCtlAdvancedF3 = 2019;      // text
inline constexpr WORD kCtlAdvancedF4 = 2021;      // text
inline constexpr WORD kCtlAdvancedF5 = 2023;      // text
inline constexpr WORD kCtlAdvancedF6 = 2025;      // text
inline constexpr WORD kCtlAdvancedF0 = 2027;      // text
inline constexpr WORD kCtlAdvancedStatus = 2030;  // text
inline constexpr WORD kCtlAdvancedSwitch = 9008;  // combo box
inline constexpr WORD kCmdRefresh = 2028;         // in kBarListPage
inline constexpr WORD kStrNoValue = 1449;
inline constexpr WORD kStrOn = 1380;
inline constexpr WORD kStrOff = 1381;

// ---- EV-DO page.
inline constexpr WORD kDlgEvdo = 83;
inline constexpr WORD kCtlEvdoList = 754;  // list view
inline constexpr WORD kStrEvdoTitle = 1252;
inline constexpr WORD kStrEvdoRssi = 1155;
inline constexpr WORD kStrEvdoChannel = 1156;
inline constexpr WORD kStrEvdoPilotPn = 1164;
inline constexpr WORD kStrEvdoEcIo = 1165;
inline constexpr WORD kStrEvdoUnset = 1167;
inline constexpr WORD kStrEvdoDrcValue = 1170;
inline constexpr WORD kStrEvdoDrcCover = 1171;
inline constexpr WORD kStrEvdoAnAaa = 1172;
inline constexpr WORD kStrEvdoUati = 1175;
inline constexpr WORD kStrEvdoUatiTail = 1176;
inline constexpr WORD kStrEvdoErrorRate = 2039;
inline constexpr WORD kStrEvdoSinr = 2040;
inline constexpr WORD kStrEvdoPilotStrength = 2041;
inline constexpr WORD kStrEvdoDominantPn = 2042;

// ---- Finger page.
inline constexpr WORD kDlgFinger = 98;
inline constexpr WORD kCtlFingerList = 740;  // list view (fingers)
inline constexpr WORD kCtlPilotList = 746;   // list view (pilots)
inline constexpr WORD kStrFingerTitle = 1246;
inline constexpr WORD kStrColumnPn = 1248;
inline constexpr WORD kStrColumnFingerValues = 1249;
inline constexpr WORD kStrColumnFingerRssi = 1250;
inline constexpr WORD kStrColumnPilotStrength = 1251;

// ---- CDMA network page.
inline constexpr WORD kDlgNetwork = 100;
inline constexpr WORD kCtlNetworkList = 744;  // list view
inline constexpr WORD kStrNetworkTitle = 1253;
inline constexpr WORD kStrNetChannel = 1312;
inline constexpr WORD kStrNetId1 = 1313;
inline constexpr WORD kStrNetId2 = 1314;
inline constexpr WORD kStrNetRssi = 1315;
inline constexpr WORD kStrNetEcIo = 1316;
inline constexpr WORD kStrNetRxPower = 1317;
inline constexpr WORD kStrNetTxPower = 1318;
inline constexpr WORD kStrNetDebugValue = 1320;
inline constexpr WORD kStrNetFer = 1322;
inline constexpr WORD kStrNetFerScale = 1323;
inline constexpr WORD kStrNetFerRate = 1324;
inline constexpr WORD kStrNetBand = 1329;
inline constexpr WORD kStrNetStatusByte = 1330;
inline constexpr WORD kStrNetBaseId = 1332;
inline constexpr WORD kStrNetBaseLatitude = 1333;
inline constexpr WORD kStrNetBaseLongitude = 1334;
inline constexpr WORD kStrNetReportedValue = 1336;
inline constexpr WORD kStrNetCallState = 1337;
inline constexpr WORD kStrNetCallType = 1338;
inline constexpr WORD kStrNetCodeA = 1339;
inline constexpr WORD kStrNetCodeB = 1341;
inline constexpr WORD kStrNetDominantPn = 1470;
inline constexpr WORD kStrNetProvisioning = 1471;
inline constexpr WORD kStrBandPcs = 1193;       // band flag 1
inline constexpr WORD kStrBandCellular = 1194;  // band flag 0
// Call states (network and loopback pages); state 6 is kStrError.
inline constexpr WORD kStrCallStateHeld = 2;
inline constexpr WORD kStrCallStateDialing = 1141;
inline constexpr WORD kStrCallStateActive = 1142;
inline constexpr WORD kStrCallStateIncoming = 1147;
inline constexpr WORD kStrCallStateEnded = 1148;
inline constexpr WORD kStrCallStateBusy = 1150;
inline constexpr WORD kStrCallStateUnknown = 1182;
// Call types (network and loopback pages).
inline constexpr WORD kStrCallTypeData = 1151;        // 2
inline constexpr WORD kStrCallTypeVoice = 1152;       // 1
inline constexpr WORD kStrCallTypeTest = 1153;        // 5
inline constexpr WORD kStrCallTypeFax = 1154;         // 3
inline constexpr WORD kStrCallType11 = 1183;
inline constexpr WORD kStrCallType4 = 1184;
inline constexpr WORD kStrCallType6 = 1185;
inline constexpr WORD kStrCallType7 = 1186;
inline constexpr WORD kStrCallType8 = 1187;
inline constexpr WORD kStrCallType9 = 1188;
inline constexpr WORD kStrCallType10 = 1189;
inline constexpr WORD kStrCallTypeVoiceData = 1190;   // 0x100
inline constexpr WORD kStrCallTypeVoiceData2 = 1191;  // 0x200
inline constexpr WORD kStrCallTypeVoiceData3 = 1192;  // 0x300

// ---- System page.
inline constexpr WORD kDlgSystem = 89;
inline constexpr WORD kCtlSysPref = 806;     // combo box
inline constexpr WORD kCtlHybrid = 807;      // combo box
inline constexpr WORD kCtlRoaming = 808;     // combo box
inline constexpr WORD kCtlCaiRevision = 809; // combo box
inline constexpr WORD kCtlSysNote = 812;     // text (disabled by the page)
inline constexpr WORD kBarSave = 211;        // kCmdDone, kCmdSaveModes (System and packet-data profile pages)
inline constexpr WORD kCmdSaveModes = 823;
inline constexpr WORD kStrSystemTitle = 1389;
inline constexpr WORD kStrSaving = 1083;     // also a Simple IP status
inline constexpr WORD kStrSaved = 1084;      // also a Simple IP status
inline constexpr WORD kStrSysPrefAutomatic = 1374;
inline constexpr WORD kStrSysPref1x = 1375;
inline constexpr WORD kStrSysPrefEvdo = 1376;
inline constexpr WORD kStrCaiRevision0 = 1382;  // to kStrCaiRevision0 + 6
inline constexpr WORD kStrCaiRevisionCount = 7;
inline constexpr WORD kStrRoamAffiliatedBrindle = 1209;  // Brindle: mode 2
inline constexpr WORD kStrRoamAnyBrindle = 1210;         // Brindle: mode 3

// ---- Vocoder page.
inline constexpr WORD kDlgVocoder = 85;
inline constexpr WORD kCtlVoiceLabel1 = 825;     // label
inline constexpr WORD kCtlVoicePrefEnable = 826; // check box
inline constexpr WORD kCtlVoiceLabel2 = 827;     // label
inline constexpr WORD kCtlVoiceLabel3 = 828;     // label
inline constexpr WORD kCtlVoiceOption1 = 829;    // combo box
inline constexpr WORD kCtlVoiceOption2 = 830;    // combo box
inline constexpr WORD kCtlVoiceOption3 = 831;    // combo box
inline constexpr WORD kCtlVocoderNote = 832;     // text
inline constexpr WORD kStrVocoderTitle = 1099;
inline constexpr WORD kStrVocoderNote = 1098;
inline constexpr WORD kStrVoicePrefEnable = 1136;
inline constexpr WORD kStrVoiceLabel1 = 1101;
inline constexpr WORD kStrVoiceLabel2 = 1102;
inline constexpr WORD kStrVoiceLabel3 = 1103;
// Service-option names, in the order of the page's table.
inline constexpr WORD kStrSo0000 = 2031;
inline constexpr WORD kStrSo0001 = 2032;
inline constexpr WORD kStrSo0003 = 1100;
inline constexpr WORD kStrSo0011 = 2033;
inline constexpr WORD kStrSo0038 = 2034;
inline constexpr WORD kStrSo0044 = 2035;
inline constexpr WORD kStrSo0046 = 2036;
inline constexpr WORD kStrSo8000 = 1135;
inline constexpr WORD kStrSo8001 = 2037;
inline constexpr WORD kStrSo8023 = 2038;

// ---- GSM pages (2G, 3G, 3G item, band): one template, laid out again after
// the wide or the normal layout.
inline constexpr WORD kDlgGsm = 4190;
inline constexpr WORD kDlgGsmWide = 4191;
inline constexpr WORD kCtlGsmText = 9000;  // read-only multi-line edit
inline constexpr WORD kBarGsm3G = 214;     // kCmdGsmOpenItem; popup: kCmdGsmClose, kCmdExit
inline constexpr WORD kCmdGsmOpenItem = 316;
inline constexpr WORD kCmdGsmClose = 317;
inline constexpr WORD kStrGsm2GTitle = 2012;
inline constexpr WORD kStrGsm3GTitle = 2013;
inline constexpr WORD kStrGsmItemTitle = 2014;  // followed by the item number
inline constexpr WORD kStrGsmBandTitle = 2015;

// ---- GPS data page.
inline constexpr WORD kDlgGpsData = 132;
inline constexpr WORD kCtlFixMode = 929;         // combo box (GPS data and settings pages)
inline constexpr WORD kCtlSessionValue1 = 933;   // edit
inline constexpr WORD kCtlSessionValue2 = 935;   // edit
inline constexpr WORD kCtlSessionCount = 937;    // edit
inline constexpr WORD kCtlSessionValue4 = 939;   // edit
inline constexpr WORD kCtlGpsState = 940;        // text
inline constexpr WORD kCtlGpsEndReason = 946;    // text
inline constexpr WORD kCtlGpsTime = 947;         // text
inline constexpr WORD kCtlGpsLatitude = 948;     // text
inline constexpr WORD kCtlGpsLongitude = 949;    // text
inline constexpr WORD kBarSession = 610;         // kCmdDone; popup: kCmdStart, kCmdStop (GPS data, pass-through in list mode)
inline constexpr WORD kCmdStart = 306;           // start the session or the mode
inline constexpr WORD kCmdStop = 307;            // end the session or the mode
inline constexpr WORD kStrGpsDataTitle = 1391;
inline constexpr WORD kStrFixMode1 = 1407;       // to kStrFixMode1 + 5
inline constexpr WORD kStrFixModeCount = 6;
inline constexpr WORD kStrGpsEndReason0 = 1413;  // the end reason's text is kStrGpsEndReason0 + reason
inline constexpr WORD kStrGpsEndReasonCount = 21;

// ---- GPS settings page.
inline constexpr WORD kDlgGpsSettings = 134;
inline constexpr WORD kCtlGpsOption1 = 952;      // combo box
inline constexpr WORD kCtlServerAddress = 956;   // edit
inline constexpr WORD kCtlGpsOption2 = 957;      // combo box
inline constexpr WORD kCtlGpsOption3 = 960;      // combo box
inline constexpr WORD kCtlGpsOption4 = 963;      // combo box
inline constexpr WORD kCtlServerPort = 991;      // edit
inline constexpr WORD kCtlGpsNumber = 2007;      // edit
inline constexpr WORD kCtlGpsFlag = 2009;        // check box
inline constexpr WORD kStrGpsSettingsTitle = 1392;
inline constexpr WORD kStrGpsOption1First = 1393;  // 4 entries
inline constexpr WORD kStrGpsOption2First = 1397;  // 2 entries
inline constexpr WORD kStrGpsOption3First = 1399;  // 3 entries
inline constexpr WORD kStrGpsOption4First = 1402;  // 4 entries

// ---- Bandwidth meter.
inline constexpr WORD kDlgBwMeter = 136;
inline constexpr WORD kCtlUpMaxSpeed = 970;         // combo box
inline constexpr WORD kCtlDownMaxSpeed = 967;       // combo box
inline constexpr WORD kCtlUpMaxLabel = 979;         // text
inline constexpr WORD kCtlDownMaxLabel = 978;       // text
inline constexpr WORD kCtlUpNowBar = 974;           // progress bar
inline constexpr WORD kCtlDownNowBar = 975;         // progress bar
inline constexpr WORD kCtlUpAvgBar = 973;           // progress bar
inline constexpr WORD kCtlDownAvgBar = 976;         // progress bar
inline constexpr WORD kCtlUpNow = 981;              // text
inline constexpr WORD kCtlDownNow = 982;            // text
inline constexpr WORD kCtlUpAvg = 977;              // text
inline constexpr WORD kCtlDownAvg = 985;            // text
inline constexpr WORD kCtlUpNowPeak = 992;          // text
inline constexpr WORD kCtlDownNowPeak = 983;        // text
inline constexpr WORD kCtlUpAvgPeak = 988;          // text
inline constexpr WORD kCtlDownAvgPeak = 993;        // text
inline constexpr WORD kCtlUpTotal = 989;            // text
inline constexpr WORD kCtlDownTotal = 990;          // text
inline constexpr WORD kStrBwMeterTitle = 1390;

// ---- Configuration page.
inline constexpr WORD kDlgConfig = 141;
inline constexpr WORD kCtlTechnologyLabel = 9010;   // label
inline constexpr WORD kCtlTechnology = 9011;        // read-only edit
inline constexpr WORD kCtlPrlLabel = 9012;          // label
inline constexpr WORD kCtlPrl = 9013;               // read-only edit
inline constexpr WORD kCtlChipsetLabel = 9014;      // label
inline constexpr WORD kCtlChipset = 9015;           // read-only edit
inline constexpr WORD kCtlAmssLabel = 9016;         // label
inline constexpr WORD kCtlAmss = 9017;              // read-only edit
inline constexpr WORD kCtlDeviceLabel = 9018;       // label
inline constexpr WORD kCtlDevice = 9019;            // read-only edit
inline constexpr WORD kCtlHardwareLabel = 9020;     // label
inline constexpr WORD kCtlHardware = 9021;          // read-only edit
inline constexpr WORD kCtlQlicLabel = 9022;         // label
inline constexpr WORD kCtlQlic = 9023;              // read-only edit

// ---- Browser and SIP pages (empty, kBarDone).
inline constexpr WORD kDlgBrowser = 87;
inline constexpr WORD kDlgSip = 72;

// ---- MSL page.
inline constexpr WORD kDlgMsl = 80;
inline constexpr WORD kCtlEsnLabel = 845;        // label
inline constexpr WORD kCtlMdnLabel = 846;        // label
inline constexpr WORD kCtlMinLabel = 847;        // label
inline constexpr WORD kCtlMcc = 890;             // edit
inline constexpr WORD kCtlMccLabel = 891;        // label
inline constexpr WORD kCtlMncLabel = 893;        // label
inline constexpr WORD kCtlMnc = 894;             // edit
inline constexpr WORD kCtlAccolcLabel = 896;     // label
inline constexpr WORD kCtlAccolc = 897;          // combo box
inline constexpr WORD kCtlSlotCycleLabel = 898;  // label
inline constexpr WORD kCtlSlotCycle = 899;       // combo box
inline constexpr WORD kCtlSidLabel = 900;        // label
inline constexpr WORD kCtlSid = 901;             // edit
inline constexpr WORD kCtlNid = 2005;            // edit
inline constexpr WORD kCtlNidLabel = 2006;       // label
inline constexpr WORD kStrMslTitle = 1088;
inline constexpr WORD kStrMslTitlePelorus = 1450;
inline constexpr WORD kStrEsnLabel = 1091;
inline constexpr WORD kStrMdnLabel = 1266;
inline constexpr WORD kStrSidLabel = 1267;
inline constexpr WORD kStrMccLabel = 1268;
inline constexpr WORD kStrMncLabel = 1269;
inline constexpr WORD kStrMinLabel = 1351;
inline constexpr WORD kStrMsidLabel = 1352;      // the MIN label on carrier index 1 and on the OTKSL page
inline constexpr WORD kStrAccolcLabel = 1089;
inline constexpr WORD kStrSlotCycleLabel = 1090;
inline constexpr WORD kStrNidLabel = 1437;

// ---- OTKSL page.
inline constexpr WORD kDlgOtksl = 78;
inline constexpr WORD kCtlOtkslMdn = 885;        // edit
inline constexpr WORD kCtlOtkslMin = 886;        // edit
inline constexpr WORD kCtlOtkslNote = 887;       // label
inline constexpr WORD kCtlOtkslMdnLabel = 888;   // label
inline constexpr WORD kCtlOtkslMinLabel = 889;   // label
inline constexpr WORD kStrOtkslTitle = 1071;
inline constexpr WORD kStrOtkslNote = 1348;

// ---- Loopback page.
inline constexpr WORD kDlgLoopback = 95;
inline constexpr WORD kCtlDialNumber = 801;       // edit
inline constexpr WORD kCtlTestOption = 803;       // combo box
inline constexpr WORD kCtlDialNumberLabel = 804;  // label
inline constexpr WORD kCtlTestOptionLabel = 805;  // label
inline constexpr WORD kCtlCallStatus = 1096;      // text
inline constexpr WORD kBarLoopbackConnect = 605;     // kCmdDial, kCmdDone
inline constexpr WORD kBarLoopbackDisconnect = 606;  // kCmdHangUp, kCmdDone
inline constexpr WORD kCmdDial = 802;
inline constexpr WORD kCmdHangUp = 1140;
inline constexpr WORD kStrLoopbackTitle = 1137;
inline constexpr WORD kStrDialNumberLabel = 1097;
inline constexpr WORD kStrTestOptionLabel = 1139;
inline constexpr WORD kStrTestOption1 = 1104;     // to kStrTestOption1 + 30, in the table's order
inline constexpr WORD kStrTestOptionCount = 31;
inline constexpr WORD kStrHangingUp = 1143;
inline constexpr WORD kStrDisconnected = 1144;
inline constexpr WORD kStrDialFailed = 1145;
inline constexpr WORD kStrDialing = 1146;

// ---- Pass-through page.
inline constexpr WORD kDlgPassThru = 74;
inline constexpr WORD kCtlPassThruPicture = 862;  // static showing a bitmap
inline constexpr WORD kCtlPassThruText = 863;     // text
inline constexpr WORD kCtlDmMode = 2000;          // check box: checked DM mode, clear PT mode
inline constexpr WORD kBarPassThruDirect = 609;   // kCmdExit; popup: kCmdStart, kCmdStop, kCmdDone
inline constexpr WORD kBmpPassThru = 504;
inline constexpr WORD kStrPassThruText = 1434;

// ---- Simple IP page.
inline constexpr WORD kDlgSimpleIp = 70;
inline constexpr WORD kCtlSipNai = 853;            // edit
inline constexpr WORD kCtlSipPasswordLabel = 854;  // label
inline constexpr WORD kCtlSipPreferenceLabel = 855;// label
inline constexpr WORD kCtlSipPassword = 856;       // password edit
inline constexpr WORD kCtlSipNaiLabel = 857;       // label
inline constexpr WORD kCtlMipPreference = 858;     // combo box
inline constexpr WORD kCtlSipHeading = 859;        // label
inline constexpr WORD kCtlSipStatus = 860;         // text
inline constexpr WORD kCtlSipStatusLabel = 861;    // label
inline constexpr WORD kStrSimpleIpTitle = 1067;
inline constexpr WORD kStrSipHeading = 1075;
inline constexpr WORD kStrSipStatusLabel = 1076;
inline constexpr WORD kStrSipPasswordLabel = 1077;
inline constexpr WORD kStrSipPreferenceLabel = 1078;
inline constexpr WORD kStrSipNaiLabel = 1079;
inline constexpr WORD kStrSipReading = 1080;
inline constexpr WORD kStrSipPreparing = 1081;
inline constexpr WORD kStrSipResetting = 1082;
inline constexpr WORD kStrSipNotSaved = 1085;      // 1083 and 1084: kStrSaving, kStrSaved

// ---- Packet-data profile page.
inline constexpr WORD kDlgUsername = 76;
inline constexpr WORD kCtlAaaSecret = 864;        // edit
inline constexpr WORD kCtlProfileNai = 865;       // edit
inline constexpr WORD kCtlProfileList = 868;      // combo box
inline constexpr WORD kCtlHaSecret = 872;         // edit
inline constexpr WORD kCtlParamB = 875;           // edit
inline constexpr WORD kCtlParamA = 876;           // edit
inline constexpr WORD kCtlProfileOption = 878;    // edit ("Yes" or "No")
inline constexpr WORD kCtlAddressC = 880;         // edit
inline constexpr WORD kCtlAddressB = 882;         // edit
inline constexpr WORD kCtlAddressA = 884;         // edit
inline constexpr WORD kCtlActiveProfile = 892;    // edit (made read-only by the page)
inline constexpr WORD kCtlHexView = 924;          // check box; its clicks are the command 924
inline constexpr WORD kCtlHdrPasswordLabel = 994; // label, hidden
inline constexpr WORD kCtlHdrPassword = 995;      // edit, hidden
inline constexpr WORD kCtlHdrNaiLabel = 996;      // label, hidden
inline constexpr WORD kCtlHdrNai = 997;           // edit, hidden

}  // namespace dialogpack::handsetkit

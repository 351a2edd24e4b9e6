// VekNotifyVariant: the modem notification record that modembridge hands to
// its one client callback (and that the board library builds for id 4).
//
// Layout: a 32-bit notification id, then one member of a union chosen by the
// id. Every member begins with its own 32-bit size in bytes, which counts the
// size word itself; the phonebook member (5328 bytes) is the largest, so the
// record is 5332 bytes. A record is zeroed whole before it is filled; bytes a
// member does not name stay 0. Offsets in the comments below are from the start
// of the record (the size word is at 4).
#pragma once

#include <cstddef>

#include <windows.h>

#include "vekorlorecords.h"

// ---- Notification ids
#define VEK_NOTIFY_AirServerChange 1
#define VEK_NOTIFY_BoardPower 4
#define VEK_NOTIFY_Power 5
#define VEK_NOTIFY_Rssi 103
#define VEK_NOTIFY_Reset 105
#define VEK_NOTIFY_RFInfo 114
#define VEK_NOTIFY_Device_Time 116
#define VEK_NOTIFY_SmsStatus 500
#define VEK_NOTIFY_SmsSendStatus 501
#define VEK_NOTIFY_SmsCB 502
#define VEK_NOTIFY_PDSMParamNotifyStatus 602
#define VEK_NOTIFY_RFInfo2 1000
#define VEK_NOTIFY_ServiceIndication 1002
#define VEK_NOTIFY_RoamingStatus 1003
#define VEK_NOTIFY_Ecio 1004
#define VEK_NOTIFY_CallByteCounter 1006
#define VEK_NOTIFY_CallConnecting 1007
#define VEK_NOTIFY_CallConnected 1008
#define VEK_NOTIFY_CallIncoming 1009
#define VEK_NOTIFY_CallCallerID 1010
#define VEK_NOTIFY_CallExtendedCallerID 1011
#define VEK_NOTIFY_CallDisconnected 1012
#define VEK_NOTIFY_CallNotificationStatus 1027
#define VEK_NOTIFY_CallDormant 1028
#define VEK_NOTIFY_CallPrivacy 1029
#define VEK_NOTIFY_E911Mode 1030
#define VEK_NOTIFY_OTASPState 1032
#define VEK_NOTIFY_PowerSaveEnter 1033
#define VEK_NOTIFY_PowerSaveExit 1034
#define VEK_NOTIFY_ExcessSPCFailure 1036
#define VEK_NOTIFY_Hdr_Rssi 1039
#define VEK_NOTIFY_Rssi_Ecio 1040
#define VEK_NOTIFY_Hdr_Roam_Status 1041
#define VEK_NOTIFY_Hdr_Srv_State 1042
#define VEK_NOTIFY_Hdr_Hybr_Pref 1043
#define VEK_NOTIFY_Hdr_PowerSave_Enter 1046
#define VEK_NOTIFY_Hdr_PowerSave_Exit 1047
#define VEK_NOTIFY_IOTA_Status 1062
#define VEK_NOTIFY_IOTA_WAPPush 1063
#define VEK_NOTIFY_ByteTotals 2012
#define VEK_NOTIFY_PhonebookReady 2013
#define VEK_NOTIFY_PhonebookEntry 2014
#define VEK_NOTIFY_EmergencyList 2015
#define VEK_NOTIFY_NetworkSelection 2016
#define VEK_NOTIFY_PlmnAvailable 2017
#define VEK_NOTIFY_PowerSave 2018
#define VEK_NOTIFY_NetworkScan 2019
#define VEK_NOTIFY_VoiceMessage 2020
#define VEK_NOTIFY_ServiceIcon 2027
#define VEK_NOTIFY_PktSessionCall 2029
#define VEK_NOTIFY_GsmSystemStatus 2032
#define VEK_NOTIFY_GsmProfile 2035
#define VEK_NOTIFY_OMADM_State 2269
#define VEK_NOTIFY_OMADM_NI_Alert 2270
#define VEK_NOTIFY_CallOnHold 2280
#define VEK_NOTIFY_USSD 2281
#define VEK_NOTIFY_COLP 2282
#define VEK_NOTIFY_FUMOInfo 2283
#define VEK_NOTIFY_OMAInfo 2284

// ---- Records of the C functions that the engine copies into its members.

// GSM/UMTS system status (VekGetGsmSystemStatus, notification 2032).
typedef struct {
  DWORD dwSize;             // 144
  DWORD dwOperatingState;   // 1 online, 2 otherwise
  DWORD dwServiceStatus;
  DWORD dwReserved1;
  DWORD dwServiceDomain;
  DWORD dwSystemType;
  DWORD dwBand;             // 255 unknown
  BYTE bRoaming;
  BYTE abPad1[3];
  DWORD dwPlmnMode;
  WCHAR wszCountry[4];
  WCHAR wszNetworkName[32];
  DWORD dwMCC;
  DWORD dwMNC;
  DWORD adwReserved2[2];
  DWORD dwCellId;           // the driver's cell id; the bridge leaves it 0
  DWORD dwChannel;
  DWORD dwReserved3;
  DWORD dwThreeDigitMnc;
  DWORD dwReserved4;
} VEK_STRUCT_GsmSystemStatus;
static_assert(sizeof(VEK_STRUCT_GsmSystemStatus) == 144, "GSM system status is 144 bytes");
static_assert(offsetof(VEK_STRUCT_GsmSystemStatus, bRoaming) == 28 &&
                  offsetof(VEK_STRUCT_GsmSystemStatus, wszCountry) == 36 &&
                  offsetof(VEK_STRUCT_GsmSystemStatus, wszNetworkName) == 44 &&
                  offsetof(VEK_STRUCT_GsmSystemStatus, dwMCC) == 108 &&
                  offsetof(VEK_STRUCT_GsmSystemStatus, dwCellId) == 124 &&
                  offsetof(VEK_STRUCT_GsmSystemStatus, dwChannel) == 128 &&
                  offsetof(VEK_STRUCT_GsmSystemStatus, dwThreeDigitMnc) == 136,
              "GSM system status fields");

// OMA-DM session state (VekGetOMADMSessionState, notification 2269).
typedef struct {
  DWORD dwSize;              // 32
  DWORD nState;              // 1 while a session runs
  DWORD nTimeValue;          // the module's 16-bit time value in the low half
  DWORD nType;               // 1 device configuration, 2 PRL update, 4 other
  DWORD nTypeGroup;
  DWORD dwReserved;
  DWORD nLastSessionResult;
  DWORD nModuleIdle;         // 1 when the module's state is 0
} VEK_STRUCT_OmadmSessionState;
static_assert(sizeof(VEK_STRUCT_OmadmSessionState) == 32, "OMA-DM session state is 32 bytes");

// Network-initiated OMA-DM alert (VekGetOMADMNIAlert, notification 2270).
typedef struct {
  DWORD dwSize;       // 20
  DWORD nAlertState;  // 2 once an alert was read
  DWORD dwReserved1;
  DWORD dwReserved2;
  DWORD nType;        // 1 device configuration, 2 PRL update, 0 other
} VEK_STRUCT_OmadmNIAlert;
static_assert(sizeof(VEK_STRUCT_OmadmNIAlert) == 20, "OMA-DM alert is 20 bytes");

// ---- Members of the union. Field comments give the record offset.

typedef struct {  // 1: air-server change
  DWORD dwSize;                // 4: 32
  DWORD adwReserved[5];        // 8
  BYTE bInsert;                // 28: 0 removed, 1 present
  BYTE abPad[7];
} VEK_NOTIFY_STRUCT_AirServerChange;
typedef struct {  // 5: power
  DWORD dwSize;  // 12
  DWORD State;   // 8: operating mode in the bridge's encoding
  DWORD dwValid; // 12: 1
} VEK_NOTIFY_STRUCT_Power;
typedef struct {  // no data (105 and the like)
  DWORD dwSize;  // 4
} VEK_NOTIFY_STRUCT_Empty;
typedef struct {  // 103: signal
  DWORD dwSize;  // 12
  LONG nRssi;    // 8: magnitude (CDMA) or negative dBm (GSM/UMTS)
  LONG nEcio;    // 12: -50 for GSM/UMTS
} VEK_NOTIFY_STRUCT_Rssi;
typedef struct {  // 116: network time
  DWORD dwSize;  // 40
  DWORD nYear;   // 8
  DWORD nMonth;
  DWORD nDay;
  DWORD nDayOfWeek;  // 20
  DWORD nHour;
  DWORD nMinute;
  DWORD nSecond;
  DWORD nTimeZone;
  DWORD nDaylightSavings;  // 40
} VEK_NOTIFY_STRUCT_DeviceTime;
typedef struct {  // 500: new message (16 CDMA, 28 GSM; no data)
  DWORD dwSize;
  BYTE abReserved[24];
} VEK_NOTIFY_STRUCT_SmsStatus;
#define VEK_SMSCB_PAGE_ROOM 164
typedef struct {  // 502: cell-broadcast page
  DWORD dwSize;      // 176
  DWORD dwParam;     // 8
  DWORD dwPageLength;  // 12
  BYTE abPage[VEK_SMSCB_PAGE_ROOM];  // 16
} VEK_NOTIFY_STRUCT_SmsCB;
typedef struct {  // 1002, 1003, 1030, 1039: one 32-bit value
  DWORD dwSize;   // 8
  DWORD dwValue;  // 8
} VEK_NOTIFY_STRUCT_Value;
typedef struct {  // 1041, 1042: one 16-bit value
  DWORD dwSize;  // 8
  WORD wValue;   // 8
  WORD wPad;
} VEK_NOTIFY_STRUCT_Word;
typedef struct {  // 2013, 2018: one byte
  DWORD dwSize;  // 8
  BYTE bValue;   // 8
  BYTE abPad[3];
} VEK_NOTIFY_STRUCT_Byte;
typedef struct {  // 1006, 2012: byte totals
  DWORD dwSize;     // 12
  DWORD dwTxBytes;  // 8: low 32 bits
  DWORD dwRxBytes;  // 12
} VEK_NOTIFY_STRUCT_ByteCounter;
#define VEK_CONNECTING_TEXT_ROOM 34
typedef struct {  // 1007: connecting
  DWORD dwSize;   // 84
  DWORD dwType;   // 8: 257
  DWORD dwValue;  // 12: 1
  DWORD dwReserved;  // 16
  WCHAR wszNumber[VEK_CONNECTING_TEXT_ROOM];  // 20
} VEK_NOTIFY_STRUCT_CallConnecting;
typedef struct {  // 1008, 1012, 2280
  DWORD dwSize;   // 16
  DWORD eState;   // 8
  DWORD dwCallId; // 12
  DWORD dwValue;  // 16: service option (1008) or end reason (1012)
} VEK_NOTIFY_STRUCT_CallState;
#define VEK_INCOMING_NUMBER_ROOM 36  // 35 digits and the NUL
typedef struct {  // 1009: incoming call
  DWORD dwSize;      // 48
  DWORD dwCallType;  // 8: 0 new, 256 waiting, 5 data
  DWORD dwCallId;    // 12
  CHAR szNumber[VEK_INCOMING_NUMBER_ROOM];  // 16
} VEK_NOTIFY_STRUCT_CallIncoming;
#define VEK_CALLER_ID_ROOM 33  // 32 units of text and the terminator
typedef struct {  // 1010, 2282: caller and connected line
  DWORD dwSize;  // 72
  BYTE bCallId;  // 8
  BYTE bPad;
  WCHAR wszNumber[VEK_CALLER_ID_ROOM];  // 10
} VEK_NOTIFY_STRUCT_CallerID;
typedef struct {  // 1032: activation state
  DWORD dwSize;    // 12
  DWORD eState;    // 8
  DWORD nSuccess;  // 12
} VEK_NOTIFY_STRUCT_OTASPState;
typedef struct {  // 1040: signal and Ec/Io magnitudes
  DWORD dwSize;       // 12
  WORD w1xRssi;       // 8
  WORD w1xEcio;       // 10
  WORD wHdrRssi;      // 12
  WORD wHdrEcio;      // 14
} VEK_NOTIFY_STRUCT_RssiEcio;
#define VEK_PB_NOTIFY_SLOTS 10
#define VEK_PB_NOTIFY_TEXT_ROOM 256
typedef struct {  // 2014: phonebook records
  DWORD dwSize;                               // 5328
  DWORD dwCount;                              // 8
  DWORD adwRecordId[VEK_PB_NOTIFY_SLOTS];     // 12
  DWORD adwType[VEK_PB_NOTIFY_SLOTS];         // 52
  DWORD adwPlan[VEK_PB_NOTIFY_SLOTS];         // 92
  DWORD adwNumberLength[VEK_PB_NOTIFY_SLOTS]; // 132
  CHAR aszNumber[VEK_PB_NOTIFY_SLOTS][VEK_PB_NOTIFY_TEXT_ROOM];  // 172
  DWORD adwNameLength[VEK_PB_NOTIFY_SLOTS];   // 2732
  BYTE abName[VEK_PB_NOTIFY_SLOTS][VEK_PB_NOTIFY_TEXT_ROOM];     // 2772
} VEK_NOTIFY_STRUCT_PhonebookEntry;
#define VEK_ECC_NOTIFY_SLOTS 10
#define VEK_ECC_DIGIT_ROOM 81
typedef struct {  // 2015: emergency numbers, up to 10 a record
  DWORD dwSize;                                  // 880
  DWORD dwCount;                                 // 8
  BYTE abAttribute[5][VEK_ECC_NOTIFY_SLOTS];     // 12, 22, 32, 42, 52
  BYTE abNumberLength[VEK_ECC_NOTIFY_SLOTS];     // 62
  CHAR aszNumber[VEK_ECC_NOTIFY_SLOTS][VEK_ECC_DIGIT_ROOM];  // 72
  BYTE abPad[2];
} VEK_NOTIFY_STRUCT_EmergencyList;
typedef struct {  // 2020: voice messages waiting
  DWORD dwSize;      // 16
  BYTE bValid;       // 8: 1
  BYTE abPad[3];
  LONG nCount;       // 12: -1 unknown, 0 none
  DWORD dwReserved;  // 16
} VEK_NOTIFY_STRUCT_VoiceMessage;
typedef struct {  // 2027: service icon
  DWORD dwSize;          // 20
  DWORD dwReserved;      // 8
  BYTE bValid;           // 12: 1
  BYTE abPad1[3];
  DWORD dwServiceType;   // 16
  BYTE bPacketAttached;  // 20
  BYTE bSessionActive;   // 21
  BYTE abPad2[2];
} VEK_NOTIFY_STRUCT_ServiceIcon;
typedef struct {  // 2029: packet session
  DWORD dwSize;          // 92
  DWORD dwReserved;      // 8
  BYTE bSessionActive;   // 12
  BYTE bReserved;        // 13
  BYTE abPad[78];
  DWORD dwEndReason;     // 92
} VEK_NOTIFY_STRUCT_PktSessionCall;
// Records the driver reads that the engine itself does not build.
#define VEK_EXTENDED_CALLER_ID_ROOM 128
typedef struct {  // 1011: extended caller id
  DWORD dwSize;
  WCHAR wszText[VEK_EXTENDED_CALLER_ID_ROOM];  // 8
} VEK_NOTIFY_STRUCT_ExtendedCallerID;
typedef struct {  // 1013: call error
  DWORD dwSize;      // 12
  DWORD dwReserved;  // 8
  WORD wCallError;   // 12
  WORD wPad;
} VEK_NOTIFY_STRUCT_CallError;
typedef struct {  // 1062: IOTA status
  DWORD dwSize;                // 12
  WORD wEvent;                 // 8: 0 session started, 1 ended
  WORD wEventStatus;           // 10
  WORD wSessionEndErrorCode;   // 12
  WORD wFailureReason;         // 14
} VEK_NOTIFY_STRUCT_IotaStatus;
#define VEK_WAP_URI_ROOM 64
typedef struct {  // 1063: IOTA WAP push
  DWORD dwSize;                    // 132
  WCHAR wszUri[VEK_WAP_URI_ROOM];  // 8
} VEK_NOTIFY_STRUCT_IotaWapPush;

#define VEK_USSD_TEXT_ROOM 260
typedef struct {  // 2281: USSD
  DWORD dwSize;        // 276
  DWORD dwType;        // 8
  DWORD dwDataCoding;  // 12
  DWORD dwLength;      // 16: 0..255
  BYTE abText[VEK_USSD_TEXT_ROOM];  // 20
} VEK_NOTIFY_STRUCT_USSD;
typedef struct {  // 2283: firmware-update information
  DWORD dwSize;   // 5128
  FUMOInfo fumo;  // 8
} VEK_NOTIFY_STRUCT_FUMOInfo;
// The OMA record has 16-bit alignment, so the member ends 2 bytes short of a
// 32-bit boundary: its size word counts 1034 bytes.
#pragma pack(push, 2)
typedef struct {  // 2284: OMA information
  DWORD dwSize;  // 1034
  OMAInfo oma;   // 8
} VEK_NOTIFY_STRUCT_OMAInfo;
#pragma pack(pop)

#define VEK_NOTIFY_MEMBER_ROOM 5328

typedef struct {
  DWORD aNotify;  // 0: notification id
  union {
    DWORD dwSize;  // 4: size of the member, counting this word
    VEK_NOTIFY_STRUCT_AirServerChange _AirServerChange;
    VEK_NOTIFY_STRUCT_Power _Power;
    VEK_NOTIFY_STRUCT_Empty _Empty;
    VEK_NOTIFY_STRUCT_Rssi _Rssi;
    VEK_NOTIFY_STRUCT_DeviceTime _DeviceTime;
    VEK_NOTIFY_STRUCT_SmsStatus _SmsStatus;
    VEK_NOTIFY_STRUCT_SmsCB _SmsCB;
    VEK_NOTIFY_STRUCT_Value _Value;
    VEK_NOTIFY_STRUCT_Word _Word;
    VEK_NOTIFY_STRUCT_Byte _Byte;
    VEK_NOTIFY_STRUCT_ByteCounter _ByteCounter;
    VEK_NOTIFY_STRUCT_CallConnecting _CallConnecting;
    VEK_NOTIFY_STRUCT_CallState _CallState;
    VEK_NOTIFY_STRUCT_CallIncoming _CallIncoming;
    VEK_NOTIFY_STRUCT_CallerID _CallerID;
    VEK_NOTIFY_STRUCT_OTASPState _OTASPState;
    VEK_NOTIFY_STRUCT_RssiEcio _RssiEcio;
    VEK_NOTIFY_STRUCT_PhonebookEntry _PhonebookEntry;
    VEK_NOTIFY_STRUCT_EmergencyList _EmergencyList;
    VEK_NOTIFY_STRUCT_VoiceMessage _VoiceMessage;
    VEK_NOTIFY_STRUCT_ServiceIcon _ServiceIcon;
    VEK_NOTIFY_STRUCT_PktSessionCall _PktSessionCall;
    VEK_NOTIFY_STRUCT_USSD _USSD;
    VEK_NOTIFY_STRUCT_ExtendedCallerID _ExtendedCallerID;
    VEK_NOTIFY_STRUCT_CallError _CallError;
    VEK_NOTIFY_STRUCT_IotaStatus _IotaStatus;
    VEK_NOTIFY_STRUCT_IotaWapPush _IotaWapPush;
    VEK_NOTIFY_STRUCT_FUMOInfo _FUMOInfo;
    VEK_NOTIFY_STRUCT_OMAInfo _OMAInfo;
    VEK_STRUCT_GsmSystemStatus _GsmSystemStatus;
    VEK_STRUCT_OmadmSessionState _OMADMState;
    VEK_STRUCT_OmadmNIAlert _OMADMNIAlert;
    BYTE abMember[VEK_NOTIFY_MEMBER_ROOM];
  };
} VekNotifyVariant;

// The client callback: the record belongs to the caller and is valid only
// during the call.
typedef void (*PFN_VEK_NOTIFY_CALLBACK)(const VekNotifyVariant* pNotify);

// Sizes of the members (their own size words).
static_assert(sizeof(VekNotifyVariant) == 5332, "VekNotifyVariant is 5332 bytes");
static_assert(sizeof(VEK_NOTIFY_STRUCT_AirServerChange) == 32, "air-server change member is 32 bytes");
static_assert(sizeof(VEK_NOTIFY_STRUCT_Power) == 12, "power member is 12 bytes");
static_assert(sizeof(VEK_NOTIFY_STRUCT_Rssi) == 12, "signal member is 12 bytes");
static_assert(sizeof(VEK_NOTIFY_STRUCT_DeviceTime) == 40, "network time member is 40 bytes");
static_assert(sizeof(VEK_NOTIFY_STRUCT_SmsStatus) == 28, "new message member is at most 28 bytes");
static_assert(sizeof(VEK_NOTIFY_STRUCT_SmsCB) == 176, "cell-broadcast member is 176 bytes");
static_assert(sizeof(VEK_NOTIFY_STRUCT_Value) == 8 && sizeof(VEK_NOTIFY_STRUCT_Word) == 8 &&
                  sizeof(VEK_NOTIFY_STRUCT_Byte) == 8,
              "one-value members are 8 bytes");
static_assert(sizeof(VEK_NOTIFY_STRUCT_ByteCounter) == 12, "byte totals member is 12 bytes");
static_assert(sizeof(VEK_NOTIFY_STRUCT_CallConnecting) == 84, "connecting member is 84 bytes");
static_assert(sizeof(VEK_NOTIFY_STRUCT_CallState) == 16, "call state member is 16 bytes");
static_assert(sizeof(VEK_NOTIFY_STRUCT_CallIncoming) == 48, "incoming call member is 48 bytes");
static_assert(sizeof(VEK_NOTIFY_STRUCT_CallerID) == 72, "caller id member is 72 bytes");
static_assert(sizeof(VEK_NOTIFY_STRUCT_OTASPState) == 12, "activation member is 12 bytes");
static_assert(sizeof(VEK_NOTIFY_STRUCT_RssiEcio) == 12, "signal and Ec/Io member is 12 bytes");
static_assert(sizeof(VEK_NOTIFY_STRUCT_PhonebookEntry) == 5328, "phonebook member is 5328 bytes");
static_assert(sizeof(VEK_NOTIFY_STRUCT_EmergencyList) == 880, "emergency list member is 880 bytes");
static_assert(sizeof(VEK_NOTIFY_STRUCT_VoiceMessage) == 16, "voice message member is 16 bytes");
static_assert(sizeof(VEK_NOTIFY_STRUCT_ServiceIcon) == 20, "service icon member is 20 bytes");
static_assert(sizeof(VEK_NOTIFY_STRUCT_PktSessionCall) == 92, "packet session member is 92 bytes");
static_assert(sizeof(VEK_NOTIFY_STRUCT_USSD) == 276, "USSD member is 276 bytes");
static_assert(sizeof(VEK_NOTIFY_STRUCT_CallError) == 12 && sizeof(VEK_NOTIFY_STRUCT_IotaStatus) == 12,
              "call error and IOTA status members are 12 bytes");
static_assert(sizeof(VEK_NOTIFY_STRUCT_IotaWapPush) == 132, "WAP push member is 132 bytes");
static_assert(sizeof(VEK_NOTIFY_STRUCT_FUMOInfo) == 5128, "firmware-update member is 5128 bytes");
static_assert(sizeof(VEK_NOTIFY_STRUCT_OMAInfo) == 1034, "OMA information member is 1034 bytes");

// Record offsets of the fields that sit after gaps or carry text.
#define VEK_RECORD_OFFSET(member, field) (offsetof(VekNotifyVariant, member) + offsetof(decltype(VekNotifyVariant::member), field))
static_assert(offsetof(VekNotifyVariant, dwSize) == 4, "size word at 4");
static_assert(VEK_RECORD_OFFSET(_AirServerChange, bInsert) == 28, "insert flag at 28");
static_assert(VEK_RECORD_OFFSET(_DeviceTime, nDayOfWeek) == 20 && VEK_RECORD_OFFSET(_DeviceTime, nDaylightSavings) == 40,
              "network time fields at 20 and 40");
static_assert(VEK_RECORD_OFFSET(_SmsCB, abPage) == 16, "page bytes at 16");
static_assert(VEK_RECORD_OFFSET(_CallConnecting, wszNumber) == 20, "connecting text at 20");
static_assert(VEK_RECORD_OFFSET(_CallState, dwValue) == 16, "service option / end reason at 16");
static_assert(VEK_RECORD_OFFSET(_CallIncoming, szNumber) == 16, "incoming number at 16");
static_assert(VEK_RECORD_OFFSET(_CallerID, wszNumber) == 10, "caller id text at 10");
static_assert(VEK_RECORD_OFFSET(_RssiEcio, wHdrEcio) == 14, "EV-DO Ec/Io at 14");
static_assert(VEK_RECORD_OFFSET(_ExtendedCallerID, wszText) == 8 && VEK_RECORD_OFFSET(_CallError, wCallError) == 12,
              "extended caller id text at 8, call error at 12");
static_assert(VEK_RECORD_OFFSET(_IotaStatus, wEvent) == 8 && VEK_RECORD_OFFSET(_IotaStatus, wFailureReason) == 14 &&
                  VEK_RECORD_OFFSET(_IotaWapPush, wszUri) == 8,
              "IOTA event at 8, failure reason at 14, WAP URI at 8");
static_assert(VEK_RECORD_OFFSET(_PhonebookEntry, adwRecordId) == 12 && VEK_RECORD_OFFSET(_PhonebookEntry, adwType) == 52 &&
                  VEK_RECORD_OFFSET(_PhonebookEntry, adwPlan) == 92 &&
                  VEK_RECORD_OFFSET(_PhonebookEntry, adwNumberLength) == 132 &&
                  VEK_RECORD_OFFSET(_PhonebookEntry, aszNumber) == 172 &&
                  VEK_RECORD_OFFSET(_PhonebookEntry, adwNameLength) == 2732 &&
                  VEK_RECORD_OFFSET(_PhonebookEntry, abName) == 2772,
              "phonebook arrays at 12, 52, 92, 132, 172, 2732, 2772");
static_assert(VEK_RECORD_OFFSET(_EmergencyList, abAttribute) == 12 &&
                  VEK_RECORD_OFFSET(_EmergencyList, abNumberLength) == 62 &&
                  VEK_RECORD_OFFSET(_EmergencyList, aszNumber) == 72,
              "emergency arrays at 12, 62, 72");
static_assert(VEK_RECORD_OFFSET(_VoiceMessage, nCount) == 12, "voice message count at 12");
static_assert(VEK_RECORD_OFFSET(_ServiceIcon, bValid) == 12 && VEK_RECORD_OFFSET(_ServiceIcon, dwServiceType) == 16 &&
                  VEK_RECORD_OFFSET(_ServiceIcon, bPacketAttached) == 20 &&
                  VEK_RECORD_OFFSET(_ServiceIcon, bSessionActive) == 21,
              "service icon fields at 12, 16, 20, 21");
static_assert(VEK_RECORD_OFFSET(_PktSessionCall, bSessionActive) == 12 &&
                  VEK_RECORD_OFFSET(_PktSessionCall, dwEndReason) == 92,
              "packet session fields at 12 and 92");
static_assert(VEK_RECORD_OFFSET(_USSD, abText) == 20, "USSD text at 20");
static_assert(VEK_RECORD_OFFSET(_FUMOInfo, fumo) == 8 && VEK_RECORD_OFFSET(_OMAInfo, oma) == 8,
              "OMA extension records at 8");

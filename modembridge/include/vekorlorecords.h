// Records that cross between the system and the outside modem API library
// (OrloApi) by pointer, the callback forms that OrloApi calls, and the radio
// technology type.
//
// The layouts are those of OrloApi's interface. Records of plain bytes and
// 32-bit words keep their device sizes; records that carry pointers keep native
// pointers, so their sizes are checked with sizeof(void*) (the 32-bit device
// figure is the same expression with 4-byte pointers).
#pragma once

#include <cstddef>

#include <windows.h>

#ifndef MODEMBRIDGE_API
// An earlier definition wins because of the #ifndef, so a build can supply its own export marking.
// The default keeps the marked classes and data visible outside the shared library even when it is
// compiled with hidden visibility.
#define MODEMBRIDGE_API __attribute__((visibility("default")))
#endif

namespace vekrec {
// Offset of the first pointer that follows `bytes` bytes of other fields.
constexpr std::size_t PointerAlign(std::size_t bytes) {
  // Integer division rounds up to the next multiple of the pointer alignment, and a value already
  // aligned stays as it is. With 8-byte pointers 81 gives (81 + 7) / 8 * 8 = 88 and 2 gives 8;
  // with 4-byte pointers they give 84 and 4.
  return (bytes + alignof(void*) - 1) / alignof(void*) * alignof(void*);
}
}  // namespace vekrec

// Radio technology of the module (GetWirelessTech).
typedef enum {
  // Zero is the unknown value, so a zeroed variable of this type does not claim a technology.
  VEK_WIRELESSTECH_Unknown = 0,
  VEK_WIRELESSTECH_Cdma = 1,
  VEK_WIRELESSTECH_Gsm = 2,  // GSM/UMTS
} VEK_TYPE_WirelessTech;

// ---------------------------------------------------------------------------
// Request records
// ---------------------------------------------------------------------------

#define VEK_DIAL_NUMBER_SIZE 81  // at most 80 digits and the NUL

// Input of DialCall. Each pointer names an optional byte and is null when absent.
typedef struct {
  // The array sits inside the record while every other argument is a pointer. The compiler pads
  // after byte 81 to align the first pointer: 7 bytes with 8-byte pointers, 3 with 4-byte ones.
  CHAR callNumber[VEK_DIAL_NUMBER_SIZE];
  BYTE* pCallType;           // 0 voice, 9 emergency
  BYTE* pClirType;           // 1 present, 2 suppress the caller's identity
  BYTE* pReserved3;
  BYTE* pReserved4;
  BYTE* pEmergencyCategory;  // with call type 9
  BYTE* pReserved6;
  BYTE* pReserved7;
} tDialReqParam;
static_assert(offsetof(tDialReqParam, pCallType) == vekrec::PointerAlign(81), "dial pointers follow the number");
// Four pointers come before it, so it sits at 88 + 32 = 120 with 8-byte pointers and at 84 + 16 =
// 100 with 4-byte ones. Adding or dropping a reserved pointer would shift it.
static_assert(offsetof(tDialReqParam, pEmergencyCategory) == vekrec::PointerAlign(81) + 4 * sizeof(void*),
              "emergency category is the fifth pointer");
// The total is 88 + 56 = 144 bytes with 8-byte pointers and 84 + 28 = 112 with 4-byte ones.
static_assert(sizeof(tDialReqParam) == vekrec::PointerAlign(81) + 7 * sizeof(void*), "tDialReqParam size");

#define VEK_USS_TEXT_SIZE 257

// USSD request, reply and notification.
typedef struct {
  BYTE ussDCS;                        // data coding scheme
  // One byte counts to 255 at most, so no value it can hold runs past the 257-byte array.
  BYTE ussLen;                        // text length in bytes
  BYTE ussData[VEK_USS_TEXT_SIZE];
} USSInfo;
static_assert(sizeof(USSInfo) == 259, "USSInfo is 259 bytes");
static_assert(offsetof(USSInfo, ussData) == 2, "USS text at 2");

#define VEK_BARRING_PWD_SIZE 5  // at most 4 characters and the NUL

// Input of ChangeBarringPwd.
typedef struct {
  BYTE reason;
  CHAR oldPasswd[VEK_BARRING_PWD_SIZE];
  // Both copies of the new password are separate fields, at 6 and 11, and each needs its own NUL
  // within 5 bytes.
  CHAR newPasswd[VEK_BARRING_PWD_SIZE];
  CHAR newPasswdAgain[VEK_BARRING_PWD_SIZE];
} callBarringPwd;
static_assert(sizeof(callBarringPwd) == 16, "callBarringPwd is 16 bytes");
static_assert(offsetof(callBarringPwd, newPasswdAgain) == 11, "repeated password at 11");

// Input of SetSUPS. Pointers are null when absent.
typedef struct {
  BYTE supsServiceInfo;  // service operation
  BYTE reason;           // forwarding or barring reason
  // The two leading bytes are followed by padding up to the pointer alignment, so this pointer is
  // at 8 or at 4 and the whole record takes 48 or 24 bytes.
  BYTE* pServiceClass;   // null: all classes
  CHAR* pCallBarringPasswd;
  CHAR* pNumber;         // at most 80 characters
  BYTE* pNoReplyTimer;   // no-reply forwarding (reason 3)
  BYTE* pReserved;
} voiceSetSUPSServiceReq;
static_assert(offsetof(voiceSetSUPSServiceReq, pServiceClass) == vekrec::PointerAlign(2), "SUPS pointers after 2 bytes");
static_assert(sizeof(voiceSetSUPSServiceReq) == vekrec::PointerAlign(2) + 5 * sizeof(void*), "voiceSetSUPSServiceReq size");

// ---------------------------------------------------------------------------
// Result records
// ---------------------------------------------------------------------------

#define VEK_CALLFW_MAX_ENTRIES 8
// A length byte of 255 would fill the whole array and leave no room for a NUL, so the digits are
// bounded by numLen and not by a search for a terminator.
#define VEK_CALLFW_NUMBER_SIZE 255

// Only bytes, so there is no padding: 3 + 255 + 1 = 259. The timer follows the number, at 258,
// unlike in the extended entry further down.
typedef struct {
  BYTE svcStatus;  // 0 inactive, otherwise active
  BYTE svcClass;
  BYTE numLen;
  CHAR number[VEK_CALLFW_NUMBER_SIZE];
  BYTE noReplyTimer;
} callFWInfoEntry;
static_assert(sizeof(callFWInfoEntry) == 259, "forwarding entry is 259 bytes");

// Output of GetCallForwarding.
typedef struct {
  BYTE numInstances;  // at most 8
  // Entry i starts at 1 + 259 * i, so entry 7 starts at 1814 and ends at 2073. The count byte
  // could hold more than 8, so a loop over the entries is also bounded by the array size.
  callFWInfoEntry entries[VEK_CALLFW_MAX_ENTRIES];
} getCallFWInfo;
static_assert(sizeof(getCallFWInfo) == 2073, "getCallFWInfo is 2073 bytes");

// Outputs of GetCellLocationInfo.
typedef struct {
  ULONG cellID;
  BYTE plmn[3];
  // This byte and reserved2 spell out the gaps that alignment would otherwise insert, which keeps
  // lac at 8 and timingAdvance at 16.
  BYTE reserved1;
  WORD lac;
  WORD arfcn;
  BYTE bsic;
  BYTE reserved2[3];
  ULONG timingAdvance;
  WORD rxLev;
  WORD reserved3;
} geranCellInfo;
// The figure holds only while ULONG is 32 bits wide. If it followed a 64-bit unsigned long, the
// fields after cellID would move and this check would stop the build.
static_assert(sizeof(geranCellInfo) == 24, "geranCellInfo is 24 bytes");
static_assert(offsetof(geranCellInfo, lac) == 8 && offsetof(geranCellInfo, bsic) == 12 &&
                  offsetof(geranCellInfo, rxLev) == 20,
              "GERAN fields at 8, 12, 20");

// One ULONG and six WORDs pack without gaps: 4 + 12 = 16 bytes. The country code is a plain number
// here, while the GERAN record carries three raw bytes.
typedef struct {
  ULONG cellID;
  WORD mcc;
  WORD lac;
  WORD uarfcn;
  WORD psc;
  WORD rscp;  // reported as the received level
  WORD ecio;
} umtsCellInfo;
static_assert(sizeof(umtsCellInfo) == 16, "umtsCellInfo is 16 bytes");
static_assert(offsetof(umtsCellInfo, lac) == 6 && offsetof(umtsCellInfo, rscp) == 12, "UMTS fields at 6, 12");

// The four WORDs fill 8 bytes, so baseLat is already aligned at 8 and no padding appears.
typedef struct {
  WORD sid;
  WORD nid;
  WORD baseID;
  WORD refPN;
  ULONG baseLat;
  ULONG baseLong;
} cdmaCellInfo;
static_assert(sizeof(cdmaCellInfo) == 16, "cdmaCellInfo is 16 bytes");
static_assert(offsetof(cdmaCellInfo, baseID) == 4, "base station id at 4");

#define VEK_WAITING_MSG_MAX 5

// Output of GetWaitingMessage: entry i at index i of each array.
typedef struct {
  BYTE numInstances;                   // at most 5
  // The arrays are columns, not records: the values of entry 2 are at 1 + 2 = 3, 6 + 2 = 8 and 11
  // + 2 = 13.
  BYTE msgType[VEK_WAITING_MSG_MAX];   // 0 voice mail
  BYTE indication[VEK_WAITING_MSG_MAX];  // 1 waiting, 0 none
  BYTE msgCount[VEK_WAITING_MSG_MAX];  // 0 and 255: unknown
} waitingMsgInfo;
static_assert(sizeof(waitingMsgInfo) == 16, "waitingMsgInfo is 16 bytes");
static_assert(offsetof(waitingMsgInfo, msgCount) == 11, "counts at 11");

// Optional outputs of the supplementary-service methods (callers pass null).
typedef struct {
  BYTE alphaDcs;
  BYTE alphaLen;
  // The array is exactly as long as the largest value of alphaLen, so text of full length has no
  // terminator.
  BYTE alphaText[255];
} alphaIDInfo;
static_assert(sizeof(alphaIDInfo) == 257, "alphaIDInfo is 257 bytes");

typedef struct {
  BYTE svcType;
  BYTE reason;
} ccSUPSType;
static_assert(sizeof(ccSUPSType) == 2, "ccSUPSType is 2 bytes");

typedef struct {
  BYTE activeStatus;
  BYTE provisionStatus;
} statusResp;
static_assert(sizeof(statusResp) == 2, "statusResp is 2 bytes");

// This is not the plain forwarding entry with fields appended: the timer is at 2 instead of 258,
// numLen at 7 instead of 2 and the digits at 8 instead of 3. One type can't be read through the
// other.
typedef struct {
  BYTE svcStatus;
  BYTE svcClass;
  BYTE noReplyTimer;
  BYTE presentationInd;
  BYTE screeningInd;
  BYTE numType;
  BYTE numPlan;
  BYTE numLen;
  CHAR number[VEK_CALLFW_NUMBER_SIZE];
} extCallFWInfoEntry;
static_assert(sizeof(extCallFWInfoEntry) == 263, "extended forwarding entry is 263 bytes");

typedef struct {
  BYTE numInstances;
  // Entries are 263 bytes apart, against 259 in getCallFWInfo, so the whole record is 2105 bytes.
  extCallFWInfoEntry entries[VEK_CALLFW_MAX_ENTRIES];
} getExtCallFWInfo;
static_assert(sizeof(getExtCallFWInfo) == 1 + 8 * 263, "getExtCallFWInfo size");

// ---------------------------------------------------------------------------
// Call information (GetAllCallInfo and the call-information callback)
// ---------------------------------------------------------------------------

#define VEK_MAX_CALLS 8
#define VEK_CALL_NUMBER_SIZE 81

// Call states of arrCallInfo.
#define VEK_ORLO_CALL_ORIGINATING 1
// The named states run from 1 to 10, so the zero of a cleared entry matches none of them.
#define VEK_ORLO_CALL_INCOMING 2
#define VEK_ORLO_CALL_CONVERSATION 3
#define VEK_ORLO_CALL_CC_IN_PROGRESS 4
#define VEK_ORLO_CALL_ALERTING 5
#define VEK_ORLO_CALL_HOLD 6
#define VEK_ORLO_CALL_WAITING 7
#define VEK_ORLO_CALL_DISCONNECTING 8
#define VEK_ORLO_CALL_END 9
#define VEK_ORLO_CALL_SETUP 10

// Seven bytes with no alignment need, so in arrCallInfo the entries follow the count directly:
// entry 2 starts at 1 + 2 * 7 = 15.
typedef struct {
  BYTE callID;
  BYTE callState;
  BYTE callType;   // 6: a call type that the notification engine reports as data
  BYTE direction;  // 1 mobile originated, 2 mobile terminated
  BYTE mode;       // 1 CDMA, 2 GSM, 3 UMTS
  BYTE isMultiParty;
  BYTE als;
} callInfoEntry;
static_assert(sizeof(callInfoEntry) == 7, "call entry is 7 bytes");

typedef struct {
  BYTE numInstances;  // at most 8
  callInfoEntry entries[VEK_MAX_CALLS];
} arrCallInfo;
static_assert(sizeof(arrCallInfo) == 57, "arrCallInfo is 57 bytes");

typedef struct {
  // Each per-call array below has its own count and its own call ids, so the data of one call can
  // be matched by id without relying on equal positions in two arrays.
  BYTE callID;
  BYTE presentationInd;
  // The byte can hold values above the 81 bytes of the array that follows, so a copy has to be
  // limited by the array size as well as by this length.
  BYTE numLen;
  CHAR remPartyNumber[VEK_CALL_NUMBER_SIZE];
} remotePartyNumEntry;
static_assert(sizeof(remotePartyNumEntry) == 84, "remote party entry is 84 bytes");

typedef struct {
  BYTE numInstances;
  remotePartyNumEntry entries[VEK_MAX_CALLS];
} arrRemotePartyNum;
static_assert(sizeof(arrRemotePartyNum) == 673, "arrRemotePartyNum is 673 bytes");

typedef struct {
  BYTE callID;
  BYTE namePI;
  // The name is raw bytes whose meaning depends on this scheme, which is why callerName is BYTE
  // and not CHAR. nameLen counts bytes, of which there is room for 182.
  BYTE codingScheme;
  BYTE nameLen;
  BYTE callerName[182];
} remotePartyNameEntry;
typedef struct {
  BYTE numInstances;
  remotePartyNameEntry entries[VEK_MAX_CALLS];
} arrRemotePartyName;
static_assert(sizeof(arrRemotePartyName) == 1 + 8 * 186, "arrRemotePartyName size");

// An entry is an id and a value in two bytes, so the pair for entry i is at 1 + 2 * i and 2 + 2 *
// i.
typedef struct {
  BYTE numInstances;
  struct {
    BYTE callID;
    BYTE alertingType;
  } entries[VEK_MAX_CALLS];
} arrAlertingType;
static_assert(sizeof(arrAlertingType) == 17, "arrAlertingType is 17 bytes");

// Each slot takes its full 132 bytes however short its data is; uusDataLen tells how many of the
// 128 data bytes count.
typedef struct {
  BYTE numInstances;
  struct {
    BYTE callID;
    BYTE uusType;
    BYTE uusDcs;
    BYTE uusDataLen;
    BYTE uusData[128];
  } entries[VEK_MAX_CALLS];
} arrUUSInfo;
static_assert(sizeof(arrUUSInfo) == 1 + 8 * 132, "arrUUSInfo size");

// Service options: call ids in bytes 1..8, one 16-bit option per entry from byte 10.
typedef struct {
  BYTE numInstances;  // at most 8
  BYTE callID[VEK_MAX_CALLS];
  // Fills byte 9 so that the WORD array starts on an even offset. The id of entry 3 is then at 1 +
  // 3 = 4 and its option at 10 + 6 = 16.
  BYTE reserved;
  WORD srvOption[VEK_MAX_CALLS];
} arrSvcOption;
static_assert(sizeof(arrSvcOption) == 26, "arrSvcOption is 26 bytes");
static_assert(offsetof(arrSvcOption, srvOption) == 10, "service options at 10");

// Has the same layout as arrSvcOption. The types are kept apart, so the compiler rejects a swap of
// the two in a callback's argument list.
typedef struct {
  BYTE numInstances;
  BYTE callID[VEK_MAX_CALLS];
  BYTE reserved;
  WORD callEndReason[VEK_MAX_CALLS];
} arrCallEndReason;
static_assert(sizeof(arrCallEndReason) == 26, "arrCallEndReason is 26 bytes");
static_assert(offsetof(arrCallEndReason, callEndReason) == 10, "end reasons at 10");

// An entry is the id plus a 257-byte alphaIDInfo, 258 bytes in all, so the array takes 2065 bytes.
typedef struct {
  BYTE numInstances;
  struct {
    BYTE callID;
    alphaIDInfo alpha;
  } entries[VEK_MAX_CALLS];
} arrAlphaIDInfo;
static_assert(sizeof(arrAlphaIDInfo) == 1 + 8 * 258, "arrAlphaIDInfo size");

// A number of the information records and of the peer-number arrays.
typedef struct {
  BYTE presentationInd;
  BYTE screeningInd;
  BYTE numType;
  BYTE numPlan;
  BYTE numLen;
  CHAR number[VEK_CALL_NUMBER_SIZE];
} peerNumInfo;
static_assert(sizeof(peerNumInfo) == 86, "peerNumInfo is 86 bytes");
static_assert(offsetof(peerNumInfo, numLen) == 4 && offsetof(peerNumInfo, number) == 5, "length at 4, digits at 5");

// The id goes in front of an unchanged peerNumInfo, so within an entry the length is at 5 and the
// digits at 6, one byte later than in the bare record.
typedef struct {
  BYTE numInstances;
  struct {
    BYTE callID;
    peerNumInfo info;
  } entries[VEK_MAX_CALLS];
} arrPeerNumInfo;
static_assert(sizeof(arrPeerNumInfo) == 1 + 8 * 87, "arrPeerNumInfo size");

// diagLen can't exceed the 255 bytes of diagInfo. The record takes 2057 bytes whatever the number
// of entries used.
typedef struct {
  BYTE numInstances;
  struct {
    BYTE callID;
    BYTE diagLen;
    BYTE diagInfo[255];
  } entries[VEK_MAX_CALLS];
} arrDiagInfo;
static_assert(sizeof(arrDiagInfo) == 1 + 8 * 257, "arrDiagInfo size");

// Same bytes as arrAlertingType but a different value, and again a type of its own so that the two
// are not interchangeable as arguments.
typedef struct {
  BYTE numInstances;
  struct {
    BYTE callID;
    BYTE alertingPattern;
  } entries[VEK_MAX_CALLS];
} arrAlertingPattern;
static_assert(sizeof(arrAlertingPattern) == 17, "arrAlertingPattern is 17 bytes");

// ---------------------------------------------------------------------------
// Information-record callback
// ---------------------------------------------------------------------------

typedef struct {
  BYTE signalType;
  BYTE alertPitch;
  BYTE signal;
} signalInfo;
static_assert(sizeof(signalInfo) == 3, "signalInfo is 3 bytes");

// There is no call id in this record, so the length is at 1 and the digits at 2, while
// remotePartyNumEntry has them at 2 and 3.
typedef struct {
  BYTE presentationInd;
  BYTE callerIDLen;
  CHAR callerID[VEK_CALL_NUMBER_SIZE];
} callerIDInfo;
static_assert(sizeof(callerIDInfo) == 83, "callerIDInfo is 83 bytes");

typedef struct {
  BYTE presentationInd;
  BYTE screeningInd;
  BYTE numType;
  BYTE numPlan;
  // This field is the difference from peerNumInfo: it moves numLen to 5 and the digits to 6, so a
  // peerNumInfo reader would take the reason for the length.
  BYTE reason;
  BYTE numLen;
  CHAR number[VEK_CALL_NUMBER_SIZE];
} redirectNumInfo;
static_assert(sizeof(redirectNumInfo) == 87, "redirectNumInfo is 87 bytes");

typedef struct {
  BYTE polarityIncluded;
  BYTE toggleMode;
  BYTE reversePolarity;
  BYTE powerDenialTime;
} lineCtlInfo;
static_assert(sizeof(lineCtlInfo) == 4, "lineCtlInfo is 4 bytes");

typedef struct {
  BYTE dispType;
  // The byte can hold more than the 182 bytes of text room, so the array size is a second limit on
  // reads.
  BYTE extDispInfoLen;
  BYTE extDispInfo[182];
} extDisplayInfo;
static_assert(sizeof(extDisplayInfo) == 184, "extDisplayInfo is 184 bytes");

// ---------------------------------------------------------------------------
// Phonebook, emergency list, OMA extensions
// ---------------------------------------------------------------------------

#define VEK_PB_MAX_RECORDS 10
// One less than VEK_PB_NOTIFY_TEXT_ROOM, so a number or name of full length fits a notification
// slot with one byte left for a NUL.
#define VEK_PB_TEXT_SIZE 255

// The bytes add up to 2 + 3 + 255 + 1 + 255 = 516. That is even, so the WORD alignment adds
// nothing at the end and consecutive entries are exactly 516 bytes apart.
typedef struct {
  WORD recordID;
  BYTE numType;
  BYTE numPlan;
  BYTE numLen;
  CHAR number[VEK_PB_TEXT_SIZE];
  BYTE nameLen;
  BYTE name[VEK_PB_TEXT_SIZE];
} pbRecordEntry;
static_assert(sizeof(pbRecordEntry) == 516, "phonebook entry is 516 bytes");
static_assert(offsetof(pbRecordEntry, numLen) == 4 && offsetof(pbRecordEntry, number) == 5 &&
                  offsetof(pbRecordEntry, nameLen) == 260 && offsetof(pbRecordEntry, name) == 261,
              "phonebook entry fields at 4, 5, 260, 261");

// Records of the phonebook-record callback: entries from byte 2.
typedef struct {
  BYTE numberOfRecords;
  // Keeps the first entry, which begins with a WORD, on an even offset. Entry 9 starts at 2 + 9 *
  // 516 = 4646 and the array ends at 5162.
  BYTE reserved;
  pbRecordEntry records[VEK_PB_MAX_RECORDS];
} arrPBInfo;
static_assert(offsetof(arrPBInfo, records) == 2, "phonebook entries from byte 2");
static_assert(sizeof(arrPBInfo) == 2 + VEK_PB_MAX_RECORDS * 516, "arrPBInfo size");

typedef struct {
  // The five attributes lie together in each entry here, while the notification member keeps one
  // row per attribute across its slots. Copying between the two swaps the indices.
  BYTE attributes[5];
  BYTE numLen;
  CHAR number[VEK_CALL_NUMBER_SIZE];
} emergencyNumberEntry;
static_assert(sizeof(emergencyNumberEntry) == 87, "emergencyNumberEntry is 87 bytes");
static_assert(offsetof(emergencyNumberEntry, number) == 6, "emergency digits at 6");

// Firmware-update information of the OMA extension event.
typedef struct {
  // The four ULONGs take 16 bytes, so the package name is at 16 and the description at 1040. The
  // total is a multiple of 4, so the record nests in the notification after its size word without
  // a gap: 4 + 5124 = 5128.
  ULONG sessionState;
  ULONG fumoState;
  ULONG progress;
  ULONG packageSize;
  CHAR packageName[1024];
  CHAR description[4084];
} FUMOInfo;
static_assert(sizeof(FUMOInfo) == 5124, "FUMOInfo is 5124 bytes");

// OMA information of the OMA extension event.
typedef struct {
  BYTE sessionType;
  BYTE sessionState;
  BYTE alertType;
  BYTE reserved;
  // The WORD is at 4 and the text at 6, which gives this record its 2-byte alignment. The length
  // can hold values above the 1024 bytes of text, so reads are limited by both.
  WORD textLen;
  CHAR text[1024];
} OMAInfo;
static_assert(sizeof(OMAInfo) == 1030, "OMAInfo is 1030 bytes");

typedef struct {
  // State comes before type here, the reverse of OMAInfo, so the first two bytes of the two
  // records are not interchangeable.
  BYTE sessionState;
  BYTE sessionType;
  BYTE retryCount;
  BYTE reserved;
  ULONG failureReason;
  WORD retryPause;
  WORD timeRemaining;
} omaSessionInfo;
static_assert(sizeof(omaSessionInfo) == 12, "omaSessionInfo is 12 bytes");

// ---------------------------------------------------------------------------
// 3GPP2 subscription, M2M audio configuration
// ---------------------------------------------------------------------------

// MIN digits: seven at bytes 5..11, three at bytes 12..14.
typedef struct {
  // The digit arrays are exactly as long as their digits and follow each other directly. None has
  // a terminator, so each is read by its fixed length; a string function would run on into the
  // next field.
  CHAR mcc[3];
  CHAR imsi11_12[2];
  CHAR imsiS1[7];
  CHAR imsiS2[3];
} MinBasedImsi;
static_assert(sizeof(MinBasedImsi) == 15, "MinBasedImsi is 15 bytes");
static_assert(offsetof(MinBasedImsi, imsiS1) == 5 && offsetof(MinBasedImsi, imsiS2) == 12, "MIN digits at 5 and 12");

typedef struct {
  CHAR mcc[3];
  CHAR imsi11_12[2];
  CHAR imsiS1[7];
  CHAR imsiS2[3];
  // The first 15 bytes match MinBasedImsi, and this byte, at 15, is the only addition.
  BYTE imsiAddrNum;
} TrueImsi;
static_assert(sizeof(TrueImsi) == 16, "TrueImsi is 16 bytes");
static_assert(offsetof(TrueImsi, imsiS1) == 5 && offsetof(TrueImsi, imsiS2) == 12, "MIN digits at 5 and 12");

// The volume is at 4 and not directly after the two mute bytes, because generator lies between
// them.
typedef struct {
  BYTE profile;
  BYTE earMute;
  BYTE micMute;
  BYTE generator;
  BYTE volume;
  BYTE cwtMute;
} AudioConfig;
static_assert(sizeof(AudioConfig) == 6, "AudioConfig is 6 bytes");

typedef struct {
  BYTE pcmInterface;
  BYTE pcmFormat;
  BYTE pcmRole;
  BYTE pcmMode;
} PIFACETable;
static_assert(sizeof(PIFACETable) == 4, "PIFACETable is 4 bytes");

// ---------------------------------------------------------------------------
// Card service (named after the card service's messages)
// ---------------------------------------------------------------------------

typedef struct {
  WORD indexGwPrimary;  // primary application index; 0xFFFF: none
  WORD index1xPrimary;
  WORD indexGwSecondary;
  WORD index1xSecondary;
  BYTE numSlot;
  BYTE cardState;       // 0 absent, 1 present, 2 error
  BYTE upinState;
  BYTE upinRetries;
  BYTE upukRetries;
  BYTE errorCode;
  // Whatever this count says, the record has room for the fields of one application only, the ones
  // from appType on.
  BYTE numApp;
  BYTE appType;
  BYTE appState;
  BYTE persoState;
  BYTE persoFeature;
  BYTE persoRetries;
  BYTE persoUnblockRetries;
  // Gives the used part of the fixed 32-byte field that follows. The unused bytes stay in the
  // layout, which keeps univPin at 22 + 32 = 54.
  BYTE aidLength;
  BYTE aidValue[32];
  // With 1 here the PIN in force is described by upinState, upinRetries and upukRetries, so a
  // reader checks this flag before relying on the PIN1 fields.
  BYTE univPin;         // 1: the application uses the universal PIN
  BYTE pin1State;       // 1 enabled not verified, 2 verified, 3 disabled, 4 blocked, 5 permanently blocked
  BYTE pin1Retries;
  BYTE puk1Retries;
  BYTE pin2State;
  BYTE pin2Retries;
  BYTE puk2Retries;
  BYTE reserved;
} QMI_UIM_GET_CARD_STATUS_RESP;
static_assert(sizeof(QMI_UIM_GET_CARD_STATUS_RESP) == 62, "card status is 62 bytes");
static_assert(offsetof(QMI_UIM_GET_CARD_STATUS_RESP, cardState) == 9, "card state at 9");
static_assert(offsetof(QMI_UIM_GET_CARD_STATUS_RESP, univPin) == 54, "universal PIN flag at 54");

typedef struct {
  BYTE sessionType;
  BYTE aidLength;
  BYTE aid[32];
} QMI_UIM_SESSION_INFORMATION;
static_assert(sizeof(QMI_UIM_SESSION_INFORMATION) == 34, "session information is 34 bytes");

typedef struct {
  BYTE pinID;
  BYTE pinLength;
  // A PIN of 8 digits fills the array and leaves no NUL, so pinLength alone marks its end.
  CHAR pinValue[8];
} QMI_UIM_PIN_VALUE;
static_assert(sizeof(QMI_UIM_PIN_VALUE) == 10, "PIN value is 10 bytes");

// Two counters that run down separately: attempts left to verify the PIN, and attempts left to
// unblock it with the PUK.
typedef struct {
  BYTE verifyLeft;
  BYTE unblockLeft;
} QMI_UIM_RETRIES_REMAINING;
static_assert(sizeof(QMI_UIM_RETRIES_REMAINING) == 2, "retries are 2 bytes");

// These names and the similar ones below are aliases, not new types. The compiler accepts the
// session or retry record of one PIN operation in place of another's, and a layout change in the
// base record reaches all of them.
typedef QMI_UIM_SESSION_INFORMATION QMI_UIM_VERIFY_PIN_REQ_SESSION_INFORMATION;
typedef QMI_UIM_PIN_VALUE QMI_UIM_VERIFY_PIN_REQ_VERIFY_PIN;
typedef QMI_UIM_RETRIES_REMAINING QMI_UIM_VERIFY_PIN_RESP_RETRIES_REMAINING;
typedef QMI_UIM_SESSION_INFORMATION QMI_UIM_UNBLOCK_PIN_REQ_SESSION_INFORMATION;
// Two length-and-digits pairs follow the PIN id: the PUK length is at 1 with digits from 2, the
// new PIN length at 10 with digits from 11. Both digit fields are fixed at 8 bytes, so a short PUK
// does not move the new PIN.
typedef struct {
  BYTE pinID;
  BYTE pukLength;
  CHAR pukValue[8];
  BYTE newPinLength;
  CHAR newPinValue[8];
} QMI_UIM_UNBLOCK_PIN_REQ_UNBLOCK_PIN;
static_assert(sizeof(QMI_UIM_UNBLOCK_PIN_REQ_UNBLOCK_PIN) == 19, "unblock request is 19 bytes");
typedef QMI_UIM_RETRIES_REMAINING QMI_UIM_UNBLOCK_PIN_RESP_RETRIES_REMAINING;
typedef QMI_UIM_SESSION_INFORMATION QMI_UIM_SET_PIN_PROTECTION_REQ_SESSION_INFORMATION;
typedef struct {
  BYTE pinID;
  // This byte shifts the length to 2 and the digits to 3, so the record can't be filled as a
  // QMI_UIM_PIN_VALUE with something appended.
  BYTE pinOperation;  // 0 disable, 1 enable
  BYTE pinLength;
  CHAR pinValue[8];
} QMI_UIM_SET_PIN_PROTECTION_REQ_SET_PIN_PROTECTION;
static_assert(sizeof(QMI_UIM_SET_PIN_PROTECTION_REQ_SET_PIN_PROTECTION) == 11, "protection request is 11 bytes");
typedef QMI_UIM_RETRIES_REMAINING QMI_UIM_SET_PIN_PROTECTION_RESP_RETRIES_REMAINING;
typedef QMI_UIM_SESSION_INFORMATION QMI_UIM_CHANGE_PIN_REQ_SESSION_INFORMATION;
// Same offsets as the unblock request, with the old PIN where that one has the PUK.
typedef struct {
  BYTE pinID;
  BYTE oldPinLength;
  CHAR oldPinValue[8];
  BYTE newPinLength;
  CHAR newPinValue[8];
} QMI_UIM_CHANGE_PIN_REQ_CHANGE_PIN;
static_assert(sizeof(QMI_UIM_CHANGE_PIN_REQ_CHANGE_PIN) == 19, "change request is 19 bytes");
typedef QMI_UIM_RETRIES_REMAINING QMI_UIM_CHANGE_PIN_RESP_RETRIES_REMAINING;

// ---------------------------------------------------------------------------
// Arrays that the bridge searches
// ---------------------------------------------------------------------------

// One record of the RF-information array of GetRFInfo.
typedef struct {
  ULONG radioInterface;
  ULONG activeBandClass;
  ULONG activeChannel;
} rfInfoElement;
// In an array the size is also the distance between records, so a wrong size would misread every
// record after the first.
static_assert(sizeof(rfInfoElement) == 12, "RF information record is 12 bytes");

// One network of PerformNetworkScan and PerformNetworkRATScan; the in-use,
// roaming, forbidden and preferred values are 1 when they hold.
#define VEK_ORLO_NETWORK_DESCRIPTION_SIZE 256
typedef struct {
  WORD mcc;
  WORD mnc;
  ULONG inUse;
  ULONG roaming;
  ULONG forbidden;
  ULONG preferred;
  CHAR description[VEK_ORLO_NETWORK_DESCRIPTION_SIZE];  // at most 255 characters and a terminator
} networkScanInfo;
// Two WORDs and four ULONGs make 20 bytes before the text, and 20 + 256 = 276 is a multiple of 4,
// so records in an array follow each other without padding.
static_assert(sizeof(networkScanInfo) == 276 && offsetof(networkScanInfo, description) == 20,
              "network scan record is 276 bytes");

// The access technology of one network of PerformNetworkRATScan (the list is
// parallel to the networks').
typedef struct {
  // The network codes are repeated from the scan record, so an entry names its network by itself
  // as well as by its index.
  WORD mcc;
  WORD mnc;
  ULONG rat;  // 2 GSM, 3 UMTS
} networkRATInfo;
static_assert(sizeof(networkRATInfo) == 8, "network access technology record is 8 bytes");

// ---------------------------------------------------------------------------
// Callbacks that OrloApi calls on its own threads
// ---------------------------------------------------------------------------

typedef void (*tFNSessionState)(ULONG state, ULONG sessionEndReason);
typedef void (*tFNDataCapabilities)(BYTE dataCapsSize, BYTE* pDataCaps);
// Both totals are 64-bit, while the notification member keeps the low 32 bits: 5,000,000,000 bytes
// would appear there as 705,032,704.
typedef void (*tFNByteTotals)(ULONGLONG totalBytesTX, ULONGLONG totalBytesRX);
typedef void (*tFNDataBearer)(ULONG dataBearer);
typedef void (*tFNDormancyStatus)(ULONG dormancyStatus);
typedef void (*tFNMobileIPStatus)(ULONG mipStatus);
typedef void (*tFNActivationStatus)(ULONG activationStatus);
typedef void (*tFNPower)(ULONG operatingMode);
typedef void (*tFNRoamingIndicator)(ULONG roaming);
// The strength is a signed byte. Held in an unsigned one, -75 would read as 181.
typedef void (*tFNSignalStrength)(INT8 signalStrength, ULONG radioInterface);
typedef void (*tFNRFInfo)(ULONG radioInterface, ULONG activeBandClass, ULONG activeChannel);
typedef void (*tFNNewSMS)(ULONG storageType, ULONG messageIndex);
// The length is a WORD and can exceed the 164 bytes of the notification's page field, so a copy
// into that field is limited by VEK_SMSCB_PAGE_ROOM.
typedef void (*tFNNewSMSBroadcast)(BYTE format, ULONG messageID, BYTE pageParam, WORD pageLength, BYTE* pPage);
// Delivers the columns of waitingMsgInfo as three separate arrays, with entry i at index i of each
// and numInstances as their common length.
typedef void (*tFNMsgWaiting)(BYTE numInstances, BYTE* pMsgType, BYTE* pIndication, BYTE* pMsgCount);
typedef void (*tFNPhonebookRecordRead)(BYTE sessionType, WORD phonebookType, arrPBInfo* pRecords);
// The day of the week comes after the seconds here but directly after the day in the notification
// member, so the values have to be matched by name and not by position.
typedef void (*tFNNetworkTime)(WORD year, BYTE month, BYTE day, BYTE hour, BYTE minute, BYTE second,
                               BYTE dayOfWeek, BYTE timeZone, BYTE daylightSaving);
typedef void (*tFNSystemSelectionPref)(BYTE* pEmergencyMode);
typedef void (*tFNOMADMState)(ULONG sessionState, ULONG failureReason);
typedef void (*tFNOMADMAlert)(ULONG sessionType, WORD sessionID);
// Most arguments have a type of their own, but the eighth, tenth and eleventh are all
// arrPeerNumInfo. The compiler can't detect a mix-up among these three; only their position tells
// them apart.
typedef void (*tFNCallInfo)(arrCallInfo*, arrRemotePartyNum*, arrRemotePartyName*, arrAlertingType*,
                            arrSvcOption*, arrCallEndReason*, arrAlphaIDInfo*, arrPeerNumInfo*, arrDiagInfo*,
                            arrPeerNumInfo*, arrPeerNumInfo*, arrAlertingPattern*);
// Three CHAR, three peerNumInfo and several BYTE pointers share types, so an implementation has to
// keep this exact order. The connected number is the eighth argument and the calling number the
// ninth.
typedef void (*tFNInfoRec)(BYTE* pCallID, signalInfo*, callerIDInfo*, CHAR*, CHAR*, CHAR*, BYTE* pCallWaiting,
                           peerNumInfo* pConnected, peerNumInfo* pCalling, peerNumInfo*, redirectNumInfo*, BYTE*,
                           BYTE*, BYTE*, BYTE*, lineCtlInfo*, extDisplayInfo*);
// The text length of at most 255 fits the 260-byte text field of the USSD notification.
typedef void (*tFNUSSDInfo)(BYTE* pType, USSInfo* pUSSInfo);
// The two arrays run in parallel but have different element widths: entry 3 is at byte 3 of the
// session types and at byte 6 of the phonebook types.
typedef void (*tFNAllPhonebookInitDone)(BYTE numInstances, BYTE* pSessionTypes, WORD* pPhonebookTypes);
// The entries are a bare array of 87-byte records with the count passed separately. A list of 23
// numbers would take three notification records, holding 10, 10 and 3.
typedef void (*tFNEmergencyList)(BYTE numInstances, emergencyNumberEntry* pEntries);
// One event has places for both kinds of information, while the notification union has a separate
// member and id for each, 2283 and 2284.
typedef void (*tFNOMAEXEvent)(FUMOInfo* pFumo, OMAInfo* pOma);
typedef void (*tFNDeviceRemoval)(ULONG status);

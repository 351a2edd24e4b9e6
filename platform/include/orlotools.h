// The OrloApi functions that the service programs call, and their records.
//
// handsetkit and shellpanel import the library by ordinal (OrloImportByOrdinal
// binds every ordinal below through the loader's ordinal table, as the
// program's import of "OrloApi.dll" does); imagepicker loads "OrloApi.dll" by
// name and binds the eight functions of ORLO_BY_NAME_FUNCTIONS.
//
// Every function returns a 32-bit status, 0 for success; on any other status
// the outputs are not to be read. The state-change callback of ordinal 151
// arrives on the library's own thread.
//
// Counts, lengths and indexes in the records below come from the modem: a
// reader checks each against the array it indexes.
#pragma once

#include <cstddef>

#include "windows.h"

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

// Radio interfaces of the RF-information records and of ordinal 324.
#define ORLO_RADIO_CDMA1X 1
#define ORLO_RADIO_EVDO 2

// A 16-bit value the module has none of (ordinals 323, 331).
#define ORLO_NO_VALUE16 0xFFFF

// One RF-information instance of GetRFInfo (ordinal 51). The caller passes a
// count byte holding the number of instances its array has room for and the
// array as bytes; the count comes back as the number filled (a list longer
// than the room is refused).
typedef struct {
  DWORD dwRadioInterface;
  DWORD dwBandClass;
  DWORD dwActiveChannel;
} OrloRfInfo;
static_assert(sizeof(OrloRfInfo) == 12, "RF-information instance is 12 bytes");

// One entry of the HRPD statistics array (ordinal 325). The count byte goes in
// as the room of the array and comes back as the entries filled.
typedef struct {
  DWORD dwType;  // ORLO_HRPD_STAT_PILOT: wFirst the pilot PN, wSecond its strength (signed)
  WORD wFirst;
  WORD wSecond;
} OrloHrpdStat;
static_assert(sizeof(OrloHrpdStat) == 8, "HRPD statistics entry is 8 bytes");
static_assert(offsetof(OrloHrpdStat, wFirst) == 4 && offsetof(OrloHrpdStat, wSecond) == 6, "entry values at 4 and 6");
#define ORLO_HRPD_STAT_PILOT 1
#define ORLO_UATI_BYTES 16

// AN-AAA authentication status (ordinal 10).
#define ORLO_ANAAA_FAILED 0
#define ORLO_ANAAA_AUTHENTICATED 1
#define ORLO_ANAAA_NO_REQUEST 2

// The CDMA engineering block of ordinal 322 (48 bytes). Each group is valid
// when its presence byte is not 0.
typedef struct {
  BYTE abReserved0[10];
  BYTE bSwitchPresent;    // group 4
  BYTE bSwitch;           // the option switch of ordinal 330: ORLO_SWITCH_*
  BYTE abReserved1[4];
  BYTE bIdsPresent;       // group 1: the serving system
  BYTE bReserved2;
  WORD wSid;
  WORD wNid;
  BYTE bBasePresent;      // group 2: the base station
  BYTE bReserved3;
  WORD wBaseId;
  BYTE abReserved4[2];
  LONG lBaseLatitude;     // units of 0.25 second of arc, north positive
  LONG lBaseLongitude;    // east positive
  BYTE bRevisionPresent;  // group 3
  BYTE bReserved5;
  WORD wProtocolRevision;  // protocol revision in use
  BYTE abReserved6[8];
} OrloCdmaEngineeringBlock;
static_assert(sizeof(OrloCdmaEngineeringBlock) == 48, "CDMA engineering block is 48 bytes");
static_assert(offsetof(OrloCdmaEngineeringBlock, bSwitchPresent) == 10 && offsetof(OrloCdmaEngineeringBlock, bSwitch) == 11,
              "group 4 at 10");
static_assert(offsetof(OrloCdmaEngineeringBlock, bIdsPresent) == 16 && offsetof(OrloCdmaEngineeringBlock, wSid) == 18 &&
                  offsetof(OrloCdmaEngineeringBlock, wNid) == 20,
              "group 1 at 16");
static_assert(offsetof(OrloCdmaEngineeringBlock, bBasePresent) == 22 && offsetof(OrloCdmaEngineeringBlock, wBaseId) == 24 &&
                  offsetof(OrloCdmaEngineeringBlock, lBaseLatitude) == 28 &&
                  offsetof(OrloCdmaEngineeringBlock, lBaseLongitude) == 32,
              "group 2 at 22");
static_assert(offsetof(OrloCdmaEngineeringBlock, bRevisionPresent) == 36 &&
                  offsetof(OrloCdmaEngineeringBlock, wProtocolRevision) == 38,
              "group 3 at 36");

// The option switch (ordinal 330 sets it, ordinal 322 reports it).
#define ORLO_SWITCH_UNKNOWN 0
#define ORLO_SWITCH_ON 1
#define ORLO_SWITCH_OFF 2

// The three result blocks of ordinal 324 for one radio interface: power of
// the first and second receive chains and the transmit power, each valid when
// its presence byte is not 0; values in 0.01 dBm.
typedef struct {
  BYTE bPresent;
  BYTE abReserved[3];
  LONG lPower;
  LONG alReserved[3];  // further measurements of the chain, not filled
} OrloRxPower;
static_assert(sizeof(OrloRxPower) == 20 && offsetof(OrloRxPower, lPower) == 4, "receive block is 20 bytes");
typedef struct {
  BYTE bPresent;
  BYTE abReserved[3];
  LONG lPower;
} OrloTxPower;
static_assert(sizeof(OrloTxPower) == 8 && offsetof(OrloTxPower, lPower) == 4, "transmit block is 8 bytes");

// Preferred voice service options (ordinals 278 and 292).
typedef struct {
  BYTE bReserved;  // kept as read
  BYTE bEnable;    // 0 or 1
  WORD wSo1;
  WORD wSo2;
  WORD wSo3;
} VoiceSoPreference;
static_assert(sizeof(VoiceSoPreference) == 8, "VoiceSoPreference is 8 bytes");
static_assert(offsetof(VoiceSoPreference, wSo1) == 2 && offsetof(VoiceSoPreference, wSo3) == 6, "options at 2, 4, 6");
// The per-item result byte of ordinals 278 and 292: the caller presets it to
// ORLO_ITEM_REQUESTED; it comes back ORLO_ITEM_DONE, or another value when the
// item was refused (ORLO_ITEM_BAD_VALUE: a field out of its range).
#define ORLO_ITEM_DONE 0
#define ORLO_ITEM_REQUESTED 1
#define ORLO_ITEM_BAD_VALUE 2

// ---- The card service (ordinals 317 to 321). Byte-packed records.

// PIN states of the card-status record.
#define ORLO_PIN_UNKNOWN 0
#define ORLO_PIN_ENABLED_NOT_VERIFIED 1
#define ORLO_PIN_ENABLED_VERIFIED 2
#define ORLO_PIN_DISABLED 3
#define ORLO_PIN_BLOCKED 4
#define ORLO_PIN_PERMANENTLY_BLOCKED 5
// PIN ids of the request records.
#define ORLO_PIN_ID_PIN1 1
#define ORLO_PIN_ID_PIN2 2
#define ORLO_PIN_ID_UNIVERSAL 3
// Session types: the primary application of GSM/UMTS or of CDMA 1X.
#define ORLO_SESSION_PRIMARY_GW 0
#define ORLO_SESSION_PRIMARY_1X 1
// Card states, application types.
#define ORLO_CARD_ABSENT 0
#define ORLO_CARD_PRESENT 1
#define ORLO_APP_USIM 2
#define ORLO_APP_RUIM 3
// An application index: high byte the slot, low byte the application; none:
#define ORLO_NO_APPLICATION 0xFFFF

#define ORLO_UIM_MAX_SLOTS 2
#define ORLO_UIM_MAX_APPS 4
#define ORLO_UIM_AID_BYTES 255
#define ORLO_UIM_CODE_BYTES 255

#pragma pack(push, 1)
typedef struct {
  BYTE bAppType;
  BYTE bAppState;
  BYTE bPersoState;
  BYTE bPersoFeature;
  BYTE bPersoRetries;
  BYTE bPersoUnblockRetries;
  BYTE bAidLength;
  BYTE abAid[ORLO_UIM_AID_BYTES];
  BYTE bUniversalPin;  // 1: the application uses the slot's universal PIN in place of PIN1
  BYTE bPin1State;
  BYTE bPin1Retries;
  BYTE bPuk1Retries;
  BYTE bPin2State;
  BYTE bPin2Retries;
  BYTE bPuk2Retries;
} OrloUimApplication;
typedef struct {
  BYTE bCardState;
  BYTE bUniversalPinState;
  BYTE bUniversalPinRetries;
  BYTE bUniversalPukRetries;
  BYTE bErrorCode;
  BYTE bAppCount;  // applications filled in aApps
  OrloUimApplication aApps[ORLO_UIM_MAX_APPS];
} OrloUimSlot;
typedef struct {
  WORD wGwPrimary;  // application indexes
  WORD w1xPrimary;
  WORD wGwSecondary;
  WORD w1xSecondary;
  BYTE bSlotCount;  // slots filled in aSlots
  OrloUimSlot aSlots[ORLO_UIM_MAX_SLOTS];
} OrloUimCardStatus;

// Request records.
typedef struct {
  BYTE bSessionType;
  BYTE bAidLength;  // 0: the session's primary application (no identifier follows)
} OrloUimSession;
typedef struct {
  BYTE bPinId;
  BYTE bPinLength;
  BYTE abPin[ORLO_UIM_CODE_BYTES];
} OrloUimVerifyPin;
typedef struct {
  BYTE bPinId;
  BYTE bProtection;  // 0 disable, 1 enable
  BYTE bPinLength;
  BYTE abPin[ORLO_UIM_CODE_BYTES];
} OrloUimSetPinProtection;
typedef struct {
  BYTE bPinId;
  BYTE bPukLength;
  BYTE abPuk[ORLO_UIM_CODE_BYTES];
  BYTE bNewPinLength;
  BYTE abNewPin[ORLO_UIM_CODE_BYTES];
} OrloUimUnblockPin;
typedef struct {
  BYTE bPinId;
  BYTE bOldPinLength;
  BYTE abOldPin[ORLO_UIM_CODE_BYTES];
  BYTE bNewPinLength;
  BYTE abNewPin[ORLO_UIM_CODE_BYTES];
} OrloUimChangePin;
// Answer of all four requests, also on a refusal.
typedef struct {
  BYTE bVerifyLeft;
  BYTE bUnblockLeft;
} OrloUimRetries;
#pragma pack(pop)

static_assert(sizeof(OrloUimApplication) == 269, "application record is 269 bytes");
static_assert(offsetof(OrloUimApplication, bAidLength) == 6 && offsetof(OrloUimApplication, bUniversalPin) == 262 &&
                  offsetof(OrloUimApplication, bPin1State) == 263 && offsetof(OrloUimApplication, bPin1Retries) == 264 &&
                  offsetof(OrloUimApplication, bPuk1Retries) == 265,
              "application PIN fields at 262..265");
static_assert(sizeof(OrloUimSlot) == 1082, "slot record is 1082 bytes");
static_assert(offsetof(OrloUimSlot, bUniversalPinState) == 1 && offsetof(OrloUimSlot, bAppCount) == 5 &&
                  offsetof(OrloUimSlot, aApps) == 6,
              "applications from slot byte 6");
static_assert(offsetof(OrloUimCardStatus, w1xPrimary) == 2 && offsetof(OrloUimCardStatus, bSlotCount) == 8 &&
                  offsetof(OrloUimCardStatus, aSlots) == 9,
              "slots from byte 9");
static_assert(sizeof(OrloUimCardStatus) == 9 + ORLO_UIM_MAX_SLOTS * 1082, "card status is 2173 bytes");
static_assert(sizeof(OrloUimSession) == 2, "session record is 2 bytes");
static_assert(sizeof(OrloUimVerifyPin) == 257 && offsetof(OrloUimVerifyPin, abPin) == 2, "verify record");
static_assert(sizeof(OrloUimSetPinProtection) == 258 && offsetof(OrloUimSetPinProtection, abPin) == 3,
              "protection record");
static_assert(sizeof(OrloUimUnblockPin) == 513 && offsetof(OrloUimUnblockPin, bNewPinLength) == 257 &&
                  offsetof(OrloUimUnblockPin, abNewPin) == 258,
              "unblock record: new PIN after the 255-byte PUK field");
static_assert(sizeof(OrloUimChangePin) == 513 && offsetof(OrloUimChangePin, bNewPinLength) == 257 &&
                  offsetof(OrloUimChangePin, abNewPin) == 258,
              "change record: new PIN after the 255-byte old-PIN field");
static_assert(sizeof(OrloUimRetries) == 2, "retries record is 2 bytes");

// R-UIM configuration (GetRTREConfig, ordinal 283): 1 the subscription is on the R-UIM.
#define ORLO_RTRE_RUIM 1

// ---- The state-change callback (ordinal 151): the library's connection to
// the module changed; raised on the library's own thread.
typedef void (*tFNDeviceStateChange)(DWORD dwState);
#define ORLO_DEVICE_STATE_DISCONNECTED 0  // the module went away
#define ORLO_DEVICE_STATE_CONNECTED 1

// ---- The image-preference list of GetImagesPreference and
// SetImagesPreference, bytes in order: the image count, then per image its type
// (ORLO_IMAGE_MODEM or ORLO_IMAGE_PRI), ORLO_IMAGE_ID_BYTES id bytes, one byte
// holding the length of the build id and the build id's characters without a
// terminator. SetImagesPreference answers, in its image-type array of {type,
// id} entries (at most the count it is given), the images the module lacks.
#define ORLO_IMAGE_MODEM 0
#define ORLO_IMAGE_PRI 1
#define ORLO_IMAGE_ID_BYTES 16

// Power modes of SetPower.
#define ORLO_POWER_ONLINE 0
#define ORLO_POWER_OFFLINE 3
#define ORLO_POWER_RESET 4

// ---------------------------------------------------------------------------
// The functions
// ---------------------------------------------------------------------------

// Ordinals of functions that the bridge also binds by name: X(ordinal, export, (parameters)).
#define ORLO_TOOL_SHARED_ORDINALS(X)                                                                 \
  /* AN-AAA authentication status: ORLO_ANAAA_* */                                                \
  X(10, GetANAAAAuthenticationStatus, (ULONG*))                                                     \
  /* CDMA network parameters: ten outputs (may be null), the roaming preference last */            \
  X(15, GetCDMANetworkParameters, (BYTE*, BYTE*, BYTE*, BYTE*, BYTE*, BYTE*, BYTE*, ULONG*, ULONG*, ULONG*, ULONG*)) \
  /* firmware revisions: (size, buffer) pairs for the AMSS, boot and PRI texts */                 \
  X(26, GetFirmwareRevisions, (BYTE, CHAR*, BYTE, CHAR*, BYTE, CHAR*))                             \
  /* PRL version */                                                                                \
  X(47, GetPRLVersion, (WORD*))                                                                     \
  /* RF information: count byte, OrloRfInfo array */                                              \
  X(51, GetRFInfo, (BYTE*, BYTE*))                                                                  \
  /* connect to the module, disconnect */                                                          \
  X(84, QCWWANConnect, ())                                                                          \
  X(85, QCWWANDisconnect, ())                                                                       \
  /* set CDMA network parameters: six inputs (may be null), the roaming preference last */         \
  X(99, SetCDMANetworkParameters, (CHAR*, BYTE*, BYTE*, ULONG*, ULONG*, ULONG*, ULONG*))           \
  /* R-UIM configuration: current, configured */                                                   \
  X(283, GetRTREConfig, (BYTE*, BYTE*))

// Ordinals only the tools call: X(ordinal, export, (parameters)).
#define ORLO_TOOL_OWN_ORDINALS(X)                                                                    \
  /* hardware version: size of the buffer in bytes, wide text */                                    \
  X(27, GetHardwareRevisionW, (BYTE, WCHAR*))                                                       \
  /* chipset text: size, buffer */                                                                  \
  X(41, GetChipsetName, (BYTE, CHAR*))                                                              \
  /* register the state-change callback (null: none) */                                            \
  X(151, SetDeviceStateCallback, (tFNDeviceStateChange))                                            \
  /* signal: CDMA RSSI and Ec/Io, EV-DO RSSI, Ec/Io, SINR index (0..8) and Io, seven arguments 0. */ \
  /* Ec/Io as a magnitude in 0.5 dB steps; RSSI and Io in dBm; a pair of 0 means no measurement */ \
  X(223, VekGetSignalStrengthInfo,                                                                  \
    (INT8*, ULONG*, INT8*, ULONG*, ULONG*, LONG*, void*, void*, void*, void*, void*, void*, void*))   \
  /* read the preferred voice service options: argument 5 the item result byte, 14 the record */  \
  X(278, VekGetVoiceSettings,                                                                       \
    (void*, void*, void*, void*, BYTE*, void*, void*, void*, void*, void*, void*, void*, void*,      \
     VoiceSoPreference*, void*, void*, void*))                                                      \
  /* write them: argument 5 the record, 11 the item result byte */                                 \
  X(292, VekSetVoiceSettings,                                                                       \
    (void*, void*, void*, void*, VoiceSoPreference*, void*, void*, void*, void*, void*, BYTE*, void*)) \
  /* card status: extended result (set to 0), the record */                                        \
  X(317, VekUimGetCardStatus, (INT*, OrloUimCardStatus*))                                           \
  /* verify, unblock, set protection of and change a PIN */                                         \
  X(318, VekUimVerifyPin, (OrloUimSession*, OrloUimVerifyPin*, OrloUimRetries*))                     \
  X(319, VekUimUnblockPin, (OrloUimSession*, OrloUimUnblockPin*, OrloUimRetries*))                   \
  X(320, VekUimSetPinProtection, (OrloUimSession*, OrloUimSetPinProtection*, OrloUimRetries*))       \
  X(321, VekUimChangePin, (OrloUimSession*, OrloUimChangePin*, OrloUimRetries*))                     \
  /* CDMA engineering block, five arguments 0 */                                                    \
  X(322, VekGetCdmaEngineeringInfo, (OrloCdmaEngineeringBlock*, void*, void*, void*, void*, void*))  \
  /* error rates per 10000: CDMA frame errors, EV-DO packet errors (ORLO_NO_VALUE16: none), three 0 */ \
  X(323, GetErrRate, (WORD*, WORD*, void*, void*, void*))                                           \
  /* receive and transmit power of one radio interface (ORLO_RADIO_*) */                            \
  X(324, VekGetRxTxPower, (ULONG, OrloRxPower*, OrloRxPower*, OrloTxPower*))                         \
  /* HRPD: DRC value, DRC cover, UATI (16 bytes), count byte, OrloHrpdStat array */                 \
  X(325, VekGetHrpdStats, (BYTE*, BYTE*, BYTE*, BYTE*, OrloHrpdStat*))                               \
  /* EV-DO color code */                                                                            \
  X(328, GetHdrColorCode, (BYTE*))                                                                  \
  /* option switch: ORLO_SWITCH_ON or _OFF, mode mask, two mode values, result word (0 done) */     \
  X(330, VekSetCdmaOptionSwitch, (ULONG, ULONG, ULONG, ULONG, WORD*))                                \
  /* dominant pilot PN: CDMA, EV-DO (ORLO_NO_VALUE16: none) */                                      \
  X(331, VekGetCdmaDominantPn, (WORD*, WORD*))

#define ORLO_TOOL_ORDINALS(X) ORLO_TOOL_SHARED_ORDINALS(X) ORLO_TOOL_OWN_ORDINALS(X)

// The functions imagepicker binds by name, in its binding order: X(name, (parameters)).
#define ORLO_BY_NAME_FUNCTIONS(X)                                                                    \
  X(QCWWANConnect, ())                                                                              \
  X(QCWWANDisconnect, ())                                                                           \
  /* registration, CS and PS domain, radio access (1 CDMA, 2 UMTS), interface count byte (in: */   \
  /* room) and array, roaming (0 roaming, 1 home), MCC, MNC, name size and buffer */              \
  X(GetServingNetwork, (ULONG*, ULONG*, ULONG*, ULONG*, BYTE*, BYTE*, ULONG*, WORD*, WORD*, BYTE, CHAR*)) \
  /* number size and buffer, MIN size and buffer */                                                 \
  X(GetVoiceNumber, (BYTE, CHAR*, BYTE, CHAR*))                                                     \
  /* firmware folder (wide text) */                                                                 \
  X(UpgradeFirmware2kW, (WORD*))                                                                    \
  /* ORLO_POWER_* */                                                                                \
  X(SetPower, (ULONG))                                                                              \
  /* list size and list, forced download (0), carrier index, image-type count (in: room) and array */ \
  X(SetImagesPreference, (ULONG, BYTE*, ULONG, BYTE, ULONG*, BYTE*))                                \
  /* list size (in: room) and list */                                                               \
  X(GetImagesPreference, (ULONG*, BYTE*))

// Function types: PFN_ORLO_<export>.
#define ORLO_TOOL_PFN_(Ordinal, Name, Params) typedef ULONG(*PFN_ORLO_##Name) Params;
ORLO_TOOL_ORDINALS(ORLO_TOOL_PFN_)
#undef ORLO_TOOL_PFN_
#define ORLO_BY_NAME_PFN_(Name, Params) typedef ULONG(*PFN_ORLO_BYNAME_##Name) Params;
ORLO_BY_NAME_FUNCTIONS(ORLO_BY_NAME_PFN_)
#undef ORLO_BY_NAME_PFN_

// A program's import of the library by ordinal: one entry point per ordinal.
typedef struct {
  HMODULE hModule;
#define ORLO_TOOL_IMPORT_(Ordinal, Name, Params) PFN_ORLO_##Name Name;
  ORLO_TOOL_ORDINALS(ORLO_TOOL_IMPORT_)
#undef ORLO_TOOL_IMPORT_
} OrloToolImports;

// Loads "OrloApi.dll" and binds every ordinal above. FALSE, with the loader's
// error and nothing held or bound, when the library or any ordinal is missing.
// Link the `orlotools` library for these two.
BOOL OrloImportByOrdinal(OrloToolImports* pImports);
// Unbinds and frees the library (nothing when it was not bound).
void OrloFreeImports(OrloToolImports* pImports);

// The bridge's export surface as its clients see it: "modembridge.dll" loaded
// by name, every C function that the driver and the activation program bind
// resolved by name, and each one called in four states (before start-up,
// started with no module, a CDMA module selected, a GSM module selected) with
// the code it must answer in that state. A state in which the function does
// its real work is marked kServed and the function is not called there (its
// own tests cover it).
//
// The calls use this file's own signatures, written from the functions'
// descriptions as a client would write them; arguments are valid buffers and
// small non-zero numbers, so that only the state decides the answer.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <type_traits>

#include "host/orloapi.h"
#include "host/registry.h"
#include "modemapi_names.h"
#include "vekbridge.h"

namespace orlo = host::orloapi;

namespace {

enum Phase { kNotStarted, kNoModule, kCdma, kGsm, kPhases };
const char* const kPhaseNames[kPhases] = {"before start-up", "started, no module", "CDMA module", "GSM module"};
constexpr DWORD kServed = 0xFFFFFFFF;

// A record passed by value: only its size matters to the call.
template <size_t N>
struct Record {
  BYTE bytes[N];
};

// One buffer behind every pointer argument: texts of '1' characters (narrow
// and wide), terminated well before its end.
BYTE* Scratch() {
  alignas(16) static BYTE buffer[65536];
  std::memset(buffer, '1', sizeof(buffer));
  std::memset(buffer + sizeof(buffer) - 64, 0, 64);
  return buffer;
}

template <typename T>
T Arg() {
  if constexpr (std::is_pointer_v<T>) {
    return reinterpret_cast<T>(Scratch());
  } else if constexpr (std::is_integral_v<T>) {
    return T(1);
  } else {
    T record;
    std::memset(&record, 0, sizeof(record));
    return record;
  }
}

template <typename Sig>
struct Invoker;
template <typename... P>
struct Invoker<void(P...)> {
  static DWORD Call(FARPROC proc) { return reinterpret_cast<DWORD (*)(P...)>(proc)(Arg<P>()...); }
};

void NoteRecord(const VekNotifyVariant*) {}
DWORD CallRegisterCallback(FARPROC proc) {
  return reinterpret_cast<DWORD (*)(PFN_VEK_NOTIFY_CALLBACK, DWORD, DWORD)>(proc)(&NoteRecord, 0xFFFFFFFF, 0xFFFFFFFF);
}

struct Row {
  const char16_t* name;
  DWORD (*call)(FARPROC);
  DWORD codes[kPhases];  // before start-up, no module, CDMA, GSM
};
#define ROW(name, params, ...) {u"" #name, &Invoker<void params>::Call, {__VA_ARGS__}}
constexpr DWORD S = kServed;

// Codes: 0 success, 1 not valid for the technology, 4 bad argument, 5 general
// failure (also an outside function not bound yet), 10 and 17 not started
// (17 also for a technology the function does not serve), 18 not supported,
// 19 no data session to stop.
const Row kSurface[] = {
    // Start-up, selection and callbacks
    {u"VekApiStartup", nullptr, {S, S, S, S}},  // called by the scenario itself
    ROW(VekApiShutdown, (), 5, S, S, S),        // the disconnect of an unbound library fails
    ROW(VekGetAvailAirServers, (void*), 5, S, S, S),
    ROW(VekSelectAirServer, (void*), 10, S, S, S),
    ROW(VekGetAirServerInfo, (Record<20>, void*), 10, S, S, S),
    {u"VekRegisterCallback", &CallRegisterCallback, {0, S, S, S}},
    ROW(VekDeRegisterCallback, (DWORD), 0, S, S, S),
    ROW(VekNotify, (DWORD, DWORD), 17, S, S, S),
    ROW(VekStopNotify, (DWORD, DWORD), 17, S, S, S),
    ROW(VekHandleSuspend, (DWORD), 10, S, S, S),
    ROW(VekHandleResume, (DWORD), 10, S, S, S),
    // Device information and forwarding
    ROW(VekStartDataSession, (CHAR*, CHAR*, CHAR*, ULONG*, ULONG*), 10, S, S, S),
    ROW(VekStopDataSession, (ULONG), 10, S, S, S),
    ROW(VekGetModelID, (DWORD, BYTE*), 10, S, S, S),
    ROW(VekModemReset, (), 10, S, S, S),
    ROW(VekGetFirmwareVersion, (WCHAR*, DWORD), 17, S, S, S),
    ROW(VekGetBootVersion, (WCHAR*, DWORD), 17, S, S, S),
    ROW(VekGetPriVersion, (WCHAR*, DWORD), 17, S, S, S),
    ROW(VekGetPriInfo, (void*), 17, S, S, S),
    ROW(VekGetHardwareVersion, (WCHAR*, DWORD), 17, S, S, S),
    ROW(VekGetIPConfigurationOrlo, (void*, DWORD), 10, S, S, S),
    ROW(VekGetServingNetworkOrlo, (DWORD*), 10, S, S, S),
    ROW(VekSetNetworkPreferenceOrlo, (DWORD), 5, S, S, S),  // no start-up check: the unbound call fails
    ROW(VekGetImagePreference, (ULONG*, BYTE*), 10, S, S, S),
    ROW(VekSetImagePreference, (ULONG, BYTE*, ULONG, BYTE, ULONG*, BYTE*), 10, S, S, S),
    ROW(VekUpgradeFirmware, (WCHAR*), 10, S, S, S),
    ROW(VekDialCall, (void*, BYTE*, void*, BYTE*, void*), 10, S, S, S),
    ROW(VekEndCall, (BYTE*, BYTE*), 10, S, S, S),
    ROW(VekAnserCall, (BYTE*, BYTE*), 10, S, S, S),
    ROW(VekManageCalls, (BYTE*, BYTE*, WORD*), 10, S, S, S),
    // CDMA identity, signal and network
    ROW(VekGetESN, (DWORD*, DWORD), 1, 1, 1, 1),  // never served
    ROW(VekGetESNOrlo, (DWORD*, DWORD), 17, 1, S, 1),
    ROW(VekGetMEIDESN, (void*, DWORD), 17, S, S, S),
    ROW(VekGetPhoneNumber, (WCHAR*, DWORD, DWORD), 17, 1, S, 1),
    ROW(VekGetCdmaIMSI, (WORD, WCHAR*, DWORD, DWORD), 17, 1, S, 1),
    ROW(VekGetCarrierID, (DWORD*, DWORD), 17, 1, S, 1),
    ROW(VekPstGetDisplayBannerName, (WCHAR*, DWORD, DWORD), 5, 1, S, 1),
    ROW(VekGetRssi, (DWORD*, DWORD), 17, S, S, S),
    ROW(VekGetRssiEcio, (void*, DWORD), 17, 1, S, 1),
    ROW(VekGetECIO, (WORD*, DWORD), 17, 1, 0, 1),
    ROW(VekGetChannelNumber, (DWORD*, DWORD), 17, 1, S, 1),
    ROW(VekGetTechBandClass, (DWORD*, DWORD), 17, 1, S, 1),
    ROW(VekGetServiceIndication, (DWORD*, DWORD), 17, 1, S, 1),
    ROW(VekGetRoamingStatus, (DWORD*, DWORD), 17, 1, S, 1),
    ROW(VekGetHdrSrvState, (WORD*, DWORD), 17, 1, S, 1),
    ROW(VekGetHdrRoamStatus, (WORD*, DWORD), 17, 1, S, 1),
    ROW(VekGetCurrentBaseStation, (WORD*, DWORD), 17, 1, S, 1),
    ROW(VekGetTechSID, (WORD*, DWORD), 17, 1, S, 1),
    ROW(VekGetTechNID, (WORD*, DWORD), 17, 1, S, 1),
    ROW(VekGetSystemTime, (WORD*, WORD*, WORD*, WORD*, WORD*, WORD*, WORD*, DWORD), 17, 1, S, 1),
    // CDMA messages
    ROW(VekGetCdmaSMSMessageStatus, (void*, DWORD), 17, 1, S, 1),
    ROW(VekRetrieveCdmaSMSMessage, (void*, DWORD), 17, 1, S, 1),
    ROW(VekStoreCdmaSMSMessage, (void*, DWORD), 17, 1, S, 1),
    ROW(VekSendCdmaSMS, (DWORD), 17, 1, S, 1),
    // NAM parameters, preferences, ERI file and PRL
    ROW(VekGetCDMANetworkParameters,
        (BYTE*, BYTE*, BYTE*, BYTE*, BYTE*, BYTE*, BYTE*, ULONG*, ULONG*, ULONG*, ULONG*), 17, 17, S, 17),
    ROW(VekIsModemReady, (DWORD), 17, 17, S, 17),
    ROW(VekPstGetSci, (WORD*, DWORD), 17, 1, S, 1),
    ROW(VekPstSetSci, (WORD, DWORD), 17, 1, S, 1),
    ROW(VekPstGetTermHome, (WORD, WORD*, DWORD), 17, 1, S, 1),
    ROW(VekPstGetTermSid, (WORD, WORD*, DWORD), 17, 1, S, 1),
    ROW(VekPstGetTermNid, (WORD, WORD*, DWORD), 17, 1, S, 1),
    ROW(VekPstGetAccolc, (WORD, WORD*, DWORD), 17, 1, S, 1),
    ROW(VekPstSetCurrentNam, (WORD, DWORD), 17, 1, S, 1),
    ROW(VekPstGetImsiMcc, (WORD, WORD*, DWORD), 17, 1, S, 1),
    ROW(VekPstSetImsiMcc, (WORD, WORD, DWORD), 17, 1, S, 1),
    ROW(VekPstGetImsi1112, (WORD, WORD*, DWORD), 17, 1, S, 1),
    ROW(VekPstSetImsi1112, (WORD, WORD, DWORD), 17, 1, S, 1),
    ROW(VekPstGetHomeSidNid, (WORD, BYTE*, DWORD), 17, 1, S, 1),
    ROW(VekPstGetSystemPref, (WORD, WORD*, DWORD), 17, 1, S, 1),
    ROW(VekSetTempModePref, (WORD, WORD, DWORD, DWORD, WORD), 17, 1, S, 1),
    ROW(VekPstGetPrefMode, (WORD, WORD*, DWORD), 17, 1, S, 1),
    ROW(VekPstSetPrefMode, (WORD, WORD, DWORD), 17, 1, S, 1),
    ROW(VekGetHdrHybrPref, (WORD*, DWORD), 17, 1, 0, 1),
    ROW(VekSetHdrHybrPref, (WORD, DWORD), 17, 1, 0, 1),
    ROW(VekGetActiveNam, (WORD*, DWORD), 17, 1, 0, 1),
    ROW(VekPriGetActivationMask, (WORD*, DWORD), 17, 1, 0, 1),
    ROW(VekPriGetMDNLength, (WORD*, WORD*, DWORD), 17, 1, 0, 1),
    ROW(VekPriGetMaxMosmsLen, (WORD*, DWORD), 17, 1, 0, 1),
    ROW(VekGetEFileInfo, (WCHAR*, void*, DWORD), 17, 1, S, 1),
    ROW(VekGetEFile, (WCHAR*, BYTE*, WORD, DWORD), 17, 1, S, 1),
    ROW(VekGetPRLVersion, (WORD*, DWORD), 17, 1, S, 1),
    // Power and device state
    ROW(VekSetPower, (DWORD), 17, 1, S, 1),
    ROW(VekGetPower, (DWORD*), 17, 1, S, 1),
    ROW(VekSetPowerDown, (), 17, 1, S, 1),
    ROW(VekResetModem, (), 10, S, S, S),
    ROW(VekPowerSaveExit, (), 18, 18, 18, 18),
    ROW(VekGetTechPowersaveMode, (WORD*, DWORD), 17, 1, 0, 1),
    ROW(VekGetByteCounter, (DWORD*, DWORD*, DWORD), 17, 1, S, 1),
    ROW(VekResetByteCounter, (), 17, 1, 18, 1),
    ROW(VekSetDormant, (DWORD), 17, 1, 0, 1),
    ROW(VekGetNDISMode, (void*, DWORD), 0, 0, 0, 0),
    ROW(VekSetNDISPrefMode, (DWORD, DWORD), 0, 0, 0, 0),
    ROW(VekGetGeneralFeatureSupport, (DWORD*, DWORD), 10, 1, 0, 1),
    // GSM identity and network selection
    ROW(VekGetGsmIMSI, (WCHAR*, DWORD, DWORD*, DWORD*, DWORD), 10, 17, 17, S),
    ROW(VekGetImei, (void*, DWORD), 10, 17, 17, S),
    ROW(VekGetPhonebookEntry, (void*, DWORD), 10, 17, 17, S),
    ROW(VekSetPLMNMode, (Record<120>, DWORD), 10, 1, 1, S),
    ROW(VekStartPLMNSearch, (DWORD), 10, 1, 1, S),
    ROW(VekGetPLMNSelection, (void*, DWORD), 10, 1, 1, S),
    ROW(VekSetHostStartup, (BYTE, DWORD), 5, S, S, S),  // no start-up check: the unbound attach fails
    // SIM PINs and locks
    ROW(VekGetPinStatus, (DWORD, BYTE*), 10, 17, 17, S),
    ROW(VekGetSimLockOrlo, (void*, DWORD), 10, 17, S, S),
    ROW(VekSetSimLockOrlo, (void*, DWORD), 10, 17, S, S),
    ROW(VekSetSimPasswordOrlo, (void*, DWORD), 10, 17, S, S),
    ROW(VekGetSimVerifyOrlo, (DWORD*, DWORD), 10, 17, S, S),
    ROW(VekSetSimVerifyOrlo, (void*, DWORD), 10, 17, S, S),
    // GSM packet data
    ROW(VekGetGsmProfileBasic, (void*, DWORD), 10, 17, 17, S),
    ROW(VekSetGsmProfileBasic, (Record<864>, DWORD), 10, S, S, S),
    ROW(VekGetGsmProfileSummary, (void*, DWORD), 10, 0, 0, 0),
    ROW(VekActivateProfile, (DWORD, BYTE, DWORD), 10, S, S, S),
    ROW(VekGetTrafficStatistics, (DWORD*, DWORD*, DWORD), 10, 17, 17, S),
    ROW(VekGetIPAddress, (WCHAR*, DWORD, DWORD), 10, 17, 17, S),
    ROW(VekSetProfile, (DWORD, DWORD, DWORD), 10, 17, 17, 1),  // implemented for no module
    // GSM messages
    ROW(VekGetSMSMessageStatus, (void*, DWORD), 10, 17, 17, S),
    ROW(VekRetrieveSMSMessageOrlo, (void*, DWORD), 10, 17, 17, S),
    ROW(VekStoreSMSMessageOrlo, (void*, DWORD), 10, 17, 17, S),
    ROW(VekSendSMS, (DWORD), 10, 17, 17, S),
    ROW(VekGetGsmSMSCAddr, (BYTE, CHAR*, DWORD*, DWORD), 10, 17, 17, S),
    ROW(VekSetGsmSMSCAddr, (CHAR*, DWORD, DWORD), 10, 17, 17, S),
    // GSM system status
    ROW(VekGetGsmSystemStatus, (void*, DWORD), 10, 17, 17, S),
    // AT port functions
    ROW(VekATSetCLIP, (BYTE), 10, 1, 1, S),
    ROW(VekATGetCLIP, (BYTE*, BYTE*), 10, 1, 1, S),
    ROW(VekATSetCLIR, (BYTE), 10, 1, 1, S),
    ROW(VekATGetCLIR, (BYTE*, BYTE*), 10, 1, 1, S),
    ROW(VekATSetCOLP, (), 10, 1, 1, S),
    ROW(VekATGetCOLP, (BYTE*, BYTE*), 10, 1, 1, S),
    ROW(VekATSetCOLR, (), 10, 1, 1, S),
    ROW(VekATGetCOLR, (BYTE*), 10, 1, 1, S),
    ROW(VekATReleaseCall, (BYTE), 10, 1, 1, S),
    ROW(VekATSetEnum, (CHAR*), 10, S, S, S),
    ROW(VekATSetSideToneGain, (BYTE, WORD), 10, S, S, S),
    ROW(VekATReset, (), 10, S, S, S),
    ROW(VekATRtnReset, (), 10, S, S, S),
    ROW(VekATGetProvisionStatus, (BYTE*), 10, S, S, S),
    // SIM access through the AT port
    ROW(VekSendRestrictedSIMCmd, (DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, DWORD, BYTE*, void*), 10, 1, 1, S),
    ROW(VekGetSIMRecordStatus, (DWORD, void*), 10, 1, 1, S),
    ROW(VekSendGenericSimCommand, (DWORD, BYTE*, void*), 10, 1, 1, S),
    // Preferred operator list
    ROW(VekGetPreferredOperatorListOrlo, (void**, DWORD*, DWORD, DWORD*, DWORD), 10, 1, 1, S),
    ROW(VekRemovePreferredOperatorOrlo, (DWORD, DWORD*, DWORD), 10, 1, 1, S),
    ROW(VekAddPreferredOperatorOrlo, (DWORD, Record<80>, DWORD*, DWORD), 10, 1, 1, S),
    // NAM programming and activation
    ROW(VekPstUnlock, (DWORD, DWORD), 17, 1, S, 1),
    ROW(VekSetMobileDirNum, (WORD, WCHAR*, DWORD), 17, 1, S, 1),
    ROW(VekSetIMSI, (WORD, WCHAR*, DWORD), 17, 1, S, 1),
    ROW(VekPstSetHomeSidNid, (WORD, DWORD, DWORD), 17, 1, S, 1),
    ROW(VekPstSetAccolc, (WORD, WORD, DWORD), 17, 1, S, 1),
    ROW(VekPstLock, (DWORD, DWORD, WORD*, WORD*, DWORD), 5, 5, 5, 5),  // nothing pending comes first
    ROW(VekActivateAutomatic, (CHAR*), 10, S, S, S),                  // no technology check
    ROW(VekGetActivationStatus, (WORD*, DWORD), 17, 1, S, 1),
    ROW(VekSetCallOriginateCmd, (DWORD, WCHAR*, DWORD), 17, 1, 4, 1),  // call type 1 is neither 0 nor 257
    ROW(VekSetCallDisconnectCmd, (), 17, 1, 19, 1),                   // no data session kept
    ROW(VekGetCallConnectionState, (DWORD*, DWORD), 17, 1, S, 1),
    ROW(VekRtnReset, (DWORD, DWORD), 17, 1, 18, 1),                   // only type 2 resets
    ROW(VekSetAKey, (WCHAR*, DWORD), 17, 1, 18, 1),
    ROW(VekGetIOTADisable, (DWORD*, DWORD), 17, 1, 0, 1),
    // Mobile IP profiles and HDR credentials
    ROW(VekPstSetDsQcMip, (WORD, DWORD), 17, 1, S, 1),
    ROW(VekPstGetDsQcMip, (DWORD*, DWORD), 17, 1, S, 1),
    ROW(VekPstSetDsMipActiveProf, (WORD, DWORD), 17, 1, S, 1),
    ROW(VekPstGetDsMipActiveProf, (WORD*, DWORD), 17, 1, S, 1),
    ROW(VekPstSetDsMipGenUser, (WORD, WORD, WCHAR*, WORD, DWORD, WORD, DWORD, WORD, DWORD, DWORD, DWORD), 18, 1, S, 1),
    ROW(VekPstGetDsMipGenUser,
        (WORD, WORD, WCHAR*, WORD*, DWORD*, WORD*, DWORD*, WORD*, DWORD*, DWORD*, DWORD*), 17, 1, S, 1),
    ROW(VekPstSetDsMipSsUserProf, (WORD, WORD, WCHAR*, WORD, WCHAR*), 18, 1, S, 1),
    ROW(VekPstGetDsMipSsUserProf, (WORD, WORD, WCHAR*, WORD, DWORD, WCHAR*), 17, 1, 0, 1),  // blank texts
    ROW(VekPstGetDsMipEnableProf, (void*, DWORD), 17, 1, S, 1),
    ROW(VekGetMipErrCode, (WORD*, DWORD), 17, 1, S, 1),
    // The module keeps no HDR credentials: 18 once started on CDMA.
    ROW(VekPstGetHdrUserId, (WCHAR*, DWORD, DWORD), 17, 1, 18, 1),
    ROW(VekPstSetHdrUserId, (WCHAR*, DWORD), 5, 1, 18, 1),
    ROW(VekPstGetHdrPassword, (WCHAR*, DWORD, DWORD), 17, 1, 18, 1),
    ROW(VekPstSetHdrPassword, (WCHAR*, DWORD), 5, 1, 18, 1),
    // OMA-DM configuration and sessions, OMA extension service
    ROW(VekGetOMADMConfig, (void*, DWORD), 10, 1, S, 1),
    ROW(VekSetOMADMConfig, (void*, DWORD, DWORD), 10, 1, S, 1),
    ROW(VekStartOMADMSession, (void*, DWORD*, DWORD), 10, 1, 4, 1),  // session type 0x31313131 is not one
    ROW(VekCancelOMADMSession, (void*, DWORD), 10, 1, S, 1),
    ROW(VekSetOMADMNIAlertResponse, (WORD, void*, DWORD), 10, 1, S, 1),
    ROW(VekSetOMAEXEventReport, (), 10, 1, S, 1),
    ROW(VekOMAEXSessionStart, (BYTE*), 10, 1, S, 1),
    ROW(VekOMAEXSessionCancel, (), 10, 1, S, 1),
    ROW(VekOMAEXSelection, (BYTE*), 10, 1, S, 1),
    ROW(VekOMAEXGetSettings, (BYTE*, BYTE*, BYTE*, BYTE*, BYTE*, BYTE*), 10, 1, S, 1),
    ROW(VekOMAEXSetSettings, (BYTE*, BYTE*, BYTE*, BYTE*, BYTE*, BYTE*), 10, 1, S, 1),
    ROW(VekOMAEXGetSessionInfo, (void*), 10, 1, S, 1),
    ROW(VekOMAEXInit, (), 10, 1, S, 1),
    ROW(VekOMAEXShutdown, (), 10, 1, S, 1),
    // OMA-DM session state and alert
    ROW(VekGetOMADMSessionState, (void*, DWORD), 10, 1, S, 1),
    ROW(VekGetOMADMNIAlert, (void*, DWORD), 10, 1, S, 1),
};

// What the activation program binds (all of it also bound by the driver).
const char16_t* const kProvisionerNames[] = {
    u"VekApiStartup",         u"VekApiShutdown",         u"VekGetAvailAirServers",  u"VekSelectAirServer",
    u"VekGetAirServerInfo",   u"VekRegisterCallback",    u"VekNotify",              u"VekStopNotify",
    u"VekIsModemReady",       u"VekGetModelID",          u"VekGetActivationStatus", u"VekSetCallOriginateCmd",
    u"VekModemReset",         u"VekStartOMADMSession",   u"VekCancelOMADMSession",  u"VekOMAEXInit",
    u"VekOMAEXShutdown",      u"VekSetOMAEXEventReport", u"VekOMAEXSessionCancel",  u"VekOMAEXSessionStart",
    u"VekOMAEXSelection",     u"VekOMAEXGetSessionInfo",
};

// What the driver binds, from its own name table.
#define EXPORT_SURFACE_DRIVER_NAME_(name) u"" #name,
const char16_t* const kDriverNames[] = {RADIO_BRIDGE_FUNCTIONS(EXPORT_SURFACE_DRIVER_NAME_)};
#undef EXPORT_SURFACE_DRIVER_NAME_
static_assert(sizeof(kDriverNames) / sizeof(kDriverNames[0]) == 184, "the driver binds 184 bridge functions");

std::string Narrow(const char16_t* text) { return std::string(text, text + std::char_traits<char16_t>::length(text)); }

class ExportSurface : public ::testing::Test {
 protected:
  void SetUp() override {
    host::registry::Reset();
    orlo::Reset();
    m_module = LoadLibraryW(u"modembridge.dll");
    ASSERT_NE(m_module, nullptr);
  }
  void TearDown() override {
    orlo::WaitIdle();
    if (m_module != nullptr) FreeLibrary(m_module);
    orlo::Reset();
  }

  FARPROC Proc(const char16_t* name) { return GetProcAddressW(m_module, name); }

  template <typename Fn>
  Fn Bound(const char16_t* name) {
    return reinterpret_cast<Fn>(Proc(name));
  }

  void RunPhase(Phase phase) {
    for (const Row& row : kSurface) {
      if (row.codes[phase] == kServed || row.call == nullptr) continue;
      SCOPED_TRACE(Narrow(row.name) + ", " + kPhaseNames[phase]);
      FARPROC proc = Proc(row.name);
      ASSERT_NE(proc, nullptr);
      EXPECT_EQ(row.call(proc), row.codes[phase]);
    }
  }

  void Select(orlo::Technology technology) {
    ASSERT_EQ(Bound<decltype(&VekApiStartup)>(u"VekApiStartup")(), VEK_RCODE_OK);
    orlo::SetTechnology(technology);
    VEK_STRUCT_AirServer server = {20, {}, VEK_PID_MODULE_A};
    ASSERT_EQ(Bound<decltype(&VekSelectAirServer)>(u"VekSelectAirServer")(&server), VEK_RCODE_OK);
    ASSERT_EQ(CallRegisterCallback(Proc(u"VekRegisterCallback")), VEK_RCODE_OK);
  }
  void Shutdown() { ASSERT_EQ(Bound<decltype(&VekApiShutdown)>(u"VekApiShutdown")(), VEK_RCODE_OK); }

  HMODULE m_module = nullptr;
};

TEST_F(ExportSurface, TheTableNamesEachBoundFunctionOnce) {
  const std::set<std::u16string> bound(std::begin(kDriverNames), std::end(kDriverNames));
  std::set<std::u16string> names;
  for (const Row& row : kSurface) {
    EXPECT_TRUE(names.insert(row.name).second) << Narrow(row.name);
    EXPECT_EQ(bound.count(row.name), 1u) << Narrow(row.name);
  }
  // Every name the driver binds has its row.
  for (const char16_t* name : kDriverNames) EXPECT_EQ(names.count(name), 1u) << Narrow(name);
  // The activation program binds nothing the driver does not.
  for (const char16_t* name : kProvisionerNames) EXPECT_EQ(bound.count(name), 1u) << Narrow(name);
}

TEST_F(ExportSurface, EveryNameInTheTableResolves) {
  for (const Row& row : kSurface) EXPECT_NE(Proc(row.name), nullptr) << Narrow(row.name);
}

TEST_F(ExportSurface, CodesInEveryState) {
  RunPhase(kNotStarted);
  EXPECT_TRUE(orlo::Calls().empty());  // nothing reached the module

  ASSERT_EQ(Bound<decltype(&VekApiStartup)>(u"VekApiStartup")(), VEK_RCODE_OK);
  RunPhase(kNoModule);

  Select(orlo::Technology::Cdma);
  RunPhase(kCdma);
  Shutdown();

  Select(orlo::Technology::Gsm);
  RunPhase(kGsm);
  Shutdown();
}

}  // namespace

// A freshly loaded bridge answers every function of the CDMA families with
// its not-started code, bound by name as the driver binds them.
#include <gtest/gtest.h>

#include <functional>

#include "host/orloapi.h"
#include "host/registry.h"
#include "vekcdma.h"
#include "vekprovision.h"

namespace {

namespace orlo = host::orloapi;

// Looks the export up in the loaded module and casts it to the pointer type the caller names. The
// cast checks nothing, so Fn has to come from the function's own declaration, as CALL takes it
// with decltype. An unknown name gives null, which the caller must test before calling.
template <typename Fn>
Fn Bound(HMODULE module, const char16_t* name) {
  return reinterpret_cast<Fn>(GetProcAddressW(module, name));
}
// Wraps one call in a lambda that looks the function up when it runs, not where the table is
// built. It captures by reference and expects a local called module in scope. The empty u""
// literal joins with #name, so VekGetESN is looked up as u"VekGetESN". decltype(&name) only reads
// the declaration and does not itself need the function linked in. No row expects 0xDEAD, so a
// missing export shows up as a mismatch instead of a call through null.
#define CALL(name, ...)                                                                                         \
  [&] {                                                                                                         \
    auto fn = Bound<decltype(&name)>(module, u"" #name);                                                        \
    return fn != nullptr ? static_cast<DWORD>(fn(__VA_ARGS__)) : 0xDEADu; /* 0xDEAD: not exported */           \
  }

// Runs one table of calls against a bridge that has been loaded but never given VekApiStartup, and
// compares each answer with the number in its row. The simulated module must not have been called
// by the end, so the codes have to come from the bridge itself.
TEST(CdmaFamiliesNotStarted, EveryFunctionAnswersItsNotStartedCode) {
  // Both are put back before the load, so that nothing an earlier test left in the registry or the
  // simulated module can affect the answers or the empty call list expected at the end.
  host::registry::Reset();
  orlo::Reset();
  const HMODULE module = LoadLibraryW(u"modembridge.dll");
  // An ASSERT, because each case needs the handle: it leaves the test body at once, whereas the
  // EXPECT in the loop lets the remaining cases run.
  ASSERT_NE(module, nullptr);
  // Scratch outputs shared by many rows. What the calls leave in them is not checked, apart from
  // ndis, so rows can reuse the same elements.
  BYTE b[8] = {};
  WORD w[8] = {};
  DWORD d[4] = {};
  ULONG u[4] = {};
  WCHAR text[32] = {};
  VEK_STRUCT_MeidEsn meid = {};
  VEK_STRUCT_RssiEcio rssiEcio = {};
  VEK_STRUCT_EFileInfo eri = {};
  // Starts zeroed, and VekGetNDISMode is the one row that is given it, so the dwMode of 1 checked
  // after the loop must have been written by that call.
  VEK_STRUCT_NdisMode ndis = {};
  CHAR code[] = "*22899";
  VEK_STRUCT_MipEnabledProfiles mipEnabled = {};
  VEK_STRUCT_OmadmConfig omadmConfig = {};
  VEK_STRUCT_OmadmSessionStart sessionStart = {8, VEK_OMADM_SESSION_PRL};
  VEK_STRUCT_OmadmSessionCancel sessionCancel = {};
  VEK_STRUCT_OmadmSessionState sessionState = {};
  VEK_STRUCT_OmadmNIAlert alert = {};
  VEK_STRUCT_OmadmNIAlertResponse alertResponse = {};
  omaSessionInfo omaInfo = {};
  struct Case {
    const char* name;
    // Gives lambdas around functions with different signatures one common type, so that a single
    // loop can run them.
    std::function<DWORD()> call;
    // Held per row because the families do not share one not-started code: 17 is the usual one
    // here, the OMA-DM and OMA extension rows expect 10, and some functions have a code of their
    // own.
    DWORD rc;
  };
  // Building the table calls nothing in the bridge. Several rows pass null pointers, such as
  // VekSetMobileIPProfile, and still expect the not-started code, so that check has to come before
  // the arguments are used or judged. It also comes before some fixed answers: VekSetDormant gives
  // 17 here, although on a started CDMA module it returns VEK_RCODE_OK. VekPowerSaveExit (18) and
  // the two NDIS functions (0) answer the same before and after start-up. A new function needs a
  // row of its own, as nothing here finds exports by itself.
  const Case cases[] = {
      {"VekGetESN", CALL(VekGetESN, &d[0], 8000), 1},
      {"VekGetESNOrlo", CALL(VekGetESNOrlo, &d[0], 8000), 17},
      {"VekGetMEIDESN", CALL(VekGetMEIDESN, &meid, 8000), 17},
      {"VekGetPhoneNumber", CALL(VekGetPhoneNumber, text, 32, 8000), 17},
      {"VekGetCdmaIMSI", CALL(VekGetCdmaIMSI, 0, text, 0, 8000), 17},
      {"VekGetCarrierID", CALL(VekGetCarrierID, &d[0], 8000), 17},
      {"VekPstGetDisplayBannerName", CALL(VekPstGetDisplayBannerName, text, 32, 8000), 5},
      {"VekGetTechHardwareVersion", CALL(VekGetTechHardwareVersion, text, 32, 8000), 17},
      {"VekGetRssi", CALL(VekGetRssi, &d[0], 8000), 17},
      {"VekGetRssiEcio", CALL(VekGetRssiEcio, &rssiEcio, 8000), 17},
      {"VekGetECIO", CALL(VekGetECIO, &w[0], 8000), 17},
      {"VekGetChannelNumber", CALL(VekGetChannelNumber, &d[0], 8000), 17},
      {"VekGetTechBandClass", CALL(VekGetTechBandClass, &d[0], 8000), 17},
      {"VekGetServiceIndication", CALL(VekGetServiceIndication, &d[0], 8000), 17},
      {"VekGetRoamingStatus", CALL(VekGetRoamingStatus, &d[0], 8000), 17},
      {"VekGetHdrSrvState", CALL(VekGetHdrSrvState, &w[0], 8000), 17},
      {"VekGetHdrRoamStatus", CALL(VekGetHdrRoamStatus, &w[0], 8000), 17},
      {"VekGetCurrentBaseStation", CALL(VekGetCurrentBaseStation, &w[0], 1000), 17},
      {"VekGetTechSID", CALL(VekGetTechSID, &w[0], 8000), 17},
      {"VekGetTechNID", CALL(VekGetTechNID, &w[0], 8000), 17},
      {"VekGetSystemTime", CALL(VekGetSystemTime, &w[0], &w[1], &w[2], &w[3], &w[4], &w[5], &w[6], 8000), 17},
      {"VekGetCDMANetworkParameters",
       CALL(VekGetCDMANetworkParameters, &b[0], &b[1], &b[2], &b[3], &b[4], &b[5], &b[6], &u[0], &u[1], &u[2], &u[3],
            8000),
       17},
      {"VekIsModemReady", CALL(VekIsModemReady, 4000), 17},
      {"VekPstGetSci", CALL(VekPstGetSci, &w[0], 8000), 17},
      {"VekPstSetSci", CALL(VekPstSetSci, 1, 8000), 17},
      {"VekPstGetTermHome", CALL(VekPstGetTermHome, 0, &w[0], 8000), 17},
      {"VekPstGetTermSid", CALL(VekPstGetTermSid, 0, &w[0], 8000), 17},
      {"VekPstGetTermNid", CALL(VekPstGetTermNid, 0, &w[0], 8000), 17},
      {"VekPstGetAccolc", CALL(VekPstGetAccolc, 0, &w[0], 8000), 17},
      {"VekPstSetCurrentNam", CALL(VekPstSetCurrentNam, 0, 8000), 17},
      {"VekPstGetImsiMcc", CALL(VekPstGetImsiMcc, 0, &w[0], 8000), 17},
      {"VekPstSetImsiMcc", CALL(VekPstSetImsiMcc, 0, 310, 8000), 17},
      {"VekPstGetImsi1112", CALL(VekPstGetImsi1112, 0, &w[0], 8000), 17},
      {"VekPstSetImsi1112", CALL(VekPstSetImsi1112, 0, 0, 8000), 17},
      {"VekPstGetHomeSidNid", CALL(VekPstGetHomeSidNid, 0, b, 8000), 17},
      {"VekPstGetSystemPref", CALL(VekPstGetSystemPref, 0, &w[0], 8000), 17},
      {"VekSetTempModePref", CALL(VekSetTempModePref, 16, 0, 0, 0, 1), 17},
      {"VekPstGetPrefMode", CALL(VekPstGetPrefMode, 0, &w[0], 8000), 17},
      {"VekPstSetPrefMode", CALL(VekPstSetPrefMode, 0, 3, 8000), 17},
      {"VekGetHdrHybrPref", CALL(VekGetHdrHybrPref, &w[0], 8000), 17},
      {"VekSetHdrHybrPref", CALL(VekSetHdrHybrPref, 1, 8000), 17},
      {"VekGetActiveNam", CALL(VekGetActiveNam, &w[0], 8000), 17},
      {"VekPriGetActivationMask", CALL(VekPriGetActivationMask, &w[0], 8000), 17},
      {"VekPriGetMDNLength", CALL(VekPriGetMDNLength, &w[0], &w[1], 8000), 17},
      {"VekPriGetMaxMosmsLen", CALL(VekPriGetMaxMosmsLen, &w[0], 8000), 17},
      {"VekGetEFileInfo", CALL(VekGetEFileInfo, u"eri_nam1", &eri, 8000), 17},
      {"VekGetEFile", CALL(VekGetEFile, u"eri_nam1", b, 8, 8000), 17},
      {"VekGetPRLVersion", CALL(VekGetPRLVersion, &w[0], 8000), 17},
      {"VekSetPower", CALL(VekSetPower, 0), 17},
      {"VekGetPower", CALL(VekGetPower, &d[0]), 17},
      {"VekSetPowerDown", CALL(VekSetPowerDown), 17},
      {"VekResetModem", CALL(VekResetModem), 10},  // VekModemReset's own code
      {"VekPowerSaveExit", CALL(VekPowerSaveExit), 18},
      {"VekGetTechPowersaveMode", CALL(VekGetTechPowersaveMode, &w[0], 8000), 17},
      {"VekGetByteCounter", CALL(VekGetByteCounter, &d[0], &d[1], 8000), 17},
      {"VekResetByteCounter", CALL(VekResetByteCounter), 17},
      {"VekSetDormant", CALL(VekSetDormant, 8000), 17},
      {"VekGetNDISMode", CALL(VekGetNDISMode, &ndis, 8000), 0},
      {"VekSetNDISPrefMode", CALL(VekSetNDISPrefMode, 1, 1), 0},
      {"VekGetGeneralFeatureSupport", CALL(VekGetGeneralFeatureSupport, &d[0], 8000), 10},
      // NAM programming and activation
      {"VekPstUnlock", CALL(VekPstUnlock, 123456, 8000), 17},
      {"VekSetMobileDirNum", CALL(VekSetMobileDirNum, 0, u"6195550123", 8000), 17},
      {"VekSetIMSI", CALL(VekSetIMSI, 0, u"6195550177", 8000), 17},
      {"VekPstSetHomeSidNid", CALL(VekPstSetHomeSidNid, 0, 1, 8000), 17},
      {"VekPstSetAccolc", CALL(VekPstSetAccolc, 0, 1, 8000), 17},
      {"VekPstLock", CALL(VekPstLock, 1, 0, &w[0], &w[1], 8000), 5},  // nothing pending comes first
      {"VekActivateAutomatic", CALL(VekActivateAutomatic, code), 10},
      {"VekGetActivationStatus", CALL(VekGetActivationStatus, &w[0], 8000), 17},
      {"VekSetCallOriginateCmd", CALL(VekSetCallOriginateCmd, 257, nullptr, 8000), 17},
      {"VekSetCallDisconnectCmd", CALL(VekSetCallDisconnectCmd), 17},
      {"VekGetCallConnectionState", CALL(VekGetCallConnectionState, &d[0], 8000), 17},
      {"VekRtnReset", CALL(VekRtnReset, 2, 8000), 17},
      {"VekSetAKey", CALL(VekSetAKey, u"1234", 8000), 17},
      {"VekGetIOTADisable", CALL(VekGetIOTADisable, &d[0], 8000), 17},
      // Mobile IP profiles and HDR credentials
      {"VekPstSetDsQcMip", CALL(VekPstSetDsQcMip, 1, 8000), 17},
      {"VekPstGetDsQcMip", CALL(VekPstGetDsQcMip, &d[0], 8000), 17},
      {"VekPstSetDsMipActiveProf", CALL(VekPstSetDsMipActiveProf, 1, 8000), 17},
      {"VekPstGetDsMipActiveProf", CALL(VekPstGetDsMipActiveProf, &w[0], 8000), 17},
      {"VekPstSetDsMipGenUser", CALL(VekPstSetDsMipGenUser, 0, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0), 18},
      {"VekPstGetDsMipGenUser",
       CALL(VekPstGetDsMipGenUser, 0, 32, text, &w[0], &d[0], &w[1], &d[1], &w[2], &d[2], &d[3], &d[3]), 17},
      {"VekPstSetDsMipSsUserProf", CALL(VekPstSetDsMipSsUserProf, 0, 4, u"abcd", 0, nullptr), 18},
      {"VekPstGetDsMipSsUserProf", CALL(VekPstGetDsMipSsUserProf, 0, 32, text, 32, 16, text), 17},
      {"VekPstGetDsMipEnableProf", CALL(VekPstGetDsMipEnableProf, &mipEnabled, 8000), 17},
      {"VekGetMipErrCode", CALL(VekGetMipErrCode, &w[0], 8000), 17},
      {"VekSetMobileIPProfile",
       CALL(VekSetMobileIPProfile, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
            nullptr),
       10},
      {"VekGetMobileIPProfile",
       CALL(VekGetMobileIPProfile, 0, nullptr, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr, nullptr), 10},
      {"VekPstGetHdrUserId", CALL(VekPstGetHdrUserId, text, 127, 8000), 17},
      {"VekPstSetHdrUserId", CALL(VekPstSetHdrUserId, u"user", 8000), 5},
      {"VekPstGetHdrPassword", CALL(VekPstGetHdrPassword, text, 127, 8000), 17},
      {"VekPstSetHdrPassword", CALL(VekPstSetHdrPassword, u"password", 8000), 5},
      // OMA-DM sessions and the OMA extension service
      {"VekGetOMADMConfig", CALL(VekGetOMADMConfig, &omadmConfig, 8000), 10},
      {"VekSetOMADMConfig", CALL(VekSetOMADMConfig, &omadmConfig, 0, 8000), 10},
      {"VekStartOMADMSession", CALL(VekStartOMADMSession, &sessionStart, &d[0], 8000), 10},
      {"VekCancelOMADMSession", CALL(VekCancelOMADMSession, &sessionCancel, 8000), 10},
      {"VekGetOMADMSessionState", CALL(VekGetOMADMSessionState, &sessionState, 8000), 10},
      {"VekGetOMADMNIAlert", CALL(VekGetOMADMNIAlert, &alert, 8000), 10},
      {"VekSetOMADMNIAlertResponse", CALL(VekSetOMADMNIAlertResponse, 1, &alertResponse, 8000), 10},
      {"VekSetOMAEXEventReport", CALL(VekSetOMAEXEventReport), 10},
      {"VekOMAEXSessionStart", CALL(VekOMAEXSessionStart, &b[0]), 10},
      {"VekOMAEXSessionCancel", CALL(VekOMAEXSessionCancel), 10},
      {"VekOMAEXSelection", CALL(VekOMAEXSelection, &b[0]), 10},
      {"VekOMAEXGetSettings", CALL(VekOMAEXGetSettings, &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]), 10},
      {"VekOMAEXSetSettings", CALL(VekOMAEXSetSettings, &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]), 10},
      {"VekOMAEXGetSessionInfo", CALL(VekOMAEXGetSessionInfo, &omaInfo), 10},
      {"VekOMAEXInit", CALL(VekOMAEXInit), 10},
      {"VekOMAEXShutdown", CALL(VekOMAEXShutdown), 10},
  };
  for (const Case& c : cases) {
    // The same code repeats across many rows, so the traced name is what tells which function a
    // failure belongs to.
    SCOPED_TRACE(c.name);
    // Lookup and call both happen here. An actual value of 57005 (0xDEAD) means the export was not
    // found.
    EXPECT_EQ(c.call(), c.rc);
  }
  // Checked once after the whole table, so a call to the module from any row fails it, but the
  // message no longer names the row.
  EXPECT_TRUE(orlo::Calls().empty());
  EXPECT_EQ(ndis.dwMode, 1u);  // the fixed answer needs no start-up
  // Comes after the last row has run, since the lambdas look their functions up through this
  // handle.
  FreeLibrary(module);
}

}  // namespace

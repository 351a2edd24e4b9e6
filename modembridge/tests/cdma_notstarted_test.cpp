// A freshly loaded bridge answers every function of the CDMA families with
// its not-started code, bound by name as the driver binds them.
#include <gtest/gtest.h>

#include <functional>

#include "host/orloapi.h"
#include "host/registry.h"
#include "vekcdma.h"

namespace {

namespace orlo = host::orloapi;

template <typename Fn>
Fn Bound(HMODULE module, const char16_t* name) {
  return reinterpret_cast<Fn>(GetProcAddressW(module, name));
}
#define CALL(name, ...)                                                                                         \
  [&] {                                                                                                         \
    auto fn = Bound<decltype(&name)>(module, u"" #name);                                                        \
    return fn != nullptr ? static_cast<DWORD>(fn(__VA_ARGS__)) : 0xDEADu; /* 0xDEAD: not exported */           \
  }

TEST(CdmaFamiliesNotStarted, EveryFunctionAnswersItsNotStartedCode) {
  host::registry::Reset();
  orlo::Reset();
  const HMODULE module = LoadLibraryW(u"modembridge.dll");
  ASSERT_NE(module, nullptr);
  BYTE b[8] = {};
  WORD w[8] = {};
  DWORD d[4] = {};
  ULONG u[4] = {};
  WCHAR text[32] = {};
  VEK_STRUCT_MeidEsn meid = {};
  VEK_STRUCT_RssiEcio rssiEcio = {};
  VEK_STRUCT_EFileInfo eri = {};
  VEK_STRUCT_NdisMode ndis = {};
  struct Case {
    const char* name;
    std::function<DWORD()> call;
    DWORD rc;
  };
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.call(), c.rc);
  }
  EXPECT_TRUE(orlo::Calls().empty());
  EXPECT_EQ(ndis.dwMode, 1u);  // the fixed answer needs no start-up
  FreeLibrary(module);
}

}  // namespace

// Power mode, reset, packet byte counts and the fixed answers of a CDMA
// module for what it does not offer (dormancy request, power-save exit, NDIS
// mode, general feature support, power-save mode).
#include "cdmastate.h"
#include "commonkit.h"

namespace {

constexpr DWORD kGeneralFeatureSupport = 2;
constexpr DWORD kNdisMode = 1;
constexpr ULONGLONG kMsPerSecond = 1000;
constexpr ULONGLONG kMaxCount = 0xFFFFFFFFull;

// Bytes at a rate (bytes a second) over whole seconds, held to 32 bits.
DWORD ByteCount(ULONG ulRate, ULONGLONG ullSeconds) {
  // Also protects the division in the next test from a zero rate.
  if (ulRate == 0) return 0;
  // Tests by division, so the product is never formed when it would pass 32 bits. At 1000000 bytes
  // a second the limit is 4294 seconds: 4294 gives 4294000000, while 4295 gives the cap
  // 0xFFFFFFFF.
  if (ullSeconds > kMaxCount / ulRate) return static_cast<DWORD>(kMaxCount);
  return static_cast<DWORD>(ulRate * ullSeconds);
}

}  // namespace

VEKAPI VEK_RCODE VekSetPower(DWORD dwMode) {
  const VEK_RCODE rc = CdmaFrame();
  if (rc != VEK_RCODE_OK) return rc;
  // The bridge and the module number their power modes differently, so a mode is converted on its
  // way in here and back again in VekGetPower.
  return MapOrloStatus(g_VekOrloDll.SetPower(ConvertVek2OrloOperatingMode(dwMode)));
}

VEKAPI VEK_RCODE VekGetPower(DWORD* pdwMode) {
  VEK_RCODE rc = CdmaFrame();
  if (rc != VEK_RCODE_OK) return rc;
  if (pdwMode == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  ULONG ulMode = 0;
  rc = MapOrloStatus(g_VekOrloDll.GetPower(&ulMode));
  if (rc == VEK_RCODE_OK) *pdwMode = ConvertOrlo2VekOperatingMode(ulMode);
  return rc;
}

// Passes the module's own constant, so no conversion is applied as in VekSetPower.
VEKAPI VEK_RCODE VekSetPowerDown(void) {
  const VEK_RCODE rc = CdmaFrame();
  if (rc != VEK_RCODE_OK) return rc;
  return MapOrloStatus(g_VekOrloDll.SetPower(ORLO_POWER_MODE_OFF));
}

VEKAPI VEK_RCODE VekResetModem(void) { return VekModemReset(); }

VEKAPI VEK_RCODE VekPowerSaveExit(void) {
  KWLOG_W(u"VekPowerSaveExit not supported by Orlo.");
  return VEK_RCODE_NOT_SUPPORTED;
}

VEKAPI VEK_RCODE VekGetTechPowersaveMode(WORD* pwMode, DWORD) {
  const VEK_RCODE rc = CdmaFrame();
  if (rc != VEK_RCODE_OK) return rc;
  if (pwMode == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  *pwMode = 0;
  return VEK_RCODE_OK;
}

// The counts are computed, not counted: the current rate times the length of the session. They can
// therefore fall between two calls when the rate drops. Either pointer may be null if that count
// is not wanted.
VEKAPI VEK_RCODE VekGetByteCounter(DWORD* pdwTransmitted, DWORD* pdwReceived, DWORD) {
  VEK_RCODE rc = CdmaFrame();
  if (rc != VEK_RCODE_OK) return rc;
  ULONG ulTxRate = 0, ulRxRate = 0, ulMaxTx = 0, ulMaxRx = 0;
  rc = MapOrloStatus(g_VekOrloDll.GetConnectionRate(&ulTxRate, &ulRxRate, &ulMaxTx, &ulMaxRx));
  if (rc != VEK_RCODE_OK) {
    KWLOG_C(u"GetConnectionRate returns %d", rc);
    return rc;
  }
  ULONGLONG ullDurationMs = 0;
  rc = MapOrloStatus(g_VekOrloDll.GetSessionDuration(&ullDurationMs));
  if (rc != VEK_RCODE_OK) {
    KWLOG_C(u"GetSessionDuration returns %d", rc);
    return rc;
  }
  // Part seconds are dropped: 2999 ms counts as 2 seconds, and a session under one second gives 0
  // bytes.
  const ULONGLONG ullSeconds = ullDurationMs / kMsPerSecond;
  if (pdwTransmitted != nullptr) *pdwTransmitted = ByteCount(ulTxRate, ullSeconds);
  if (pdwReceived != nullptr) *pdwReceived = ByteCount(ulRxRate, ullSeconds);
  return VEK_RCODE_OK;
}

VEKAPI VEK_RCODE VekResetByteCounter(void) {
  const VEK_RCODE rc = CdmaFrame();
  // A frame error takes precedence; only a started CDMA module gets the "not supported" answer.
  return rc != VEK_RCODE_OK ? rc : VEK_RCODE_NOT_SUPPORTED;
}

// The argument is ignored and nothing is sent; success means only that the frame passed.
VEKAPI VEK_RCODE VekSetDormant(DWORD) { return CdmaFrame(); }

// Needs no module, so it answers even before start-up.
VEKAPI VEK_RCODE VekGetNDISMode(VEK_STRUCT_NdisMode* pMode, DWORD) {
  if (pMode == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  pMode->dwMode = kNdisMode;
  pMode->dwPreferredMode = kNdisMode;
  return VEK_RCODE_OK;
}

// Keeps nothing: VekGetNDISMode still reports its fixed mode afterwards.
VEKAPI VEK_RCODE VekSetNDISPrefMode(DWORD, DWORD) {
  KWLOG_T(u"VekSetNDISPrefMode noop. Always return OK");
  return VEK_RCODE_OK;
}

VEKAPI VEK_RCODE VekGetGeneralFeatureSupport(DWORD* pdwSupport, DWORD) {
  // Spelled out instead of using CdmaFrame because the code returned before start-up is a
  // different constant.
  if (!g_VekOrloDll.IsInitialized()) return VEK_RCODE_NOT_STARTED;
  if (g_dwWirelessTech.load() != VEK_WIRELESSTECH_Cdma) return VEK_RCODE_NOT_APPLICABLE;
  if (pdwSupport == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  *pdwSupport = kGeneralFeatureSupport;
  return VEK_RCODE_OK;
}

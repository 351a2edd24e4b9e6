// Forwarding methods of CVekOrloDll that write their own log lines, and
// StartDataSession, which places its arguments among those of StartDataSession2.
#include <cstring>

#include "commonkit.h"
#include "vekorlodll.h"

namespace {

// Longest activation code shown in the log.
constexpr int kMaxLoggedCode = 99;

}  // namespace

ULONG CVekOrloDll::Connect() {
  CCallScope call(this);
  if (!call.Admitted() || mpFnConnect == nullptr) return 1;
  const ULONG status = mpFnConnect();
  if (status != 0) KWLOG_C(u"OrloConnect failed status = %d", status);
  return status;
}

ULONG CVekOrloDll::UpgradeFirmwareW(WORD* pImagePath) {
  CCallScope call(this);
  if (!call.Admitted() || mpFnUpgradeFirmware == nullptr) return 1;
  // The image path is wide text (WORD and WCHAR are both 16-bit units); the
  // log shows at most MAX_PATH - 1 characters of it.
  WCHAR wszPath[MAX_PATH] = {};
  if (pImagePath != nullptr) {
    const WCHAR* path = reinterpret_cast<const WCHAR*>(pImagePath);
    const size_t length = wcsnlen(path, MAX_PATH - 1);
    std::memcpy(wszPath, path, length * sizeof(WCHAR));
  }
  KW_LOG_HERE();
  LogW(u"CVekOrloDll::UpgradeFirmware: %s", wszPath);
  return mpFnUpgradeFirmware(pImagePath);
}

ULONG CVekOrloDll::SetPower(ULONG powerMode) {
  CCallScope call(this);
  const ULONG status = call.Admitted() && mpFnSetPower != nullptr ? mpFnSetPower(powerMode) : 1;
  if (status != 0) KWLOG_C(u"SetPower powerMode = %d returns status = %d", powerMode, status);
  return status;
}

ULONG CVekOrloDll::ActivateAutomatic(CHAR* pActivationCode) {
  CCallScope call(this);
  const ULONG status =
      call.Admitted() && mpFnActivateAutomatic != nullptr ? mpFnActivateAutomatic(pActivationCode) : 1;
  if (status != 0) {
    WCHAR wszCode[kMaxLoggedCode + 1] = {};
    if (pActivationCode != nullptr) {
      const int length = static_cast<int>(strnlen(pActivationCode, kMaxLoggedCode));
      const int written = MultiByteToWideChar(CP_ACP, 0, pActivationCode, length, wszCode, kMaxLoggedCode);
      wszCode[written > 0 ? written : 0] = u'\0';
    }
    KWLOG_C(u"ActivateAutomatic pActivationCode = %s returns status = %d", wszCode, status);
  }
  return status;
}

ULONG CVekOrloDll::StartDataSession(CHAR* text1, CHAR* text2, CHAR* text3, ULONG* pSessionId,
                                    ULONG* pFailureReason) {
  CCallScope call(this);
  if (!call.Admitted() || mpFnStartDataSession2 == nullptr) return 1;
  return mpFnStartDataSession2(nullptr, nullptr, nullptr, nullptr, nullptr, text1, nullptr, nullptr, text2, text3,
                               pSessionId, pFailureReason);
}

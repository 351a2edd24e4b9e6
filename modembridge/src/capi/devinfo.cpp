// Device information learnt at selection (firmware, boot and PRI revisions),
// the hardware version and radio power, and the functions that forward one
// request to the bridge's binding object.
#include <cstdio>
#include <cstring>
#include <new>

#include "bridgestate.h"
#include "commonkit.h"

namespace {

constexpr BYTE kMaxCapabilities = 20;
constexpr ULONG kPowerOnline = 0;
constexpr ULONG kPowerReset = 4;
constexpr ULONG kPowerPersistentLowPower = 6;

// The revision getters, the hardware version and the PRI functions answer
// VEK_RCODE_NOT_STARTED_OR_MISSING when this is false, while the forwarding functions answer
// VEK_RCODE_NOT_STARTED. Keep the two codes apart when adding a function.
bool Started() { return g_VekOrloDll.IsInitialized(); }

// A revision text into the caller's wide buffer of dwSize characters, cut so
// that the text and its terminator fit.
VEK_RCODE CopyRevision(const CHAR* pszRevision, WCHAR* pszBuffer, DWORD dwSize) {
  if (!Started()) return VEK_RCODE_NOT_STARTED_OR_MISSING;
  if (pszBuffer == nullptr || dwSize == 0) return VEK_RCODE_BAD_ARGUMENT;
  // The global text is read for at most VEK_REVISION_SIZE - 1 characters, so the scan ends inside
  // the array even without a terminator. An empty revision counts as missing, not as an empty
  // answer.
  const size_t length = strnlen(pszRevision, VEK_REVISION_SIZE - 1);
  if (length == 0) return VEK_RCODE_NOT_STARTED_OR_MISSING;
  // One place is kept for the terminator. A revision of 10 characters and dwSize 6 give take = 5,
  // and the terminator goes to index 5; with dwSize 1 take is 0 and only the terminator is
  // written.
  const int take = static_cast<int>(length < dwSize - 1 ? length : dwSize - 1);
  const int written = take > 0 ? MultiByteToWideChar(CP_ACP, 0, pszRevision, take, pszBuffer, take) : 0;
  // MultiByteToWideChar adds no terminator when it is given an explicit length, so the count it
  // returns serves as the terminator's index.
  pszBuffer[written > 0 ? written : 0] = u'\0';
  return VEK_RCODE_OK;
}

// Reverses the four bytes: 0x0100007F becomes 0x7F000001.
DWORD NetworkToHost(ULONG value) {
  return ((value & 0xFFu) << 24) | ((value & 0xFF00u) << 8) | ((value >> 8) & 0xFF00u) | (value >> 24);
}

}  // namespace

// Builds "manufacturer:model:hardware revision" in an 8-bit working text and widens it at the end.
// A failed read ends the chain, and the caller gets that read's code together with the pieces
// gathered before it. Running out of room also ends the chain, but then the code stays OK and the
// text is simply shorter.
VEKAPI VEK_RCODE VekGetHardwareVersion(WCHAR* pszBuffer, DWORD dwSize) {
  if (pszBuffer == nullptr || dwSize == 0) return VEK_RCODE_BAD_ARGUMENT;
  // No allocation is made before the bridge has started; both that case and a failed allocation
  // arrive at the next line as a null pointer and share one code.
  CHAR* pszWork = Started() ? new (std::nothrow) CHAR[dwSize] : nullptr;
  if (pszWork == nullptr) return VEK_RCODE_NOT_STARTED_OR_MISSING;
  std::memset(pszWork, 0, dwSize);

  // Each piece goes behind the text so far into the room that is left; the
  // last byte of the working text always stays a terminator.
  size_t length = 0;
  // Characters still free, with the terminator already set aside. The subtraction cannot wrap as
  // long as length stays at or below dwSize - 1, which gather and appendColon both rely on.
  auto room = [&]() -> DWORD { return static_cast<DWORD>(dwSize - 1 - length); };
  // Takes the getter as a member pointer, since the three getters used here share one signature.
  // It captures by reference, so each successful read moves length forward for the next one.
  auto gather = [&](ULONG (CVekOrloDll::*read)(BYTE, CHAR*)) -> VEK_RCODE {
    const DWORD left = room();
    // The getters take an 8-bit size. With dwSize 1000 and nothing gathered yet, left is 999 and
    // the getter is offered 255; a plain cast would have turned 999 into 231.
    const BYTE count = static_cast<BYTE>(left < 255 ? left : 255);
    const VEK_RCODE rc = MapOrloStatus((g_VekOrloDll.*read)(count, pszWork + length));
    if (rc == VEK_RCODE_OK) {
      // A getter may fill all count bytes without a terminator. As count is at most left, this
      // index is at most dwSize - 1 and so inside the allocation.
      pszWork[length + count] = '\0';
      length += strnlen(pszWork + length, count);
    } else {
      // A failed read may have left bytes behind. They are cleared and length stays put, so the
      // text ends where the last good piece ended.
      std::memset(pszWork + length, 0, left);
    }
    return rc;
  };
  auto appendColon = [&]() {
    // Needs at least one free character. The callers go further and stop when room() is below 2,
    // so that a colon is added only if one character of the next piece can follow it.
    pszWork[length++] = ':';
    pszWork[length] = '\0';
  };

  VEK_RCODE rc = VEK_RCODE_OK;
  // True only for dwSize 1, where nothing but the terminator fits. No getter is called and the
  // result is an empty text with OK.
  if (room() == 0) {
    KWLOG_C(u"GetManufacturer yields rc = %d, remainStrSize = %d", rc, room());
  } else if ((rc = gather(&CVekOrloDll::GetManufacturer)) != VEK_RCODE_OK || room() < 2) {
    KWLOG_C(u"GetManufacturer yields rc = %d, remainStrSize = %d", rc, room());
  } else {
    appendColon();
    // With dwSize 8 and the manufacturer "ACME", length is 4 and room 3; the colon makes them 5
    // and 2, so the model is read into 2 characters. If it fills them, room is 0 and the hardware
    // revision is not asked for.
    if ((rc = gather(&CVekOrloDll::GetModelID)) != VEK_RCODE_OK || room() < 2) {
      KWLOG_C(u"GetModelID yields rc = %d, remainStrSize = %d", rc, room());
    } else {
      appendColon();
      if ((rc = gather(&CVekOrloDll::GetHardwareRevision)) != VEK_RCODE_OK) {
        KWLOG_C(u"GetHardwareRevision yields rc = %d", rc);
      }
    }
  }

  // A source length of 0 is an error for MultiByteToWideChar, hence the test. The target size
  // leaves out the last character, which belongs to the terminator.
  const int written =
      length > 0 ? MultiByteToWideChar(CP_ACP, 0, pszWork, static_cast<int>(length), pszBuffer, dwSize - 1) : 0;
  pszBuffer[written > 0 ? written : 0] = u'\0';
  delete[] pszWork;
  return rc;
}

VEKAPI VEK_RCODE VekGetFirmwareVersion(WCHAR* pszBuffer, DWORD dwSize) {
  return CopyRevision(g_szAppRevision, pszBuffer, dwSize);
}

VEKAPI VEK_RCODE VekGetBootVersion(WCHAR* pszBuffer, DWORD dwSize) {
  return CopyRevision(g_szBootRevision, pszBuffer, dwSize);
}

VEKAPI VEK_RCODE VekGetPriVersion(WCHAR* pszBuffer, DWORD dwSize) {
  return CopyRevision(g_szPriRevision, pszBuffer, dwSize);
}

VEKAPI VEK_RCODE VekGetPriInfo(VEK_STRUCT_PriInfo* pInfo) {
  if (!Started()) return VEK_RCODE_NOT_STARTED_OR_MISSING;
  if (pInfo == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  // Tested before the record is touched, so a missing revision leaves the caller's data as it was.
  if (g_szPriRevision[0] == '\0') return VEK_RCODE_NOT_STARTED_OR_MISSING;
  std::memset(pInfo, 0, sizeof(*pInfo));
  pInfo->dwSize = sizeof(*pInfo);
  int part1 = 0, part2 = 0, part3 = 0;
  // The widths split a run of digits: "12345678" gives 12, 3456 and 78. A shorter text fills fewer
  // parts: "1203" gives 12 and 3, and the third part stays 0 from the memset.
  const int fields = std::sscanf(g_szPriRevision, "%2d%4d%2d", &part1, &part2, &part3);
  if (fields >= 1) pInfo->dwPart1 = static_cast<DWORD>(part1);
  if (fields >= 2) pInfo->dwPart2 = static_cast<DWORD>(part2);
  if (fields >= 3) pInfo->dwPart3 = static_cast<DWORD>(part3);
  return VEK_RCODE_OK;
}

VEKAPI VEK_RCODE VekGetRadioPower(VEK_STRUCT_RadioPower* pPower) {
  if (!Started()) return VEK_RCODE_NOT_STARTED;
  if (pPower == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  ULONG mode = 0;
  const VEK_RCODE rc = MapOrloStatus(g_VekOrloDll.GetPower(&mode));
  if (rc == VEK_RCODE_OK) {
    pPower->dwSize = sizeof(*pPower);
    // Any mode that does not convert to VEK_POWER_FULL is reported as radio off. On a failed read
    // the record is left unchanged.
    pPower->dwRadioOn = ConvertOrlo2VekOperatingMode(mode) == VEK_POWER_FULL ? 1 : 0;
  }
  return rc;
}

VEKAPI VEK_RCODE VekSetRadioPower(VEK_STRUCT_RadioPower* pPower) {
  if (!Started()) return VEK_RCODE_NOT_STARTED;
  if (pPower == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  // Radio on is 1 and off is 0; any other flag is a caller's mistake, not "off".
  if (pPower->dwRadioOn != 1 && pPower->dwRadioOn != 0) return VEK_RCODE_BAD_ARGUMENT;
  // The flag is 1 or 0 by now, so the choice is complete: 1 sends kPowerOnline and 0 sends
  // kPowerPersistentLowPower.
  return MapOrloStatus(g_VekOrloDll.SetPower(pPower->dwRadioOn == 1 ? kPowerOnline : kPowerPersistentLowPower));
}

// A reset: the module restarts and comes back online by itself, as its
// callers (the activation program, VekResetModem) expect. The outside off
// mode would leave it switched off until something turns it on again.
VEKAPI VEK_RCODE VekModemReset(void) {
  if (!Started()) return VEK_RCODE_NOT_STARTED;
  return MapOrloStatus(g_VekOrloDll.SetPower(kPowerReset));
}

VEKAPI VEK_RCODE VekSetNetworkPreferenceOrlo(DWORD dwTechPref) {
  const VEK_RCODE rc = MapOrloStatus(g_VekOrloDll.SetNetworkPreference(dwTechPref, 0));
  if (rc != VEK_RCODE_OK) KWLOG_C(u"SetNetworkPreference failed, TechPref = %d, rc = %d", dwTechPref, rc);
  return rc;
}

// The session id goes to the caller, who needs it for VekStopDataSession. It is not stored in
// g_dwDataSessionId here, unlike in VekActivateProfile.
VEKAPI VEK_RCODE VekStartDataSession(CHAR* pText1, CHAR* pText2, CHAR* pText3, ULONG* pSessionId,
                                     ULONG* pFailureReason) {
  if (!Started()) return VEK_RCODE_NOT_STARTED;
  const VEK_RCODE rc = MapOrloStatus(g_VekOrloDll.StartDataSession(pText1, pText2, pText3, pSessionId, pFailureReason));
  if (rc != VEK_RCODE_OK) {
    KWLOG_C(u"VekStartDataSession returning: %d, Failure Reason = %d", rc,
            pFailureReason != nullptr ? *pFailureReason : 0);
  }
  return rc;
}

VEKAPI VEK_RCODE VekStopDataSession(ULONG ulSessionId) {
  if (!Started()) return VEK_RCODE_NOT_STARTED;
  return MapOrloStatus(g_VekOrloDll.StopDataSession(ulSessionId));
}

VEKAPI VEK_RCODE VekGetIPConfigurationOrlo(VEK_STRUCT_IPConfig* pConfig, DWORD) {
  if (!Started()) return VEK_RCODE_NOT_STARTED;
  if (pConfig == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  // The module writes into local values first, so the caller's record changes only after a
  // successful read.
  ULONG values[5] = {};
  const VEK_RCODE rc = MapOrloStatus(
      g_VekOrloDll.GetIPConfiguration(&values[0], &values[1], &values[2], &values[3], &values[4]));
  if (rc != VEK_RCODE_OK) {
    KWLOG_C(u"GetIPConfiguration failed, rc = %d", rc);
    return rc;
  }
  pConfig->bValid = 1;
  for (int i = 0; i < 5; ++i) pConfig->adwValue[i] = NetworkToHost(values[i]);
  return rc;
}

VEKAPI VEK_RCODE VekGetServingNetworkOrlo(DWORD* pdwMask) {
  if (pdwMask == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  if (!Started()) {
    KWLOG_C(u"Orlo API not initialized");
    return VEK_RCODE_NOT_STARTED;
  }
  // Goes in as the capacity of caps and comes back as the number of entries, hence the clamp
  // before the loop.
  BYTE count = kMaxCapabilities;
  BYTE caps[kMaxCapabilities] = {};
  const VEK_RCODE rc = MapOrloStatus(g_VekOrloDll.GetServingNetworkCaps(&count, caps));
  if (rc == VEK_RCODE_OK) {
    if (count > kMaxCapabilities) count = kMaxCapabilities;
    DWORD mask = 0;
    for (BYTE i = 0; i < count; ++i) {
      // Capability n sets bit n - 1: entries 5 and 8 give 0x10 | 0x80 = 0x90, and a repeated entry
      // changes nothing. The range test drops other values and also keeps the shift count from
      // going negative for a 0.
      if (caps[i] >= 1 && caps[i] <= 9) mask |= 1u << (caps[i] - 1);
    }
    *pdwMask = mask;
  }
  return rc;
}

// Like the call functions further down, this one checks only that the bridge has started. The
// pointers go to the binding as given, and its status comes back through MapOrloStatus.
VEKAPI VEK_RCODE VekGetImagePreference(ULONG* pResult, BYTE* pBuffer) {
  if (!Started()) return VEK_RCODE_NOT_STARTED;
  return MapOrloStatus(g_VekOrloDll.GetImagePreference(pResult, pBuffer));
}

VEKAPI VEK_RCODE VekSetImagePreference(ULONG ulListSize, BYTE* pList, ULONG ulForce, BYTE bMode, ULONG* pResult,
                                       BYTE* pBuffer) {
  if (!Started()) return VEK_RCODE_NOT_STARTED;
  return MapOrloStatus(g_VekOrloDll.SetImagePreference(ulListSize, pList, ulForce, bMode, pResult, pBuffer));
}

VEKAPI VEK_RCODE VekUpgradeFirmware(WCHAR* pszImagePath) {
  if (!Started()) return VEK_RCODE_NOT_STARTED;
  WCHAR wszShown[MAX_PATH] = {};
  if (pszImagePath != nullptr) {
    // Only the logged copy is cut, to MAX_PATH - 1 characters, and the zeroed array supplies its
    // terminator. The call below gets the caller's full path, and a null path is logged as an
    // empty text.
    const size_t length = wcsnlen(pszImagePath, MAX_PATH - 1);
    std::memcpy(wszShown, pszImagePath, length * sizeof(WCHAR));
  }
  KWLOG_T(u"VekUpgradeFirmware: %s", wszShown);
  return MapOrloStatus(g_VekOrloDll.UpgradeFirmwareW(reinterpret_cast<WORD*>(pszImagePath)));
}

VEKAPI VEK_RCODE VekDialCall(tDialReqParam* pRequest, BYTE* pCallId, alphaIDInfo* pAlpha, BYTE* pCcResult,
                             ccSUPSType* pSupsType) {
  if (!Started()) return VEK_RCODE_NOT_STARTED;
  return MapOrloStatus(g_VekOrloDll.DialCall(pRequest, pCallId, pAlpha, pCcResult, pSupsType));
}

VEKAPI VEK_RCODE VekEndCall(BYTE* pCallId, BYTE* pReserved) {
  if (!Started()) return VEK_RCODE_NOT_STARTED;
  return MapOrloStatus(g_VekOrloDll.EndCall(pCallId, pReserved));
}

VEKAPI VEK_RCODE VekAnserCall(BYTE* pCallId, BYTE* pReserved) {
  if (!Started()) return VEK_RCODE_NOT_STARTED;
  return MapOrloStatus(g_VekOrloDll.AnserCall(pCallId, pReserved));
}

VEKAPI VEK_RCODE VekManageCalls(BYTE* pSupsType, BYTE* pCallId, WORD* pFailureCause) {
  if (!Started()) return VEK_RCODE_NOT_STARTED;
  return MapOrloStatus(g_VekOrloDll.ManageCalls(pSupsType, pCallId, pFailureCause));
}

VEKAPI VEK_RCODE VekGetModelID(DWORD dwSize, BYTE* pBuffer) {
  if (!Started()) return VEK_RCODE_NOT_STARTED;
  return MapOrloStatus(g_VekOrloDll.GetModelID(static_cast<BYTE>(dwSize), reinterpret_cast<CHAR*>(pBuffer)));
}

VEKAPI VEK_RCODE VekGetAudioMode(WORD*, DWORD) { return VEK_RCODE_OK; }

VEKAPI VEK_RCODE VekSetAudioMode(WORD, DWORD) { return VEK_RCODE_OK; }

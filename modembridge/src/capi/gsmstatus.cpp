// The GSM/UMTS system status record: built from the module's power mode, RF
// information and serving network for VekGetGsmSystemStatus and for the
// notification engine's records 2032 and 2027.
#include <cstring>

#include "bridgestate.h"
#include "commonkit.h"
#include "vekarrays.h"
#include "vekmnc.h"

namespace {

// This is both the length of the local array and the count offered to GetRFInfo, so the two must
// change together.
constexpr BYTE kMaxRFRecords = 20;
constexpr BYTE kMaxRadioInterfaces = 10;
// The name buffer is declared one CHAR larger than this, so a terminator can be forced in at index
// 50 whatever the module wrote.
constexpr BYTE kNetworkNameRoom = 50;
constexpr int kNetworkNameChars = 31;
constexpr ULONG kRadioGsm = 4;
constexpr ULONG kRadioUmts = 5;
constexpr ULONG kRadioUmtsAlt = 8;

}  // namespace

// The module is asked in the order power, RF, serving network, bearer. A failed power or serving
// network call ends the function with the record only partly filled, so callers may use it only on
// VEK_RCODE_OK. A failed RF or bearer call just falls back to defaults. pdwAttached may be null.
VEK_RCODE FillGsmSystemStatus(VEK_STRUCT_GsmSystemStatus* pStatus, DWORD* pdwAttached) {
  if (pStatus == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  pStatus->dwSize = sizeof(*pStatus);
  ULONG powerMode = 0;
  const ULONG powerStatus = g_VekOrloDll.GetPower(&powerMode);
  if (powerStatus != 0) {
    KWLOG_C(u"VekGetGsmSystemStatus: GetPower failed uStatus = %d", powerStatus);
    return VEK_RCODE_FAILED;
  }
  pStatus->dwOperatingState = ConvertOrlo2VekOperatingMode(powerMode) == VEK_POWER_FULL ? 1 : 2;
  pStatus->dwChannel = 0;
  // 255 stands for "no band found" and is tested again further down, after the serving network is
  // read.
  pStatus->dwBand = 255;

  BYTE rfCount = kMaxRFRecords;
  rfInfoElement rf[kMaxRFRecords] = {};
  const ULONG rfStatus = g_VekOrloDll.GetRFInfo(&rfCount, reinterpret_cast<BYTE*>(rf));
  if (rfStatus != 0) {
    KWLOG_C(u"VekGetGsmSystemStatus: GetRFInfo failed uStatus = %d", rfStatus);
  } else {
    if (rfCount > kMaxRFRecords) rfCount = kMaxRFRecords;
    BYTE index = 0;
    // UMTS is searched first: GSM's channel and band are reported only when no UMTS record is
    // found.
    if (FindRFInfoIndex(kRadioUmts, rfCount, rf, &index) || FindRFInfoIndex(kRadioGsm, rfCount, rf, &index)) {
      pStatus->dwChannel = rf[index].activeChannel;
      pStatus->dwBand = rf[index].activeBandClass;
    } else {
      KWLOG_C(u"FindRFInfoIndex (RadioTech = %d) fail with rfInfoSize = %d", kRadioGsm, rfCount);
    }
  }

  ULONG registration = 0, csDomain = 0, psDomain = 0, radioAccess = 0, roaming = 0;
  BYTE interfaceCount = kMaxRadioInterfaces;
  BYTE interfaces[kMaxRadioInterfaces] = {};
  WORD mcc = 0, mnc = 0;
  CHAR name[kNetworkNameRoom + 1] = {};
  const ULONG servingStatus = g_VekOrloDll.GetServingNetwork(&registration, &csDomain, &psDomain, &radioAccess,
                                                             &interfaceCount, interfaces, &roaming, &mcc, &mnc,
                                                             kNetworkNameRoom, name);
  if (servingStatus != 0) {
    KWLOG_C(u"VekGetGsmSystemStatus: GetServingNetwork failed uStatus = %d", servingStatus);
    return MapOrloStatus(servingStatus);
  }
  // The module overwrites the count, and the searches below use it as the array's length, so it is
  // cut back to the array first.
  if (interfaceCount > kMaxRadioInterfaces) interfaceCount = kMaxRadioInterfaces;
  name[kNetworkNameRoom] = '\0';

  const DWORD plmnMode = g_dwPlmnMode.load();
  // Only 0 and 1 pass through; a stored 2 or more is reported as 1.
  pStatus->dwPlmnMode = plmnMode < 2 ? plmnMode : 1;
  // An MNC below 100 has three digits too where the country numbers its
  // networks so ("310004").
  pStatus->dwThreeDigitMnc = mnc >= 100 || MncDigitsOfCountry(mcc) == 3 ? 1 : 0;
  pStatus->dwReserved4 = 0;
  pStatus->dwServiceDomain = ConvertOrlo2VekDomainAttach(csDomain, psDomain);
  if (pdwAttached != nullptr) *pdwAttached = psDomain == 1 ? 1 : 0;

  ULONG bearer = 0;
  BYTE index = 0;
  // A readable bearer decides the system type. Otherwise it is inferred from the radio interfaces,
  // UMTS before GSM: interfaces 4 and 5 together give 6, 4 alone gives 2, and neither gives 0.
  if (g_VekOrloDll.GetDataBearerTechnology(&bearer) == 0) {
    pStatus->dwSystemType = ConvertOrlo2VekDataBearerTech(bearer);
  } else if (FindRadioInterfaceIndex(kRadioUmtsAlt, interfaceCount, interfaces, &index) ||
             FindRadioInterfaceIndex(kRadioUmts, interfaceCount, interfaces, &index)) {
    pStatus->dwSystemType = 6;
  } else if (FindRadioInterfaceIndex(kRadioGsm, interfaceCount, interfaces, &index)) {
    pStatus->dwSystemType = 2;
  } else {
    pStatus->dwSystemType = 0;
  }

  if (pStatus->dwBand == 255) {
    if (registration == 1) KWLOG_C(u"GetRFInfo returns error but GetSerrvingNetwork returns registrationState = Home");
    if (roaming != 1) {
      KWLOG_C(u"GetRFInfo returns error but GetSerrvingNetwork returns roaming = %d [Roaming = 0, Home, Roaming "
              u"partner, operator defined value]",
              roaming);
      roaming = 0;
    }
  }

  // The module's value 1 means home, so any other value counts as roaming, but only while
  // registration is 1. Registration 1 with roaming 0 gives 1; registration 2 gives 0 whatever the
  // roaming value.
  pStatus->bRoaming = registration == 1 && roaming != 1 ? 1 : 0;
  pStatus->dwServiceStatus = ConvertOrlo2VekGSMServiceStatus(registration);
  pStatus->dwReserved1 = 0;
  std::memset(pStatus->adwReserved2, 0, sizeof(pStatus->adwReserved2));
  pStatus->dwCellId = 0;
  pStatus->dwReserved3 = 0;
  pStatus->dwMCC = mcc;
  pStatus->dwMNC = mnc;
  std::memcpy(pStatus->wszCountry, u"UKN", sizeof(u"UKN"));
  // A name longer than 31 characters is cut here, as the conversion would fail for lack of room.
  // An empty name skips the call, because MultiByteToWideChar treats a zero length as an error.
  const int length = static_cast<int>(strnlen(name, kNetworkNameChars));
  const int written =
      length > 0 ? MultiByteToWideChar(CP_ACP, 0, name, length, pStatus->wszNetworkName, kNetworkNameChars) : 0;
  // With an explicit length the conversion writes no terminator, so it is set here, at index 31 at
  // the latest. A failed or skipped conversion leaves an empty name.
  pStatus->wszNetworkName[written > 0 ? written : 0] = u'\0';
  return VEK_RCODE_OK;
}

VEKAPI VEK_RCODE VekGetGsmSystemStatus(VEK_STRUCT_GsmSystemStatus* pStatus, DWORD) {
  if (const VEK_RCODE rc = CheckStartedGsm(VEK_RCODE_NOT_STARTED_OR_MISSING); rc != VEK_RCODE_OK) return rc;
  // The attach flag is not part of this function's answer and is dropped.
  DWORD dwAttached = 0;
  return FillGsmSystemStatus(pStatus, &dwAttached);
}

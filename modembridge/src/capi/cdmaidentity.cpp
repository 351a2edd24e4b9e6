// Who the CDMA module is: ESN, MEID with pseudo-ESN, the mobile directory
// number, the MIN-based IMSI, the carrier id with its display banner, and the
// hardware version.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "cdmastate.h"
#include "commonkit.h"

namespace {

// Buffer sizes of the serial-number texts.
constexpr BYTE kEsnSize = 16;
constexpr BYTE kImeiSize = 32;
constexpr BYTE kMeidSize = 32;
constexpr BYTE kSerialSize = 50;  // each text of the MEID/ESN read
constexpr BYTE kMinSize = 20;
constexpr BYTE kMaxVoiceNumberSize = 255;  // the size goes to the module as one byte
constexpr size_t kMeidHighDigits = 6;
constexpr size_t kMeidLowDigits = 8;
constexpr BYTE kAllNams = 0xFF;

// The firmware package texts: capacities in order (model, four package
// versions, carrier, package revision), and the two the carrier rule reads.
constexpr WORD kPackageCapacity[7] = {20, 85, 85, 15, 85, 20, 10};
constexpr int kModelText = 0;
constexpr int kCarrierText = 5;
constexpr size_t kPackageRoom = 86;  // the largest capacity and a terminator

// The module family whose carrier field names the carrier, and its carriers.
constexpr const char* kCarrierFieldFamily = "QX41";
struct CarrierFieldRow {
  const char* pszField;
  DWORD dwCarrierId;
  const WCHAR* pszBanner;
};
constexpr CarrierFieldRow kCarrierFields[] = {
    {"5", 5, u"Brindle"}, {"101", 5, u"Brindle"}, {"11", 2, u"Pelorus"}, {"102", 2, u"Pelorus"},
};

// Outside carrier ids 101..118: the bridge's carrier id and display banner.
constexpr ULONG kFirstOrloCarrier = 101;
struct CarrierRow {
  DWORD dwCarrierId;
  const WCHAR* pszBanner;
};
constexpr CarrierRow kCarriers[] = {
    {5, u"Brindle"},  {2, u"Pelorus"}, {8, u"Tarnwell"},        {3, u"Coriander"}, {4, u"Halyard"},
    {9, u"Vesper"},   {20, u"Quillon"}, {14, u"Marrowby"},      {18, u"Fenwick"},  {VEK_CARRIER_ID_UNKNOWN, u"Ostrander"},
    {19, u"Lumen"},   {29, u"Kestrel"}, {VEK_CARRIER_ID_UNKNOWN, u"Ardent"},       {VEK_CARRIER_ID_UNKNOWN, u"Sable"},
    {VEK_CARRIER_ID_UNKNOWN, u"Wexford"}, {17, u"Tamsin"},     {30, u"Orrery"},   {VEK_CARRIER_ID_UNKNOWN, u"Cobalt Bay"},
};
static_assert(sizeof(kCarriers) / sizeof(kCarriers[0]) == 18, "one row per outside carrier id 101..118");

const CarrierRow* FindCarrier(ULONG ulOrloCarrier) {
  const ULONG index = ulOrloCarrier - kFirstOrloCarrier;  // ids below 101 wrap far out of range
  return index < sizeof(kCarriers) / sizeof(kCarriers[0]) ? &kCarriers[index] : nullptr;
}

// A hexadecimal text as a 32-bit value; false for 0, 0xFFFFFFFF or a value
// that does not fit in 32 bits.
bool ParseHex(const char* pszText, size_t cchMax, DWORD* pdwValue) {
  char szDigits[kSerialSize + 1] = {};
  std::memcpy(szDigits, pszText, strnlen(pszText, cchMax < kSerialSize ? cchMax : kSerialSize));
  const unsigned long value = std::strtoul(szDigits, nullptr, 16);
  *pdwValue = static_cast<DWORD>(value);
  return value != 0 && value < 0xFFFFFFFFul;
}

// What the carrier id and the banner are read from: the firmware package
// texts and the firmware information.
struct CarrierSource {
  ULONG ulPackageStatus = 1;
  ULONG ulFirmwareStatus = 1;
  char szModel[kPackageRoom] = {};
  char szCarrierField[kPackageRoom] = {};
  ULONG ulOrloCarrier = 0;
};

void ReadCarrierSource(CarrierSource* pSource) {
  BYTE texts[7][kPackageRoom] = {};
  WORD lengths[7];
  for (int i = 0; i < 7; ++i) lengths[i] = kPackageCapacity[i];
  pSource->ulPackageStatus = g_VekOrloDll.GetTpkPkgsInfo(&lengths[0], texts[0], &lengths[1], texts[1], &lengths[2],
                                                         texts[2], &lengths[3], texts[3], &lengths[4], texts[4],
                                                         &lengths[5], texts[5], &lengths[6], texts[6]);
  if (pSource->ulPackageStatus != 0) {
    KWLOG_C(u"GetTpkPkgsInfo returns %d", pSource->ulPackageStatus);
  } else {
    // Each text ends at the length returned, never past its capacity.
    for (int i = 0; i < 7; ++i) texts[i][lengths[i] < kPackageCapacity[i] ? lengths[i] : kPackageCapacity[i]] = 0;
    std::memcpy(pSource->szModel, texts[kModelText], kPackageRoom);
    std::memcpy(pSource->szCarrierField, texts[kCarrierText], kPackageRoom);
  }
  ULONG ulFirmwareId = 0, ulTechnology = 0, ulRegion = 0, ulGps = 0;
  pSource->ulFirmwareStatus =
      g_VekOrloDll.GetFirmwareInfo(&ulFirmwareId, &ulTechnology, &pSource->ulOrloCarrier, &ulRegion, &ulGps);
  if (pSource->ulFirmwareStatus != 0) KWLOG_C(u"GetFirmwareInfo returns %d", pSource->ulFirmwareStatus);
}

// The module family whose carrier field decides: the row of its field (NULL
// for a field it does not know). False for every other module.
bool CarrierByField(const CarrierSource& source, const CarrierFieldRow** ppRow) {
  if (source.ulPackageStatus != 0 || std::strstr(source.szModel, kCarrierFieldFamily) == nullptr) return false;
  *ppRow = nullptr;
  for (const CarrierFieldRow& row : kCarrierFields) {
    if (std::strcmp(source.szCarrierField, row.pszField) == 0) *ppRow = &row;
  }
  return true;
}

// A banner into the caller's buffer of cchName characters, cut to fit and
// terminated; 2 when it had to be cut.
VEK_RCODE CopyBanner(const WCHAR* pszBanner, WCHAR* pszName, DWORD cchName) {
  const size_t cch = wcslen(pszBanner);
  const size_t take = cch < cchName - 1 ? cch : cchName - 1;
  std::memcpy(pszName, pszBanner, take * sizeof(WCHAR));
  pszName[take] = u'\0';
  return take < cch ? VEK_RCODE_BUFFER_TOO_SMALL : VEK_RCODE_OK;
}

}  // namespace

VEKAPI VEK_RCODE VekGetESN(DWORD*, DWORD) { return VEK_RCODE_NOT_APPLICABLE; }

VEKAPI VEK_RCODE VekGetESNOrlo(DWORD* pdwEsn, DWORD) {
  VEK_RCODE rc = CdmaFrame();
  if (rc != VEK_RCODE_OK) return rc;
  if (pdwEsn == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  char szEsn[kEsnSize + 1] = {};
  char szImei[kImeiSize + 1] = {};
  char szMeid[kMeidSize + 1] = {};
  rc = MapOrloStatus(g_VekOrloDll.GetSerialNumbers(kEsnSize, szEsn, kImeiSize, szImei, kMeidSize, szMeid));
  if (rc != VEK_RCODE_OK) return rc;
  if (szEsn[0] == '\0') {
    KWLOG_C(u"VekGetESNOrlo: the module has no ESN");
    return VEK_RCODE_FAILED;
  }
  DWORD dwEsn = 0;
  if (!ParseHex(szEsn, kEsnSize, &dwEsn)) {
    KWLOG_C(u"strtoul failed and returned value = %ld", dwEsn);
    return VEK_RCODE_FAILED;
  }
  *pdwEsn = dwEsn;
  return VEK_RCODE_OK;
}

VEKAPI VEK_RCODE VekGetMEIDESN(VEK_STRUCT_MeidEsn* pMeidEsn, DWORD) {
  if (!g_VekOrloDll.IsInitialized()) return VEK_RCODE_NOT_STARTED_OR_MISSING;
  if (pMeidEsn == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  char szEsn[kSerialSize + 1] = {};
  char szImei[kSerialSize + 1] = {};
  char szMeid[kSerialSize + 1] = {};
  const VEK_RCODE rc =
      MapOrloStatus(g_VekOrloDll.GetSerialNumbers(kSerialSize, szEsn, kSerialSize, szImei, kSerialSize, szMeid));
  if (rc != VEK_RCODE_OK) return rc;

  const WORD wHasMeid = szMeid[0] != '\0' ? 1 : 0;
  pMeidEsn->wMeidEnabled = wHasMeid;
  pMeidEsn->wMeidProvisioned = wHasMeid;
  pMeidEsn->wReserved = 0;
  pMeidEsn->dwReserved = 0;
  const size_t cchMeid = strnlen(szMeid, kSerialSize);
  const size_t lowAt = cchMeid < kMeidHighDigits ? cchMeid : kMeidHighDigits;
  DWORD dwHigh = 0, dwLow = 0, dwPseudoEsn = 0;
  bool fGood = ParseHex(szMeid, kMeidHighDigits, &dwHigh);
  fGood = ParseHex(szMeid + lowAt, kMeidLowDigits, &dwLow) && fGood;
  fGood = ParseHex(szEsn, kSerialSize, &dwPseudoEsn) && fGood;
  pMeidEsn->dwMeidHigh = dwHigh;
  pMeidEsn->dwMeidLow = dwLow;
  pMeidEsn->dwPseudoEsn = dwPseudoEsn;
  KWLOG_T(u"Meid_High = %X  Meid_Low = %X PESN = %X", dwHigh, dwLow, dwPseudoEsn);
  if (!fGood) {
    KWLOG_C(u"strtoul failed on either meid or esn");
    return VEK_RCODE_FAILED;
  }
  return VEK_RCODE_OK;
}

VEKAPI VEK_RCODE VekGetPhoneNumber(WCHAR* pszNumber, DWORD cchNumber, DWORD) {
  VEK_RCODE rc = CdmaFrame();
  if (rc != VEK_RCODE_OK) return rc;
  if (pszNumber == nullptr || cchNumber == 0) return VEK_RCODE_BAD_ARGUMENT;
  // The module takes the size as one byte: a larger buffer is offered as 255.
  const BYTE cbNumber = static_cast<BYTE>(cchNumber < kMaxVoiceNumberSize ? cchNumber : kMaxVoiceNumberSize);
  std::unique_ptr<char[]> pszWork(new (std::nothrow) char[cbNumber + 1]());
  if (!pszWork) return VEK_RCODE_FAILED;
  char szMin[kMinSize + 1] = {};
  rc = MapOrloStatus(g_VekOrloDll.GetVoiceNumber(cbNumber, pszWork.get(), kMinSize, szMin));
  if (rc != VEK_RCODE_OK) return rc;
  pszWork[cbNumber] = '\0';
  KW_AtoT(pszNumber, pszWork.get(), cchNumber - 1);
  return VEK_RCODE_OK;
}

VEKAPI VEK_RCODE VekGetCdmaIMSI(WORD, WCHAR* pszMin, DWORD, DWORD) {
  VEK_RCODE rc = CdmaFrame();
  if (rc != VEK_RCODE_OK) return rc;
  if (pszMin == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  BYTE bNam = kAllNams;
  MinBasedImsi minImsi = {};
  TrueImsi trueImsi = {};
  rc = MapOrloStatus(g_VekOrloDll.Get3Gpp2SubscriptionInfo(&bNam, &minImsi, &trueImsi, nullptr, nullptr));
  if (rc != VEK_RCODE_OK) return rc;
  // The three-digit field, then the seven-digit field.
  char szMin[sizeof(minImsi.imsiS2) + sizeof(minImsi.imsiS1) + 1] = {};
  std::memcpy(szMin, minImsi.imsiS2, sizeof(minImsi.imsiS2));
  std::memcpy(szMin + sizeof(minImsi.imsiS2), minImsi.imsiS1, sizeof(minImsi.imsiS1));
  KW_AtoT(pszMin, szMin, sizeof(szMin) - 1);
  KWLOG_T(u"CDMA IMSI (MIN) = %s", pszMin);
  return VEK_RCODE_OK;
}

VEKAPI VEK_RCODE VekGetCarrierID(DWORD* pdwCarrierId, DWORD) {
  const VEK_RCODE rc = CdmaFrame();
  if (rc != VEK_RCODE_OK) return rc;
  if (pdwCarrierId == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  CarrierSource source;
  ReadCarrierSource(&source);
  const CarrierFieldRow* pField = nullptr;
  if (CarrierByField(source, &pField)) {
    *pdwCarrierId = pField != nullptr ? pField->dwCarrierId : VEK_CARRIER_ID_UNKNOWN;
    return VEK_RCODE_OK;
  }
  if (source.ulFirmwareStatus != 0) return MapOrloStatus(source.ulFirmwareStatus);
  const CarrierRow* pRow = FindCarrier(source.ulOrloCarrier);
  if (pRow == nullptr) KWLOG_C(u"Out of range OrloCarrierID for CDMA = %d", source.ulOrloCarrier);
  *pdwCarrierId = pRow != nullptr ? pRow->dwCarrierId : VEK_CARRIER_ID_UNKNOWN;
  return VEK_RCODE_OK;
}

VEKAPI VEK_RCODE VekPstGetDisplayBannerName(WCHAR* pszName, DWORD cchName, DWORD) {
  if (!g_VekOrloDll.IsInitialized()) return VEK_RCODE_FAILED;
  const VEK_RCODE rcFrame = CdmaFrame();
  if (rcFrame != VEK_RCODE_OK) return rcFrame;
  if (pszName == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  if (cchName == 0) return VEK_RCODE_BUFFER_TOO_SMALL;  // not even the terminator fits
  std::memset(pszName, 0, cchName * sizeof(WCHAR));

  CarrierSource source;
  ReadCarrierSource(&source);
  VEK_RCODE rc = VEK_RCODE_OK;
  const CarrierFieldRow* pField = nullptr;
  if (CarrierByField(source, &pField)) {
    if (pField != nullptr) rc = CopyBanner(pField->pszBanner, pszName, cchName);
  } else if (source.ulFirmwareStatus != 0) {
    rc = MapOrloStatus(source.ulFirmwareStatus);
  } else if (const CarrierRow* pRow = FindCarrier(source.ulOrloCarrier)) {
    rc = CopyBanner(pRow->pszBanner, pszName, cchName);
  } else {
    KWLOG_C(u"Out of range OrloCarrierID for CDMA = %d", source.ulOrloCarrier);
  }
  KWLOG_T(u"Display banner Name = %s and return code = %d", pszName, rc);
  return rc;
}

VEKAPI VEK_RCODE VekGetTechHardwareVersion(WCHAR* pszBuffer, DWORD dwSize, DWORD) {
  return VekGetHardwareVersion(pszBuffer, dwSize);
}

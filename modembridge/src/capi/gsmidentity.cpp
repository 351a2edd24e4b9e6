// GSM/UMTS identity: the serving network's name, the IMSI split into MCC, MNC
// and MSIN, the IMEI, and the subscriber's own number.
#include <cstring>
#include <new>

#include "bridgestate.h"
#include "commonkit.h"
#include "vekgsm.h"
#include "vekmnc.h"

namespace {

constexpr BYTE kImsiSize = 16;
constexpr DWORD kMccDigits = 3;
// An IMSI has at most 15 digits; after a 3-digit MCC and a 2-digit MNC, 10 remain.
constexpr DWORD kMaxMsinChars = 10;
constexpr BYTE kEsnSize = 16;
constexpr BYTE kImeiSize = 16;
constexpr BYTE kMeidSize = 32;
constexpr DWORD kMaxImeiChars = 16;
constexpr BYTE kVoiceNumberSize = VEK_PHONEBOOK_NUMBER_SIZE;
constexpr BYTE kMinSize = 20;
// With the pause after each failed try, five tries can hold the calling thread for about 10
// seconds, plus the time of the calls themselves.
constexpr int kVoiceNumberAttempts = 5;
constexpr DWORD kVoiceNumberPauseMs = 2000;
// Outside statuses of GetVoiceNumber after which a retry cannot help.
constexpr ULONG kVoiceNumberFinal1 = 1016;
constexpr ULONG kVoiceNumberFinal2 = 1037;
constexpr BYTE kMaxNetworkNameSize = 255;
constexpr BYTE kMaxRadioInterfaces = 10;

// The decimal value of `count` digits; false when one is not a digit.
bool DigitsValue(const CHAR* pDigits, DWORD count, DWORD* pdwValue) {
  // Works from left to right: "310" passes through 3 and 31 to 310. Leading zeros vanish, so "01"
  // yields 1. The output is written only when all digits are good; the callers pass digit counts
  // small enough for a DWORD.
  DWORD value = 0;
  for (DWORD i = 0; i < count; ++i) {
    if (pDigits[i] < '0' || pDigits[i] > '9') return false;
    value = value * 10 + static_cast<DWORD>(pDigits[i] - '0');
  }
  *pdwValue = value;
  return true;
}

}  // namespace

VEKAPI VEK_RCODE VekGetNetworkProviderID(WCHAR* pszName, DWORD dwSize, DWORD) {
  KWLOG_T(u"VekGetNetworkProviderID");
  if (const VEK_RCODE rc = CheckStartedGsm(VEK_RCODE_NOT_STARTED_OR_MISSING); rc != VEK_RCODE_OK) return rc;
  if (pszName == nullptr || dwSize == 0) return VEK_RCODE_BUFFER_TOO_SMALL;
  // The module takes an 8-bit name size; a larger buffer is offered as 255.
  const BYTE nameSize = static_cast<BYTE>(dwSize < kMaxNetworkNameSize ? dwSize : kMaxNetworkNameSize);
  // One byte more than the module is told about, and all zeroed, so the name is terminated even
  // when it fills nameSize completely.
  CHAR* pszWork = new (std::nothrow) CHAR[nameSize + 1];
  if (pszWork == nullptr) return VEK_RCODE_BUFFER_TOO_SMALL;
  std::memset(pszWork, 0, nameSize + 1);

  ULONG registration = 0, csDomain = 0, psDomain = 0, radioAccess = 0, roaming = 0;
  // Goes in as the capacity of the interfaces array. Apart from the name, the values the call
  // delivers are not passed on to the caller.
  BYTE interfaceCount = kMaxRadioInterfaces;
  BYTE interfaces[kMaxRadioInterfaces] = {};
  WORD mcc = 0, mnc = 0;
  const VEK_RCODE rc =
      MapOrloStatus(g_VekOrloDll.GetServingNetwork(&registration, &csDomain, &psDomain, &radioAccess, &interfaceCount,
                                                   interfaces, &roaming, &mcc, &mnc, nameSize, pszWork));
  // The name and its terminator fit the caller's buffer.
  if (rc == VEK_RCODE_OK && pszWork[0] != '\0') KW_AtoT(pszName, pszWork, dwSize - 1);
  delete[] pszWork;
  return rc;
}

// Splits the module's IMSI text by position. Every check comes before the first write to an
// output, so a failure leaves the caller's buffer and numbers alone. pdwMcc and pdwMnc may be null
// when the caller does not want them.
VEKAPI VEK_RCODE VekGetGsmIMSI(WCHAR* pszMsin, DWORD dwSize, DWORD* pdwMcc, DWORD* pdwMnc, DWORD) {
  KWLOG_T(u"VekGetGsmIMSI");
  if (const VEK_RCODE rc = CheckStartedGsm(VEK_RCODE_NOT_STARTED_OR_MISSING); rc != VEK_RCODE_OK) return rc;
  if (pszMsin == nullptr || dwSize == 0) return VEK_RCODE_BUFFER_TOO_SMALL;
  CHAR szImsi[kImsiSize + 1] = {};
  const VEK_RCODE rc = MapOrloStatus(g_VekOrloDll.GetIMSI(kImsiSize, szImsi));
  if (rc != VEK_RCODE_OK) return rc;

  // MCC, then an MNC of the country's digit count; the rest is the MSIN.
  const DWORD length = static_cast<DWORD>(strnlen(szImsi, kImsiSize));
  DWORD mcc = 0, mnc = 0;
  // The length test must come first, as it ensures that three characters are there to be parsed.
  if (length < kMccDigits || !DigitsValue(szImsi, kMccDigits, &mcc)) {
    KWLOG_C(u"VekGetGsmIMSI: the IMSI is not made of digits, length = %d", length);
    return VEK_RCODE_FAILED;
  }
  // The MNC's width cannot be seen in the IMSI itself, so the MCC has to be parsed before the
  // country can be looked up.
  const DWORD mncDigits = MncDigitsOfCountry(mcc);
  const DWORD msinStart = kMccDigits + mncDigits;
  if (length < msinStart || !DigitsValue(szImsi + kMccDigits, mncDigits, &mnc)) {
    KWLOG_C(u"VekGetGsmIMSI: the IMSI is not made of digits, length = %d", length);
    return VEK_RCODE_FAILED;
  }
  // With a 2-digit MNC, "262011234567890" splits into 262, 1 and the 10 characters "1234567890". A
  // full 16-character text would leave 11, which is cut to 10.
  const DWORD msinLength = length - msinStart < kMaxMsinChars ? length - msinStart : kMaxMsinChars;
  // The MSIN is not shortened to suit the caller: 10 characters need a dwSize of at least 11.
  if (dwSize < msinLength + 1) return VEK_RCODE_BUFFER_TOO_SMALL;
  KW_AtoT(pszMsin, szImsi + msinStart, msinLength);
  if (pdwMcc != nullptr) *pdwMcc = mcc;
  if (pdwMnc != nullptr) *pdwMnc = mnc;
  return VEK_RCODE_OK;
}

VEKAPI VEK_RCODE VekGetImei(VEK_STRUCT_Imei* pImei, DWORD) {
  KWLOG_T(u"VekGetImei");
  if (const VEK_RCODE rc = CheckStartedGsm(VEK_RCODE_NOT_STARTED_OR_MISSING); rc != VEK_RCODE_OK) return rc;
  if (pImei == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  CHAR szEsn[kEsnSize + 1] = {};
  CHAR szImei[kImeiSize + 1] = {};
  CHAR szMeid[kMeidSize + 1] = {};
  // The module hands out all three serial numbers in one call, so the ESN and the MEID need
  // buffers too, although only the IMEI is used.
  const VEK_RCODE rc =
      MapOrloStatus(g_VekOrloDll.GetSerialNumbers(kEsnSize, szEsn, kImeiSize, szImei, kMeidSize, szMeid));
  // An empty IMEI still returns OK but leaves the record, dwSize included, as the caller passed
  // it.
  if (rc == VEK_RCODE_OK && szImei[0] != '\0') {
    pImei->dwSize = sizeof(VEK_STRUCT_Imei);
    KW_AtoT(pImei->wszImei, szImei, kMaxImeiChars);
  }
  return rc;
}

VEKAPI VEK_RCODE VekGetPhonebookEntry(VEK_STRUCT_PhonebookEntry* pEntry, DWORD) {
  KWLOG_T(u"VekGetPhonebookEntry");
  if (const VEK_RCODE rc = CheckStartedGsm(VEK_RCODE_NOT_STARTED_OR_MISSING); rc != VEK_RCODE_OK) return rc;
  if (pEntry == nullptr) return VEK_RCODE_BAD_ARGUMENT;
  // dwPhonebook is an input the caller must set before the call; the own number is the only one
  // served.
  if (pEntry->dwPhonebook != VEK_PHONEBOOK_OWN_NUMBER) {
    KWLOG_C(u"PhoneBookType = %d is not supported", pEntry->dwPhonebook);
    return VEK_RCODE_NOT_APPLICABLE;
  }

  // Any value other than 0 will do; it lets the loop begin its first try.
  ULONG status = 1;
  for (int attempt = 0; attempt < kVoiceNumberAttempts && status != 0; ++attempt) {
    // Declared inside the loop so that each try starts from zeroed buffers and sees nothing of a
    // failed one.
    CHAR szNumber[kVoiceNumberSize + 1] = {};
    CHAR szMin[kMinSize + 1] = {};
    std::memset(pEntry->szNumber, 0, sizeof(pEntry->szNumber));
    // The raw status is kept until the end because the two final codes are compared in the
    // module's own numbering, before any mapping.
    status = g_VekOrloDll.GetVoiceNumber(kVoiceNumberSize, szNumber, kMinSize, szMin);
    if (status == 0) {
      // The number and its terminator stay inside the record's field.
      const size_t length = strnlen(szNumber, sizeof(pEntry->szNumber) - 1);
      pEntry->dwValid = 1;
      pEntry->dwNumberLength = static_cast<DWORD>(length);
      pEntry->bValid = 1;
      // A '+' anywhere in the copied part of the number marks it as international.
      pEntry->bInternational = std::memchr(szNumber, '+', length) != nullptr ? 1 : 0;
      pEntry->bReserved2 = 0;
      std::memcpy(pEntry->szNumber, szNumber, length);
      pEntry->dwStatus = 0;
      break;
    }
    pEntry->bValid = 0;
    // The record carries the general failure code, while the return value carries the mapped
    // status of the last try.
    pEntry->dwStatus = VEK_RCODE_FAILED;
    if (status == kVoiceNumberFinal1 || status == kVoiceNumberFinal2) {
      KWLOG_W(u"GetVoiceNumber returns acceptable error, uStatus = %d", status);
      break;
    }
    // Pauses before the next try; success and the two final statuses have already left the loop.
    Sleep(kVoiceNumberPauseMs);
  }
  return MapOrloStatus(status);
}

// Mobile IP profiles of the device-specific command set: a profile's general
// fields and shared secrets written, a profile read back (without its
// secrets, which are write-only), the list of enabled profiles and the
// active profile.
#include <iterator>

#include <commonkit.h>

#include "devspecific/devspecific.h"
#include "devspecific/dsaction.h"
#include "radio.h"
#include "rildefs.h"

namespace {

// The 256-byte profile record (payload of the write, payload and answer of
// the read), read and written field by field at the offsets it declares.
typedef struct {
  DWORD dwIndex;  // used as 16 bits
  WCHAR wszNai[74];  // up to 72 characters read
  WORD wMnHaSpiEnabled;
  WORD wReserved1;
  DWORD dwMnHaSpi;
  WORD wMnAaaSpiEnabled;
  WORD wReserved2;
  DWORD dwMnAaaSpi;
  WORD wReverseTunneling;
  WORD wReserved3;
  DWORD dwHomeAddress;
  DWORD dwPrimaryHa;
  DWORD dwSecondaryHa;
  WORD wMnHaLength;  // the write passes its low byte
  WCHAR wszMnHaSecret[17];  // 16 characters at most
  WORD wMnAaaLength;
  WCHAR wszMnAaaSecret[17];
} DSMIPPROFILE;
static_assert(sizeof(DSMIPPROFILE) == 256, "the Mobile IP profile record is 256 bytes");
static_assert(offsetof(DSMIPPROFILE, wszNai) == 4 && offsetof(DSMIPPROFILE, wMnHaSpiEnabled) == 152 &&
                  offsetof(DSMIPPROFILE, dwMnHaSpi) == 156 && offsetof(DSMIPPROFILE, wMnAaaSpiEnabled) == 160 &&
                  offsetof(DSMIPPROFILE, dwMnAaaSpi) == 164 && offsetof(DSMIPPROFILE, wReverseTunneling) == 168 &&
                  offsetof(DSMIPPROFILE, dwHomeAddress) == 172 && offsetof(DSMIPPROFILE, dwPrimaryHa) == 176 &&
                  offsetof(DSMIPPROFILE, dwSecondaryHa) == 180 && offsetof(DSMIPPROFILE, wMnHaLength) == 184 &&
                  offsetof(DSMIPPROFILE, wszMnHaSecret) == 186 && offsetof(DSMIPPROFILE, wMnAaaLength) == 220 &&
                  offsetof(DSMIPPROFILE, wszMnAaaSecret) == 222,
              "the Mobile IP profile record's fields");
#define MIP_AT(field) offsetof(DSMIPPROFILE, field)
const DWORD kNaiChars = 72;
const DWORD kSecretChars = 16;

// The Mobile IP list answer: valid flag, active index, six enabled flags.
const DWORD kListSize = 32;
const WORD kLastProfile = 5;

}  // namespace

HRESULT CRadio::DsSetMipProfile(const BYTE* pPayload, DWORD /*cbPayload*/, CResponse* /*pRsp*/) {
  const WORD wIndex = (WORD)ReadLE32(pPayload + MIP_AT(dwIndex));
  WCHAR szNai[kNaiChars + 1];
  const WORD wNaiLength = (WORD)DsReadWide(pPayload + MIP_AT(wszNai), kNaiChars, szNai);
  // The write passes the low byte of the MN-HA length; a length past the
  // secret's field is refused before anything is written.
  const WORD wMnHaLength = ReadLE16(pPayload + MIP_AT(wMnHaLength)) & 0xFF;
  const WORD wMnAaaLength = ReadLE16(pPayload + MIP_AT(wMnAaaLength));
  if (wMnHaLength > kSecretChars || wMnAaaLength > kSecretChars) {
    KWLOG_C(u"DS_SET_MIP_PROFILE_CID: a shared-secret length over %d", kSecretChars);
    return E_INVALIDARG;
  }
  auto pfnGen = DS_BRIDGE(VekPstSetDsMipGenUser);
  auto pfnSecrets = DS_BRIDGE(VekPstSetDsMipSsUserProf);
  auto pfnActive = DS_BRIDGE(VekPstSetDsMipActiveProf);
  auto field16 = [&](size_t at) { return ReadLE16(pPayload + at); };
  auto field32 = [&](size_t at) { return ReadLE32(pPayload + at); };
  DWORD rc = pfnGen ? (DWORD)pfnGen(wIndex, wNaiLength, szNai, field16(MIP_AT(wMnHaSpiEnabled)),
                                   field32(MIP_AT(dwMnHaSpi)), field16(MIP_AT(wMnAaaSpiEnabled)),
                                   field32(MIP_AT(dwMnAaaSpi)), field16(MIP_AT(wReverseTunneling)),
                                   field32(MIP_AT(dwHomeAddress)), field32(MIP_AT(dwPrimaryHa)),
                                   field32(MIP_AT(dwSecondaryHa)))
                    : (DWORD)VEK_RCODE_NOT_BOUND;
  if (rc != 0) {
    KWLOG_C(u"VekPstSetDsMipGenUser failed, rc = %d", rc);
    return DsModemFailure(RIL_E_TIMEDOUT, rc);
  }
  {
    WCHAR szMnHa[kSecretChars + 1] = {};
    WCHAR szMnAaa[kSecretChars + 1] = {};
    for (DWORD i = 0; i < wMnHaLength; ++i) szMnHa[i] = (WCHAR)ReadLE16(pPayload + MIP_AT(wszMnHaSecret) + 2 * i);
    for (DWORD i = 0; i < wMnAaaLength; ++i) szMnAaa[i] = (WCHAR)ReadLE16(pPayload + MIP_AT(wszMnAaaSecret) + 2 * i);
    rc = pfnSecrets ? (DWORD)pfnSecrets(wIndex, wMnHaLength, szMnHa, wMnAaaLength, szMnAaa)
                    : (DWORD)VEK_RCODE_NOT_BOUND;
    DsWipe(szMnHa, sizeof(szMnHa));
    DsWipe(szMnAaa, sizeof(szMnAaa));
  }
  if (rc != 0) {
    KWLOG_C(u"VekPstSetDsMipSsUserProf failed, rc = %d", rc);
    return DsModemFailure(RIL_E_TIMEDOUT, rc);
  }
  rc = pfnActive ? (DWORD)pfnActive(wIndex, DS_MODEM_TIMEOUT_MS) : (DWORD)VEK_RCODE_NOT_BOUND;
  if (rc != 0) {
    KWLOG_C(u"VekPstSetDsMipActiveProf failed, rc = %d", rc);
    return DsModemFailure(RIL_E_TIMEDOUT, rc);
  }
  m_wActivePDPIndex = wIndex;
  return S_OK;
}

HRESULT CRadio::DsGetMipProfile(const BYTE* pPayload, DWORD /*cbPayload*/, CResponse* pRsp) {
  // The answer is built afresh from the index: nothing else of the request
  // goes back, and the shared secrets (write-only) stay empty.
  const DWORD dwIndex = ReadLE32(pPayload + MIP_AT(dwIndex));
  auto pfn = DS_BRIDGE(VekPstGetDsMipGenUser);
  // The bridge is given the buffer's size, terminator included: room for the
  // 72 characters a write sends. The module refuses a buffer its NAI does
  // not fit, so a smaller one would make a profile it holds unreadable.
  WCHAR szNai[kNaiChars + 1] = {};
  WORD wMnHaSpiEnabled = 0, wMnAaaSpiEnabled = 0, wReverseTunneling = 0;
  DWORD dwMnHaSpi = 0, dwMnAaaSpi = 0, dwHome = 0, dwPrimary = 0, dwSecondary = 0;
  const DWORD rc = pfn ? (DWORD)pfn((WORD)dwIndex, (WORD)std::size(szNai), szNai, &wMnHaSpiEnabled, &dwMnHaSpi,
                                    &wMnAaaSpiEnabled, &dwMnAaaSpi, &wReverseTunneling, &dwHome, &dwPrimary,
                                    &dwSecondary)
                       : (DWORD)VEK_RCODE_NOT_BOUND;
  if (rc != 0) {
    KWLOG_C(u"VekPstGetDsMipGenUser failed, rc = %d", rc);
    return DsModemFailure(RIL_E_TIMEDOUT, rc);
  }
  szNai[kNaiChars] = 0;
  BYTE rgb[sizeof(DSMIPPROFILE)] = {};
  WriteLE32(rgb + MIP_AT(dwIndex), dwIndex);
  DsWriteWide(rgb + MIP_AT(wszNai), kNaiChars + 1, szNai);
  WriteLE16(rgb + MIP_AT(wMnHaSpiEnabled), wMnHaSpiEnabled);
  WriteLE32(rgb + MIP_AT(dwMnHaSpi), dwMnHaSpi);
  WriteLE16(rgb + MIP_AT(wMnAaaSpiEnabled), wMnAaaSpiEnabled);
  WriteLE32(rgb + MIP_AT(dwMnAaaSpi), dwMnAaaSpi);
  WriteLE16(rgb + MIP_AT(wReverseTunneling), wReverseTunneling);
  WriteLE32(rgb + MIP_AT(dwHomeAddress), dwHome);
  WriteLE32(rgb + MIP_AT(dwPrimaryHa), dwPrimary);
  WriteLE32(rgb + MIP_AT(dwSecondaryHa), dwSecondary);
  return DsAnswerBytes(pRsp, rgb, sizeof(rgb));
}

HRESULT CRadio::DsGetMipList(const BYTE* /*pPayload*/, DWORD /*cbPayload*/, CResponse* pRsp) {
  if (auto pfn = DS_BRIDGE(VekPstGetDsMipActiveProf)) {
    WORD wIndex = 0;
    if (pfn(&wIndex, DS_MODEM_TIMEOUT_MS) == 0) m_wActivePDPIndex = wIndex;
  }
  VEK_STRUCT_MipEnabledProfiles enabled = {};
  auto pfn = DS_BRIDGE(VekPstGetDsMipEnableProf);
  const DWORD rc = pfn ? (DWORD)pfn(&enabled, DS_MODEM_TIMEOUT_MS) : (DWORD)VEK_RCODE_NOT_BOUND;
  if (rc != 0) {
    KWLOG_C(u"VekPstGetDsMipEnableProf returns rc = %d", rc);
    return DsModemFailure(RIL_E_TIMEDOUT, rc);
  }
  BYTE rgb[kListSize] = {};
  WriteLE32(rgb, m_wActivePDPIndex <= kLastProfile ? 1 : 0);
  WriteLE32(rgb + 4, m_wActivePDPIndex);
  for (DWORD i = 0; i < VEK_MIP_PROFILES; ++i) WriteLE32(rgb + 8 + 4 * i, enabled.awEnabled[i]);
  return DsAnswerBytes(pRsp, rgb, sizeof(rgb));
}

HRESULT CRadio::DsSetMipActiveProfile(const BYTE* pPayload, DWORD /*cbPayload*/, CResponse* /*pRsp*/) {
  const WORD wIndex = (WORD)ReadLE32(pPayload);
  auto pfn = DS_BRIDGE(VekPstSetDsMipActiveProf);
  const DWORD rc = pfn ? (DWORD)pfn(wIndex, DS_MODEM_TIMEOUT_MS) : (DWORD)VEK_RCODE_NOT_BOUND;
  if (rc != 0) {
    KWLOG_C(u"VekPstSetDsMipActiveProf failed, rc = %d", rc);
    return DsModemFailure(RIL_E_TIMEDOUT, rc);
  }
  m_wActivePDPIndex = wIndex;
  return S_OK;
}

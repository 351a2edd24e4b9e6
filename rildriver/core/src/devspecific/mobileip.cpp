// Mobile IP profiles of the device-specific command set: a profile's general
// fields and shared secrets written, a profile read back (without its
// secrets, which are write-only), the list of enabled profiles and the
// active profile.
#include <commonkit.h>

#include "devspecific/devspecific.h"
#include "devspecific/dsaction.h"
#include "radio.h"
#include "rildefs.h"

namespace {

// The 256-byte profile record (payload of the write, payload and answer of
// the read).
const DWORD kProfileSize = 256;
const DWORD kIndexAt = 0;          // DWORD, used as 16 bits
const DWORD kNaiAt = 4;            // WCHAR, up to 72 characters
const DWORD kNaiChars = 72;
const DWORD kMnHaSpiEnabledAt = 152;   // WORD
const DWORD kMnHaSpiAt = 156;          // DWORD
const DWORD kMnAaaSpiEnabledAt = 160;  // WORD
const DWORD kMnAaaSpiAt = 164;         // DWORD
const DWORD kReverseTunnelingAt = 168; // WORD
const DWORD kHomeAddressAt = 172;      // DWORD
const DWORD kPrimaryHaAt = 176;        // DWORD
const DWORD kSecondaryHaAt = 180;      // DWORD
const DWORD kMnHaLengthAt = 184;       // WORD
const DWORD kMnHaSecretAt = 186;       // WCHAR, 16 at most
const DWORD kMnAaaLengthAt = 220;      // WORD
const DWORD kMnAaaSecretAt = 222;      // WCHAR, 16 at most
const DWORD kSecretChars = 16;
static_assert(kNaiAt + 2 * (kNaiChars + 1) <= kMnHaSpiEnabledAt, "the NAI and its terminator fit before 152");
static_assert(kMnHaSecretAt + 2 * kSecretChars <= kMnAaaLengthAt, "the MN-HA secret fits before 220");
static_assert(kMnAaaSecretAt + 2 * kSecretChars <= kProfileSize, "the MN-AAA secret fits the record");

// The Mobile IP list answer: valid flag, active index, six enabled flags.
const DWORD kListSize = 32;
const WORD kLastProfile = 5;

}  // namespace

HRESULT CRadio::DsSetMipProfile(const BYTE* pPayload, DWORD /*cbPayload*/, CResponse* /*pRsp*/) {
  const WORD wIndex = (WORD)ReadLE32(pPayload + kIndexAt);
  WCHAR szNai[kNaiChars + 1];
  const WORD wNaiLength = (WORD)DsReadWide(pPayload + kNaiAt, kNaiChars, szNai);
  // The write passes the low byte of the MN-HA length; a length past the
  // secret's field is refused before anything is written.
  const WORD wMnHaLength = ReadLE16(pPayload + kMnHaLengthAt) & 0xFF;
  const WORD wMnAaaLength = ReadLE16(pPayload + kMnAaaLengthAt);
  if (wMnHaLength > kSecretChars || wMnAaaLength > kSecretChars) {
    KWLOG_C(u"DS_SET_MIP_PROFILE_CID: a shared-secret length over %d", kSecretChars);
    return E_INVALIDARG;
  }
  auto pfnGen = DS_BRIDGE(VekPstSetDsMipGenUser);
  auto pfnSecrets = DS_BRIDGE(VekPstSetDsMipSsUserProf);
  auto pfnActive = DS_BRIDGE(VekPstSetDsMipActiveProf);
  DWORD rc = pfnGen ? (DWORD)pfnGen(wIndex, wNaiLength, szNai, ReadLE16(pPayload + kMnHaSpiEnabledAt),
                                   ReadLE32(pPayload + kMnHaSpiAt), ReadLE16(pPayload + kMnAaaSpiEnabledAt),
                                   ReadLE32(pPayload + kMnAaaSpiAt), ReadLE16(pPayload + kReverseTunnelingAt),
                                   ReadLE32(pPayload + kHomeAddressAt), ReadLE32(pPayload + kPrimaryHaAt),
                                   ReadLE32(pPayload + kSecondaryHaAt))
                    : (DWORD)VEK_RCODE_NOT_BOUND;
  if (rc != 0) {
    KWLOG_C(u"VekPstSetDsMipGenUser failed, rc = %d", rc);
    return RIL_E_TIMEDOUT;
  }
  {
    WCHAR szMnHa[kSecretChars + 1] = {};
    WCHAR szMnAaa[kSecretChars + 1] = {};
    for (DWORD i = 0; i < wMnHaLength; ++i) szMnHa[i] = (WCHAR)ReadLE16(pPayload + kMnHaSecretAt + 2 * i);
    for (DWORD i = 0; i < wMnAaaLength; ++i) szMnAaa[i] = (WCHAR)ReadLE16(pPayload + kMnAaaSecretAt + 2 * i);
    rc = pfnSecrets ? (DWORD)pfnSecrets(wIndex, wMnHaLength, szMnHa, wMnAaaLength, szMnAaa)
                    : (DWORD)VEK_RCODE_NOT_BOUND;
    DsWipe(szMnHa, sizeof(szMnHa));
    DsWipe(szMnAaa, sizeof(szMnAaa));
  }
  if (rc != 0) {
    KWLOG_C(u"VekPstSetDsMipSsUserProf failed, rc = %d", rc);
    return RIL_E_TIMEDOUT;
  }
  rc = pfnActive ? (DWORD)pfnActive(wIndex, DS_MODEM_TIMEOUT_MS) : (DWORD)VEK_RCODE_NOT_BOUND;
  if (rc != 0) {
    KWLOG_C(u"VekPstSetDsMipActiveProf failed, rc = %d", rc);
    return RIL_E_TIMEDOUT;
  }
  m_wActivePDPIndex = wIndex;
  return S_OK;
}

HRESULT CRadio::DsGetMipProfile(const BYTE* pPayload, DWORD /*cbPayload*/, CResponse* pRsp) {
  // The answer is built afresh from the index: nothing else of the request
  // goes back, and the shared secrets (write-only) stay empty.
  const DWORD dwIndex = ReadLE32(pPayload + kIndexAt);
  auto pfn = DS_BRIDGE(VekPstGetDsMipGenUser);
  WCHAR szNai[kNaiChars + 1] = {};
  WORD wMnHaSpiEnabled = 0, wMnAaaSpiEnabled = 0, wReverseTunneling = 0;
  DWORD dwMnHaSpi = 0, dwMnAaaSpi = 0, dwHome = 0, dwPrimary = 0, dwSecondary = 0;
  const DWORD rc = pfn ? (DWORD)pfn((WORD)dwIndex, (WORD)kNaiChars, szNai, &wMnHaSpiEnabled, &dwMnHaSpi,
                                    &wMnAaaSpiEnabled, &dwMnAaaSpi, &wReverseTunneling, &dwHome, &dwPrimary,
                                    &dwSecondary)
                       : (DWORD)VEK_RCODE_NOT_BOUND;
  if (rc != 0) {
    KWLOG_C(u"VekPstGetDsMipGenUser failed, rc = %d", rc);
    return RIL_E_TIMEDOUT;
  }
  szNai[kNaiChars] = 0;
  BYTE rgb[kProfileSize] = {};
  WriteLE32(rgb + kIndexAt, dwIndex);
  DsWriteWide(rgb + kNaiAt, kNaiChars + 1, szNai);
  WriteLE16(rgb + kMnHaSpiEnabledAt, wMnHaSpiEnabled);
  WriteLE32(rgb + kMnHaSpiAt, dwMnHaSpi);
  WriteLE16(rgb + kMnAaaSpiEnabledAt, wMnAaaSpiEnabled);
  WriteLE32(rgb + kMnAaaSpiAt, dwMnAaaSpi);
  WriteLE16(rgb + kReverseTunnelingAt, wReverseTunneling);
  WriteLE32(rgb + kHomeAddressAt, dwHome);
  WriteLE32(rgb + kPrimaryHaAt, dwPrimary);
  WriteLE32(rgb + kSecondaryHaAt, dwSecondary);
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
    return RIL_E_TIMEDOUT;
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
    return RIL_E_TIMEDOUT;
  }
  m_wActivePDPIndex = wIndex;
  return S_OK;
}

// The GPRS context executors: the modem's GSM data profile as the one context
// of the list, the profile written from a context record, the profile's
// activation, the attach state and the packet registration status.
#include <cstring>

#include <commonkit.h>
#include <kw_convert.h>
#include <vekbridge.h>
#include <vekgsm.h>

#include "byteorder.h"
#include "packetdata/packetdata.h"
#include "radio.h"
#include "response.h"

namespace {

// Answers the GPRS context requests from two sources: the modem's GSM profile, reached through
// bridge functions that may be unbound, and the attach and registration values held in CRadio
// under m_csNetworkState. An executor that calls the modem passes it the 8000 ms timeout, then
// puts a blob or a plain OK into the response; a failure goes through Fail, so that the response
// and the return value carry the same code. Reading and writing map between the profile and
// RILGPRSCONTEXT in opposite directions, so a change to one side needs the other. GetActivation
// stands apart: it has no response and returns only its result.
constexpr DWORD kModemTimeoutMs = 8000;

typedef VEK_RCODE (*PFN_VEKGETGSMPROFILEBASIC)(VEK_STRUCT_GsmProfileBasic* pProfile, DWORD dwTimeout);
// The setter takes the profile by value while the getter takes a pointer. These types must match
// the bound functions exactly, because the call is made through them unchecked.
typedef VEK_RCODE (*PFN_VEKSETGSMPROFILEBASIC)(VEK_STRUCT_GsmProfileBasic stProfile, DWORD dwTimeout);
typedef VEK_RCODE (*PFN_VEKACTIVATEPROFILE)(DWORD dwContextId, BYTE bActivate, DWORD dwTimeout);
typedef VEK_RCODE (*PFN_VEKGETIPCONFIGURATIONORLO)(VEK_STRUCT_IPConfig* pConfig, DWORD dwTimeout);

HRESULT Fail(CResponse* pRsp, HRESULT hr) {
  pRsp->MakeError(hr);
  return hr;
}

// Copies a wide text into a field of cch characters, always terminated.
void CopyField(WCHAR* pszField, size_t cch, const WCHAR* pszText, size_t cchText) {
  // cch must be at least 1, as the terminator is written in every case. The source needs no
  // terminator of its own: cchText is tested before pszText[n] is read. With cch 4, "internet"
  // becomes "int" and a zero.
  size_t n = 0;
  while (n + 1 < cch && n < cchText && pszText[n]) {
    pszField[n] = pszText[n];
    ++n;
  }
  pszField[n] = 0;
}

}  // namespace

// Builds one record from profile 0. The profile read must succeed, but the APN and the address are
// optional: without them their mask bits stay clear and the request still succeeds. The mask is
// 0x3F with both present and 0x33 with neither.
HRESULT CRadio::GetGPRSContextList(CResponse* pRsp, const BYTE*, DWORD) {
  KWLOG_T(u"CRadio::GetGPRSContextList");
  auto pfnGet = BridgeFn<PFN_VEKGETGSMPROFILEBASIC>(m_ModemApi.mpFnVekGetGsmProfileBasic);
  if (!pfnGet) return Fail(pRsp, E_NOTIMPL);
  VEK_STRUCT_GsmProfileBasic profile = {};
  profile.dwSize = sizeof(profile);
  profile.bContextId = 0;
  if (const VEK_RCODE rc = pfnGet(&profile, kModemTimeoutMs)) {
    KWLOG_C(u"Fail VekGetGSMProfileBasic, rc = %d", rc);
    return Fail(pRsp, E_FAIL);
  }

  RILGPRSCONTEXT context = {};
  context.cbSize = PACKET_RILGPRSCONTEXT_SIZE;
  context.dwContextID = profile.bContextId;
  context.dwParams = PACKET_CTX_CONTEXTID | PACKET_CTX_PROTOCOL;
  // PDP type 0 is reported as protocol 2 and type 1 as protocol 8; SetGPRSContext does the
  // reverse.
  if (profile.dwPdpType == 0) {
    context.dwProtocolType = PACKET_PROTOCOL_PDPTYPE0;
  } else if (profile.dwPdpType == 1) {
    context.dwProtocolType = PACKET_PROTOCOL_PDPTYPE1;
  } else {
    KWLOG_C(u"Fail to obtain dwProtocolType, what is it then?");
    context.dwProtocolType = 0;
  }
  if (profile.wszApn[0]) {
    CopyField(context.wszAccessPointName, MAXLENGTH_GPRSACCESSPOINTNAME, profile.wszApn, VEK_PROFILE_APN_CHARS);
    context.dwParams |= PACKET_CTX_APN;
  }
  // An unbound function or a failed call only leaves the address out of the record.
  if (auto pfnIp = BridgeFn<PFN_VEKGETIPCONFIGURATIONORLO>(m_ModemApi.mpFnVekGetIPConfigurationOrlo)) {
    VEK_STRUCT_IPConfig config = {};
    config.dwReserved = sizeof(config);
    config.bValid = profile.bContextId;
    if (pfnIp(&config, kModemTimeoutMs) == 0) {
      // The address word holds the first octet in its lowest-addressed byte.
      BYTE rgbAddress[4];
      // Copying the bytes and reading them big-endian gives the same number on any host: the bytes
      // 10, 1, 2, 3 become 0x0A010203, with the first octet on top.
      std::memcpy(rgbAddress, &config.adwValue[0], sizeof(rgbAddress));
      const LPCWSTR pszAddress = DWORD2IP(ReadBE32(rgbAddress));
      size_t cch = 0;
      while (pszAddress[cch]) ++cch;
      CopyField(context.wszAddress, MAXLENGTH_GPRSADDRESS, pszAddress, cch);
      context.dwParams |= PACKET_CTX_ADDRESS;
    }
  }
  context.dwDataCompression = profile.bDataCompression;
  context.dwHeaderCompression = profile.bHeaderCompression;
  context.dwParams |= PACKET_CTX_DATACOMP | PACKET_CTX_HEADERCOMP;

  if (!pRsp->SetBlob(&context, sizeof(context))) return Fail(pRsp, E_FAIL);
  pRsp->MakeOK();
  return S_OK;
}

// Changes the profile by reading it, overwriting the fields whose mask bits are set in the record,
// and writing the whole back. The technology is checked before the input, so a module that is not
// GSM answers RIL_E_OPNOTSUPPORTED even for a bad record.
HRESULT CRadio::SetGPRSContext(CResponse* pRsp, const BYTE* pData, DWORD cbData) {
  KWLOG_T(u"CRadio::SetGPRSContext");
  const DWORD dwTech = GetWirelessTech();
  if (dwTech != RADIOTECH_GSM) {
    // Only a GSM module has the profile; nothing is changed.
    KWLOG_C(u"SetGPRSContext called while technology is %d [Unk = 0, CDMA, GSM]", dwTech);
    return Fail(pRsp, RIL_E_OPNOTSUPPORTED);
  }
  if (!pData || cbData < sizeof(RILGPRSCONTEXT)) return Fail(pRsp, E_FAIL);
  RILGPRSCONTEXT context;
  // The queued bytes need not be aligned for the structure, so they are copied before fields are
  // read.
  std::memcpy(&context, pData, sizeof(context));
  auto pfnGet = BridgeFn<PFN_VEKGETGSMPROFILEBASIC>(m_ModemApi.mpFnVekGetGsmProfileBasic);
  auto pfnSet = BridgeFn<PFN_VEKSETGSMPROFILEBASIC>(m_ModemApi.mpFnVekSetGsmProfileBasic);
  // Both functions are required before the first modem call, so a missing setter is found without
  // reading the profile.
  if (!pfnGet || !pfnSet) return Fail(pRsp, E_NOTIMPL);

  VEK_STRUCT_GsmProfileBasic profile = {};
  profile.dwSize = sizeof(profile);
  profile.bContextId = (BYTE)context.dwContextID;
  // The setter replaces the whole profile, so the current one is read first; otherwise fields
  // missing from the mask would be written as zero.
  if (const VEK_RCODE rc = pfnGet(&profile, kModemTimeoutMs)) {
    KWLOG_C(u"Fail VekGetGSMProfileBasic, rc = %d", rc);
    return Fail(pRsp, E_FAIL);
  }
  if (context.dwParams & PACKET_CTX_PROTOCOL) {
    if (context.dwProtocolType == PACKET_PROTOCOL_PDPTYPE0) {
      profile.dwPdpType = 0;
    } else if (context.dwProtocolType == PACKET_PROTOCOL_PDPTYPE1) {
      profile.dwPdpType = 1;
    } else {
      KWLOG_C(u"Fail to obtain PDP type, what is it then?");
      profile.dwPdpType = 0;
    }
  }
  if (context.dwParams & PACKET_CTX_APN) {
    CopyField(profile.wszApn, VEK_PROFILE_APN_CHARS, context.wszAccessPointName, MAXLENGTH_GPRSACCESSPOINTNAME);
  }
  if (context.dwParams & PACKET_CTX_ADDRESS) {
    WCHAR wszAddress[MAXLENGTH_GPRSADDRESS];
    // The local copy guarantees a terminator for IP2DWORD, even when the text fills the record's
    // field completely.
    CopyField(wszAddress, MAXLENGTH_GPRSADDRESS, context.wszAddress, MAXLENGTH_GPRSADDRESS);
    const DWORD dwAddress = IP2DWORD(wszAddress);
    profile.dwAddressLength = 4;
    // The high byte is stored first: 0x0A010203 becomes 0A 01 02 03, whatever the host's byte
    // order.
    WriteBE32(profile.abAddress, dwAddress);
  }
  // The record's DWORD is reduced to 0 or 1, so a value of 5 is written as 1. A clear mask bit
  // keeps the modem's setting.
  if (context.dwParams & PACKET_CTX_DATACOMP) profile.bDataCompression = context.dwDataCompression ? 1 : 0;
  if (context.dwParams & PACKET_CTX_HEADERCOMP) profile.bHeaderCompression = context.dwHeaderCompression ? 1 : 0;
  if (context.dwParams & PACKET_CTX_PARAMETERS) {
    KWLOG_T(u"ISSUE: RILGPRSCONTEXT Need to Fill In Field Params for VekSetGSMProfileBasic");
  }
  // The credentials belong to the packet path's activation, which writes them.
  profile.dwAuthentication = 0;
  // The profile came from the modem and may still carry old credentials, so both arrays are
  // cleared in full.
  std::memset(profile.wszUserName, 0, sizeof(profile.wszUserName));
  std::memset(profile.wszPassword, 0, sizeof(profile.wszPassword));

  const VEK_RCODE rc = pfnSet(profile, kModemTimeoutMs);
  if (rc) {
    KWLOG_C(u"Fail VekSetGSMProfileBasic, rc = %d", rc);
    return Fail(pRsp, E_FAIL);
  }
  pRsp->MakeOK();
  return S_OK;
}

HRESULT CRadio::DeleteGPRSContext(CResponse* pRsp, const BYTE*, DWORD) {
  KWLOG_C(u"DeleteGPRSContext unspported");
  return Fail(pRsp, E_NOTIMPL);
}

// Answers from the stored state without asking the modem. The lock covers only the copy; the
// response is built after it is released.
HRESULT CRadio::GetGPRSAttached(CResponse* pRsp, const BYTE*, DWORD) {
  KWLOG_T(u"CRadio::GetGPRSAttached");
  DWORD dwAttached = 0;
  {
    CScopedLock lock(&m_csNetworkState);
    dwAttached = m_bGPRSAttachedToNetwork;
  }
  BYTE rgb[4];
  WriteLE32(rgb, dwAttached);
  if (!pRsp->SetBlob(rgb, sizeof(rgb))) return Fail(pRsp, E_FAIL);
  pRsp->MakeOK();
  return S_OK;
}

// Expects the eight bytes that RILDrv_SetGPRSContextActivated queues: the context id, then the
// activate flag, both little-endian. Unlike GetActivation, it does not check the technology.
HRESULT CRadio::SetGPRSContextActivated(CResponse* pRsp, const BYTE* pData, DWORD cbData) {
  KWLOG_T(u"CRadio::SetGPRSContextActivated");
  if (!pData || cbData < 8) return Fail(pRsp, E_FAIL);
  auto pfn = BridgeFn<PFN_VEKACTIVATEPROFILE>(m_ModemApi.mpFnVekActivateProfile);
  if (!pfn) return Fail(pRsp, E_NOTIMPL);
  const DWORD dwContextID = ReadLE32(pData);
  const DWORD dwActivate = ReadLE32(pData + 4);
  if (const VEK_RCODE rc = pfn(dwContextID, dwActivate != 0 ? 1 : 0, kModemTimeoutMs)) {
    KWLOG_C(u"SetGPRSContextActivated->VekActivateProfile failed, error = %d ", rc);
    return Fail(pRsp, E_FAIL);
  }
  pRsp->MakeOK();
  return S_OK;
}

// Works as GetGPRSAttached does: a copy under the lock, then four little-endian bytes in the blob.
HRESULT CRadio::GetGPRSRegistrationStatus(CResponse* pRsp, const BYTE*, DWORD) {
  KWLOG_T(u"CRadio::GetGPRSRegistrationStatus");
  KW_ASSERT(GetWirelessTech() != RADIOTECH_UNKNOWN);
  DWORD dwStatus = 0;
  {
    CScopedLock lock(&m_csNetworkState);
    dwStatus = m_dwPacketRegStatus;
  }
  BYTE rgb[4];
  WriteLE32(rgb, dwStatus);
  if (!pRsp->SetBlob(rgb, sizeof(rgb))) return Fail(pRsp, E_FAIL);
  pRsp->MakeOK();
  return S_OK;
}

// Activates or deactivates a context for callers inside the driver. A technology other than GSM is
// refused before the modem is called, and a modem error is logged and reduced to E_FAIL.
HRESULT CRadio::GetActivation(DWORD dwContextID, BOOL fActivate) {
  const DWORD dwTech = GetWirelessTech();
  if (dwTech != RADIOTECH_GSM) {
    KWLOG_C(u"GPRSActivate (dwContext = %d, bActivate = %d) called while technology is %d [Unk = 0, CDMA, GSM]",
            dwContextID, fActivate, dwTech);
    return E_FAIL;
  }
  KWLOG_T(u"+ CRadio::GetActivation, bActivate = %d", fActivate);
  auto pfn = BridgeFn<PFN_VEKACTIVATEPROFILE>(m_ModemApi.mpFnVekActivateProfile);
  // An unbound function gets a result code of its own, so it passes through the same check and log
  // as a modem error.
  const VEK_RCODE rc = pfn ? pfn(dwContextID, fActivate ? 1 : 0, kModemTimeoutMs) : VEK_RCODE_NOT_APPLICABLE;
  if (rc != 0) {
    KWLOG_C(u"Fail VekActivateProfile, rc = %d", rc);
    return E_FAIL;
  }
  return S_OK;
}

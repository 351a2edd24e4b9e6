// Operators: the available-operator scan, the SIM's preferred operators
// (read, add, remove), the current operator and the whole operator-name table.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include <commonkit.h>

#include "ioctl_table.h"
#include "network/netbridge.h"
#include "network/network.h"
#include "network/operatornames.h"
#include "radio.h"
#include "response.h"
#include "rildefs.h"
#include "rildrv.h"
#include "toolbox_sync.h"
#include "util.h"

namespace {

// Each number must be the one under which the command thread finds the executor of the same name;
// handler and executor are tied by it alone.
const DWORD kFnGetOperatorList = 8;
const DWORD kFnGetPreferredOperatorList = 9;
const DWORD kFnAddPreferredOperator = 10;
const DWORD kFnRemovePreferredOperator = 11;
const DWORD kFnGetCurrentOperator = 12;
const DWORD kFnGetAllOperatorsList = 154;

const DWORD kTechCdma = 1;
const DWORD kTechGsm = 2;
// RIL operator formats.
const DWORD kFormatLong = 1;
const DWORD kFormatShort = 2;
const DWORD kFormatNumeric = 3;

// Puts the error into the response and hands the same code back, so an executor can leave with one
// statement and the two cannot differ.
HRESULT Fail(CResponse* pRsp, HRESULT hr) {
  pRsp->MakeError(hr);
  return hr;
}

// Copies a narrow field into another, cut to the destination and terminated.
template <size_t N, size_t M>
void CopyField(char (&dst)[N], const char (&src)[M]) {
  // The length is bounded by the smaller field, so a source without a terminator is not read past
  // its end. A full 4-character source goes whole into 8 characters with the terminator at 4; a
  // 16-character source is cut to 7 with the terminator at 7.
  const size_t cch = strnlen(src, M < N ? M : N - 1);
  std::memcpy(dst, src, cch < N - 1 ? cch : N - 1);
  dst[cch < N - 1 ? cch : N - 1] = 0;
}

// The wide text as narrow text of at most cchMax characters (characters
// outside ASCII become '?').
void Narrow(const WCHAR* psz, size_t cchIn, char* pszOut, size_t cchMax) {
  // The output needs cchMax + 1 characters, as the terminator comes after the last one copied. The
  // input may end at its zero or at cchIn, whichever comes first.
  size_t i = 0;
  for (; i < cchIn && i < cchMax && psz[i]; ++i) pszOut[i] = psz[i] < 0x80 ? (char)psz[i] : '?';
  pszOut[i] = 0;
}

// One bridge entry into a cache record: the index, the parameter mask and,
// when the entry has names, the one name of the requested format.
void MergeEntry(const VEK_STRUCT_OperatorEntry& entry, DWORD dwFormat, RILOPERATORINFO* pInfo) {
  // Runs twice on a record, once for each format queried. The index and mask are simply rewritten,
  // but the name bits accumulate, so the record has to be zeroed before the first pass.
  pInfo->cbSize = sizeof(RILOPERATORINFO);
  pInfo->dwParams = entry.dwParams;
  pInfo->dwIndex = entry.dwIndex;
  if (!(entry.dwParams & RIL_PARAM_OI_NAMES)) return;
  RILOPERATORNAMES& names = pInfo->ronNames;
  const VEK_STRUCT_OperatorNames& from = entry.stNames;
  names.cbSize = sizeof(RILOPERATORNAMES);
  // OR, not assignment: the second pass must keep the bits set by the first.
  names.dwParams |= from.dwParams;
  // Only the name of the format asked for is copied, so the second pass leaves the name stored by
  // the first in place.
  if (dwFormat == kFormatNumeric && (from.dwParams & RIL_PARAM_ON_NUMNAME)) {
    CopyField(names.szNumName, from.szNumName);
  } else if (dwFormat == kFormatShort && (from.dwParams & RIL_PARAM_ON_SHORTNAME)) {
    CopyField(names.szShortName, from.szShortName);
  } else if (dwFormat == kFormatLong && (from.dwParams & RIL_PARAM_ON_LONGNAME)) {
    CopyField(names.szLongName, from.szLongName);
  }
}

// The lists the bridge returns are released with free(), so the default delete of unique_ptr would
// not match.
struct FreeDeleter {
  void operator()(void* p) const { std::free(p); }
};

}  // namespace

// The RIL format is the position in the table: 0 and 3 give numeric, 1 long, 2 short. From 4 on
// the answer is FALSE and *pdwBridgeFormat keeps its value.
BOOL MapOperatorFormat(DWORD dwRilFormat, DWORD* pdwBridgeFormat) {
  static const DWORD kBridgeFormats[] = {VEK_OPFORMAT_NUMERIC, VEK_OPFORMAT_LONG, VEK_OPFORMAT_SHORT,
                                         VEK_OPFORMAT_NUMERIC};
  if (dwRilFormat >= sizeof(kBridgeFormats) / sizeof(kBridgeFormats[0])) return FALSE;
  *pdwBridgeFormat = kBridgeFormats[dwRilFormat];
  return TRUE;
}

// 234 and 15 give "23415", or "234015" with the three-digit flag. An MNC above 99, such as 310 and
// 410, takes three digits whatever the flag says.
void FormatNumericName(DWORD dwMCC, DWORD dwMNC, BOOL fThreeDigitMnc, char* pszOut, size_t cchOut) {
  if (!pszOut || cchOut == 0) return;
  // Emptied before the range check, so a refused code leaves an empty string and not the buffer's
  // old content.
  pszOut[0] = 0;
  if (dwMCC > 999 || dwMNC > 999) return;
  snprintf(pszOut, cchOut, fThreeDigitMnc || dwMNC > 99 ? "%03u%03u" : "%03u%02u", (unsigned)dwMCC, (unsigned)dwMNC);
}

// ======== Handlers ========

HRESULT RILDrv_GetOperatorList(DWORD_PTR dwOpenData) { return QueueRequest(kFnGetOperatorList, dwOpenData); }

// The format is queued as it came; the executor checks it, so a wrong one is reported in the
// response and not by this call.
HRESULT RILDrv_GetPreferredOperatorList(DWORD_PTR dwOpenData, DWORD dwFormat) {
  return QueueRequest(kFnGetPreferredOperatorList, dwOpenData, &dwFormat, sizeof(dwFormat));
}

HRESULT RILDrv_AddPreferredOperator(DWORD_PTR dwOpenData, const BYTE* pbIn, DWORD cbIn) {
  // A longer buffer is accepted, but only the record's own size is copied and queued. A short one
  // is refused before any command exists.
  if (!pbIn || cbIn < sizeof(OperatorRequest)) return E_INVALIDARG;
  OperatorRequest request;
  std::memcpy(&request, pbIn, sizeof(request));
  return QueueRequest(kFnAddPreferredOperator, dwOpenData, &request, sizeof(request));
}

HRESULT RILDrv_RemovePreferredOperator(DWORD_PTR dwOpenData, DWORD dwIndex) {
  return QueueRequest(kFnRemovePreferredOperator, dwOpenData, &dwIndex, sizeof(dwIndex));
}

// The format plays no part in the answer: nothing is queued with it.
HRESULT RILDrv_GetCurrentOperator(DWORD_PTR dwOpenData, DWORD /*dwFormat*/) {
  return QueueRequest(kFnGetCurrentOperator, dwOpenData);
}

HRESULT RILDrv_GetAllOperatorsList(DWORD_PTR dwOpenData) { return QueueRequest(kFnGetAllOperatorsList, dwOpenData); }

// ======== Executors ========

HRESULT CRadio::GetOperatorList(CResponse* pRsp, const BYTE* /*pData*/, DWORD /*cbData*/) {
  KWLOG_T(u"CRadio::GetOperatorList");
  // The two technologies answer differently: CDMA fills the response here, while GSM only starts a
  // scan and returns S_OK with the response still unfilled.
  const DWORD dwTech = GetWirelessTech();
  if (dwTech == kTechCdma) {
    // One record with the carrier ID as its index. The mask names the index alone, so a reader
    // must not expect operator names in it.
    RILOPERATORINFO info;
    std::memset(&info, 0, sizeof(info));
    info.cbSize = sizeof(info);
    info.dwParams = RIL_PARAM_OI_INDEX;
    info.dwIndex = GetCarrierID();
    if (!pRsp->SetBlob(&info, sizeof(info))) return Fail(pRsp, E_FAIL);
    pRsp->MakeOK();
    return S_OK;
  }
  // An unknown technology is logged and then fails below, because the scan is started for GSM
  // only.
  if (dwTech != kTechGsm) KWLOG_C(u"ASSERTION FAILURE: ===>m_dwVekWirelessTech != VEK_WIRELESSTECH_Unknown");
  auto pfn = BridgeFn<PFN_VEKSTARTPLMNSEARCH>(m_ModemApi.mpFnVekStartPLMNSearch);
  if (dwTech == kTechGsm && pfn && pfn(NETWORK_MODEM_TIMEOUT_MS) == 0) {
    // The scan's notification answers the parked command.
    return S_OK;
  }
  KWLOG_W(u"mpFnVekStartPLMNSearch is NOT implemented or returned error");
  return Fail(pRsp, E_FAIL);
}

HRESULT CRadio::GetPreferredOperatorList(CResponse* pRsp, const BYTE* pData, DWORD cbData) {
  KWLOG_T(u"CRadio::GetPreferredOperatorList");
  // The size is checked before the format is copied out; memcpy avoids any demand on the alignment
  // of the command's data.
  if (!pData || cbData < sizeof(DWORD)) return Fail(pRsp, E_INVALIDARG);
  DWORD dwFormat = 0;
  std::memcpy(&dwFormat, pData, sizeof(dwFormat));
  // The cache is emptied before the format is checked, so a refused or failed request leaves no
  // old list behind. MergeEntry also relies on these zeros, because it adds to the name bits.
  std::memset(m_rgPreferredOperators, 0, sizeof(m_rgPreferredOperators));
  m_cPreferredOperators = 0;
  DWORD dwBridgeFormat = 0;
  if (!MapOperatorFormat(dwFormat, &dwBridgeFormat)) {
    KWLOG_C(u"Operator format = %d is not one of the four", dwFormat);
    return Fail(pRsp, E_INVALIDARG);
  }
  KWLOG_T(u"Operator format = %d", dwFormat);
  auto pfn = BridgeFn<PFN_VEKGETPREFERREDOPERATORLIST>(m_ModemApi.mpFnVekGetPreferredOperatorListOrlo);
  if (!pfn) {
    KWLOG_C(u"mpFnVekGetPreferredOperatorListOrlo is NULL");
    return Fail(pRsp, E_FAIL);
  }
  VEK_STRUCT_OperatorEntry* pList = NULL;
  DWORD dwCount = 0;
  DWORD dwError = 0;
  DWORD rc = pfn(&pList, &dwCount, dwBridgeFormat, &dwError, NETWORK_MODEM_TIMEOUT_MS);
  // Takes ownership before the result is looked at, so a list returned along with an error is
  // freed too.
  std::unique_ptr<VEK_STRUCT_OperatorEntry, FreeDeleter> first(pList);
  if (rc != 0) {
    KWLOG_C(u"mpFnVekGetPreferredOperatorListOrlo failed , error = %d, CME error = %d", rc, dwError);
    return Fail(pRsp, E_FAIL);
  }
  // Without a list the count means nothing and must not drive the loop below.
  if (!pList) dwCount = 0;
  // A longer list is cut: of 60 operators the first 50 are kept.
  m_cPreferredOperators = dwCount < NETWORK_MAX_PREFERRED ? dwCount : NETWORK_MAX_PREFERRED;
  if (m_cPreferredOperators == 0) KWLOG_T(u"There are NO preferred operators in the SIM");
  for (DWORD i = 0; i < m_cPreferredOperators; ++i) MergeEntry(pList[i], dwFormat, &m_rgPreferredOperators[i]);
  // All that is needed has been copied into the records, so the first list goes before the second
  // is fetched.
  first.reset();

  // The other format, so that each record carries the names of both.
  const DWORD dwOther = dwFormat == kFormatNumeric ? kFormatLong : kFormatNumeric;
  // The result needs no check: the other format is long or numeric, and both are in the table.
  MapOperatorFormat(dwOther, &dwBridgeFormat);
  // pList still points to the freed list. Were it not cleared, a call that leaves it untouched
  // would make the second owner free the same memory again.
  pList = NULL;
  dwCount = 0;
  rc = pfn(&pList, &dwCount, dwBridgeFormat, &dwError, NETWORK_MODEM_TIMEOUT_MS);
  std::unique_ptr<VEK_STRUCT_OperatorEntry, FreeDeleter> second(pList);
  // A failure of the second query is not an error: the records then carry what the first one gave.
  // When it succeeds, its count becomes the answered count, and entries are paired by position in
  // the two lists, not by their index field.
  if (rc == 0) {
    if (!pList) dwCount = 0;
    m_cPreferredOperators = dwCount < NETWORK_MAX_PREFERRED ? dwCount : NETWORK_MAX_PREFERRED;
    for (DWORD i = 0; i < m_cPreferredOperators; ++i) MergeEntry(pList[i], dwOther, &m_rgPreferredOperators[i]);
  }
  // An empty list is a success without data, so the blob is set only when there is a record to
  // send.
  if (m_cPreferredOperators != 0 &&
      !pRsp->SetBlob(m_rgPreferredOperators, m_cPreferredOperators * sizeof(RILOPERATORINFO))) {
    KWLOG_C(u"Failed to send response to the command");
    return Fail(pRsp, E_FAIL);
  }
  pRsp->MakeOK();
  return S_OK;
}

HRESULT CRadio::AddPreferredOperator(CResponse* pRsp, const BYTE* pData, DWORD cbData) {
  KWLOG_T(u"CRadio::AddPreferredOperator");
  if (!pData || cbData < sizeof(OperatorRequest)) return Fail(pRsp, E_INVALIDARG);
  OperatorRequest request;
  std::memcpy(&request, pData, sizeof(request));
  auto pfn = BridgeFn<PFN_VEKADDPREFERREDOPERATOR>(m_ModemApi.mpFnVekAddPreferredOperatorOrlo);
  if (!pfn) {
    KWLOG_C(u"mpFnVekAddPreferredOperatorOrlo is NULL");
    return Fail(pRsp, E_FAIL);
  }
  const RILOPERATORNAMES& from = request.ronNames;
  VEK_STRUCT_OperatorNames names;
  // Names whose bit is not set reach the modem as empty strings.
  std::memset(&names, 0, sizeof(names));
  names.dwSize = sizeof(names);
  names.dwParams = from.dwParams;
  // Each name is copied only when its bit is set. CopyField also ends a name that the caller left
  // without a terminator.
  if (from.dwParams & RIL_PARAM_ON_LONGNAME) CopyField(names.szLongName, from.szLongName);
  if (from.dwParams & RIL_PARAM_ON_SHORTNAME) CopyField(names.szShortName, from.szShortName);
  if (from.dwParams & RIL_PARAM_ON_NUMNAME) CopyField(names.szNumName, from.szNumName);
  if (from.dwParams & RIL_PARAM_ON_COUNTRY_CODE) CopyField(names.szCountryCode, from.szCountryCode);
  DWORD dwError = 0;
  // Here dwValue is the list index. It is passed on unchecked, so a wrong index shows up as the
  // modem's error.
  const DWORD rc = pfn(request.dwValue, names, &dwError, NETWORK_MODEM_TIMEOUT_MS);
  if (rc != 0) {
    KWLOG_C(u"mpFnVekAddPreferredOperatorOrlo failed , error = %d, CME error = %d", rc, dwError);
    return Fail(pRsp, E_FAIL);
  }
  pRsp->MakeOK();
  return S_OK;
}

HRESULT CRadio::RemovePreferredOperator(CResponse* pRsp, const BYTE* pData, DWORD cbData) {
  KWLOG_T(u"CRadio::RemovePreferredOperator");
  // Only the size of the data is checked; whether the index exists is left to the modem.
  if (!pData || cbData < sizeof(DWORD)) return Fail(pRsp, E_INVALIDARG);
  DWORD dwIndex = 0;
  std::memcpy(&dwIndex, pData, sizeof(dwIndex));
  auto pfn = BridgeFn<PFN_VEKREMOVEPREFERREDOPERATOR>(m_ModemApi.mpFnVekRemovePreferredOperatorOrlo);
  if (!pfn) {
    KWLOG_C(u"mpFnVekRemovePreferredOperatorOrlo is NULL");
    return Fail(pRsp, E_FAIL);
  }
  DWORD dwError = 0;
  const DWORD rc = pfn(dwIndex, &dwError, NETWORK_MODEM_TIMEOUT_MS);
  if (rc != 0) {
    KWLOG_C(u"mpFnVekRemovePreferredOperatorOrlo failed , error = %d, CME error = %d", rc, dwError);
    return Fail(pRsp, E_FAIL);
  }
  pRsp->MakeOK();
  return S_OK;
}

HRESULT CRadio::GetCurrentOperator(CResponse* pRsp, const BYTE* /*pData*/, DWORD /*cbData*/) {
  KWLOG_T(u"CRadio::GetCurrentOperator");
  // The answer comes from the cached network state; the modem is not asked. The long-name bit is
  // set even when the cached text is empty.
  RILOPERATORNAMES names;
  std::memset(&names, 0, sizeof(names));
  names.cbSize = sizeof(names);
  names.dwParams = RIL_PARAM_ON_LONGNAME;
  {
    // Text, MCC and MNC are read under one lock, so they cannot come from two different updates.
    // The lock ends before the response is filled.
    CScopedLock lock(&m_csNetworkState);
    Narrow(m_szRoamingText, sizeof(m_szRoamingText) / sizeof(m_szRoamingText[0]), names.szLongName,
           sizeof(names.szLongName) - 1);
    if (GetWirelessTech() == kTechGsm) {
      // The MNC keeps its own digit count ("31004", "310004").
      FormatNumericName(m_nMCC, m_nMNC, m_nMNCFormat != 0, names.szNumName, sizeof(names.szNumName));
      // FormatNumericName leaves the field empty for a code above 999, and then the bit stays off.
      if (names.szNumName[0]) names.dwParams |= RIL_PARAM_ON_NUMNAME;
    }
  }
  if (!pRsp->SetBlob(&names, sizeof(names))) return Fail(pRsp, E_FAIL);
  pRsp->MakeOK();
  return S_OK;
}

HRESULT CRadio::GetAllOperatorsList(CResponse* pRsp, const BYTE* /*pData*/, DWORD /*cbData*/) {
  KWLOG_T(u"CRadio::GetAllOperatorsList");
  CScopedLock lock(&m_csNetworkState);
  size_t cRows = 0;
  const OPERATORNAMEROW* pRows = GetOperatorNameTable(&cRows);
  // The trailing parentheses zero the records, so fields not set below, such as the short name,
  // are empty. The nothrow form returns NULL instead of throwing, which the next line turns into
  // an error answer.
  std::unique_ptr<RILOPERATORNAMES[]> list(new (std::nothrow) RILOPERATORNAMES[cRows ? cRows : 1]());
  if (!list) return Fail(pRsp, E_OUTOFMEMORY);
  for (size_t i = 0; i < cRows; ++i) {
    RILOPERATORNAMES& names = list[i];
    names.cbSize = sizeof(names);
    // The table has no short names, so that bit is left out.
    names.dwParams = RIL_PARAM_ON_LONGNAME | RIL_PARAM_ON_NUMNAME | RIL_PARAM_ON_COUNTRY_CODE;
    // The limits of the header leave out the terminator, hence the + 1 here and for the country
    // code.
    SafeStrCopy(names.szLongName, pRows[i].pszLongName, OPERATOR_NAME_CHARS + 1);
    // Three MCC digits and the two MNC digits of the key ("00101").
    snprintf(names.szNumName, sizeof(names.szNumName), "%05u", (unsigned)pRows[i].dwKey);
    SafeStrCopy(names.szCountryCode, pRows[i].pszCountryCode, OPERATOR_COUNTRY_CHARS + 1);
  }
  if (cRows && !pRsp->SetBlob(list.get(), (DWORD)(cRows * sizeof(RILOPERATORNAMES)))) return Fail(pRsp, E_FAIL);
  pRsp->MakeOK();
  return S_OK;
}

// The priority and call-back number mappings between the provider data and
// the RIL message, both ways.
#include <algorithm>
#include <cstring>

#include "commonkit.h"
#include "textprovider.h"

namespace smstext {

namespace {

bool IsPriority(DWORD dwPriority) { return dwPriority >= kPriorityLowest && dwPriority <= kPriorityHighest; }

}  // namespace

DWORD MapTextProviderPriorityToRil(DWORD dwPriority) {
  if (IsPriority(dwPriority)) return dwPriority;
  OutputDebugStringW(u"SMS_Providers : E : MapTextProviderPriorityToRil : Invalid Priority.\r\n");
  return kPriorityNone;
}

DWORD MapRilPriorityToTextProvider(DWORD dwPriority) {
  if (IsPriority(dwPriority)) return dwPriority;
  OutputDebugStringW(u"SMS_TextProvider : E : MapRilPriorityToTextProvider : Invalid Priority.\r\n");
  return kPriorityNone;
}

HRESULT TextProviderCallbackToRil(DWORD dwType, const WCHAR (&wszNumber)[MAXLENGTH_ADDRESS], RILADDRESS* pAddress) {
  std::memset(pAddress, 0, sizeof(*pAddress));
  pAddress->cbSize = sizeof(RILADDRESS);
  pAddress->dwParams = RIL_PARAM_A_ALL;
  pAddress->dwNumPlan = RIL_NUMPLAN_TELEPHONE;
  // Up to the number's terminator, at most 255 characters so that the
  // address stays terminated; the rest stays zero.
  const WCHAR* pEnd = std::find(std::begin(wszNumber), std::end(wszNumber) - 1, u'\0');
  std::copy(std::begin(wszNumber), pEnd, pAddress->wszAddress);
  if (dwType > kCallbackTypeHighest) {
    pAddress->dwType = RIL_ADDRTYPE_UNKNOWN;
    return E_INVALIDARG;
  }
  pAddress->dwType = dwType;
  return S_OK;
}

HRESULT RilCallbackToTextProvider(const RILADDRESS& address, DWORD* pdwType, WCHAR (&wszNumber)[MAXLENGTH_ADDRESS]) {
  if (address.dwParams & RIL_PARAM_A_TYPE)
    *pdwType = address.dwType <= kCallbackTypeHighest ? address.dwType : RIL_ADDRTYPE_UNKNOWN;
  if (!(address.dwParams & RIL_PARAM_A_ADDRESS)) return E_FAIL;
  // The digits must end within the field: an unterminated address is not read.
  const WCHAR* pEnd = std::find(std::begin(address.wszAddress), std::end(address.wszAddress), u'\0');
  if (pEnd == std::end(address.wszAddress)) return E_FAIL;
  std::fill(std::begin(wszNumber), std::end(wszNumber), u'\0');
  std::copy(std::begin(address.wszAddress), pEnd, wszNumber);
  return S_OK;
}

}  // namespace smstext

// The message-service options and the service-centre address.
#include <cstring>

#include <commonkit.h>

#include "radio.h"
#include "response.h"
#include "sms/sms.h"

namespace {

// Pastes the function name onto mpFn to pick the member of the modem API table and takes the
// pointer's type from the function's own declaration. The result can be null, so each caller tests
// it before the call.
#define BRIDGE(name) BridgeFn<decltype(&name)>(GetModemApi().mpFn##name)

// The service options the module reports.
const DWORD kServiceInfoParams = RIL_PARAM_MSI_SERVICE | RIL_PARAM_MSI_MSGSINCOMING;
// The service-centre address of the configuration record: type and text.
const DWORD kSmscAddressParams = RIL_PARAM_A_TYPE | RIL_PARAM_A_ADDRESS;
// The service-centre text the modem takes (without its terminator).
const DWORD kSmscTextChars = SMS_SMSC_TEXT_BYTES - 1;

}  // namespace

// Answers from constants alone; the modem is not asked.
HRESULT CRadio::GetMsgServiceOptions(CResponse* pRsp, const BYTE* /*pData*/, DWORD /*cbData*/) {
  RILMSGSERVICEINFO info;
  std::memset(&info, 0, sizeof(info));
  info.cbSize = sizeof(info);
  info.dwParams = kServiceInfoParams;
  info.dwService = RIL_MSGSVCTYPE_PHASE2;
  info.dwMsgClasses = SMS_MSGCLASSES_ALL;
  if (!pRsp->SetBlob(&info, sizeof(info))) {
    pRsp->MakeError(E_FAIL);
    return E_FAIL;
  }
  pRsp->MakeOK();
  return S_OK;
}

// Asks the modem for the address and rebuilds m_MsgConfig only once a non-empty one has arrived,
// so a failed query leaves the earlier record as it was.
HRESULT CRadio::GetMsgConfig(CResponse* pRsp, const BYTE* /*pData*/, DWORD /*cbData*/) {
  auto pfn = BRIDGE(VekGetGsmSMSCAddr);
  if (!pfn) {
    pRsp->MakeError(E_NOTIMPL);
    return E_NOTIMPL;
  }
  CHAR szAddress[SMS_SMSC_TEXT_BYTES] = {};
  DWORD dwInternational = 0;
  // The capacity travels as one BYTE: 255 fits, while the full buffer size of 256 would be cut to
  // 0.
  const DWORD rc = pfn(static_cast<BYTE>(kSmscTextChars), szAddress, &dwInternational, SMS_MODEM_TIMEOUT_MS);
  // Ends the text even if the modem filled the whole buffer, before anything reads it as a string.
  szAddress[kSmscTextChars] = 0;
  if (rc != 0) {
    KWLOG_C(u"mpFnVekGetGsmSMSCAddr failed, rc = %d", rc);
    pRsp->MakeError(E_FAIL);
    return E_FAIL;
  }
  if (szAddress[0] == 0) {
    KWLOG_C(u"mpFnVekGetGsmSMSCAddr returned EMPTY SMSC Address");
    pRsp->MakeError(E_FAIL);
    return E_FAIL;
  }
  std::memset(&m_MsgConfig, 0, sizeof(m_MsgConfig));
  m_MsgConfig.cbSize = sizeof(m_MsgConfig);
  m_MsgConfig.dwParams = RIL_PARAM_MC_SVCCTRADDRESS;
  RILADDRESS& address = m_MsgConfig.raSvcCtrAddress;
  address.cbSize = sizeof(address);
  address.dwParams = kSmscAddressParams;
  address.dwType = dwInternational == 1 ? RIL_ADDRTYPE_INTERNATIONAL : RIL_ADDRTYPE_UNKNOWN;
  // An international number goes without its '+', which the type says.
  const char* pszText = szAddress;
  // With dwInternational 1, "+123" is stored as "123"; with any other value the text is kept
  // unchanged.
  if (dwInternational == 1 && pszText[0] == '+') ++pszText;
  KW_AtoT(address.wszAddress, pszText, MAXLENGTH_ADDRESS - 1);
  if (!pRsp->SetBlob(&m_MsgConfig, sizeof(m_MsgConfig))) {
    pRsp->MakeError(E_FAIL);
    return E_FAIL;
  }
  pRsp->MakeOK();
  return S_OK;
}

// Works on a local copy and leaves m_MsgConfig alone, which changes only at the next successful
// GetMsgConfig.
HRESULT CRadio::SetMsgConfig(CResponse* pRsp, const BYTE* pData, DWORD cbData) {
  RILMSGCONFIG config;
  // A shorter input would make the copy below read past its end; a longer one is accepted and its
  // tail ignored.
  if (!pData || cbData < sizeof(config)) {
    pRsp->MakeError(E_FAIL);
    return E_FAIL;
  }
  std::memcpy(&config, pData, sizeof(config));
  if (!(config.dwParams & RIL_PARAM_MC_SVCCTRADDRESS)) {
    KWLOG_C(u"There is no SMSC address in the payload.");
    pRsp->MakeError(E_FAIL);
    return E_FAIL;
  }
  auto pfn = BRIDGE(VekSetGsmSMSCAddr);
  if (!pfn) {
    pRsp->MakeError(E_NOTIMPL);
    return E_NOTIMPL;
  }
  const RILADDRESS& address = config.raSvcCtrAddress;
  WCHAR szWide[MAXLENGTH_ADDRESS];
  std::memcpy(szWide, address.wszAddress, sizeof(szWide));
  // The client's text may fill the array without a terminator, and the length count below stops
  // only at a zero.
  szWide[MAXLENGTH_ADDRESS - 1] = 0;
  CHAR szAddress[MAXLENGTH_ADDRESS] = {};
  DWORD cch = 0;
  while (szWide[cch]) ++cch;
  KW_TtoA(szAddress, szWide, cch);
  const DWORD rc = pfn(szAddress, address.dwType, SMS_MODEM_TIMEOUT_MS);
  if (rc != 0) {
    KWLOG_C(u"mpFnVekSetGsmSMSCAddr failed, rc = %d", rc);
    pRsp->MakeError(E_FAIL);
    return E_FAIL;
  }
  pRsp->MakeOK();
  return S_OK;
}

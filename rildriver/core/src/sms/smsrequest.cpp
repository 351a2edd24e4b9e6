// The short-message request handlers and the checks of an outgoing message.
#include <cstring>

#include <commonkit.h>

#include "byteorder.h"
#include "ioctl_table.h"
#include "rildefs.h"
#include "rildrv.h"
#include "sms/sms.h"

namespace {

// IOCTL functions of the message requests.
const DWORD kFnGetMsgServiceOptions = 61;
const DWORD kFnSetMsgServiceOptions = 62;
const DWORD kFnGetMsgConfig = 63;
const DWORD kFnSetMsgConfig = 64;
const DWORD kFnReadMsg = 68;
const DWORD kFnDeleteMsg = 69;
const DWORD kFnWriteMsg = 70;
const DWORD kFnSendMsg = 71;
const DWORD kFnSendStoredMsg = 72;
const DWORD kFnSendMsgAcknowledgement = 73;
const DWORD kFnGetCellBroadcastMsgConfig = 138;
const DWORD kFnSetCellBroadcastMsgConfig = 139;

// The upper half of a message type holds its class, the lower half tells the types of a class
// apart. A type of 0x00020001 masked with this gives 0x00020000, which RILDrv_SendMsg takes as
// outgoing.
const DWORD kMsgClassMask = 0xFFFF0000u;
const DWORD kMsgClassOutgoing = 0x00020000u;
// The largest address type and numbering plan a message may carry, and the
// types that need a numbering plan.
const DWORD kAddressTypeMax = 6;
// Both maxima are inclusive: a value of 6 passes and 7 is refused.
const DWORD kNumPlanMax = 6;
const DWORD kValidityFormatMax = 3;
const DWORD kIndicationMax = 4;

// True only when all the asked bits are set, not just one of them: Has(0x1, 0x3) is false because
// 0x1 & 0x3 leaves 0x1. The checks below rely on this to demand several fields in one call.
BOOL Has(DWORD dwParams, DWORD dwBits) { return (dwParams & dwBits) == dwBits; }

}  // namespace

// ---- checks ----

HRESULT ValidateMsgAddress(const RILADDRESS* pAddress) {
  // Type and text must both be marked present before either is relied on; the presence bits, not
  // the field contents, say what the sender filled in.
  if (!Has(pAddress->dwParams, RIL_PARAM_A_ADDRESS | RIL_PARAM_A_TYPE)) return E_INVALIDARG;
  if (pAddress->dwType > kAddressTypeMax) return E_INVALIDARG;
  // Address types up to and including RIL_ADDRTYPE_NATIONAL also need a numbering plan, marked
  // present and no larger than kNumPlanMax. For the types above it the plan is neither required
  // nor looked at.
  if (pAddress->dwType <= RIL_ADDRTYPE_NATIONAL) {
    if (!Has(pAddress->dwParams, RIL_PARAM_A_NUMPLAN) || pAddress->dwNumPlan > kNumPlanMax) return E_INVALIDARG;
  }
  return S_OK;
}

// The limit is exclusive, unlike the inclusive maxima used for address types and validity formats:
// SMS_PROTOCOLID_LIMIT itself is already refused.
HRESULT ValidateMsgProtocolID(DWORD dwProtocolID) {
  return dwProtocolID < SMS_PROTOCOLID_LIMIT ? S_OK : E_INVALIDARG;
}

HRESULT ValidateMsgDlvStatus(DWORD dwStatus) { return dwStatus < SMS_DLVSTATUS_LIMIT ? S_OK : E_INVALIDARG; }

// Takes the format value alone, 0 to 3; the validity period that goes with it is not looked at
// here.
HRESULT ValidateMsgValidityPeriod(DWORD dwFormat) { return dwFormat <= kValidityFormatMax ? S_OK : E_INVALIDARG; }

// Which fields are needed depends on the coding type, so the type is checked first. Bad or absent
// fields give E_INVALIDARG and an unlisted coding type gives E_FAIL; callers that hand the result
// on keep that difference.
HRESULT ValidateMsgDCS(const RILMSGDCS* pDcs) {
  const DWORD dwParams = pDcs->dwParams;
  if (!Has(dwParams, RIL_PARAM_MDCS_TYPE)) return E_INVALIDARG;
  switch (pDcs->dwType) {
    case RIL_DCSTYPE_GENERAL:
      // The message class is optional for general coding, so its range counts only when it is
      // marked present. The alphabet below is mandatory.
      if (Has(dwParams, RIL_PARAM_MDCS_MSGCLASS) &&
          (pDcs->dwMsgClass < RIL_DCSMSGCLASS_0 || pDcs->dwMsgClass > RIL_DCSMSGCLASS_3)) {
        return E_INVALIDARG;
      }
      if (!Has(dwParams, RIL_PARAM_MDCS_ALPHABET) || pDcs->dwAlphabet < RIL_DCSALPHABET_DEFAULT ||
          pDcs->dwAlphabet > RIL_DCSALPHABET_UCS2) {
        return E_INVALIDARG;
      }
      return S_OK;
    case RIL_DCSTYPE_MSGWAIT:
      if (!Has(dwParams, RIL_PARAM_MDCS_FLAGS | RIL_PARAM_MDCS_ALPHABET)) return E_INVALIDARG;
      // A message-waiting coding takes only the default alphabet or UCS2, so the range test of the
      // general case would be too wide here.
      if (pDcs->dwAlphabet != RIL_DCSALPHABET_DEFAULT && pDcs->dwAlphabet != RIL_DCSALPHABET_UCS2) return E_INVALIDARG;
      // The indication number is held to 1 to kIndicationMax only when it is present and the flags
      // say the indication is active. With the flag clear, any number passes.
      if (Has(dwParams, RIL_PARAM_MDCS_INDICATION) && (pDcs->dwFlags & RIL_DCSFLAG_INDICATIONACTIVE) &&
          (pDcs->dwIndication < 1 || pDcs->dwIndication > kIndicationMax)) {
        return E_INVALIDARG;
      }
      return S_OK;
    // Coding given only as a message class is refused with E_INVALIDARG, not with the E_FAIL of an
    // unlisted type.
    case RIL_DCSTYPE_MSGCLASS:
      return E_INVALIDARG;
    default:
      return E_FAIL;
  }
}

// Presence of the required fields is tested first, since the later checks read those fields from
// the submit member of the message. The first failed check decides the result.
HRESULT ValidateSubmitMsg(const RILMESSAGE* pMsg) {
  const DWORD dwNeeded = RIL_PARAM_M_TYPE | RIL_PARAM_M_FLAGS | RIL_PARAM_M_DESTADDRESS | RIL_PARAM_M_PROTOCOLID |
                         RIL_PARAM_M_DATACODING | RIL_PARAM_M_VPFORMAT | RIL_PARAM_M_MSGLENGTH;
  if (!Has(pMsg->dwParams, dwNeeded)) return E_INVALIDARG;
  const auto& submit = pMsg->msgOutSubmit;
  if (FAILED(ValidateMsgValidityPeriod(submit.dwVPFormat))) return E_INVALIDARG;
  if (FAILED(ValidateMsgAddress(&submit.raDestAddress))) return E_INVALIDARG;
  if (FAILED(ValidateMsgProtocolID(submit.dwProtocolID))) return E_INVALIDARG;
  // This result is returned unchanged because it can be E_FAIL as well as E_INVALIDARG; the other
  // checks here have a single failure code.
  const HRESULT hr = ValidateMsgDCS(&submit.rmdDataCoding);
  if (FAILED(hr)) return hr;
  if (Has(pMsg->dwParams, RIL_PARAM_M_VP) && FAILED(ValidateMsgValidityPeriod(submit.dwVPFormat))) {
    return E_INVALIDARG;
  }
  return S_OK;
}

// An IS637 message is checked only for the presence of its message id and teleservice. Address,
// coding and length are not examined at this point.
HRESULT ValidateIS637SubmitMsg(const RILMESSAGE* pMsg) {
  return Has(pMsg->dwParams, IS637_PARAM_MSGID | IS637_PARAM_TELESERVICE) ? S_OK : E_INVALIDARG;
}

HRESULT ValidateCmdMsg(const RILMESSAGE* pMsg) {
  const DWORD dwNeeded = RIL_PARAM_M_TYPE | RIL_PARAM_M_FLAGS | RIL_PARAM_M_DESTADDRESS | RIL_PARAM_M_PROTOCOLID |
                         RIL_PARAM_M_TGTMSGREFERENCE | RIL_PARAM_M_COMMANDTYPE | RIL_PARAM_M_CMDLENGTH;
  if (!Has(pMsg->dwParams, dwNeeded)) return E_INVALIDARG;
  const auto& command = pMsg->msgOutCommand;
  if (FAILED(ValidateMsgProtocolID(command.dwProtocolID))) return E_INVALIDARG;
  // Command types start at 1, so a zeroed field is refused even when its presence bit is set.
  if (command.dwCommandType < 1 || command.dwCommandType > SMS_COMMANDTYPE_MAX) return E_INVALIDARG;
  if (command.dwTgtMsgReference > SMS_MSGREFERENCE_MAX) return E_INVALIDARG;
  return ValidateMsgAddress(&command.raDestAddress);
}

HRESULT ValidateDeliverMsg(const RILMESSAGE* pMsg) {
  const DWORD dwNeeded = RIL_PARAM_M_TYPE | RIL_PARAM_M_FLAGS | RIL_PARAM_M_ORIGADDRESS | RIL_PARAM_M_SCRECEIVETIME |
                         RIL_PARAM_M_PROTOCOLID | RIL_PARAM_M_DATACODING | RIL_PARAM_M_MSGLENGTH;
  if (!Has(pMsg->dwParams, dwNeeded)) return E_INVALIDARG;
  const auto& deliver = pMsg->msgInDeliver;
  if (FAILED(ValidateMsgAddress(&deliver.raOrigAddress))) return E_INVALIDARG;
  if (FAILED(ValidateMsgProtocolID(deliver.dwProtocolID))) return E_INVALIDARG;
  // The coding check comes last and its code is the result of the whole check, so an unlisted
  // coding type reports E_FAIL for an incoming message too.
  return ValidateMsgDCS(&deliver.rmdDataCoding);
}

// Checks a status report and changes nothing in it; ValidateMessage calls it beside the other
// checks. Protocol id and data coding are optional in a report, so each is checked only when its
// presence bit is set.
HRESULT EncodeStatusMsg(const RILMESSAGE* pMsg) {
  const DWORD dwNeeded = RIL_PARAM_M_TYPE | RIL_PARAM_M_FLAGS | RIL_PARAM_M_TGTRECIPADDRESS |
                         RIL_PARAM_M_TGTSCRECEIVETIME | RIL_PARAM_M_TGTDISCHARGETIME | RIL_PARAM_M_TGTDLVSTATUS;
  if (!Has(pMsg->dwParams, dwNeeded)) return E_INVALIDARG;
  const auto& status = pMsg->msgInStatus;
  if (status.dwTgtMsgReference > SMS_MSGREFERENCE_MAX) return E_INVALIDARG;
  if (FAILED(ValidateMsgAddress(&status.raTgtRecipAddress))) return E_INVALIDARG;
  if (FAILED(ValidateMsgDlvStatus(status.dwTgtDlvStatus))) return E_INVALIDARG;
  if (Has(pMsg->dwParams, RIL_PARAM_M_PROTOCOLID) && FAILED(ValidateMsgProtocolID(status.dwProtocolID))) {
    return E_INVALIDARG;
  }
  if (Has(pMsg->dwParams, RIL_PARAM_M_DATACODING)) return ValidateMsgDCS(&status.rmdDataCoding);
  return S_OK;
}

// A raw message is held only to having a type and a length; its bytes are not interpreted.
HRESULT ValidateRawMsg(const RILMESSAGE* pMsg) {
  return Has(pMsg->dwParams, RIL_PARAM_M_TYPE | RIL_PARAM_M_MSGLENGTH) ? S_OK : E_INVALIDARG;
}

// Picks the check by message type. The service centre address is common to the types, so it is
// checked here once, and only when present. A type without a check gives E_FAIL, which sets it
// apart from a known type with bad contents.
HRESULT ValidateMessage(const RILMESSAGE* pMsg) {
  if (Has(pMsg->dwParams, RIL_PARAM_M_SVCCTRADDRESS) && FAILED(ValidateMsgAddress(&pMsg->raSvcCtrAddress))) {
    return E_INVALIDARG;
  }
  switch (pMsg->dwType) {
    case RIL_MSGTYPE_IN_DELIVER: return ValidateDeliverMsg(pMsg);
    case RIL_MSGTYPE_IN_STATUS: return EncodeStatusMsg(pMsg);
    case RIL_MSGTYPE_OUT_SUBMIT: return ValidateSubmitMsg(pMsg);
    case RIL_MSGTYPE_OUT_COMMAND: return ValidateCmdMsg(pMsg);
    case RIL_MSGTYPE_OUT_RAW: return ValidateRawMsg(pMsg);
    case RIL_MSGTYPE_OUT_IS637SUBMIT: return ValidateIS637SubmitMsg(pMsg);
    default: return E_FAIL;
  }
}

// ---- handlers ----

HRESULT RILDrv_GetMsgServiceOptions(DWORD_PTR dwOpenData) { return QueueRequest(kFnGetMsgServiceOptions, dwOpenData); }

// The handle is tested before the input, so a bad handle gives E_FAIL whatever the buffer holds.
// The record must have exactly the expected size, and the checks run on a local copy, which is
// also what gets queued.
HRESULT RILDrv_SetMsgServiceOptions(DWORD_PTR dwOpenData, const BYTE* pbIn, DWORD cbIn) {
  KWLOG_T(u"RILDrv_SetMsgServiceOptions");
  if (!ExtractHandle(dwOpenData)) return E_FAIL;
  RILMSGSERVICEINFO info;
  if (!pbIn || cbIn != sizeof(info)) return E_INVALIDARG;
  std::memcpy(&info, pbIn, sizeof(info));
  // An unexpected service type is logged only; the request goes on and is still queued.
  if (Has(info.dwParams, RIL_PARAM_MSI_SERVICE) && info.dwService != RIL_MSGSVCTYPE_PHASE2 &&
      info.dwService != RIL_MSGSVCTYPE_PHASE2PLUS) {
    KWLOG_C(u"ASSERTION FAILURE: ===>(RIL_MSGSVCTYPE_PHASE2 == lpMsgServiceInfo->dwService) || "
            u"(RIL_MSGSVCTYPE_PHASE2PLUS == lpMsgServiceInfo->dwService)");
  }
  const struct {
    DWORD dwBit;
    DWORD dwLocation;
  } locations[] = {
      {RIL_PARAM_MSI_READLOCATION, info.dwReadLocation},
      {RIL_PARAM_MSI_WRITELOCATION, info.dwWriteLocation},
      {RIL_PARAM_MSI_STORELOCATION, info.dwStoreLocation},
  };
  // Each location is judged only if its presence bit is set. Zero is refused, while a value of
  // SMS_MSGLOCATIONS or more is logged and the request goes on.
  for (const auto& location : locations) {
    if (!Has(info.dwParams, location.dwBit)) continue;
    if (location.dwLocation == 0) return E_INVALIDARG;
    if (location.dwLocation >= SMS_MSGLOCATIONS) KWLOG_C(u"ASSERTION FAILURE: ===>NUM_MSGLOCS > nValue");
  }
  return QueueRequest(kFnSetMsgServiceOptions, dwOpenData, &info, sizeof(info));
}

HRESULT RILDrv_GetMsgConfig(DWORD_PTR dwOpenData) { return QueueRequest(kFnGetMsgConfig, dwOpenData); }

HRESULT RILDrv_SetMsgConfig(DWORD_PTR dwOpenData, const BYTE* pbIn, DWORD cbIn) {
  KWLOG_T(u"RILDrv_SetMsgConfig");
  if (!ExtractHandle(dwOpenData)) return E_FAIL;
  RILMSGCONFIG config;
  if (!pbIn || cbIn != sizeof(config)) return E_INVALIDARG;
  std::memcpy(&config, pbIn, sizeof(config));
  // The service centre address is optional. When given, it needs type and text with a type of at
  // most 6; unlike ValidateMsgAddress, this asks for no numbering plan.
  if (Has(config.dwParams, RIL_PARAM_MC_SVCCTRADDRESS)) {
    const RILADDRESS& address = config.raSvcCtrAddress;
    if (!Has(address.dwParams, RIL_PARAM_A_TYPE | RIL_PARAM_A_ADDRESS) || address.dwType > kAddressTypeMax) {
      return E_INVALIDARG;
    }
  }
  return QueueRequest(kFnSetMsgConfig, dwOpenData, &config, sizeof(config));
}

HRESULT RILDrv_ReadMsg(DWORD_PTR dwOpenData, DWORD dwIndex) {
  BYTE rgbIndex[4];
  // The index travels as four little-endian bytes, whatever the byte order of the machine: index 5
  // becomes 05 00 00 00. Delete and send-stored use the same form.
  WriteLE32(rgbIndex, dwIndex);
  return QueueRequest(kFnReadMsg, dwOpenData, rgbIndex, sizeof(rgbIndex));
}

HRESULT RILDrv_DeleteMsg(DWORD_PTR dwOpenData, DWORD dwIndex) {
  BYTE rgbIndex[4];
  WriteLE32(rgbIndex, dwIndex);
  return QueueRequest(kFnDeleteMsg, dwOpenData, rgbIndex, sizeof(rgbIndex));
}

HRESULT RILDrv_WriteMsg(DWORD_PTR dwOpenData) { return QueueRequest(kFnWriteMsg, dwOpenData); }

HRESULT RILDrv_SendMsg(DWORD_PTR dwOpenData, const BYTE* pbIn, DWORD cbIn) {
  KWLOG_T(u"RILDrv_SendMsg");
  if (!ExtractHandle(dwOpenData)) return E_FAIL;
  // The input size must match exactly. SMS_SENDMSG_INPUT_SIZE must not fall below
  // sizeof(RILMESSAGE), because the copy below takes that many bytes.
  if (!pbIn || cbIn != SMS_SENDMSG_INPUT_SIZE) return E_INVALIDARG;
  RILMESSAGE* pMsg = new (std::nothrow) RILMESSAGE;
  if (!pMsg) return E_OUTOFMEMORY;
  std::memcpy(pMsg, pbIn, sizeof(RILMESSAGE));
  HRESULT hr;
  // The class is tested before ValidateMessage, since that function also accepts the incoming
  // deliver and status types, which must not be sent.
  if ((pMsg->dwType & kMsgClassMask) != kMsgClassOutgoing) {
    hr = E_INVALIDARG;
  } else if (FAILED(hr = ValidateMessage(pMsg))) {
    KWLOG_W(u"RILDrv_SendMsg: the message does not pass its checks, hr = 0x%x", hr);
  } else {
    switch (pMsg->dwType) {
      case RIL_MSGTYPE_OUT_SUBMIT:
      case RIL_MSGTYPE_OUT_IS637SUBMIT:
      case RIL_MSGTYPE_OUT_RAW:
      case RIL_MSGTYPE_OUT_COMMAND:
        hr = QueueRequest(kFnSendMsg, dwOpenData, pMsg, sizeof(RILMESSAGE));
        break;
      // ValidateMessage returns E_FAIL for a type it does not list, and the outgoing types it
      // lists are the four above, so this branch matters only if a type is added there and not
      // here.
      default:
        hr = E_INVALIDARG;
        break;
    }
  }
  // All paths after the allocation meet here so that the copy is freed once. The queued request
  // must not depend on this pointer once QueueRequest has returned.
  delete pMsg;
  return hr;
}

HRESULT RILDrv_SendStoredMsg(DWORD_PTR dwOpenData, DWORD dwIndex) {
  BYTE rgbIndex[4];
  WriteLE32(rgbIndex, dwIndex);
  return QueueRequest(kFnSendStoredMsg, dwOpenData, rgbIndex, sizeof(rgbIndex));
}

HRESULT RILDrv_SendMsgAcknowledgement(DWORD_PTR dwOpenData) {
  return QueueRequest(kFnSendMsgAcknowledgement, dwOpenData);
}

HRESULT RILDrv_GetCellBroadcastMsgConfig(DWORD_PTR dwOpenData) {
  return QueueRequest(kFnGetCellBroadcastMsgConfig, dwOpenData);
}

HRESULT RILDrv_SetCellBroadcastMsgConfig(DWORD_PTR dwOpenData, const BYTE* pbIn, DWORD cbIn) {
  KWLOG_T(u"RILDrv_SetCellBroadcastMsgConfig");
  if (!ExtractHandle(dwOpenData)) return E_FAIL;
  // SMS_CBCONFIG_MIN_INPUT must stay at 8 or more, as the next check reads bytes 4 to 7 of the
  // input.
  if (!pbIn || cbIn < SMS_CBCONFIG_MIN_INPUT) return E_INVALIDARG;
  if (!(ReadLE32(pbIn + 4) & SMS_CBCONFIG_RANGES)) return E_INVALIDARG;
  // Only the head of the caller's record goes with the command.
  return QueueRequest(kFnSetCellBroadcastMsgConfig, dwOpenData, pbIn, 4);
}

// The RIL client's callbacks, on the proxy's delivery thread: results matched
// to the pending list and notifications, each turned into a message to the
// window and into the client's own state.
#include <cstring>
#include <vector>

#include "bytes.h"
#include "commonkit.h"
#include "cslock.h"
#include "winmodemstat.h"

namespace linkwarden {

namespace {

// The first subscriber's number in a RILSUBSCRIBERINFO list: the text at
// raAddress.wszAddress, at most its field, ended at its terminator.
std::vector<WCHAR> SubscriberNumber(const BYTE* pbData, DWORD cbData) {
  // The text begins 24 bytes in, past the record's own header fields and those of its address. The
  // assertion stops the build if a changed structure moves it, since the bytes are read by offset
  // and not through the type.
  constexpr DWORD kAt = offsetof(RILSUBSCRIBERINFO, raAddress) + offsetof(RILADDRESS, wszAddress);
  static_assert(kAt == 24, "the number text is at 24");
  std::vector<WCHAR> text;
  // An empty vector means the answer ends before the text begins. Otherwise the result holds at
  // least a terminator, so a blank number comes back with size 1 and not as empty.
  if (pbData == nullptr || cbData < kAt) return text;
  // The room is the smaller of what arrived and the field's length: an answer of 30 bytes leaves
  // (30 - 24) / 2 = 3 characters, whatever the field could hold.
  const DWORD cchRoom = std::min<DWORD>((cbData - kAt) / sizeof(WCHAR), MAXLENGTH_ADDRESS);
  for (DWORD i = 0; i < cchRoom; ++i) {
    // Each character is put together from two bytes, low byte first, so the buffer needs no
    // alignment for WCHAR.
    const WCHAR ch = static_cast<WCHAR>(pbData[kAt + 2 * i] | (pbData[kAt + 2 * i + 1] << 8));
    if (ch == 0) break;
    text.push_back(ch);
  }
  text.push_back(0);
  return text;
}

}  // namespace

// The proxy hands back the client's own pointer in dwParam, so the object must outlive its
// callbacks. Null data is passed on with length 0, which lets the size checks further down cover
// it as well.
void CWinModemStat::ResultCallback(DWORD dwCode, HRESULT hrCmdID, const void* lpData, DWORD cbData,
                                   DWORD_PTR dwParam) {
  reinterpret_cast<CWinModemStat*>(dwParam)->OnResult(dwCode, hrCmdID, static_cast<const BYTE*>(lpData),
                                                      lpData != nullptr ? cbData : 0);
}

void CWinModemStat::NotifyCallback(DWORD dwCode, const void* lpData, DWORD cbData, DWORD_PTR dwParam) {
  reinterpret_cast<CWinModemStat*>(dwParam)->OnNotify(dwCode, static_cast<const BYTE*>(lpData),
                                                      lpData != nullptr ? cbData : 0);
}

// Matches an answer to its request by the command's id, then lets the request's FuncID decide how
// the bytes are read. The answer itself does not say what was asked.
void CWinModemStat::OnResult(DWORD dwCode, HRESULT hrCmdID, const BYTE* pbData, DWORD cbData) {
  CResultListElement element;
  {
    CCsLock lock(m_results.Lock());
    // An id that is not in the list leaves a default element, so the answer is not taken for that
    // of some other request.
    if (!m_results.Take(hrCmdID, &element)) element = CResultListElement{};
    // The DM-mode flag changes as its request leaves the list: under the lock
    // the two always agree (StopDMModeWhenSettled).
    if (dwCode == RIL_RESULT_OK && element.FuncID == CResultListElement::RIL_DEVSPECIFIC) {
      // Only a successful result moves the flag; a failed start or stop leaves it as it was. A
      // start answered after the updater was already refused still raises it.
      if (element.dwIndex == kDsStartDmMode) m_bDMModeOn = TRUE;
      if (element.dwIndex == kDsStopDmMode) m_bDMModeOn = FALSE;
    }
  }
  const DWORD dwFuncId = element.FuncID;
  const DWORD dwIndex = element.dwIndex;

  // A failure goes to the window as an error message only, whatever was asked. Returning here
  // keeps the power, registration and call state from being changed by a failed request.
  if (dwCode != RIL_RESULT_OK) {
    Forward(WM_MODEM_ERROR_RESULT, dwCode, ErrorResultParam(dwFuncId, dwIndex, pbData, cbData));
    return;
  }

  switch (dwFuncId) {
    case CResultListElement::RIL_DEVSPECIFIC:
      KWLOG_T(u"RIL_DEVSPECIFIC callback for DEVSPECID = 0%d", static_cast<int>(dwIndex));
      switch (dwIndex) {
        case kDsReadNv:
          ForwardCopy(WM_MODEM_NV_ITEM, 0, pbData, cbData, sizeof(CNvItemAnswer));
          break;
        case kDsStartDmMode:
        case kDsStopDmMode:
          break;  // the flag changed with the request's removal
        case kDsGetMinActiveState:
          ForwardCopy(WM_MODEM_MIN_ACTIVE_STATE, 0, pbData, cbData, sizeof(DWORD));
          break;
        default:
          break;
      }
      break;

    case CResultListElement::RIL_GETSUBSCRIBERNUMBERS: {
      const std::vector<WCHAR> number = SubscriberNumber(pbData, cbData);
      if (number.empty()) {
        KWLOG_W(u"Subscriber number answer of %d bytes holds no number", static_cast<int>(cbData));
        break;
      }
      // The length is in bytes and includes the terminator: "5551234" is 8 characters, so 16 bytes
      // are forwarded.
      ForwardCopy(WM_MODEM_SUBSCRIBER_NUMBER, 0, reinterpret_cast<const BYTE*>(number.data()),
                  static_cast<DWORD>(number.size() * sizeof(WCHAR)), 0);
      break;
    }

    case CResultListElement::RIL_GETEQUIPMENTSTATE: {
      // The three fields are read by offset, so an answer shorter than the whole record is dropped
      // before any of them is touched.
      if (cbData < sizeof(RILEQUIPMENTSTATE)) {
        KWLOG_W(u"Equipment state answer of %d bytes ignored", static_cast<int>(cbData));
        break;
      }
      const DWORD dwRadioSupport = DwordAt(pbData, cbData, offsetof(RILEQUIPMENTSTATE, dwRadioSupport));
      const DWORD dwEqState = DwordAt(pbData, cbData, offsetof(RILEQUIPMENTSTATE, dwEqState));
      const DWORD dwReadyState = DwordAt(pbData, cbData, offsetof(RILEQUIPMENTSTATE, dwReadyState));
      KWLOG_T(u"Equipment state Info, Powerstate = %d, RadiSupport = %d, ReadyState = %d",
              static_cast<int>(dwRadioSupport), static_cast<int>(dwEqState), static_cast<int>(dwReadyState));
      if (dwRadioSupport == RIL_RADIOSUPPORT_OFF) {
        m_dwPowerState = kPowerOff;
      } else if (dwRadioSupport == RIL_RADIOSUPPORT_ON &&
                 (dwEqState == RIL_EQSTATE_MINIMUM || dwEqState == RIL_EQSTATE_FULL)) {
        m_dwPowerState = kPowerOn;
      } else if (dwRadioSupport == 3) {
        m_dwPowerState = kPowerRadioSupport3;
      } else if (dwRadioSupport == 5) {
        m_dwPowerState = kPowerOff;
      }
      // A combination that matches no branch keeps the earlier power state, and that value is
      // still sent, so the window gets a message for each complete answer.
      Forward(WM_MODEM_EQUIPMENT_STATE, m_dwPowerState.load(), 0);
      UpdateOnOffEvent();
      break;
    }

    case CResultListElement::RIL_GETCALLLIST:
      // For this request dwIndex is the number ApplyCallList compares to tell later lists from
      // earlier ones.
      ApplyCallList(pbData, cbData, dwIndex);
      break;

    case CResultListElement::RIL_GETREGISTRATIONSTATUS: {
      DWORD dwStatus = 0;
      if (!ReadDword(pbData, cbData, 0, &dwStatus)) {
        KWLOG_W(u"Registration status answer of %d bytes ignored", static_cast<int>(cbData));
        break;
      }
      m_dwRegistrationStatus = dwStatus;
      Forward(WM_MODEM_REGISTRATION, dwStatus, 0);
      break;
    }

    case CResultListElement::RIL_GETSYSTEMTIME:
      ForwardCopy(WM_MODEM_SYSTEM_TIME, 0, pbData, cbData, sizeof(SYSTEMTIME));
      break;

    case CResultListElement::RIL_ENDEMERGENCYMODE:
      // Nothing is forwarded for this success; the window hears of the exit through
      // RIL_NOTIFY_EMERGENCYMODEEXITED.
      KWLOG_T(u"Uninterest RIL_RESULT_OK for the FuncID = %d", static_cast<int>(dwFuncId));
      break;

    default:
      break;
  }
}

// Brings the call state in line with a list of calls, handing each record to
// UpdateCallTypeAndStatus together with the number of calls.
void CWinModemStat::ApplyCallList(const BYTE* pbData, DWORD cbData, DWORD dwAsked) {
  const DWORD dwCount = (cbData / sizeof(RILCALLINFO)) % 256;
  for (DWORD i = 0; i < dwCount; ++i) {
    const DWORD dwAt = i * static_cast<DWORD>(sizeof(RILCALLINFO));
    UpdateCallTypeAndStatus(DwordAt(pbData, cbData, dwAt + offsetof(RILCALLINFO, dwType)),
                            DwordAt(pbData, cbData, dwAt + offsetof(RILCALLINFO, dwStatus)), dwCount);
  }
  // An answer with no data, or less than one record, counts as an empty list too and clears both
  // statuses.
  if (dwCount == 0) {
    m_dwNonDataCallStatus = 0;
    m_dwDataCallStatus = 0;
    // The end is announced only if a call type was still recorded, so a second empty list sends no
    // second end event.
    if (m_dwCallType.load() != 0) {
      m_dwCallType = 0;
      Forward(WM_MODEM_CALL_EVENT, kCallEventEnd, LastDisconnectCode());
    }
  }
  // Checked last, because it needs the data call status as this list left it. The mark only rises:
  // after list 7 without data, a late answer to list 5 leaves it at 7.
  if (m_dwDataCallStatus.load() == 0 && dwAsked > m_dwLastListWithoutData.load()) m_dwLastListWithoutData = dwAsked;
}

void CWinModemStat::OnNotify(DWORD dwCode, const BYTE* pbData, DWORD cbData) {
  KWLOG_T(u"Notification Index Received: 0x%x", static_cast<unsigned>(dwCode));
  switch (dwCode) {
    case RIL_NOTIFY_RING:
      break;
    case RIL_NOTIFY_DISCONNECT:
      GetCallList();
      // Only the low 16 bits are kept: 0x00020010 is stored as 0x10.
      m_dwLastDisconnectCode = DwordAt(pbData, cbData, 0) & 0xFFFF;
      break;
    case RIL_NOTIFY_CALLSTATECHANGED:
    case RIL_NOTIFY_DIAL:
      // The notification's own data is not used. A fresh list is requested, and its result reaches
      // ApplyCallList through OnResult.
      GetCallList();
      break;
    case RIL_NOTIFY_EMERGENCYMODEENTERED:
      Forward(WM_MODEM_EMERGENCY_ENTERED, 0, 0);
      break;
    case RIL_NOTIFY_EMERGENCYMODEEXITED:
      Forward(WM_MODEM_EMERGENCY_EXITED, 0, 0);
      break;
    case RIL_NOTIFY_EMERGENCYHANGUP:
      Forward(WM_MODEM_EMERGENCY_HANGUP, 0, 0);
      break;
    case RIL_NOTIFY_REGSTATUSCHANGED: {
      DWORD dwStatus = 0;
      // A notification too short for the status is dropped, and the last known registration stays.
      if (!ReadDword(pbData, cbData, 0, &dwStatus)) break;
      m_dwRegistrationStatus = dwStatus;
      Forward(WM_MODEM_REGSTATUS_CHANGED, dwStatus, 0);
      break;
    }
    case RIL_NOTIFY_SUPSERVICEDATA: {
      if (pbData == nullptr || cbData < sizeof(RILSUPSERVICEDATA)) {
        KWLOG_W(u"USSD notification of %d bytes ignored", static_cast<int>(cbData));
        break;
      }
      // The record's size is kept within what arrived.
      std::vector<BYTE> record(pbData, pbData + cbData);
      // The received data is const, so the size is corrected in the copy: a record claiming 200
      // bytes when 120 arrived is forwarded as 120. A smaller claim is left alone.
      if (DwordAt(record.data(), cbData, 0) > cbData) WriteDword(record.data(), cbData);
      ForwardCopy(WM_MODEM_USSD, 0, record.data(), cbData, sizeof(RILSUPSERVICEDATA));
      break;
    }
    case RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED:
      OnEquipmentStateNotify(pbData, cbData);
      break;
    case RIL_NOTIFY_DEVSPC_MIP_ERROR:
      Forward(WM_MODEM_MIP_ERROR, DwordAt(pbData, cbData, 0) & 0xFFFF, 0);
      break;
    case RIL_NOTIFY_MIN_ACTIVE_STATE:
      ForwardCopy(WM_MODEM_MIN_ACTIVE_CHANGED, 0, pbData, cbData, sizeof(DWORD));
      break;
    case RIL_NOTIFY_PACKETDATASTATUS_ADV:
      ForwardCopy(WM_MODEM_PACKET_STATE, 0, pbData, cbData, sizeof(DWORD));
      break;
    case RIL_NOTIFY_DEVSPC_PDP_INACTIVE_FAIL:
      ForwardCopy(WM_MODEM_PDP_INACTIVE_FAIL, 0, pbData, cbData, 2 * sizeof(DWORD));
      KWLOG_T(u"RIL_NOTIFY_PDP_INACT_FAIL_E ");
      break;
    case RIL_NOTIFY_DEVSPC_CARRIER_CHANGED:
      KWLOG_T(u"Carrier Index Chnaged NOTIFY_CARRIER_CHANGED_E");
      ForwardCopy(WM_MODEM_CARRIER_CHANGED, 0, pbData, cbData, 0);
      break;
    case RIL_NOTIFY_DEVSPC_WPS_CALL:
      KWLOG_T(u"Received WPS notification from RIL");
      Forward(WM_MODEM_WPS_CALL, 0, 0);
      break;
    default:
      break;
  }
}

// Takes the power state from an unasked equipment report and, when the modem is off or unknown,
// ends whatever call is still recorded.
void CWinModemStat::OnEquipmentStateNotify(const BYTE* pbData, DWORD cbData) {
  if (cbData < sizeof(RILEQUIPMENTSTATE)) {
    KWLOG_W(u"Equipment state notification of %d bytes ignored", static_cast<int>(cbData));
    return;
  }
  const DWORD dwParams = DwordAt(pbData, cbData, offsetof(RILEQUIPMENTSTATE, dwParams));
  // Without this bit in dwParams the report changes no state and sends no message, even if its
  // radio field is filled in.
  if ((dwParams & RIL_PARAM_EQUIPMENTSTATE_EQSTATE) == 0) {
    KWLOG_T(u"RADIOEQUIPMENTSTATECHANGED received but ignored because EqParamType = 0x%x",
            static_cast<unsigned>(dwParams));
    return;
  }
  const DWORD dwRadioSupport = DwordAt(pbData, cbData, offsetof(RILEQUIPMENTSTATE, dwRadioSupport));
  const DWORD dwEqState = DwordAt(pbData, cbData, offsetof(RILEQUIPMENTSTATE, dwEqState));
  const DWORD dwReadyState = DwordAt(pbData, cbData, offsetof(RILEQUIPMENTSTATE, dwReadyState));
  KWLOG_T(u"Equipment state Notification received, Powerstate = %d, RadiSupport = %d, ReadyState = %d",
          static_cast<int>(dwRadioSupport), static_cast<int>(dwEqState), static_cast<int>(dwReadyState));
  switch (dwRadioSupport) {
    case RIL_RADIOSUPPORT_UNKNOWN:
      m_dwPowerState = kPowerUnknown;
      break;
    case RIL_RADIOSUPPORT_OFF:
      m_dwPowerState = kPowerOff;
      break;
    case RIL_RADIOSUPPORT_ON:
      m_dwPowerState = kPowerOn;
      break;
    case 3:
      m_dwPowerState = kPowerRadioSupport3;
      break;
    // Any other value keeps the earlier power state, which is still forwarded below.
    default:
      break;
  }
  // Read once, so that the message and the clean-up test below work from the same value.
  const DWORD dwPowerState = m_dwPowerState.load();
  Forward(WM_MODEM_POWER_CHANGED, dwPowerState, 0);
  UpdateOnOffEvent();
  // Any one of the three being non-zero is enough. They are all zero afterwards, so a repeated off
  // report does not announce the end again.
  if ((dwPowerState == kPowerOff || dwPowerState == kPowerUnknown) &&
      (m_dwCallType.load() != 0 || m_dwNonDataCallStatus.load() != 0 || m_dwDataCallStatus.load() != 0)) {
    KWLOG_T(u"Tell our apps to clean up the call state one last time since modem pwrstate is %d",
            static_cast<int>(dwPowerState));
    m_dwCallType = 0;
    m_dwNonDataCallStatus = 0;
    m_dwDataCallStatus = 0;
    // No disconnect code came with this end, so 1 is recorded and the same 1 goes out with the
    // event.
    m_dwLastDisconnectCode = 1;
    Forward(WM_MODEM_CALL_EVENT, kCallEventEnd, 1);
  }
}

}  // namespace linkwarden

// The main window's phone-state handlers: they keep the arbitration's
// phone-state record in step with the modem (calls, packet data, service,
// activation), tell the service tools to leave when the modem turns off or a
// voice call starts, start the carrier's activation program, keep the
// modem's number as the voicemail and SMS callback number and set the clock
// from the network.
#include <cstring>

#include "app.h"
#include "bytes.h"
#include "commonkit.h"
#include "dialogpack/linkwarden_ids.h"
#include "mainframe.h"
#include "programs.h"
#include "pumpwait.h"
#include "winmodemstat.h"

namespace linkwarden {

namespace {

using namespace dialogpack::linkwarden;

constexpr LPCWSTR kVmailKey = u"Software\\Microsoft\\Vmail";
constexpr LPCWSTR kInboxSettingsKey = u"Software\\Microsoft\\Inbox\\Settings";
// Room of the reads of "PhoneNumber1" and "SMSCallbackNumber", in bytes.
constexpr DWORD kPhoneNumber1Room = 24;
constexpr DWORD kCallbackRoom = 260;

// The bubble's text for a disconnect code (0: none).
WORD CallEndText(DWORD dwDisconnectCode) {
  switch (dwDisconnectCode) {
    case 4:
      return kStrCallEndRejected;
    case 4101:
      return kStrCallEndNoService;
    case 4102:
      return kStrCallEndNetworkBusy;
    case 4103:
      return kStrCallEndUnreachable;
    case 4114:
    case 4119:
      return kStrCallEndBusy;
    default:
      return 0;
  }
}

// Centuries count only when divisible by 400: 2000 is a leap year, 1900 is not.
bool IsLeapYear(WORD wYear) { return (wYear % 4 == 0 && wYear % 100 != 0) || wYear % 400 == 0; }

// A date and time the clock can take.
bool IsValidSystemTime(const SYSTEMTIME& time) {
  static constexpr WORD kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be checked before it is used as an index into kDays. 1601 to 30827 are the
  // years a SYSTEMTIME is defined for.
  if (time.wYear < 1601 || time.wYear > 30827 || time.wMonth < 1 || time.wMonth > 12) return false;
  // February 2024 allows 29 days, February 2023 only 28.
  const WORD wDays = kDays[time.wMonth - 1] + (time.wMonth == 2 && IsLeapYear(time.wYear) ? 1 : 0);
  return time.wDay >= 1 && time.wDay <= wDays && time.wHour < 24 && time.wMinute < 60 && time.wSecond < 60 &&
         time.wMilliseconds < 1000;
}

// Writes a REG_SZ value (its length counts the terminator).
LONG WriteText(HKEY hKey, LPCWSTR pszName, LPCWSTR pszText) {
  // The text "*86" gives (3 + 1) * 2 = 8 bytes.
  const DWORD cb = static_cast<DWORD>((wcslen(pszText) + 1) * sizeof(WCHAR));
  return RegSetValueExW(hKey, pszName, 0, REG_SZ, reinterpret_cast<const BYTE*>(pszText), cb);
}

// Reads a REG_SZ value into room of cbRoom bytes (text ended at the room).
LONG ReadText(HKEY hKey, LPCWSTR pszName, WCHAR* pszText, DWORD cbRoom) {
  DWORD dwType = 0;
  DWORD cb = cbRoom;
  // The buffer must be one WCHAR larger than cbRoom. Clearing that too ends the text even when the
  // stored value fills the room without a terminator: a room of 24 bytes clears 26.
  std::memset(pszText, 0, cbRoom + sizeof(WCHAR));
  return RegQueryValueExW(hKey, pszName, nullptr, &dwType, reinterpret_cast<BYTE*>(pszText), &cb);
}

}  // namespace

// ---- call type and call end ----

void CMainFrame::OnCallEvent(WPARAM wParam, LPARAM lParam) {
  switch (static_cast<int>(wParam)) {
    case kCallEventType:
      OnCallType(static_cast<DWORD>(lParam));
      break;
    case kCallEventEnd:
      // Dropped before OnCallEnd updates the record: the held state belonged to the call that has
      // ended and must not reach a later one.
      DropEarlyPacketState(u"a call ended");
      OnCallEnd(static_cast<DWORD>(lParam));
      break;
    default:
      KWLOG_T(u"Unimportant call status changed event");
      break;
  }
}

// Works in two steps: the type is turned into a call status, then a status with voice in it clears
// the priority-call bubble and the after-call emergency state.
void CMainFrame::OnCallType(DWORD dwCallType) {
  Arbitrator& arbitrator = m_pApp->m_Arbitrator;
  CStateMachineMgr& state = arbitrator.State();
  switch (dwCallType) {
    case kCallTypeVoice:
    case kCallTypeVoice5:
    case kCallTypeVoice7:
    case kCallTypeVoice8:
      KWLOG_T(u"Call type is voice call ");
      // A voice call during packet data becomes voice and data; from any other status it becomes
      // plain voice. So packet data followed by kCallTypeVoice gives kCallStatusVoiceAndData.
      state.SetCallStatus(state.GetCallStatus() == kCallStatusPacketData ? kCallStatusVoiceAndData : kCallStatusVoice);
      if (arbitrator.GetProvisioningMark()) m_pMessages->Broadcast(ITOA_EXIT, 0);
      break;
    case kCallTypeData:
    case kCallTypeData10:
      KWLOG_T(u"Call type is data call ");
      state.SetCallStatus(kCallStatusPacketData);
      // The driver does not repeat an unchanged state, so without this the record would miss one
      // reported before the call type.
      TakeEarlyPacketState();
      break;
    case kCallTypeFax:
      KWLOG_T(u"Call type is fax call ");
      state.SetCallStatus(kCallStatusFax);
      break;
    case kCallTypeVoiceAndData:
    case kCallTypeVoice5AndData:
    case kCallTypeVoice7AndData: {
      KWLOG_T(u"Call type is voice call together with a data call ");
      const DWORD dwPrevious = state.GetCallStatus();
      if (dwPrevious != kCallStatusPacketData) {
        KWLOG_T(u"LINKWARDEN state machine doesn't see any data call (prevCallStatus = %d)!!!! Update it anyway",
                static_cast<int>(dwPrevious));
      }
      state.SetCallStatus(kCallStatusVoiceAndData);
      TakeEarlyPacketState();
      if (arbitrator.GetProvisioningMark()) m_pMessages->Broadcast(ITOA_EXIT, 0);
      break;
    }
    default:
      KWLOG_T(u"Call type is Unknown %d", static_cast<int>(dwCallType));
      break;
  }

  // Read back from the record, not taken from the type, so an unknown type reported while a voice
  // status stands also runs the steps below.
  const DWORD dwCallStatus = state.GetCallStatus();
  if (dwCallStatus != kCallStatusVoice && dwCallStatus != kCallStatusVoiceAndData) return;
  if (m_bWpsBubble) {
    KWLOG_T(u"Remove WPS bubble");
    RemoveWPSBubble();
  }
  // Undoes OnEmergencyHangup with the same split by carrier: the timer for 2, the text for 1, both
  // for others.
  if (m_bEmergencyMode) {
    switch (m_pApp->m_nCarrier) {
      case 2:
        StopEmergencyTimer();
        break;
      case 1:
        UpdateEmergencyIcon(0);
        break;
      default:
        StopEmergencyTimer();
        UpdateEmergencyIcon(0);
        break;
    }
  }
}

// Called by OnCallEnd while the status still says voice. Shows a bubble for codes that have a
// text, unless the modem still counts a non-data call.
void CMainFrame::ShowCallEndBubble(DWORD dwDisconnectCode) {
  const WORD wText = CallEndText(dwDisconnectCode);
  if (wText == 0) {
    KWLOG_T(u"Call end status = %d doesn't require to display error message!", static_cast<int>(dwDisconnectCode));
    return;
  }
  if (m_pApp->m_Modem.NonDataCallStatus() != 0) return;
  const std::u16string strText = LoadResString(wText);
  const std::u16string strTitle = LoadResString(kStrCallEndTitle);
  SHNOTIFICATIONDATA data{};
  data.cbStruct = sizeof(data);
  data.dwID = kNotifyCallEnd;
  data.npPriority = SHNP_INFORM;
  data.csDuration = kBubbleSeconds;
  data.grfFlags = SHNF_FORCEMESSAGE | SHNF_DISPLAYON;
  data.clsid = kClsidLinkwarden;
  data.hwndSink = m_hWnd;
  data.pszHTML = strText.c_str();
  data.pszTitle = strTitle.c_str();
  // The old bubble has the same CLSID and id, so it is taken away first and the new text is added
  // as a fresh one.
  if (m_bCallEndBubble) SHNotificationRemove(&kClsidLinkwarden, kNotifyCallEnd);
  SHNotificationAdd(&data);
  m_bCallEndBubble = TRUE;
  // Fires at 61 s, one second after the bubble's own 60 s. A second call end restarts the timer
  // under the same id instead of adding another.
  m_uCallEndTimer = SetTimer(m_hWnd, kTimerCallEnd, kCallEndBubbleMs, nullptr);
  KWLOG_T(u"Just call SHNotificationAdd for the message text = %s", strText.c_str());
}

// Reconciles the recorded status with the modem's own counts; a call the modem still sees keeps
// the record as it is. The three status tests are separate ifs that read the status again, so one
// event can pass through several: voice and data becomes packet data in the first and, when the
// data call is gone too, none in the last.
void CMainFrame::OnCallEnd(DWORD dwDisconnectCode) {
  CWinModemStat& modem = m_pApp->m_Modem;
  Arbitrator& arbitrator = m_pApp->m_Arbitrator;
  CStateMachineMgr& state = arbitrator.State();

  if ((m_pApp->m_dwProductFeatures & kFeatureVoice) != 0) {
    // The bubble is decided before the blocks below change the status; afterwards a finished voice
    // call would already read as none.
    const DWORD dwCallStatus = state.GetCallStatus();
    if (dwCallStatus == kCallStatusVoice || dwCallStatus == kCallStatusVoiceAndData) {
      ShowCallEndBubble(dwDisconnectCode);
    } else {
      KWLOG_T(u"DisconnectCode ignored bcos CallStatus == idle");
    }
  } else {
    KWLOG_T(u"DisconnectCode ignored bcos m_dwProductFeatures = 0x%x", static_cast<unsigned>(m_pApp->m_dwProductFeatures));
  }

  KWLOG_T(u"OnDisconnectEvent ");
  if (state.GetCallStatus() == kCallStatusVoiceAndData) {
    // A remaining voice call means that the event was for another call, so the status stays voice
    // and data.
    if (modem.NonDataCallStatus() != 0) {
      KWLOG_T(u"ModemStat sees 1 voice call but LINKWARDEN doesn't see it");
    } else {
      if (m_bWpsBubble) {
        KWLOG_T(u"Remove WPS bubble");
        RemoveWPSBubble();
      }
      KWLOG_T(u"Received a Disconnect event for a voice call in Data&Voice mode");
      state.SetCallStatus(kCallStatusPacketData);
    }
  }
  if (state.GetCallStatus() == kCallStatusVoice) {
    if (modem.NonDataCallStatus() != 0 || modem.DataCallStatus() != 0) {
      KWLOG_T(u"ModemStat sees at least 1 call m_NonDataCallStatus = %d, m_DataCallStatus = %d but LINKWARDEN "
              u"doesn't see any",
              static_cast<int>(modem.NonDataCallStatus()), static_cast<int>(modem.DataCallStatus()));
    } else {
      if (m_bWpsBubble) {
        KWLOG_T(u"Remove WPS bubble");
        RemoveWPSBubble();
      }
      KWLOG_T(u"OnDisconnectEvent for a voice call");
      state.SetCallStatus(kCallStatusNone);
    }
  }
  if (state.GetCallStatus() == kCallStatusPacketData) {
    // With a packet state recorded, CheckForDataCall is asked before the modem's counts, and both
    // must find nothing before the two states are cleared together. Without one, only the modem's
    // data count decides.
    if (state.GetPacketDataState() != kPacketDataNone) {
      if (arbitrator.CheckForDataCall()) {
        KWLOG_T(u"Received a Disconnect & datacall is not disconnected");
      } else if (modem.NonDataCallStatus() != 0 || modem.DataCallStatus() != 0) {
        KWLOG_T(u"ModemStat sees at least 1 call m_NonDataCallStatus = %d, m_DataCallStatus = %d but LINKWARDEN "
                u"doesn't see any",
                static_cast<int>(modem.NonDataCallStatus()), static_cast<int>(modem.DataCallStatus()));
      } else {
        KWLOG_T(u"Received a Disconnect & datacall is really disconnected");
        state.SetPacketDataState(kPacketDataNone);
        state.SetCallStatus(kCallStatusNone);
      }
    } else if (modem.DataCallStatus() != 0) {
      KWLOG_T(u"ModemStat sees at least 1 data call but LINKWARDEN doesn't see any");
    } else {
      KWLOG_T(u"Received a Disconnect event for a call type datacall, no more 1X session!");
      state.SetCallStatus(kCallStatusNone);
    }
  }
}

// ---- packet data ----

void CMainFrame::DropEarlyPacketState(LPCWSTR pszWhy) {
  if (m_dwEarlyPacketState == kPacketDataNone) return;
  KWLOG_T(u"Packet-data state %d heard before a data call was known dropped: %s",
          static_cast<int>(m_dwEarlyPacketState), pszWhy);
  m_dwEarlyPacketState = kPacketDataNone;
}

// The list numbers tell old answers from new ones. If 3 lists had been asked for when the state
// was heard, a list without data numbered 4 drops it (4 > 3), while number 3 keeps it (3 > 3 is
// false), as that list was asked for before the state came.
void CMainFrame::TakeEarlyPacketState() {
  // A call list asked for after the state was heard listed no data call: the
  // state was of a call that has gone, not of this one.
  if (m_pApp->m_Modem.LastCallListWithoutData() > m_dwEarlyPacketListsAsked)
    DropEarlyPacketState(u"a call list since listed no data call");
  const DWORD dwState = m_dwEarlyPacketState;
  // Cleared before the test, so the state is used once at most; after a drop it is already none
  // and the next line returns.
  m_dwEarlyPacketState = kPacketDataNone;
  if (dwState != kPacketDataDormant && dwState != kPacketDataActive) return;
  KWLOG_T(u"Packet-data state %d heard before the data call was known: taken now", static_cast<int>(dwState));
  m_pApp->m_Arbitrator.State().SetPacketDataState(dwState);
}

// Gives the driver's state to the record when a data call is known and otherwise holds it for
// TakeEarlyPacketState. Returns 1 in each case, also for a state it does not know.
LRESULT CMainFrame::OnPacketDataState(const BYTE* pbData) {
  CStateMachineMgr& state = m_pApp->m_Arbitrator.State();
  const DWORD dwState = DwordAt(pbData, sizeof(DWORD), 0);
  KWLOG_T(u"LINKWARDEN detects RIL_NOTIFY_PACKETDATASTATUS_ADV Event state = %d", static_cast<int>(dwState));
  const DWORD dwCallStatus = state.GetCallStatus();
  if (dwCallStatus != kCallStatusPacketData && dwCallStatus != kCallStatusVoiceAndData) {
    // No data call known yet: the state waits for the call type (the driver
    // reports it again only when it changes).
    m_dwEarlyPacketState = dwState;
    m_dwEarlyPacketListsAsked = m_pApp->m_Modem.CallListsAsked();
    return 1;
  }
  // With a data call known, the new report replaces a held one, which must not overwrite it later.
  m_dwEarlyPacketState = kPacketDataNone;
  switch (dwState) {
    case kPacketDataNone:
      KWLOG_T(u"Not in a data call session");
      // The end of packet data takes just the data half away: voice and data falls back to voice,
      // packet data to none.
      if (dwCallStatus == kCallStatusVoiceAndData) {
        KWLOG_T(u"In a voice&data mode, set call status to voice call type");
        state.SetCallStatus(kCallStatusVoice);
      } else {
        state.SetCallStatus(kCallStatusNone);
      }
      state.SetPacketDataState(kPacketDataNone);
      break;
    case kPacketDataDormant:
      KWLOG_T(u"In a data call dormant session");
      state.SetPacketDataState(kPacketDataDormant);
      break;
    case kPacketDataActive:
      KWLOG_T(u"In a 1XRTT call");
      state.SetPacketDataState(kPacketDataActive);
      break;
    default:
      break;
  }
  return 1;
}

// ---- the phone number ----

void CMainFrame::OnPhoneNumber(LPCWSTR pszNumber) {
  // An empty answer leaves the kept number and the registry untouched, so it does not look like a
  // changed number.
  if (pszNumber == nullptr || pszNumber[0] == 0) {
    KWLOG_T(u"MDN from modem is pointer = %p or empty content!!!", static_cast<const void*>(pszNumber));
    return;
  }
  Arbitrator& arbitrator = m_pApp->m_Arbitrator;
  // The number this run last kept: the reference once "PhoneNumber1" has
  // been emptied, so that every later change is seen.
  WCHAR szPrevious[MAX_PATH];
  // Saved before m_szPhoneNumber is overwritten. wcsncpy adds no terminator when it fills the
  // count, so the last element is set by hand.
  wcsncpy(szPrevious, m_szPhoneNumber, MAX_PATH - 1);
  szPrevious[MAX_PATH - 1] = 0;
  wcsncpy(m_szPhoneNumber, pszNumber, MAX_PATH - 1);
  m_szPhoneNumber[MAX_PATH - 1] = 0;

  HKEY hKey = nullptr;
  LONG lResult = RegOpenKeyExW(HKEY_CURRENT_USER, kVmailKey, 0, 0, &hKey);
  if (lResult != ERROR_SUCCESS) {
    KWLOG_T(u"Unable to open the registry key for Vmail error = %d", static_cast<int>(lResult));
  } else {
    WCHAR szStored[kPhoneNumber1Room / sizeof(WCHAR) + 1];
    lResult = ReadText(hKey, u"PhoneNumber1", szStored, kPhoneNumber1Room);
    if (lResult != ERROR_SUCCESS) {
      KWLOG_T(u"Unable Query PhoneNumber1 error = %d", static_cast<int>(lResult));
    } else {
      // The registry value counts first, the number kept earlier in this run second. With the
      // value empty, 5550100 kept and 5550101 from the modem, the mark is set. If both are empty
      // there is nothing to compare, and a stored "0" counts as no number.
      LPCWSTR pszReference = szStored[0] != 0 ? szStored : szPrevious;
      if (wcscmp(pszReference, m_szPhoneNumber) != 0 && wcscmp(pszReference, u"0") != 0 && pszReference[0] != 0) {
        KWLOG_T(u"LINKWARDEN: MDN from the registry is %s, MDN from the modem is %s", pszReference, m_szPhoneNumber);
        arbitrator.SetNumberChangedMark(1);
      }
    }
    const int nCarrier = m_pApp->m_nCarrier;
    // Carrier 2 gets the fixed "*86" for voicemail, others the modem's number; with carrier -2 the
    // choice is not used and both values are emptied.
    LPCWSTR pszVoicemail = nCarrier == 2 ? u"*86" : m_szPhoneNumber;
    if (nCarrier == -2) {
      WriteText(hKey, u"PhoneNumber1", u"");
      WriteText(hKey, u"CarrierProviderNumber1", u"");
    } else {
      WriteText(hKey, u"CarrierProviderNumber1", pszVoicemail);
      // Emptied in both branches, which is why the comparison above needs szPrevious.
      WriteText(hKey, u"PhoneNumber1", u"");
    }
    RegCloseKey(hKey);
  }

  // The mark may come from an earlier number, not just this one; while it is set, later numbers
  // are written as the callback number too.
  if (!arbitrator.GetNumberChangedMark()) return;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, kInboxSettingsKey, 0, 0, &hKey) != ERROR_SUCCESS) {
    KWLOG_T(u"LINKWARDEN: Failed to read callback number from the registry: %d", static_cast<int>(GetLastError()));
    return;
  }
  WCHAR szCallback[kCallbackRoom / sizeof(WCHAR) + 1];
  lResult = ReadText(hKey, u"SMSCallbackNumber", szCallback, kCallbackRoom);
  // The old value is read first; if it cannot be read, nothing is written, so a missing value is
  // not created here.
  if (lResult != ERROR_SUCCESS) {
    KWLOG_T(u"LINKWARDEN: Failed to read callback number from the registry: %d", static_cast<int>(lResult));
  } else {
    KWLOG_T(u"LINKWARDEN: The original Callback number in registry was: %s....new Callback number is: %s", szCallback,
            m_szPhoneNumber);
    lResult = WriteText(hKey, u"SMSCallbackNumber", m_szPhoneNumber);
    if (lResult != ERROR_SUCCESS) {
      KWLOG_T(u"LINKWARDEN: Failed to write callback number to the registry: %d", static_cast<int>(lResult));
    }
  }
  RegCloseKey(hKey);
}

// ---- network time, registration, power ----

void CMainFrame::OnNetworkTime(const SYSTEMTIME* pTime) {
  if (pTime == nullptr || m_pApp->m_dwAutoTime != 1) return;
  KWLOG_T(u"SYSTEMTIME Year=%d, Month=%d, Day ofW=%d, Day=%d, Hour=%d, Minute= %d, Second=%d", pTime->wYear,
          pTime->wMonth, pTime->wDayOfWeek, pTime->wDay, pTime->wHour, pTime->wMinute, pTime->wSecond);
  // A date such as 30 February is refused before it reaches the clock. SetSystemTime takes the
  // time as UTC.
  if (!IsValidSystemTime(*pTime)) {
    KWLOG_W(u"The network time is not a valid date; the clock is left as it is");
    return;
  }
  SetSystemTime(pTime);
}

void CMainFrame::OnRegistration(DWORD dwStatus) {
  // Only home registration records service as 1. Roaming records 0 but still goes on to the
  // network time.
  m_pApp->m_Arbitrator.State().SetServiceState(dwStatus == RIL_REGSTAT_HOME ? 1 : 0);
  if (dwStatus != RIL_REGSTAT_HOME && dwStatus != RIL_REGSTAT_ROAMING) return;
  m_pApp->RefreshAutoTime();
  if (m_pApp->m_dwAutoTime == 1) {
    KWLOG_T(u"Have service. Now fetch System time");
    m_pApp->m_Modem.GetNetworkTime();
  }
}

void CMainFrame::OnPowerState(DWORD dwPowerState) {
  // A radio off or the module gone ends every call.
  if (dwPowerState == kPowerOff || dwPowerState == kPowerUnknown) DropEarlyPacketState(u"the radio is off or gone");
  if (dwPowerState == kPowerOn) {
    // The item numbers are those OnSipItem accepts: 1 fills m_szSipNai, 2 fills m_szSipPassword.
    m_pApp->m_Modem.ReadNvItem(1);
    m_pApp->m_Modem.ReadNvItem(2);
  } else if (dwPowerState == kPowerOff) {
    KWLOG_T(u"Sending Exit message to all AP applications");
    // Unlike the voice-call case, these go out without a look at the provisioning mark.
    m_pMessages->Broadcast(ITOA_EXIT, 0);
    m_pMessages->Broadcast(HANDSETKIT_EXIT, 0);
    m_pMessages->Broadcast(SG_EXIT, 0);
  }
}

void CMainFrame::OnSipItem(const BYTE* pbData) {
  if (pbData == nullptr) return;
  // Copied out so that pbData needs no particular alignment; it must hold a whole CNvItemAnswer.
  CNvItemAnswer answer;
  std::memcpy(&answer, pbData, sizeof(answer));
  WCHAR* pszTarget = nullptr;
  if (answer.dwItem == 1) {
    pszTarget = m_szSipNai;
  } else if (answer.dwItem == 2) {
    pszTarget = m_szSipPassword;
  } else {
    return;
  }
  // At most 127 characters are copied, whatever length the answer gives, and the terminator goes
  // after them: a length of 200 puts it at index 127, inside the MAX_PATH buffer.
  const DWORD cch = std::min<DWORD>(answer.dwLength, 127);
  std::memcpy(pszTarget, answer.wszText, cch * sizeof(WCHAR));
  pszTarget[cch] = 0;
  // Works as a bit set because the item numbers are 1 and 2: once both have come the value is 3,
  // in either order.
  m_dwSipItems |= answer.dwItem;
}

// ---- activation ----

void CMainFrame::OnActivationState(const BYTE* pbData) {
  Arbitrator& arbitrator = m_pApp->m_Arbitrator;
  // Copied before ReplyMessage below: once the sender has its reply it may go on, and pbData may
  // no longer be valid.
  const DWORD dwActivated = DwordAt(pbData, sizeof(DWORD), 0);
  if (dwActivated != 0) {
    if (m_pApp->m_nCarrier == 1) {
      KWLOG_T(u"CMainFrame::OnResultGetMinActiveState: Setting slot 1 to active");
    } else if (m_pApp->m_nCarrier == 2) {
      KWLOG_T(u"CMainFrame::OnResultGetMinActiveState: Setting slot 0 to active");
    }
    KWLOG_T(u"CMainFrame::OnResultGetMinActiveState: Phone is activated");
  } else {
    KWLOG_T(u"CMainFrame::OnResultGetMinActiveState: Phone is not activated");
    // What the message carried is read: the RIL client need not wait for
    // the version request, whose wait serves what it sends meanwhile.
    if (InSendMessage()) ReplyMessage(0);
    MODEMVERSIONINFO info{};
    RilApiStatus status{};
    BOOL bVersion = FALSE;
    // Other handlers of this window can run during this wait and change the shared record;
    // dwActivated is a local copy and is not affected. The lambda fills info, status and bVersion
    // by reference, so it must have finished when the call returns.
    RunServingSentMessages(m_hWnd, [&] { bVersion = GetVersionInfo(&info, &status); });
    if (!bVersion) {
      KWLOG_C(u"GetVersionInfo FAILED!!!");
    } else {
      KWLOG_T(u" This is a Orlo modem");
      // The activation program is started only when the version was read, the wizard is not
      // disabled and NetworkType is 2. Other outcomes are logged, and the steps after the branch
      // still run.
      if (arbitrator.AutoWizardDisabled() != 0) {
        KWLOG_T(u"Auto launch of provisioner is NOT needed on this product.");
      } else {
        DWORD dwNetworkType = 0;
        const LONG lResult = GetRegValue(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\RIL", u"NetworkType", dwNetworkType);
        if (lResult != ERROR_SUCCESS) {
          KWLOG_T(u"Failed to read NetworkType registry key, error = %d", static_cast<int>(lResult));
        } else if (dwNetworkType == 2) {
          if (!StartProgram(u"\\Windows\\provisioner.exe", nullptr)) KWLOG_C(u"Unable to Launch Orlo Activation");
        } else {
          KWLOG_T(u"provisioner is not supported for network type= %d", static_cast<int>(dwNetworkType));
        }
      }
    }
  }
  arbitrator.State().SetActivated(dwActivated == 1 ? 1 : 0);
  arbitrator.State().SetWizardLaunchDue(1);
  if (m_pApp->m_dwAutoTime == 1) m_pApp->m_Modem.GetNetworkTime();
  m_pApp->m_Modem.GetSubscriberNumber();
}

// ---- packet-data refusal ----

void CMainFrame::OnPdpInactiveFail(const BYTE* pbData) {
  // The message carries two DWORDs, the index at byte 0 and the cause at byte 4.
  const DWORD dwIndex = DwordAt(pbData, 2 * sizeof(DWORD), 0);
  const DWORD dwCause = DwordAt(pbData, 2 * sizeof(DWORD), 4);
  const int nIndex = static_cast<int>(dwIndex);
  // Signed, so that a cause of 0xFFFFFFFF matches case -1.
  switch (static_cast<int>(dwCause)) {
    case -1:
      KWLOG_T(u"NOTIFY_1X_PDP_INACT_FAIL_E with lParam nIndex %d, Root cause RIL_PDP_ACCESS_FAIL_NONE", nIndex);
      break;
    case 0: {
      const int nCarrier = m_pApp->m_nCarrier;
      // Carrier 2 is not asked. The flag is set on Yes only, so after a No the next such failure
      // asks again.
      if (nCarrier != 2 && !m_bInvalidSlotPrompt) {
        const std::u16string strCaption = LoadResString(kStrSlotPromptCaption);
        const std::u16string strText = LoadResString(nCarrier == 1 ? kStrSlotPromptPelorus : kStrSlotPromptGeneric);
        if (MessageBoxW(m_hWnd, strText.c_str(), strCaption.c_str(), MB_ICONERROR | MB_YESNO | MB_TOPMOST) == IDYES) {
          m_bInvalidSlotPrompt = TRUE;
          StartClientProvisioning();
          KWLOG_T(u"launching Client Initiated iota , user tried to make data call with invalid slot");
        }
      }
      KWLOG_T(u"NOTIFY_1X_PDP_INACT_FAIL_E with lParam nIndex %d, Root cause RIL_PDP_ACCESS_FAIL_PD_ORIG_ATTEMPT",
              nIndex);
      break;
    }
    case 1:
      KWLOG_T(u"NOTIFY_1X_PDP_INACT_FAIL_E with lParam nIndex %d, Root cause RIL_PDP_ACCESS_FAIL_AT_READ_CMD", nIndex);
      break;
    case 2:
      KWLOG_T(u"NOTIFY_1X_PDP_INACT_FAIL_E with lParam nIndex %d, Root cause RIL_PDP_ACCESS_FAIL_MAX ( this is "
              u"internal use only should't not get this ) ",
              nIndex);
      break;
    default:
      KWLOG_T(u"NOTIFY_1X_PDP_INACT_FAIL_E with lParam nIndex %d, Root cause UNKNOWN %d ", nIndex,
              static_cast<int>(dwCause));
      break;
  }
}

}  // namespace linkwarden

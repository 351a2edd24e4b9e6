// The modem-notification dispatcher: one record at a time on the response
// thread. Each case takes the CRadio lock its state needs for the whole case;
// the call, messaging, phonebook and emergency-list families are entered with
// no lock held (their own locks come first).
#include <atomic>
#include <cstring>

#include <commonkit.h>
#include <vekbridge.h>

#include "byteorder.h"
#include "command.h"
#include "network/operatornames.h"
#include "radio.h"
#include "rildrv.h"
#include "rilhandle.h"
#include "service.h"
#include "session.h"
#include "util.h"
#include "waitlist.h"
#include "rildefs.h"

namespace {

// Ids of the dispatch table without a name of their own in the record header.
const DWORD kNotifyCallError = 1013;
const DWORD kNotifyPrevious = 1014;
const DWORD kNotifyDevSpecific = 1021;
// EV-DO technology records 1049 to 1058: the device-specific code and the
// bytes (from the size word on) each is broadcast with.
struct TECHHDRROW {
  DWORD dwCode;
  DWORD cbBlob;
};
const TECHHDRROW kTechHdrRows[10] = {
    {RIL_NOTIFY_DEVSPC_TECHHDRPREV, 8},    {RIL_NOTIFY_DEVSPC_TECHHDRSECTOR, 28},
    {RIL_NOTIFY_DEVSPC_TECHHDRSTATE, 8},   {RIL_NOTIFY_DEVSPC_TECHHDRCHANNEL, 8},
    {RIL_NOTIFY_DEVSPC_TECHHDRSESSION, 48}, {RIL_NOTIFY_DEVSPC_TECHHDRANAUTH, 8},
    {RIL_NOTIFY_DEVSPC_TECHHDRDRCVAL, 8},  {RIL_NOTIFY_DEVSPC_TECHHDRDRCCOVER, 8},
    {RIL_NOTIFY_DEVSPC_TECHHDRRRI, 8},     {RIL_NOTIFY_DEVSPC_TECHHDRSTATS, 20},
};
const DWORD kFirstTechHdr = 1049;

const DWORD kModemCallTimeoutMs = 8000;
// Power states of the board (id 4) and of the modem (id 5).
const DWORD kPowerOn = 0;
const DWORD kPowerOffline = 1;
const DWORD kPowerReset = 2;
const DWORD kPowerOff = 3;
const DWORD kPowerRFOff = 5;
// Answer words of the PLMN scan and the SIM status sent when the SIM cannot be read.
const DWORD kSimStatusFailed = 2;
const size_t kPlmnScanMax = 25;

// Fields of the record, read byte by byte at the offsets its members declare
// (VEK_RECORD_OFFSET); the record is 5332 bytes and every offset lies inside
// it. kMemberOffset: a member from its size word on; kValueOffset: the value
// of the one-value records.
const size_t kMemberOffset = offsetof(VekNotifyVariant, dwSize);
const size_t kValueOffset = VEK_RECORD_OFFSET(_Value, dwValue);
DWORD Field32(const VekNotifyVariant* p, size_t off) { return ReadLE32(reinterpret_cast<const BYTE*>(p) + off); }
WORD Field16(const VekNotifyVariant* p, size_t off) { return ReadLE16(reinterpret_cast<const BYTE*>(p) + off); }
BYTE Field8(const VekNotifyVariant* p, size_t off) { return reinterpret_cast<const BYTE*>(p)[off]; }
const BYTE* FieldBytes(const VekNotifyVariant* p, size_t off) { return reinterpret_cast<const BYTE*>(p) + off; }
// Wide text at an offset, cut to the room left in the record and terminated.
void FieldText(const VekNotifyVariant* p, size_t off, WCHAR* psz, size_t cch) {
  const size_t cchRoom = (sizeof(VekNotifyVariant) - off) / sizeof(WCHAR);
  size_t i = 0;
  for (; i + 1 < cch && i < cchRoom; ++i) {
    const WCHAR ch = (WCHAR)ReadLE16(FieldBytes(p, off + i * sizeof(WCHAR)));
    if (!ch) break;
    psz[i] = ch;
  }
  psz[i] = 0;
}

int Magnitude(WORD w) { return (int)(short)w < 0 ? -(int)(short)w : (int)(short)w; }

// The 1x/EV-DO roaming rule: 0 leaves roaming (home), the roaming values
// give 5, other values are ERI ids taken as they are.
DWORD RoamingState(DWORD dwValue, BOOL fRoamValue, DWORD dwCurrent) {
  if (fRoamValue) return SERVICE_ROAMING;
  if (dwValue == 0) return dwCurrent >= SERVICE_ROAMING ? SERVICE_HOME : dwCurrent;
  return dwValue;
}

BOOL StartInitThread(CRilHandle* pDevice) {
  if (RequestInitThread(pDevice)) return TRUE;
  TBD_Assert(false, u"ASSERTION FAILURE: ===>hDummy != NULL", KW_FILE, __LINE__);
  return FALSE;
}

// One network of the scan as an operator entry.
void FillPlmnEntry(const VEK_STRUCT_PlmnSelection& sel, RILOPERATORINFO* pInfo) {
  pInfo->cbSize = sizeof(RILOPERATORINFO);
  pInfo->dwParams = 6;
  pInfo->dwIndex = 0;
  pInfo->dwStatus = sel.bInUse ? 2 : 1;
  RILOPERATORNAMES& names = pInfo->ronNames;
  names.cbSize = sizeof(RILOPERATORNAMES);
  const DWORD dwMCC = sel.dwMCC;
  const DWORD dwMNC = sel.dwMNC;
  snprintf(names.szNumName, sizeof(names.szNumName), "%03u%02u", (unsigned)dwMCC, (unsigned)dwMNC);
  names.dwParams |= 0x4;
  if (dwMNC < 100) {
    const OPERATORNAMEROW* pRow = dwMCC <= 999 ? FindOperatorName(dwMCC * 100 + dwMNC) : NULL;
    if (pRow) {
      SafeStrCopy(names.szLongName, pRow->pszLongName, sizeof(names.szLongName));
      SafeStrCopy(names.szCountryCode, pRow->pszCountryCode, sizeof(names.szCountryCode));
      names.dwParams |= 0x1 | 0x8;
    } else {
      KWLOG_W(u"Could not locate the MCC and MNC... ");
      SafeStrCopy(names.szLongName, "UNKNOWN", sizeof(names.szLongName));
      SafeStrCopy(names.szCountryCode, "--", sizeof(names.szCountryCode));
    }
  }
  if (sel.wszShortName[0]) {
    WCHAR szShort[15] = {};
    std::memcpy(szShort, sel.wszShortName, sizeof(sel.wszShortName));
    WideCharToMultiByte(CP_ACP, 0, szShort, -1, names.szShortName, sizeof(names.szShortName), NULL, NULL);
    names.szShortName[sizeof(names.szShortName) - 1] = 0;
    names.dwParams |= 0x2;
  }
  if (sel.dwAccessTech == 1) names.dwParams |= 0x10;
  if (sel.dwAccessTech == 7) names.dwParams |= 0x40;
}

// Run on the response thread once it has taken up a report of the module's
// power going off, before it takes the session's lock: a test's hold point
// (none in the handset).
std::atomic<void (*)()> g_pfnPowerOffReportHook{nullptr};
// Run on the response thread once it has taken up a power report of the
// held-off watch's session, before it looks at the module: a test's hold
// point (none in the handset).
std::atomic<void (*)()> g_pfnHeldReportHook{nullptr};

}  // namespace

RIL_API void RilTestSetPowerOffReportHook(void (*pfnHook)()) { g_pfnPowerOffReportHook.store(pfnHook); }
RIL_API void RilTestSetHeldReportHook(void (*pfnHook)()) { g_pfnHeldReportHook.store(pfnHook); }

void CRadio::DispatchNotification(const VekNotifyVariant* pRecord) {
  if (!pRecord) {
    KWLOG_C(u"pNotify NULL!");
    return;
  }
  const DWORD dwId = pRecord->aNotify;
  if (dwId >= kFirstTechHdr && dwId < kFirstTechHdr + 10) {
    const TECHHDRROW& row = kTechHdrRows[dwId - kFirstTechHdr];
    BroadcastBlobNotification(row.dwCode, FieldBytes(pRecord, kMemberOffset), row.cbBlob);
    return;
  }
  switch (dwId) {
    // Presence and power events call into the modem session, which takes the
    // device's main lock before CRadio's modem-state lock: they run without
    // the modem-state lock so that the two are never taken the other way.
    // The response thread is their only caller, so they stay in order.
    case VEK_NOTIFY_AirServerChange: {
      const BYTE bInsert = Field8(pRecord, VEK_RECORD_OFFSET(_AirServerChange, bInsert));
      KWLOG_C(u"Receive VEK_NOTIFY_AirServerChange, bInsert = %d [Removed = 0, Not removed = 1]", bInsert);
      if (bInsert == 0) DeInitializeVEK(m_pcRilh, FALSE);
      break;
    }
    case VEK_NOTIFY_BoardPower: {
      const DWORD dwState = Field32(pRecord, VEK_RECORD_OFFSET(_Power, State));
      KWLOG_C(u"Modem _HWPower.State change to %d [On = 0, Offline, Reset, Off, SystemOff, RFOff, PowerReject]",
              dwState);
      if (dwState == kPowerOn) {
        if (m_pcRilh->IsModemInitialized()) {
          KWLOG_W(u"Ignore Modem _HWPower.State (VEK_TYPE_PowerFull) because VekIsOpenned");
        } else {
          StartInitThread(m_pcRilh);
        }
      } else if (dwState == kPowerOff) {
        DeInitializeVEK(m_pcRilh, FALSE);
      }
      break;
    }
    case VEK_NOTIFY_Power: {
      const DWORD dwState = Field32(pRecord, VEK_RECORD_OFFSET(_Power, State));
      KWLOG_C(u"Modem _Power.State change to %d [Full = 0, Offline, PowerReset, PowerOff, SystemPowerOff, RFPowerOff]",
              dwState);
      // While the user's radio off holds, the driver's session is closed: the
      // report comes late, from the closed one. The module is looked at and
      // kept off.
      if (IsRadioHeldOff() && !m_pcRilh->IsModemInitialized() && !IsDMMode()) {
        LookAtHeldModuleOnReport();
        break;
      }
      switch (dwState) {
        case kPowerOn:
          OnModemPoweredOn(FALSE);
          StartInitThread(m_pcRilh);
          break;
        case kPowerOffline:
          m_pcRilh->UpdateReadyState(RIL_READYSTATE_INITIALIZED, TRUE);
          OnModemOffline();
          break;
        case kPowerReset:
          KWLOG_C(u"Received VEK_TYPE_PowerReset. Expecting VEK_NOTIFY_AirServerChange soon");
          break;
        case kPowerOff:
        case kPowerRFOff: {
          // The module's reports may reach the driver long after it made them
          // (a radio off's, after the radio on that followed). Judged and
          // handled under the session's lock, so that a radio on's switch-on
          // and the presence it sets come wholly before or after.
          if (auto pfnHook = g_pfnPowerOffReportHook.load()) pfnHook();
          CScopedLock session(m_pcRilh->GetMainLock());
          if (!IsPowerOffOfOpenSession()) break;
          KWLOG_C(u"The modem's power went off on the open session: its state is cleared");
          OnModemPoweredOff();
          // A report that comes once the module is back online (after the
          // report of its coming back, or with it still to come): the module
          // is there, and the session is brought up again.
          if (OnModemPoweredOn(TRUE)) StartInitThread(m_pcRilh);
          break;
        }
        default:
          KWLOG_W(u"Unhandled Power Notif = %d", dwState);
          break;
      }
      break;
    }
    case kHeldWatchPowerReport: {
      // A power report of the held-off watch's session: the module is looked
      // at and kept off while the hold lasts. Once it is let go (the report
      // came before, but is handled after) it is nothing to the driver.
      KWLOG_C(u"The held-off watch heard: Modem _Power.State change to %d",
              Field32(pRecord, VEK_RECORD_OFFSET(_Power, State)));
      if (auto pfnHook = g_pfnHeldReportHook.load()) pfnHook();
      if (!IsDMMode()) LookAtHeldModuleOnReport();
      break;
    }
    case VEK_NOTIFY_Rssi: {
      CScopedLock lock(&m_csNetworkState);
      const DWORD dwTech = GetWirelessTech();
      if (dwTech == RADIOTECH_CDMA || dwTech == RADIOTECH_GSM) {
        UpdateRssi(Field32(pRecord, VEK_RECORD_OFFSET(_Rssi, nRssi)));
      } else {
        KWLOG_W(u"Ignoring VEK_NOTIFY_Rssi while technology is %d", dwTech);
      }
      break;
    }
    case VEK_NOTIFY_Reset: {
      const BOOL fCritical = g_IsCriticalPowerCondition.load();
      KWLOG_C(u"VEK_NOTIFY_Reset received! g_IsCriticalPowerCondition = %d", fCritical);
      if (GetEquipmentState() != 2 && m_pcRilh->IsModemInitialized()) {
        KWLOG_C(u"Ignore %d [VEK_NOTIFY_Reset = %d] bcos modem is powering up", dwId, VEK_NOTIFY_Reset);
        break;
      }
      if (!fCritical) {
        DeInitializeVEK(m_pcRilh, FALSE);
        PowerCycleModem();
      }
      break;
    }
    case VEK_NOTIFY_Device_Time: {
      CScopedLock lock(&m_csNetworkState);
      HandleDeviceTime(pRecord);
      break;
    }
    case VEK_NOTIFY_SmsStatus:
    case VEK_NOTIFY_SmsSendStatus:
    case VEK_NOTIFY_SmsCB:
    case VEK_NOTIFY_VoiceMessage:
      UpdateAndBroadcastOnVEKSMSNotification(this, pRecord);
      break;
    case VEK_NOTIFY_ServiceIndication: {
      CScopedLock lock(&m_csNetworkState);
      const DWORD dwNew = Field32(pRecord, kValueOffset) == 2 ? m_dw1xSvrState : SERVICE_NONE;
      KWLOG_C(u"VEK_NOTIFY_ServiceIndication: Old m_dw1xSvrState = %d, newdw1xSvrState = %d, from VEK = %d",
              m_dw1xSvrState, dwNew, Field32(pRecord, kValueOffset));
      UpdateCombinedServiceStatus(dwNew, (DWORD)-1);
      break;
    }
    case VEK_NOTIFY_RoamingStatus: {
      CScopedLock lock(&m_csNetworkState);
      if (m_dw1xSvrState < SERVICE_HOME) break;
      const DWORD dwValue = Field32(pRecord, kValueOffset);
      const DWORD dwNew = RoamingState(dwValue, dwValue >= 1 && dwValue <= 3, m_dw1xSvrState);
      if (dwNew != m_dw1xSvrState) {
        if (g_bVerboseCmdTrace) KWLOG_C(u"Old m_dw1xSvrState = %d, newdw1xSvrState = %d", m_dw1xSvrState, dwNew);
        UpdateCombinedServiceStatus(dwNew, (DWORD)-1);
      }
      break;
    }
    case VEK_NOTIFY_Ecio: {
      CScopedLock lock(&m_csNetworkState);
      if (GetWirelessTech() != RADIOTECH_CDMA) {
        KWLOG_W(u"Ignoring VEK_NOTIFY_Ecio while m_dwVekWirelessTech = %d", GetWirelessTech());
        break;
      }
      const WORD wEcio = (WORD)Field32(pRecord, kValueOffset);
      if (Magnitude(wEcio) != Magnitude(m_wCdmaEcio)) {
        KWLOG_T(u"Old m_wCdmaEcio = %d, new Ecio = %d", m_wCdmaEcio, wEcio);
        m_wCdmaEcio = wEcio;
        RefreshSignalQuality();
      }
      break;
    }
    case VEK_NOTIFY_CallByteCounter: {
      const DWORD dwTx = Field32(pRecord, VEK_RECORD_OFFSET(_ByteCounter, dwTxBytes));
      const DWORD dwRx = Field32(pRecord, VEK_RECORD_OFFSET(_ByteCounter, dwRxBytes));
      KWLOG_T(u"VEK_NOTIFY_CallByteCounter nTxBytes = %d ,nRxBytes = %d", dwTx, dwRx);
      const DWORD rgdw[5] = {20, 3, dwRx, dwTx, 0};
      BroadcastBlobNotification(RIL_NOTIFY_DEVSPC_CALL_BYTE_COUNTER, rgdw, sizeof(rgdw));
      break;
    }
    case VEK_NOTIFY_CallConnecting:
    case VEK_NOTIFY_CallConnected:
    case VEK_NOTIFY_CallIncoming:
    case VEK_NOTIFY_CallCallerID:
    case VEK_NOTIFY_CallDisconnected:
    case VEK_NOTIFY_CallDormant:
    case VEK_NOTIFY_OTASPState:
    case VEK_NOTIFY_CallOnHold:
    case VEK_NOTIFY_USSD:
    case VEK_NOTIFY_COLP:
      UpdateAndBroadcastOnVEKCallNotification(pRecord);
      break;
    case VEK_NOTIFY_CallExtendedCallerID: {
      WCHAR szText[128];
      FieldText(pRecord, VEK_RECORD_OFFSET(_ExtendedCallerID, wszText), szText, 128);
      KWLOG_T(u"VEK_NOTIFY_CallExtendedCallerID - The string provided by the network is: %s", szText);
      WCHAR szUpper[128];
      SafeWcsCopy(szUpper, szText, 128);
      for (WCHAR* p = szUpper; *p; ++p)
        if (*p >= u'a' && *p <= u'z') *p = (WCHAR)(*p - u'a' + u'A');
      if (m_pcRilh->GetCarrierIndex() == 2 && wcsstr(szUpper, u"QUEUED") != NULL) {
        KWLOG_C(u"We have a WPS call going on, the string provided by the network is: %s", szText);
        KWLOG_C(u"Sending the WPS notification to the RIL Clients.");
        BroadcastBlobNotification(RIL_NOTIFY_DEVSPC_WPS_CALL, NULL, 0);
      }
      break;
    }
    case kNotifyCallError:
      HandleCallError(Field16(pRecord, VEK_RECORD_OFFSET(_CallError, wCallError)));
      break;
    case kNotifyPrevious:
      KWLOG_T(u"Notify Prev = %d", Field32(pRecord, kValueOffset));
      break;
    case kNotifyDevSpecific:
      BroadcastBlobNotification(RIL_NOTIFY_DEVSPC_TECHHDR26, FieldBytes(pRecord, kMemberOffset), 8);
      break;
    case VEK_NOTIFY_CallPrivacy: {
      CScopedLock lock(&m_csCall);
      m_dwPrivacyStatus = Field32(pRecord, kValueOffset) == 1 ? 2 : 1;
      m_pcRilh->BroadcastDWORDBlobNotification(RIL_NOTIFY_PRIVACYCHANGED, m_dwPrivacyStatus);
      break;
    }
    case VEK_NOTIFY_E911Mode: {
      CScopedLock lock(&m_csCall);
      const DWORD dwMode = Field32(pRecord, kValueOffset);
      if (dwMode == 1) {
        m_dwE911Mode = 1;
        BroadcastBlobNotification(RIL_NOTIFY_EMERGENCYMODEENTERED, NULL, 0);
      } else if (dwMode == 0) {
        m_dwE911Mode = 0;
        BroadcastBlobNotification(RIL_NOTIFY_EMERGENCYMODEEXITED, NULL, 0);
      }
      break;
    }
    case VEK_NOTIFY_PowerSaveEnter:
    case VEK_NOTIFY_PowerSaveExit:
    case VEK_NOTIFY_Hdr_PowerSave_Enter:
    case VEK_NOTIFY_Hdr_PowerSave_Exit: {
      const BOOL fHdr = dwId == VEK_NOTIFY_Hdr_PowerSave_Enter || dwId == VEK_NOTIFY_Hdr_PowerSave_Exit;
      const BOOL fEnter = dwId == VEK_NOTIFY_PowerSaveEnter || dwId == VEK_NOTIFY_Hdr_PowerSave_Enter;
      const WORD wBit = fHdr ? 0x2 : 0x1;
      const WORD wMode = fEnter ? (WORD)(m_wPowerSaveMode.fetch_or(wBit) | wBit)
                                : (WORD)(m_wPowerSaveMode.fetch_and((WORD)~wBit) & ~wBit);
      m_pcRilh->BroadcastDWORDBlobNotification(RIL_NOTIFY_DEVSPC_POWER_SAVE_MODE, wMode);
      if (g_bVerboseCmdTrace) {
        static const char16_t* const kFormats[4] = {
            u"PowerSaveEnter, final m_wPowerSaveMode = 0x%x", u"PowerSaveExit, final m_wPowerSaveMode = 0x%x",
            u"Hdr_PowerSave_Enter, final m_wPowerSaveMode = 0x%x", u"Hdr_PowerSave_Exit, final m_wPowerSaveMode = 0x%x"};
        KWLOG_C(kFormats[(fHdr ? 2 : 0) + (fEnter ? 0 : 1)], wMode);
      }
      break;
    }
    case VEK_NOTIFY_Hdr_Rssi: {
      CScopedLock lock(&m_csNetworkState);
      const WORD wRssi = (WORD)Field32(pRecord, kValueOffset);
      KWLOG_T(u"VEK_NOTIFY_Hdr_Rssi is received, with rssi = %d", wRssi);
      if (GetWirelessTech() != RADIOTECH_CDMA) {
        KWLOG_W(u"Ignoring VEK_NOTIFY_Hdr_Rssi while m_dwVekWirelessTech = %d", GetWirelessTech());
        break;
      }
      if (Magnitude(wRssi) != Magnitude(m_wHdrRssi)) {
        KWLOG_T(u"Old m_wHdrRssi = %d, new HDR RSSI = %d", m_wHdrRssi, wRssi);
        m_wHdrRssi = wRssi;
        RefreshSignalQuality();
      }
      break;
    }
    case VEK_NOTIFY_Rssi_Ecio: {
      CScopedLock lock(&m_csNetworkState);
      if (GetWirelessTech() != RADIOTECH_CDMA) {
        KWLOG_W(u"Ignoring VEK_NOTIFY_Rssi_Ecio while m_dwVekWirelessTech = %d", GetWirelessTech());
        break;
      }
      const WORD rgw[4] = {Field16(pRecord, VEK_RECORD_OFFSET(_RssiEcio, w1xRssi)),
                         Field16(pRecord, VEK_RECORD_OFFSET(_RssiEcio, w1xEcio)),
                         Field16(pRecord, VEK_RECORD_OFFSET(_RssiEcio, wHdrRssi)),
                         Field16(pRecord, VEK_RECORD_OFFSET(_RssiEcio, wHdrEcio))};
      if (Magnitude(rgw[0]) != Magnitude(m_wRssi) || Magnitude(rgw[1]) != Magnitude(m_wCdmaEcio) ||
          Magnitude(rgw[2]) != Magnitude(m_wHdrRssi) || Magnitude(rgw[3]) != Magnitude(m_wHdrEcio)) {
        m_wRssi = rgw[0];
        m_wCdmaEcio = rgw[1];
        m_wHdrRssi = rgw[2];
        m_wHdrEcio = rgw[3];
        RefreshSignalQuality();
      }
      break;
    }
    case VEK_NOTIFY_Hdr_Roam_Status: {
      CScopedLock lock(&m_csNetworkState);
      if (m_dwHdrSvrState < SERVICE_HOME) break;
      const DWORD dwValue = Field16(pRecord, VEK_RECORD_OFFSET(_Word, wValue));
      const DWORD dwNew = RoamingState(dwValue, dwValue == 1 || dwValue == 2, m_dwHdrSvrState);
      if (dwNew != m_dwHdrSvrState) {
        if (g_bVerboseCmdTrace) KWLOG_C(u"Old m_dwHdrSvrState = %d, newdwHdrSvrState = %d", m_dwHdrSvrState, dwNew);
        UpdateCombinedServiceStatus((DWORD)-1, dwNew);
      }
      break;
    }
    case VEK_NOTIFY_Hdr_Srv_State: {
      CScopedLock lock(&m_csNetworkState);
      const WORD wValue = Field16(pRecord, VEK_RECORD_OFFSET(_Word, wValue));
      const DWORD dwNew = wValue < 2 ? SERVICE_NONE : SERVICE_HOME;
      KWLOG_T(u"VEK_NOTIFY_Hdr_Srv_State: newdwHdrSvrState = %d, m_dwHdrSvrState = %d", dwNew, m_dwHdrSvrState);
      UpdateCombinedServiceStatus((DWORD)-1, dwNew);
      if (wValue != m_dwEvDONetworkType) {
        KWLOG_T(u"Calling UpdateEVDONetworkType(), m_dwEvDONetworkType = %d, iHdrSrvState = %d", m_dwEvDONetworkType,
                wValue);
        UpdateEVDONetworkType(wValue);
      }
      break;
    }
    case VEK_NOTIFY_IOTA_Status:
      HandleIotaStatus(pRecord);
      break;
    case VEK_NOTIFY_IOTA_WAPPush: {
      WCHAR szUri[64];
      FieldText(pRecord, VEK_RECORD_OFFSET(_IotaWapPush, wszUri), szUri, 64);
      KWLOG_T(u"WAP URI = %s", szUri);
      BroadcastBlobNotification(RIL_NOTIFY_IOTA_WAPPUSH, FieldBytes(pRecord, kMemberOffset),
                                sizeof(VEK_NOTIFY_STRUCT_IotaWapPush));
      m_fWapPushReceived.store(TRUE);
      break;
    }
    case VEK_NOTIFY_PhonebookReady:
      HandlePhonebookReady(Field8(pRecord, VEK_RECORD_OFFSET(_Byte, bValue)) != 0);
      break;
    case VEK_NOTIFY_PhonebookEntry:
      HandleVEK_NOTIFY_PhonebookEntry(this, pRecord);
      break;
    case VEK_NOTIFY_EmergencyList:
      HandleVEKEmergencyListNotification(this, pRecord);
      break;
    case VEK_NOTIFY_PlmnAvailable: {
      CScopedLock lock(&m_csNetworkState);
      ScanPlmns(Field8(pRecord, VEK_RECORD_OFFSET(_Byte, bValue)) != 0);
      break;
    }
    case VEK_NOTIFY_ServiceIcon: {
      CScopedLock lock(&m_csNetworkState);
      m_bGPRSAttachedToNetwork = Field8(pRecord, VEK_RECORD_OFFSET(_ServiceIcon, bPacketAttached));
      KWLOG_T(u"DEBUG:m_bGPRSAttachedToNetwork = %d, Data Service Type = %d [0 = CS, 1 = PS, 2 = Combined, 3= Invalid]",
              m_bGPRSAttachedToNetwork, m_nGSMServiceType);
      break;
    }
    case VEK_NOTIFY_PktSessionCall: {
      KWLOG_T(u"DEBUG: VEK_NOTIFY_PktSessionCall is received, Call status = %d",
              Field8(pRecord, VEK_RECORD_OFFSET(_PktSessionCall, bSessionActive)));
      // The call family takes its locks first (the network lock comes after them).
      UpdateAndBroadcastOnVEKCallNotification(pRecord);
      break;
    }
    case VEK_NOTIFY_GsmSystemStatus: {
      KWLOG_T(u"DEBUG: VEK_NOTIFY_GsmSystemStatus is received");
      CScopedLock lock(&m_csNetworkState);
      HandleGsmSystemStatus(FieldBytes(pRecord, VEK_RECORD_OFFSET(_GsmSystemStatus, dwSize)),
                            sizeof(VEK_STRUCT_GsmSystemStatus));
      break;
    }
    case VEK_NOTIFY_OMADM_State: {
      const VEK_STRUCT_OmadmSessionState& s = pRecord->_OMADMState;
      KWLOG_T(u"VEK_NOTIFY_OMADM_State is received");
      KWLOG_T(u"State = %d, time = %d, type = %d, initiator = %d, last result = %d, idle = %d, size = %d", s.nState,
              s.nTimeValue, s.nType, s.nTypeGroup, s.nLastSessionResult, s.nModuleIdle, s.dwSize);
      if (s.nType == 2 && s.nTypeGroup == 3) {
        KWLOG_T(u"VEK_NOTIFY_OMADM_State: Network PRL session, nState = %d....0 - IDLE, 1 - ACTIVE, 2 -HFA Pending",
                s.nState);
      }
      break;
    }
    case VEK_NOTIFY_OMADM_NI_Alert:
      KWLOG_T(u"VEK_NOTIFY_OMADM_NI_Alert is received");
      break;
    default:
      KWLOG_W(u"Notif %d NOT HANDLED YET", dwId);
      break;
  }
}

// A call error aborts the first parked dial (through the one way out of the
// waiting list), then closes the data port of a data dial.
void CRadio::HandleCallError(WORD wError) {
  CScopedLock lock(&m_csCall);
  m_wLastCallError = wError;
  if (wError == 0) return;
  KWLOG_C(u"Call Error = 0x%x, Ril will SendResponse RIL_RESULT_CALLABORTED", wError);
  PARKEDCOMMAND dial;
  if (!m_pcRilh->FindParkedDial(FALSE, &dial)) return;
  if (!m_pcRilh->CompleteParkedCommand(dial.dwCmdID, RIL_RESULT_CALLABORTED, NULL, 0)) return;
  if (dial.dwDialType == WAITLIST_DIALTYPE_DATA) CloseDataPort(TRUE);
}

void CRadio::HandleIotaStatus(const VekNotifyVariant* pRecord) {
  CScopedLock lock(&m_csNetworkState);
  const WORD wEvent = Field16(pRecord, VEK_RECORD_OFFSET(_IotaStatus, wEvent));
  const WORD wEventStatus = Field16(pRecord, VEK_RECORD_OFFSET(_IotaStatus, wEventStatus));
  KWLOG_T(u"VEK_NOTIFY_IOTA_Status Event->%d, EventStatus->%d, SessionEndErrorCode->%d, FailureReason->%d", wEvent,
          wEventStatus, Field16(pRecord, VEK_RECORD_OFFSET(_IotaStatus, wSessionEndErrorCode)),
          Field16(pRecord, VEK_RECORD_OFFSET(_IotaStatus, wFailureReason)));
  if (wEvent == 0 || wEvent == 1) {
    if (wEvent == 0 && m_fWapPushReceived.load()) {
      KWLOG_T(u"Start WAP IOTA");
      LaunchIOTA(wEventStatus);
    }
    ReadActivePDPIndex();
    if (wEvent == 0) {
      KWLOG_T(u"IOTA started, m_wActivePDPIndex = %d", m_wActivePDPIndex);
    } else {
      KWLOG_T(u"IOTA ended, m_wActivePDPIndex = %d", m_wActivePDPIndex);
      m_fWapPushReceived.store(FALSE);
    }
  } else {
    KWLOG_T(u"IOTA event? = %d", wEvent);
  }
  BroadcastBlobNotification(RIL_NOTIFY_IOTA_STATUS, FieldBytes(pRecord, kMemberOffset),
                            sizeof(VEK_NOTIFY_STRUCT_IotaStatus));
}

void CRadio::HandlePhonebookReady(BOOL fReady) {
  KWLOG_T(u"DEBUG: VEK_NOTIFY_PhonebookReady is received, bReady = %d", fReady);
  CScopedLock lock(&m_csNetworkState);
  if (!fReady) {
    KWLOG_C(u"Failed to talk to SIM....cannot proceed");
    m_pcRilh->BroadcastDWORDBlobNotification(RIL_NOTIFY_SIMSTATUSCHANGED, kSimStatusFailed);
    return;
  }
  ReadGsmPhoneNumber();
  m_pcRilh->UpdateReadyState(RIL_READYSTATE_SIM_PB, TRUE);
  auto pfn = BridgeFn<decltype(&VekGetGsmSystemStatus)>(m_ModemApi.mpFnVekGetGsmSystemStatus);
  if (!pfn) {
    KWLOG_W(u"mpFnVekGetGsmSystemStatus is NOT supported");
    return;
  }
  KWLOG_T(u"DEBUG: Calling VekGetGsmSystemStatus when VEK_NOTIFY_PhonebookReady is received");
  VEK_STRUCT_GsmSystemStatus status = {};
  const DWORD rc = pfn(&status, kModemCallTimeoutMs);
  if (rc != VEK_RCODE_OK) {
    KWLOG_W(u"mpFnVekGetGsmSystemStatus Failed, error %d", rc);
    return;
  }
  HandleGsmSystemStatus(reinterpret_cast<const BYTE*>(&status), sizeof(status));
}

// The networks of the last scan into the scan list, then the notification
// that answers a parked operator-list request. Caller holds the network lock.
void CRadio::ScanPlmns(BOOL fAvailable) {
  KWLOG_T(u"DEBUG: VEK_NOTIFY_PlmnAvailable is received, PLMN Available = %d", fAvailable);
  DWORD cFilled = 0;
  if (fAvailable) {
    std::memset(m_rgPlmnScan, 0, sizeof(m_rgPlmnScan));
    m_dwAvailablePlmns = 0;
    m_dwPreferredPlmns = 0;
    auto pfn = BridgeFn<decltype(&VekGetPLMNSelection)>(m_ModemApi.mpFnVekGetPLMNSelection);
    if (!pfn) KWLOG_W(u"mpFnVekGetPLMNSelection is NULL");
    while (pfn && cFilled < kPlmnScanMax) {
      VEK_STRUCT_PlmnSelection sel = {};
      const DWORD rc = pfn(&sel, kModemCallTimeoutMs);
      if (rc != VEK_RCODE_OK) {
        KWLOG_W(u"mpFnVekGetPLMNSelection failed, error = %d", rc);
        break;
      }
      FillPlmnEntry(sel, &m_rgPlmnScan[cFilled++]);
      KWLOG_T(u"More PLMN? = %d", sel.bMore);
      if (!sel.bMore) break;
    }
    KWLOG_T(u"Number of available PLMNs = %d, Preferred PLMNs = %d", cFilled, (DWORD)0);
    m_dwAvailablePlmns = cFilled;
    m_dwPreferredPlmns = 0;
  } else {
    KWLOG_W(u"mpFnVekStartPLMNSearch fails or PLMN is not available");
  }
  const DWORD rgdw[2] = {1, cFilled > 0 ? (DWORD)S_OK : (DWORD)E_FAIL};
  BroadcastBlobNotification(RIL_NOTIFY_DEVSPC_PLMN_SEARCH_DONE, rgdw, sizeof(rgdw));
}

DWORD CRadio::GetPlmnScan(RILOPERATORINFO* prgInfo, DWORD cMax) const {
  const DWORD c = m_dwAvailablePlmns < cMax ? m_dwAvailablePlmns : cMax;
  if (prgInfo && c) std::memcpy(prgInfo, m_rgPlmnScan, c * sizeof(RILOPERATORINFO));
  return c;
}

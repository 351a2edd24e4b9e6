// CRadio's modem state: the technology and its registry mirror, the resync
// once the session is up and the reset when the modem went away, the card's
// PIN state, the subscriber-number readers, the call reset and the
// equipment-state broadcast.
#include <cstring>
#include <new>

#include <commonkit.h>
#include <ril.h>
#include <vekbridge.h>

#include "equipment/equipment.h"
#include "radio.h"
#include "radiocaps.h"
#include "rildrv.h"
#include "rilhandle.h"
#include "toolbox_sync.h"
#include "util.h"
#include "waitlist.h"
#include "rildefs.h"

namespace {

#define MAKER_ROOT u"Software\\Halvard Inc"

// Modem activation reads and ERI file bounds.
const int kActivationReads = 11;
const DWORD kMaxEriFileBytes = 0xFFFF;  // the read takes a 16-bit length
// Card status reads: attempts and the pause between two.
const int kCardStatusReads = 20;
const DWORD kCardStatusPauseMs = 50;
const WORD kNoApplication = 0xFFFF;
// The highest Mobile-IP profile index; 6 also means "unknown".
const WORD kMaxActivePDPIndex = 6;
// MDN buffer: 128 characters and a terminator.
const DWORD kMdnChars = 128;
// The own-number phonebook.
const DWORD kPhonebookOwnNumber = 3;
// Disconnect cause broadcast when calls are dropped on CDMA.
const DWORD kDisconnectCause = 2;
// Subscriber record: address, numbering plan and address id are present.
const DWORD kSubscriberParams = 0x1 | 0x20;

// Takes the slot as a member pointer, so a call site can fetch, cast and test a bridge function in
// one if statement.
template <typename TFn>
TFn Bound(const CRadio* pRadio, FARPROC CModemApiTable::*pSlot) {
  return BridgeFn<TFn>(pRadio->GetModemApi().*pSlot);
}

void DecimalText(WCHAR* psz, UINT cch, DWORD dwValue) { SafeWcsFormat(psz, cch, u"%u", dwValue); }

}  // namespace

// ---------------------------------------------------------------------------
// Technology
// ---------------------------------------------------------------------------

void CRadio::SetWirelessTech(DWORD dwTech) {
  // The modem's own number is kept here, while the global and the registry hold the swapped one:
  // for dwTech 1, m_dwVekWirelessTech becomes 1 and NetworkType becomes 2.
  m_dwVekWirelessTech.store(dwTech);
  // The modem says 1 CDMA, 2 GSM; "NetworkType" says 2 CDMA, 1 GSM.
  switch (dwTech) {
    case 0: g_dwNetworkType = 0; break;
    case 1: g_dwNetworkType = 2; break;
    case 2: g_dwNetworkType = 1; break;
    // An unlisted value leaves g_dwNetworkType as it was, and the registry is then written again
    // with that earlier type.
    default: break;
  }
  // One read of the global, so the log line and the registry get the same value.
  const DWORD dwNetworkType = g_dwNetworkType;
  KWLOG_T(u"The radio technology is: %d, 0-Unknown, 1- GSM, 2-CDMA", (int)dwNetworkType);
  if (!SetRegistryDWORD(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\RIL", u"NetworkType", dwNetworkType)) {
    KWLOG_W(u"Failed to update the NetworkType registry key, Error: %d", (int)::GetLastError());
  }
}

// ---------------------------------------------------------------------------
// Resync
// ---------------------------------------------------------------------------

void CRadio::ResyncModemState(BOOL fRead) {
  if (fRead) {
    ReadModemState();
  } else if (m_pcRilh) {
    // Under the session's lock, the outermost: the command thread's radio off
    // and the response thread's power-off report both clear the state, one
    // after the other (clearing may close the session, which takes it too).
    CScopedLock session(m_pcRilh->GetMainLock());
    ClearModemState();
  } else {
    ClearModemState();
  }
}

void CRadio::ReadModemState() {
  // Picks the set of reads. Each CDMA read stands alone: an unbound function or a failed call is
  // logged or asserted, its cached value stays, and the next read still runs. A technology that is
  // neither CDMA nor GSM goes straight to the common steps at the end.
  const DWORD dwTech = GetWirelessTech();
  if (dwTech == RADIOTECH_CDMA) {
    if (auto pfn = Bound<PFN_VEKGETWORD>(this, &CModemApiTable::mpFnVekGetTechPowersaveMode)) {
      WORD wMode = 0;
      if (pfn(&wMode, RADIO_MODEM_READ_TIMEOUT_MS) != VEK_RCODE_OK) {
        KWLOG_W(u"VekGetTechPowersaveMode() Failed");
      } else {
        KWLOG_T(u"VekGetTechPowersaveMode(%d)", wMode);
        // Only 0 and 1 are accepted; another mode from the modem leaves the cached one in place.
        if (wMode == 0 || wMode == 1) m_wPowerSaveMode.store(wMode);
      }
    } else {
      KWLOG_W(u"mpFnVekGetTechPowersaveMode is NULL");
    }
    if (auto pfn = Bound<PFN_VEKGETWORD>(this, &CModemApiTable::mpFnVekGetActiveNam)) {
      WORD wNam = 0;
      const DWORD rc = pfn(&wNam, RADIO_MODEM_READ_TIMEOUT_MS);
      // Must come before ReadEriFile below, which picks the file name by this value.
      if (KW_ASSERT(rc == VEK_RCODE_OK)) m_wActiveNam = wNam;
    } else {
      KWLOG_W(u"mpFnVekGetActiveNam is NULL");
    }
    if (auto pfn = Bound<PFN_VEKPRIGETMDNLENGTH>(this, &CModemApiTable::mpFnVekPriGetMDNLength)) {
      WORD wFirst = 0;
      WORD wLength = 0;
      const DWORD rc = pfn(&wFirst, &wLength, RADIO_MODEM_READ_TIMEOUT_MS);
      if (KW_ASSERT(rc == VEK_RCODE_OK)) {
        // Only the second word, the length, is kept; wFirst just receives the first output of the
        // call.
        m_wMdnLength = wLength;
        if (!SetRegistryDWORD(HKEY_CURRENT_USER, MAKER_ROOT, u"MDNLen", m_wMdnLength)) {
          KWLOG_W(u"Fail to publish MDN length");
        }
      }
    } else {
      KWLOG_W(u"mpFnVekPriGetMDNLength is NULL");
    }
    ReadMdn();

    if (auto pfn = Bound<PFN_VEKGETWORD>(this, &CModemApiTable::mpFnVekGetActivationStatus)) {
      // Tries up to 11 times with no pause and stops at the first success. If all the tries fail,
      // m_dwActivated keeps its earlier value.
      for (int i = 0; i < kActivationReads; ++i) {
        WORD wActivated = 0;
        const DWORD rc = pfn(&wActivated, RADIO_MODEM_READ_TIMEOUT_MS);
        KWLOG_T(u"Activated = %d, rc = %d", wActivated, rc);
        if (rc == VEK_RCODE_OK) {
          m_dwActivated = wActivated;
          break;
        }
      }
    } else {
      KWLOG_W(u"mpFnVekGetActivationStatus is NULL");
    }
    // Cleared before the read because ReadEriFile can return early at several points and reaches
    // ParseEriFile only when the whole file was read.
    ClearEriReader();
    ReadEriFile();
  } else if (dwTech == RADIOTECH_GSM) {
    // No activation status is read on GSM; the radio simply counts as activated.
    m_dwActivated = 1;
  }
  LoadEmergencyNumbers();
  m_pcRilh->UpdateReadyState(RIL_READYSTATE_SMS, FALSE);
  m_pcRilh->UpdateReadyState(RIL_READYSTATE_INITIALIZED, FALSE);
  // With the function unbound the cached index is left alone, whereas calling ReadActivePDPIndex
  // would set it to 6. The log argument does the work here: it reads the index and caches it, so
  // dropping the log line would drop the refresh too.
  if (m_ModemApi.mpFnVekPstGetDsMipActiveProf) {
    KWLOG_T(u"m_wActivePDPIndex = %d", ReadActivePDPIndex());
  }
}

void CRadio::ReadEriFile() {
  auto pfnInfo = Bound<PFN_VEKGETEFILEINFO>(this, &CModemApiTable::mpFnVekGetEFileInfo);
  auto pfnFile = Bound<PFN_VEKGETEFILE>(this, &CModemApiTable::mpFnVekGetEFile);
  // Both functions are needed: the first tells the size to allocate, the second fills the buffer.
  if (!pfnInfo || !pfnFile) {
    KWLOG_W(u"mpFnVekGetEFileInfo or mpFnVekGetEFile is NULL");
    return;
  }
  WCHAR szName[16];
  // NAM 0 reads eri_nam1, and any other value reads eri_nam2. m_wActiveNam must therefore be up to
  // date before this call.
  SafeWcsCopy(szName, m_wActiveNam != 0 ? u"eri_nam2" : u"eri_nam1", 16);
  RADIO_EFILEINFO info = {};
  info.dwSize = sizeof(info);
  const DWORD rc = pfnInfo(szName, &info, RADIO_MODEM_READ_TIMEOUT_MS);
  if (rc != VEK_RCODE_OK || info.wPresent != 1) {
    KWLOG_W(u"mpFnVekGetEFileInfo failed, rc = %d", rc);
    return;
  }
  // The size comes from the modem: an empty or oversized file is not read.
  if (info.dwFileSize == 0 || info.dwFileSize > kMaxEriFileBytes) {
    KWLOG_W(u"ERI file size %u refused", info.dwFileSize);
    return;
  }
  // Zero-filled, so bytes that the modem does not write are 0 rather than leftover heap content.
  // The nothrow form gives NULL on failure, which is tested below.
  BYTE* pbFile = new (std::nothrow) BYTE[info.dwFileSize]();
  if (!pbFile) {
    KWLOG_C(u"No memory for the ERI file (%u bytes)", info.dwFileSize);
    return;
  }
  // The cast loses nothing, since larger sizes were refused above: 65535 passes unchanged, while
  // 65536 would have become 0.
  const DWORD rcFile = pfnFile(szName, pbFile, static_cast<WORD>(info.dwFileSize), RADIO_MODEM_READ_TIMEOUT_MS);
  if (rcFile == VEK_RCODE_OK) {
    ParseEriFile(pbFile, info.dwFileSize);
  } else {
    KWLOG_W(u"mpFnVekGetEFile failed, rc = %d", rcFile);
  }
  // Reached after a good and a failed read alike. ParseEriFile gets the buffer only for the length
  // of its call.
  delete[] pbFile;
}

WORD CRadio::ReadActivePDPIndex() {
  // Starting from 6 with rc set to VEK_RCODE_NOT_BOUND sends an unbound function down the same
  // path as a failed read.
  WORD wIndex = kMaxActivePDPIndex;
  DWORD rc = VEK_RCODE_NOT_BOUND;
  if (auto pfn = BridgeFn<decltype(&VekPstGetDsMipActiveProf)>(m_ModemApi.mpFnVekPstGetDsMipActiveProf)) {
    rc = pfn(&wIndex, RADIO_MODEM_READ_TIMEOUT_MS);
  }
  // A value above the maximum is treated like a failure: 7 from the modem is logged and then
  // stored as 6.
  if (rc != VEK_RCODE_OK || wIndex > kMaxActivePDPIndex) {
    KWLOG_W(u"Cannot determine active index, rc = %d, m_wActivePDPIndex = %d", rc, wIndex);
    wIndex = kMaxActivePDPIndex;
  }
  // Taken only for the store, so a modem read that waits for its time-out does not hold up the
  // other users of the network state.
  CScopedLock lock(&m_csNetworkState);
  m_wActivePDPIndex = wIndex;
  return wIndex;
}

void CRadio::ClearModemState() {
  KWLOG_T(u"Clear all the state machine (notification if needed)");
  // Read once here, so that all the technology branches below agree even if the technology changes
  // meanwhile. Each block below takes one lock for its own fields and releases it before the next
  // step.
  const DWORD dwTech = GetWirelessTech();
  // 1. Every cached value.
  {
    CScopedLock lock(&m_csNetworkState);
    m_wRssi = 255;
    m_wCdmaEcio = 50;
    m_wHdrRssi = 255;
    m_wHdrEcio = 50;
    m_dwLastSignalStrength = 255;
    m_nGSMServiceStatus = 2;
    m_nGSMServiceType = 3;
    m_nRadioBand = 255;
    m_nMNCFormat = 0;
    m_nMCC = 65535;
    m_nMNC = 65535;
    // The text forms are made from the numbers just set, so both read 65535 after a reset.
    DecimalText(m_szMCC, sizeof(m_szMCC) / sizeof(m_szMCC[0]), m_nMCC);
    DecimalText(m_szMNC, sizeof(m_szMNC) / sizeof(m_szMNC[0]), m_nMNC);
    m_nCellId = 0;
    m_nChannelNumber = 0;
    m_bGPRSAttachedToNetwork = 0;
    m_dwSpareState = 1;
    m_dwCurrentSystemType = 0;
    m_dw1xSvrState = 0;
    m_dwHdrSvrState = 0;
    m_dw1xERIId = (DWORD)-1;
    m_dwHdrERIId = (DWORD)-1;
  }
  m_dwLastError.store(0u);
  {
    CScopedLock lock(&m_csCall);
    m_dwPrivacyStatus = 1;
    m_wLastDisconnectCode = 0;
    m_wRecentCallEndReason = 10;
    m_wLastCallError = 0;
    m_dwCallWorkingValue = 0;
    m_dwMuteValue = 0;
    m_fAnsUSSD = FALSE;
  }
  m_dwCachedLockingStatus = 1;
  m_dwLockedState.store(0u);
  m_dwSimStatus.store(0u);
  m_wPowerSaveMode.store((WORD)0);
  m_fModemDebug = FALSE;
  m_dwActivated = 0;
  m_dwIOTADisabled.store(0u);
  m_fWapPushReceived.store(FALSE);
  if (dwTech == RADIOTECH_CDMA) ClearEriReader();
  ClearSubscriberNumber();

  // 2. Lock state unknown, nothing ready.
  if (m_pcRilh) m_pcRilh->BroadcastDWORDBlobNotification(RIL_NOTIFY_LOCKEDSTATECHANGED, (DWORD)-1);
  {
    CScopedLock lock(&m_csModemState);
    // Zeroed under its lock, which is released again before the session is told that no ready bit
    // is set.
    m_EquipmentState.dwReadyState = 0;
  }
  if (m_pcRilh) m_pcRilh->UpdateReadyState(0, FALSE);

  // 3. The equipment state to cache.
  const DWORD dwEqState = GetEquipmentState();
  // Loaded once, so the outer test and the two inner ones see the same flag.
  const BOOL fForcedOff = g_fModemPoweredOff.load();
  // Decides what goes to the equipment cache. Initialized, with a state other than minimum and no
  // forced off, it is set to RIL_EQSTATE_UNKNOWN; not initialized, or already at minimum, it is
  // set to RIL_EQSTATE_MINIMUM. A forced power-off leaves the cache untouched, and so does an
  // unknown state.
  if (dwEqState != RIL_EQSTATE_UNKNOWN || fForcedOff) {
    DWORD dwCache = RIL_EQSTATE_MINIMUM;
    if (m_fInited && dwEqState != RIL_EQSTATE_MINIMUM && !fForcedOff) {
      KWLOG_C(u"RIL state has eqState = %d but receive OFF notification. Modem reset unexpectedly?", dwEqState);
      dwCache = RIL_EQSTATE_UNKNOWN;
    }
    if (!fForcedOff) SetEquipmentCacheState(dwCache);
  } else {
    KWLOG_C(u"Infer Modem resetting!");
  }

  // 4. and 5. The calls.
  if (m_fInited) ResetCallState();
  BOOL fE911 = FALSE;
  {
    CScopedLock lock(&m_csCall);
    // Tested and zeroed under one hold of the lock, so two threads clearing the state cannot both
    // see it set and both announce the exit. The broadcast itself follows after the lock is
    // released.
    fE911 = m_dwE911Mode != 0;
    m_dwE911Mode = 0;
    m_lLineWorkingValue = -1;
  }
  if (fE911) BroadcastBlobNotification(RIL_NOTIFY_EMERGENCYMODEEXITED, NULL, 0);

  // 6. Registration.
  DWORD dwRegStatus;
  DWORD dwPacketRegStatus;
  DWORD dwSystemType;
  {
    CScopedLock lock(&m_csNetworkState);
    m_dwRegStatus = RIL_REGSTAT_UNREGISTERED;
    m_dwPacketRegStatus = RIL_REGSTAT_UNREGISTERED;
    // Local copies, because the broadcasts below take an address and are sent without the lock.
    dwRegStatus = m_dwRegStatus;
    dwPacketRegStatus = m_dwPacketRegStatus;
  }
  KWLOG_T(u"About to send notifications now..");
  if (m_fInited && m_pcRilh) {
    // Runs before the system type is copied, so the broadcast carries the value as it stands after
    // this call.
    if (dwTech == RADIOTECH_CDMA) UpdateEVDONetworkType(0);
    {
      CScopedLock lock(&m_csNetworkState);
      dwSystemType = m_dwCurrentSystemType;
    }
    BroadcastBlobNotification(RIL_NOTIFY_REGSTATUSCHANGED, &dwRegStatus, sizeof(dwRegStatus));
    m_pcRilh->BroadcastDWORDBlobNotification(RIL_NOTIFY_SYSTEMCHANGED, dwSystemType);
    // The card status and packet registration notices go out on GSM only.
    if (dwTech == RADIOTECH_GSM) {
      m_pcRilh->BroadcastDWORDBlobNotification(RIL_NOTIFY_SIMSTATUSCHANGED, GetSimStatus());
      BroadcastBlobNotification(RIL_NOTIFY_GPRSREGSTATUSCHANGED, &dwPacketRegStatus, sizeof(dwPacketRegStatus));
    }
  }

  // 7. The PLMN counters.
  CScopedLock lock(&m_csNetworkState);
  // The lock taken just above is held to the end of the function, so further steps added here
  // would run under m_csNetworkState.
  m_dwAvailablePlmns = 0;
  m_dwPreferredPlmns = 0;
}

// ---------------------------------------------------------------------------
// Calls
// ---------------------------------------------------------------------------

DWORD CRadio::CountUsedCallSlots() {
  DWORD cUsed = 0;
  for (DWORD dwSlot = 0; dwSlot < sizeof(m_rgCallInfo) / sizeof(m_rgCallInfo[0]); ++dwSlot) {
    // A slot is in use when its cbSize holds the record's size; a zeroed slot is free. No lock is
    // taken here, and ResetCallState calls this while holding m_csCall.
    if (m_rgCallInfo[dwSlot].cbSize == sizeof(RILCALLINFO)) ++cUsed;
  }
  return cUsed;
}

void CRadio::ResetCallState() {
  // Muting, closing the data port and this audio switch-off come before the slot count, so they
  // happen even when no call is left.
  if (m_pRadioCaps && m_pRadioCaps->IsVoiceSupported() && m_pEnableAudio) m_pEnableAudio(FALSE);
  {
    CScopedLock lock(&m_csCall);
    m_dwMuteValue = 0;
  }
  // Called between two holds of m_csCall, not under either; the lock is taken again only after the
  // port is closed.
  CloseDataPort(TRUE);
  CScopedLock lock(&m_csCall);
  // With no slot in use the function ends here, and no line, packet data or disconnect notice is
  // sent.
  if (CountUsedCallSlots() == 0) {
    KWLOG_T(u"All call states are cleared. ResetCallState is more than necessary");
    return;
  }
  // Zeroing sets each cbSize to 0, which frees all the slots at once. The active slots and the
  // line status are worked out from the array afterwards, so this has to come first.
  std::memset(m_rgCallInfo, 0, sizeof(m_rgCallInfo));
  RecomputeActiveCallSlots();
  UpdateLineStatus();
  BroadcastPacketDataStatus(0);
  if (GetWirelessTech() == RADIOTECH_CDMA) {
    UpdateLineStatus();
    // Still holds the mode of the dropped call, since ClearModemState resets it only after this
    // function returns.
    if (m_dwE911Mode) {
      BroadcastBlobNotification(RIL_NOTIFY_EMERGENCYHANGUP, NULL, 0);
    } else {
      m_pcRilh->BroadcastDWORDBlobNotification(RIL_NOTIFY_DISCONNECT, kDisconnectCause);
    }
    BroadcastCallList();
  }
}

void CRadio::NotifyActivationState() {
  // Whatever nonzero value IsMinActive gives, clients receive exactly 1.
  m_pcRilh->BroadcastDWORDBlobNotification(RIL_NOTIFY_MIN_ACTIVE_STATE, IsMinActive() ? 1 : 0);
}

// ---------------------------------------------------------------------------
// The card's PIN state
// ---------------------------------------------------------------------------

DWORD CRadio::GetCardLockState() {
  BYTE bCurrent = 0;
  BYTE bConfigured = 0;
  // The answer 3 means that no lock state could be had: the configuration read failed, bCurrent is
  // not 1, no status read succeeded, or the primary index is missing while cardState is nonzero.
  if (m_VekOrloDll.GetRTREConfig(&bCurrent, &bConfigured) != 0 || bCurrent != 1) return 3;
  QMI_UIM_GET_CARD_STATUS_RESP status;
  INT nStatus = 0;
  ULONG rc = 1;
  // The pause comes before each try but the first, so 20 failed tries sleep 19 x 50 = 950 ms on
  // top of the calls themselves. The calling thread is blocked for all that time.
  for (int i = 0; i < kCardStatusReads; ++i) {
    if (i > 0) Sleep(kCardStatusPauseMs);
    // Cleared for each try, so nothing that a failed read left behind mixes with the next answer.
    std::memset(&status, 0, sizeof(status));
    rc = m_VekOrloDll.UIMGetCardStatus(&nStatus, &status);
    if (rc == 0) break;
  }
  if (rc != 0) {
    KWLOG_W(u"Status = %d", (int)rc);
    return 3;
  }
  // Without a primary application there is no PIN state to look at: cardState 0 gives 2, any other
  // gives 3.
  if (status.index1xPrimary == kNoApplication) return status.cardState == 0 ? 2 : 3;
  KWLOG_T(u"pin status:%d, index:%d, pin1 state:%d, univ_pin:%d, upin_state:%d", nStatus, status.index1xPrimary,
          status.pin1State, status.univPin, status.upinState);
  // The universal PIN replaces PIN 1 when it is in use. With univPin 1, upinState 2 and pin1State
  // 1, the state looked at is 2 and the answer is 0; with univPin 0 it would be 1.
  const BYTE bPinState = status.univPin == 1 ? status.upinState : status.pin1State;
  return (bPinState == 1 || bPinState == 4 || bPinState == 5) ? 1 : 0;
}

// ---------------------------------------------------------------------------
// Subscriber number
// ---------------------------------------------------------------------------

void CRadio::ClearSubscriberNumber() {
  CScopedLock lock(&m_csNetworkState);
  std::memset(m_rgbSubscriberNumber, 0, sizeof(m_rgbSubscriberNumber));
  // An empty record still starts with its size. GetSubscriberNumber thus hands out a well-formed
  // record whose dwParams of 0 marks no field as present.
  const DWORD cbRecord = sizeof(m_rgbSubscriberNumber);
  std::memcpy(m_rgbSubscriberNumber, &cbRecord, sizeof(cbRecord));
}

void CRadio::StoreSubscriberNumber(LPCWSTR pszNumber, DWORD dwAddressType) {
  static_assert(sizeof(RILSUBSCRIBERINFO) == sizeof(m_rgbSubscriberNumber), "the cache holds one record");
  // Built in full on the stack and copied into the cache in one step under the lock, so a
  // concurrent GetSubscriberNumber gets the old record or the new one, not a mixture.
  RILSUBSCRIBERINFO info = {};
  info.cbSize = sizeof(info);
  info.dwParams = kSubscriberParams;
  info.raAddress.cbSize = sizeof(info.raAddress);
  info.raAddress.dwParams = RIL_PARAM_A_ALL;
  info.raAddress.dwType = dwAddressType;
  info.raAddress.dwNumPlan = RIL_NUMPLAN_NATIONAL;
  SafeWcsCopy(info.raAddress.wszAddress, pszNumber, MAXLENGTH_ADDRESS);
  info.dwAddressId = 0;
  CScopedLock lock(&m_csNetworkState);
  std::memcpy(m_rgbSubscriberNumber, &info, sizeof(info));
}

void CRadio::GetSubscriberNumber(RILSUBSCRIBERINFO* pInfo) {
  // A NULL target is ignored. Otherwise the caller gets its own copy, which later updates of the
  // cache do not change.
  if (!pInfo) return;
  CScopedLock lock(&m_csNetworkState);
  std::memcpy(pInfo, m_rgbSubscriberNumber, sizeof(*pInfo));
}

BOOL CRadio::ReadMdn() {
  // Cleared first, so that each failure return below leaves an empty record instead of the number
  // of an earlier read.
  ClearSubscriberNumber();
  auto pfn = Bound<PFN_VEKGETPHONENUMBER>(this, &CModemApiTable::mpFnVekGetPhoneNumber);
  if (!pfn) {
    KWLOG_W(u"VekGetPhoneNumber failed, error = %d ", VEK_RCODE_NOT_BOUND);
    return FALSE;
  }
  WCHAR szMdn[kMdnChars + 1] = {};
  const DWORD rc = pfn(szMdn, kMdnChars, RADIO_MODEM_READ_TIMEOUT_MS);
  // The bridge is told 128 characters and the buffer has 129, so index 128 is the spare one.
  // Setting it ends the text even if the bridge filled all 128.
  szMdn[kMdnChars] = 0;
  if (rc != VEK_RCODE_OK) {
    KWLOG_W(u"VekGetPhoneNumber failed, error = %d ", rc);
    return FALSE;
  }
  const size_t cch = wcsnlen(szMdn, kMdnChars);
  KWLOG_T(u"The MDN read from modem is: %s, length = %d", szMdn, (int)cch);
  StoreSubscriberNumber(szMdn, RIL_ADDRTYPE_NATIONAL);
  // An empty number is stored all the same, but reported as FALSE.
  return cch != 0;
}

BOOL CRadio::ReadGsmPhoneNumber() {
  // As in ReadMdn, the old number goes first, so a failed read or a refused length leaves none
  // behind.
  ClearSubscriberNumber();
  auto pfn = Bound<PFN_VEKGETPHONEBOOKENTRY>(this, &CModemApiTable::mpFnVekGetPhonebookEntry);
  RADIO_PHONEBOOKENTRY entry = {};
  entry.dwSize = sizeof(entry);
  entry.dwPhonebook = kPhonebookOwnNumber;
  // An unbound function takes the same error path as a failed call; the zeroed entry then gives
  // the log line defined values to print.
  const DWORD rc = pfn ? pfn(&entry, RADIO_MODEM_READ_TIMEOUT_MS) : (DWORD)VEK_RCODE_NOT_BOUND;
  if (rc != VEK_RCODE_OK) {
    KWLOG_W(u"Could NOT get phone number from a GSM modem, error = %d, ResultCode = %d, bValid = %d", rc,
            entry.dwStatus, entry.bValid);
    return FALSE;
  }
  KWLOG_T(u"DEBUG: Got Phone number from a GSM modem, Phone number length = %d, ResultCode = %d, bValid = %d",
          entry.dwNumberLength, entry.dwStatus, entry.bValid);
  // The length comes from the modem: it must fit the number field.
  if (entry.dwNumberLength == 0 || entry.dwNumberLength > sizeof(entry.szNumber)) {
    KWLOG_W(u"ERROR Phone number length = %d", entry.dwNumberLength);
    return FALSE;
  }
  WCHAR szNumber[sizeof(entry.szNumber) + 1] = {};
  // Ends at the given length or at an earlier zero, whichever comes first. The cast through BYTE
  // prevents sign extension: 0xE9 becomes 0x00E9, not 0xFFE9.
  for (DWORD i = 0; i < entry.dwNumberLength && entry.szNumber[i]; ++i) {
    szNumber[i] = static_cast<WCHAR>(static_cast<BYTE>(entry.szNumber[i]));
  }
  StoreSubscriberNumber(szNumber, entry.bInternational ? RIL_ADDRTYPE_INTERNATIONAL : RIL_ADDRTYPE_NATIONAL);
  KWLOG_T(u"Phone number = %s", szNumber);
  // Sent after the number is stored, so a client that reacts by asking for it gets the new one.
  m_pcRilh->BroadcastDWORDBlobNotification(RIL_NOTIFY_SIMSTATUSCHANGED, 0);
  return TRUE;
}

// ---------------------------------------------------------------------------
// Equipment state
// ---------------------------------------------------------------------------

void CRadio::BroadcastEquipmentState(DWORD dwParams, DWORD dwReadyBits) {
  // Done before m_csModemState is taken, so the session is not called with that lock held here.
  // The copy of the ready state below is made afterwards.
  if (dwParams & RIL_PARAM_EQUIPMENTSTATE_READYSTATE) m_pcRilh->UpdateReadyState(dwReadyBits, FALSE);
  // Broadcast under the lock, as the changes are: a report that a change
  // overtakes would announce the state before it after the change itself,
  // and clients would take the radio for what it no longer is.
  CScopedLock lock(&m_csModemState);
  if (dwParams & RIL_PARAM_EQUIPMENTSTATE_READYSTATE) {
    // Takes the whole global ready state rather than dwReadyBits, so the report shows all the bits
    // set so far and not just those of this call.
    m_EquipmentState.dwReadyState = g_dwReadyState.load();
  }
  // A copy, because dwParams describes this one report only and must not overwrite the mask in the
  // cached record.
  RILEQUIPMENTSTATE eqState = m_EquipmentState;
  eqState.dwParams = dwParams;
  BroadcastBlobNotification(RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED, &eqState, sizeof(eqState));
}

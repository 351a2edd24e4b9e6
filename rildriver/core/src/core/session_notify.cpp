// What a start-up that succeeded tells the clients and the modem: the ready
// state, the first SMS status, pending audio settings, the resume of the
// bridge, the subscriptions, waiting voice mail, and the cached location and
// privacy values; and the card checks the start-up makes.
#include <cstring>

#include <commonkit.h>
#include <ril.h>
#include <vekbridge.h>

#include "byteorder.h"
#include "modemapi.h"
#include "radio.h"
#include "radiocaps.h"
#include "rilhandle.h"
#include "session.h"
#include "toolbox_sync.h"
#include "util.h"

namespace {

#define AUDIO_KEY u"Software\\Halvard Inc\\RIL\\Audio"
#define VMAIL_LINE1_KEY u"System\\State\\Messages\\vmail\\Line1\\Unread"
#define VMAIL_TOTAL_KEY u"System\\State\\Messages\\vmail\\Total\\Unread"

#define BRIDGE(pRadio, name) BridgeFn<decltype(&name)>((pRadio)->GetModemApi().mpFn##name)

// The synthetic SMS status record: size 16, then the words 0, 0, 1.
const DWORD kSmsStatusSize = 16;
// The voice-mail message the start-up builds.
const DWORD kVoiceMailParams = 0x482;
const DWORD kVoiceMailType = 0x10004;
const DWORD kVoiceMailCountOffset = 1676;
const DWORD kVoiceMailTeleserviceOffset = 2224;
const DWORD kVoiceMailTeleservice = 3;
const BYTE kMsgTypeVoiceMail = 0;
// Results of the reads the modem does not support.
const HRESULT kGpsLockUnavailable = (HRESULT)0x81000057;
const HRESULT kPrivacyUnsupported = (HRESULT)0x81000a2d;
// Call types of an incoming-call record: a new call, a waiting one, data;
// and the module's call type of a data call.
const DWORD kIncomingNew = 0;
const DWORD kIncomingWaiting = 256;
const DWORD kIncomingData = 5;
const BYTE kModuleDataCallType = 6;

}  // namespace

void EnableSessionNotifications(CRilHandle* pDevice) {
  if (CRadio* pRadio = pDevice->GetRadio()) pRadio->EnableNotifications(TRUE);
}

void CheckWaitingMessages(CRilHandle* pDevice) {
  CRadio* pRadio = pDevice->GetRadio();
  if (!pRadio) return;
  waitingMsgInfo info = {};
  if (pDevice->GetVekOrloDll()->GetWaitingMessage(&info) != 0) {
    KWLOG_W(u"QMI GetWaitingMessage failed!");
    return;
  }
  const DWORD cEntries = info.numInstances < VEK_WAITING_MSG_MAX ? info.numInstances : VEK_WAITING_MSG_MAX;
  for (DWORD i = 0; i < cEntries; ++i) {
    if (info.msgType[i] != kMsgTypeVoiceMail) continue;
    const BYTE bCount = info.msgCount[i];
    if (info.indication[i] == 1 && (bCount == 0 || bCount == 255)) {
      // Messages wait, how many is not known.
      SetRegistryDWORD(HKEY_CURRENT_USER, VMAIL_LINE1_KEY, u"Count", (DWORD)-1);
      SetRegistryDWORD(HKEY_CURRENT_USER, VMAIL_TOTAL_KEY, u"Count", (DWORD)-1);
      continue;
    }
    RILMESSAGE message;
    std::memset(&message, 0, sizeof(message));
    BYTE* pb = reinterpret_cast<BYTE*>(&message);
    WriteLE32(pb, sizeof(RILMESSAGE));
    WriteLE32(pb + 4, kVoiceMailParams);
    WriteLE32(pb + offsetof(RILMESSAGE, dwType), kVoiceMailType);
    WriteLE32(pb + kVoiceMailCountOffset, info.indication[i] == 1 ? bCount : 0);
    WriteLE32(pb + kVoiceMailTeleserviceOffset, kVoiceMailTeleservice);
    pRadio->ReceiveMsg(&message);
  }
}

// ---- CRadio's part of the start-up ----

void CRadio::OnModemReady(DWORD dwReadyState) {
  // The one broadcast of the ready state a start-up reached.
  BroadcastEquipmentState(RIL_PARAM_EQUIPMENTSTATE_ALL, dwReadyState);

  // The first SMS status, as if the modem had sent it.
  VekNotifyVariant record;
  std::memset(&record, 0, sizeof(record));
  record.aNotify = VEK_NOTIFY_SmsStatus;
  BYTE* pb = reinterpret_cast<BYTE*>(&record);
  WriteLE32(pb + 4, kSmsStatusSize);
  WriteLE32(pb + 16, 1);
  UpdateAndBroadcastOnVEKSMSNotification(this, &record);

  // Audio settings the user changed while the modem was away.
  if (m_pRadioCaps && m_pRadioCaps->IsVoiceSupported()) {
    DWORD dwForceUpdate = 0;
    if (GetRegistryDWORD(HKEY_CURRENT_USER, AUDIO_KEY, u"ForceUpdate", &dwForceUpdate) && dwForceUpdate != 0) {
      // The request stays pending until the profiles are in the module.
      if (SUCCEEDED(ProgramAudioParameter())) SetRegistryDWORD(HKEY_CURRENT_USER, AUDIO_KEY, u"ForceUpdate", 0);
    }
  }
}

void CRadio::ReadModuleCalls() {
  arrCallInfo calls = {};
  arrRemotePartyNum numbers = {};
  const ULONG rc = m_VekOrloDll.GetAllCallInfo(&calls, &numbers, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
                                               NULL, NULL, NULL, NULL);
  if (rc != 0) {
    KWLOG_W(u"ReadModuleCalls: the module's calls cannot be read, rc = %d", rc);
    return;
  }
  const BYTE cCalls = calls.numInstances < VEK_MAX_CALLS ? calls.numInstances : VEK_MAX_CALLS;
  const BYTE cNumbers = numbers.numInstances < VEK_MAX_CALLS ? numbers.numInstances : VEK_MAX_CALLS;
  for (BYTE i = 0; i < cCalls; ++i) {
    const callInfoEntry& call = calls.entries[i];
    if (call.callState != VEK_ORLO_CALL_INCOMING && call.callState != VEK_ORLO_CALL_WAITING) continue;
    // As the module reports the call: a call it reports too is taken once.
    VekNotifyVariant record;
    std::memset(&record, 0, sizeof(record));
    record.aNotify = VEK_NOTIFY_CallIncoming;
    record._CallIncoming.dwSize = sizeof(record._CallIncoming);
    record._CallIncoming.dwCallType = call.callState == VEK_ORLO_CALL_INCOMING ? kIncomingNew : kIncomingWaiting;
    if (call.callType == kModuleDataCallType) record._CallIncoming.dwCallType = kIncomingData;
    record._CallIncoming.dwCallId = call.callID;
    for (BYTE j = 0; j < cNumbers; ++j) {
      if (numbers.entries[j].callID != call.callID) continue;
      size_t cch = numbers.entries[j].numLen;
      if (cch > VEK_CALL_NUMBER_SIZE) cch = VEK_CALL_NUMBER_SIZE;
      if (cch > VEK_INCOMING_NUMBER_ROOM - 1) cch = VEK_INCOMING_NUMBER_ROOM - 1;
      std::memcpy(record._CallIncoming.szNumber, numbers.entries[j].remPartyNumber, cch);
      break;
    }
    KWLOG_T(u"ReadModuleCalls: call %d is %s", call.callID,
            call.callState == VEK_ORLO_CALL_INCOMING ? u"incoming" : u"waiting");
    ModemNotifyCallback(&record);
  }
}

void CRadio::ResumeModem(DWORD dwPowerState) {
  if (auto pfn = BRIDGE(this, VekHandleResume)) pfn(dwPowerState);
}

BOOL CRadio::CheckCurrentRUIM() {
  BYTE bCurrent = 0;
  BYTE bNew = 0;
  const ULONG rc = m_VekOrloDll.GetRTREConfig(&bCurrent, &bNew);
  if (rc != 0) {
    KWLOG_W(u"CRadio::CheckCurrentRUIM failed, rcode = %d", rc);
    bCurrent = 0;
  }
  const BOOL fRuim = bCurrent == 1 ? TRUE : FALSE;
  m_fRuim.store(fRuim);
  return fRuim;
}

void CRadio::SetAudioFamily(DWORD dwFamily, DWORD dwMajor, DWORD dwMinor) {
  m_dwAudioFamily.store(dwFamily);
  m_dwAudioMajor.store(dwMajor);
  m_dwAudioMinor.store(dwMinor);
}

DWORD CRadio::GetAudioFamily(DWORD* pdwMajor, DWORD* pdwMinor) const {
  if (pdwMajor) *pdwMajor = m_dwAudioMajor.load();
  if (pdwMinor) *pdwMinor = m_dwAudioMinor.load();
  return m_dwAudioFamily.load();
}

HRESULT CRadio::GetGpsLock() {
  // The modem offers no location lock status: the cached value stays.
  KWLOG_W(u"GetGpsLock: location status not available from the modem");
  return kGpsLockUnavailable;
}

HRESULT CRadio::ReadCurrentPrivacyStatus() {
  KWLOG_W(u"ReadCurrentPrivacyStatus: not supported by the modem");
  return kPrivacyUnsupported;
}

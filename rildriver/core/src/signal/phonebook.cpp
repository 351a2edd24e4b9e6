// The phonebook: the storage location the client chose, its capacity, and
// reading, writing and deleting entries. A read asks the modem for a range of
// records and waits for the modem event that carries them (at most ten).
#include <cstring>
#include <new>

#include <commonkit.h>
#include <ril.h>
#include <veknotifyvariant.h>

#include "byteorder.h"
#include "ioctl_table.h"
#include "radio.h"
#include "response.h"
#include "rildefs.h"
#include "rildrv.h"
#include "rilhandle.h"
#include "signal/signal.h"
#include "util.h"

namespace {

// A record id the modem takes is 16 bits.
const DWORD kLastRecordIndex = 0xFFFF;
// The client's "first free" index.
const DWORD kAnyIndex = 0xFFFFFFFF;
// Text of one written entry: the number in narrow characters, the name in
// 16-bit characters whose byte count fits the modem's one-byte length.
const DWORD kWriteNumberChars = 255;
// 127 characters make 254 bytes, which a BYTE can hold; 128 would make 256 and wrap to 0.
const DWORD kWriteNameChars = 127;

// Storage locations (RIL_PBLOC_*) and the modem's phonebook types.
struct PHONEBOOKTYPEROW {
  DWORD dwLocation;
  WORD wType;
};
// Location 1 has no row and 0 is no row's type, so a result of 0 can stand for "no type".
constexpr PHONEBOOKTYPEROW kPhonebookTypes[] = {
    {2, 2},   // fixed dialling
    {3, 64},  // last dialled
    {4, 4},   // own numbers
    {5, 1},   // the SIM's phonebook
};

void LogUnsupportedType() {
  KWLOG_C(u"CRadio: ReadPhonebookEntries: ERROR: Unsupported phonebook type!");
  KWLOG_C(u"CRadio: ReadPhonebookEntries: ERROR: Unsupported phonebook type!");
}

// Takes the buffer of the waiting read out, with the count of records that
// arrived; from then on no event writes to it.
struct TakenRead {
  // Whoever takes the buffer must free it with delete[].
  RILPHONEBOOKENTRY* pBuffer;
  DWORD cRecords;
};

}  // namespace

// Maps a client location to the modem's type by a linear search, for example 5 to 1 and 3 to 64. A
// location without a row gives 0, which ReadPhonebookEntries refuses.
WORD ConvertPhonebookLocation(DWORD dwLocation) {
  for (const PHONEBOOKTYPEROW& row : kPhonebookTypes) {
    if (row.dwLocation == dwLocation) return row.wType;
  }
  // Only location 1 is logged here; ReadPhonebookEntries logs the other unsupported ones itself.
  if (dwLocation == 1) LogUnsupportedType();
  return 0;
}

// ---- request handlers ----

HRESULT RILDrv_GetPhonebookOptions(DWORD_PTR dwOpenData) { return QueueRequest(86, dwOpenData); }

// Checks the record before queueing it, so a bad one is refused at once in the caller's own
// thread. The fields are read by offset because pbInfo is plain bytes.
HRESULT RILDrv_SetPhonebookOptions(DWORD_PTR dwOpenData, const BYTE* pbInfo) {
  if (!pbInfo) return E_FAIL;
  const DWORD dwParams = ReadLE32(pbInfo + offsetof(RILPHONEBOOKINFO, dwParams));
  const DWORD dwLocation = ReadLE32(pbInfo + offsetof(RILPHONEBOOKINFO, dwStoreLocation));
  // The flag says whether the location field was filled in, so both the flag and a non-zero value
  // are required.
  if (!(dwParams & RIL_PARAM_PB_STORELOCATION) || dwLocation == 0) {
    KWLOG_C(u"RILDrv_SetPhonebookOptions: no storage location (params 0x%x, location %d)", dwParams, dwLocation);
    return E_INVALIDARG;
  }
  return QueueRequest(87, dwOpenData, pbInfo, sizeof(RILPHONEBOOKINFO));
}

// Packs the two indexes into a small record by offset, the same way the executor unpacks them. The
// range itself is checked there, not here.
HRESULT RILDrv_ReadPhonebookEntries(DWORD_PTR dwOpenData, DWORD dwStartIndex, DWORD dwEndIndex) {
  BYTE rgbRequest[sizeof(PHONEBOOKREADREQUEST)];
  WriteLE32(rgbRequest + offsetof(PHONEBOOKREADREQUEST, dwStartIndex), dwStartIndex);
  WriteLE32(rgbRequest + offsetof(PHONEBOOKREADREQUEST, dwEndIndex), dwEndIndex);
  return QueueRequest(88, dwOpenData, rgbRequest, sizeof(rgbRequest));
}

// The size is fixed, so pbEntry must point to a full RILPHONEBOOKENTRY, however little of it is
// filled in.
HRESULT RILDrv_WritePhonebookEntry(DWORD_PTR dwOpenData, const BYTE* pbEntry) {
  if (!pbEntry) return E_FAIL;
  return QueueRequest(89, dwOpenData, pbEntry, sizeof(RILPHONEBOOKENTRY));
}

HRESULT RILDrv_DeletePhonebookEntry(DWORD_PTR dwOpenData, DWORD dwIndex) {
  BYTE rgbRequest[4];
  WriteLE32(rgbRequest, dwIndex);
  return QueueRequest(90, dwOpenData, rgbRequest, sizeof(rgbRequest));
}

// ---- executors ----

HRESULT CRadio::GetPhonebookOptions(CResponse* pRsp, const BYTE* /*pData*/, DWORD /*cbData*/) {
  // Held across the modem call, so the location that is reported is the one that was queried, and
  // m_PhonebookOptions does not change before it has been put into the response.
  CScopedLock lock(&m_csPhonebook);
  BYTE bSession = PHONEBOOK_SESSION_TYPE;
  WORD wType = ConvertPhonebookLocation(m_dwPhonebookLocation);
  WORD wUsed = 0;
  WORD wTotal = 0;
  BYTE bMaxNumber = 0;
  BYTE bMaxName = 0;
  const ULONG rc = m_VekOrloDll.GetPhonebookCapabilities(&bSession, &wType, &wUsed, &wTotal, &bMaxNumber, &bMaxName);
  if (rc != 0) {
    KWLOG_C(u"CRadio::GetPhonebookCapabilities: GetPhonebookCapabilities failed, rcode = %d", rc);
    pRsp->MakeError(E_FAIL);
    return E_FAIL;
  }
  KWLOG_T(u"GetPhonebookCapabilities: session type = %d, type = %d, used = %d, total = %d, max number = %d, "
          u"max name = %d",
          bSession, wType, wUsed, wTotal, bMaxNumber, bMaxName);
  // Only the location and the used and total counts reach the client; the maximum lengths are just
  // logged.
  m_PhonebookOptions.cbSize = sizeof(RILPHONEBOOKINFO);
  m_PhonebookOptions.dwParams = RIL_PARAM_PB_STORELOCATION | RIL_PARAM_PB_USED | RIL_PARAM_PB_TOTAL;
  m_PhonebookOptions.dwStoreLocation = m_dwPhonebookLocation;
  m_PhonebookOptions.dwUsed = wUsed;
  m_PhonebookOptions.dwTotal = wTotal;
  if (!pRsp->SetBlob(&m_PhonebookOptions, sizeof(m_PhonebookOptions))) {
    pRsp->MakeError(E_OUTOFMEMORY);
    return E_OUTOFMEMORY;
  }
  pRsp->MakeOK();
  return S_OK;
}

HRESULT CRadio::SetPhonebookOptions(CResponse* pRsp, const BYTE* pData, DWORD cbData) {
  if (!pData || cbData < sizeof(RILPHONEBOOKINFO)) {
    pRsp->MakeError(E_INVALIDARG);
    return E_INVALIDARG;
  }
  const DWORD dwParams = ReadLE32(pData + offsetof(RILPHONEBOOKINFO, dwParams));
  const DWORD dwLocation = ReadLE32(pData + offsetof(RILPHONEBOOKINFO, dwStoreLocation));
  {
    // The lock covers only the new location. It is released before the broadcast, so m_csPhonebook
    // is not held while the notification goes out.
    CScopedLock lock(&m_csPhonebook);
    if (dwParams & RIL_PARAM_PB_STORELOCATION) m_dwPhonebookLocation = dwLocation;
  }
  m_pcRilh->BroadcastDWORDBlobNotification(RIL_NOTIFY_PHONEBOOKSTORAGECHANGED, dwLocation);
  pRsp->MakeOK();
  return S_OK;
}

// A read spans two parties. This method puts a buffer in place, asks the modem and waits;
// TakePhonebookRecords fills the buffer and sets the event. m_csPhonebook is held to the end, so
// there is one read at a time and one buffer is enough. m_PhonebookReadLock must not be held
// during the wait, or the event side could not deliver and the read would time out.
HRESULT CRadio::ReadPhonebookEntries(CResponse* pRsp, const BYTE* pData, DWORD cbData) {
  if (!pData || cbData < sizeof(PHONEBOOKREADREQUEST)) {
    pRsp->MakeError(E_INVALIDARG);
    return E_INVALIDARG;
  }
  const DWORD dwStart = ReadLE32(pData + offsetof(PHONEBOOKREADREQUEST, dwStartIndex));
  const DWORD dwEnd = ReadLE32(pData + offsetof(PHONEBOOKREADREQUEST, dwEndIndex));
  CScopedLock lock(&m_csPhonebook);
  WORD wType = ConvertPhonebookLocation(m_dwPhonebookLocation);
  if (wType == 0) {
    // ConvertPhonebookLocation has already logged location 1, so it is left out here to avoid
    // logging it again.
    if (m_dwPhonebookLocation != 1) LogUnsupportedType();
    pRsp->MakeError(E_FAIL);
    return E_FAIL;
  }
  // A range that runs backwards, or past the modem's 16-bit record ids.
  if (dwEnd < dwStart || dwEnd > kLastRecordIndex) {
    KWLOG_C(u"CRadio: ReadPhonebookEntries: ERROR: Invalid Index!");
    pRsp->MakeError(RIL_E_INVALIDINDEX);
    return RIL_E_INVALIDINDEX;
  }
  // The size is the number of slots, not the length of the requested range, because one event
  // delivers at most that many records.
  RILPHONEBOOKENTRY* pBuffer = new (std::nothrow) RILPHONEBOOKENTRY[PHONEBOOK_READ_SLOTS];
  if (!pBuffer) {
    KWLOG_C(u"CRadio: ReadPhonebookEntries: ERROR: memory problem!");
    KWLOG_C(u"CRadio: ReadPhonebookEntries: ERROR: memory problem!");
    pRsp->MakeError(E_OUTOFMEMORY);
    return E_OUTOFMEMORY;
  }
  std::memset(pBuffer, 0, sizeof(RILPHONEBOOKENTRY) * PHONEBOOK_READ_SLOTS);
  {
    // The buffer, count and event are made ready together before the request goes out, since the
    // records may arrive before the modem call has returned.
    CSyncLockGuard guard(&m_PhonebookReadLock);
    m_pPhonebookReadBuffer = pBuffer;
    m_cPhonebookRecords = 0;
    ResetEvent(m_hPhonebookReadEvent);
  }
  // Every way out takes the buffer back before it is freed.
  auto takeBack = [this]() {
    // Under the lock an event has either finished filling the buffer or will find NULL, so the
    // caller can free what it gets without a write still in progress.
    CSyncLockGuard guard(&m_PhonebookReadLock);
    TakenRead taken{m_pPhonebookReadBuffer, m_cPhonebookRecords};
    m_pPhonebookReadBuffer = NULL;
    m_cPhonebookRecords = 0;
    ResetEvent(m_hPhonebookReadEvent);
    return taken;
  };

  BYTE bSession = PHONEBOOK_SESSION_TYPE;
  // Both casts keep the value: the range check above ensures that dwStart is at most dwEnd and
  // dwEnd at most 0xFFFF.
  WORD wFirst = (WORD)dwStart;
  WORD wLast = (WORD)dwEnd;
  WORD wAnnounced = 0;
  const ULONG rc = m_VekOrloDll.ReadPhonebookRecords(&bSession, &wType, &wFirst, &wLast, &wAnnounced);
  HRESULT hr = S_OK;
  if (rc != 0) {
    KWLOG_C(u"QMI ReadPhonebookRecords ERROR!!!! sesType=%d, PBtype=%d, index=%d-%d", PHONEBOOK_SESSION_TYPE, wType,
            dwStart, dwEnd);
    delete[] takeBack().pBuffer;
    pRsp->MakeError(E_FAIL);
    return E_FAIL;
  }
  // With no records announced there is nothing to wait for. An empty range is a success without a
  // blob, not an error.
  if (wAnnounced == 0) {
    delete[] takeBack().pBuffer;
    pRsp->MakeOK();
    return S_OK;
  }
  const HANDLE hCancel = m_pcRilh ? m_pcRilh->GetCancelEvent() : NULL;
  // The record event comes first on purpose: if both handles are signalled, the wait returns the
  // lower index and the records that arrived are still delivered.
  const HANDLE rghWait[2] = {m_hPhonebookReadEvent, hCancel};
  // Without a cancel event the count is 1, which keeps the NULL handle out of the wait; a NULL in
  // the array would make the wait fail.
  const DWORD dwWait = WaitForMultipleObjects(hCancel ? 2 : 1, rghWait, FALSE, PHONEBOOK_READ_TIMEOUT_MS);
  // Taken back before the result is looked at, so that on a timeout or a cancel as well no event
  // can write to memory that is about to be freed.
  const TakenRead taken = takeBack();
  // Everything else, including a cancel and a failed wait, takes the other branch and is answered
  // with RIL_E_TIMEDOUT.
  if (dwWait == WAIT_OBJECT_0) {
    KWLOG_T(u"CRadio: ReadPhonebookEntries: Attempting to read records %i to %i from PB 0x%X", dwStart, dwEnd, wType);
    // Sized by the records that arrived, not by the range: a request for 1 to 10 that brings three
    // records answers with three entries.
    const DWORD cbAnswer = taken.cRecords * (DWORD)sizeof(RILPHONEBOOKENTRY);
    if (!pRsp->SetBlob(taken.pBuffer, cbAnswer)) {
      hr = E_OUTOFMEMORY;
      pRsp->MakeError(hr);
    } else {
      pRsp->MakeOK();
    }
  } else {
    // The records did not come in time: a late event finds no buffer and
    // is dropped.
    KWLOG_C(u"Wait Event Timeout");
    hr = RIL_E_TIMEDOUT;
    pRsp->MakeError(hr);
  }
  delete[] taken.pBuffer;
  return hr;
}

// The delivering half of a read: it converts the modem's records straight into the buffer that
// ReadPhonebookEntries put in place, then wakes it.
void CRadio::TakePhonebookRecords(const VekNotifyVariant* pRecord) {
  const VEK_NOTIFY_STRUCT_PhonebookEntry& pb = pRecord->_PhonebookEntry;
  // The read buffer has exactly PHONEBOOK_READ_SLOTS entries, so a larger count from the event is
  // cut to that.
  const DWORD cRecords = pb.dwCount < PHONEBOOK_READ_SLOTS ? pb.dwCount : PHONEBOOK_READ_SLOTS;
  KWLOG_T(u"VEK_NOTIFY_PhonebookEntry received %d records!!!!!", cRecords);
  CSyncLockGuard guard(&m_PhonebookReadLock);
  // This has to be tested under the lock and the lock kept until the last write, otherwise a read
  // that times out could free the buffer during the loop.
  if (!m_pPhonebookReadBuffer) {
    KWLOG_W(u"VEK_NOTIFY_PhonebookEntry: no read waits for these records; they are dropped");
    return;
  }
  for (DWORD i = 0; i < cRecords; ++i) {
    RILPHONEBOOKENTRY& entry = m_pPhonebookReadBuffer[i];
    // Clearing the entry also provides the terminators: the copies below write only characters and
    // stop at least one short of the end.
    std::memset(&entry, 0, sizeof(entry));
    entry.cbSize = sizeof(entry);
    entry.dwParams = RIL_PARAM_PBE_INDEX;
    entry.dwIndex = pb.adwRecordId[i];
    entry.raAddress.cbSize = sizeof(RILADDRESS);
    entry.raAddress.dwParams = 7;
    entry.raAddress.dwType = pb.adwType[i];
    entry.raAddress.dwNumPlan = pb.adwPlan[i];
    // The number: narrow bytes, bounded by the event's field and the address.
    DWORD cchNumber = pb.adwNumberLength[i];
    if (cchNumber > VEK_PB_NOTIFY_TEXT_ROOM) cchNumber = VEK_PB_NOTIFY_TEXT_ROOM;
    // One place is kept for the terminator.
    if (cchNumber > MAXLENGTH_ADDRESS - 1) cchNumber = MAXLENGTH_ADDRESS - 1;
    if (cchNumber) {
      entry.dwParams |= RIL_PARAM_PBE_ADDRESS;
      for (DWORD c = 0; c < cchNumber && pb.aszNumber[i][c]; ++c) {
        // The cast to BYTE prevents sign extension where char is signed: 0xE9 becomes 0x00E9
        // instead of 0xFFE9.
        entry.raAddress.wszAddress[c] = (WCHAR)(BYTE)pb.aszNumber[i][c];
      }
    }
    // The name: 16-bit characters, little-endian, bounded the same way.
    DWORD cbName = pb.adwNameLength[i];
    if (cbName > VEK_PB_NOTIFY_TEXT_ROOM) cbName = VEK_PB_NOTIFY_TEXT_ROOM;
    if (cbName) {
      entry.dwParams |= RIL_PARAM_PBE_TEXT;
      // The length counts bytes, so it is halved, and an odd last byte is dropped: 7 bytes give 3
      // characters.
      const DWORD cchName = cbName / 2 < MAXLENGTH_PHONEBOOKTEXT - 1 ? cbName / 2 : MAXLENGTH_PHONEBOOKTEXT - 1;
      for (DWORD c = 0; c < cchName; ++c) entry.wszText[c] = (WCHAR)ReadLE16(pb.abName[i] + 2 * c);
    }
  }
  // The count is stored before the event is set and under the same lock, so a woken read finds the
  // entries and their count complete.
  m_cPhonebookRecords = cRecords;
  SetEvent(m_hPhonebookReadEvent);
}

void HandleVEK_NOTIFY_PhonebookEntry(CRadio* pRadio, const VekNotifyVariant* pRecord) {
  // The notification kind is checked before TakePhonebookRecords reads the record as a phonebook
  // entry.
  if (!pRadio || !pRecord || pRecord->aNotify != VEK_NOTIFY_PhonebookEntry) return;
  pRadio->TakePhonebookRecords(pRecord);
}

// Checks and converts the client's entry into the modem's form first, and only then takes the lock
// for the modem call. The broadcast is sent only when the modem accepted the record.
HRESULT CRadio::WritePhonebookEntry(CResponse* pRsp, const BYTE* pData, DWORD cbData) {
  if (!pData || cbData < sizeof(RILPHONEBOOKENTRY)) {
    pRsp->MakeError(E_INVALIDARG);
    return E_INVALIDARG;
  }
  RILPHONEBOOKENTRY entry;
  // A local copy gives an aligned structure that can be changed below without touching the request
  // data.
  std::memcpy(&entry, pData, sizeof(entry));
  // The index and the number must both be present; having just one of the two bits is not enough.
  // The name is optional.
  if ((entry.dwParams & (RIL_PARAM_PBE_INDEX | RIL_PARAM_PBE_ADDRESS)) !=
      (RIL_PARAM_PBE_INDEX | RIL_PARAM_PBE_ADDRESS)) {
    pRsp->MakeError(E_INVALIDARG);
    return E_INVALIDARG;
  }
  // kAnyIndex lies above the last record id, so it needs its own exception to pass this check.
  if (entry.dwIndex != kAnyIndex && entry.dwIndex > kLastRecordIndex) {
    KWLOG_C(u"WritePhonebookEntry: index %u is not a record id", entry.dwIndex);
    pRsp->MakeError(RIL_E_INVALIDINDEX);
    return RIL_E_INVALIDINDEX;
  }
  // The client's strings may fill their arrays without a terminator; the conversion and the loop
  // below rely on finding one.
  entry.raAddress.wszAddress[MAXLENGTH_ADDRESS - 1] = 0;
  entry.wszText[MAXLENGTH_PHONEBOOKTEXT - 1] = 0;

  // With at most 255 characters, the length taken by strlen further down fits in one byte.
  char szNumber[kWriteNumberChars + 1] = {};
  KW_TtoA(szNumber, entry.raAddress.wszAddress, kWriteNumberChars);
  BYTE rgbName[2 * kWriteNameChars] = {};
  BYTE bNameLength = 0;
  if (entry.dwParams & RIL_PARAM_PBE_TEXT) {
    for (DWORD c = 0; c < kWriteNameChars && entry.wszText[c]; ++c) {
      WriteLE16(rgbName + 2 * c, entry.wszText[c]);
      // Counts bytes, not characters, and grows with each one: a three-letter name goes through 2
      // and 4 and ends at 6. Without a name it stays 0.
      bNameLength = (BYTE)(2 * (c + 1));
    }
  }
  CScopedLock lock(&m_csPhonebook);
  BYTE bSession = PHONEBOOK_SESSION_TYPE;
  WORD wType = ConvertPhonebookLocation(m_dwPhonebookLocation);
  // The "first free" index is passed to the modem as record id 0. Any other index is known to fit
  // in 16 bits, so the cast does not change it.
  WORD wRecordId = entry.dwIndex == kAnyIndex ? 0 : (WORD)entry.dwIndex;
  BYTE bNumberType = (BYTE)entry.raAddress.dwType;
  BYTE bNumberPlan = (BYTE)entry.raAddress.dwNumPlan;
  BYTE bNumberLength = (BYTE)std::strlen(szNumber);
  const ULONG rc = m_VekOrloDll.WritePhonebookRecord(&bSession, &wType, &wRecordId, &bNumberType, &bNumberPlan,
                                                     &bNumberLength, reinterpret_cast<BYTE*>(szNumber), &bNameLength,
                                                     rgbName);
  if (rc != 0) {
    KWLOG_C(u"WritePhonebookRecord failed, rc = 0x%x", rc);
    pRsp->MakeError(E_FAIL);
    return E_FAIL;
  }
  m_pcRilh->BroadcastDWORDBlobNotification(RIL_NOTIFY_PHONEBOOKENTRYSTORED, entry.dwIndex);
  pRsp->MakeOK();
  return S_OK;
}

// Deletes one record from the phonebook at the location currently chosen; clients are notified
// only after the modem has confirmed it.
HRESULT CRadio::DeletePhonebookEntry(CResponse* pRsp, const BYTE* pData, DWORD cbData) {
  if (!pData || cbData < 4) {
    pRsp->MakeError(E_INVALIDARG);
    return E_INVALIDARG;
  }
  const DWORD dwIndex = ReadLE32(pData);
  // There is no "first free" case here: 0xFFFFFFFF is refused like any other index above 0xFFFF.
  // Without the check, the cast below would turn 0x10005 into 5 and delete the wrong entry.
  if (dwIndex > kLastRecordIndex) {
    KWLOG_C(u"DeletePhonebookEntry: index %u is not a record id", dwIndex);
    pRsp->MakeError(RIL_E_INVALIDINDEX);
    return RIL_E_INVALIDINDEX;
  }
  // Held across the type lookup and the modem call, so a change of location cannot come between
  // them.
  CScopedLock lock(&m_csPhonebook);
  BYTE bSession = PHONEBOOK_SESSION_TYPE;
  WORD wType = ConvertPhonebookLocation(m_dwPhonebookLocation);
  WORD wRecordId = (WORD)dwIndex;
  const ULONG rc = m_VekOrloDll.DeletePhonebookRecord(&bSession, &wType, &wRecordId);
  if (rc != 0) {
    KWLOG_C(u"DeletePhonebookEntry failed, rc = 0x%x", rc);
    pRsp->MakeError(E_FAIL);
    return E_FAIL;
  }
  m_pcRilh->BroadcastDWORDBlobNotification(RIL_NOTIFY_PHONEBOOKENTRYDELETED, dwIndex);
  pRsp->MakeOK();
  return S_OK;
}

// Notifications of the session: decoded into the status record and the
// caches, then re-broadcast to every top-level window as registered messages.
#include "ModemStat.h"

#include <mutex>

namespace modemstat {
namespace {

constexpr DWORD kDebugInfoSize = sizeof(RILMODEMDEBUGINFO);
constexpr DWORD kIotaStatusSize = sizeof(RILIOTASTATUS);
// 4 + 128 * 2 = 260 bytes here, and 4 + 64 * 2 = 132 bytes for the driver's form below.
constexpr DWORD kWapPushSize = 260;        // a value and 128 wide characters
constexpr DWORD kDriverWapPushSize = 132;  // what the driver sends: a value and 64 wide characters
constexpr DWORD kNoCall = 0x00010001u;     // the ring's mark in the non-data call status

// PDSM parameter notifications and the PA word each sets.
struct CPaWord {
  DWORD dwCode;
  int nWord;
};
// Words do not follow the order of the codes: 0x80000035 sets word 2 and 0x80000034 sets word 4.
// Word 3 is missing because the location status notification fills it.
constexpr CPaWord kPaWords[] = {
    {0x80000033u, 1}, {0x80000035u, 2}, {0x80000034u, 4}, {0x80000036u, 5}, {0x80000037u, 6},
};

// Notifications that only post their message (wParam: the value when set).
struct CEventRow {
  DWORD dwCode;
  int nMessage;
  // When set, wParam carries the payload's first word, or zero if the payload is too short to hold
  // one; otherwise it is zero.
  bool bValueInWParam;
};
// 0x80000038 and 0x80000043 are handled in the switch of DecodeNotification instead, because they
// also store data.
constexpr CEventRow kEventRows[] = {
    {0x80000039u, kMsgPdDone, false},     {0x80000040u, kMsgPdEnd, true},
    {0x80000041u, kMsgPdBegin, false},    {0x80000042u, kMsgPdUpdateFailure, false},
    {0x80000044u, kMsgPdDldDone, false},  {0x80000045u, kMsgPdDldEnd, true},
    {0x80000046u, kMsgPdDldBegin, false},
};

// Guards the function and its context as a pair, so a post cannot reach one observer with the
// context of another.
std::mutex g_observerLock;
commonkit::rilcontrol::PostObserver g_pfnObserver = nullptr;
void* g_pObserverContext = nullptr;

// Copies the words of the payload that it holds, at most `count`.
template <size_t N>
void CopyWords(std::array<DWORD, N>* pWords, const BYTE* pbData, DWORD cbData) {
  // Only whole words are copied: 10 bytes fill words 0 and 1, the last two bytes are ignored, and
  // the later words keep their former values.
  for (DWORD i = 0; i < N && (i + 1) * 4 <= cbData; ++i) (*pWords)[i] = ReadLE32(pbData + i * 4);
}

}  // namespace

// Post calls the observer with this lock held, so once this returns the previous observer is no
// longer running. For the same reason an observer must not call this itself: the mutex is not
// recursive.
void ModemStat::SetPostObserver(commonkit::rilcontrol::PostObserver pfn, void* pContext) {
  std::lock_guard<std::mutex> guard(g_observerLock);
  g_pfnObserver = pfn;
  g_pObserverContext = pContext;
}

// Looks the message id up while the caller holds the state lock, under which RegisterMessages
// replaces the ids. Post can then work from the list alone.
void ModemStat::AddPost(std::vector<CPost>* pPosts, int nMessage, WPARAM wParam) {
  pPosts->push_back({nMessage, m_rguMsgIds[nMessage], wParam});
}

void ModemStat::Post(const std::vector<CPost>& posts) {
  for (const CPost& post : posts) {
#if __has_include("winuser.h")
    // Posting does not wait for the receivers; a failed post is not retried.
    if (post.uMsg != 0) PostMessageW(HWND_BROADCAST, post.uMsg, post.wParam, 0);
#endif
    // The observer hears of a post once it is in the receivers' queues.
    std::lock_guard<std::mutex> guard(g_observerLock);
    // The observer is also told of posts whose id is zero, which are not broadcast.
    if (g_pfnObserver != nullptr)
      g_pfnObserver(g_rgszMessageNames[post.nMessage], post.uMsg, post.wParam, 0, g_pObserverContext);
  }
}

void ModemStat::RilNotifyCallback(DWORD dwCode, const void* lpData, DWORD cbData, DWORD_PTR dwParam) {
  auto* pSelf = reinterpret_cast<ModemStat*>(dwParam);
  if (pSelf == nullptr) return;
  // As with results, a null pointer is passed on with length zero.
  pSelf->OnNotify(dwCode, lpData != nullptr ? static_cast<const BYTE*>(lpData) : nullptr,
                  lpData != nullptr ? cbData : 0);
}

// Decoding happens under the state lock and only collects the messages. They go out after the lock
// is released, in the order collected, so neither the broadcast nor the observer runs while the
// state is locked.
void ModemStat::OnNotify(DWORD dwCode, const BYTE* pbData, DWORD cbData) {
  std::vector<CPost> posts;
  {
    CStateLock lock(this);
    DecodeNotification(dwCode, pbData, cbData, &posts);
  }
  Post(posts);
}

// Tries the tech header records first, then the two tables, then the switch; the first match ends
// the search. The caller holds the state lock. Messages are sent even where a short payload left
// the cached value unchanged, unless a case leaves early.
void ModemStat::DecodeNotification(DWORD dwCode, const BYTE* pbData, DWORD cbData, std::vector<CPost>* pPosts) {
  RilStatus& st = m_state.stStatus;
  DWORD dwValue = 0;
  const bool bValue = WordAt(pbData, cbData, 0, &dwValue);

  const int nTechHdr = TechHdrIndex(dwCode);
  // A negative index means that the code is not one of the tech header records.
  if (nTechHdr >= 0) {
    const CTechHdrRecord& record = g_rgTechHdrRecords[nTechHdr];
    if (cbData != record.cbSize)
      KWLOG_W(u"Payload for %s reveal a strange cbData size = %d", record.pszNotifyName, cbData);
    // An empty payload leaves the cached record alone and posts nothing.
    if (pbData == nullptr || cbData == 0) {
      KWLOG_W(u"Invalid  %s Data ", record.pszRecordName);
      return;
    }
    auto& cache = m_state.rgTechHdr[nTechHdr];
    // An odd size is logged but still used: for a 40-byte record, a 24-byte payload replaces the
    // first 24 bytes and leaves the other 16 from before, while a longer one is cut at 40.
    memcpy(cache.data(), pbData, cbData < record.cbSize ? cbData : record.cbSize);
    AddPost(pPosts, kMsgTechHdrNotify, dwCode);
    return;
  }
  for (const CPaWord& row : kPaWords) {
    if (row.dwCode != dwCode) continue;
    if (bValue) m_state.stPaParam.rgdwWords[row.nWord] = dwValue;
    AddPost(pPosts, kMsgPaParam, 0);
    return;
  }
  for (const CEventRow& row : kEventRows) {
    if (row.dwCode != dwCode) continue;
    AddPost(pPosts, row.nMessage, row.bValueInWParam ? dwValue : 0);
    return;
  }

  switch (dwCode) {
    case RIL_NOTIFY_RING:
      st.m_dwOtaspCommit = 0;
      st.m_dwNonDataCallStatus = kNoCall;
      AddPost(pPosts, kMsgStatusChanged, 0);
      break;
    case RIL_NOTIFY_DISCONNECT:
      // Only the upper half of the word counts: 0x00010005 sets the flag to 1, 0x00020005 sets it
      // to 0. Without a payload the flag keeps its value.
      if (bValue) st.m_dwOtaspCommit = (dwValue & 0xFFFF0000u) == 0x00010000u ? 1 : 0;
      st.m_dwCallEvent = RILAPI_CALLEVENT_ENDED;
      break;
    case RIL_NOTIFY_REGSTATUSCHANGED:
      if (bValue) st.m_dwRegStatus = dwValue;
      AddPost(pPosts, kMsgStatusChanged, 0);
      break;
    case RIL_NOTIFY_SYSTEMCHANGED:
      if (bValue) st.m_dwSystemType = dwValue;
      break;
    case RIL_NOTIFY_PRIVACYCHANGED:
      if (bValue) st.m_dwPrivacyMode = dwValue;
      AddPost(pPosts, kMsgStatusChanged, 0);
      break;
    case RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED: {
      DWORD dwMask = 0;
      DWORD dwState = 0;
      // The second word is a mask of what changed. Without bit 0x2 the notification is dropped: a
      // mask of 0x1 stops here, 0x3 goes on.
      if (!WordAt(pbData, cbData, 4, &dwMask) || (dwMask & 0x2u) == 0) break;
      if (WordAt(pbData, cbData, offsetof(RILEQUIPMENTSTATE, dwEqState), &dwState)) {
        // Uses the same numbering as the answer to the equipment state query, so readers of
        // m_dwPowerState need not know which of the two set it.
        if (dwState == RIL_EQSTATE_UNKNOWN) st.m_dwPowerState = 0;
        else if (dwState == RIL_EQSTATE_MINIMUM) st.m_dwPowerState = 2;
        else if (dwState == RIL_EQSTATE_FULL) st.m_dwPowerState = 1;
        else if (dwState == RIL_EQSTATE_DISABLETX) st.m_dwPowerState = 3;
      }
      AddPost(pPosts, kMsgStatusChanged, 0);
      break;
    }
    // The open and the requests wait on the same event. Signalling it during a request would wake
    // the caller with m_bPending still set, which it would report as a time-out.
    case RIL_NOTIFY_RADIOPRESENCECHANGED:
      // Ends the open's wait; a request's wait is not touched.
      if (bValue && dwValue == RIL_RADIOPRESENCE_PRESENT && !m_bPending) SetEvent(m_hResultEvent);
      break;
    case RIL_NOTIFY_MODEM_DBG_INFO: {
      if (cbData != kDebugInfoSize)
        KWLOG_W(u"Payload for RIL_NOTIFY_MODEM_DBG_INFO reveal a strange cbData size = %d", cbData);
      if (pbData == nullptr || cbData == 0) {
        KWLOG_W(u"Invalid  RILMODEMDEBUGINFO Data ");
        break;
      }
      RILMODEMDEBUGINFO& info = m_state.stDebugInfo;
      if (cbData >= 4) info.dwField0 = ReadLE32(pbData);
      // The 16-bit fields lie at offsets 4, 6 and 8 and need 6, 8 and 10 bytes. A payload of 8
      // bytes therefore sets the first two and leaves the third as it was.
      for (int i = 0; i < 3; ++i)
        if (cbData >= 6u + 2u * i) info.rgwField4[i] = ReadLE16(pbData + 4 + 2 * i);
      AddPost(pPosts, kMsgDbgNotify, 0);
      break;
    }
    case RIL_NOTIFY_MIN_ACTIVE_STATE:
      KWLOG_T(u"RIL_NOTIFY_MIN_ACTIVE_STATE");
      break;
    case RIL_NOTIFY_PACKETDATASTATUS_ADV:
      if (bValue) st.m_dwPacketDataStatus = dwValue;
      break;
    case RIL_NOTIFY_DEVSPC_CARRIER_CHANGED:
      KWLOG_T(u"Carrier Index Chnaged");
      break;
    case RIL_NOTIFY_DEVSPC_CALL_LIST:
      // Posted only on a real change, so repeated identical empty lists stay silent.
      if (ApplyCallList(pbData, cbData)) AddPost(pPosts, kMsgStatusChanged, 0);
      break;
    case RIL_NOTIFY_DEVSPC_TECHHDR26:
      // The payload is not stored; receivers learn only the code, through wParam.
      AddPost(pPosts, kMsgTechHdrNotify, dwCode);
      break;
    case RIL_NOTIFY_IOTA_STATUS:
      KWLOG_T(u"RilNotifyCallback() RIL_NOTIFY_IOTA_STATUS received");
      if (cbData != kIotaStatusSize) KWLOG_W(u"Payload for RIL_NOTIFY_IOTA_STATUS ");
      if (pbData == nullptr || cbData == 0) {
        KWLOG_W(u"Invalid  RILIOTASTATUS Data ");
        break;
      }
      memcpy(&m_state.stIotaStatus, pbData, cbData < kIotaStatusSize ? cbData : kIotaStatusSize);
      AddPost(pPosts, kMsgIotaStatusChanged, dwCode);
      break;
    case RIL_NOTIFY_IOTA_WAPPUSH:
      // Both the record's size and the driver's shorter one are expected.
      if (cbData != kWapPushSize && cbData != kDriverWapPushSize)
        KWLOG_W(u"Payload for RIL_NOTIFY_IOTA_WAPPUSH reveal a strange cbData size = %d", cbData);
      if (pbData == nullptr || cbData == 0) break;
      // The push itself is not cached here; the message only announces that one arrived.
      AddPost(pPosts, kMsgIotaWapUri, dwCode);
      break;
    case 0x80000038u:  // position data
      CopyWords(&m_state.rgdwPdData, pbData, cbData);
      AddPost(pPosts, kMsgPdData, 0);
      break;
    case 0x80000043u:  // download data
      CopyWords(&m_state.rgdwDldData, pbData, cbData);
      AddPost(pPosts, kMsgPdDldData, 0);
      break;
    case RIL_NOTIFY_DEVSPC_CALL_BYTE_COUNTER: {
      DWORD* const rgdw[] = {&m_state.stByteCounter.dwSize, &m_state.stByteCounter.dwWord1,
                             &m_state.stByteCounter.dwBytesReceived, &m_state.stByteCounter.dwBytesSent};
      // Each word is asked for separately, so a short payload still delivers those it holds: 8
      // bytes cover the size and the first word.
      for (DWORD i = 0; i < 4; ++i) WordAt(pbData, cbData, i * 4, rgdw[i]);
      AddPost(pPosts, kMsgCallByteCtr, 0);
      break;
    }
    case RIL_NOTIFY_DEVSPC_EVDO_NETWORKTYPE:
      if (bValue) st.m_dwEVDONetworkType = dwValue;
      break;
    case RIL_NOTIFY_DEVSPC_LOCATION_STATUS:
      // The location status is kept both in the status record and in the PA parameters, so the two
      // are updated together and both messages follow.
      if (bValue) {
        st.m_dwLocationStatus = dwValue;
        m_state.stPaParam.rgdwWords[3] = dwValue;
      }
      AddPost(pPosts, kMsgStatusChanged, 0);
      AddPost(pPosts, kMsgPaParam, 0);
      break;
    case RIL_NOTIFY_DEVSPC_ROAM_STATUS:
      if (bValue) st.m_dwRoamStatus = dwValue;
      AddPost(pPosts, kMsgStatusChanged, 0);
      break;
    default:
      // Every other code, the driver's power-save bits (0x80000048) among
      // them, is not ours to keep.
      break;
  }
}

}  // namespace modemstat

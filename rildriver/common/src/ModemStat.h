// ModemStat: the per-program client object of the RIL client C API. It holds
// the program's RIL proxy session, runs one request at a time through the
// synchronous frame (issue, wait for the answer, convert the outcome), keeps
// the radio status record and the notification caches, and re-broadcasts the
// driver's notifications as registered window messages.
//
// Locks, outermost first:
//   m_apiLock  the program's API lock (re-entrant), held by every exported
//              call for its whole duration, waits included;
//   m_csState  guards the pending request, the answer, the error state, the
//              status record, the caches and the message ids. It is held
//              across the proxy call that issues a request, so that the
//              request's command id is recorded before its answer can be
//              looked at; the proxy's request calls never wait for its
//              delivery thread. Nothing else is taken while it is held, and
//              RIL_Deinitialize is never called with it held.
// The proxy's callbacks run on its delivery thread and take m_csState only.
#pragma once

#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include <windows.h>

#include "commonkit.h"
#include "kw_ril_control.h"
#include "ril.h"

namespace modemstat {

// A program has ended: its object goes, with the session it may still hold
// (an open attempt under way is waited for and its session closed).
void DropProcessClient(DWORD dwProcessId);

// Registered messages, in registration order.
enum EMessage : int {
  kMsgStatusChanged,
  kMsgDbgNotify,
  kMsgTechHdrNotify,
  kMsgIotaStatusChanged,
  kMsgIotaWapUri,
  kMsgPdData,
  kMsgPdDone,
  kMsgPdEnd,
  kMsgPdBegin,
  kMsgPdUpdateFailure,
  kMsgPdDldData,
  kMsgPdDldDone,
  kMsgPdDldEnd,
  kMsgPdDldBegin,
  kMsgPaParam,
  kMsgCallByteCtr,
  kMsgCount
};
static_assert(kMsgCount == RIL_MSG_COUNT, "one id per registered message");

// Names of the registered messages, by EMessage.
extern const LPCWSTR g_rgszMessageNames[kMsgCount];

// The EV-DO records kept whole, by notification code.
struct CTechHdrRecord {
  DWORD dwCode;
  DWORD cbSize;
  LPCWSTR pszNotifyName;  // "RIL_NOTIFY_DEVSPC_TECHHDRSECTOR"
  LPCWSTR pszRecordName;  // "RILTECHHDRSECTOR"
};
inline constexpr int kTechHdrRecords = 10;
extern const CTechHdrRecord g_rgTechHdrRecords[kTechHdrRecords];
// The index of a record code in g_rgTechHdrRecords, or -1.
int TechHdrIndex(DWORD dwCode);

// What the notifications and answers leave behind, guarded by m_csState.
struct CClientState {
  RilStatus stStatus;
  std::array<std::array<BYTE, 48>, kTechHdrRecords> rgTechHdr;
  RILIOTASTATUS stIotaStatus;
  RILMODEMDEBUGINFO stDebugInfo;
  PDSMPAPARAM stPaParam;
  std::array<DWORD, RIL_PD_DATA_WORDS> rgdwPdData;
  std::array<DWORD, RIL_PD_DLD_DATA_WORDS> rgdwDldData;
  RILBYTECOUNTER stByteCounter;
  // The types of the two legs of a combined call, so that the one left
  // standing is known when the other ends.
  DWORD dwDataLegType;
  DWORD dwOtherLegType;

  // Values at library load.
  void Initialise();
};

// One request of the synchronous frame.
struct CRilRequest {
  DWORD dwIoctl = 0;   // the IOCTL the proxy issues for it
  DWORD dwDsCid = 0;   // device-specific command id (0 for a plain request)
  DWORD dwNvItem = 0;  // NV item and extra index (named in the error log)
  DWORD dwNvExtra = 0;
  DWORD dwFactor = 1;  // of the 8000 ms wait
  bool bCheckSession = true;
};

using RilIssueFn = std::function<HRESULT(HRIL)>;

// The process-wide API lock: a critical section in a small lock object.
class CApiLock {
 public:
  CApiLock() { InitializeCriticalSection(&m_cs); }
  virtual ~CApiLock() { DeleteCriticalSection(&m_cs); }
  CApiLock(const CApiLock&) = delete;
  CApiLock& operator=(const CApiLock&) = delete;
  void Enter() { EnterCriticalSection(&m_cs); }
  void Leave() { LeaveCriticalSection(&m_cs); }

 private:
  CRITICAL_SECTION m_cs;
};

class ModemStat {
 public:
  ModemStat();
  virtual ~ModemStat();
  ModemStat(const ModemStat&) = delete;
  ModemStat& operator=(const ModemStat&) = delete;

  // The calling program's object (made on its first use, kept until the program ends).
  static ModemStat& Current();
  // Every program's object, for the host control.
  static std::vector<std::shared_ptr<ModemStat>> All();

  void LockApi() { m_apiLock.Enter(); }
  void UnlockApi() { m_apiLock.Leave(); }

  // ---- session (API lock held) ----
  void EnsureOpen();
  BOOL Open();
  BOOL Close();
  bool HasSession() const { return m_hRil != nullptr; }
  // EnsureOpen and a cleared status; FALSE with -9998 when no session is held.
  BOOL BeginCall(RilApiStatus* pStatus);
  // BeginCall, then FALSE with "RIL response container params invalid" when
  // the caller's output containers are not usable.
  BOOL BeginCall(RilApiStatus* pStatus, bool fContainersValid);
  // Back to the state at library load: the session closed, an open still in
  // progress waited for, status, caches and ids as new.
  void ResetForHost();

  // ---- the synchronous frame (API lock held) ----
  BOOL Request(const CRilRequest& request, const RilIssueFn& issue, std::vector<BYTE>* pAnswer,
               RilApiStatus* pStatus);
  // RIL_DevSpecific with the given request bytes.
  BOOL DevSpecific(const CRilRequest& request, const std::vector<BYTE>& bytes, std::vector<BYTE>* pAnswer,
                   RilApiStatus* pStatus);
  // The bare form: the answer is kept (query) or dropped (command).
  BOOL DevSpecificQuery(DWORD dwCid, std::vector<BYTE>* pAnswer, RilApiStatus* pStatus);
  BOOL DevSpecificCommand(DWORD dwCid, RilApiStatus* pStatus);
  // The status of the last request: TRUE and {0, ""}, or its error (logged).
  BOOL ConvertRilError(RilApiStatus* pStatus);

  // Internal requests of the open.
  BOOL ModGetEquipmentState(RilApiStatus* pStatus);
  BOOL ModGetRegistrationStatus(RilApiStatus* pStatus);
  BOOL ModGetCallList(RilApiStatus* pStatus);
  BOOL ModGetCurrentSystemType(RilApiStatus* pStatus);
  BOOL ModGetPacketDataStatus(RilApiStatus* pStatus);

  // ---- the proxy's callbacks ----
  static void RilResultCallback(DWORD dwCode, HRESULT hrCmdID, const void* lpData, DWORD cbData, DWORD_PTR dwParam);
  static void RilNotifyCallback(DWORD dwCode, const void* lpData, DWORD cbData, DWORD_PTR dwParam);

  // The call-state machine (m_csState held): 0 no call event, 1 a call
  // began, 2 a call ended; *pbChanged is set when something changed.
  int UpdateCallTypeAndStatus(DWORD dwType, DWORD dwStatus, DWORD dwCalls, BOOL* pbChanged);
  // A call list of dwCalls records of RILCALLINFO size (m_csState held).
  BOOL ApplyCallList(const BYTE* pbData, DWORD cbData);

  // Runs fn on the status record and caches under m_csState.
  template <typename F>
  auto WithState(F&& fn) {
    CStateLock lock(this);
    return fn(m_state);
  }

  int CarrierIndex() const { return m_nCarrierIndex; }
  void SetCarrierIndex(int nIndex) { m_nCarrierIndex = nIndex; }

  // ---- host control ----
  static void SetPostObserver(commonkit::rilcontrol::PostObserver pfn, void* pContext);

 private:
  class CStateLock {
   public:
    explicit CStateLock(ModemStat* pOwner) : m_pOwner(pOwner) { EnterCriticalSection(&pOwner->m_csState); }
    ~CStateLock() { LeaveCriticalSection(&m_pOwner->m_csState); }
    CStateLock(const CStateLock&) = delete;
    CStateLock& operator=(const CStateLock&) = delete;

   private:
    ModemStat* m_pOwner;
  };

  // One message to post once m_csState is released.
  struct CPost {
    int nMessage;
    UINT uMsg;
    WPARAM wParam;
  };

  // A RIL_Initialize running on a thread of its own.
  struct COpenAttempt {
    HANDLE hThread = nullptr;
    HRIL hRil = nullptr;
    HRESULT hr = E_FAIL;
    ModemStat* pOwner = nullptr;
  };
  static DWORD RilInitializeThread(LPVOID pParam);
  // Takes the result of the finished attempt; TRUE when it opened a session.
  BOOL AdoptAttempt();

  void RegisterMessages();
  void PrepareRequest(const CRilRequest& request);  // m_csState held
  void WaitForRilResult(DWORD dwFactor);
  void CollectRilResult(std::vector<BYTE>* pAnswer);
  void SignalResult();  // m_csState held

  void OnResult(DWORD dwCode, HRESULT hrCmdID, const BYTE* pbData, DWORD cbData);
  void StoreAnswer(const BYTE* pbData, DWORD cbData);  // m_csState held
  void OnNotify(DWORD dwCode, const BYTE* pbData, DWORD cbData);
  void DecodeNotification(DWORD dwCode, const BYTE* pbData, DWORD cbData, std::vector<CPost>* pPosts);
  void AddPost(std::vector<CPost>* pPosts, int nMessage, WPARAM wParam);  // m_csState held
  static void Post(const std::vector<CPost>& posts);

  CApiLock m_apiLock;
  CRITICAL_SECTION m_csState;

  // Session (written under the API lock).
  BOOL m_bOpen = FALSE;
  HRIL m_hRil = nullptr;
  int m_nCarrierIndex = -1;
  const DWORD m_dwTimeoutUnit = RILAPI_WAIT_UNIT_MS;
  COpenAttempt* m_pOpenAttempt = nullptr;  // an open still in progress

  // Guarded by m_csState.
  CClientState m_state;
  bool m_bPending = false;  // a request waits for its answer
  HRESULT m_hrCmdId = static_cast<HRESULT>(0x80004005);
  CRilRequest m_request;
  std::vector<BYTE> m_answer;
  LONG m_lErrorId = 0;
  WCHAR m_szErrorText[RILAPI_STATUS_TEXT_CHARS] = {};
  std::array<UINT, kMsgCount> m_rguMsgIds = {};

  HANDLE m_hResultEvent = nullptr;  // manual reset
};

// Holds the calling program's API lock for one exported call. A NULL status
// pointer is replaced by a scratch record, so every path can fill it.
class CApiCall {
 public:
  explicit CApiCall(RilApiStatus* pStatus);
  ~CApiCall();
  CApiCall(const CApiCall&) = delete;
  CApiCall& operator=(const CApiCall&) = delete;
  ModemStat& Client() { return m_client; }
  RilApiStatus* Status() { return m_pStatus; }

 private:
  ModemStat& m_client;
  RilApiStatus m_scratch;
  RilApiStatus* m_pStatus;
};

// ---- helpers shared by the sources ----

inline constexpr WCHAR kTextNotInitialized[] = u"Ril driver is not initialized";
inline constexpr WCHAR kTextNotPrepared[] = u"could not prepare for data";
inline constexpr WCHAR kTextBadContainer[] = u"RIL response container params invalid";
inline constexpr WCHAR kTextTimeout[] = u"ERR_RIL_API_TIMEOUT";
inline constexpr WCHAR kTextApiFailure[] = u"ERR_RIL_API_FAILURE";
inline constexpr WCHAR kTextNoMemory[] = u"Fail to allocate memory for *tCharArrayOutP";

void SetStatus(RilApiStatus* pStatus, LONG lCode, LPCWSTR pszText);
inline void ClearStatus(RilApiStatus* pStatus) { SetStatus(pStatus, 0, u""); }

// Little-endian words of a byte buffer.
inline DWORD ReadLE32(const BYTE* p) {
  return static_cast<DWORD>(p[0]) | static_cast<DWORD>(p[1]) << 8 | static_cast<DWORD>(p[2]) << 16 |
         static_cast<DWORD>(p[3]) << 24;
}
inline WORD ReadLE16(const BYTE* p) { return static_cast<WORD>(p[0] | p[1] << 8); }
inline void WriteLE32(BYTE* p, DWORD value) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<BYTE>(value >> (8 * i));
}
inline void WriteLE16(BYTE* p, WORD value) {
  p[0] = static_cast<BYTE>(value);
  p[1] = static_cast<BYTE>(value >> 8);
}
// The 32-bit word at byte `at`, when the buffer holds it.
inline bool WordAt(const BYTE* pb, DWORD cb, DWORD at, DWORD* pdw) {
  if (pb == nullptr || at > cb || cb - at < 4) return false;
  *pdw = ReadLE32(pb + at);
  return true;
}
inline bool WordAt(const std::vector<BYTE>& bytes, DWORD at, DWORD* pdw) {
  return WordAt(bytes.data(), static_cast<DWORD>(bytes.size()), at, pdw);
}
// Copies at most cbTo bytes of the answer into the caller's record.
inline void CopyAnswer(void* pTo, size_t cbTo, const std::vector<BYTE>& answer) {
  const size_t cb = answer.size() < cbTo ? answer.size() : cbTo;
  if (cb != 0) memcpy(pTo, answer.data(), cb);
}

// The wide text of cch characters as narrow text (at most cchMax), in a
// buffer of its own; NULL text gives an empty one.
std::vector<char> NarrowText(LPCWSTR pszText, DWORD cchMax);

// Overwrites a copy of a code or password once it has been sent.
inline void WipeBytes(void* p, size_t cb) {
  volatile BYTE* pb = static_cast<volatile BYTE*>(p);
  for (size_t i = 0; i < cb; ++i) pb[i] = 0;
}

// Calls the dialog helpers' wait and arrow cursors when they are present.
void ShowWaitCursor();
void ShowNormalCursor();

}  // namespace modemstat

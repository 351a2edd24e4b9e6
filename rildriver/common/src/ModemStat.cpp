// The client object of the RIL client C API: one per program, made on the
// program's first call and kept until the program ends.
#include "ModemStat.h"

#include <map>
#include <memory>
#include <mutex>

namespace modemstat {
namespace {

// The programs' objects, each until its program ends. The table is never
// destroyed: a session's delivery thread may still run its callbacks while
// the host process ends.
struct CClientTable {
  std::mutex lock;  // innermost: nothing is called while it is held but the constructor
  // Keyed by process id. Shared ownership lets an object handed out by All() outlive the removal
  // of its entry.
  std::map<DWORD, std::shared_ptr<ModemStat>> clients;
};

CClientTable& Table() {
  static CClientTable* table = new CClientTable;
  return *table;
}


}  // namespace

// The order must follow EMessage, which indexes this array. A missing name would still compile and
// leave a null pointer at the end.
const LPCWSTR g_rgszMessageNames[kMsgCount] = {
    RIL_MSG_STATUS_CHANGED,       RIL_MSG_DBG_NOTIFY,         RIL_MSG_TECHHDR_NOTIFY,   RIL_MSG_IOTA_STATUS_CHANGED,
    RIL_MSG_IOTA_WAP_URI,         RIL_MSG_PDSM_PD_DATA,       RIL_MSG_PDSM_PD_DONE,     RIL_MSG_PDSM_PD_END,
    RIL_MSG_PDSM_PD_BEGIN,        RIL_MSG_PDSM_PD_UPDATE_FAILURE, RIL_MSG_PDSM_PD_DLD_DATA, RIL_MSG_PDSM_PD_DLD_DONE,
    RIL_MSG_PDSM_PD_DLD_END,      RIL_MSG_PDSM_PD_DLD_BEGIN,  RIL_MSG_PDSM_PA_PARAM,    RIL_MSG_CALL_BYTE_CTR,
};

// CClientState::rgTechHdr gives each record 48 bytes, which the session record fills exactly, so a
// larger cbSize needs a wider array.
const CTechHdrRecord g_rgTechHdrRecords[kTechHdrRecords] = {
    {RIL_NOTIFY_DEVSPC_TECHHDRSECTOR, 28, u"RIL_NOTIFY_DEVSPC_TECHHDRSECTOR", u"RILTECHHDRSECTOR"},
    {RIL_NOTIFY_DEVSPC_TECHHDRSTATS, 20, u"RIL_NOTIFY_DEVSPC_TECHHDRSTATS", u"RILTECHHDRSTATS"},
    {RIL_NOTIFY_DEVSPC_TECHHDRSESSION, 48, u"RIL_NOTIFY_DEVSPC_TECHHDRSESSION", u"RILTECHHDRSESSION"},
    {RIL_NOTIFY_DEVSPC_TECHHDRCHANNEL, 8, u"RIL_NOTIFY_DEVSPC_TECHHDRCHANNEL", u"RILTECHHDRCHANNEL"},
    {RIL_NOTIFY_DEVSPC_TECHHDRSTATE, 8, u"RIL_NOTIFY_DEVSPC_TECHHDRSTATE", u"RILTECHHDRSTATE"},
    {RIL_NOTIFY_DEVSPC_TECHHDRPREV, 8, u"RIL_NOTIFY_DEVSPC_TECHHDRPREV", u"RILTECHHDRPREV"},
    {RIL_NOTIFY_DEVSPC_TECHHDRANAUTH, 8, u"RIL_NOTIFY_DEVSPC_TECHHDRANAUTH", u"RILTECHHDRANAUTH"},
    {RIL_NOTIFY_DEVSPC_TECHHDRDRCVAL, 8, u"RIL_NOTIFY_DEVSPC_TECHHDRDRCVAL", u"RILTECHHDRDRCVAL"},
    {RIL_NOTIFY_DEVSPC_TECHHDRDRCCOVER, 8, u"RIL_NOTIFY_DEVSPC_TECHHDRDRCCOVER", u"RILTECHHDRDRCCOVER"},
    {RIL_NOTIFY_DEVSPC_TECHHDRRRI, 8, u"RIL_NOTIFY_DEVSPC_TECHHDRRRI", u"RILTECHHDRRRI"},
};

int TechHdrIndex(DWORD dwCode) {
  for (int i = 0; i < kTechHdrRecords; ++i)
    if (g_rgTechHdrRecords[i].dwCode == dwCode) return i;
  return -1;
}

// Sets every field, because ResetForHost reuses the object: a field added to CClientState but not
// here would keep its old value. It takes no lock itself; ResetForHost holds m_csState around it.
void CClientState::Initialise() {
  stStatus = {};
  stStatus.m_dwPrivacyMode = 1;
  stStatus.m_dwPowerState = 2;
  stStatus.m_dwRoamingMode = 1;
  stStatus.m_dwRegStatus = 1;
  for (auto& record : rgTechHdr) record.fill(0);
  stIotaStatus = {};
  stDebugInfo = {};
  stDebugInfo.dwPilotCount = 1;
  stDebugInfo.dwFingerCount = 1;
  stPaParam = {};
  rgdwPdData.fill(0);
  rgdwDldData.fill(0);
  stByteCounter = {};
  dwDataLegType = 0;
  dwOtherLegType = 0;
}

// Current() runs this with the table lock held, so nothing here may call Current() or All():
// std::mutex is not re-entrant.
ModemStat::ModemStat() {
  InitializeCriticalSection(&m_csState);
  m_state.Initialise();
  m_hResultEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  m_nCarrierIndex = static_cast<int>(GetCarrierIndex());
}

// The critical section goes last, since Close and callbacks that arrive during it may still take
// it.
ModemStat::~ModemStat() {
  if (m_bOpen) Close();
  if (m_hResultEvent != nullptr) CloseHandle(m_hResultEvent);
  DeleteCriticalSection(&m_csState);
}

ModemStat& ModemStat::Current() {
  CClientTable& table = Table();
  const DWORD dwProcessId = GetCurrentProcessId();
  // Held over both lookup and insertion, so two first calls from one program cannot make two
  // objects.
  std::lock_guard<std::mutex> guard(table.lock);
  auto it = table.clients.find(dwProcessId);
  if (it == table.clients.end()) it = table.clients.emplace(dwProcessId, std::make_shared<ModemStat>()).first;
  return *it->second;
}

void DropProcessClient(DWORD dwProcessId) {
  std::shared_ptr<ModemStat> pEnded;
  {
    CClientTable& table = Table();
    std::lock_guard<std::mutex> guard(table.lock);
    auto it = table.clients.find(dwProcessId);
    if (it == table.clients.end()) return;
    // Ownership moves out under the lock, but the reset runs after its release: it can wait
    // without limit for an open attempt, and would otherwise block every program's Current().
    pEnded = std::move(it->second);
    table.clients.erase(it);
  }
  pEnded->ResetForHost();
}

// Returns a snapshot whose pointers keep the objects alive while the caller works on them without
// the table lock.
std::vector<std::shared_ptr<ModemStat>> ModemStat::All() {
  CClientTable& table = Table();
  std::lock_guard<std::mutex> guard(table.lock);
  std::vector<std::shared_ptr<ModemStat>> all;
  for (auto& entry : table.clients) all.push_back(entry.second);
  return all;
}

void ModemStat::ResetForHost() {
  LockApi();
  // A finished attempt may have produced a session, so it is adopted first for Close to end it.
  if (m_pOpenAttempt != nullptr) {
    WaitForSingleObject(m_pOpenAttempt->hThread, INFINITE);
    AdoptAttempt();
  }
  Close();
  m_bOpen = FALSE;
  m_nCarrierIndex = static_cast<int>(GetCarrierIndex());
  {
    // Taken only after Close, because the session must not be closed with m_csState held.
    CStateLock lock(this);
    m_state.Initialise();
    m_bPending = false;
    m_hrCmdId = static_cast<HRESULT>(0x80004005);
    m_request = CRilRequest();
    m_answer.clear();
    m_lErrorId = 0;
    m_szErrorText[0] = 0;
    m_rguMsgIds.fill(0);
    // A manual-reset event stays signalled, so a leftover signal would end the next request's wait
    // at once.
    ResetEvent(m_hResultEvent);
  }
  UnlockApi();
}

// The lock is re-entrant, so a nested call on the same thread passes, while other threads of the
// program wait here until the destructor runs.
CApiCall::CApiCall(RilApiStatus* pStatus)
    : m_client(ModemStat::Current()), m_scratch(), m_pStatus(pStatus != nullptr ? pStatus : &m_scratch) {
  m_client.LockApi();
}

CApiCall::~CApiCall() { m_client.UnlockApi(); }

void SetStatus(RilApiStatus* pStatus, LONG lCode, LPCWSTR pszText) {
  if (pStatus == nullptr) return;
  pStatus->code = lCode;
  // Text too long for the record is cut and still terminated.
  StringCchCopyW(pStatus->text, RILAPI_STATUS_TEXT_CHARS, pszText != nullptr ? pszText : u"");
}

// With cchMax 3, "12345" gives a 4-byte buffer holding "123" and a zero. At most cchMax characters
// are examined, so text of that length needs no terminator.
std::vector<char> NarrowText(LPCWSTR pszText, DWORD cchMax) {
  const DWORD cch = pszText != nullptr ? static_cast<DWORD>(wcsnlen(pszText, cchMax)) : 0;
  std::vector<char> text(cch + 1, 0);
  if (cch != 0) KW_TtoA(text.data(), pszText, cch);
  text[cch] = 0;
  return text;
}

}  // namespace modemstat

// The dialog helpers of the library, when they are built in.
COMMONKIT_API void SetWaitCursor() __attribute__((weak));
COMMONKIT_API void SetNormalCursor() __attribute__((weak));

namespace modemstat {

// An undefined weak function has a null address, so the address is tested before the call.
void ShowWaitCursor() {
  if (&::SetWaitCursor != nullptr) ::SetWaitCursor();
}

void ShowNormalCursor() {
  if (&::SetNormalCursor != nullptr) ::SetNormalCursor();
}

}  // namespace modemstat

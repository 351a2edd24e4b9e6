// CVekOrloDll: construction, copies, binding to OrloApi and release.
#include "commonkit.h"
#include "orlomembers.h"
#include "vekorlodll.h"

namespace {

// Objects that are bound now (copies included). The static registration
// pointers are emptied when the last one is cleaned up, so that cleaning up a
// copy never takes them from an object that still uses them.
LONG g_lBoundObjects = 0;

// This thread's innermost call through any object (CCallScope), so that an
// object being released sees a call of the releasing thread itself.
thread_local CVekOrloDll::CCallScope* t_pInnermostCall = nullptr;

template <typename Fn>
Fn LookUp(HMODULE hDll, OrloFn fn) {
  return reinterpret_cast<Fn>(GetProcAddressW(hDll, OrloApiProcNames[OrloProcIndex(fn)]));
}

}  // namespace

const LPCWSTR OrloApiProcNames[1 + static_cast<unsigned>(OrloFn::Count)] = {
    u"OrloApi.dll",
#define VEK_NAME_BOUND_(Orlo, Member, Params) u"" #Orlo,
#define VEK_NAME_REG_(Method, Orlo, Member, Params, Log) u"" #Orlo,
    ORLO_BOUND_FUNCTIONS(VEK_NAME_BOUND_) ORLO_REGISTRATION_FUNCTIONS(VEK_NAME_REG_)
#undef VEK_NAME_BOUND_
#undef VEK_NAME_REG_
};

#define VEK_DEFINE_STATIC_POINTER_(Method, Orlo, Member, Params, Log) ULONG(*CVekOrloDll::Member) Params = nullptr;
ORLO_REGISTRATION_FUNCTIONS(VEK_DEFINE_STATIC_POINTER_)
#undef VEK_DEFINE_STATIC_POINTER_

CVekOrloDll::CVekOrloDll() : m_hOrloDll(nullptr), m_fInitialized(false), m_dwVersion(0), m_fHoldsReference(false) {
  ClearMembers();
  Cleanup();
}

CVekOrloDll::CVekOrloDll(const CVekOrloDll& other) : CVekOrloDll() { *this = other; }

CVekOrloDll::~CVekOrloDll() {
  Cleanup();
  if (HANDLE hEnded = m_hCallsEnded.exchange(nullptr)) CloseHandle(hEnded);
}

CVekOrloDll::CCallScope::CCallScope(CVekOrloDll* pDll)
    : m_pDll(pDll), m_fAdmitted(pDll->EnterCall()), m_pOuter(t_pInnermostCall) {
  t_pInnermostCall = this;
}

CVekOrloDll::CCallScope::~CCallScope() {
  t_pInnermostCall = m_pOuter;
  if (m_fAdmitted) m_pDll->LeaveCall();
}

bool CVekOrloDll::EnterCall() {
  m_lCallsInFlight.fetch_add(1);
  if (m_fAdmitting.load()) return true;
  LeaveCall();
  return false;
}

void CVekOrloDll::LeaveCall() {
  // The last call to end while the object is being released wakes the release.
  if (m_lCallsInFlight.fetch_sub(1) == 1 && !m_fAdmitting.load()) {
    if (HANDLE hEnded = m_hCallsEnded.load()) SetEvent(hEnded);
  }
}

bool CVekOrloDll::IsInCallOnThisThread() const {
  for (const CCallScope* pCall = t_pInnermostCall; pCall != nullptr; pCall = pCall->m_pOuter) {
    if (pCall->m_pDll == this && pCall->m_fAdmitted) return true;
  }
  return false;
}

bool CVekOrloDll::CloseCallGate(DWORD dwWaitMs) {
  m_fAdmitting.store(false);
  if (IsInCallOnThisThread()) {
    // Its own call would never end while it waits.
    KWLOG_C(u"CVekOrloDll: released from inside a call through it; the library stays bound");
    m_fAdmitting.store(true);
    return false;
  }
  if (m_lCallsInFlight.load() == 0) return true;
  HANDLE hEnded = m_hCallsEnded.load();
  if (hEnded == nullptr) {
    HANDLE hMade = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (hMade != nullptr && !m_hCallsEnded.compare_exchange_strong(hEnded, hMade)) CloseHandle(hMade);
    hEnded = m_hCallsEnded.load();
  }
  const DWORD dwStart = GetTickCount();
  for (;;) {
    // Reset before the count is read: a call that ends after the read sets it.
    if (hEnded != nullptr) ResetEvent(hEnded);
    if (m_lCallsInFlight.load() == 0) return true;
    const DWORD dwElapsed = GetTickCount() - dwStart;
    if (hEnded == nullptr || dwElapsed >= dwWaitMs) break;
    WaitForSingleObject(hEnded, dwWaitMs - dwElapsed);
  }
  KWLOG_C(u"CVekOrloDll: %d calls through the library have not ended; it stays bound", m_lCallsInFlight.load());
  m_fAdmitting.store(true);
  return false;
}

CVekOrloDll& CVekOrloDll::operator=(const CVekOrloDll& other) {
  if (this == &other) return *this;
  Cleanup();

#define VEK_COPY_POINTER_(Orlo, Member, Params) Member = other.Member;
  ORLO_BOUND_FUNCTIONS(VEK_COPY_POINTER_)
#undef VEK_COPY_POINTER_
  m_hOrloDll = other.m_hOrloDll;
  m_fInitialized = other.m_fInitialized.load();
  m_dwVersion = other.m_dwVersion;
  m_fHoldsReference = false;
  m_fAdmitting.store(m_hOrloDll != nullptr && m_fInitialized);

  if (m_hOrloDll != nullptr && m_fInitialized) {
    // The copy takes a reference of its own, so that its Cleanup releases only
    // what it took. Loading by the same name gives the module already loaded.
    HMODULE hAgain = LoadLibraryW(OrloApiProcNames[0]);
    if (hAgain == m_hOrloDll) {
      m_fHoldsReference = true;
    } else if (hAgain != nullptr) {
      FreeLibrary(hAgain);  // another module by now: the copy relies on the original's reference
    }
    InterlockedIncrement(&g_lBoundObjects);
  }
  return *this;
}

bool CVekOrloDll::Initialize() {
  if (m_fInitialized) return true;

  m_hOrloDll = LoadLibraryW(OrloApiProcNames[0]);
  if (m_hOrloDll == nullptr) {
    // Left unbound, so that a later Initialize tries the load again.
    return false;
  }
  m_fInitialized = true;
  m_fHoldsReference = true;

#define VEK_BIND_POINTER_(Orlo, Member, Params) Member = LookUp<ULONG(*) Params>(m_hOrloDll, OrloFn::Orlo);
  ORLO_BOUND_FUNCTIONS(VEK_BIND_POINTER_)
#undef VEK_BIND_POINTER_

  if (mpFnConnect == nullptr || mpFnDisconnect == nullptr) {
    // Not a usable library: release it; the shared registration pointers stay
    // as the objects that are bound have them.
    FreeLibrary(m_hOrloDll);
    m_hOrloDll = nullptr;
    m_fInitialized = false;
    m_fHoldsReference = false;
    m_dwVersion = 0;
    ClearMembers();
    return false;
  }

  InterlockedIncrement(&g_lBoundObjects);
#define VEK_BIND_STATIC_(Method, Orlo, Member, Params, Log) Member = LookUp<ULONG(*) Params>(m_hOrloDll, OrloFn::Orlo);
  ORLO_REGISTRATION_FUNCTIONS(VEK_BIND_STATIC_)
#undef VEK_BIND_STATIC_
  // Every pointer is in place: calls may go through it from now on.
  m_fAdmitting.store(true);
  return true;
}

void CVekOrloDll::Cleanup() {
  if (HMODULE hHeld = Detach()) FreeLibrary(hHeld);
}

HMODULE CVekOrloDll::Detach() {
  if (m_hOrloDll == nullptr || !m_fInitialized) return nullptr;
  // No pointer is emptied, and no library freed, under a call through it.
  if (!CloseCallGate(kCallsInFlightWaitMs)) return nullptr;

  ClearMembers();
  if (InterlockedDecrement(&g_lBoundObjects) <= 0) {
    g_lBoundObjects = 0;
    ClearStatics();
  }
  HMODULE hHeld = m_fHoldsReference ? m_hOrloDll : nullptr;
  m_hOrloDll = nullptr;
  m_dwVersion = 0;
  m_fInitialized = false;
  m_fHoldsReference = false;
  return hHeld;
}

bool CVekOrloDll::IsInitialized() { return m_fInitialized; }

DWORD CVekOrloDll::GetDLLVersion() { return m_dwVersion; }

void CVekOrloDll::ClearMembers() {
#define VEK_CLEAR_POINTER_(Orlo, Member, Params) Member = nullptr;
  ORLO_BOUND_FUNCTIONS(VEK_CLEAR_POINTER_)
#undef VEK_CLEAR_POINTER_
}

void CVekOrloDll::ClearStatics() {
#define VEK_CLEAR_STATIC_(Method, Orlo, Member, Params, Log) Member = nullptr;
  ORLO_REGISTRATION_FUNCTIONS(VEK_CLEAR_STATIC_)
#undef VEK_CLEAR_STATIC_
}

void CVekOrloDll::DisableCallbacks() {
  // Withdrawn in the module's order; the results are not looked at.
  if (mpFNSetSessionStateCB) mpFNSetSessionStateCB(nullptr);
  if (mpFNSetDataBearerCB) mpFNSetDataBearerCB(nullptr);
  if (mpFNSetDormancyStatusCB) mpFNSetDormancyStatusCB(nullptr);
  if (mpFNSetMobileIPStatusCB) mpFNSetMobileIPStatusCB(nullptr);
  if (mpFNSetActivationStatusCB) mpFNSetActivationStatusCB(nullptr);
  if (mpFNSetPowerCB) mpFNSetPowerCB(nullptr);
  if (mpFNSetRoamingIndicatorCB) mpFNSetRoamingIndicatorCB(nullptr);
  if (mpFNSetSignalStrengthCB) mpFNSetSignalStrengthCB(nullptr, 0, nullptr);
  if (mpFNSetRFInfoCB) mpFNSetRFInfoCB(nullptr);
  if (mpFNSetNewSMSCB) mpFNSetNewSMSCB(nullptr);
  if (mpFNSetNewSMSCBCB) mpFNSetNewSMSCBCB(nullptr);
  if (mpFNSetVoiceMsgCB) mpFNSetVoiceMsgCB(nullptr);
  if (mpFNSetPhonebookRecordReadCB) mpFNSetPhonebookRecordReadCB(nullptr);
  if (mpFNSetNITZCB) mpFNSetNITZCB(nullptr);
  if (mpFNSetEmergencyModeCB) mpFNSetEmergencyModeCB(nullptr);
  if (mpFNSetDataCapabilitiesCB) mpFNSetDataCapabilitiesCB(nullptr);
  if (mpFNSetByteTotalsCB) mpFNSetByteTotalsCB(nullptr, 0);
  if (mpFNSetOMADMStateCB) mpFNSetOMADMStateCB(nullptr);
  if (mpFNSetOMADMNIAlertCB) mpFNSetOMADMNIAlertCB(nullptr);
  if (mpFNSetCallInfoCB) mpFNSetCallInfoCB(nullptr);
  if (mpFNSetInfoRecCB) mpFNSetInfoRecCB(nullptr);
  if (mpFNSetUSSDInfoCB) mpFNSetUSSDInfoCB(nullptr);
  if (mpFNSetAllPbInitDoneCB) mpFNSetAllPbInitDoneCB(nullptr);
  if (mpFNSetEmergencyListCB) mpFNSetEmergencyListCB(nullptr);
  if (mpFNSetOMAEXEventCB) mpFNSetOMAEXEventCB(nullptr);
}

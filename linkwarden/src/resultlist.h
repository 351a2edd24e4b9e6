// The pending list of linkwarden's RIL client: one element per request whose
// result has not arrived, found again by the request's command id.
//
// An element stays until its result arrives: the list is bounded, and a new
// request that finds it full is refused (logged) rather than a pending one
// dropped. Only when the list is full are elements dropped whose result can
// no longer come: those older than the driver's own command time-out
// ("TimeoutAPIDefault"), after which the driver has answered or given up.
#pragma once

#include <deque>

#include <windows.h>

namespace linkwarden {

class CResultListElement {
 public:
  // `FuncID`: the kind of request.
  enum EFuncId : DWORD {
    RIL_NONE = 0,               // a result for no listed request
    RIL_SUPSERVICE = 4,         // USSD send or session cancel
    RIL_DEVSPECIFIC = 8,        // dwIndex: the device-specific id
    RIL_GETSUBSCRIBERNUMBERS = 17,
    RIL_GETEQUIPMENTSTATE = 28,
    RIL_GETCALLLIST = 30,
    RIL_GETREGISTRATIONSTATUS = 47,
    RIL_GETSYSTEMTIME = 54,
    RIL_ENDEMERGENCYMODE = 110,  // device-specific 44
  };

  HRESULT hrCmdId = 0;
  DWORD dwIndex = 0;
  DWORD FuncID = RIL_NONE;
  DWORD dwAddedMs = 0;  // GetTickCount when it was listed
};

inline constexpr size_t kPendingMax = 256;
// The driver's command time-out when its setting is missing.
inline constexpr DWORD kDriverTimeoutDefaultMs = 10000;

class CResultList {
 public:
  CResultList();
  ~CResultList();
  CResultList(const CResultList&) = delete;
  CResultList& operator=(const CResultList&) = delete;

  // The list's lock (re-entrant), held by the client across a request and
  // its append.
  CRITICAL_SECTION& Lock() { return m_cs; }

  // Whether a request of dwFuncId may be issued: true while the list has
  // room, made by dropping elements past the driver's time-out when full;
  // false (logged) when every listed request may still be answered.
  bool MakeRoom(DWORD dwFuncId);
  // Appends one element (beyond the bound too: a listed request is never
  // lost; the caller asked MakeRoom first).
  void AddResultItem(HRESULT hrCmdId, DWORD dwFuncId, DWORD dwIndex);
  // Takes the first element with the command id off the list; false when
  // there is none.
  bool Take(HRESULT hrCmdId, CResultListElement* pElement);
  // Whether a request of that kind (and device-specific id) is listed.
  bool HasPending(DWORD dwFuncId, DWORD dwIndex);
  size_t Count();

 private:
  // Drops the elements older than the driver's command time-out (lock held).
  void DropAnsweredLocked(DWORD dwNow);

  CRITICAL_SECTION m_cs;
  std::deque<CResultListElement> m_elements;
};

}  // namespace linkwarden

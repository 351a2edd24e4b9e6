// The pending list of linkwarden's RIL client: one element per request whose
// result has not arrived, found again by the request's command id.
//
// An element whose result never arrives (the driver lost the request or the
// session was closed under it) is dropped once it is older than
// kPendingLifetimeMs, and the list never holds more than kPendingMax
// elements (the oldest goes first), so it cannot grow without end.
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

inline constexpr DWORD kPendingLifetimeMs = 30u * 60u * 1000u;
inline constexpr size_t kPendingMax = 256;

class CResultList {
 public:
  CResultList();
  ~CResultList();
  CResultList(const CResultList&) = delete;
  CResultList& operator=(const CResultList&) = delete;

  // The list's lock (re-entrant), held by the client across a request and
  // its append.
  CRITICAL_SECTION& Lock() { return m_cs; }

  // Appends one element.
  void AddResultItem(HRESULT hrCmdId, DWORD dwFuncId, DWORD dwIndex);
  // Takes the first element with the command id off the list; false when
  // there is none.
  bool Take(HRESULT hrCmdId, CResultListElement* pElement);
  size_t Count();

 private:
  // Drops what is too old or too many (lock held).
  void PruneLocked(DWORD dwNow);

  CRITICAL_SECTION m_cs;
  std::deque<CResultListElement> m_elements;
};

}  // namespace linkwarden

// CVekOrloDll: the binding through which the system reaches the outside modem
// API library "OrloApi.dll".
//
// An object loads the library by name, looks up each function it needs and
// keeps the address in a pointer member; its methods call through these
// pointers and hand back the outside status unchanged (0 success), or 1 when the
// pointer is empty and nothing was called. The 25 callback-registration
// functions sit in static members shared by every object.
//
// Copies: a copy of a bound object (copy construction or operator=) calls the
// same functions of the same loaded library. It takes a reference of its own on
// the library, so that each object's Cleanup releases exactly one reference,
// and the static registration pointers are emptied only when the last bound
// object is cleaned up.
//
// Threads: no method takes a lock. Initialize, copies and the destructor must
// not run at the same time as any other call on the same object. Detach (and
// Release) may: every call through a pointer counts itself in flight while it
// runs, and is let through only while the object is bound and not being
// released. Detach refuses new calls, waits for the calls in flight to end
// (bounded), and only then empties the pointers, so a call never reads a
// pointer being emptied nor runs in a library being freed; a call after it
// answers 1, as one through an empty pointer.
#pragma once

#include <atomic>
#include <windows.h>

#include "orlofunctions.h"
#include "vekorlorecords.h"

class MODEMBRIDGE_API CVekOrloDll {
 public:
  CVekOrloDll();
  CVekOrloDll(const CVekOrloDll& other);
  ~CVekOrloDll();
  CVekOrloDll& operator=(const CVekOrloDll& other);

  // Binds the object; true when it is bound (QCWWANConnect and QCWWANDisconnect found).
  bool Initialize();
  bool IsInitialized();
  // The version word: always 0.
  DWORD GetDLLVersion();
  // Withdraws every callback registered with OrloApi.
  void DisableCallbacks();
  // Unbinds the object and releases its reference on the library, as its
  // destruction would; a later Initialize binds it again.
  void Release() { Cleanup(); }
  // Unbinds the object as Release does, but hands the reference it held on the
  // library to the caller (null when it held none) instead of freeing it, so
  // that the caller can free it once it has left its own locks: the loader
  // frees a library under its own lock. It first waits for the calls in
  // flight through the object (up to kCallsInFlightWaitMs of the host clock);
  // when one has not ended by then, or the calling thread is itself inside a
  // call through the object, the object stays bound and null is returned.
  // Call it with no lock that a call through the object may wait for.
  HMODULE Detach();
  static constexpr DWORD kCallsInFlightWaitMs = 10000;
  // Detach's first step alone, for a caller that detaches under a lock a call
  // may wait for: refuses new calls and waits for those in flight. False, with
  // calls let in again, as Detach gives up.
  bool StopCalls(DWORD dwWaitMs) { return CloseCallGate(dwWaitMs); }

  // One call through the object's pointers: while it lives the object is not
  // unbound. Admitted() is false (and nothing may be called) when the object
  // is not bound or is being released.
  class MODEMBRIDGE_API CCallScope {
   public:
    explicit CCallScope(CVekOrloDll* pDll);
    ~CCallScope();
    CCallScope(const CCallScope&) = delete;
    CCallScope& operator=(const CCallScope&) = delete;
    bool Admitted() const { return m_fAdmitted; }

   private:
    friend class CVekOrloDll;
    CVekOrloDll* m_pDll;
    bool m_fAdmitted;
    CCallScope* m_pOuter;  // this thread's enclosing call, through any object
  };

  // ---- Forwarding methods (see orlofunctions.h for the parameter lists).
#define VEK_DECLARE_FORWARDER_(Method, Orlo, Params, Log) ULONG Method(VEK_PARAMS Params);
  VEK_FORWARDERS(VEK_DECLARE_FORWARDER_)
#undef VEK_DECLARE_FORWARDER_

  // Places its five arguments among the twelve of StartDataSession2: text1
  // sixth, text2 ninth, text3 tenth, the outputs eleventh and twelfth.
  ULONG StartDataSession(CHAR* text1, CHAR* text2, CHAR* text3, ULONG* pSessionId, ULONG* pFailureReason);

  // Radio technology of the module, from its package and firmware information.
  VEK_TYPE_WirelessTech GetWirelessTech();

  // ---- Basic audio: each call is built from the current audio profile.
  ULONG GetAudioProfile(BYTE* pProfile);
  ULONG SetAudioProfile(BYTE* pProfile);
  ULONG SetMICMuteStatus(BYTE* pMute);
  ULONG SetSpeakerMuteStatus(BYTE* pMute);
  ULONG SetReceiverVolume(BYTE* pVolume);
  ULONG SetMicVolume(WORD* pGain);
  ULONG GetMicVolume(WORD* pGain);
  ULONG SetEchoCancelMode(BYTE* pMode);
  ULONG GetEchoCancelMode(BYTE* pMode);
  ULONG SetNoiseSuppression(BYTE* pMode);
  ULONG GetNoiseSuppression(BYTE* pMode);
  ULONG SetAutoOutputGain(BYTE* pGain);
  ULONG GetAutoOutputGain(BYTE* pGain);
  ULONG SetAutoInputGain(BYTE* pGain);
  ULONG GetAutoInputGain(BYTE* pGain);
  ULONG SetTXPCMFilter(WORD* pFlag, WORD* pStages, ULONG* pTable, WORD* pTableSize);
  ULONG GetTXPCMFilter(WORD* pFlag, WORD* pStages, ULONG* pTable, WORD* pTableSize);
  ULONG SetRXPCMFilter(WORD* pFlag, WORD* pStages, ULONG* pTable, WORD* pTableSize);
  ULONG GetRXPCMFilter(WORD* pFlag, WORD* pStages, ULONG* pTable, WORD* pTableSize);
  ULONG SetRXGainLevel(BYTE* pLevel, WORD* pGain, WORD* pReserved);
  ULONG SetSideToneGain(WORD* pGain);
  ULONG GetSideToneGain(WORD* pGain);
  ULONG PlayAudioTone(BYTE* pTone);

  // ---- Callback registration (static): 1 when the function is not bound.
#define VEK_DECLARE_REGISTRATION_(Method, Orlo, Member, Params, Log) static ULONG Method(VEK_PARAMS Params);
  ORLO_REGISTRATION_FUNCTIONS(VEK_DECLARE_REGISTRATION_)
#undef VEK_DECLARE_REGISTRATION_

  // ---- The 199 pointers to OrloApi functions, in binding-list order.
#define VEK_DECLARE_POINTER_(Orlo, Member, Params) ULONG(*Member) Params;
  ORLO_BOUND_FUNCTIONS(VEK_DECLARE_POINTER_)
#undef VEK_DECLARE_POINTER_

  // ---- The 25 registration pointers shared by every object.
#define VEK_DECLARE_STATIC_POINTER_(Method, Orlo, Member, Params, Log) static ULONG(*Member) Params;
  ORLO_REGISTRATION_FUNCTIONS(VEK_DECLARE_STATIC_POINTER_)
#undef VEK_DECLARE_STATIC_POINTER_

 protected:
  // Unbinds the object and releases its reference on the library.
  void Cleanup();

 private:
  // Empties the 199 pointer members.
  void ClearMembers();
  // Empties the 25 static members.
  static void ClearStatics();
  // Audio profile read shared by the basic-audio methods.
  ULONG ReadAudioProfile(BYTE* pFirst, BYTE* pProfile, BYTE* pSpeakerMute, BYTE* pMicMute, BYTE* pVolume);
  // Basic-audio setters that rewrite the whole profile with one value replaced.
  enum class ProfileField { Profile, SpeakerMute, MicMute, Volume };
  ULONG RewriteAudioProfile(ProfileField field, BYTE* pValue);
  // The places of AudioSetAudioPath after the profile; empty places stay null.
  struct AudioPathPlaces {
    BYTE* pEchoCancel = nullptr;
    BYTE* pNoiseSuppression = nullptr;
    WORD* pMicGain = nullptr;
    WORD* pSideToneGain = nullptr;
    WORD* pTxFlag = nullptr;
    WORD* pTxStages = nullptr;
    ULONG* pTxTable = nullptr;
    WORD* pTxTableSize = nullptr;
    WORD* pRxFlag = nullptr;
    WORD* pRxStages = nullptr;
    ULONG* pRxTable = nullptr;
    WORD* pRxTableSize = nullptr;
    BYTE* pAutoInputGain = nullptr;
    BYTE* pAutoOutputGain = nullptr;
  };
  ULONG SetAudioPath(const AudioPathPlaces& places);
  ULONG GetAudioPathByte(BYTE item, BYTE* pValue);
  ULONG GetAudioPathWord(BYTE item, WORD* pValue);
  ULONG GetAudioPathFilter(BYTE item, WORD* pFlag, WORD* pStages, ULONG* pTable, WORD* pTableSize);

  // The call gate (see CCallScope). Admitting is set once the pointers are
  // bound and cleared when the object is released; the count is of the calls
  // admitted and not yet ended. Both sequentially consistent: a call counts
  // itself before it looks at the flag, Detach clears the flag before it
  // looks at the count, so one of the two always sees the other.
  bool EnterCall();
  void LeaveCall();
  // Refuses new calls and waits for those in flight; false (and calls let in
  // again) when one has not ended within the time or this thread is in one.
  bool CloseCallGate(DWORD dwWaitMs);
  bool IsInCallOnThisThread() const;
  std::atomic<bool> m_fAdmitting{false};
  std::atomic<LONG> m_lCallsInFlight{0};
  std::atomic<HANDLE> m_hCallsEnded{nullptr};  // manual reset; made by the first wait, kept until destruction

  HMODULE m_hOrloDll;      // 0 while this object holds no reference on OrloApi
  // The bound flag. Read from other threads (IsInitialized) while the
  // driver's response thread may bind or release the object.
  std::atomic<bool> m_fInitialized;
  DWORD m_dwVersion;       // set to 0 by the constructor and Cleanup
  bool m_fHoldsReference;  // this object's Cleanup releases one reference
};

// File name and function names that Initialize looks up: entry 0 is
// "OrloApi.dll", entry 1 + n the name of OrloFn n.
MODEMBRIDGE_API extern const LPCWSTR OrloApiProcNames[1 + static_cast<unsigned>(OrloFn::Count)];

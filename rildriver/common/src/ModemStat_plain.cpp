// The exported plain RIL requests of the C API.
#include "ModemStat.h"

using namespace modemstat;

namespace {

// The largest narrow text the proxy takes for a dial string or an A-key.
constexpr DWORD kMaxNarrowText = 255;

// Sets just the control code; the other fields of the request stay as CRilRequest's own
// initialisation leaves them.
CRilRequest Plain(DWORD dwIoctl) {
  CRilRequest request;
  request.dwIoctl = dwIoctl;
  return request;
}

}  // namespace

// The requests below share this order: CApiCall first, since it supplies both the client and the
// status that later steps write to, then BeginCall, whose failure ends the call before any
// argument is used, then Request.
BOOL Dial(LPCWSTR pszNumber, DWORD dwCallType, DWORD dwOptions, RilApiStatus* pStatus) {
  CApiCall call(pStatus);
  ModemStat& client = call.Client();
  if (!client.BeginCall(call.Status())) return FALSE;
  const std::vector<char> number = NarrowText(pszNumber, kMaxNarrowText);
  // The lambda holds number and the parameters by reference, so it may run only while this
  // function is still active. The nullptr means that no answer buffer is offered, so success is
  // the whole result.
  return client.Request(
      Plain(IOCTL_RIL_DIAL), [&](HRIL h) { return RIL_Dial(h, number.data(), dwCallType, dwOptions); }, nullptr,
      call.Status());
}

BOOL HangUp(RilApiStatus* pStatus) {
  CApiCall call(pStatus);
  ModemStat& client = call.Client();
  if (!client.BeginCall(call.Status())) return FALSE;
  return client.Request(Plain(IOCTL_RIL_HANGUP), [](HRIL h) { return RIL_Hangup(h); }, nullptr, call.Status());
}

BOOL SetEquipmentState(DWORD dwState, RilApiStatus* pStatus) {
  CApiCall call(pStatus);
  ModemStat& client = call.Client();
  if (!client.BeginCall(call.Status())) return FALSE;
  // The caller's numbering (0 reset, 1 on, 2 off, 3 offline) to the RIL's.
  static const DWORD kEquipmentStates[] = {RIL_EQSTATE_UNKNOWN, RIL_EQSTATE_FULL, RIL_EQSTATE_MINIMUM,
                                           RIL_EQSTATE_DISABLETX};
  // DWORD is unsigned, so this one comparison bounds both ends: a caller's -1 arrives as
  // 0xFFFFFFFF and is refused like 4. It has to come before the table lookup, which has four
  // entries.
  if (dwState > 3) {
    SetStatus(call.Status(), RILAPI_E_UNKNOWN_POWER_STATE, u"Unknown Power State can not set radio %d state");
    return FALSE;
  }
  // For example, dwState 2 selects RIL_EQSTATE_MINIMUM and 3 selects RIL_EQSTATE_DISABLETX. The
  // order of the table is therefore part of the API.
  const DWORD dwEquipmentState = kEquipmentStates[dwState];
  return client.Request(
      Plain(IOCTL_RIL_SETEQUIPMENTSTATE), [&](HRIL h) { return RIL_SetEquipmentState(h, dwEquipmentState); },
      nullptr, call.Status());
}

// There is no out parameter and no answer buffer, so the caller learns whether the request
// succeeded but not the mode.
BOOL ModGetPreferredPrivacyMode(RilApiStatus* pStatus) {
  CApiCall call(pStatus);
  ModemStat& client = call.Client();
  if (!client.BeginCall(call.Status())) return FALSE;
  return client.Request(
      Plain(IOCTL_RIL_GETPREFERREDPRIVACYMODE), [](HRIL h) { return RIL_GetPreferredPrivacyMode(h); }, nullptr,
      call.Status());
}

// dwMode reaches the RIL unchanged, in the RIL's own numbering, without a translation table like
// that of SetEquipmentState.
BOOL ModSetPreferredPrivacyMode(DWORD dwMode, RilApiStatus* pStatus) {
  CApiCall call(pStatus);
  ModemStat& client = call.Client();
  if (!client.BeginCall(call.Status())) return FALSE;
  return client.Request(
      Plain(IOCTL_RIL_SETPREFERREDPRIVACYMODE), [&](HRIL h) { return RIL_SetPreferredPrivacyMode(h, dwMode); },
      nullptr, call.Status());
}

BOOL ModGetRoamingMode(RilApiStatus* pStatus) {
  CApiCall call(pStatus);
  ModemStat& client = call.Client();
  if (!client.BeginCall(call.Status())) return FALSE;
  return client.Request(Plain(IOCTL_RIL_GETROAMINGMODE), [](HRIL h) { return RIL_GetRoamingMode(h); }, nullptr,
                        call.Status());
}

BOOL ModSetRoamingMode(DWORD dwMode, RilApiStatus* pStatus) {
  CApiCall call(pStatus);
  ModemStat& client = call.Client();
  if (!client.BeginCall(call.Status())) return FALSE;
  return client.Request(
      Plain(IOCTL_RIL_SETROAMINGMODE), [&](HRIL h) { return RIL_SetRoamingMode(h, dwMode); }, nullptr,
      call.Status());
}

BOOL SaveAkey(LPCWSTR pszAkey, RilApiStatus* pStatus) {
  CApiCall call(pStatus);
  ModemStat& client = call.Client();
  if (!client.BeginCall(call.Status())) return FALSE;
  // Not const, because the narrow copy is overwritten once the request is done.
  std::vector<char> key = NarrowText(pszAkey, kMaxNarrowText);
  const BOOL bResult =
      client.Request(Plain(IOCTL_RIL_SENDAKEY), [&](HRIL h) { return RIL_SendAKey(h, key.data()); }, nullptr,
                     call.Status());
  // Must follow Request, which reads the key through the lambda. Keeping the result in bResult
  // lets success and failure both pass through the wipe.
  WipeBytes(key.data(), key.size());
  return bResult;
}

BOOL GetByteCounter(RILBYTECOUNTER* pCounter, RilApiStatus* pStatus) {
  CApiCall call(pStatus);
  ModemStat& client = call.Client();
  // The null test of pCounter is handed to BeginCall; nothing further down repeats it before the
  // record is written through the pointer.
  if (!client.BeginCall(call.Status(), pCounter != nullptr)) return FALSE;
  std::vector<BYTE> answer;
  if (!client.Request(Plain(IOCTL_RIL_GETPACKETBYTECOUNT), [](HRIL h) { return RIL_GetPacketByteCount(h); }, &answer,
                      call.Status()))
    return FALSE;
  client.WithState([&](CClientState& s) {
    // Clears what an earlier answer left before the new words are read in.
    s.stByteCounter = RILBYTECOUNTER{20, 0, 0, 0, 0};
    DWORD* const rgdw[] = {&s.stByteCounter.dwSize, &s.stByteCounter.dwWord1, &s.stByteCounter.dwBytesReceived,
                           &s.stByteCounter.dwBytesSent};
    // Reads little pieces of four bytes in table order: offsets 0 and 4 go to dwSize and dwWord1,
    // 8 to dwBytesReceived and 12 to dwBytesSent. dwWord4 is not taken from the answer.
    for (DWORD i = 0; i < 4; ++i) WordAt(answer, i * 4, rgdw[i]);
    *pCounter = s.stByteCounter;
    pCounter->dwWord4 = 0;
  });
  return TRUE;
}

BOOL GetUserIdentity(LPSTR pszIdentity, DWORD cbIdentity, RilApiStatus* pStatus) {
  CApiCall call(pStatus);
  ModemStat& client = call.Client();
  if (!client.BeginCall(call.Status())) return FALSE;
  // A size of zero is refused too, since even an empty identity needs one byte for its terminator.
  if (pszIdentity == nullptr || cbIdentity == 0) {
    SetStatus(call.Status(), RILAPI_E_NOT_INITIALIZED, kTextNotInitialized);
    return FALSE;
  }
  std::vector<BYTE> answer;
  const BOOL bResult = client.Request(Plain(IOCTL_RIL_GETUSERIDENTITY), [](HRIL h) { return RIL_GetUserIdentity(h); },
                                      &answer, call.Status());
  if (!bResult || answer.empty()) {
    // Logged before the status is replaced below, so the code shown is the one Request left.
    KWLOG_C(u"GetUserIdentity failed: pdwResultLen = %d, hApi = 0x%x, tempHr = %d", static_cast<int>(answer.size()),
            client.HasSession() ? 1 : 0, call.Status()->code);
    // Only a successful request with an empty answer gets this status; a failed one keeps its own
    // code.
    if (bResult) SetStatus(call.Status(), RILAPI_E_BAD_CONTAINER, kTextBadContainer);
    return FALSE;
  }
  // The answer may carry its own terminator.
  size_t cch = 0;
  while (cch < answer.size() && answer[cch] != 0) ++cch;
  // The text must fit whole, with its terminator: 15 characters need cbIdentity of at least 16. A
  // smaller buffer is left untouched rather than given a shortened identity.
  if (cch + 1 > cbIdentity) {
    SetStatus(call.Status(), RILAPI_E_BAD_CONTAINER, kTextBadContainer);
    return FALSE;
  }
  // cch excludes any terminator in the answer, so one is added after the copy. An answer that
  // starts with a zero byte gives an empty string and TRUE.
  memcpy(pszIdentity, answer.data(), cch);
  pszIdentity[cch] = 0;
  return TRUE;
}

// Device-specific requests: the record table, and the exported requests
// that carry no payload (the bare 32-bit command id).
#include "DevSpecificRecord.h"

using namespace modemstat;

namespace modemstat {
namespace {

// Pairs a command id with the bytes its payload takes after the record's header, not counting the
// variable data a caller adds as dwExtra.
struct CPayloadSize {
  DWORD dwCid;
  DWORD cbPayload;
};

// The sizes must cover the offsets the senders write: DialEx puts 256 bytes of number and two
// words, hence 264. The AT tunnel has size 0 because its text is entirely dwExtra.
constexpr CPayloadSize kPayloadSizes[] = {
    {DS_SET_MIP_PROFILE_CID, 256},
    {DS_GET_MIP_PROFILE_CID, 256},
    {DS_GET_MIP_LIST_CID, 4},
    {DS_AT_TUNNEL_CID, 0},
    {DS_START_DEBUG_MODE_CID, 220},
    {DS_STOP_DEBUG_MODE_CID, 220},
    {DS_SET_PROVISION_INFO_CID, 124},
    {DS_VALIDATE_SPC_CID, 8},
    {DS_READ_NV_CID, 8},
    {DS_END_LBTRACK_SESSION_CID, 8},
    {DS_WRITE_NV_CID, 520},
    {DS_GET_VERSION_INFO_CID, 3080},
    {DS_DIAL_EX_CID, 264},
    {DS_SET_PDSM_PA_PARAM_CID, 36},
    {DS_START_LBTRACK_SESSION_CID, 24},
    {DS_SET_SYS_PREF_MODE_CID, 4},
    {DS_SET_LOCATION_MODE_CID, 4},
    {DS_GET_PT_MODE_CID, 4},
    {DS_START_DM_MODE_CID, 4},
    {DS_SET_HDR_HYBR_PREF_CID, 4},
    {DS_ENABLE_IOTA_CID, 4},
    {DS_IS_IOTA_ENABLED_CID, 4},
    {DS_ENABLE_TECHHDR_NOTIFY_CID, 4},
    {DS_DISABLE_TECHHDR_NOTIFY_CID, 4},
    {DS_READ_PDSM_PA_PARAM_CID, 4},
    {DS_GET_DM_MODE_CID, 4},
    {DS_RTN_RESET_CID, 4},
    {DS_GET_NAIPW_UI_DISPLAY_MODE_CID, 4},
    {DS_INITIATE_HOST_BOOT_CID, 4},
    {DS_SELECT_GSM_BAND_CID, 4},
    {DS_GET_UMTS_ITEM_INFO_CID, 4},
};
// A new command with a record needs both a row and a higher count here; without the row its record
// stays empty and SendRecord refuses it.
static_assert(sizeof(kPayloadSizes) / sizeof(kPayloadSizes[0]) == 31, "one row per command with a record");

// The largest record the proxy is given (the NV write's payload and data).
constexpr DWORD kMaxExtra = 64 * 1024;

}  // namespace

// The miss has to be negative, since 0 is a real size: the AT tunnel's row has it.
long DevSpecificPayloadSize(DWORD dwCid) {
  for (const CPayloadSize& row : kPayloadSizes)
    if (row.dwCid == dwCid) return static_cast<long>(row.cbPayload);
  return -1;
}

// An unknown command or an extra above 64 KB leaves the buffer empty, and SendRecord then fails
// the request through Valid(). Otherwise the record starts zeroed, so parts a sender doesn't fill
// go out as zeros. For the 13 characters of "AT!GSTATUS?\r\n" the buffer is the header, 0 payload
// bytes, 13 extra bytes and one spare zero byte.
CDevSpecificRecord::CDevSpecificRecord(DWORD dwCid, DWORD dwExtra) {
  const long cbPayload = DevSpecificPayloadSize(dwCid);
  if (cbPayload < 0 || dwExtra > kMaxExtra) return;
  m_bytes.assign(DEVSPECIFICDATA_HEADER + static_cast<size_t>(cbPayload) + dwExtra + 1, 0);
  WriteLE32(m_bytes.data(), DEVSPECIFICDATA_HEAD_WORD);
  WriteLE32(m_bytes.data() + 4, dwCid);
}

// The offset is checked before the subtraction, so the unsigned difference cannot wrap. With a
// payload size of 8, offset 4 leaves exactly 4 bytes and is taken, while offset 5 leaves 3 and is
// refused. A refused write changes nothing in the record.
bool CDevSpecificRecord::PutDword(size_t at, DWORD dwValue) {
  if (!Valid() || at > PayloadSize() || PayloadSize() - at < 4) return false;
  WriteLE32(m_bytes.data() + DEVSPECIFICDATA_HEADER + at, dwValue);
  return true;
}

bool CDevSpecificRecord::PutWord(size_t at, WORD wValue) {
  if (!Valid() || at > PayloadSize() || PayloadSize() - at < 2) return false;
  WriteLE16(m_bytes.data() + DEVSPECIFICDATA_HEADER + at, wValue);
  return true;
}

// Takes the block whole or not at all. A length of 0 skips the copy, so pData may be null then, as
// when WriteNv is called with no data.
bool CDevSpecificRecord::PutBytes(size_t at, const void* pData, size_t cb) {
  if (!Valid() || at > PayloadSize() || PayloadSize() - at < cb) return false;
  if (cb != 0) memcpy(m_bytes.data() + DEVSPECIFICDATA_HEADER + at, pData, cb);
  return true;
}

// The common way out for requests with a payload. An invalid record fails here with its own status
// before the client is asked to send anything. pAnswer may be null when the caller has no use for
// the answer.
BOOL SendRecord(ModemStat& client, const CDevSpecificRecord& record, const CRilRequest& request,
                std::vector<BYTE>* pAnswer, RilApiStatus* pStatus) {
  if (!record.Valid()) {
    SetStatus(pStatus, RILAPI_E_NOT_INITIALIZED, kTextNotPrepared);
    return FALSE;
  }
  // The caller's request is const and may be a temporary, so the command id is set on a copy.
  CRilRequest devSpecific = request;
  // Takes the id back from the record's second word, where the constructor wrote it. The id in the
  // request thus cannot differ from the one in the bytes sent, and callers fill in just the factor
  // or the NV fields.
  devSpecific.dwDsCid = ReadLE32(record.Bytes().data() + 4);
  return client.DevSpecific(devSpecific, record.Bytes(), pAnswer, pStatus);
}

}  // namespace modemstat

namespace {

// A bare command: the answer is not kept.
BOOL BareCommand(DWORD dwCid, RilApiStatus* pStatus) {
  CApiCall call(pStatus);
  ModemStat& client = call.Client();
  // BeginCall comes before the send; when it refuses, the command does not go out and the status
  // it was given is what the caller sees.
  if (!client.BeginCall(call.Status())) return FALSE;
  return client.DevSpecificCommand(dwCid, call.Status());
}

// A bare query whose answer's first bytes go to the caller's record.
BOOL BareQueryInto(DWORD dwCid, void* pOut, size_t cbOut, RilApiStatus* pStatus) {
  CApiCall call(pStatus);
  ModemStat& client = call.Client();
  // The null check on the output is handed to BeginCall, so a null pointer ends the call before
  // the query is sent.
  if (!client.BeginCall(call.Status(), pOut != nullptr)) return FALSE;
  std::vector<BYTE> answer;
  if (!client.DevSpecificQuery(dwCid, &answer, call.Status())) return FALSE;
  // Reached only after the query succeeded, so a failed one leaves the caller's record as it was.
  CopyAnswer(pOut, cbOut, answer);
  return TRUE;
}

}  // namespace

// The wrappers in this group differ only in the command id. Those with Get in their name also
// return no value to the caller: TRUE says just that the command succeeded.
BOOL ModGetSysPrefMode(RilApiStatus* pStatus) { return BareCommand(DS_GET_SYS_PREF_MODE_CID, pStatus); }
BOOL ModGetHDRHybrPrefMode(RilApiStatus* pStatus) { return BareCommand(DS_GET_HDR_HYBR_PREF_CID, pStatus); }
BOOL ModGetLocationStatus(RilApiStatus* pStatus) { return BareCommand(DS_GET_LOCATION_STATUS_CID, pStatus); }
BOOL ModGetRoamStatus(RilApiStatus* pStatus) { return BareCommand(DS_GET_ROAM_STATUS_CID, pStatus); }
BOOL StartPTMode(RilApiStatus* pStatus) { return BareCommand(DS_START_PT_MODE_CID, pStatus); }
BOOL StopPTMode(RilApiStatus* pStatus) { return BareCommand(DS_STOP_PT_MODE_CID, pStatus); }
BOOL StopDMMode(RilApiStatus* pStatus) { return BareCommand(DS_STOP_DM_MODE_CID, pStatus); }
BOOL StartPDSMLocNotifstatus(RilApiStatus* pStatus) { return BareCommand(DS_START_PDSM_LOC_NOTIFY_CID, pStatus); }
BOOL StartPDSMDldNotifstatus(RilApiStatus* pStatus) { return BareCommand(DS_START_PDSM_DLD_NOTIFY_CID, pStatus); }
BOOL StopPDSMLocNotifstatus(RilApiStatus* pStatus) { return BareCommand(DS_STOP_PDSM_LOC_NOTIFY_CID, pStatus); }
BOOL StopPDSMDldNotifstatus(RilApiStatus* pStatus) { return BareCommand(DS_STOP_PDSM_DLD_NOTIFY_CID, pStatus); }
BOOL StopIOTA(RilApiStatus* pStatus) { return BareCommand(DS_STOP_IOTA_CID, pStatus); }

// With bStart FALSE the call still goes through BeginCall and can fail there, but then succeeds
// without sending a command. Stopping is a separate request, StopIOTA.
BOOL StartIOTA(RilApiStatus* pStatus, BOOL bStart) {
  CApiCall call(pStatus);
  ModemStat& client = call.Client();
  if (!client.BeginCall(call.Status())) return FALSE;
  if (!bStart) return TRUE;
  return client.DevSpecificCommand(DS_START_IOTA_CID, call.Status());
}

BOOL GetPTMode(DWORD* pdwOn, RilApiStatus* pStatus) {
  return BareQueryInto(DS_GET_PT_MODE_CID, pdwOn, sizeof(DWORD), pStatus);
}
BOOL GetDMMode(DWORD* pdwOn, RilApiStatus* pStatus) {
  return BareQueryInto(DS_GET_DM_MODE_CID, pdwOn, sizeof(DWORD), pStatus);
}
BOOL GetCallstate(DWORD* pdwState, RilApiStatus* pStatus) {
  return BareQueryInto(DS_GET_CALL_STATE_CID, pdwState, sizeof(DWORD), pStatus);
}
BOOL GetIOTALogSize(DWORD* pdwSize, RilApiStatus* pStatus) {
  return BareQueryInto(DS_GET_IOTA_LOG_SIZE_CID, pdwSize, sizeof(DWORD), pStatus);
}
// The answer's bytes go into the structure unconverted, so its layout has to match the one the
// device sends; the same holds for OMADMCONFIG below.
BOOL GetSetupGuideUIMask(SETUPGUIDEUIMASK* pMask, RilApiStatus* pStatus) {
  return BareQueryInto(DS_GET_SETUPGUIDE_UIMASK_CID, pMask, sizeof(SETUPGUIDEUIMASK), pStatus);
}
BOOL GetOMADMConfig(OMADMCONFIG* pConfig, RilApiStatus* pStatus) {
  return BareQueryInto(DS_GET_OMADM_CONFIG_CID, pConfig, sizeof(OMADMCONFIG), pStatus);
}

// Unlike the other queries, this one gives the output a value on failure too: it is set to 1 when
// BeginCall or the query fails, so a caller that ignores the result still reads a defined state.
BOOL GetProvisionState(BYTE* pbState, RilApiStatus* pStatus) {
  CApiCall call(pStatus);
  ModemStat& client = call.Client();
  // The pointer is not passed to BeginCall as a condition, because it is needed on the failure
  // path; its null check follows separately, with its own status.
  if (!client.BeginCall(call.Status())) {
    if (pbState != nullptr) *pbState = 1;
    return FALSE;
  }
  if (pbState == nullptr) {
    SetStatus(call.Status(), RILAPI_E_BAD_CONTAINER, kTextBadContainer);
    return FALSE;
  }
  std::vector<BYTE> answer;
  if (!client.DevSpecificQuery(DS_GET_PROVISION_STATE_CID, &answer, call.Status())) {
    *pbState = 1;  // not provisioned, as far as anyone can tell
    return FALSE;
  }
  CopyAnswer(pbState, 1, answer);
  return TRUE;
}

BOOL GetAdvancedMenuInfo(ADVANCEDMENUINFO* pInfo, RilApiStatus* pStatus) {
  CApiCall call(pStatus);
  ModemStat& client = call.Client();
  if (!client.BeginCall(call.Status(), pInfo != nullptr)) return FALSE;
  std::vector<BYTE> answer;
  if (!client.DevSpecificQuery(DS_GET_ADVANCED_MENU_INFO_CID, &answer, call.Status())) return FALSE;
  // A size that differs is only logged. The copy below still runs and the call succeeds.
  if (answer.size() != sizeof(ADVANCEDMENUINFO))
    KWLOG_W(u"GetAdvancedMenuInfo receives mismatched response size = %d, expected = %d",
            static_cast<int>(answer.size()), static_cast<int>(sizeof(ADVANCEDMENUINFO)));
  CopyAnswer(pInfo, sizeof(ADVANCEDMENUINFO), answer);
  return TRUE;
}

// Merges the answer into the caller's record instead of replacing it: the first 12 bytes, then the
// fields whose bits the answer's own mask sets. Fields that are not selected, or that the answer
// cuts short, keep what the caller had there.
BOOL GetProvisionInfo(ProvisionInfo* pInfo, RilApiStatus* pStatus) {
  CApiCall call(pStatus);
  ModemStat& client = call.Client();
  if (!client.BeginCall(call.Status(), pInfo != nullptr)) return FALSE;
  std::vector<BYTE> answer;
  if (!client.DevSpecificQuery(DS_GET_PROVISION_INFO_CID, &answer, call.Status())) return FALSE;
  if (answer.size() != sizeof(ProvisionInfo))
    KWLOG_W(u"GetProvisionInfo receives mismatched response size = %d, expected = %d",
            static_cast<int>(answer.size()), static_cast<int>(sizeof(ProvisionInfo)));
  // A field is taken only when the answer holds it whole.
  auto* pbOut = reinterpret_cast<BYTE*>(pInfo);
  // With a 100-byte answer the field at 88 (2 bytes) is copied, while the one at 92 (16 bytes)
  // would end at 108 and is skipped.
  auto take = [&](size_t at, size_t cb) {
    if (at + cb <= answer.size()) memcpy(pbOut + at, answer.data() + at, cb);
  };
  take(0, 12);
  DWORD dwMask = 0;
  WordAt(answer, 4, &dwMask);
  struct CField {
    DWORD dwBit;
    size_t at;
    size_t cb;
  };
  // One bit may own several rows: PROVISION_FIELD_1 covers both the 2 bytes at 14 and the 32 bytes
  // at 16. Offsets must agree with the table in SetProvisionInfo, which writes the same layout.
  static const CField kFields[] = {
      {PROVISION_FIELD_1, 14, 2},     {PROVISION_FIELD_1, 16, 32}, {PROVISION_FIELD_2, 48, 8},
      {PROVISION_FIELD_4, 56, 6},     {PROVISION_FIELD_8, 62, 8},  {PROVISION_FIELD_10, 70, 16},
      {PROVISION_FIELD_20, 86, 2},    {PROVISION_FIELD_40, 88, 2}, {PROVISION_FIELD_80, 92, 16},
      {PROVISION_FIELD_100, 108, 4},  {PROVISION_FIELD_200, 12, 2}, {PROVISION_FIELD_400, 112, 2},
      {PROVISION_FIELD_800, 116, 4},  {PROVISION_FIELD_2000, 120, 2},
  };
  for (const CField& field : kFields)
    if ((dwMask & field.dwBit) != 0) take(field.at, field.cb);
  return TRUE;
}

// The result goes to the client's state, not to the caller, who has to read it from there after a
// TRUE.
BOOL ReadPDSMPAData(RilApiStatus* pStatus) {
  CApiCall call(pStatus);
  ModemStat& client = call.Client();
  if (!client.BeginCall(call.Status())) return FALSE;
  std::vector<BYTE> answer;
  if (!client.DevSpecificQuery(DS_READ_PDSM_PA_DATA_CID, &answer, call.Status())) return FALSE;
  // No answer is only logged: the request itself succeeded.
  if (answer.empty()) {
    KWLOG_W(u"Unable to get the PDSM Data");
    return TRUE;
  }
  client.WithState([&](CClientState& s) {
    // Word i is taken from byte 4 * i of the answer, so word 3 comes from bytes 12 to 15.
    for (DWORD i = 0; i < RIL_PD_DATA_WORDS; ++i) WordAt(answer, i * 4, &s.rgdwPdData[i]);
  });
  return TRUE;
}

// *pdwLen is the buffer's capacity on entry and the number of bytes copied on return. With a
// capacity of 1000 and an answer of 300 it becomes 300; with a capacity of 200 it stays 200 and
// the remaining 100 bytes are dropped, which only the log shows.
BOOL GetIOTALog(BYTE* pBuffer, DWORD* pdwLen, RilApiStatus* pStatus) {
  CApiCall call(pStatus);
  ModemStat& client = call.Client();
  if (!client.BeginCall(call.Status(), pBuffer != nullptr && pdwLen != nullptr)) return FALSE;
  // The bare command is built by hand, without the record header, because this request needs its
  // own factor.
  std::vector<BYTE> bytes(4);
  WriteLE32(bytes.data(), DS_GET_IOTA_LOG_CID);
  CRilRequest request;
  request.dwDsCid = DS_GET_IOTA_LOG_CID;
  request.dwFactor = 20;
  std::vector<BYTE> answer;
  if (!client.DevSpecific(request, bytes, &answer, call.Status())) return FALSE;
  const DWORD cbAnswer = static_cast<DWORD>(answer.size());
  if (*pdwLen != cbAnswer) {
    KWLOG_W(u"GetIOTALog, *pdwLen = %d differs from dwResultLen = %d. Take the min", *pdwLen, cbAnswer);
    if (cbAnswer < *pdwLen) *pdwLen = cbAnswer;
  }
  // An empty vector may give a null data pointer, so nothing is copied for length 0.
  if (*pdwLen != 0) memcpy(pBuffer, answer.data(), *pdwLen);
  return TRUE;
}

// On success the caller owns the array and releases it with LocalFree. Both outputs are written at
// the very end, so a failure leaves them untouched.
BOOL GetCurrentGSMBandAndList(DWORD* pdwCount, GSMBANDENTRY** ppEntries, RilApiStatus* pStatus) {
  CApiCall call(pStatus);
  ModemStat& client = call.Client();
  if (!client.BeginCall(call.Status(), pdwCount != nullptr && ppEntries != nullptr)) return FALSE;
  ShowWaitCursor();
  std::vector<BYTE> answer;
  const BOOL bResult = client.DevSpecificQuery(DS_GET_GSM_BAND_LIST_CID, &answer, call.Status());
  // Restored before the result is looked at, so the failure path does not leave the wait cursor
  // showing.
  ShowNormalCursor();
  if (!bResult) return FALSE;
  // The division drops an incomplete entry at the end of the answer.
  const DWORD dwCount = static_cast<DWORD>(answer.size() / sizeof(GSMBANDENTRY));
  GSMBANDENTRY* pEntries = nullptr;
  // An empty list is a success with count 0 and a null pointer, so nothing is allocated for it.
  if (dwCount != 0) {
    pEntries = static_cast<GSMBANDENTRY*>(LocalAlloc(LMEM_FIXED, dwCount * sizeof(GSMBANDENTRY)));
    if (pEntries == nullptr) {
      SetStatus(call.Status(), RILAPI_E_NOT_INITIALIZED, kTextNotPrepared);
      return FALSE;
    }
    memcpy(pEntries, answer.data(), dwCount * sizeof(GSMBANDENTRY));
  }
  *pdwCount = dwCount;
  *ppEntries = pEntries;
  return TRUE;
}

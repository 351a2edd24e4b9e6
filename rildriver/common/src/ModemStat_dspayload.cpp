// Device-specific requests that carry a payload (the DEVSPECIFICDATA record).
#include "DevSpecificRecord.h"

using namespace modemstat;

namespace {

// A dial string as 8-bit text: at most 255 characters in its 256 bytes.
constexpr DWORD kDialNumberField = 256;

// A record whose payload is one word.
BOOL SendWord(DWORD dwCid, DWORD dwValue, DWORD dwHead, DWORD dwFactor, RilApiStatus* pStatus) {
  // Shared by the setters whose payload is a single word. They choose the head word and the factor
  // themselves, because both differ between commands; the answer is not kept.
  CApiCall call(pStatus);
  ModemStat& client = call.Client();
  if (!client.BeginCall(call.Status())) return FALSE;
  CDevSpecificRecord record(dwCid);
  // Replaces the head word the constructor wrote. Callers without a special value pass
  // DEVSPECIFICDATA_HEAD_WORD, which leaves it as it was.
  record.SetHead(dwHead);
  record.PutDword(0, dwValue);
  CRilRequest request;
  request.dwFactor = dwFactor;
  return SendRecord(client, record, request, nullptr, call.Status());
}

// A record whose payload stays zero.
BOOL SendZeroed(DWORD dwCid, std::vector<BYTE>* pAnswer, RilApiStatus* pStatus) {
  CApiCall call(pStatus);
  ModemStat& client = call.Client();
  if (!client.BeginCall(call.Status())) return FALSE;
  // The constructor has already zeroed the payload and set the header, so the record can be sent
  // as built.
  return SendRecord(client, CDevSpecificRecord(dwCid), CRilRequest(), pAnswer, call.Status());
}

}  // namespace

// The structure is sent as raw bytes, so its layout is the wire layout and it has to fit the 256
// bytes the size table gives this command.
BOOL SetDsMipProfile(const MIPPROFILE* pProfile, RilApiStatus* pStatus) {
  CApiCall call(pStatus);
  ModemStat& client = call.Client();
  if (!client.BeginCall(call.Status(), pProfile != nullptr)) return FALSE;
  CDevSpecificRecord record(DS_SET_MIP_PROFILE_CID);
  record.PutBytes(0, pProfile, sizeof(MIPPROFILE));
  return SendRecord(client, record, CRilRequest(), nullptr, call.Status());
}

// pProfile is both input and output: its present contents go out as the payload and the answer
// then overwrites them. The caller must therefore fill it in before the call.
BOOL GetDsMipProfile(MIPPROFILE* pProfile, RilApiStatus* pStatus) {
  CApiCall call(pStatus);
  ModemStat& client = call.Client();
  if (!client.BeginCall(call.Status(), pProfile != nullptr)) return FALSE;
  CDevSpecificRecord record(DS_GET_MIP_PROFILE_CID);
  record.PutBytes(0, pProfile, sizeof(MIPPROFILE));
  std::vector<BYTE> answer;
  if (!SendRecord(client, record, CRilRequest(), &answer, call.Status())) return FALSE;
  CopyAnswer(pProfile, sizeof(MIPPROFILE), answer);
  return TRUE;
}

// The payload is one zero word. An empty answer also returns TRUE, so a caller that must tell it
// from a real list should initialise *pList first.
BOOL GetDsMipList(MIPLIST* pList, RilApiStatus* pStatus) {
  CApiCall call(pStatus);
  ModemStat& client = call.Client();
  if (!client.BeginCall(call.Status(), pList != nullptr)) return FALSE;
  std::vector<BYTE> answer;
  if (!SendRecord(client, CDevSpecificRecord(DS_GET_MIP_LIST_CID), CRilRequest(), &answer, call.Status()))
    return FALSE;
  // No answer is only logged: the request itself succeeded; the list is untouched.
  if (answer.empty()) {
    KWLOG_W(u"Unable to get the valid PDP list structure");
    return TRUE;
  }
  CopyAnswer(pList, sizeof(MIPLIST), answer);
  return TRUE;
}

BOOL StartDebugMode(RilApiStatus* pStatus) { return SendZeroed(DS_START_DEBUG_MODE_CID, nullptr, pStatus); }
BOOL StopDebugMode(RilApiStatus* pStatus) { return SendZeroed(DS_STOP_DEBUG_MODE_CID, nullptr, pStatus); }

BOOL SetProvisionInfo(const ProvisionInfo* pInfo, RilApiStatus* pStatus) {
  CApiCall call(pStatus);
  ModemStat& client = call.Client();
  // This request goes out whether or not a session is held.
  client.EnsureOpen();
  // BeginCall is not used here, so the status is cleared and the pointer checked by hand.
  ClearStatus(call.Status());
  if (pInfo == nullptr) {
    SetStatus(call.Status(), RILAPI_E_BAD_CONTAINER, kTextBadContainer);
    return FALSE;
  }
  const auto* pbIn = reinterpret_cast<const BYTE*>(pInfo);
  CDevSpecificRecord record(DS_SET_PROVISION_INFO_CID);
  // The first 12 bytes go unconditionally. They include the mask, which GetProvisionInfo reads at
  // offset 4 of the same layout.
  record.PutBytes(0, pbIn, 12);
  struct CField {
    DWORD dwBit;
    size_t at;
    size_t cb;
  };
  // The writable fields; those of bits 0x400 and above are read only.
  static const CField kFields[] = {
      {PROVISION_FIELD_1, 14, 2},    {PROVISION_FIELD_1, 16, 32}, {PROVISION_FIELD_2, 48, 8},
      {PROVISION_FIELD_4, 56, 6},    {PROVISION_FIELD_8, 62, 8},  {PROVISION_FIELD_10, 70, 16},
      {PROVISION_FIELD_20, 86, 2},   {PROVISION_FIELD_40, 88, 2}, {PROVISION_FIELD_80, 92, 16},
      {PROVISION_FIELD_100, 108, 4}, {PROVISION_FIELD_200, 12, 2},
  };
  // A field whose bit is clear stays zero in the record, whatever the caller's structure holds
  // there.
  for (const CField& field : kFields)
    if ((pInfo->dwMask & field.dwBit) != 0) record.PutBytes(field.at, pbIn + field.at, field.cb);
  CRilRequest request;
  // Belongs with leaving out BeginCall above: the default would bring the session check back when
  // the request is sent.
  request.bCheckSession = false;
  return SendRecord(client, record, request, nullptr, call.Status());
}

// SetModemPowerState calls this first and changes the power state only if it succeeds. On success
// *pdwMode is set to the constant 2, not to a value from the answer; on failure it is not written.
BOOL ValidateSpc(DWORD dwSpc, DWORD* pdwMode, RilApiStatus* pStatus) {
  CApiCall call(pStatus);
  ModemStat& client = call.Client();
  if (!client.BeginCall(call.Status())) return FALSE;
  CDevSpecificRecord record(DS_VALIDATE_SPC_CID);
  record.PutDword(0, dwSpc);
  const BOOL bResult = SendRecord(client, record, CRilRequest(), nullptr, call.Status());
  // Done before the result is examined, so the code is cleared from the record on success and
  // failure alike. The cast is needed because Bytes() gives const access.
  WipeBytes(const_cast<BYTE*>(record.Bytes().data()), record.Bytes().size());
  if (!bResult) return FALSE;
  if (pdwMode != nullptr) *pdwMode = 2;
  KWLOG_T(u"SPC mode is = %d", 2);
  return TRUE;
}

// On success the caller owns *ppAnswer and frees it with LocalFree, as ReadNvText does. An empty
// answer is also a success, with a null pointer and length 0, so callers must test the pointer
// before using it. On failure neither output is written.
BOOL ReadNv(DWORD dwItem, DWORD dwExtra, BYTE** ppAnswer, DWORD* pdwAnswerLen, RilApiStatus* pStatus) {
  CApiCall call(pStatus);
  ModemStat& client = call.Client();
  if (!client.BeginCall(call.Status(), ppAnswer != nullptr)) return FALSE;
  CDevSpecificRecord record(DS_READ_NV_CID);
  record.PutDword(0, dwItem);
  record.PutDword(4, dwExtra);
  CRilRequest request;
  // The item and the extra word travel twice, in the payload and in the request that goes with it;
  // the two must agree.
  request.dwNvItem = dwItem;
  request.dwNvExtra = dwExtra;
  std::vector<BYTE> answer;
  if (!SendRecord(client, record, request, &answer, call.Status())) return FALSE;
  BYTE* pbCopy = nullptr;
  if (!answer.empty()) {
    pbCopy = static_cast<BYTE*>(LocalAlloc(LMEM_FIXED, answer.size()));
    if (pbCopy == nullptr) {
      SetStatus(call.Status(), RILAPI_E_NOT_INITIALIZED, kTextNotPrepared);
      return FALSE;
    }
    memcpy(pbCopy, answer.data(), answer.size());
    // Clears the local copy once the caller has its own. Wiping does not change the vector's size,
    // which is still needed for the length below.
    WipeBytes(answer.data(), answer.size());
  }
  *ppAnswer = pbCopy;
  if (pdwAnswerLen != nullptr) *pdwAnswerLen = static_cast<DWORD>(answer.size());
  return TRUE;
}

// For callers that do not need the length. They cannot learn the size of the answer from this
// form.
BOOL ReadNv(DWORD dwItem, DWORD dwExtra, BYTE** ppAnswer, RilApiStatus* pStatus) {
  return ReadNv(dwItem, dwExtra, ppAnswer, nullptr, pStatus);
}

// A null pData is accepted only with a length of 0. The payload is the item, the length and then
// the data from offset 8, so a 264-byte text record fills bytes 8 to 271.
BOOL WriteNv(DWORD dwItem, DWORD dwExtra, DWORD dwLength, const void* pData, RilApiStatus* pStatus) {
  CApiCall call(pStatus);
  ModemStat& client = call.Client();
  if (!client.BeginCall(call.Status(), pData != nullptr || dwLength == 0)) return FALSE;
  // The length is added to the fixed 520 bytes, so the data fits behind the two words. Above 64 KB
  // the record stays invalid, the writes below are refused and SendRecord reports the failure.
  CDevSpecificRecord record(DS_WRITE_NV_CID, dwLength);
  record.PutDword(0, dwItem);
  record.PutDword(4, dwLength);
  record.PutBytes(8, pData, dwLength);
  CRilRequest request;
  request.dwNvItem = dwItem;
  // The extra word goes only into the request here; the payload's second word holds the length,
  // where ReadNv has the extra word.
  request.dwNvExtra = dwExtra;
  const BOOL bResult = SendRecord(client, record, request, nullptr, call.Status());
  WipeBytes(const_cast<BYTE*>(record.Bytes().data()), record.Bytes().size());
  return bResult;
}

BOOL ModSetSysPrefMode(DWORD dwMode, RilApiStatus* pStatus) {
  return SendWord(DS_SET_SYS_PREF_MODE_CID, dwMode, DEVSPECIFICDATA_HEAD_WORD, 1, pStatus);
}
BOOL ModSetLocationMode(DWORD dwMode, RilApiStatus* pStatus) {
  return SendWord(DS_SET_LOCATION_MODE_CID, dwMode, DEVSPECIFICDATA_HEAD_WORD, 1, pStatus);
}
// Uses its own head word, 13, where the setters around it keep the constructor's.
BOOL StartDMMode(DWORD dwMode, RilApiStatus* pStatus) {
  return SendWord(DS_START_DM_MODE_CID, dwMode, 13, 1, pStatus);
}
BOOL ModSetHDRHybrPrefMode(DWORD dwMode, RilApiStatus* pStatus) {
  return SendWord(DS_SET_HDR_HYBR_PREF_CID, dwMode, DEVSPECIFICDATA_HEAD_WORD, 1, pStatus);
}
BOOL EnableIOTA(DWORD dwValue, RilApiStatus* pStatus) {
  return SendWord(DS_ENABLE_IOTA_CID, dwValue, DEVSPECIFICDATA_HEAD_WORD, 1, pStatus);
}
// This request and InitiateHostBoot pass a factor of 8; the other setters sent through SendWord
// pass 1.
BOOL RtnReset(DWORD dwValue, RilApiStatus* pStatus) {
  return SendWord(DS_RTN_RESET_CID, dwValue, DEVSPECIFICDATA_HEAD_WORD, 8, pStatus);
}
BOOL InitiateHostBoot(DWORD dwMode, RilApiStatus* pStatus) {
  return SendWord(DS_INITIATE_HOST_BOOT_CID, dwMode, DEVSPECIFICDATA_HEAD_WORD, 8, pStatus);
}

BOOL SelectGSMBand(DWORD dwBand, RilApiStatus* pStatus) {
  ShowWaitCursor();
  const BOOL bResult = SendWord(DS_SELECT_GSM_BAND_CID, dwBand, 4, 1, pStatus);
  // The result is held in a variable so that the cursor is restored whatever the request gave.
  ShowNormalCursor();
  return bResult;
}

// The value picks the command and is not sent itself: any non-zero dwEnable selects the enabling
// one, and the payload is zero either way.
BOOL EnableTechHdrNotifications(DWORD dwEnable, RilApiStatus* pStatus) {
  return SendZeroed(dwEnable != 0 ? DS_ENABLE_TECHHDR_NOTIFY_CID : DS_DISABLE_TECHHDR_NOTIFY_CID, nullptr, pStatus);
}

BOOL IsIOTAEnabled(DWORD* pdwEnabled, RilApiStatus* pStatus) {
  CApiCall call(pStatus);
  ModemStat& client = call.Client();
  if (!client.BeginCall(call.Status(), pdwEnabled != nullptr)) return FALSE;
  std::vector<BYTE> answer;
  if (!SendRecord(client, CDevSpecificRecord(DS_IS_IOTA_ENABLED_CID), CRilRequest(), &answer, call.Status()))
    return FALSE;
  CopyAnswer(pdwEnabled, sizeof(DWORD), answer);
  return TRUE;
}

// Copies the answer field by field, because it may be shorter than the structure. The first seven
// texts are always written, if only as empty strings. The four from offset 1800 on are written
// only when the answer reaches their end, and otherwise keep what the caller had there.
BOOL GetVersionInfo(MODEMVERSIONINFO* pInfo, RilApiStatus* pStatus) {
  CApiCall call(pStatus);
  ModemStat& client = call.Client();
  if (!client.BeginCall(call.Status(), pInfo != nullptr)) return FALSE;
  std::vector<BYTE> answer;
  if (!SendRecord(client, CDevSpecificRecord(DS_GET_VERSION_INFO_CID), CRilRequest(), &answer, call.Status()))
    return FALSE;
  // No answer is logged and fails the call; the status stays the request's.
  if (answer.empty()) {
    KWLOG_W(u"Unable to get the valid version info structure");
    return FALSE;
  }
  auto* pbOut = reinterpret_cast<BYTE*>(pInfo);
  // A text is copied as far as the answer holds it, and always terminated.
  auto text = [&](size_t at, size_t cch) {
    auto* psz = reinterpret_cast<WCHAR*>(pbOut + at);
    size_t i = 0;
    // The bound i + 1 < cch keeps the last place for the terminator. For the text at 256 and a
    // 260-byte answer, characters 0 and 1 are read (ending at 258 and 260), the third would end at
    // 262, so the loop stops and psz[2] becomes 0.
    for (; i + 1 < cch && at + 2 * i + 2 <= answer.size(); ++i) {
      psz[i] = static_cast<WCHAR>(ReadLE16(answer.data() + at + 2 * i));
      if (psz[i] == 0) break;
    }
    psz[i] = 0;
  };
  auto bytes = [&](size_t at, size_t cb) {
    if (at + cb <= answer.size()) memcpy(pbOut + at, answer.data() + at, cb);
  };
  for (size_t at : {0u, 256u, 512u, 772u, 1032u, 1288u, 1544u}) text(at, 128);
  bytes(768, 2);
  bytes(770, 2);
  bytes(1028, 1);
  bytes(1030, 2);
  // Each limit is the end of its text: 1800 plus 128 characters of 2 bytes is 2056, and the 256
  // characters from there end at 2568.
  if (answer.size() >= 2056) text(1800, 128);
  if (answer.size() >= 2568) text(2056, 256);
  if (answer.size() >= 2824) text(2568, 128);
  if (answer.size() >= 3080) text(2824, 128);
  return TRUE;
}

BOOL DialEx(LPCWSTR pszNumber, DWORD dwCallType, DWORD dwOptions, RilApiStatus* pStatus) {
  CApiCall call(pStatus);
  ModemStat& client = call.Client();
  if (!client.BeginCall(call.Status())) return FALSE;
  // The number is cut to leave at least one byte of its field over, and the zeroed record supplies
  // what follows it. The two words come right after the field, at 256 and 260, which fills the 264
  // bytes of the payload.
  const std::vector<char> number = NarrowText(pszNumber, kDialNumberField - 1);
  CDevSpecificRecord record(DS_DIAL_EX_CID);
  record.PutBytes(0, number.data(), number.size());
  record.PutDword(kDialNumberField, dwCallType);
  record.PutDword(kDialNumberField + 4, dwOptions);
  return SendRecord(client, record, CRilRequest(), nullptr, call.Status());
}

// The parameters land in the client's state, not with the caller. An empty answer returns TRUE and
// leaves the earlier values in place.
BOOL ReadPDSMPAParam(RilApiStatus* pStatus) {
  CApiCall call(pStatus);
  ModemStat& client = call.Client();
  if (!client.BeginCall(call.Status())) return FALSE;
  std::vector<BYTE> answer;
  if (!SendRecord(client, CDevSpecificRecord(DS_READ_PDSM_PA_PARAM_CID), CRilRequest(), &answer, call.Status()))
    return FALSE;
  // No answer is only logged: the request itself succeeded.
  if (answer.empty()) {
    KWLOG_W(u"Unable to get the PDSM PA Params");
    return TRUE;
  }
  client.WithState([&](CClientState& s) {
    PDSMPAPARAM& pa = s.stPaParam;
    // The eight words fill bytes 0 to 31. The byte at 32 and the word at 34 have their own size
    // checks, so a 34-byte answer updates the byte but leaves wValue34 alone.
    for (DWORD i = 0; i < 8; ++i) WordAt(answer, i * 4, &pa.rgdwWords[i]);
    if (answer.size() >= 33) pa.bValue32 = answer[32];
    if (answer.size() >= 36) pa.wValue34 = ReadLE16(answer.data() + 34);
  });
  return TRUE;
}

BOOL SetPDSMPAParam(PDSMPAPARAM param, RilApiStatus* pStatus) {
  CApiCall call(pStatus);
  ModemStat& client = call.Client();
  if (!client.BeginCall(call.Status())) return FALSE;
  CDevSpecificRecord record(DS_SET_PDSM_PA_PARAM_CID);
  // Sent as raw bytes, so the structure must keep the layout ReadPDSMPAParam decodes and stay
  // within the 36 bytes of this command's payload.
  record.PutBytes(0, &param, sizeof(param));
  return SendRecord(client, record, CRilRequest(), nullptr, call.Status());
}

BOOL StartLBTrackSession(DWORD dw1, DWORD dw2, DWORD dw3, DWORD dw4, DWORD dw5, DWORD dw6, RilApiStatus* pStatus) {
  CApiCall call(pStatus);
  ModemStat& client = call.Client();
  if (!client.BeginCall(call.Status())) return FALSE;
  CDevSpecificRecord record(DS_START_LBTRACK_SESSION_CID);
  const DWORD rgdw[] = {dw1, dw2, dw3, dw4, dw5, dw6};
  // Argument order is payload order: dw1 goes to offset 0 and dw6 to offset 20, which fills the 24
  // bytes.
  for (size_t i = 0; i < 6; ++i) record.PutDword(i * 4, rgdw[i]);
  return SendRecord(client, record, CRilRequest(), nullptr, call.Status());
}

BOOL EndLBTrackSession(DWORD dw1, DWORD dw2, RilApiStatus* pStatus) {
  CApiCall call(pStatus);
  ModemStat& client = call.Client();
  if (!client.BeginCall(call.Status())) return FALSE;
  CDevSpecificRecord record(DS_END_LBTRACK_SESSION_CID);
  record.PutDword(0, dw1);
  record.PutDword(4, dw2);
  return SendRecord(client, record, CRilRequest(), nullptr, call.Status());
}

BOOL GetNAIPWUIDisplayMode(DWORD dwIndex, NAIPWUIDISPLAYMODE* pMode, RilApiStatus* pStatus) {
  CApiCall call(pStatus);
  ModemStat& client = call.Client();
  if (!client.BeginCall(call.Status())) return FALSE;
  // Indexes 0 to 11 are accepted. The test comes after BeginCall, so a refusal there is reported
  // ahead of a bad argument.
  if (dwIndex >= 12 || pMode == nullptr) {
    SetStatus(call.Status(), RILAPI_E_BAD_CONTAINER, kTextNotPrepared);
    return FALSE;
  }
  CDevSpecificRecord record(DS_GET_NAIPW_UI_DISPLAY_MODE_CID);
  record.PutDword(0, dwIndex);
  std::vector<BYTE> answer;
  if (!SendRecord(client, record, CRilRequest(), &answer, call.Status())) return FALSE;
  CopyAnswer(pMode, sizeof(NAIPWUIDISPLAYMODE), answer);
  return TRUE;
}

// On success the caller owns *ppszText, a LocalAlloc buffer. Unlike ReadNv, an empty answer gives
// an allocated empty string instead of a null pointer.
BOOL GetItemnizedUMTSInfo(LONG nItem, WCHAR** ppszText, RilApiStatus* pStatus) {
  CApiCall call(pStatus);
  ModemStat& client = call.Client();
  if (!client.BeginCall(call.Status())) return FALSE;
  // -1 is the one negative item let through; the cast below sends it as 0xFFFFFFFF.
  if (nItem < -1 || ppszText == nullptr) {
    SetStatus(call.Status(), RILAPI_E_NOT_INITIALIZED, kTextNotInitialized);
    return FALSE;
  }
  CDevSpecificRecord record(DS_GET_UMTS_ITEM_INFO_CID);
  record.SetHead(13);
  record.PutDword(0, static_cast<DWORD>(nItem));
  CRilRequest request;
  request.dwFactor = 2;
  std::vector<BYTE> answer;
  if (!SendRecord(client, record, request, &answer, call.Status())) return FALSE;
  // An odd last byte is dropped: 7 bytes give 3 characters. One more is allocated below for the
  // terminator, which the answer need not contain.
  const size_t cch = answer.size() / sizeof(WCHAR);
  auto* psz = static_cast<WCHAR*>(LocalAlloc(LMEM_FIXED, (cch + 1) * sizeof(WCHAR)));
  if (psz == nullptr) {
    // Only the status text is replaced; the code stays as the successful request left it, so the
    // caller has to go by the FALSE result.
    StringCchCopyW(call.Status()->text, RILAPI_STATUS_TEXT_CHARS, kTextNoMemory);
    return FALSE;
  }
  for (size_t i = 0; i < cch; ++i) psz[i] = static_cast<WCHAR>(ReadLE16(answer.data() + 2 * i));
  psz[cch] = 0;
  *ppszText = psz;
  return TRUE;
}

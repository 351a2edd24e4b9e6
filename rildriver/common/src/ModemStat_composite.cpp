// Requests built from other requests: the AT tunnel and the GSM information,
// the guarded power change, and the NAI user ids and passwords in NV items.
#include "DevSpecificRecord.h"

using namespace modemstat;

namespace {

// The NV text record: {264, length in characters, 128 wide characters}.
constexpr DWORD kNvTextRecordSize = 264;
constexpr DWORD kNvAnswerHeader = 12;  // item, word, length

constexpr WCHAR kNoCarrierText[] = u"NO CARRIER\r";
constexpr char kGsmStatusCommand[] = "AT!GSTATUS?\r\n";
constexpr WCHAR kStatusSeparator[] = u"= STATUS=";
constexpr size_t kAtEchoChars = 9;  // the reply's first characters that are dropped
constexpr size_t kGsmInfoCut = 3;   // characters the GSM information text loses at its end

// Wide text into a new LocalAlloc buffer, terminated.
WCHAR* NewText(const std::u16string& text) {
  auto* psz = static_cast<WCHAR*>(LocalAlloc(LMEM_FIXED, (text.size() + 1) * sizeof(WCHAR)));
  if (psz == nullptr) return nullptr;
  for (size_t i = 0; i < text.size(); ++i) psz[i] = text[i];
  psz[text.size()] = 0;
  return psz;
}

// Wide text of an answer, up to its terminator or its end.
std::u16string AnswerText(const std::vector<BYTE>& answer, size_t at = 0) {
  std::u16string text;
  for (size_t i = at; i + 1 < answer.size(); i += 2) {
    const WCHAR ch = static_cast<WCHAR>(ReadLE16(answer.data() + i));
    if (ch == 0) break;
    text.push_back(ch);
  }
  return text;
}

// Runs the AT tunnel; *pReply is the reply text (or "NO CARRIER\r").
BOOL RunAtTunnel(ModemStat& client, DWORD dwLen, const char* pszAT, std::u16string* pReply, RilApiStatus* pStatus) {
  CDevSpecificRecord record(DS_AT_TUNNEL_CID, dwLen);
  record.SetHead(dwLen + 9);
  record.PutBytes(0, pszAT, dwLen);
  CRilRequest request;
  request.dwFactor = 2;
  std::vector<BYTE> answer;
  if (SendRecord(client, record, request, &answer, pStatus)) {
    *pReply = AnswerText(answer);
    return TRUE;
  }
  if (pStatus->code == static_cast<LONG>(RIL_RESULT_NOCARRIER)) *pReply = kNoCarrierText;
  return FALSE;
}

// The NV text record of a user id or password (at most 127 characters).
std::vector<BYTE> NvTextRecord(LPCWSTR pszText) {
  std::vector<BYTE> record(kNvTextRecordSize, 0);
  const DWORD cch = pszText != nullptr ? static_cast<DWORD>(wcsnlen(pszText, NV_TEXT_CHARS - 1)) : 0;
  WriteLE32(record.data(), kNvTextRecordSize);
  WriteLE32(record.data() + 4, cch);
  for (DWORD i = 0; i < cch; ++i) WriteLE16(record.data() + 8 + 2 * i, static_cast<WORD>(pszText[i]));
  return record;
}

BOOL WriteNvText(DWORD dwItem, LPCWSTR pszText, RilApiStatus* pStatus) {
  std::vector<BYTE> record = NvTextRecord(pszText);
  const BOOL bResult = WriteNv(dwItem, 0, static_cast<DWORD>(record.size()), record.data(), pStatus);
  WipeBytes(record.data(), record.size());
  return bResult;
}

// Reads an NV text item. *pbMatched: the answer names the item; the text is
// copied (at most NV_TEXT_CHARS - 1 characters) when its length is not 0.
BOOL ReadNvText(DWORD dwItem, WCHAR* pszOut, bool* pbMatched, RilApiStatus* pStatus) {
  *pbMatched = false;
  BYTE* pbAnswer = nullptr;
  DWORD cbAnswer = 0;
  if (!ReadNv(dwItem, 0, &pbAnswer, &cbAnswer, pStatus)) return FALSE;
  if (pbAnswer == nullptr) return TRUE;
  std::vector<BYTE> answer(pbAnswer, pbAnswer + cbAnswer);
  WipeBytes(pbAnswer, cbAnswer);
  LocalFree(pbAnswer);
  DWORD dwAnswerItem = 0;
  DWORD dwLength = 0;
  if (WordAt(answer, 0, &dwAnswerItem) && dwAnswerItem == dwItem) {
    *pbMatched = true;
    if (WordAt(answer, 8, &dwLength) && dwLength != 0 && pszOut != nullptr) {
      const std::u16string text = AnswerText(answer, kNvAnswerHeader);
      const size_t cch = text.size() < NV_TEXT_CHARS - 1 ? text.size() : NV_TEXT_CHARS - 1;
      for (size_t i = 0; i < cch; ++i) pszOut[i] = text[i];
      pszOut[cch] = 0;
    }
  }
  WipeBytes(answer.data(), answer.size());
  return TRUE;
}

}  // namespace

BOOL SendATTunnel(DWORD dwLen, const char* pszAT, DWORD* pdwCount, WCHAR** ppszText, RilApiStatus* pStatus) {
  CApiCall call(pStatus);
  ModemStat& client = call.Client();
  client.EnsureOpen();
  ClearStatus(call.Status());
  if (!client.HasSession() || pdwCount == nullptr || ppszText == nullptr || (pszAT == nullptr && dwLen != 0)) {
    SetStatus(call.Status(), RILAPI_E_NOT_INITIALIZED, kTextNotInitialized);
    return FALSE;
  }
  std::u16string reply;
  // "No carrier" is the module's answer to the command: it is handed over as
  // text and the call succeeds, the status keeping code 2. Only a call that
  // succeeds hands over a text, which the caller then always frees.
  if (!RunAtTunnel(client, dwLen, pszAT, &reply, call.Status()) &&
      call.Status()->code != static_cast<LONG>(RIL_RESULT_NOCARRIER)) {
    return FALSE;
  }
  WCHAR* psz = NewText(reply);
  if (psz == nullptr) {
    StringCchCopyW(call.Status()->text, RILAPI_STATUS_TEXT_CHARS, kTextNoMemory);
    return FALSE;
  }
  *pdwCount = static_cast<DWORD>(reply.size() + 1);
  *ppszText = psz;
  return TRUE;
}

BOOL GetGSMInfo(WCHAR** ppszText, RilApiStatus* pStatus) {
  CApiCall call(pStatus);
  ModemStat& client = call.Client();
  if (!client.BeginCall(call.Status(), ppszText != nullptr)) return FALSE;
  std::vector<BYTE> answer;
  const BOOL bResult = client.DevSpecificQuery(DS_GET_GSM_INFO_CID, &answer, call.Status());
  std::u16string text = AnswerText(answer);

  RilApiStatus atStatus = {};
  std::u16string reply;
  if (!RunAtTunnel(client, sizeof(kGsmStatusCommand) - 1, kGsmStatusCommand, &reply, &atStatus)) reply.clear();
  if (reply.size() > kAtEchoChars) {
    text += kStatusSeparator;
    text.append(reply, kAtEchoChars, std::u16string::npos);
  }
  // The text ends three characters before the end of the d + c characters the
  // two answers have (d the first answer's, c the AT reply's).
  const size_t cchBoth = answer.size() / sizeof(WCHAR) + reply.size();
  const size_t cchKept = cchBoth > kGsmInfoCut ? cchBoth - kGsmInfoCut : 0;
  if (text.size() > cchKept) text.resize(cchKept);
  WCHAR* psz = NewText(text);
  if (psz == nullptr) {
    StringCchCopyW(call.Status()->text, RILAPI_STATUS_TEXT_CHARS, kTextNoMemory);
    return FALSE;
  }
  *ppszText = psz;
  return bResult;
}

BOOL SetModemPowerState(DWORD dwState, DWORD dwSpc, RilApiStatus* pStatus) {
  CApiCall call(pStatus);
  DWORD dwMode = 0;
  if (!ValidateSpc(dwSpc, &dwMode, call.Status())) return FALSE;
  return SetEquipmentState(dwState, call.Status());
}

BOOL SetSIPNaiPassword(LPCWSTR pszUserId, LPCWSTR pszPassword, RilApiStatus* pStatus, BOOL bReset) {
  CApiCall call(pStatus);
  BOOL bResult = WriteNvText(NV_ITEM_SIP_NAI, pszUserId, call.Status());
  if (bResult) bResult = WriteNvText(NV_ITEM_SIP_PASSWORD, pszPassword, call.Status());
  if (call.Client().CarrierIndex() == 0 && bReset) {
    // The reset follows whatever the writes gave; a failed write stays the reported outcome.
    RilApiStatus resetStatus = {};
    const BOOL bReset0 = SetEquipmentState(0, &resetStatus);
    if (bResult && !bReset0) {
      *call.Status() = resetStatus;
      bResult = FALSE;
    }
  }
  return bResult;
}

BOOL GetSIPNaiPassword(WCHAR* pszUserId, WCHAR* pszPassword, RilApiStatus* pStatus) {
  CApiCall call(pStatus);
  bool bMatched = false;
  const BOOL bUser = ReadNvText(NV_ITEM_SIP_NAI, pszUserId, &bMatched, call.Status());
  const RilApiStatus userStatus = *call.Status();
  const BOOL bPassword = ReadNvText(NV_ITEM_SIP_PASSWORD, pszPassword, &bMatched, call.Status());
  if (!bUser) {
    *call.Status() = userStatus;  // the first failure is the one reported
    return FALSE;
  }
  return bPassword;
}

BOOL SetHdrNaiPassword(LPCWSTR pszUserId, LPCWSTR pszPassword, RilApiStatus* pStatus) {
  CApiCall call(pStatus);
  if (!WriteNvText(NV_ITEM_HDR_NAI, pszUserId, call.Status())) return FALSE;
  return WriteNvText(NV_ITEM_HDR_PASSWORD, pszPassword, call.Status());
}

BOOL GetHdrNaiPassword(WCHAR* pszUserId, WCHAR* pszPassword, RilApiStatus* pStatus) {
  CApiCall call(pStatus);
  bool bMatched = false;
  const BOOL bUser = ReadNvText(NV_ITEM_HDR_NAI, pszUserId, &bMatched, call.Status());
  if (!bMatched && pszUserId != nullptr) pszUserId[0] = 0;
  RilApiStatus userStatus = *call.Status();
  const BOOL bPassword = ReadNvText(NV_ITEM_HDR_PASSWORD, pszPassword, &bMatched, call.Status());
  if (!bMatched && pszPassword != nullptr) pszPassword[0] = 0;
  if (!bUser) {
    *call.Status() = userStatus;
    return FALSE;
  }
  return bPassword;
}

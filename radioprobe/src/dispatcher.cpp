/*
 * Runs one row of the function table against the RIL proxy and brings the proxy's callbacks back
 * to the dialog. A row's parameter list says what to prompt for or read from the script, and each
 * value lands at a fixed byte offset of a flat record, from which CallRow builds the arguments. A
 * positive return is a command id and is noted in RilCallBackTbl. Results and notifications arrive
 * through two free callbacks, which send them straight to the window when already on its thread
 * and otherwise queue a copy in the lock-guarded inbox for DrainInbox.
 */
#include "dispatcher.h"

#include <cstring>
#include <memory>

#include "probe_dlg.h"
#include "probe_log.h"
#include "winstr.h"

namespace radioprobe {

namespace {

using K = ParamKind;

// {label, kind, slot, field size}
constexpr ParamSlot kAddCallFwd[] = {{u"(DWORD) Info Classes", K::Number, 0, 4},
                                     {u"(STRING) Address", K::Text16, 4, 32}};
// Slot offsets are a contract with CallRow, which reads the same numbers back: case 2 takes the
// facility at 0, the old password at 4 and the new one at 24 (4 + 20). Moving a slot means
// changing the case too. A 20-byte Text8 slot holds 19 characters and the terminator.
constexpr ParamSlot kChangeLockPwd[] = {{u"(DWORD) Facility", K::Number, 0, 4},
                                        {u"(STRING) Old Password", K::Text8, 4, 20},
                                        {u"(STRING) New Password", K::Text8, 24, 20}};
constexpr ParamSlot kIndex[] = {{u"(DWORD) dwIndex", K::Number, 0, 4}};
constexpr ParamSlot kDial[] = {{u"(STRING) Address", K::Text8, 0, 32},
                               {u"(DWORD) Type of call", K::Number, 32, 4},
                               {u"(DWORD) Options", K::Number, 36, 4}};
constexpr ParamSlot kNotifyClasses[] = {{u"(DWORD) Notification Classes", K::Number, 0, 4}};
constexpr ParamSlot kGetCallFwd[] = {{u"(DWORD) Reason", K::Number, 0, 4}, {u"(DWORD) Address ID", K::Number, 4, 4}};
constexpr ParamSlot kDevCaps[] = {{u"(DWORD) Capabilities type", K::Number, 0, 4}};
constexpr ParamSlot kGetLockStatus[] = {{u"(DWORD) Facility", K::Number, 0, 4},
                                        {u"(STRING) Password", K::Text8, 4, 20}};
constexpr ParamSlot kInitialize[] = {{u"(DWORD) Ril Index", K::Number, 0, 4},
                                     {u"(DWORD) Notification Classes", K::Number, 4, 4},
                                     {u"(DWORD) Custom Parameter for callback functions", K::Number, 8, 4}};
constexpr ParamSlot kManageCalls[] = {{u"(DWORD) Command", K::Number, 0, 4}, {u"(DWORD) Id", K::Number, 4, 4}};
constexpr ParamSlot kRemoveCallFwd[] = {{u"(DWORD) Reason", K::Number, 0, 4},
                                        {u"(DWORD) Info Classes", K::Number, 4, 4}};
constexpr ParamSlot kSendDtmf[] = {{u"(STRING) DTMF List", K::Text8, 0, 44}, {u"(DWORD) Duration", K::Number, 44, 4}};
constexpr ParamSlot kSendFlash[] = {{u"(STRING) Address", K::Text16, 0, 44}};
// Sizes are in bytes, so the 44-byte recipient holds 21 UTF-16 units plus terminator and the
// 100-byte body 49 plus terminator. The options word ends at byte 516, so the parameter record
// must be at least that long.
constexpr ParamSlot kSendMsg[] = {{u"(STRING) Address of recipient", K::Text16, 0, 44},
                                  {u"(STRING) Message Body", K::Text16, 256, 100},
                                  {u"(DWORD) Options", K::Number, 512, 4}};
constexpr ParamSlot kSendMsgAck[] = {{u"(TRUE 1 / FALSE 0) Success", K::Number, 0, 4}};
constexpr ParamSlot kSendStoredMsg[] = {{u"(DWORD) Index", K::Number, 0, 4}, {u"(DWORD) Options", K::Number, 4, 4}};
constexpr ParamSlot kSetAudioDev[] = {{u"(DWORD) Valid Parameters", K::Number, 0, 4},
                                      {u"(DWORD) TX Device", K::Number, 4, 4},
                                      {u"(DWORD) RX Device", K::Number, 8, 4}};
constexpr ParamSlot kSetAudioGain[] = {{u"(DWORD) Valid Parameters", K::Number, 0, 4},
                                       {u"(DWORD) TX Gain", K::Number, 4, 4},
                                       {u"(DWORD) RX Gain", K::Number, 8, 4}};
constexpr ParamSlot kMuting[] = {{u"(BOOLEAN) Enable", K::Number, 0, 4}};
constexpr ParamSlot kSetCallFwd[] = {{u"(DWORD) Reason", K::Number, 0, 4},
                                     {u"(DWORD) Info Classes", K::Number, 4, 4},
                                     {u"(DWORD) Status", K::Number, 8, 4}};
constexpr ParamSlot kSetCallWait[] = {{u"(DWORD) Info Classes", K::Number, 0, 4}, {u"(DWORD) Status", K::Number, 4, 4}};
constexpr ParamSlot kAddressId[] = {{u"(DWORD) Address Id", K::Number, 0, 4}};
constexpr ParamSlot kEquipState[] = {{u"(DWORD) Equipment State", K::Number, 0, 4}};
constexpr ParamSlot kSetLockStatus[] = {{u"(DWORD) Facility", K::Number, 0, 4},
                                        {u"(STRING) Password", K::Text8, 4, 20},
                                        {u"(DWORD) Status", K::Number, 24, 4}};
// The read, write and store totals and used counts go to the slots of the
// record's own fields (used before total).
constexpr ParamSlot kMsgSvcOpt[] = {{u"(DWORD) Params", K::Number, 0, 4},
                                    {u"(DWORD) Service", K::Number, 4, 4},
                                    {u"(DWORD) Message Classes", K::Number, 8, 4},
                                    {u"(DWORD) Read Location", K::Number, 12, 4},
                                    {u"(DWORD) Read Total", K::Number, 20, 4},
                                    {u"(DWORD) Read Used", K::Number, 16, 4},
                                    {u"(DWORD) Write Location", K::Number, 24, 4},
                                    {u"(DWORD) Write Total", K::Number, 32, 4},
                                    {u"(DWORD) Write Used", K::Number, 28, 4},
                                    {u"(DWORD) Store Location", K::Number, 36, 4},
                                    {u"(DWORD) Store Total", K::Number, 44, 4},
                                    {u"(DWORD) Store Used", K::Number, 40, 4}};
constexpr ParamSlot kMode[] = {{u"(DWORD) Mode", K::Number, 0, 4}};
constexpr ParamSlot kUnlock[] = {{u"(STRING 4) Password", K::Text8, 0, 20},
                                 {u"(STRING 4) New Password", K::Text8, 20, 20}};
// The slot spans the whole record, so the text may take up to kParamRecordBytes - 1 characters.
// That works because the row has no other parameter.
constexpr ParamSlot kAKey[] = {{u"(STRING) AKey", K::Text8, 0, kParamRecordBytes}};

// Takes the slot count from the array type, so a list cannot disagree with its array. Only a
// pointer to the slots is kept, so the array must outlive the list, as the namespace-scope arrays
// above do.
template <size_t N>
constexpr ParamList MakeParams(const ParamSlot (&slots)[N], const char16_t* tokenError, bool promptInScript = false) {
  return {slots, static_cast<int>(N), tokenError, promptInScript};
}

// The count of 0 keeps CollectParams out of its loop, so the null slots and the null error text
// are never used.
constexpr ParamList kNone = {nullptr, 0, nullptr, false};

// Looks the row up by position: entries must stay in function table order, and inserting or
// dropping a kNone shifts the rows after it onto wrong parameters. The row is not checked here;
// ParamsOfRow does that. The lists are static, so the returned reference stays valid after the
// call.
const ParamList& ParamListOf(int row) {
  static const ParamList kIndexParams = MakeParams(kIndex, u"Token Param1 error for Ril Delete/ReadMsg/restoremsgconfig");
  static const ParamList kNotifyParams = MakeParams(kNotifyClasses, u"Token Param1 error for Ril Dis/EnableNotifications");
  static const ParamList kModeParams = MakeParams(kMode, u"Token Param1 error for Ril SetRoaming/PrivacyMode");
  static const ParamList kRows[kRilFuncCount] = {
      /* 0 */ MakeParams(kAddCallFwd, u"Token Param %d error for Ril AddCallFwd"),
      kNone,
      /* 2 */ MakeParams(kChangeLockPwd, u"Token Param %d error for Ril Change Locking Password"),
      kNone,
      kNone,
      /* 5 */ kIndexParams,
      kNone,
      /* 7 */ MakeParams(kDial, u"Token Param %d error for Ril Dial"),
      /* 8 */ kNotifyParams,
      /* 9 */ kNotifyParams,
      kNone,
      kNone,
      kNone,
      /* 13 */ MakeParams(kGetCallFwd, u"Token Param %d error for Ril GetCallFwdSet"),
      kNone,
      kNone,
      kNone,
      kNone,
      kNone,
      kNone,
      kNone,
      kNone,
      kNone,
      /* 23 */ MakeParams(kDevCaps, u"Token Param1 error for Ril GetDevCaps"),
      kNone,
      kNone,
      kNone,
      /* 27 */ MakeParams(kGetLockStatus, u"Token Param %d error for Ril GetLockingStatus"),
      kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone,  // 28-37
      kNone, kNone, kNone, kNone, kNone, kNone,                              // 38-43
      /* 44 */ MakeParams(kInitialize, u"Token Param %d error for Ril Initialize"),
      kNone,
      /* 46 */ MakeParams(kManageCalls, u"Token Param %d error for Ril ManageCalls"),
      /* 47 */ kIndexParams,
      /* 48 */ MakeParams(kRemoveCallFwd, u"Token Param %d error for Ril RemoveCallFwd"),
      kNone,
      kNone,
      /* 51 */ kIndexParams,
      /* 52 */ kIndexParams,
      /* 53 */ MakeParams(kSendDtmf, u"Token Param %d error for Ril SendDTMF"),
      /* 54 */ MakeParams(kSendFlash, u"Token Param1 error for Ril SendFlash"),
      /* 55 */ MakeParams(kSendMsg, u"Token Param %d error for Ril SendMsg"),
      /* 56 */ MakeParams(kSendMsgAck, u"Token Param1 error for Ril SendMsgAck"),
      /* 57 */ MakeParams(kSendStoredMsg, u"Token Param %d error for Ril SendStoredMsg"),
      /* 58 */ MakeParams(kSetAudioDev, u"Token Param %d error for Ril set aud dev"),
      /* 59 */ MakeParams(kSetAudioGain, u"Token Param %d error for Ril set aud gain"),
      /* 60 */ MakeParams(kMuting, u"Token Param1 error for Ril Set Audio Muting"),
      /* 61 */ MakeParams(kSetCallFwd, u"Token Param %d error for Ril SetCallFwdStatus"),
      /* 62 */ MakeParams(kSetCallWait, u"Token Param %d error for Ril SetCallWaitStatus"),
      kNone,
      /* 64 */ MakeParams(kAddressId, u"Token Param1 error for Ril SetCurrentAddressId"),
      kNone,
      /* 66 */ MakeParams(kEquipState, u"Token Param1 error for Ril Set Equipment State"),
      /* 67 */ MakeParams(kSetLockStatus, u"Token Param %d error for Ril SetLockStatus"),
      kNone,
      /* 69 */ MakeParams(kMsgSvcOpt, u"Token Param %d error for Ril SetMsgSvcOpt"),
      /* 70 */ kModeParams,
      /* 71 */ kModeParams,
      /* 72 */ MakeParams(kUnlock, u"Token Param %d error for Ril UnlockPhone"),
      kNone,
      /* 74 */ MakeParams(kAKey, nullptr, true),
      kNone,
  };
  return kRows[row];
}

// Stores the value low byte first, one byte at a time, so the offset needs no alignment. The cast
// to unsigned keeps the bit pattern of negative input: -1 becomes FF FF FF FF, and 258 becomes 02
// 01 00 00.
void PutNumber(BYTE* params, WORD offset, LONG value) {
  const DWORD v = static_cast<DWORD>(value);
  for (int i = 0; i < 4; ++i) params[offset + i] = static_cast<BYTE>(v >> (8 * i));
}

// Stores a text cut to its slot and always terminated, so an overlong entry cannot run into the
// next slot. Text8 keeps only the low byte of each character, so characters above 0xFF are
// changed. The slot must have room for the terminator (1 byte, or 2 for Text16), or the unsigned
// subtraction would wrap.
void PutText(BYTE* params, const ParamSlot& slot, const std::u16string& text) {
  if (slot.kind == ParamKind::Text8) {
    const size_t chars = std::min<size_t>(text.size(), slot.size - 1u);
    for (size_t i = 0; i < chars; ++i) params[slot.offset + i] = static_cast<BYTE>(text[i] & 0xFF);
    params[slot.offset + chars] = 0;
    return;
  }
  // The size counts bytes and the text counts UTF-16 units: a 32-byte slot gives 32 / 2 - 1 = 15
  // units, with the terminator at bytes 30 and 31 when it is full.
  const size_t chars = std::min<size_t>(text.size(), slot.size / 2u - 1u);
  for (size_t i = 0; i < chars; ++i) {
    params[slot.offset + 2 * i] = static_cast<BYTE>(text[i] & 0xFF);
    params[slot.offset + 2 * i + 1] = static_cast<BYTE>(text[i] >> 8);
  }
  params[slot.offset + 2 * chars] = 0;
  params[slot.offset + 2 * chars + 1] = 0;
}

// Reverses PutNumber. Each byte is widened to DWORD before the shift, so a top byte of 0x80 or
// more does not shift into the sign bit of an int.
DWORD Number(const BYTE* params, size_t offset) {
  return static_cast<DWORD>(params[offset]) | (static_cast<DWORD>(params[offset + 1]) << 8) |
         (static_cast<DWORD>(params[offset + 2]) << 16) | (static_cast<DWORD>(params[offset + 3]) << 24);
}

// Points into the parameter record without copying, so the text lives only as long as the record,
// which is a local of ExecuteRilFunction. The terminator comes from PutText.
LPCSTR Text8(const BYTE* params, size_t offset) { return reinterpret_cast<LPCSTR>(params + offset); }

// Copies a UTF-16 text of the parameter record into a record's text field.
void CopyText16(WCHAR* field, size_t fieldChars, const BYTE* params, size_t offset, size_t slotBytes) {
  // The first bound leaves room for the terminator in the field, the second keeps both bytes of a
  // unit inside the slot. With a 44-byte slot and a 22-unit field, at most 21 units are copied and
  // field[21] takes the terminator. fieldChars must be at least 1.
  size_t i = 0;
  for (; i + 1 < fieldChars && 2 * i + 1 < slotBytes; ++i) {
    const WCHAR c = static_cast<WCHAR>(params[offset + 2 * i] | (params[offset + 2 * i + 1] << 8));
    if (c == 0) break;
    field[i] = c;
  }
  field[i] = 0;
}

// Output is cut to 511 characters plus terminator. The arguments are not type-checked, so they
// must match the format; extra ones are ignored, which lets CollectParams pass a number to texts
// that have no %d.
std::u16string Format(const char16_t* format, ...) {
  WCHAR text[512];
  va_list args;
  va_start(args, format);
  StringCchVPrintfW(text, 512, format, args);
  va_end(args);
  return text;
}

// Rows that log their name and call nothing.
bool CallsNothing(int row) {
  // These rows are filtered out after their parameters were collected, so rows 51 and 52 still ask
  // for an index, and in a script still consume its token.
  return row == 4 || row == 22 || row == 50 || row == 51 || row == 52 || row == 63 || row == 65;
}

constexpr int kRowWriteMsg = 73;
constexpr int kRowInitialize = 44;
constexpr int kRowInitializeEmergency = 45;
constexpr DWORD kInitializeNotifyClasses = 0x80FF0000u;
constexpr DWORD kMessageTypeOffset = 536;
constexpr DWORD kMessageRecipientOffset = 560;
constexpr DWORD kMessageBodyOffset = 1392;
constexpr DWORD kMessageOutSubmitType = 0x20001;
// The message fields are reached by byte offset, so these checks tie the offsets to the declared
// record: the body needs bytes 1392 to 1491 to exist, and the type word must really lie at 536.
static_assert(kMessageBodyOffset + 100 <= sizeof(RILMESSAGE), "the body field lies inside the message record");
static_assert(offsetof(RILMESSAGE, dwType) == kMessageTypeOffset, "the message type word");

}  // namespace

// Gives an out-of-range row the empty list instead of reading past the table, so a caller can go
// through the result without checking the row first.
const ParamList& ParamsOfRow(int row) {
  if (row < 0 || row >= kRilFuncCount) return kNone;
  return ParamListOf(row);
}

// ---- the dispatcher ----

BOOL CRadioProbeDlg::ExecuteRilFunction(int row) {
  // FALSE means that nothing was called: bad row, no handle, parameters not obtained, or the
  // unimplemented row. TRUE does not mean success, as a call that the proxy refused is logged and
  // still returns TRUE.
  if (row < 0 || row >= kRilFuncCount) return FALSE;
  // Row 44 is let through without a handle because it is the call that obtains one.
  if (m_hRil == nullptr && row != kRowInitialize) {
    AddLogLine(u"RIL initialize has not been called!!!", kTagError);
    return FALSE;
  }
  // Zeroed so that bytes no slot writes read back as 0 or as an empty text.
  BYTE params[kParamRecordBytes] = {};
  // Parameters come before the name is logged, so a cancelled prompt leaves no call line for a
  // call that never happened.
  if (!CollectParams(row, params)) return FALSE;
  AddLogLine(RilFuncTbl[row].name, kTagCall);
  if (row == kRowWriteMsg) {
    AddLogLine(u"Function not yet implemented", kTagError);
    return FALSE;
  }
  if (CallsNothing(row)) return TRUE;
  bool called = false;
  const HRESULT hr = CallRow(row, params, &called);
  // The return value is a command id only for asynchronous rows that reached the proxy.
  // Synchronous rows have their answer already, and 0 is no id, so neither leaves an entry in the
  // callback table.
  if (!called || RilFuncTbl[row].synchronous || hr == 0) return TRUE;
  if (FAILED(hr)) {
    // A refused request has no command id: no result will follow it.
    AddLogLine(Format(u"%s failed: 0x%08X", RilFuncTbl[row].name, static_cast<DWORD>(hr)).c_str(), kTagError);
    // A script waiting on this row would otherwise wait for a result that does not come, so it is
    // set running again. A wait on another row is left alone.
    if (m_dwScriptState == kScriptWaitResult && m_nWaitingFunc == row) {
      m_dwScriptState = kScriptRunning;
      m_nWaitingFunc = kNoWaitingFunction;
    }
    return TRUE;
  }
  AddCallBack(row, hr);
  return TRUE;
}

// Fills the record slot by slot in list order, which is also the order of the tokens in a script
// line. Values come from the script while one is active, except for rows marked promptInScript,
// which ask the tester even then. On FALSE the record may be partly filled and must not be used.
BOOL CRadioProbeDlg::CollectParams(int row, BYTE* params) {
  const ParamList& rowParams = ParamsOfRow(row);
  const bool scriptMode = m_dwScriptState != kScriptIdle;
  for (int i = 0; i < rowParams.count; ++i) {
    const ParamSlot& slot = rowParams.slots[i];
    std::u16string text;
    if (scriptMode && !rowParams.promptInScript) {
      CScriptCursor cursor = Cursor();
      if (cursor.ReadToken(&text) != TokenResult::Ok) {
        // The number is 1-based: failing on the second slot of row 7 logs "Token Param 2 error for
        // Ril Dial". The script state is then set to the parameter error so that the failure is
        // visible outside this call.
        AddLogLine(Format(rowParams.tokenError, i + 1).c_str(), kTagError);
        m_dwScriptState = kScriptParamError;
        return FALSE;
      }
    } else if (!AskPrompt(slot.label, &text)) {
      // A prompt that returns false ends the row without logging anything or changing the script
      // state.
      return FALSE;
    }
    if (slot.kind == ParamKind::Number) {
      PutNumber(params, slot.offset, ParseDecimal(text));
    } else {
      PutText(params, slot, text);
    }
  }
  return TRUE;
}

// Closes an existing handle before asking for a new one, so the dialog holds at most one. If
// RIL_Initialize fails, m_hRil stays null and ExecuteRilFunction refuses rows other than 44 until
// an initialize succeeds. The outcome goes to the debug output, not to the log or the caller.
void CRadioProbeDlg::Reinitialize(DWORD index, DWORD classes, DWORD_PTR param) {
  if (m_hRil != nullptr) {
    AddLogLine(u"RIL handler exists!! Calling RIL_DeInitialize()", kTagInfo);
    m_ril.RIL_Deinitialize(m_hRil);
    m_hRil = nullptr;
  }
  OutputDebugStringW(u"RIL_INITIALIZE: \r\n");
  OutputDebugStringW(u"Calling RIL_Initialize ... \r\n");
  // The proxy writes to a local, so m_hRil changes only on success and never takes a value left by
  // a failed call.
  HRIL handle = nullptr;
  const HRESULT hr = m_ril.RIL_Initialize(index, &RilResultCallback, &RilNotifyCallback, classes, param, &handle);
  if (SUCCEEDED(hr)) m_hRil = handle;
  OutputDebugStringW(Format(u"RIL_Initialize Done Hr=%d\r\n", hr).c_str());
}

// Turns the parameter record into the typed call of the row. The offsets in each case must match
// the row's slot list above. *called is false when no proxy call was made, so that the 0 returned
// then is not taken for an answer. Structures built here are locals and end with the case.
HRESULT CRadioProbeDlg::CallRow(int row, const BYTE* p, bool* called) {
  *called = true;
  const HRIL h = m_hRil;
  switch (row) {
    case 0: {
      RILCALLFORWARDINGSETTINGS settings{};
      settings.cbSize = sizeof(settings);
      settings.dwStatus = 1;
      settings.dwInfoClasses = 1;  // the prompted info classes are not used
      // The nested address carries its own size besides that of the outer record. The 32-byte slot
      // limits the address to 15 characters, whatever the field could hold.
      settings.raAddress.cbSize = sizeof(RILADDRESS);
      CopyText16(settings.raAddress.wszAddress, MAXLENGTH_ADDRESS, p, 4, 32);
      return m_ril.RIL_AddCallForwarding(h, 1, &settings);
    }
    case 1:
      return m_ril.RIL_Answer(h);
    case 2:
      return m_ril.RIL_ChangeLockingPassword(h, Number(p, 0), 1, Text8(p, 4), Text8(p, 24));
    case 3: {
      const HRESULT hr = m_ril.RIL_Deinitialize(h);
      // Cleared whatever the call returned, so a handle that was given up is not used again; the
      // next row has to be an initialize.
      m_hRil = nullptr;
      return hr;
    }
    case 5:
      return m_ril.RIL_DeleteMsg(h, Number(p, 0));
    case 6: {
      // The trailing () zero-fills the block, and nothrow turns a failed allocation into null,
      // which is reported as "not called" rather than thrown through the dialog.
      std::unique_ptr<BYTE[]> block(new (std::nothrow) BYTE[520]());
      if (!block) {
        *called = false;
        return 0;
      }
      return m_ril.RIL_DevSpecific(h, block.get(), 520);
    }
    case 7:
      return m_ril.RIL_Dial(h, Text8(p, 0), Number(p, 32), Number(p, 36));
    case 8:
      return m_ril.RIL_DisableNotifications(h, Number(p, 0));
    case 9:
      return m_ril.RIL_EnableNotifications(h, Number(p, 0));
    case 10:
      return m_ril.RIL_GetAudioDevices(h);
    case 11:
      return m_ril.RIL_GetAudioGain(h);
    case 12:
      return m_ril.RIL_GetAudioMuting(h);
    case 13:
      return m_ril.RIL_GetCallForwardingSettings(h, Number(p, 0), Number(p, 4));
    case 14:
      return m_ril.RIL_GetCallList(h);
    case 15:
      return m_ril.RIL_GetCallWaitingSettings(h, 1);
    case 16:
      return m_ril.RIL_GetCellTowerInfo(h);
    case 17:
      return m_ril.RIL_GetCostInfo(h);
    case 18:
      return m_ril.RIL_GetCurrentAddressId(h);
    case 19:
      return m_ril.RIL_GetCurrentOperator(h, 1);
    case 20:
      return m_ril.RIL_GetCurrentPrivacyStatus(h);
    case 21:
      return m_ril.RIL_GetCurrentSystemType(h);
    case 23:
      return m_ril.RIL_GetDevCaps(h, Number(p, 0));
    case 24:
      return m_ril.RIL_GetEquipmentInfo(h);
    case 25:
      return m_ril.RIL_GetEquipmentState(h);
    case 26:
      return m_ril.RIL_GetLineStatus(h);
    case 27:
      return m_ril.RIL_GetLockingStatus(h, Number(p, 0), Text8(p, 4));
    case 28:
      return m_ril.RIL_GetMsgConfig(h);
    case 29:
      return m_ril.RIL_GetMsgServiceOptions(h);
    case 30:
      return m_ril.RIL_GetOperatorList(h);
    case 31:
      return m_ril.RIL_GetPacketByteCount(h);
    case 32:
      return m_ril.RIL_GetPhoneLockedState(h);
    case 33:
      return m_ril.RIL_GetPreferredPrivacyMode(h);
    case 34: {
      // Starts at 0 so that the line below logs 0x0, not a stray value, if the call fails without
      // writing it.
      DWORD presence = 0;
      const HRESULT hr = m_ril.RIL_GetRadioPresence(h, &presence);
      AddLogLine(Format(u"RIL_GetRadioPresence = 0x%X", presence).c_str(), kTagCall);
      return hr;
    }
    case 35:
      return m_ril.RIL_GetRegistrationStatus(h);
    case 36:
      return m_ril.RIL_GetRoamingMode(h);
    case 37: {
      AddLogLine(u"RIL_GetSerialPortHandle()", kTagCall);
      // The handle is kept in the member after the call. The log line prints only its low 32 bits
      // where handles are wider.
      const HRESULT hr = m_ril.RIL_GetSerialPortHandle(h, &m_hSerialPort);
      AddLogLine(Format(u"Serial Port Handle: 0x%X",
                        static_cast<DWORD>(reinterpret_cast<uintptr_t>(m_hSerialPort)))
                     .c_str(),
                 kTagCall);
      return hr;
    }
    case 38: {
      RILSERIALPORTSTATS stats{};
      return m_ril.RIL_GetSerialPortStatistics(h, &stats);
    }
    case 39:
      return m_ril.RIL_GetSignalQuality(h);
    case 40:
      return m_ril.RIL_GetSubscriberNumbers(h);
    case 41:
      return m_ril.RIL_GetSystemTime(h);
    case 42:
      return m_ril.RIL_GetUserIdentity(h);
    case 43:
      return m_ril.RIL_Hangup(h);
    case kRowInitialize:
      // The tool always asks for the same notification classes, whatever was entered.
      Reinitialize(Number(p, 0), kInitializeNotifyClasses, Number(p, 8));
      // Returning 0 stops ExecuteRilFunction before AddCallBack, since an initialize has no
      // command id. Whether it worked shows only in m_hRil.
      return 0;
    case kRowInitializeEmergency:
      Reinitialize(1, 0xFFFFFFFFu, 1);
      return 0;
    case 46:
      return m_ril.RIL_ManageCalls(h, Number(p, 0), Number(p, 4));
    case 47:
      return m_ril.RIL_ReadMsg(h, Number(p, 0));
    case 48:
      return m_ril.RIL_RemoveCallForwarding(h, Number(p, 0), Number(p, 4));
    case 49:
      return m_ril.RIL_ResetPacketByteCount(h);
    case 53:
      return m_ril.RIL_SendDTMF(h, Text8(p, 0), Number(p, 44));
    case 54: {
      RILADDRESS address{};
      address.cbSize = sizeof(address);
      address.dwParams = 5;
      address.dwType = 1;
      CopyText16(address.wszAddress, MAXLENGTH_ADDRESS, p, 0, 44);
      return m_ril.RIL_SendFlash(h, &address);
    }
    case 55: {
      auto message = std::make_unique<RILMESSAGE>();
      std::memset(message.get(), 0, sizeof(RILMESSAGE));
      message->cbSize = sizeof(RILMESSAGE);
      message->dwType = kMessageOutSubmitType;
      BYTE* bytes = reinterpret_cast<BYTE*>(message.get());
      // The limits of 22 and 50 are in characters and match the 44-byte and 100-byte slots, so
      // both texts arrive as PutText stored them, terminator included.
      CopyText16(reinterpret_cast<WCHAR*>(bytes + kMessageRecipientOffset), 22, p, 0, 44);
      CopyText16(reinterpret_cast<WCHAR*>(bytes + kMessageBodyOffset), 50, p, 256, 100);
      return m_ril.RIL_SendMsg(h, message.get(), Number(p, 512));
    }
    case 56:
      // The entered number is passed on as it is and not reduced to 0 or 1: entering 2 sends 2.
      return m_ril.RIL_SendMsgAcknowledgement(h, static_cast<BOOL>(Number(p, 0)));
    case 57:
      return m_ril.RIL_SendStoredMsg(h, Number(p, 0), Number(p, 4));
    case 58: {
      // Positional initialisation relies on the member order: size first, then the
      // valid-parameters word, TX and RX, the same order as the slots at 0, 4 and 8.
      RILAUDIODEVICEINFO devices{sizeof(RILAUDIODEVICEINFO), Number(p, 0), Number(p, 4), Number(p, 8)};
      return m_ril.RIL_SetAudioDevices(h, &devices);
    }
    case 59: {
      RILGAININFO gain{sizeof(RILGAININFO), Number(p, 0), Number(p, 4), Number(p, 8)};
      return m_ril.RIL_SetAudioGain(h, &gain);
    }
    case 60:
      return m_ril.RIL_SetAudioMuting(h, static_cast<BOOL>(Number(p, 0)));
    case 61:
      return m_ril.RIL_SetCallForwardingStatus(h, Number(p, 0), Number(p, 4), Number(p, 8));
    case 62:
      return m_ril.RIL_SetCallWaitingStatus(h, Number(p, 0), Number(p, 4));
    case 64:
      return m_ril.RIL_SetCurrentAddressId(h, Number(p, 0));
    case 66:
      return m_ril.RIL_SetEquipmentState(h, Number(p, 0));
    case 67:
      return m_ril.RIL_SetLockingStatus(h, Number(p, 0), Text8(p, 4), Number(p, 24));
    case 68: {
      RILMSGCONFIG config{};
      config.cbSize = sizeof(config);
      return m_ril.RIL_SetMsgConfig(h, &config);
    }
    case 69: {
      RILMSGSERVICEINFO info{};
      info.cbSize = sizeof(info);
      // Writes the twelve DWORDs that start at dwParams as one run, so it depends on them being
      // adjacent and in slot order. Read Total is prompted fifth but stored at 20, so it becomes
      // words[5], while Read Used, prompted sixth, is at 16 and becomes words[4].
      DWORD* words = &info.dwParams;
      for (int i = 0; i < 12; ++i) words[i] = Number(p, 4 * i);
      return m_ril.RIL_SetMsgServiceOptions(h, &info);
    }
    case 70:
      return m_ril.RIL_SetPreferredPrivacyMode(h, Number(p, 0));
    case 71:
      return m_ril.RIL_SetRoamingMode(h, Number(p, 0));
    case 72:
      return m_ril.RIL_UnlockPhone(h, Text8(p, 0), Text8(p, 20));
    case 74:
      return m_ril.RIL_SendAKey(h, Text8(p, 0));
    case 75:
      return m_ril.RIL_DataDormant(h);
    // Reached by a row without a case of its own. It reports that nothing was called, so the 0 is
    // not handled as a proxy answer.
    default:
      *called = false;
      return 0;
  }
}

// Pairs the command id with its row in the first free entry. kFreeEntry in dwCmdId is the only
// sign that an entry is free. With the table full the request is still under way; only the pairing
// is lost, and the log says so.
void CRadioProbeDlg::AddCallBack(int row, HRESULT cmdId) {
  for (RilCallBackEntry& entry : RilCallBackTbl) {
    if (entry.dwCmdId == kFreeEntry) {
      entry = {static_cast<DWORD>(row), static_cast<DWORD>(cmdId)};
      return;
    }
  }
  AddLogLine(u"CallBack List is FULL!!!", kTagError);
}

// ---- the callbacks ----

CRilInbox& CRilInbox::Instance() {
  // The callbacks are free functions without an object to work on, so they reach the inbox here.
  // Initialisation of a local static is thread-safe, which matters as a callback may come in on
  // another thread.
  static CRilInbox inbox;
  return inbox;
}

// Items left over from an earlier window are dropped, so a new dialog does not receive results of
// the previous one.
void CRilInbox::Open(HWND hwnd) {
  std::lock_guard<std::mutex> guard(m_lock);
  m_hwnd = hwnd;
  m_items.clear();
}

void CRilInbox::Close(HWND hwnd) {
  std::lock_guard<std::mutex> guard(m_lock);
  // Only the registered window may close the inbox. If a second dialog has opened it meanwhile, a
  // late Close from the first must not cut the second off or drop its items.
  if (m_hwnd != hwnd) return;
  m_hwnd = nullptr;
  m_items.clear();
}

// The answer can be out of date once the lock is released, so Post checks the window again under
// the lock before queuing.
HWND CRilInbox::Window() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_hwnd;
}

// Queues first and wakes the window afterwards, so the message never arrives ahead of its item.
// The lock is released before PostMessageW. If the message cannot be posted, the item stays queued
// and goes out with the next drain. Returns false when no window is registered.
bool CRilInbox::Post(Item item) {
  HWND hwnd = nullptr;
  {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_hwnd == nullptr) return false;
    hwnd = m_hwnd;
    m_items.push_back(std::move(item));
  }
  PostMessageW(hwnd, UM_RILINBOX, 0, 0);
  return true;
}

// Moves the oldest item out under the lock, so items leave in arrival order and the caller handles
// them unlocked while callbacks go on posting.
bool CRilInbox::Take(Item* item) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_items.empty()) return false;
  *item = std::move(m_items.front());
  m_items.pop_front();
  return true;
}

namespace {

// For a window that no longer exists the thread id is 0, which matches no running thread, so the
// callback takes the queue path.
bool OnWindowThread(HWND hwnd) { return GetWindowThreadProcessId(hwnd, nullptr) == GetCurrentThreadId(); }

// Copies the bytes because the item outlives the callback that was lent the pointer. hasData keeps
// a null pointer apart from data of length 0. With null data and a size of 8, nothing is copied,
// the item still records 8, and DrainInbox passes on the copied length, 0.
CRilInbox::Item CopyOf(bool result, DWORD code, HRESULT cmdId, const void* data, DWORD size, DWORD_PTR param) {
  CRilInbox::Item item{result, code, cmdId, {}, data != nullptr, size, param};
  if (data != nullptr && size > 0) {
    const BYTE* bytes = static_cast<const BYTE*>(data);
    item.data.assign(bytes, bytes + size);
  }
  return item;
}

}  // namespace

// On the window's own thread the record can point at the proxy's data uncopied, because
// SendMessageW returns only after the handler is done. Such a result is handled at once, ahead of
// anything still queued. From another thread a copy is queued, so the proxy's thread does not wait
// for the dialog.
void RilResultCallback(DWORD dwCode, HRESULT hrCmdID, const void* lpData, DWORD cbData, DWORD_PTR dwParam) {
  CRilInbox& inbox = CRilInbox::Instance();
  const HWND hwnd = inbox.Window();
  if (hwnd == nullptr) return;
  if (OnWindowThread(hwnd)) {
    RilResultRecord record{dwCode, hrCmdID, lpData, cbData, dwParam};
    SendMessageW(hwnd, UM_RILRESULT, reinterpret_cast<WPARAM>(&record), sizeof(DWORD) * 5);
    return;
  }
  inbox.Post(CopyOf(true, dwCode, hrCmdID, lpData, cbData, dwParam));
}

// Takes the same two paths as the result callback. A notification answers no command, so its
// queued item carries 0 as command id, and DrainInbox leaves that field out of the record.
void RilNotifyCallback(DWORD dwCode, const void* lpData, DWORD cbData, DWORD_PTR dwParam) {
  CRilInbox& inbox = CRilInbox::Instance();
  const HWND hwnd = inbox.Window();
  if (hwnd == nullptr) return;
  if (OnWindowThread(hwnd)) {
    RilNotifyRecord record{dwCode, lpData, cbData, dwParam};
    SendMessageW(hwnd, UM_RILNOTIFY, reinterpret_cast<WPARAM>(&record), sizeof(DWORD) * 4);
    return;
  }
  inbox.Post(CopyOf(false, dwCode, 0, lpData, cbData, dwParam));
}

// Empties the queue completely, including items that arrive while it runs. One call may therefore
// serve several UM_RILINBOX messages, and the later ones simply find nothing.
void CRadioProbeDlg::DrainInbox() {
  CRilInbox::Item item;
  while (CRilInbox::Instance().Take(&item)) {
    // The pointer refers to the bytes owned by item, which the next Take replaces, so the handlers
    // must not keep it after they return.
    const void* data = item.hasData ? static_cast<const void*>(item.data.data()) : nullptr;
    const DWORD size = static_cast<DWORD>(item.data.size());
    if (item.result) {
      RilResultRecord record{item.dwCode, item.hrCmdID, data, size, item.dwParam};
      OnRilResult(record);
    } else {
      RilNotifyRecord record{item.dwCode, data, size, item.dwParam};
      OnRilNotify(record);
    }
  }
}

}  // namespace radioprobe

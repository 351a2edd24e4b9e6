// Results and notifications as radioprobe prints them, the pending-call match,
// notification waits and the simulated notifications of "Send Msg".
//
// A line is its format text with one field per conversion; a field names a
// 32-bit word (W), a 16-bit unit (H), a UTF-16 text (T) or an 8-bit text (A) of
// the data by its place, as the output format is read against the records.
// The record layouts in ril.h pin the places below.
#include "decode.h"

#include <cstddef>

#include "ril.h"

namespace radioprobe {

namespace {

// ---------------------------------------------------------------------------
// Fields and the line formatter
// ---------------------------------------------------------------------------

enum FieldKind : BYTE { kEnd = 0, kCode, kWord, kHalf, kWide, kNarrow };

// Tells where one conversion of a line gets its value. kEnd is zero, so the entries a table row
// leaves out are kEnd on their own.
struct Field {
  FieldKind kind;
  WORD at;        // byte offset in the data
  WORD maxChars;  // texts: the field's size in characters (0: up to the data's end)
};

// The code handed to the line, such as the number in front of a result; it uses no data and so can
// never be missing.
constexpr Field C() { return {kCode, 0, 0}; }
// Takes a word index, not a byte offset: W(267) reads the bytes from 1068 on.
constexpr Field W(int n) { return {kWord, static_cast<WORD>(n * 4), 0}; }
// Takes an index of 16-bit units: H(7) reads bytes 14 and 15.
constexpr Field H(int n) { return {kHalf, static_cast<WORD>(n * 2), 0}; }
// Unlike W and H, the text fields take a byte offset, as the asserts below name them: T(32, ...)
// starts at byte 32.
constexpr Field T(int at, int maxChars) { return {kWide, static_cast<WORD>(at), static_cast<WORD>(maxChars)}; }
constexpr Field A(int at, int maxChars) { return {kNarrow, static_cast<WORD>(at), static_cast<WORD>(maxChars)}; }

// The longest line, RIL_GetMsgSvcOpt, needs all 13: the code and twelve words. A longer line needs
// a larger limit.
constexpr int kMaxFields = 13;
// The n-th conversion of the format takes the n-th field, whatever the order of the fields in the
// data. A new conversion in the text therefore needs its field at the same position.
struct LineFormat {
  const WCHAR* pszFormat;
  Field fields[kMaxFields];
};

// The places the lines read, against the records that carry them.
static_assert(offsetof(RILCALLFORWARDINGSETTINGS, dwDelayTime) == 267 * 4, "w267 delay");
static_assert(offsetof(RILCALLFORWARDINGSETTINGS, dwInfoClasses) == 3 * 4, "w3 info classes");
// The text's place is the start of the nested address record plus the place of the characters
// inside it; the same sum is used wherever an address is embedded.
static_assert(offsetof(RILCALLFORWARDINGSETTINGS, raAddress) + offsetof(RILADDRESS, wszAddress) == 32, "t32");
static_assert(offsetof(RILCALLINFO, dwMultiparty) == 6 * 4, "w6 multiparty");
static_assert(offsetof(RILCALLINFO, raAddress) + offsetof(RILADDRESS, wszAddress) == 44, "t44");
static_assert(offsetof(RILCALLINFO, wszDescription) == 556, "t556");
static_assert(offsetof(RILCELLTOWERINFO, dwBaseStationID) == 6 * 4, "w6 base station");
static_assert(offsetof(RILCOSTINFO, dwCostPerUnit) == 5 * 4, "w5 cost per unit");
static_assert(offsetof(RILOPERATORNAMES, szLongName) == 8, "a8");
static_assert(offsetof(RILOPERATORNAMES, szShortName) == 40, "a40");
static_assert(offsetof(RILOPERATORNAMES, szNumName) == 56, "a56");
static_assert(offsetof(RILEQUIPMENTINFO, szModel) == 136, "a136");
static_assert(offsetof(RILEQUIPMENTINFO, szRevision) == 264, "a264");
static_assert(offsetof(RILEQUIPMENTINFO, szSerialNumber) == 392, "a392");
static_assert(offsetof(RILEQUIPMENTSTATE, dwReadyState) == 4 * 4, "w4 ready state");
static_assert(offsetof(RILMSGCONFIG, raSvcCtrAddress) + offsetof(RILADDRESS, wszAddress) == 24, "t24");
static_assert(offsetof(RILMSGSERVICEINFO, dwStoreTotal) == 12 * 4, "w12 store total");
static_assert(offsetof(RILOPERATORINFO, dwIndex) == 2 * 4, "w2 index");
static_assert(offsetof(RILSIGNALQUALITY, nSignalStrength) == 2 * 4, "w2 signal strength");
static_assert(offsetof(RILSIGNALQUALITY, nHighSignalStrength) == 7 * 4, "w7 high");
// ResultLine steps through the subscriber list by this size. The address id is the entry's last
// word: 265 * 4 = 1060, plus 4 gives 1064.
static_assert(sizeof(RILSUBSCRIBERINFO) == 1064, "subscriber entry");
static_assert(offsetof(RILSUBSCRIBERINFO, dwAddressId) == 265 * 4, "w265 address id");
static_assert(offsetof(RILSUBSCRIBERINFO, dwSpeed) == 262 * 4, "w262 speed");
static_assert(offsetof(RILSUBSCRIBERINFO, raAddress) + offsetof(RILADDRESS, wszAddress) == 24, "t24 number");
// The message sits 16 bytes into this record, so its type, word 134 of RILMESSAGE, is word 138
// here.
static_assert(offsetof(RILMESSAGEINFO, rmMsg) + offsetof(RILMESSAGE, dwType) == 138 * 4, "w138 type");
static_assert(offsetof(RILMESSAGE, dwType) == 134 * 4, "w134 type");
static_assert(offsetof(RILMESSAGE, dwFlags) == 135 * 4, "w135 flags");
// The message kinds overlap in the same bytes: the broadcast's geographic scope is at byte 544 and
// the sender's text of a delivered message at 560, both inside the broadcast's and the status
// report's own fields. The words after the flags can be read only once dwType is known.
static_assert(offsetof(RILMESSAGE, msgInDeliver.raOrigAddress) + offsetof(RILADDRESS, wszAddress) == 560, "t560");
static_assert(offsetof(RILMESSAGE, msgInDeliver.dwProtocolID) == 268 * 4, "w268");
static_assert(offsetof(RILMESSAGE, msgInDeliver.rmdDataCoding) + offsetof(RILMSGDCS, dwType) == 271 * 4, "w271");
static_assert(offsetof(RILMESSAGE, msgInDeliver.rmdDataCoding) + offsetof(RILMSGDCS, dwAlphabet) == 274 * 4, "w274");
static_assert(offsetof(RILMESSAGE, msgInDeliver.cchMsgLength) == 282 * 4, "w282");
static_assert(offsetof(RILMESSAGE, msgBcGeneral.dwGeoScope) == 136 * 4, "w136");
static_assert(offsetof(RILMESSAGE, msgBcGeneral.rmdDataCoding) + offsetof(RILMSGDCS, dwAlphabet) == 145 * 4, "w145");
static_assert(offsetof(RILMESSAGE, msgBcGeneral.cchMsgLength) == 150 * 4, "w150");
static_assert(offsetof(RILMESSAGE, msgInStatus.raTgtRecipAddress) + offsetof(RILADDRESS, wszAddress) == 564, "t564");
static_assert(offsetof(RILMESSAGE, msgInStatus.dwTgtDlvStatus) == 277 * 4, "w277");
static_assert(offsetof(RILMESSAGE, msgInStatus.rmdDataCoding) + offsetof(RILMSGDCS, dwAlphabet) == 284 * 4, "w284");
static_assert(offsetof(RILMESSAGE, msgInStatus.cchMsgLength) == 288 * 4, "w288");
static_assert(offsetof(RILMSGSTORAGEINFO, dwStoreLocation) == 4 * 4, "w4 store location");
static_assert(offsetof(RILRINGINFO, rsiServiceInfo) + offsetof(RILSERVICEINFO, fTransparent) == 7 * 4, "w7");
static_assert(offsetof(RILREMOTEPARTYINFO, raAddress) + offsetof(RILADDRESS, wszAddress) == 24, "t24 caller");
static_assert(offsetof(RILREMOTEPARTYINFO, dwValidity) == 393 * 4, "w393");
// The 24 is the place of the address text inside RILREMOTEPARTYINFO, checked above. The caller
// record starts at byte 16, so each of its fields moves by 16 bytes: text 24 to 40, description
// 1060 to 1076, word 393 to word 397.
static_assert(offsetof(RILCALLWAITINGINFO, rrpiCallerInfo) + 24 == 40, "t40");
static_assert(offsetof(RILCALLWAITINGINFO, rrpiCallerInfo) + offsetof(RILREMOTEPARTYINFO, wszDescription) == 1076,
              "t1076");
static_assert(offsetof(RILCALLWAITINGINFO, rrpiCallerInfo) + offsetof(RILREMOTEPARTYINFO, dwValidity) == 397 * 4,
              "w397");

// The data a line reads: nothing outside [pb, pb + cb) is touched.
class Data {
 public:
  // A null pointer forces the size to 0 whatever cbData says, so every read then fails its range
  // check.
  Data(const void* pData, DWORD cbData)
      : m_pb(static_cast<const BYTE*>(pData)), m_cb(pData != nullptr ? cbData : 0) {}

  bool IsNull() const { return m_pb == nullptr; }
  DWORD Size() const { return m_cb; }
  // Compares by subtraction because at + cb could wrap around: 0xFFFFFFFE + 4 would give 2 and
  // pass a plain sum check. The first test keeps m_cb - at from going below zero.
  bool Holds(DWORD at, DWORD cb) const { return at <= m_cb && cb <= m_cb - at; }

  // Puts the word together from single bytes, lowest first, so the data needs no alignment: 05 01
  // 00 00 gives 261. When the word is not there, *pdw keeps its value, which NotifyLine relies on.
  bool Word(DWORD at, DWORD* pdw) const {
    if (!Holds(at, 4)) return false;
    *pdw = static_cast<DWORD>(m_pb[at]) | (static_cast<DWORD>(m_pb[at + 1]) << 8) |
           (static_cast<DWORD>(m_pb[at + 2]) << 16) | (static_cast<DWORD>(m_pb[at + 3]) << 24);
    return true;
  }
  // The upper 16 bits become zero, so a 16-bit field prints as 0 to 65535 and never as a negative
  // number.
  bool Half(DWORD at, DWORD* pdw) const {
    if (!Holds(at, 2)) return false;
    *pdw = static_cast<DWORD>(m_pb[at]) | (static_cast<DWORD>(m_pb[at + 1]) << 8);
    return true;
  }
  // A view of cb bytes at `at` (for the entries of a list).
  Data Part(DWORD at, DWORD cb) const { return Holds(at, cb) ? Data(m_pb + at, cb) : Data(nullptr, 0); }

  // Reads the text at `at` up to its terminator, its field's end or the data's
  // end. False when not even one character is there; *pfCut when the data
  // ended inside the text.
  bool Text(const Field& f, std::u16string* pText, bool* pfCut) const {
    const DWORD unit = f.kind == kWide ? 2 : 1;
    if (!Holds(f.at, unit)) return false;
    *pfCut = false;
    for (DWORD i = 0;; ++i) {
      // A text that fills its field without a terminator ends here and does not count as cut. With
      // maxChars 0 only a terminator or the end of the data stops the loop.
      if (f.maxChars != 0 && i == f.maxChars) break;
      DWORD ch = 0;
      const DWORD at = f.at + i * unit;
      // With 5 bytes of UTF-16 text from offset 0, the units at 0 and 2 are read; the one at 4 has
      // a single byte left, so the text is reported as cut after two characters.
      if (!Holds(at, unit)) {
        *pfCut = true;
        break;
      }
      if (unit == 2) {
        Half(at, &ch);
      } else {
        // Each byte becomes the character of the same number, without a code page: 0xE9 becomes
        // U+00E9.
        ch = m_pb[at];
      }
      if (ch == 0) break;
      pText->push_back(static_cast<char16_t>(ch));
    }
    return true;
  }

 private:
  // Points into the caller's buffer and does not own it, so the buffer has to outlive this object
  // and its copies.
  const BYTE* m_pb;
  DWORD m_cb;
};

void AppendDecimal(std::u16string* pOut, DWORD dw) {
  // %d: the word as a signed 32-bit number.
  const LONG value = static_cast<LONG>(dw);
  // Worked out in 64 bits because the smallest LONG has no positive counterpart in 32: -2147483648
  // gives the magnitude 2147483648.
  unsigned long long magnitude = value < 0 ? 0ull - static_cast<long long>(value) : static_cast<unsigned long long>(value);
  char16_t digits[24];
  int n = 0;
  // Digits come out lowest first and are written back in reverse. The loop runs at least once, so
  // 0 prints as "0".
  do {
    digits[n++] = static_cast<char16_t>(u'0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (value < 0) pOut->push_back(u'-');
  while (n > 0) pOut->push_back(digits[--n]);
}

// Writes no prefix and no leading zeros: 0x2F collects "F", then "2", and prints "2F". Eight
// places are enough for any 32-bit word, and 0 still gives one digit.
void AppendHex(std::u16string* pOut, DWORD dw, bool fUpper) {
  const char16_t* digits = fUpper ? u"0123456789ABCDEF" : u"0123456789abcdef";
  char16_t buf[8];
  int n = 0;
  do {
    buf[n++] = digits[dw & 0xF];
    dw >>= 4;
  } while (dw != 0);
  while (n > 0) pOut->push_back(buf[--n]);
}

// Writes a format with its fields; a field the data does not hold is "?".
class LineWriter {
 public:
  LineWriter(const Data& data, DWORD dwCode) : m_data(data), m_dwCode(dwCode) {}

  // Field counting starts at 0 with each call, so an appended part brings its own field list,
  // while the short mark carries over from one call to the next.
  void Append(std::u16string* pOut, const WCHAR* pszFormat, const Field* pFields) {
    int field = 0;
    for (const WCHAR* p = pszFormat; *p != 0; ++p) {
      // A percent sign at the very end is copied as plain text. One with a character after it
      // takes a field, whatever that character is.
      if (*p != u'%' || p[1] == 0) {
        pOut->push_back(*p);
        continue;
      }
      const WCHAR conv = *++p;
      // Conversions beyond the field array get kEnd, which prints "?" and marks the line as short,
      // so a mismatch shows up instead of reading past the array.
      const Field f = field < kMaxFields ? pFields[field] : Field{kEnd, 0, 0};
      ++field;
      AppendField(pOut, conv, f);
    }
  }

  bool IsShort() const { return m_fShort; }

 private:
  void AppendField(std::u16string* pOut, WCHAR conv, const Field& f) {
    DWORD value = 0;
    bool fHave = false;
    // The field's kind decides how the data is read; the conversion letter matters only for
    // numbers, further down. A text field is thus written as text whatever its letter.
    switch (f.kind) {
      case kCode:
        value = m_dwCode;
        fHave = true;
        break;
      case kWord:
        fHave = m_data.Word(f.at, &value);
        break;
      case kHalf:
        fHave = m_data.Half(f.at, &value);
        break;
      case kWide:
      case kNarrow: {
        std::u16string text;
        bool fCut = false;
        // When not even the first character is there, this leaves the switch with fHave false and
        // the text prints as "?".
        if (!m_data.Text(f, &text, &fCut)) break;
        // A cut text still prints the characters that were read, but the line counts as short.
        if (fCut) m_fShort = true;
        pOut->append(text);
        return;
      }
      case kEnd:
        break;
    }
    if (!fHave) {
      m_fShort = true;
      pOut->push_back(u'?');
      return;
    }
    switch (conv) {
      case u'x':
        AppendHex(pOut, value, false);
        break;
      case u'X':
        AppendHex(pOut, value, true);
        break;
      case u'c':
        // A zero character is left out, since it would put a terminator in the middle of the line.
        if (value != 0) pOut->push_back(static_cast<char16_t>(value));
        break;
      // Letters other than x, X and c print a signed decimal.
      default:
        AppendDecimal(pOut, value);
        break;
    }
  }

  // A copy of the view, not of the bytes: the caller's buffer must stay valid while the writer is
  // in use.
  const Data m_data;
  DWORD m_dwCode;
  bool m_fShort = false;
};

// Makes the extra line that explains the question marks. A RING with 6 bytes of data gives "RING:
// data of 6 bytes is short; missing fields show as ?". A null pointer gets a wording of its own,
// different from a size of 0.
std::u16string ShortLine(const std::u16string& name, const Data& data) {
  std::u16string line = name;
  if (data.IsNull()) {
    line += u": no data; its fields show as ?";
  } else {
    line += u": data of ";
    AppendDecimal(&line, data.Size());
    line += u" bytes is short; missing fields show as ?";
  }
  return line;
}

// ---------------------------------------------------------------------------
// Results
// ---------------------------------------------------------------------------

struct ResultFormat {
  // Compared with the row that ResultLine is given; the position in the table has no meaning.
  int row;
  LineFormat text;
};

// Rows without an entry, such as 22 or 34, print only code and name. Row 40 is missing because its
// list of entries is handled separately.
constexpr ResultFormat kResultLines[] = {
    {10, {u"%d:RIL_GetAudioDevices -> TXDev:%d , RXDev:%d", {C(), W(2), W(3)}}},
    {11, {u"%d:RIL_GetAudioGain -> TXGain:%d , RXGain:%d", {C(), W(2), W(3)}}},
    {12, {u"%d:RIL_GetAudioMuting -> Status:%d", {C(), W(0)}}},
    {13, {u"%d:RIL_GetCallFwdSettings -> Delay:%d,InfoClass:%d,Status:%d,Address:%s",
          {C(), W(267), W(3), W(2), T(32, MAXLENGTH_ADDRESS)}}},
    {14, {u"%d:RIL_GetCallList -> Dir:%d,ID%d,Multi:%d,Status:%d,Type%d,Addr:%s,Desc:%s",
          {C(), W(3), W(2), W(6), W(4), W(5), T(44, MAXLENGTH_ADDRESS), T(556, MAXLENGTH_DESCRIPTION)}}},
    {15, {u"%d:RIL_GetCallWaitingSettings -> InfoClass:0x%X", {C(), W(0)}}},
    {16, {u"%d:RIL_GetCellTowerInfo -> MCC:%d,MNC:%d,LAC:%d,CID:%d,BSID:%d", {C(), W(2), W(3), W(4), W(5), W(6)}}},
    {17, {u"%d:RIL_GetCostInfo -> CostPerUnit:%d", {C(), W(5)}}},
    {18, {u"%d:RIL_GetCurrentAddressId -> ID:%d", {C(), W(0)}}},
    {19, {u"%d:RIL_GetCurrOper -> dwParams = 0x%x, ShortName:%s, LongName:%s, NumName:%s",
          {C(), W(1), A(40, MAXLENGTH_OPERATOR_SHORT), A(8, MAXLENGTH_OPERATOR_LONG),
           A(56, MAXLENGTH_OPERATOR_NUMERIC)}}},
    {20, {u"%d:RIL_GetCurrPrvStatus -> Status:%d", {C(), W(0)}}},
    {21, {u"%d:RIL_GetCurrSysType -> Type:%d", {C(), W(0)}}},
    {23, {u"%d:RIL_GetDevCaps -> Type:%d", {C(), W(0)}}},
    {24, {u"%d:RIL_GetEquipInfo -> Man:%s,Model:%s,Rev:%s,ESN:%s",
          {C(), A(8, MAXLENGTH_EQUIPINFO), A(136, MAXLENGTH_EQUIPINFO), A(264, MAXLENGTH_EQUIPINFO),
           A(392, MAXLENGTH_EQUIPINFO)}}},
    {25, {u"%d:RIL_GetEquipState -> State:%d,RadioSupp:%d,ReadyState:%d", {C(), W(3), W(2), W(4)}}},
    {26, {u"%d:RIL_GetLineStatus -> Status:0x%X", {C(), W(0)}}},
    {27, {u"%d:RIL_GetLockingStatus -> Status:0x%X", {C(), W(0)}}},
    {28, {u"%d:RIL_GetMsgConfig -> Params:0x%X,SvcCtrAddr:%s", {C(), W(1), T(24, MAXLENGTH_ADDRESS)}}},
    {29, {u"%d:RIL_GetMsgSvcOpt -> MsgCls:0x%X,Prms:0x%X,Srv:0x%X,RL:0x%X,RT:0x%X,RU:0x%X,WL:0x%X,WT:0x%X,"
          u"WU:0x%X,SL:0x%X,ST:0x%X,SU:0x%X",
          {C(), W(3), W(1), W(2), W(4), W(6), W(5), W(7), W(9), W(8), W(10), W(12), W(11)}}},
    {30, {u"%d:RIL_GetOperatorList -> Raw Carrier ID:%d", {C(), W(2)}}},
    {31, {u"%d:RIL_GetPacketByteCount -> RX:%d,TX:%d,Total:%d", {C(), W(2), W(3), W(4)}}},
    {32, {u"%d:RIL_GetPhoneLockedState -> State:0x%X", {C(), W(0)}}},
    {33, {u"%d:RIL_GetPrefPrvMode -> Mode:%d", {C(), W(0)}}},
    {35, {u"%d:RIL_GetRegistrationStatus -> Status:0x%X", {C(), W(0)}}},
    {36, {u"%d:RIL_GetRoamingMode -> Mode:%d", {C(), W(0)}}},
    {39, {u"%d:RIL_GetSignalQuality -> RSSI:%d", {C(), W(2)}}},
    {41, {u"%d:RIL_GetSystemTime ->  %d %d/%d/%d %d:%d:%d.%d", {C(), H(2), H(3), H(1), H(0), H(4), H(5), H(6), H(7)}}},
    {42, {u"%d:RIL_GetUserIdentity -> SN:%s", {C(), T(0, 0)}}},
    {47, {u"%d:RIL_ReadMsg -> Status:%d,Idx:%d,DataSize:%d,MsgType:%d (get msg data later!!)",
          {C(), W(3), W(2), W(4), W(138)}}},
    {55, {u"%d:RIL_SendMsg -> MsgRefNum:%d", {C(), W(0)}}},
    {57, {u"%d:RIL_SendStoredMsg -> MsgRefNum:%d", {C(), W(0)}}},
};

// This row has an entry in the table too; the constant picks out the case in which the call
// returned no data.
constexpr int kRowGetCallList = 14;
constexpr int kRowGetSubscriberNumbers = 40;
constexpr LineFormat kNoCall = {u"%d:RIL_GetCallList -> No call", {C()}};
constexpr LineFormat kSubscriberHead = {u"%d:RIL_GetSubscriberNumbers -> ", {C()}};
// These places count from the start of one entry, not of the list, because each entry is read
// through a view of its own.
constexpr LineFormat kSubscriberEntry = {u"Idx:%d,Num:%s,Spd:%d,Svc:%d,ITC:%d",
                                       {W(265), T(24, MAXLENGTH_ADDRESS), W(262), W(263), W(264)}};

// ---------------------------------------------------------------------------
// Notifications
// ---------------------------------------------------------------------------

constexpr WORD kNoValue = 0xFFFF;

// Describes a line in two steps: `text` is always written, then a word of the data can decide what
// follows it. RING, for example, adds ",Sync:...,Transparent:..." only when word 2 equals
// RIL_CALLTYPE_DATA.
struct NotifyFormat {
  DWORD dwCode;
  LineFormat text;
  WORD valueAt;  // byte offset of the value a value wait compares, or kNoValue
  // A part appended when the word at condAt equals condValue, else `otherwise`.
  WORD condAt;
  DWORD condValue;
  LineFormat append;
  // Null means that nothing is added when the words differ, as for RING.
  const WCHAR* pszOtherwise;
};

// Cannot be 0, since 0 is the valid offset of the first word.
constexpr WORD kNoCond = 0xFFFF;
// Its null format is never read: NotifyLine looks at the appended part only when condAt is a real
// offset.
constexpr LineFormat kNoAppend = {nullptr, {}};
constexpr const WCHAR* kUnexpectedType = u"--Unexpected msg type";

// For lines without a conditional part. Passing 0 for valueAt is not the same as leaving it out: 0
// lets a wait compare the first word, as for DISCONNECT, while the default means that there is no
// value.
constexpr NotifyFormat Plain(DWORD code, LineFormat text, WORD valueAt = kNoValue) {
  return {code, text, valueAt, kNoCond, 0, kNoAppend, nullptr};
}

// The three message lines test word 134, the message type, before reading the fields that belong
// to one type. Another type prints its flags and type and then kUnexpectedType instead of misread
// fields.
constexpr NotifyFormat kNotifyLines[] = {
    {RIL_NOTIFY_RING,
     {u"RING -> CallType:%d,valid field = 0x%x, AddressID:%d", {W(2), W(1), W(3)}},
     kNoValue, 2 * 4, RIL_CALLTYPE_DATA,
     {u",Sync:%d,Transparent:%d", {W(6), W(7)}},
     nullptr},
    Plain(RIL_NOTIFY_CONNECT, {u"CONNECT -> CallType:%d,BaudRate:%d", {W(2), W(3)}}),
    Plain(RIL_NOTIFY_DISCONNECT, {u"DISCONNECT -> Initiator:%d", {W(0)}}, 0),
    Plain(RIL_NOTIFY_DATASVCNEGOTIATED, {u"DATASVCNEGOTIATED -> Sync:%d,Transparent:%d", {W(2), W(3)}}),
    Plain(RIL_NOTIFY_CALLSTATECHANGED, {u"CALLSTATECHANGED -> no data -- need to query call state??", {}}),
    Plain(RIL_NOTIFY_EMERGENCYMODEENTERED, {u"EMERGENCYMODEENTERED -> no data", {}}),
    Plain(RIL_NOTIFY_EMERGENCYMODEEXITED, {u"EMERGENCYMODEEXITED -> no data", {}}),
    Plain(RIL_NOTIFY_EMERGENCYHANGUP, {u"EMERGENCYHANGUP -> no data", {}}),
    Plain(RIL_NOTIFY_HSCSDPARAMSNEGOTIATED, {u"HSCSDPARAMSNEGOTIATED -> do we need this???", {}}),
    Plain(RIL_NOTIFY_DIAL, {u"DIAL -> Handle:%d,ID:%d", {W(2), W(3)}}),
    {RIL_NOTIFY_MESSAGE,
     {u"MESSAGE -> Flags:0x%X,Type:%d", {W(135), W(134)}},
     kNoValue, 134 * 4, RIL_MSGTYPE_IN_DELIVER,
     {u",From:%s,PrtclID:%d,DCStype:%d,DCSAlphabet:%d,HdrLn:%d,Msgln:%d,Hdr:%s,Msg:%s",
      {T(560, MAXLENGTH_ADDRESS), W(268), W(271), W(274), W(281), W(282), T(1132, MAXLENGTH_HDR / 2),
       T(1388, MAXLENGTH_MSG / 2)}},
     kUnexpectedType},
    {RIL_NOTIFY_BCMESSAGE,
     {u"BCMESSAGE -> Flags:0x%X,Type:%d", {W(135), W(134)}},
     kNoValue, 134 * 4, RIL_MSGTYPE_BC_GENERAL,
     {u",Geo:%d,MsgCode:%d,UpNum:%d,ID:%d,DCSType:%d,DCSAlpha:%d,TotPages:%d,PageNum:%d,MsgLn:%d,Msg:%s",
      {W(136), W(137), W(138), W(139), W(142), W(145), W(148), W(149), W(150), T(604, MAXLENGTH_MSG / 2)}},
     kUnexpectedType},
    {RIL_NOTIFY_STATUSMESSAGE,
     {u"STATUSMESSAGE -> Flags:0x%X,Type:%d", {W(135), W(134)}},
     kNoValue, 134 * 4, RIL_MSGTYPE_IN_STATUS,
     {u",TgtMsgRef:%d,RecipAddr:%s,DlvStat:%d,PrtclID:%d,DCStype:%d,DCSAlphabet:%d,HdrLn:%d,Msgln:%d,Hdr:%s,Msg:%s",
      {W(136), T(564, MAXLENGTH_ADDRESS), W(277), W(278), W(281), W(284), W(287), W(288),
       T(1156, MAXLENGTH_HDR / 2), T(1412, MAXLENGTH_MSG / 2)}},
     kUnexpectedType},
    Plain(RIL_NOTIFY_MSGSTORED, {u"MSGSTORED -> Index:%d", {W(0)}}),
    Plain(RIL_NOTIFY_MSGDELETED, {u"MSGDELETED ->  Index:%d", {W(0)}}),
    Plain(RIL_NOTIFY_MSGSTORAGECHANGED, {u"MSGSTORAGECHANGED ->RL:%d,WL:%d,SL:%d", {W(2), W(3), W(4)}}),
    Plain(RIL_NOTIFY_REGSTATUSCHANGED, {u"REGSTATUSCHANGED -> Status:%d", {W(0)}}, 0),
    Plain(RIL_NOTIFY_CALLMETER, {u"CALLMETER -> GSM specific", {}}),
    Plain(RIL_NOTIFY_CALLMETERMAXREACHED, {u"CALLMETERMAXREACHED -> GSM specific", {}}),
    Plain(RIL_NOTIFY_SYSTEMCHANGED, {u"SYSTEMCHANGED -> System:0x%X [None = 0, 1X = 0x4, EV = 0x40]", {W(0)}}, 0),
    Plain(RIL_NOTIFY_CALLERID,
          {u"CALLERID -> Addr:%s,Desc:%s,Valid:%d",
           {T(24, MAXLENGTH_ADDRESS), T(1060, MAXLENGTH_DESCRIPTION), W(393)}}),
    Plain(RIL_NOTIFY_DIALEDID,
          {u"DIALEDID -> Addr:%s,Desc:%s,Valid:%d",
           {T(24, MAXLENGTH_ADDRESS), T(1060, MAXLENGTH_DESCRIPTION), W(393)}}),
    Plain(RIL_NOTIFY_CALLWAITING,
          {u"CALLWAITING -> CallType:%d,AddrId:%d,Addr:%s,Desc:%s,Valid",
           {W(2), W(3), T(40, MAXLENGTH_ADDRESS), T(1076, MAXLENGTH_DESCRIPTION)}}),
    Plain(RIL_NOTIFY_SUPSERVICEDATA, {u"SUPSERVICEDATA -> do we need this info???", {}}),
    Plain(RIL_NOTIFY_PHONEBOOKENTRYSTORED, {u"PHONEBOOKENTRYSTORED -> do this later!", {}}),
    Plain(RIL_NOTIFY_PHONEBOOKENTRYDELETED, {u"PHONEBOOKENTRYDELETED -> do this later!", {}}),
    Plain(RIL_NOTIFY_PHONEBOOKSTORAGECHANGED, {u"PHONEBOOKSTORAGECHANGED -> do this later!", {}}),
    Plain(RIL_NOTIFY_DTMFSIGNAL, {u"DTMFSIGNAL -> data:%c", {H(0)}}),
    // The value of a signal-quality wait is the signal strength, not the
    // record's size word.
    Plain(RIL_NOTIFY_SIGNALQUALITY,
          {u"SIGNALQUALITY -> BER:%d,HSS:%d,LSS:%d,MXSS:%d,MNSS:%d,SS:%d", {W(5), W(7), W(6), W(4), W(3), W(2)}},
          offsetof(RILSIGNALQUALITY, nSignalStrength)),
    Plain(RIL_NOTIFY_MAINTREQUIRED, {u"MAINTREQUIRED -> Your phone is hosed!!!", {}}),
    Plain(RIL_NOTIFY_PRIVACYCHANGED, {u"PRIVACYCHANGED -> Mode:0x%X", {W(0)}}, 0),
    Plain(RIL_NOTIFY_RADIOEQUIPMENTSTATECHANGED,
          {u"RADIOEQUIPMENTSTATECHANGED -> no data -- need to query the state!!!", {}}),
    Plain(RIL_NOTIFY_RADIOPRESENCECHANGED, {u"RADIOPRESENCECHANGED -> no data -- need to query the state!!!", {}}),
    Plain(RIL_NOTIFY_PACKETDATASTATUS_ADV,
          {u"PACKETDATASTATUS -> State:0x%X [0 = NO Session, 1 = dormant, 2 = active]", {W(0)}}),
};
// Counts the table, so a line added or removed has to change this number as well.
static_assert(sizeof(kNotifyLines) / sizeof(kNotifyLines[0]) == 34, "one line per decoded notification");

// Returns a pointer into the constant table, valid for the whole run, or null when the code has no
// line.
const NotifyFormat* FindNotifyLine(DWORD dwCode) {
  for (const NotifyFormat& line : kNotifyLines) {
    if (line.dwCode == dwCode) return &line;
  }
  return nullptr;
}

// The name a short-data line gives a notification: its line's first word.
std::u16string NotifyName(const NotifyFormat& line) {
  std::u16string name(line.text.pszFormat);
  // "RING -> CallType:..." gives "RING". A line therefore has to start with its name, followed by
  // a space.
  const size_t space = name.find(u' ');
  return space == std::u16string::npos ? name : name.substr(0, space);
}

// ---------------------------------------------------------------------------
// Simulated notifications
// ---------------------------------------------------------------------------

enum SimData : BYTE { kSimNone, kSimWord, kSimBlock };
// kNumber answers are parsed as decimal and stored as one 32-bit word, kText answers as UTF-16
// characters.
enum PromptKind : BYTE { kNumber, kText };

struct SimPrompt {
  // A null label marks the end of a row's prompts.
  const WCHAR* pszLabel;
  PromptKind kind;
  WORD at;        // byte offset of the field it fills
  // Unused for numbers, which are always written as four bytes.
  BYTE maxChars;  // texts: at most this many characters
};

constexpr int kMaxSimPrompts = 5;
// Prompts fill the zeroed block at fixed offsets, and `data` then decides how much of it is
// delivered: nothing, the first word or the whole block.
struct SimRow {
  SimData data;
  DWORD dwWord;  // the fixed word of a one-word notification without a prompt
  SimPrompt prompts[kMaxSimPrompts];
};

// Block rows deliver this full size even when the record they imitate is smaller; the bytes that
// nothing fills stay zero.
constexpr DWORD kSimBlockSize = sizeof(RILMESSAGE);
static_assert(kSimBlockSize == 2756, "the simulated block is 2756 bytes");

constexpr int kSimRowCount = 33;  // notification rows 0-32
// The row number is the index, so the order must not change and unused rows need a placeholder.
// For a one-word row the prompt has to write to offset 0, as only the first four bytes are
// delivered.
constexpr SimRow kSimRows[kSimRowCount] = {
    /* 0 REGSTATUSCHANGED */ {kSimWord, 0, {{u"(DWORD) Reg Status", kNumber, 0, 0}}},
    /* 1 CALLMETER */ {kSimWord, 0, {}},
    /* 2 CALLMETERMAXREACHED */ {kSimNone, 0, {}},
    /* 3 RING */
    {kSimBlock, 0, {{u"(DWORD) Address Id", kNumber, 3 * 4, 0}, {u"(DWORD) Call type (voice = 1)", kNumber, 2 * 4, 0}}},
    /* 4 CONNECT */
    {kSimBlock, 0, {{u"(DWORD) Call Type (voice = 1)", kNumber, 2 * 4, 0}, {u"(DWORD) BaudRate", kNumber, 3 * 4, 0}}},
    /* 5 DIAL */
    {kSimBlock, 0, {{u"(DWORD) Call Handle (==1 ?]", kNumber, 2 * 4, 0}, {u"(DWORD) Call ID", kNumber, 3 * 4, 0}}},
    /* 6 SYSTEMCHANGED */ {kSimWord, 0, {{u"(DWORD) System", kNumber, 0, 0}}},
    /* 7 PRIVACYCHANGED */ {kSimWord, 0, {{u"(DWORD) System", kNumber, 0, 0}}},
    /* 8 MAINTREQUIRED */ {kSimNone, 0, {}},
    /* 9 DISCONNECT */ {kSimWord, 0, {{u"(DWORD) Local=0,Remote=1", kNumber, 0, 0}}},
    /* 10 DATASVCNEGOTIATED */
    {kSimBlock, 0, {{u"(BOOL) Synchronous", kNumber, 2 * 4, 0}, {u"(BOOL) Transparent)", kNumber, 3 * 4, 0}}},
    /* 11-15 */ {kSimNone, 0, {}}, {kSimNone, 0, {}}, {kSimNone, 0, {}}, {kSimNone, 0, {}}, {kSimNone, 0, {}},
    /* 16 CALLERID */
    {kSimBlock, 0,
     {{u"(STRING) Caller ID Address", kText, 24, 5},
      {u"(STRING) Description", kText, 1060, 9},
      {u"(DWORD) Validity", kNumber, 393 * 4, 0}}},
    /* 17 DIALEDID */
    {kSimBlock, 0,
     {{u"(STRING) Caller ID Address", kText, 24, 5},
      {u"(STRING) Description", kText, 1060, 9},
      {u"(DWORD) Validity", kNumber, 393 * 4, 0}}},
    /* 18 CALLWAITING */
    {kSimBlock, 0,
     {{u"(DWORD) Call Type (voice = 1)", kNumber, 2 * 4, 0},
      {u"(DWORD) Address ID", kNumber, 3 * 4, 0},
      {u"(STRING) Caller ID Address", kText, 40, 5},
      {u"(STRING) Description", kText, 1076, 9},
      {u"(DWORD) Validity", kNumber, 397 * 4, 0}}},
    /* 19 SUPSERVICEDATA */ {kSimWord, 12, {}},
    /* 20-22: message blocks, filled below */ {kSimBlock, 0, {}}, {kSimBlock, 0, {}}, {kSimBlock, 0, {}},
    /* 23 MSGSTORED */ {kSimWord, 33, {}},
    /* 24 MSGDELETED */ {kSimWord, 44, {}},
    /* 25 MSGSTORAGECHANGED: filled below */ {kSimBlock, 0, {}},
    /* 26-28 phonebook */ {kSimWord, 44, {}}, {kSimWord, 44, {}}, {kSimWord, 44, {}},
    /* 29, 30 radio state */ {kSimNone, 0, {}}, {kSimNone, 0, {}},
    /* 31 DTMFSIGNAL: the character 5 */ {kSimWord, 53, {}},
    /* 32 SIGNALQUALITY */ {kSimBlock, 0, {{u"(INT) RSSI", kNumber, 2 * 4, 0}}},
};

constexpr const WCHAR* kSimSender = u"5550100";

// Stores the lowest byte first, the order in which Data::Word reads: 261 becomes 05 01 00 00.
// There is no range check here, so the offset plus 4 has to lie within the block.
void PutWord(BYTE* pb, DWORD at, DWORD value) {
  pb[at] = static_cast<BYTE>(value);
  pb[at + 1] = static_cast<BYTE>(value >> 8);
  pb[at + 2] = static_cast<BYTE>(value >> 16);
  pb[at + 3] = static_cast<BYTE>(value >> 24);
}

// Writes at most maxChars characters of the text at `at` of the block; the
// zero-filled block terminates it.
void PutText(BYTE* pb, DWORD cb, DWORD at, const std::u16string& text, size_t maxChars) {
  // Stops at the text's end, at maxChars or where a whole 16-bit unit no longer fits the block.
  // Five characters at offset 24 fill bytes 24 to 33, and the zeros from 34 on end the text.
  for (size_t i = 0; i < text.size() && i < maxChars && at + 2 * i + 2 <= cb; ++i) {
    pb[at + 2 * i] = static_cast<BYTE>(text[i]);
    pb[at + 2 * i + 1] = static_cast<BYTE>(text[i] >> 8);
  }
}

// Fills rows 20 to 22 so that NotifyLine can decode them again: the type word has to match the
// condition of the row's line, and the texts go to the offsets that line reads.
void FillMessageBlock(int row, BYTE* pb) {
  PutWord(pb, 0, kSimBlockSize);
  switch (row) {
    case 20:
      PutWord(pb, offsetof(RILMESSAGE, dwType), RIL_MSGTYPE_IN_DELIVER);
      // One character less than the field holds, which keeps room for the terminator.
      PutText(pb, kSimBlockSize, 560, kSimSender, MAXLENGTH_ADDRESS - 1);
      // The length word stays zero; the decoder finds the end of the text by its terminator.
      PutText(pb, kSimBlockSize, 1388, u"Wish you were here!", MAXLENGTH_MSG / 2 - 1);
      break;
    case 21:
      PutWord(pb, offsetof(RILMESSAGE, dwType), RIL_MSGTYPE_BC_GENERAL);
      PutText(pb, kSimBlockSize, 604, u"Broadcast: Wish you were here!", MAXLENGTH_MSG / 2 - 1);
      break;
    case 22:
      PutWord(pb, offsetof(RILMESSAGE, dwType), RIL_MSGTYPE_IN_STATUS);
      PutText(pb, kSimBlockSize, 1412, u"Status: Wish you were here!", MAXLENGTH_MSG / 2 - 1);
      break;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Results
// ---------------------------------------------------------------------------

DecodedLine ResultLine(int row, const WCHAR* pszRowName, DWORD dwCode, const void* pData, DWORD cbData) {
  const Data data(pData, cbData);
  // A null name becomes an empty text, because a std::u16string cannot be built from a null
  // pointer.
  const std::u16string name = pszRowName != nullptr ? pszRowName : u"";
  DecodedLine out;
  LineWriter writer(data, dwCode);
  // Also true for a null pointer, since Data then reports size 0. Checked before the table, whose
  // line for this row would show only question marks.
  if (row == kRowGetCallList && data.Size() == 0) {
    // No call record: the call list is empty.
    writer.Append(&out.line, kNoCall.pszFormat, kNoCall.fields);
    return out;
  }
  if (row == kRowGetSubscriberNumbers) {
    writer.Append(&out.line, kSubscriberHead.pszFormat, kSubscriberHead.fields);
    // Whole entries only.
    for (DWORD at = 0; data.Holds(at, sizeof(RILSUBSCRIBERINFO)); at += sizeof(RILSUBSCRIBERINFO)) {
      // Each entry gets a view of exactly its own bytes, so the places in kSubscriberEntry apply
      // and no field can reach into the next entry. With 2200 bytes, entries at 0 and 1064 are
      // printed and the last 72 bytes are ignored.
      LineWriter entry(data.Part(at, sizeof(RILSUBSCRIBERINFO)), dwCode);
      entry.Append(&out.line, kSubscriberEntry.pszFormat, kSubscriberEntry.fields);
    }
    // shortLine stays empty on this path; with no whole entry, only the head is printed.
    return out;
  }
  const LineFormat* pFormat = nullptr;
  for (const ResultFormat& line : kResultLines) {
    // The loop does not stop at a match, so if a row were listed twice the last entry would win.
    if (line.row == row) pFormat = &line.text;
  }
  // A row without a format still gives a line, made of code, colon and name, and does not look at
  // the data.
  if (pFormat == nullptr) {
    AppendDecimal(&out.line, dwCode);
    out.line += u":";
    out.line += name;
    return out;
  }
  writer.Append(&out.line, pFormat->pszFormat, pFormat->fields);
  // Set only when at least one field was missing or cut; otherwise it stays empty.
  if (writer.IsShort()) out.shortLine = ShortLine(name, data);
  return out;
}

// ---------------------------------------------------------------------------
// Notifications
// ---------------------------------------------------------------------------

DecodedLine NotifyLine(DWORD dwCode, const void* pData, DWORD cbData, bool* pfKnown) {
  DecodedLine out;
  const NotifyFormat* pLine = FindNotifyLine(dwCode);
  // The caller may pass null when it does not need to know whether the code has a line.
  if (pfKnown != nullptr) *pfKnown = pLine != nullptr;
  if (pLine == nullptr) {
    out.line = u"Unknown or unsupported notification rxed: 0x";
    AppendHex(&out.line, dwCode, true);
    return out;
  }
  const Data data(pData, cbData);
  LineWriter writer(data, dwCode);
  writer.Append(&out.line, pLine->text.pszFormat, pLine->text.fields);
  if (pLine->condAt != kNoCond) {
    // Starts at 0 because Word leaves it alone when the data is too short.
    DWORD value = 0;
    data.Word(pLine->condAt, &value);  // a missing word was already shown as "?"
    if (value == pLine->condValue) {
      // Uses the same writer, so a field missing here also makes the whole line count as short.
      writer.Append(&out.line, pLine->append.pszFormat, pLine->append.fields);
    } else if (pLine->pszOtherwise != nullptr) {
      out.line += pLine->pszOtherwise;
    }
  }
  if (writer.IsShort()) out.shortLine = ShortLine(NotifyName(*pLine), data);
  return out;
}

// Decides whether an arriving notification ends a wait. It relies on the same table as the printed
// lines, so the value compared is the one at valueAt.
bool WaitValueMatches(DWORD dwCode, DWORD dwValueFlag, DWORD dwValue, const void* pData, DWORD cbData) {
  const NotifyFormat* pLine = FindNotifyLine(dwCode);
  // A code without a line never ends a wait, not even one that asks for no value.
  if (pLine == nullptr) return false;
  // When no value is asked for, or the notification has none to compare, its arrival alone is
  // enough.
  if (dwValueFlag == 0 || pLine->valueAt == kNoValue) return true;
  DWORD value = 0;
  // A value the data does not hold is no match. Waiting for DISCONNECT with value 1 ends on the
  // bytes 01 00 00 00, but not when only two bytes arrive.
  return Data(pData, cbData).Word(pLine->valueAt, &value) && value == dwValue;
}

// ---------------------------------------------------------------------------
// Simulated notifications
// ---------------------------------------------------------------------------

LONG ParseSignedDecimal(const WCHAR* psz) {
  if (psz == nullptr) return 0;
  bool fNegative = false;
  // One sign at most is taken; a second one is not a digit and makes the result 0.
  if (*psz == u'-' || *psz == u'+') {
    fNegative = *psz == u'-';
    ++psz;
  }
  DWORD value = 0;
  // Stops at the first character that is not a digit: "12ab" gives 12 and an empty text gives 0.
  // Larger numbers wrap at 32 bits, so "4294967295" can be typed for a DWORD and is stored as
  // 0xFFFFFFFF.
  for (; *psz >= u'0' && *psz <= u'9'; ++psz) value = value * 10u + static_cast<DWORD>(*psz - u'0');
  // Negated while unsigned, where wrapping is well defined: "-5" becomes 0xFFFFFFFB, which is -5
  // as a LONG, and "-2147483648" works as well.
  return static_cast<LONG>(fNegative ? 0u - value : value);
}

// Asks for the row's values, builds the data and delivers it once. False means that the row is out
// of range or a prompt was cancelled, and in both cases nothing has been delivered.
bool SendSimulatedNotification(int row, DWORD dwCode, const AskParameter& ask, const DeliverNotification& deliver) {
  if (row < 0 || row >= kSimRowCount) return false;
  const SimRow& sim = kSimRows[row];
  // Zeroed, because skipped fields and text terminators rely on it. It is a local buffer, so the
  // pointer that deliver receives is valid only during that call.
  BYTE block[kSimBlockSize] = {};
  for (const SimPrompt& prompt : sim.prompts) {
    // A row that uses all five prompts, such as CALLWAITING, has no null label; there the end of
    // the array ends the loop.
    if (prompt.pszLabel == nullptr) break;
    std::u16string value;
    if (!ask(prompt.pszLabel, &value)) return false;
    if (prompt.kind == kNumber) {
      PutWord(block, prompt.at, static_cast<DWORD>(ParseSignedDecimal(value.c_str())));
    } else {
      PutText(block, kSimBlockSize, prompt.at, value, prompt.maxChars);
    }
  }
  const DWORD code = dwCode;
  switch (sim.data) {
    case kSimNone:
      deliver(code, nullptr, 0);
      break;
    case kSimWord: {
      // With a prompt, the typed number is already at offset 0 and must not be overwritten.
      // DTMFSIGNAL has none: its fixed 53 is the character code of "5", which its line prints
      // through %c.
      if (sim.prompts[0].pszLabel == nullptr) PutWord(block, 0, sim.dwWord);
      deliver(code, block, sizeof(DWORD));
      break;
    }
    case kSimBlock:
      // Only these rows are message blocks; another block row would get a false size and type from
      // this call.
      if (row >= 20 && row <= 22) FillMessageBlock(row, block);
      if (row == 25) {
        // A storage change: read location 1, write location 3, store location 2.
        PutWord(block, offsetof(RILMSGSTORAGEINFO, cbSize), sizeof(RILMSGSTORAGEINFO));
        PutWord(block, offsetof(RILMSGSTORAGEINFO, dwReadLocation), 1);
        PutWord(block, offsetof(RILMSGSTORAGEINFO, dwWriteLocation), 3);
        PutWord(block, offsetof(RILMSGSTORAGEINFO, dwStoreLocation), 2);
      }
      // The whole block is passed whatever the row, so the decoder finds every field and reports
      // no short data.
      deliver(code, block, kSimBlockSize);
      break;
  }
  return true;
}

}  // namespace radioprobe

/*
 * Turns what a tester enters into script items, and items into the bytes of a script file. An item
 * is a row name from the function table followed by its arguments, with a comma after each token.
 * The functions that compose items do not check entered text for separators; ItemProblem does
 * that, given the finished item and the raw texts. ScriptFileBytes then joins the items and
 * encodes them, and ScriptTextOfBytes reverses the encoding for the editor. Nothing here keeps
 * state between calls.
 */
#include "builder.h"

#include "script.h"
#include "tables.h"

namespace radioprobe {

namespace {

constexpr int kRowSetCurrentAddressId = 64;
constexpr int kRowUnlockPhone = 72;
constexpr int kRowSendAKey = 74;

// The Builder asks rows 64 and 72 with labels of its own.
constexpr const char16_t* kAddressIdLabel = u"(DWORD) Address ID";
constexpr const char16_t* kUnlockLabels[] = {u"(STRING) Password", u"(STRING) New Password"};

// The value of a value wait, asked per notification row.
struct WaitValue {
  int notifyRow;
  const char16_t* label;
};
constexpr WaitValue kWaitValues[] = {
    {0, u"(DWORD) Registration status"}, {9, u"(DWORD) Initiator"},      {32, u"(INT) RSSI"},
    {6, u"(DWORD) System"},              {7, u"(DWORD) Privacy Mode"},
};

// The characters a text field holds before its terminator.
size_t FieldChars(const ParamSlot& slot) {
  // A Text16 size counts bytes, so 16 bytes are 8 units and hold 7 characters; other text holds
  // one less than its size. A size of 0 gives 0 instead of wrapping round.
  const size_t units = slot.kind == ParamKind::Text16 ? slot.size / 2u : slot.size;
  return units > 0 ? units - 1 : 0;
}

void AppendNumber(std::u16string* item, LONG value) {
  const std::string digits = std::to_string(value);
  item->append(digits.begin(), digits.end());
}

}  // namespace

std::vector<ParamSlot> BuilderParams(int row) {
  if (row < 0 || row >= kRilFuncCount || row == kRowSendAKey) return {};
  const ParamList& rowParams = ParamsOfRow(row);
  // Works on a copy, so the labels replaced below do not reach the dispatcher's own list.
  std::vector<ParamSlot> params(rowParams.slots, rowParams.slots + rowParams.count);
  if (row == kRowSetCurrentAddressId && !params.empty()) params[0].label = kAddressIdLabel;
  if (row == kRowUnlockPhone) {
    for (size_t i = 0; i < params.size() && i < 2; ++i) params[i].label = kUnlockLabels[i];
  }
  return params;
}

std::u16string FunctionItem(int row, bool waitResult, const std::vector<std::u16string>& answers) {
  std::u16string item;
  if (row < 0 || row >= kRilFuncCount) return item;
  if (waitResult) {
    item += RilFuncTbl[RIL_FUNC_WAIT_RESULT].name;
    item += u',';
  }
  item += RilFuncTbl[row].name;
  item += u',';
  const std::vector<ParamSlot> params = BuilderParams(row);
  for (size_t i = 0; i < params.size(); ++i) {
    // A missing answer counts as empty and still gets its comma, which keeps later arguments in
    // their positions; surplus answers are ignored.
    const std::u16string answer = i < answers.size() ? answers[i] : std::u16string();
    if (params[i].kind == ParamKind::Number) {
      AppendNumber(&item, ParseDecimal(answer));
    } else {
      item += answer.substr(0, FieldChars(params[i]));
    }
    item += u',';
  }
  return item;
}

std::u16string NotifyWaitItem(int notifyRow) {
  std::u16string item = RilFuncTbl[RIL_FUNC_WAIT_NOTIFY].name;
  item += u',';
  if (notifyRow >= 0 && notifyRow < kRilNotifyCount) item += RilNotifyTbl[notifyRow].name;
  item += u',';
  return item;
}

std::u16string NotifyValueWaitItem(int notifyRow, const std::u16string& value) {
  std::u16string item = RilFuncTbl[RIL_FUNC_WAIT_NOTIFY_VALUE].name;
  item += u',';
  if (notifyRow >= 0 && notifyRow < kRilNotifyCount) item += RilNotifyTbl[notifyRow].name;
  item += u",1,";  // the value flag
  item += value;
  item += u',';
  return item;
}

const char16_t* WaitValueLabel(int notifyRow) {
  for (const WaitValue& w : kWaitValues) {
    if (w.notifyRow == notifyRow) return w.label;
  }
  return nullptr;
}

std::u16string ManualWaitItem() { return std::u16string(RilFuncTbl[RIL_FUNC_WAIT_MANUAL].name) + u","; }

std::u16string TimedWaitItem(const std::u16string& msecs) {
  return std::u16string(RilFuncTbl[RIL_FUNC_WAIT_TIMED].name) + u"," + msecs + u",";
}

const char16_t* ItemProblem(const std::u16string& item, const std::vector<std::u16string>& enteredTexts) {
  // The loader splits tokens at commas, takes ";" to the next ";" as a
  // comment and drops white space wherever it stands.
  for (const std::u16string& text : enteredTexts) {
    // Looks at the entered texts and not at the item, whose own commas are separators.
    if (text.find_first_of(u",; \t\r\n") != std::u16string::npos) return kItemTextRefused;
  }
  if (item.size() > kMaxItemChars) return kItemTooLong;
  return nullptr;
}

std::vector<BYTE> ScriptFileBytes(const std::vector<std::u16string>& items) {
  std::u16string text = u"a,";
  for (const std::u16string& item : items) {
    text += item.substr(0, kMaxItemChars);
    text += u'\n';
  }
  return BytesOfScriptText(text);
}

bool ScriptPathOfName(const std::u16string& name, std::u16string* path) {
  if (name.empty() || name.size() > kMaxScriptNameChars) return false;
  // Refuses ".." anywhere, so a name like "a..b" is turned down too. On a refusal the path is left
  // untouched.
  if (name == u"." || name.find(u"..") != std::u16string::npos) return false;
  if (name.find_first_of(u"\\/:*?\"<>|") != std::u16string::npos) return false;
  *path = std::u16string(kScriptFolder) + u"\\" + name + u".rts";
  return true;
}

std::u16string ScriptTextOfBytes(const BYTE* bytes, size_t size) {
  std::u16string text;
  // Reads whole pairs only: with 5 bytes the units start at 0 and 2, and the fifth byte is left
  // out. Null bytes give an empty text.
  for (size_t i = 0; bytes != nullptr && i + 1 < size; i += 2) {
    const char16_t c = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    if (c == 0) break;
    text.push_back(c);
  }
  return text;
}

std::vector<BYTE> BytesOfScriptText(const std::u16string& text) {
  std::vector<BYTE> bytes;
  bytes.reserve(text.size() * 2);
  for (char16_t c : text) {
    // Low byte first, matching the reader above: 0x20AC is stored as AC 20.
    bytes.push_back(static_cast<BYTE>(c & 0xFF));
    bytes.push_back(static_cast<BYTE>(c >> 8));
  }
  return bytes;
}

}  // namespace radioprobe

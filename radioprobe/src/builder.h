// The Script Builder's items and files: the text of each item a tester
// composes, the check that the script loader will read an item back as it was
// entered, the bytes of a saved script, and the name and path it is saved
// under. No window code: the Builder's dialogs call these.
#pragma once

#include <string>
#include <vector>

#include "dispatcher.h"
#include "windows.h"

namespace radioprobe {

// The longest item the Builder writes, and the longest script name.
inline constexpr size_t kMaxItemChars = 199;
inline constexpr size_t kMaxScriptNameChars = 20;

// The parameters the Builder asks for a function row 0-75: the dispatcher's,
// in its order, with the Builder's own labels for rows 64 and 72; none for
// row 74 (its A-key is asked when the script runs).
std::vector<ParamSlot> BuilderParams(int row);

// A function item: "RIL_FUNC_WAIT_RESULT," when waitResult, the row's name
// and ",", then each answer and ",": a number as the signed decimal it reads
// as, a text cut to what its field holds.
std::u16string FunctionItem(int row, bool waitResult, const std::vector<std::u16string>& answers);
// "RIL_FUNC_WAIT_NOTIFY,<notification>,"
std::u16string NotifyWaitItem(int notifyRow);
// "RIL_FUNC_WAIT_NOTIFY_VALUE,<notification>,1,<value>," (value as entered)
std::u16string NotifyValueWaitItem(int notifyRow, const std::u16string& value);
// The label the value of a value wait is asked with; null for a notification
// without a value.
const char16_t* WaitValueLabel(int notifyRow);
// "RIL_FUNC_WAIT_MANUAL,"
std::u16string ManualWaitItem();
// "RIL_FUNC_WAIT_TIMED,<msecs>," (as entered)
std::u16string TimedWaitItem(const std::u16string& msecs);

// Why the script loader would read an item differently from how it was
// entered: a text written as entered that holds a comma, a semicolon or
// white space, or an item longer than kMaxItemChars. Null when it reads back.
const char16_t* ItemProblem(const std::u16string& item, const std::vector<std::u16string>& enteredTexts);
inline constexpr char16_t kItemTextRefused[] =
    u"A parameter cannot contain commas, semicolons or spaces: the script would not read it back as entered";
inline constexpr char16_t kItemTooLong[] = u"Script item is longer than 199 characters";

// A saved script: "a," then each item (at most kMaxItemChars characters)
// followed by LF, UTF-16 little-endian without byte-order mark or terminator.
std::vector<BYTE> ScriptFileBytes(const std::vector<std::u16string>& items);

// "\My Documents\<name>.rts"; false for a name that would leave the folder or
// name no plain file (empty, "..", a separator, a drive).
bool ScriptPathOfName(const std::u16string& name, std::u16string* path);
inline constexpr char16_t kScriptFolder[] = u"\\My Documents";

// The script editor's text of a file's bytes (UTF-16 little-endian, up to the
// first NUL; an odd last byte is dropped), and the bytes of a text.
std::u16string ScriptTextOfBytes(const BYTE* bytes, size_t size);
std::vector<BYTE> BytesOfScriptText(const std::u16string& text);

}  // namespace radioprobe

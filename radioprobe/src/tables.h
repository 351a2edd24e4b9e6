// The tool's tables: the RIL functions and script verbs it knows by name, the
// notifications a script can wait for, and the two built-in scripts.
#pragma once

#include <cstddef>

#include "windows.h"

namespace radioprobe {

// One row of the function table: the name the combo box, the Script Builder
// and scripts use; whether the proxy call completes at once (no result
// callback follows); the number of parameters (informational).
struct RilFuncEntry {
  const char16_t* name;
  DWORD synchronous;
  DWORD paramCount;
};

inline constexpr int kRilFuncCount = 76;  // rows 0-75 are RIL functions
inline constexpr int RIL_FUNC_WAIT_NOTIFY = 76;
inline constexpr int RIL_FUNC_WAIT_NOTIFY_VALUE = 77;
inline constexpr int RIL_FUNC_WAIT_MANUAL = 78;
inline constexpr int RIL_FUNC_WAIT_TIMED = 79;
inline constexpr int RIL_FUNC_WAIT_RESULT = 80;
inline constexpr int RIL_FUNC_LAST_ENTRY = 81;
inline constexpr int kRilFuncTblRows = 82;
inline constexpr int kNoWaitingFunction = 76;  // the waiting function when no result is awaited
inline constexpr size_t kRilFuncNameChars = 30;

extern const RilFuncEntry RilFuncTbl[kRilFuncTblRows];

// One row of the notification table: name and RIL notification code.
struct RilNotifyEntry {
  const char16_t* name;
  DWORD code;
  WORD paramCount;  // informational
};

inline constexpr int kRilNotifyCount = 33;  // rows 0-32 can be waited for
inline constexpr int kRilNotifyTblRows = 34;
inline constexpr size_t kRilNotifyNameChars = 40;

extern const RilNotifyEntry RilNotifyTbl[kRilNotifyTblRows];

// The rows whose notification carries a value a script can wait for.
bool NotifyRowTakesValue(int row);

// The row whose name is exactly `name` among the first `rows` rows, or -1.
int FindFuncRow(const char16_t* name, int rows = RIL_FUNC_WAIT_RESULT + 1);
int FindNotifyRow(const char16_t* name);

// A built-in script: the display name and the script text (without the
// version tag of a file).
inline constexpr size_t kBuiltInNameChars = 40;
inline constexpr size_t kBuiltInTextChars = 400;
inline constexpr size_t kBuiltInCopyChars = 200;  // characters copied into the script buffer
struct RilBuiltInScript {
  char16_t displayName[kBuiltInNameChars];
  char16_t scriptText[kBuiltInTextChars];
};
static_assert(sizeof(RilBuiltInScript) == 880, "a built-in script record is 880 bytes");
inline constexpr int kBuiltInScriptCount = 2;
extern const RilBuiltInScript RilBuiltInScripts[kBuiltInScriptCount];

}  // namespace radioprobe

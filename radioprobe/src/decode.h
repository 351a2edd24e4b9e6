// radioprobe's reading of what the RIL proxy hands back: the one-line texts of
// results and notifications, the value test of a notification wait, and the
// simulated notifications of "Send Msg". No window code: the main dialog's
// handlers call these and log what they return.
//
// Every decoder reads the data only within the size it was given (a null
// pointer counts as no data). A field the data does not hold prints as "?",
// and the decoded line then comes with a second line saying the data was
// short or missing.
#pragma once

#include <functional>
#include <string>

#include "windows.h"

namespace radioprobe {

// ---------------------------------------------------------------------------
// Lines
// ---------------------------------------------------------------------------

// A decoded line (logged with the result or notification tag) and, when the
// data was missing or shorter than the fields the line prints, a second line
// that says so (logged with the error tag); empty otherwise.
struct DecodedLine {
  std::u16string line;
  std::u16string shortLine;
};

// The line of a result of function row `row` (pszRowName is its name in the
// function table, printed by rows without a line of their own).
DecodedLine ResultLine(int row, const WCHAR* pszRowName, DWORD dwCode, const void* pData, DWORD cbData);

// The line of a notification; *pfKnown (may be null) is false for a code
// without a line of its own ("Unknown or unsupported notification rxed").
DecodedLine NotifyLine(DWORD dwCode, const void* pData, DWORD cbData, bool* pfKnown);

// Whether a notification satisfies the wait-list entry {dwCode, dwValueFlag,
// dwValue} that has its code: any occurrence when the value flag is 0 or the
// code carries no value; otherwise only the value (registration status,
// system, privacy mode and disconnect initiator: the first word; signal
// quality: the signal strength). Data too short for the value never matches.
bool WaitValueMatches(DWORD dwCode, DWORD dwValueFlag, DWORD dwValue, const void* pData, DWORD cbData);

// ---------------------------------------------------------------------------
// Simulated notifications ("Send Msg")
// ---------------------------------------------------------------------------

// Asks a prompt: the label is shown, the entered text returned in *pValue;
// false when the tester cancelled.
using AskParameter = std::function<bool(const WCHAR* pszLabel, std::u16string* pValue)>;
// Hands a notification to the notify callback (user parameter 0).
using DeliverNotification = std::function<void(DWORD dwCode, const void* pData, DWORD cbData)>;

// Builds the simulated notification of notification row 0-32 (dwCode is the
// row's code), asking its prompts in order, and delivers it with the size of
// the data built (4 for one word, the whole 2756-byte block, 0 for none).
// Returns false, delivering nothing, when a prompt was cancelled or the row
// is not 0-32.
bool SendSimulatedNotification(int row, DWORD dwCode, const AskParameter& ask, const DeliverNotification& deliver);

// Signed decimal as the script's number tokens read it: an optional sign, then
// digits up to the first other character; no digits give 0. Wraps at 32 bits.
LONG ParseSignedDecimal(const WCHAR* psz);

}  // namespace radioprobe

// The loopback page's rules (see testcall.h).
#include "testcall.h"

#include <iterator>

#include "dialogpack/handsetkit_ids.h"

using namespace dialogpack::handsetkit;

// The position in this table is also the position in the page's list: InitLoopBackControls adds
// the strings in this order and DialTestCall indexes the table with the selection. Entry 7, for
// example, shows string 1111 and dials with option 9.
const TestServiceOption g_aTestServiceOptions[kTestServiceOptionCount] = {
    {1104, 1},      {1105, 2},      {1106, 3},      {1107, 4},      {1108, 5},      {1109, 6},      {1110, 7},
    {1111, 9},      {1112, 12},     {1113, 13},     {1114, 14},     {1115, 15},     {1116, 18},     {1117, 19},
    {1118, 22},     {1119, 23},     {1120, 24},     {1121, 25},     {1122, 32},     {1123, 33},     {1124, 54},
    {1125, 55},     {1126, 0x8000}, {1127, 0x8001}, {1128, 0x8002}, {1129, 0x8008}, {1130, 0x801C}, {1131, 0x801E},
    {1132, 0x801F}, {1133, 0x8024}, {1134, 0x8025},
};

// The result is both a length and the index of the first rejected character, or of the terminator
// when the whole text is accepted. "#12a3" gives 3, "12#4" gives 2, and "*#5" gives 1 because the
// second sign is no longer first. pszText must not be null.
size_t AcceptedDialChars(LPCWSTR pszText) {
  size_t i = 0;
  for (; pszText[i] != 0; ++i) {
    const WCHAR c = pszText[i];
    if (c >= u'0' && c <= u'9') continue;
    if (i == 0 && (c == u'#' || c == u'*')) continue;
    break;
  }
  return i;
}

namespace {

constexpr DWORD kCallTypeNone = 0;
constexpr DWORD kCallTypeVoice = 1;
constexpr DWORD kCallTypeData = 2;

// The rows of kStateRows are found by position, so a row's place in the table is the call state it
// stands for.
struct StateRow {
  UINT uStatus;
  CallAction action;
};
// Call state -> status string and action; other states: none.
constexpr StateRow kStateRows[] = {
    {kStrCallStateEnded, CallAction::HangUp},
    {kStrCallStateActive, CallAction::ShowDisconnectBar},
    {kStrCallStateBusy, CallAction::HangUp},
    {kStrCallStateDialing, CallAction::None},
    {kStrCallStateEnded, CallAction::HangUp},
    {kStrCallStateIncoming, CallAction::None},
    {kStrError, CallAction::HangUp},
};

// Returns 0 for a type without a name; the status line then has no type in front.
UINT CallTypeName(DWORD dwType) {
  switch (dwType) {
    case kCallTypeVoice:
      return kStrCallTypeVoice;
    case kCallTypeData:
      return kStrCallTypeData;
    case kCallTypeTest:
      return kStrCallTypeTest;
    default:
      return 0;
  }
}

}  // namespace

// Works from the given status alone and changes nothing, leaving the action to ShowCallState. A
// began event of voice type with state 1 takes row 1: the active string and ShowDisconnectBar. An
// event that is neither began nor ended returns the default view, which empties the status line.
CallStateView DecideCallState(const RilStatus& status) {
  CallStateView view;
  const DWORD dwType = status.m_dwCallType;
  if (status.m_dwCallEvent == RILAPI_CALLEVENT_BEGAN) {
    view.pszLog = u"call connect event";
    bool bHasState = true;
    DWORD dwState = 0;
    // Voice and test calls report their state in one field, data calls in another. A type outside
    // these three has no state to look up.
    if (dwType == kCallTypeVoice || dwType == kCallTypeTest) {
      dwState = status.m_dwNonDataCallStatus;
    } else if (dwType == kCallTypeData) {
      dwState = status.m_dwDataCallStatus;
    } else {
      bHasState = false;
    }
    // A state past the end of the table, 7 or more, keeps the default of no status and no action.
    if (bHasState && dwState < std::size(kStateRows)) {
      view.uStatus = kStateRows[dwState].uStatus;
      view.action = kStateRows[dwState].action;
    }
  } else if (status.m_dwCallEvent == RILAPI_CALLEVENT_ENDED) {
    view.uStatus = kStrDisconnected;
    switch (dwType) {
      case kCallTypeNone:
        // The dial bar comes back only when no call of any type remains; the cases below change
        // just the log line.
        view.action = CallAction::ShowConnectBar;
        view.pszLog = u"disconnect event:no of calls: 0";
        break;
      case kCallTypeVoice:
        view.pszLog = u"disconnect event:but test call is still there";
        break;
      case kCallTypeData:
        view.pszLog = u"disconnect event:but data call is still there";
        break;
      case kCallTypeTest:
        view.pszLog = u"disconnect event:but voice call is still there";
        break;
      default:
        break;
    }
  }
  // The type is named only beside a status, since it would have nothing to describe on an empty
  // line.
  if (view.uStatus != 0) view.uCallType = CallTypeName(dwType);
  return view;
}

// The output is emptied first, so it ends up a valid string on each path except a zero size, where
// nothing can be written. "Voice" with "Active" gives "Voice:Active...", and without a type the
// line is "Active...". Text too long for the buffer is cut.
void ComposeCallStatus(LPCWSTR pszCallType, LPCWSTR pszStatus, LPWSTR pszOut, size_t cchOut) {
  if (cchOut == 0) return;
  pszOut[0] = 0;
  if (pszStatus == nullptr || pszStatus[0] == 0) return;
  if (pszCallType != nullptr && pszCallType[0] != 0) {
    StringCchPrintfW(pszOut, cchOut, u"%s:%s...", pszCallType, pszStatus);
  } else {
    StringCchPrintfW(pszOut, cchOut, u"%s...", pszStatus);
  }
}

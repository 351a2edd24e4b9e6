// The R-UIM PIN page: the PIN state of the card's 1X application, and its
// verification, protection, unblocking and change. No PIN or PUK is logged.
#include <cstring>

#include "cardstatus.h"
#include "dialogpack/shellpanel_ids.h"
#include "pages.h"
#include "shellpanel.h"
#include "versionpage.h"

namespace {

using namespace dialogpack::shellpanel;

// Shows the PIN state of the card and sends the user's PIN requests to the modem. RefreshPinPage
// reads the phone mode and card status, keeps the state in g_nPinState and lets ShowState fill the
// page from the matching row of kPinViews. It runs at init, on WM_SIZE, on each timer tick and
// after a request. DoPinAction and DoChangePin choose what to send by g_nPinState, so the button's
// meaning follows the last state read. Codes pass from the entries through ReadCode into a
// request, which is wiped right after the modem call.
constexpr UINT_PTR kRefreshTimer = 5123;
constexpr int kCodeChars = 8;  // the rest of a longer entry is ignored
constexpr char16_t kCaption[] = u"Phone Security";
constexpr char16_t kDismiss[] = u"Dismiss";

// The PIN state of the 1X application as the modem last reported it.
int g_nPinState = ORLO_PIN_UNKNOWN;

// Indexed by the state number, in the same order as the rows of kPinViews.
constexpr LPCWSTR kPinStateTexts[] = {u"Unknown",  u"Pin Locked", u"Verified",
                                      u"Disabled", u"Blocked",    u"Permanently blocked"};

// kKeep leaves the control as visible or hidden as it already is.
enum Visibility { kHide, kShow, kKeep };

// What the page shows in one PIN state.
struct PinView {
  LPCWSTR pszInstruction;  // may carry the retries (%d)
  LPCWSTR pszAction;       // text of 607
  Visibility action;
  LPCWSTR pszEntryLabel;    // 9005, NULL: hidden
  LPCWSTR pszNewLabel;      // 9006, NULL: hidden
  bool bEntry;              // 9002
  bool bNewEntry;           // 9003
  bool bChange;             // 9007
};

// By state 0 to 5 (5 or more).
constexpr PinView kPinViews[] = {
    {u"SIM card unknown", kDismiss, kKeep, nullptr, nullptr, false, false, false},
    {u"Please input your PIN code. Retry chance:%d", u"Verify", kShow, u"PIN", nullptr, true, false, false},
    {u"You can disable SIM lock with the PIN code. Retry chance:%d", u"Disable", kShow, u"PIN", u"New PIN", true, true,
     true},
    {u"You can enable SIM lock with the PIN code. Retry chance:%d", u"Enable", kShow, u"PIN", u"New PIN", true, true,
     true},
    {u"You can unblock the SIM card with the PUK code. Retry chance:%d", u"Unblock", kShow, u"PUK", u"New PIN", true,
     true, false},
    {u"Your SIM card is permanently blocked. Please contact customer service to replace the SIM card", kDismiss, kHide,
     nullptr, nullptr, false, false, false},
};
// ShowState cuts larger states to row 5, so a missing row would be read past the end of the table.
static_assert(sizeof(kPinViews) / sizeof(kPinViews[0]) == 6, "states 0 to 5");

// The page with nothing to act on: state unknown and a reason.
void ShowNoCard(HWND hDlg, LPCWSTR pszReason) {
  // Both buttons go too, so the page offers no request until a later refresh finds a usable card.
  SetDlgItemTextW(hDlg, kCtlPinState, kPinStateTexts[ORLO_PIN_UNKNOWN]);
  SetDlgItemTextW(hDlg, kCtlPinInstruction, pszReason);
  SetDlgItemTextW(hDlg, kCtlPinAction, kDismiss);
  for (int nId : {kCtlPinEntryLabel, kCtlPinNewEntryLabel, kCtlPinEntry, kCtlPinNewEntry, kCtlPinAction, kCtlPinChange})
    ShowControl(hDlg, nId, false);
}

void ShowState(HWND hDlg, const PinStatus& pin) {
  const int nState = pin.bState;
  // A state above 5, say 7, takes row 5 for the view, while the state text below falls back to the
  // unknown one. Without these two limits both tables would be read out of bounds.
  const int nView = nState < 5 ? nState : 5;
  const PinView& view = kPinViews[nView];
  SetDlgItemTextW(hDlg, kCtlPinState, nState <= 5 ? kPinStateTexts[nState] : kPinStateTexts[ORLO_PIN_UNKNOWN]);
  // A blocked PIN is opened with the PUK, so there the PUK's remaining tries are what the user
  // needs to see.
  const int nRetries = nState == ORLO_PIN_BLOCKED ? pin.bPukRetries : pin.bPinRetries;
  WCHAR szInstruction[160];
  // Rows without a %d ignore the count. The longest text has fewer than 100 characters, so 160
  // leaves room for the number.
  StringCchPrintfW(szInstruction, 160, view.pszInstruction, nRetries);
  SetDlgItemTextW(hDlg, kCtlPinInstruction, szInstruction);
  SetDlgItemTextW(hDlg, kCtlPinAction, view.pszAction);
  if (view.action != kKeep) ShowControl(hDlg, kCtlPinAction, view.action == kShow);
  // A null label keeps its old text and is only hidden; the text call must not get the null.
  if (view.pszEntryLabel != nullptr) SetDlgItemTextW(hDlg, kCtlPinEntryLabel, view.pszEntryLabel);
  ShowControl(hDlg, kCtlPinEntryLabel, view.pszEntryLabel != nullptr);
  if (view.pszNewLabel != nullptr) SetDlgItemTextW(hDlg, kCtlPinNewEntryLabel, view.pszNewLabel);
  ShowControl(hDlg, kCtlPinNewEntryLabel, view.pszNewLabel != nullptr);
  ShowControl(hDlg, kCtlPinEntry, view.bEntry);
  ShowControl(hDlg, kCtlPinNewEntry, view.bNewEntry);
  ShowControl(hDlg, kCtlPinChange, view.bChange);
}

// The checks run from the general to the particular: modem connection, RUIM mode, then the card.
// The first one that fails gives the reason shown, so a phone in another mode is not reported as
// having a bad SIM.
void RefreshPinPage(HWND hDlg) {
  if (!ModemApiConnected()) {
    ShowNoCard(hDlg, u"Phone is not powered on.");
    return;
  }
  INT nExtended = 0;
  OrloUimCardStatus card{};
  const ULONG ulCard = g_stOrlo.VekUimGetCardStatus(&nExtended, &card);
  BYTE abRtre[2] = {0, 0};
  const ULONG ulRtre = g_stOrlo.GetRTREConfig(&abRtre[0], &abRtre[1]);
  KWLOG_D(u"curRTRE:%d", abRtre[0]);
  // Only a mode that was read successfully may be reported as the wrong one. After a failed read
  // the second test of abRtre[0] below decides.
  if (ulRtre == 0 && abRtre[0] != ORLO_RTRE_RUIM) {
    ShowNoCard(hDlg, u"Phone is not in RUIM mode.");
    return;
  }
  PinStatus pin{};
  // The card structure is parsed only if the modem call succeeded; a failed call counts as a card
  // without the application.
  const CardRead read = ulCard == 0 ? ReadPinStatus(reinterpret_cast<const BYTE*>(&card), sizeof(card), &pin)
                                    : CardRead::kNoApplication;
  if (read != CardRead::kOk || abRtre[0] != ORLO_RTRE_RUIM) {
    if (read == CardRead::kOutOfRange) KWLOG_W(u"Card status names slot/application 0x%04x it does not hold", card.w1xPrimary);
    // DoPinAction and DoChangePin send nothing in this state.
    g_nPinState = ORLO_PIN_UNKNOWN;
    ShowNoCard(hDlg, u"Invalid SIM or No SIM.");
    return;
  }
  KWLOG_D(u"curRTRE:%d, slot:%d appl:%d, univ_pin:%d, upin_state:%d", abRtre[0], pin.bSlot, pin.bApplication,
          pin.bUniversalPin, pin.bUpinState);
  // Kept together with the view, so the action taken on a press matches the button text on the
  // page.
  g_nPinState = pin.bState;
  ShowState(hDlg, pin);
}

// A code typed in an entry, as the ANSI code page has it: at most
// kCodeChars characters, the length the number typed.
BYTE ReadCode(HWND hDlg, int nId, BYTE (&abCode)[ORLO_UIM_CODE_BYTES]) {
  // One place more than kCodeChars for the terminator: of "123456789" the first eight characters
  // arrive.
  WCHAR szCode[kCodeChars + 1] = {};
  const int nChars = GetDlgItemTextW(hDlg, nId, szCode, kCodeChars + 1);
  int nBytes = 0;
  if (nChars > 0) {
    // Passing nChars rather than -1 leaves the terminator out of the conversion and the count:
    // "1234" gives 4. A result that does not fit the buffer gives 0.
    nBytes = WideCharToMultiByte(CP_ACP, 0, szCode, nChars, reinterpret_cast<LPSTR>(abCode), ORLO_UIM_CODE_BYTES,
                                 nullptr, nullptr);
  }
  // The wide copy of the code is wiped here for an empty entry as well as a typed one; the caller
  // wipes the converted bytes with its request.
  WipeSecret(szCode, sizeof(szCode));
  // An empty entry or a failed conversion gives length 0, and the request is still sent with it.
  return static_cast<BYTE>(nBytes > 0 ? nBytes : 0);
}

void ClearEntries(HWND hDlg) {
  SetDlgItemTextW(hDlg, kCtlPinEntry, u"");
  SetDlgItemTextW(hDlg, kCtlPinNewEntry, u"");
}

void Tell(HWND hDlg, LPCWSTR pszText, UINT uIcon) { MessageBoxW(hDlg, pszText, kCaption, MB_OK | uIcon); }

// The outcome of a protection or change request.
void TellPinResult(HWND hDlg, ULONG ulResult, const OrloUimRetries& retries, LPCWSTR pszDone) {
  if (ulResult == 0) {
    Tell(hDlg, pszDone, MB_ICONINFORMATION);
    return;
  }
  WCHAR szText[128];
  StringCchPrintfW(szText, 128, u"Incorrect PIN, error code: %d, retry count:%d, %d", ulResult, retries.bVerifyLeft,
                   retries.bUnblockLeft);
  Tell(hDlg, szText, MB_ICONSTOP);
}

// One press sends at most one request, chosen by the last state read: verify, switch the
// protection, or unblock. Afterwards the page is read again, because a request can change both the
// state and the retry counts.
void DoPinAction(HWND hDlg) {
  if (!ModemApiConnected()) {
    RefreshPinPage(hDlg);
    return;
  }
  OrloUimSession session{ORLO_SESSION_PRIMARY_1X, 0};
  OrloUimRetries retries{};
  switch (g_nPinState) {
    case ORLO_PIN_ENABLED_NOT_VERIFIED: {
      OrloUimVerifyPin request{};
      request.bPinId = ORLO_PIN_ID_PIN1;
      request.bPinLength = ReadCode(hDlg, kCtlPinEntry, request.abPin);
      const ULONG ulResult = g_stOrlo.VekUimVerifyPin(&session, &request, &retries);
      // Wiped before the message box, which would otherwise keep the PIN in memory until the user
      // closes it.
      WipeSecret(&request, sizeof(request));
      if (ulResult != 0) {
        Tell(hDlg, u"Incorrect PIN", MB_ICONSTOP);
        ClearEntries(hDlg);
      } else {
        Tell(hDlg, u"PIN verified correcly.", MB_ICONINFORMATION);
      }
      break;
    }
    case ORLO_PIN_ENABLED_VERIFIED:
    case ORLO_PIN_DISABLED: {
      // Read once, so that the request and the success text speak of the same direction: a
      // disabled lock sends 1 to enable it, a verified one sends 0 to disable it.
      const bool bEnable = g_nPinState == ORLO_PIN_DISABLED;
      OrloUimSetPinProtection request{};
      request.bPinId = ORLO_PIN_ID_PIN1;
      request.bProtection = bEnable ? 1 : 0;
      request.bPinLength = ReadCode(hDlg, kCtlPinEntry, request.abPin);
      const ULONG ulResult = g_stOrlo.VekUimSetPinProtection(&session, &request, &retries);
      WipeSecret(&request, sizeof(request));
      TellPinResult(hDlg, ulResult, retries,
                    bEnable ? u"PIN lock enabled successfully" : u"PIN lock disabled successfully");
      break;
    }
    case ORLO_PIN_BLOCKED: {
      OrloUimUnblockPin request{};
      request.bPinId = ORLO_PIN_ID_PIN1;
      // In the blocked state the first entry is labelled PUK and the second New PIN; this order
      // must match the blocked row of kPinViews.
      request.bPukLength = ReadCode(hDlg, kCtlPinEntry, request.abPuk);
      request.bNewPinLength = ReadCode(hDlg, kCtlPinNewEntry, request.abNewPin);
      const ULONG ulResult = g_stOrlo.VekUimUnblockPin(&session, &request, &retries);
      WipeSecret(&request, sizeof(request));
      if (ulResult != 0) {
        WCHAR szText[128];
        StringCchPrintfW(szText, 128, u"Incorrect PUK. Error code :%d Retry chance:%d", ulResult, retries.bUnblockLeft);
        Tell(hDlg, szText, MB_ICONSTOP);
      } else {
        Tell(hDlg, u"PIN unblocked successfully", MB_ICONINFORMATION);
      }
      break;
    }
    default:
      // Unknown and permanently blocked states end here: no request, no refresh, and the entries
      // stay as typed.
      return;
  }
  RefreshPinPage(hDlg);
  ClearEntries(hDlg);
}

void DoChangePin(HWND hDlg) {
  if (!ModemApiConnected()) {
    RefreshPinPage(hDlg);
    return;
  }
  // The same two states whose rows show the change button, so a press that comes in any other
  // state sends nothing.
  if (g_nPinState != ORLO_PIN_ENABLED_VERIFIED && g_nPinState != ORLO_PIN_DISABLED) return;
  OrloUimSession session{ORLO_SESSION_PRIMARY_1X, 0};
  OrloUimRetries retries{};
  OrloUimChangePin request{};
  request.bPinId = ORLO_PIN_ID_PIN1;
  // The first entry serves as the old PIN here, though the action button uses it to switch the
  // lock.
  request.bOldPinLength = ReadCode(hDlg, kCtlPinEntry, request.abOldPin);
  request.bNewPinLength = ReadCode(hDlg, kCtlPinNewEntry, request.abNewPin);
  const ULONG ulResult = g_stOrlo.VekUimChangePin(&session, &request, &retries);
  WipeSecret(&request, sizeof(request));
  TellPinResult(hDlg, ulResult, retries, u"PIN changed successfully");
  // The entries are emptied whether or not the change succeeded, so no code stays on the page.
  ClearEntries(hDlg);
  RefreshPinPage(hDlg);
}

BOOL Init_RUIM_PIN_Dlg(HWND hDlg) {
  SetPageTitle(hDlg, kStrRuimPinTitle);
  SetTopmostPage(hDlg);
  RefreshPinPage(hDlg);
  // The refresh above fills the page at once; the timer then picks up later changes of card or
  // phone mode. If it does not start, the page still refreshes on WM_SIZE and after requests.
  StartPageTimer(hDlg, kRefreshTimer);
  return TRUE;
}

}  // namespace

// Without this the ticks would go on querying the modem after the user has left the page.
void RuimPinPageLeave(HWND hDlg) { KillTimer(hDlg, kRefreshTimer); }

BOOL RuimPinPageProc(HWND hDlg, UINT uMsg, WPARAM wParam) {
  switch (uMsg) {
    case WM_INITDIALOG:
      return Init_RUIM_PIN_Dlg(hDlg);
    case WM_SIZE:
      RelayoutPage(hDlg, kDlgVersionInfo, kDlgVersionInfoWide);
      // Comes after the relayout, so the texts and visibility of the current state are applied
      // last.
      RefreshPinPage(hDlg);
      return TRUE;
    case WM_TIMER:
      if (wParam != kRefreshTimer) return FALSE;
      RefreshPinPage(hDlg);
      return TRUE;
    case WM_COMMAND:
      // The entries also send WM_COMMAND while the user types; only button clicks go further.
      if (HIWORD(wParam) != BN_CLICKED) return FALSE;
      if (LOWORD(wParam) == kCtlPinAction) {
        DoPinAction(hDlg);
        return TRUE;
      }
      if (LOWORD(wParam) == kCtlPinChange) {
        DoChangePin(hDlg);
        return TRUE;
      }
      if (LOWORD(wParam) == kCmdDone) {
        EndDialog(hDlg, 0);
        return TRUE;
      }
      return FALSE;
    default:
      return FALSE;
  }
}

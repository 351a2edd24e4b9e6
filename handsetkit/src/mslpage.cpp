// The MSL page (page index 7, SPC mode 2; the activation page of carrier
// index 1): reads and changes the modem's CDMA number assignment.
#include "dialogpack/handsetkit_ids.h"
#include "handsetkit.h"
#include "pageframe.h"
#include "pages.h"
#include "provision.h"

using namespace dialogpack::handsetkit;

namespace {

struct MslPage {
  HWND hMenuBar = nullptr;
  DWORD dwMdnLength = kMdnLengthDefault;
  BOOL bRecordRead = FALSE;  // nothing is saved over a record that could not be read
  BOOL rgbValid[kMslFieldCount] = {};
  BOOL bSaving = FALSE;  // a save waits for the module's answer: Save waits too
  ModuleWait wait;       // reads the module again once it is back
};
MslPage g_msl;

// The edit control of each field with a validity rule, in MslField order:
// the fields the user types in.
constexpr WORD kFieldControls[kMslFieldCount] = {kCtlMdn, kCtlMin, kCtlMcc, kCtlMnc, kCtlSid, kCtlNid};
// What the user chooses: those fields and the two lists.
constexpr WORD kChosenControls[] = {kCtlMdn, kCtlMin, kCtlMcc, kCtlMnc, kCtlSid, kCtlNid, kCtlAccolc, kCtlSlotCycle};
static_assert(std::size(kChosenControls) <= ChosenFields::kMaxFields);

BOOL IsPelorus() { return g_nCarrier == kCarrierPelorus; }
UINT LeaveCommand() { return g_bListMode ? kCmdDone : kCmdExit; }

void UpdateSave() {
  EnableBarCommand(g_msl.hMenuBar, kCmdSave,
                   !g_msl.bSaving && g_msl.bRecordRead && IsMslSaveAllowed(g_msl.rgbValid, g_nCarrier));
}

void CheckField(HWND hDlg, int nControl) {
  for (int i = 0; i < kMslFieldCount; ++i) {
    if (kFieldControls[i] != nControl) continue;
    WCHAR szText[kTextChars];
    GetDlgItemTextW(hDlg, nControl, szText, kTextChars);
    g_msl.rgbValid[i] = IsFieldValid(static_cast<MslField>(i), szText, g_msl.dwMdnLength);
    UpdateSave();
    return;
  }
}

// A slot of the record as text, read within the slot.
template <size_t N>
void SetSlotText(HWND hDlg, int nControl, const WCHAR (&slot)[N]) {
  WCHAR szText[N + 1] = {};
  StringCchCopyNW(szText, N + 1, slot, N);
  SetDlgItemTextW(hDlg, nControl, szText);
}

void FillChoice(HWND hDlg, int nControl, DWORD dwCount) {
  HWND hCombo = GetDlgItem(hDlg, nControl);
  for (DWORD i = 0; i < dwCount; ++i) {
    WCHAR szEntry[8];
    StringCchPrintfW(szEntry, std::size(szEntry), u"%u", i);
    const LRESULT nIndex = SendMessageW(hCombo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(szEntry));
    SendMessageW(hCombo, CB_SETITEMDATA, nIndex, i);
  }
}

void SelectChoice(HWND hDlg, int nControl, DWORD dwCount, DWORD dwSelected) {
  SendDlgItemMessageW(hDlg, nControl, CB_SETCURSEL, dwSelected < dwCount ? dwSelected : static_cast<WPARAM>(-1), 0);
}

// The item data of a list's selection; the record's value when none is selected.
DWORD ChoiceValue(HWND hDlg, int nControl, DWORD dwCurrent) {
  HWND hCombo = GetDlgItem(hDlg, nControl);
  const LRESULT nIndex = SendMessageW(hCombo, CB_GETCURSEL, 0, 0);
  if (nIndex == CB_ERR) return dwCurrent;
  return static_cast<DWORD>(SendMessageW(hCombo, CB_GETITEMDATA, nIndex, 0));
}

// Shows a record of the module in the page's fields; each shown field counts
// as valid. A field the user typed in or a list the user picked a row of
// before the record came keeps the user's value (and its check): the record
// is what a save starts from, never what replaces the user's choice.
void ShowMslRecord(HWND hDlg, const ProvisionInfo& info) {
  ChosenFields chosen(hDlg, kChosenControls);
  chosen.TakeValues();
  if (!IsPelorus()) {
    SetDlgItemInt(hDlg, kCtlSid, info.wField108, FALSE);
    SetDlgItemInt(hDlg, kCtlNid, info.wField110, FALSE);
    g_msl.rgbValid[kFieldSid] = TRUE;
    g_msl.rgbValid[kFieldNid] = TRUE;
  }
  WCHAR szText[kTextChars];
  StringCchPrintfW(szText, kTextChars, u"0x%X", info.dwEsn);
  SetDlgItemTextW(hDlg, kCtlEsn, szText);
  SetSlotText(hDlg, kCtlMdn, info.szField16);
  SetSlotText(hDlg, kCtlMcc, info.szField48);
  SetSlotText(hDlg, kCtlMnc, info.szField56);
  FormatMin(info, szText, kTextChars);
  SetDlgItemTextW(hDlg, kCtlMin, szText);
  g_msl.rgbValid[kFieldMdn] = TRUE;
  g_msl.rgbValid[kFieldMcc] = TRUE;
  g_msl.rgbValid[kFieldMnc] = TRUE;
  g_msl.rgbValid[kFieldMin] = TRUE;
  SelectChoice(hDlg, kCtlAccolc, kAccolcCount, info.wField88);
  SelectChoice(hDlg, kCtlSlotCycle, kSlotCycleCount, info.wField86);
  chosen.Put();
  UpdateSave();
}

BOOL InitMslDlg(HWND hDlg) {
  g_msl.wait.Stop(hDlg);
  g_msl = MslPage{};
  const UINT uBar = g_bListMode ? kBarListPage : kBarDirectPage;
  if (!InitPageFrame(hDlg, u"InitMslDlg", 0, uBar, &g_msl.hMenuBar)) return FALSE;
  ShowWindow(g_msl.hMenuBar, SW_SHOW);

  ReadMdnLength(&g_msl.dwMdnLength);
  ProvisionInfo& info = SharedProvisionInfo();
  const ReadStep read = ReadProvision(&info);
  g_msl.bRecordRead = read == ReadStep::kDone;
  if (!g_msl.bRecordRead) {
    KW_LOG_HERE();
    LogC(u"GetMSL failed");
    // What an earlier page read is not what the module holds now.
    info = ProvisionInfo{};
  }

  SetLimitText(GetDlgItem(hDlg, kCtlMdn), static_cast<int>(g_msl.dwMdnLength));
  SetLimitText(GetDlgItem(hDlg, kCtlMin), kMinChars);
  SetLimitText(GetDlgItem(hDlg, kCtlSid), kSidNidChars);
  SetLimitText(GetDlgItem(hDlg, kCtlNid), kSidNidChars);

  SetDlgItemTextFromPack(hDlg, kCtlEsnLabel, kStrEsnLabel);
  SetDlgItemTextFromPack(hDlg, kCtlMdnLabel, kStrMdnLabel);
  SetDlgItemTextFromPack(hDlg, kCtlMccLabel, kStrMccLabel);
  SetDlgItemTextFromPack(hDlg, kCtlMncLabel, kStrMncLabel);
  SetDlgItemTextFromPack(hDlg, kCtlAccolcLabel, kStrAccolcLabel);
  SetDlgItemTextFromPack(hDlg, kCtlSlotCycleLabel, kStrSlotCycleLabel);
  SetDlgItemTextFromPack(hDlg, kCtlSidLabel, kStrSidLabel);
  SetDlgItemTextFromPack(hDlg, kCtlNidLabel, kStrNidLabel);
  SetDlgItemTextFromPack(hDlg, kCtlMinLabel, IsPelorus() ? kStrMsidLabel : kStrMinLabel);
  SetTextFromPack(hDlg, IsPelorus() ? kStrMslTitlePelorus : kStrMslTitle);

  const int nShowSidNid = IsPelorus() ? SW_HIDE : SW_SHOW;
  for (int nControl : {kCtlSid, kCtlNid, kCtlSidLabel, kCtlNidLabel})
    ShowWindow(GetDlgItem(hDlg, nControl), nShowSidNid);
  if (IsPelorus()) {
    SendDlgItemMessageW(hDlg, kCtlMcc, EM_SETREADONLY, TRUE, 0);
    SendDlgItemMessageW(hDlg, kCtlMnc, EM_SETREADONLY, TRUE, 0);
    EnableWindow(GetDlgItem(hDlg, kCtlSlotCycle), FALSE);
  }

  FillChoice(hDlg, kCtlAccolc, kAccolcCount);
  FillChoice(hDlg, kCtlSlotCycle, kSlotCycleCount);
  ShowMslRecord(hDlg, info);
  g_hActiveDlg = hDlg;
  if (read == ReadStep::kAgain) {
    // The module is away: the page says so and shows the record once it is back.
    ReadRecordOnceBack(hDlg, &g_msl.wait, &info, [hDlg](BOOL bRead) {
      g_msl.bRecordRead = bRead;
      ReadMdnLength(&g_msl.dwMdnLength);
      SetLimitText(GetDlgItem(hDlg, kCtlMdn), static_cast<int>(g_msl.dwMdnLength));
      ShowMslRecord(hDlg, SharedProvisionInfo());
    });
  } else if (!g_msl.bRecordRead) {
    ShowProvisionReadFailure(hDlg);
  }
  return TRUE;
}

// The program ends after the save on carrier index 1, and on Exit.
void EndMslPageAndProgram(HWND hDlg) {
  PostQuitMessage(0);
  DestroyWindow(g_hMainWnd);
  BroadcastEnd();
  (void)hDlg;
}

// The user has been told how a save went.
void EndMslSave(HWND hDlg, BOOL bEnded) {
  g_msl.bSaving = FALSE;
  UpdateSave();
  EnableBarCommand(g_msl.hMenuBar, LeaveCommand(), TRUE);
  SetNormalCursor();
  if (IsPelorus() && bEnded) {
    EndDialog(hDlg, 0);
    EndMslPageAndProgram(hDlg);
  }
}

void SaveMsl(HWND hDlg) {
  EnableBarCommand(g_msl.hMenuBar, kCmdSave, FALSE);
  EnableBarCommand(g_msl.hMenuBar, LeaveCommand(), FALSE);
  SetWaitCursor();

  WCHAR szMdn[kTextChars], szMin[kTextChars], szMcc[kTextChars], szMnc[kTextChars], szSid[kTextChars],
      szNid[kTextChars];
  GetDlgItemTextW(hDlg, kCtlMdn, szMdn, kTextChars);
  GetDlgItemTextW(hDlg, kCtlMin, szMin, kTextChars);
  GetDlgItemTextW(hDlg, kCtlMcc, szMcc, kTextChars);
  GetDlgItemTextW(hDlg, kCtlMnc, szMnc, kTextChars);
  GetDlgItemTextW(hDlg, kCtlSid, szSid, kTextChars);
  GetDlgItemTextW(hDlg, kCtlNid, szNid, kTextChars);
  // The page's record stays what the module held when it was last read.
  ProvisionInfo& info = SharedProvisionInfo();
  MslInput input = {szMdn, szMin, szMcc, szMnc, szSid, szNid, 0, 0, 0};
  ReadMdnLength(&g_msl.dwMdnLength);
  input.dwMdnLength = g_msl.dwMdnLength;
  input.dwAccolc = ChoiceValue(hDlg, kCtlAccolc, info.wField88);
  input.dwSlotCycle = ChoiceValue(hDlg, kCtlSlotCycle, info.wField86);
  // What was chosen is taken by this save: what the page reads after it
  // shows what the module holds.
  ForgetChosen(hDlg, kChosenControls);
  ProvisionInfo sent = info;
  BuildMslRecord(input, g_nCarrier, &sent);
  // The program ends after a save on carrier index 1, but not after one the
  // module was restarting under: the user saves again.
  g_msl.bSaving = TRUE;
  RunProvisionSave(
      hDlg, &g_msl.wait, sent, &info, [hDlg] { ShowMslRecord(hDlg, SharedProvisionInfo()); },
      [hDlg](BOOL bEnded) { EndMslSave(hDlg, bEnded); });
  if (g_msl.bSaving) {
    // The save waits for the module: the page can be left meanwhile.
    EnableBarCommand(g_msl.hMenuBar, LeaveCommand(), TRUE);
    SetNormalCursor();
  }
}

BOOL CALLBACK MslDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (g_msl.wait.Handle(hDlg, uMsg, wParam)) return TRUE;
  switch (uMsg) {
    case WM_INITDIALOG:
      return RunPageInit(hDlg, u"InitMslDlg", InitMslDlg);
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kCmdSave:
          SaveMsl(hDlg);
          return TRUE;
        case kCmdExit:
          EndDialog(hDlg, 0);
          EndMslPageAndProgram(hDlg);
          return TRUE;
        case kCtlMdn:
        case kCtlMin:
        case kCtlMcc:
        case kCtlMnc:
        case kCtlSid:
        case kCtlNid:
          if (HIWORD(wParam) == EN_CHANGE) CheckField(hDlg, LOWORD(wParam));
          return TRUE;
        case kCtlAccolc:
        case kCtlSlotCycle:
          if (HIWORD(wParam) == CBN_SELCHANGE) NoteListPicked(hDlg, LOWORD(wParam));
          return TRUE;
        default:
          break;
      }
      break;
    case WM_SIZE:
      if (wParam == SIZE_MINIMIZED) {
        DestroyWindow(hDlg);
        EndMslPageAndProgram(hDlg);
      }
      return TRUE;
    case WM_DESTROY:
      // Leaving the page ends its wait for the module.
      g_msl.wait.Stop(hDlg);
      g_msl.bSaving = FALSE;
      return FALSE;
    default:
      break;
  }
  return PageDefaultProc(hDlg, uMsg, wParam, lParam);
}

const PageDialog kMslPage = {u"CreateMslDlg", u"MslDlgClass", kDlgMsl, MslDlgProc, TRUE};

}  // namespace

BOOL CreateMslDlg(HWND hParent) { return RunPageDialog(kMslPage, hParent); }

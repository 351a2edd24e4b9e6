// The OTKSL page (page index 7, SPC mode 1): changes the MDN and the MIN only;
// the program ends after its save, unless the module was restarting under it.
#include "dialogpack/handsetkit_ids.h"
#include "handsetkit.h"
#include "pageframe.h"
#include "pages.h"
#include "provision.h"

using namespace dialogpack::handsetkit;

namespace {

struct OtkslPage {
  HWND hMenuBar = nullptr;
  DWORD dwMdnLength = kMdnLengthDefault;
  BOOL bRecordRead = FALSE;  // nothing is saved over a record that could not be read
  BOOL bMdnValid = FALSE;
  BOOL bMinValid = FALSE;
  ProvisionInfo info = {};  // the page's own record
  BOOL bSaving = FALSE;     // a save waits for the module's answer
  ModuleWait wait;          // reads the module again once it is back
};
OtkslPage g_otksl;

// The fields the user types in.
constexpr WORD kOtkslEdits[] = {kCtlOtkslMdn, kCtlOtkslMin};

// On carrier index 1 Save follows the two fields; elsewhere it is offered
// whatever they hold (the save checks them). Never over a record that could
// not be read, nor while a save waits for the module; a record read once the
// module is back offers it again.
void UpdateSave() {
  if (!g_otksl.bRecordRead || g_otksl.bSaving)
    EnableBarCommand(g_otksl.hMenuBar, kCmdSave, FALSE);
  else if (g_nCarrier == kCarrierPelorus)
    EnableBarCommand(g_otksl.hMenuBar, kCmdSave, g_otksl.bMdnValid && g_otksl.bMinValid);
  else
    EnableBarCommand(g_otksl.hMenuBar, kCmdSave, TRUE);
}

void CheckFields(HWND hDlg) {
  WCHAR szText[kTextChars];
  GetDlgItemTextW(hDlg, kCtlOtkslMdn, szText, kTextChars);
  g_otksl.bMdnValid = IsFieldValid(kFieldMdn, szText, g_otksl.dwMdnLength);
  GetDlgItemTextW(hDlg, kCtlOtkslMin, szText, kTextChars);
  g_otksl.bMinValid = IsFieldValid(kFieldMin, szText, g_otksl.dwMdnLength);
  UpdateSave();
}

// Shows the page's record (MDN, and MIN as its first part followed by the
// second); both count as valid. A field the user typed in before the record
// came keeps what was typed (and its check).
void ShowOtkslRecord(HWND hDlg) {
  ChosenFields chosen(hDlg, kOtkslEdits);
  chosen.TakeValues();
  WCHAR szText[kTextChars] = {};
  StringCchCopyNW(szText, kTextChars, g_otksl.info.szField16, std::size(g_otksl.info.szField16));
  SetDlgItemTextW(hDlg, kCtlOtkslMdn, szText);
  FormatMin(g_otksl.info, szText, kTextChars);
  SetDlgItemTextW(hDlg, kCtlOtkslMin, szText);
  g_otksl.bMdnValid = TRUE;
  g_otksl.bMinValid = TRUE;
  chosen.Put();
  UpdateSave();
}

BOOL InitOtkslDlg(HWND hDlg) {
  g_otksl.wait.Stop(hDlg);
  g_otksl = OtkslPage{};
  if (!InitPageFrame(hDlg, u"InitOtkslDlg", kStrOtkslTitle, kBarDirectPage, &g_otksl.hMenuBar)) return FALSE;
  ShowWindow(g_otksl.hMenuBar, SW_SHOW);
  ReadMdnLength(&g_otksl.dwMdnLength);
  const ReadStep read = ReadProvision(&g_otksl.info);
  g_otksl.bRecordRead = read == ReadStep::kDone;
  if (!g_otksl.bRecordRead) {
    KW_LOG_HERE();
    LogC(u"GetMSL failed");
  }
  SetLimitText(GetDlgItem(hDlg, kCtlOtkslMdn), static_cast<int>(g_otksl.dwMdnLength));
  SetDlgItemTextFromPack(hDlg, kCtlOtkslNote, kStrOtkslNote);
  SetDlgItemTextFromPack(hDlg, kCtlOtkslMdnLabel, kStrMdnLabel);
  SetDlgItemTextFromPack(hDlg, kCtlOtkslMinLabel, kStrMsidLabel);

  ShowOtkslRecord(hDlg);
  if (read == ReadStep::kAgain) {
    // The module is away: the page says so and shows the record once it is back.
    ReadRecordOnceBack(hDlg, &g_otksl.wait, &g_otksl.info, [hDlg](BOOL bRead) {
      g_otksl.bRecordRead = bRead;
      ReadMdnLength(&g_otksl.dwMdnLength);
      SetLimitText(GetDlgItem(hDlg, kCtlOtkslMdn), static_cast<int>(g_otksl.dwMdnLength));
      ShowOtkslRecord(hDlg);
    });
  } else if (!g_otksl.bRecordRead) {
    ShowProvisionReadFailure(hDlg);
  }
  return TRUE;
}

// The user has been told how a save went.
void EndOtkslSave(HWND hDlg, BOOL bEnded) {
  g_otksl.bSaving = FALSE;
  EnableBarCommand(g_otksl.hMenuBar, kCmdExit, TRUE);
  UpdateSave();
  SetNormalCursor();
  if (bEnded) EndPageAndProgram(hDlg);
}

void SaveOtksl(HWND hDlg) {
  // The menu bar may offer Save whatever the fields hold (on carriers other
  // than carrier index 1): only an MDN and a MIN of digits at their lengths
  // are sent.
  if (!g_otksl.bMdnValid || !g_otksl.bMinValid) {
    WCHAR szText[kTextChars];
    StringCchPrintfW(szText, kTextChars, u"Enter the MDN as %u digits and the MIN as %u digits.",
                     g_otksl.dwMdnLength, static_cast<unsigned>(kMinChars));
    MessageBoxW(hDlg, szText, u"", MB_OK | MB_ICONHAND);
    return;
  }
  SetWaitCursor();
  EnableBarCommand(g_otksl.hMenuBar, kCmdSave, FALSE);
  EnableBarCommand(g_otksl.hMenuBar, kCmdExit, FALSE);
  WCHAR szMdn[kTextChars];
  WCHAR szMin[kTextChars];
  GetDlgItemTextW(hDlg, kCtlOtkslMdn, szMdn, kTextChars);
  GetDlgItemTextW(hDlg, kCtlOtkslMin, szMin, kTextChars);
  // What was typed is taken by this save: what the page reads after it shows
  // what the module holds.
  ForgetChosen(hDlg, kOtkslEdits);
  ReadMdnLength(&g_otksl.dwMdnLength);
  // The page's record stays what the module held when it was last read.
  ProvisionInfo sent = g_otksl.info;
  BuildOtkslRecord(szMdn, szMin, g_otksl.dwMdnLength, &sent);
  // The program ends after the save, but not after one the module was
  // restarting under: the user saves again.
  g_otksl.bSaving = TRUE;
  RunProvisionSave(
      hDlg, &g_otksl.wait, sent, &g_otksl.info, [hDlg] { ShowOtkslRecord(hDlg); },
      [hDlg](BOOL bEnded) { EndOtkslSave(hDlg, bEnded); });
  if (g_otksl.bSaving) {
    // The save waits for the module: the page can be left meanwhile.
    EnableBarCommand(g_otksl.hMenuBar, kCmdExit, TRUE);
    SetNormalCursor();
  }
}

BOOL CALLBACK OtkslDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (g_otksl.wait.Handle(hDlg, uMsg, wParam)) return TRUE;
  switch (uMsg) {
    case WM_INITDIALOG:
      return RunPageInit(hDlg, u"InitOtkslDlg", InitOtkslDlg);
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kCmdSave:
          SaveOtksl(hDlg);
          return TRUE;
        case kCtlOtkslMdn:
        case kCtlOtkslMin:
          if (HIWORD(wParam) == EN_CHANGE) CheckFields(hDlg);
          return TRUE;
        default:
          break;
      }
      break;
    case WM_SIZE:
      if (wParam == SIZE_MINIMIZED) {
        DestroyWindow(hDlg);
        PostQuitMessage(0);
        BroadcastEnd();
      }
      return TRUE;
    case WM_DESTROY:
      // Leaving the page ends its wait for the module.
      g_otksl.wait.Stop(hDlg);
      g_otksl.bSaving = FALSE;
      return FALSE;
    default:
      break;
  }
  return PageDefaultProc(hDlg, uMsg, wParam, lParam);
}

const PageDialog kOtkslPage = {u"CreateOtkslDlg", u"OtkslDlgClass", kDlgOtksl, OtkslDlgProc, FALSE};

}  // namespace

BOOL CreateOtkslDlg(HWND hParent) { return RunPageDialog(kOtkslPage, hParent); }

// What the provisioning pages share beyond the field rules: the record the
// MSL and RTN pages read, the MDN length, reading what the module holds, and
// what they tell the user.
#include <memory>
#include <string>

#include "handsetkit.h"
#include "modulerestart.h"
#include "provision.h"
#include "spcgate.h"

ProvisionInfo& SharedProvisionInfo() {
  static ProvisionInfo s_info = {};
  return s_info;
}

void ReadMdnLength(DWORD* pdwLength) {
  GetMDNLengthSupported(pdwLength, &g_stApiStatus);
  *pdwLength = MdnLengthRule(*pdwLength);
}

void ShowProvisionReadFailure(HWND hPage) {
  WCHAR szText[kTextChars];
  StringCchPrintfW(szText, kTextChars, u"The provisioning values could not be read: %s", g_stApiStatus.text);
  MessageBoxW(hPage, szText, u"", MB_OK | MB_ICONHAND);
}

ReadStep ReadProvision(ProvisionInfo* pInfo) {
  ProvisionInfo info = {};
  info.dwSize = sizeof(ProvisionInfo);
  const BOOL bRead = GetProvisionInfo(&info, &g_stApiStatus);
  if (bRead) *pInfo = info;
  return StepOf(bRead);
}

void ReadRecordOnceBack(HWND hPage, ModuleWait* pWait, ProvisionInfo* pRecord,
                        const std::function<void(BOOL bRead)>& shown) {
  auto read = std::make_shared<ProvisionInfo>();
  pWait->Start(
      hPage, [read] { return ReadProvision(read.get()); },
      [hPage, read, pRecord, shown](BOOL bRead) {
        if (bRead) *pRecord = *read;
        shown(bRead);
        if (!bRead) {
          KW_LOG_HERE();
          LogC(u"GetMSL failed: %d", g_stApiStatus.code);
          ShowProvisionReadFailure(hPage);
        }
      });
  if (pWait->Waiting()) MessageBoxW(hPage, kModuleAwayOnOpen, u"", MB_OK | MB_ICONHAND);
}

namespace {

// The fields a save is checked by (FieldsNotHeld).
constexpr DWORD kCheckedFields = 0x1 | 0x2 | 0x4 | 0x8 | 0x20 | 0x40 | 0x100;

// A module that answers without some field a save sent (it cannot read it
// yet, restarting after the commit) is read again, this many times at most;
// then the field counts as not held.
constexpr DWORD kIncompleteReads = 60;

// What a save reads back, kept between the runs of its wait.
struct ReadBackState {
  ProvisionInfo held = {};
  BOOL bRead = FALSE;
  DWORD dwIncomplete = 0;
};

// One read of what the module holds after a save: kDone once it holds every
// field the save sent, or once it has answered without one of them
// kIncompleteReads times.
ReadStep ReadBack(const ProvisionInfo& sent, ReadBackState* pState) {
  const DWORD dwWanted = sent.dwMask & kCheckedFields;
  ProvisionInfo info = {};
  info.dwSize = sizeof(ProvisionInfo);
  if (!GetProvisionInfo(&info, &g_stApiStatus)) return StepOf(FALSE);
  pState->held = info;
  pState->bRead = TRUE;
  if ((info.dwMask & dwWanted) == dwWanted || ++pState->dwIncomplete >= kIncompleteReads) return ReadStep::kDone;
  return ReadStep::kAgain;
}

// A save not sent because the driver did not take the SPC again: the module's
// reason, or that it is restarting.
void DescribeProvisionNotSent(LPWSTR pszText, size_t cchText) {
  StringCchPrintfW(pszText, cchText,
                   IsModuleRestarting(g_stApiStatus)
                       ? u"The provisioning values were not saved: %s"
                       : u"The provisioning values were not saved: the service programming code was not accepted: %s",
                   FailureReason(g_stApiStatus, FALSE));
}

// How a save ended.
enum class SaveOutcome {
  kSaved,        // the module holds every field the save sent
  kNotAllSaved,  // it keeps its own value of some
  kRestarting,   // the module was restarting: the user is asked to save again
  kNotRead,      // what it holds could not be read
};

// A save that sent `sent` (bAccepted: what SetProvisionInfo answered;
// bWriteRestarting: the module restarted under the write itself): the text
// for the user, from what the module holds afterwards (bRead: `held` was
// read; otherwise the read's failure is in g_stApiStatus).
SaveOutcome DescribeProvisionSave(const ProvisionInfo& sent, BOOL bAccepted, BOOL bWriteRestarting, BOOL bRead,
                                  const ProvisionInfo& held, LPWSTR pszText, size_t cchText) {
  if (!bRead) {
    KW_LOG_HERE();
    LogC(u"The provisioning values could not be read back: %d", g_stApiStatus.code);
    const BOOL bRestarting = bWriteRestarting || IsModuleRestarting(g_stApiStatus);
    StringCchPrintfW(pszText, cchText,
                     bAccepted ? u"The provisioning values were sent, but what the module holds could not be read: %s"
                               : u"The provisioning values were not saved: %s",
                     FailureReason(g_stApiStatus, bRestarting));
    return bRestarting ? SaveOutcome::kRestarting : SaveOutcome::kNotRead;
  }
  WCHAR szNames[kTextChars];
  FieldsNotHeld(sent, held, szNames, kTextChars);
  if (szNames[0] == 0) {
    StringCchCopyW(pszText, cchText, u"The provisioning values were saved.");
    return SaveOutcome::kSaved;
  }
  KW_LOG_HERE();
  LogC(u"The module does not hold the saved %s (save answered %d)", szNames, bAccepted);
  if (bWriteRestarting) {
    StringCchPrintfW(pszText, cchText, u"The provisioning values were not all saved: %s", kModuleRestarting);
    return SaveOutcome::kRestarting;
  }
  StringCchPrintfW(pszText, cchText, u"The provisioning values were not all saved: the module keeps its own %s.",
                   szNames);
  return SaveOutcome::kNotAllSaved;
}

void ShowProvisionMessage(HWND hPage, LPCWSTR pszText, BOOL bSaved) {
  MessageBoxW(hPage, pszText, u"", MB_OK | (bSaved ? MB_ICONINFORMATION : MB_ICONHAND));
}

// The page's record once the module is back: what it holds, read by the
// page's wait, goes to *pRecord and on show; the record stays when it cannot
// be read. `then` runs after that.
void ReadRecordWhenBack(HWND hPage, ModuleWait* pWait, ProvisionInfo* pRecord, const std::function<void()>& show,
                        const std::function<void()>& then) {
  auto read = std::make_shared<ProvisionInfo>();
  pWait->Start(
      hPage, [read] { return ReadProvision(read.get()); },
      [read, pRecord, show, then](BOOL bRead) {
        if (bRead) {
          *pRecord = *read;
        } else {
          KW_LOG_HERE();
          LogC(u"GetMSL failed: %d", g_stApiStatus.code);
        }
        show();
        then();
      });
}

}  // namespace

void RunProvisionSave(HWND hPage, ModuleWait* pWait, const ProvisionInfo& sent, ProvisionInfo* pRecord,
                      const std::function<void()>& show, const std::function<void(BOOL bEnded)>& ended) {
  WCHAR szText[kTextChars];
  if (!RecheckSpc()) {
    DescribeProvisionNotSent(szText, kTextChars);
    if (IsModuleRestarting(g_stApiStatus)) {
      // Nothing was sent: the page shows what the module held, says so, and
      // reads the module again once it is back, answering its user meanwhile.
      show();
      ShowProvisionMessage(hPage, szText, FALSE);
      ended(FALSE);
      ReadRecordWhenBack(hPage, pWait, pRecord, show, [] {});
      return;
    }
    const std::u16string text = szText;
    ReadRecordWhenBack(hPage, pWait, pRecord, show, [hPage, text, ended] {
      ShowProvisionMessage(hPage, text.c_str(), FALSE);
      ended(TRUE);
    });
    return;
  }
  const BOOL bAccepted = SetProvisionInfo(&sent, &g_stApiStatus);
  if (!bAccepted) {
    KW_LOG_HERE();
    LogC(u"SetProvisionInfo failed %d", g_stApiStatus.code);
  }
  const BOOL bWriteRestarting = !bAccepted && IsModuleRestarting(g_stApiStatus);
  // What the module holds now is read back, once it is back when it restarts.
  auto state = std::make_shared<ReadBackState>();
  pWait->Start(
      hPage, [state, sent] { return ReadBack(sent, state.get()); },
      [hPage, state, sent, bAccepted, bWriteRestarting, pRecord, show, ended](BOOL /*bAll*/) {
        WCHAR szOutcome[kTextChars];
        const SaveOutcome outcome = DescribeProvisionSave(sent, bAccepted, bWriteRestarting, state->bRead,
                                                          state->held, szOutcome, kTextChars);
        if (state->bRead) *pRecord = state->held;
        show();
        ShowProvisionMessage(hPage, szOutcome, outcome == SaveOutcome::kSaved);
        ended(outcome != SaveOutcome::kRestarting);
      });
}

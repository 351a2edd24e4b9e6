// The data-profile pages: the Simple IP page (page index 17) with the Simple
// IP user name (NAI), password and Mobile-IP preference; the packet-data
// profile page (index 10) with the six Mobile-IP profiles and the active one;
// and the empty SIP page (index 15).
//
// Passwords and shared secrets never reach the log; the page's copies of them
// are wiped after use. The page never shows a profile's secrets: it shows
// sixteen "*", and a save of an untouched field leaves the modem's secret.
// The HDR user name and password of the modem are left alone: the page has
// them only as hidden fields that nothing fills, so it has nothing the user
// has seen to write.
#include <cstring>
#include <functional>
#include <memory>
#include <iterator>
#include <string>

#include "dialogpack/handsetkit_ids.h"
#include "handsetkit.h"
#include "mipprofile.h"
#include "modulerestart.h"
#include "pageframe.h"
#include "pages.h"
#include "spcgate.h"

using namespace dialogpack::handsetkit;

namespace {

constexpr int kFieldChars = 300;  // 299 characters and the terminator
constexpr DWORD kOfflinePauseMs = 1000;
constexpr DWORD kNvMipPreference = 3;  // NV item of the Mobile-IP preference
// A save refused for a field with a character the code page cannot hold.
constexpr WCHAR kNotHeldByCodePage[] =
    u"The %s holds a character that cannot be sent to the module. Nothing was saved.";

// ---- Simple IP page ----

DWORD g_dwMipPreference = 1;  // 0 "SIP only", 1 "MIP preferred", 2 "MIP only"
constexpr LPCWSTR kMipPreferenceNames[] = {u"SIP only", u"MIP preferred", u"MIP only"};

void SetSipStatus(HWND hDlg, UINT uString) { SetDlgItemTextFromPack(hDlg, kCtlSipStatus, uString); }

void ReadMipPreference() {
  BYTE* pAnswer = nullptr;
  DWORD cbAnswer = 0;
  if (!ReadNv(kNvMipPreference, 0, &pAnswer, &cbAnswer, &g_stApiStatus)) {
    KWLOG_C(u"NV_I_QCMIP nv Read failed: %s", g_stApiStatus.text);
    return;
  }
  // {item, length, preference}
  ParseMipPreference(pAnswer, cbAnswer, &g_dwMipPreference);
  if (pAnswer != nullptr) LocalFree(pAnswer);
}

void SelectPreference(HWND hDlg) {
  HWND hList = GetDlgItem(hDlg, kCtlMipPreference);
  const LRESULT nCount = SendMessageW(hList, CB_GETCOUNT, 0, 0);
  for (LRESULT i = 0; i < nCount; ++i) {
    if (static_cast<DWORD>(SendMessageW(hList, CB_GETITEMDATA, i, 0)) == g_dwMipPreference) {
      SendMessageW(hList, CB_SETCURSEL, i, 0);
      return;
    }
  }
}

void FillSimpleIPPage(HWND hDlg) {
  SetDlgItemTextFromPack(hDlg, kCtlSipNaiLabel, kStrSipNaiLabel);
  SetDlgItemTextFromPack(hDlg, kCtlSipPasswordLabel, kStrSipPasswordLabel);
  SetDlgItemTextFromPack(hDlg, kCtlSipPreferenceLabel, kStrSipPreferenceLabel);
  SetDlgItemTextFromPack(hDlg, kCtlSipStatusLabel, kStrSipStatusLabel);
  SetDlgItemTextFromPack(hDlg, kCtlSipHeading, kStrSipHeading);
  SetDlgItemTextW(hDlg, kCtlSipStatus, u"");
  HWND hList = GetDlgItem(hDlg, kCtlMipPreference);
  SendMessageW(hList, CB_RESETCONTENT, 0, 0);
  for (DWORD i = 0; i < std::size(kMipPreferenceNames); ++i) {
    const LRESULT nEntry = SendMessageW(hList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kMipPreferenceNames[i]));
    SendMessageW(hList, CB_SETITEMDATA, nEntry, i);
  }
  SetSipStatus(hDlg, kStrSipReading);

  WCHAR szNai[kFieldChars] = {};
  WCHAR szPassword[kFieldChars] = {};
  const BOOL bRead = GetSIPNaiPassword(szNai, szPassword, &g_stApiStatus);
  WCHAR szFailure[kTextChars] = {};
  if (bRead) {
    SetDlgItemTextW(hDlg, kCtlSipNai, szNai);
    SetDlgItemTextW(hDlg, kCtlSipPassword, szPassword);
  } else {
    // The modem did not give them: the page says so rather than show empty fields as its values.
    KWLOG_C(u"GetSIPNaiPassword failed: %d %s", g_stApiStatus.code, g_stApiStatus.text);
    StringCchPrintfW(szFailure, kTextChars, u"Could not read the user name and password: %s", g_stApiStatus.text);
  }
  ClearSecret(szPassword, sizeof(szPassword));
  ReadMipPreference();
  SelectPreference(hDlg);
  SetDlgItemTextW(hDlg, kCtlSipStatus, szFailure);
}

BOOL InitSimpleIPDlg(HWND hDlg) {
  if (!InitPageFrame(hDlg, u"InitSimpleIPDlg", kStrSimpleIpTitle, kBarListPage, nullptr)) return FALSE;
  FillSimpleIPPage(hDlg);
  return TRUE;
}

// The modem back from offline: reset, and the final status.
BOOL EndSimpleIPSave(HWND hDlg, BOOL bSaved) {
  SetSipStatus(hDlg, kStrSipResetting);
  SetEquipmentState(kEquipmentReset, &g_stApiStatus);
  SetSipStatus(hDlg, bSaved ? kStrSaved : kStrSipNotSaved);
  return bSaved;
}

// The Simple IP credentials are text for the module, which keeps text of the
// handset's code page: a character it cannot hold would be stored otherwise
// than typed. The first field that holds one, by its label's name; nullptr
// when neither does.
LPCWSTR SipFieldNotHeldByCodePage(LPCWSTR pszNai, LPCWSTR pszPassword) {
  if (!IsHeldByCodePage(pszNai, kFieldChars)) return u"user name (NAI)";
  if (!IsHeldByCodePage(pszPassword, kFieldChars)) return u"password";
  return nullptr;
}

BOOL SaveSimpleIP(HWND hDlg) {
  WCHAR szNai[kFieldChars] = {};
  WCHAR szPassword[kFieldChars] = {};
  GetDlgItemTextW(hDlg, kCtlSipNai, szNai, kFieldChars);
  GetDlgItemTextW(hDlg, kCtlSipPassword, szPassword, kFieldChars);
  // Such a character is refused before the radio goes offline: nothing is
  // sent, and the page stays as the user typed it.
  if (LPCWSTR pszField = SipFieldNotHeldByCodePage(szNai, szPassword)) {
    ClearSecret(szPassword, sizeof(szPassword));
    KWLOG_C(u"SaveSimpleIP: the %s holds a character outside the code page; nothing saved", pszField);
    WCHAR szText[kTextChars];
    StringCchPrintfW(szText, kTextChars, kNotHeldByCodePage, pszField);
    MessageBoxW(hDlg, szText, u"", MB_OK | MB_ICONHAND);
    return FALSE;
  }
  HWND hList = GetDlgItem(hDlg, kCtlMipPreference);
  const LRESULT nEntry = SendMessageW(hList, CB_GETCURSEL, 0, 0);
  if (nEntry != CB_ERR) g_dwMipPreference = static_cast<DWORD>(SendMessageW(hList, CB_GETITEMDATA, nEntry, 0));
  SetSipStatus(hDlg, kStrSipPreparing);

  SetEquipmentState(kEquipmentOffline, &g_stApiStatus);
  Sleep(kOfflinePauseMs);
  RefreshRilStatus();
  if (g_stRilStatus.m_dwPowerState != kPowerOffline) {
    ClearSecret(szPassword, sizeof(szPassword));
    KWLOG_C(u"Power is not offline %d", g_stRilStatus.m_dwPowerState);
    return EndSimpleIPSave(hDlg, FALSE);
  }

  SetSipStatus(hDlg, kStrSaving);
  const BOOL bCredentials = SetSIPNaiPassword(szNai, szPassword, &g_stApiStatus, FALSE);
  ClearSecret(szPassword, sizeof(szPassword));
  if (!bCredentials) {
    KWLOG_C(u"SetSIPNaiPassword failed");
    return EndSimpleIPSave(hDlg, FALSE);
  }

  SetSipStatus(hDlg, kStrSaving);
  const DWORD rgdwRecord[2] = {8, g_dwMipPreference};
  if (!WriteNv(kNvMipPreference, 0, sizeof(rgdwRecord), rgdwRecord, &g_stApiStatus)) {
    KWLOG_C(u"NV_I_QCMIP nv Write failed value = %d", g_dwMipPreference);
    return EndSimpleIPSave(hDlg, FALSE);
  }
  return EndSimpleIPSave(hDlg, TRUE);
}

BOOL CALLBACK SimpleIPDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_INITDIALOG:
      return RunPageInit(hDlg, u"InitSimpleIPDlg", InitSimpleIPDlg);
    case WM_COMMAND:
      if (LOWORD(wParam) == kCmdSave) {
        SetWaitCursor();
        SaveSimpleIP(hDlg);
        SetNormalCursor();
        return TRUE;
      }
      break;
    default:
      break;
  }
  return PageDefaultProc(hDlg, uMsg, wParam, lParam);
}

// ---- packet-data profile page ----

MipProfile g_stReadProfile = {};  // the profile last read from the modem
BOOL g_bProfileRead = FALSE;      // it was read: only then can a save replace it
BOOL g_bHexView = FALSE;          // the secret fields show hex
HWND g_hProfileMenuBar = nullptr;
BOOL g_bProfileSaving = FALSE;  // a save waits for the module's answer: Save waits too
ModuleWait g_profileWait;       // reads the module again once it is back

constexpr LPCWSTR kProfileNames[kMipProfileCount] = {u"0", u"1", u"2", u"3", u"4", u"5"};

// A secret field: its text limit (twice that while it shows hex), and its
// name as the page's label gives it.
struct SecretField {
  WORD wId;
  int nChars;
  LPCWSTR pszName;
};
constexpr SecretField kSecretFields[] = {
    {kCtlAaaSecret, static_cast<int>(kMipSecretChars), u"AAA secret"},
    {kCtlHaSecret, static_cast<int>(kMipSecretChars), u"HA secret"},
    {kCtlHdrPassword, 127, u"HDR password"},
};

void SetHexBox(HWND hDlg, BOOL bChecked) {
  SendDlgItemMessageW(hDlg, kCtlHexView, BM_SETCHECK, bChecked ? BST_CHECKED : BST_UNCHECKED, 0);
}
BOOL HexBoxChecked(HWND hDlg) { return SendDlgItemMessageW(hDlg, kCtlHexView, BM_GETCHECK, 0, 0) == BST_CHECKED; }

void ShowProfileList(HWND hDlg, const MIPLIST& list) {
  SetHexBox(hDlg, FALSE);
  const DWORD dwActive = list.rgdwWords[1];
  SetDlgItemTextW(hDlg, kCtlActiveProfile, ActiveProfileName(list));
  HWND hList = GetDlgItem(hDlg, kCtlProfileList);
  SendMessageW(hList, CB_RESETCONTENT, 0, 0);
  for (DWORD i = 0; i < kMipProfileCount; ++i) {
    const LRESULT nEntry = SendMessageW(hList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(kProfileNames[i]));
    SendMessageW(hList, CB_SETITEMDATA, nEntry, i);
  }
  SendMessageW(hList, CB_SETCURSEL, dwActive, 0);
}

// The list of profiles; the active one in *pdwActive (untouched on failure).
BOOL LoadProfileList(HWND hDlg, DWORD* pdwActive) {
  SetWaitCursor();
  MIPLIST list = {};
  const BOOL bRead = GetDsMipList(&list, &g_stApiStatus);
  if (bRead) {
    ShowProfileList(hDlg, list);
    *pdwActive = list.rgdwWords[1];
  } else {
    KWLOG_C(u"Failed GetDsMipList ");
  }
  SetNormalCursor();
  return bRead;
}

void ShowProfile(HWND hDlg, const MipProfile& profile) {
  SetHexBox(hDlg, FALSE);
  g_bHexView = FALSE;
  // The SPIs are unsigned 32-bit values.
  WCHAR szSpi[kSpiChars];
  FormatSpi(profile.bParamASet, profile.dwParamA, szSpi);
  SetDlgItemTextW(hDlg, kCtlParamA, szSpi);
  FormatSpi(profile.bParamBSet, profile.dwParamB, szSpi);
  SetDlgItemTextW(hDlg, kCtlParamB, szSpi);
  for (WORD wId : {kCtlHaSecret, kCtlAaaSecret}) {
    SetDlgItemTextW(hDlg, wId, kHiddenSecret);
    SetLimitText(GetDlgItem(hDlg, wId), static_cast<int>(kMipSecretChars));
  }
  WCHAR szNai[kMipNaiChars + 1];
  MipProfileNai(profile, szNai);
  SetDlgItemTextW(hDlg, kCtlProfileNai, szNai);
  SetDlgItemTextW(hDlg, kCtlProfileOption, profile.bOption != 0 ? u"Yes" : u"No");
  SetDlgItemTextW(hDlg, kCtlAddressA, DWORD2IP(profile.dwAddressA));
  SetDlgItemTextW(hDlg, kCtlAddressB, DWORD2IP(profile.dwAddressB));
  SetDlgItemTextW(hDlg, kCtlAddressC, DWORD2IP(profile.dwAddressC));
}

void ShowProfilesOnceBack(HWND hDlg, DWORD dwIndex, BOOL bActive);

// Reads profile dwIndex and shows it; a profile that cannot be read is told
// in a message box.
void LoadProfile(HWND hDlg, DWORD dwIndex) {
  SetWaitCursor();
  std::memset(&g_stReadProfile, 0, sizeof(g_stReadProfile));
  g_stReadProfile.dwIndex = dwIndex;
  MIPPROFILE record = {};
  std::memcpy(&record, &g_stReadProfile, sizeof(record));
  g_bProfileRead = GetDsMipProfile(&record, &g_stApiStatus);
  if (g_bProfileRead) std::memcpy(&g_stReadProfile, &record, sizeof(record));
  ClearSecret(&record, sizeof(record));
  ShowProfile(hDlg, g_stReadProfile);
  for (WORD wId : {kCtlHdrPassword, kCtlHdrNai, kCtlHdrPasswordLabel, kCtlHdrNaiLabel})
    ShowWindow(GetDlgItem(hDlg, wId), SW_HIDE);
  // The zeros on show are not the modem's profile: they are not to be saved
  // over it.
  EnableBarCommand(g_hProfileMenuBar, kCmdSaveModes, g_bProfileRead && !g_bProfileSaving);
  SetNormalCursor();
  if (!g_bProfileRead && !g_bProfileSaving && IsWorthWaitingFor(g_stApiStatus)) {
    // The module is away: the page says so and shows the profile once it is back.
    KWLOG_C(u"GetDsMipProfile for profile %u waits for the module: %d", dwIndex, g_stApiStatus.code);
    ShowProfilesOnceBack(hDlg, dwIndex, FALSE);
    return;
  }
  if (!g_bProfileRead) {
    KWLOG_C(u"GetDsMipProfile failed for profile %u: %d %s", dwIndex, g_stApiStatus.code, g_stApiStatus.text);
    WCHAR szText[kTextChars];
    StringCchPrintfW(szText, kTextChars, u"Profile %u could not be read: %s", dwIndex, g_stApiStatus.text);
    MessageBoxW(hDlg, szText, u"", MB_OK | MB_ICONHAND);
  }
}

// What a secret's hex text spells: bytes as they are (an even count of
// hexadecimal digits and nothing else, no 00 pair), no whole bytes, or a
// zero byte, which a secret cannot hold (it would end the secret there).
enum class HexText { kWhole, kNotPairs, kZeroByte };

HexText ReadHexText(LPCWSTR pszHex) {
  const auto isHexDigit = [](WCHAR ch) {
    return (ch >= u'0' && ch <= u'9') || (ch >= u'A' && ch <= u'F') || (ch >= u'a' && ch <= u'f');
  };
  size_t i = 0;
  bool bZeroByte = false;
  for (; pszHex[i] != u'\0'; ++i) {
    if (!isHexDigit(pszHex[i])) return HexText::kNotPairs;
    if (i % 2 == 1 && pszHex[i - 1] == u'0' && pszHex[i] == u'0') bZeroByte = true;
  }
  if (i % 2 != 0) return HexText::kNotPairs;
  return bZeroByte ? HexText::kZeroByte : HexText::kWhole;
}

// The first secret field whose hex text is not whole hex, and what it spells;
// nullptr when each is whole hex.
const SecretField* SecretNotWholeHex(HWND hDlg, HexText* pHexText = nullptr) {
  for (const SecretField& field : kSecretFields) {
    WCHAR szHex[2 * 127 + 2] = {};
    GetDlgItemTextW(hDlg, field.wId, szHex, static_cast<int>(std::size(szHex)));
    const HexText hexText = ReadHexText(szHex);
    ClearSecret(szHex, sizeof(szHex));
    if (hexText != HexText::kWhole) {
      if (pHexText != nullptr) *pHexText = hexText;
      return &field;
    }
  }
  return nullptr;
}

// Why a secret field's hex text is not taken, for the user: at a save
// (bSave) or when the view is to go back to text.
void DescribeNotWholeHex(const SecretField& field, HexText hexText, bool bSave, WCHAR (&szText)[kTextChars]) {
  LPCWSTR pszFormat = nullptr;
  if (hexText == HexText::kZeroByte) {
    pszFormat = bSave ? u"The %s cannot hold a zero byte (00). Nothing was saved."
                      : u"The %s cannot hold a zero byte (00), so it cannot be shown as text.";
  } else {
    pszFormat = bSave ? u"The %s must be whole hexadecimal pairs. Nothing was saved."
                      : u"The %s must be whole hexadecimal pairs to be shown as text.";
  }
  StringCchPrintfW(szText, kTextChars, pszFormat, field.pszName);
}

// The first secret field whose text (as text, not hex) holds a character the
// code page cannot: it has no bytes to show in hex or to send. nullptr when
// each is held.
const SecretField* SecretNotHeldByCodePage(HWND hDlg) {
  for (const SecretField& field : kSecretFields) {
    WCHAR szText[127 + 1] = {};
    GetDlgItemTextW(hDlg, field.wId, szText, field.nChars + 1);
    const bool bHeld = IsHeldByCodePage(szText, static_cast<size_t>(field.nChars));
    ClearSecret(szText, sizeof(szText));
    if (!bHeld) return &field;
  }
  return nullptr;
}

// A secret field's text shown as hex (an empty one stays empty); whether the
// user typed it stays as it was.
void ShowSecretInHex(HWND hDlg, const SecretField& field) {
  HWND hField = GetDlgItem(hDlg, field.wId);
  WCHAR szIn[127 + 1] = {};
  WCHAR szOut[2 * 127 + 1] = {};
  GetWindowTextW(hField, szIn, field.nChars + 1);
  const int n = static_cast<int>(std::char_traits<char16_t>::length(szIn));
  if (n != 0) {
    THtoT(szIn, szOut, n);
    ShowFieldOtherwise(hField, szOut);
    SetLimitText(hField, 2 * field.nChars);
  } else {
    SetLimitText(hField, field.nChars);
  }
  ClearSecret(szIn, sizeof(szIn));
  ClearSecret(szOut, sizeof(szOut));
}

// The secret fields back from hex to text, each the bytes its digits spell.
// Only when every field is whole hex (SecretNotWholeHex): a text that is not
// is no secret the user meant, and is left as typed.
void ShowSecretsAsText(HWND hDlg) {
  for (const SecretField& field : kSecretFields) {
    HWND hField = GetDlgItem(hDlg, field.wId);
    WCHAR szIn[2 * 127 + 1] = {};
    WCHAR szOut[127 + 1] = {};
    GetWindowTextW(hField, szIn, 2 * field.nChars + 1);
    const int n = static_cast<int>(std::char_traits<char16_t>::length(szIn)) / 2;
    TtoTH(szIn, szOut, n);
    ShowFieldOtherwise(hField, szOut);
    SetLimitText(hField, field.nChars);
    ClearSecret(szIn, sizeof(szIn));
    ClearSecret(szOut, sizeof(szOut));
  }
  g_bHexView = FALSE;
}

// The secret fields between text and hex. Each shows the same secret in its
// other form: a secret the user typed still counts as typed. A text with a
// character the code page cannot hold has no hex form, and a hex text that
// is not whole hex no text form: the view stays as it was, every field as
// typed, and the user is told which field.
void ToggleSecretView(HWND hDlg) {
  const bool bToHex = HexBoxChecked(hDlg) || !g_bHexView;
  WCHAR szText[kTextChars];
  if (bToHex) {
    if (const SecretField* pField = SecretNotHeldByCodePage(hDlg)) {
      SetHexBox(hDlg, FALSE);
      StringCchPrintfW(szText, kTextChars,
                       u"The %s holds a character that cannot be sent to the module, so it cannot be shown in hex.",
                       pField->pszName);
      MessageBoxW(hDlg, szText, u"", MB_OK | MB_ICONHAND);
      return;
    }
    for (const SecretField& field : kSecretFields) ShowSecretInHex(hDlg, field);
    g_bHexView = TRUE;
    return;
  }
  HexText hexText = HexText::kWhole;
  if (const SecretField* pField = SecretNotWholeHex(hDlg, &hexText)) {
    SetHexBox(hDlg, TRUE);
    DescribeNotWholeHex(*pField, hexText, false, szText);
    MessageBoxW(hDlg, szText, u"", MB_OK | MB_ICONHAND);
    return;
  }
  ShowSecretsAsText(hDlg);
}

// A profile read from the modem into *pProfile; false when it could not be read.
bool ReadProfile(DWORD dwIndex, MipProfile* pProfile) {
  MIPPROFILE record = {};
  record.dwIndex = dwIndex;
  const BOOL bRead = GetDsMipProfile(&record, &g_stApiStatus);
  if (bRead) std::memcpy(pProfile, &record, sizeof(record));
  ClearSecret(&record, sizeof(record));
  return bRead != FALSE;
}

// How far a read of the profiles got.
enum class Got { kPending, kRead, kFailed };

// What the page reads of the module after a save (sent) or a save it did not
// send, kept between the runs of its wait: the list of profiles, the saved
// profile as the module holds it (for a save that was sent), and the profile
// to show (the active one after a save that was sent, else the one on show).
struct ProfileReadBack {
  DWORD dwIndex = 0;
  BOOL bSent = FALSE;
  BOOL bShowActive = FALSE;  // show the active profile of the list (a page that opened) rather than dwIndex
  Got list = Got::kPending;
  MIPLIST mipList = {};
  Got held = Got::kPending;
  MipProfile heldProfile = {};
  Got shown = Got::kPending;
  MIPPROFILE shownRecord = {};
  RilApiStatus failure = {};  // why the list or the saved profile could not be read
  ProfileReadBack() = default;
  ProfileReadBack(const ProfileReadBack&) = delete;
  ProfileReadBack& operator=(const ProfileReadBack&) = delete;
  ~ProfileReadBack() {
    ClearSecret(&heldProfile, sizeof(heldProfile));
    ClearSecret(&shownRecord, sizeof(shownRecord));
  }
};

// One run of that read: each part read once; kAgain at the first that waits
// for the module.
ReadStep ReadProfilesStep(ProfileReadBack* p) {
  if (p->list == Got::kPending) {
    const ReadStep step = StepOf(GetDsMipList(&p->mipList, &g_stApiStatus));
    if (step == ReadStep::kAgain) return step;
    p->list = step == ReadStep::kDone ? Got::kRead : Got::kFailed;
    if (p->list == Got::kFailed) {
      KWLOG_C(u"Failed GetDsMipList ");
      p->failure = g_stApiStatus;
    }
  }
  if (p->bSent && p->list == Got::kRead && p->held == Got::kPending) {
    const ReadStep step = StepOf(ReadProfile(p->dwIndex, &p->heldProfile) ? TRUE : FALSE);
    if (step == ReadStep::kAgain) return step;
    p->held = step == ReadStep::kDone ? Got::kRead : Got::kFailed;
    if (p->held == Got::kFailed) p->failure = g_stApiStatus;
  }
  if (p->shown == Got::kPending) {
    const DWORD dwShow = (p->bSent || p->bShowActive) && p->list == Got::kRead ? p->mipList.rgdwWords[1] : p->dwIndex;
    if (p->held == Got::kRead && dwShow == p->dwIndex) {
      std::memcpy(&p->shownRecord, &p->heldProfile, sizeof(p->shownRecord));
      p->shown = Got::kRead;
    } else {
      MIPPROFILE record = {};
      record.dwIndex = dwShow;
      const ReadStep step = StepOf(GetDsMipProfile(&record, &g_stApiStatus));
      if (step == ReadStep::kAgain) {
        ClearSecret(&record, sizeof(record));
        return step;
      }
      if (step == ReadStep::kDone) {
        std::memcpy(&p->shownRecord, &record, sizeof(record));
        p->shown = Got::kRead;
      } else {
        KWLOG_C(u"GetDsMipProfile failed for profile %u: %d %s", dwShow, g_stApiStatus.code, g_stApiStatus.text);
        p->shown = Got::kFailed;
      }
      ClearSecret(&record, sizeof(record));
    }
  }
  return p->shown == Got::kRead ? ReadStep::kDone : ReadStep::kFailed;
}

// The fields of a profile the user types in.
constexpr WORD kProfileEdits[] = {kCtlParamA,   kCtlParamB,   kCtlHaSecret, kCtlAaaSecret, kCtlProfileNai,
                                  kCtlProfileOption, kCtlAddressA, kCtlAddressB, kCtlAddressC};
static_assert(std::size(kProfileEdits) <= ChosenFields::kMaxFields);

// What was read goes on show: the list of profiles, and the profile read to
// show with its entry of the list; the profile last read stays on show (and
// Save as it was) when it could not be read. A field the user typed in
// before the read came (a secret also when shown in hex since) keeps what was
// typed: the read is what a save of the page starts from, never what
// replaces the user's typing.
void ShowProfilesRead(HWND hDlg, const ProfileReadBack& read) {
  ChosenFields chosen(hDlg, kProfileEdits);
  // The secrets are kept as text, not hex; a hex text that is not whole hex
  // is kept as typed, and the view stays hex.
  const bool bStayHex = g_bHexView && SecretNotWholeHex(hDlg) != nullptr;
  if (g_bHexView && !bStayHex) {
    SetHexBox(hDlg, FALSE);
    ShowSecretsAsText(hDlg);
  }
  chosen.TakeValues();
  if (read.list == Got::kRead) ShowProfileList(hDlg, read.mipList);
  if (read.shown == Got::kRead) {
    std::memcpy(&g_stReadProfile, &read.shownRecord, sizeof(read.shownRecord));
    g_bProfileRead = TRUE;
  }
  ShowProfile(hDlg, g_stReadProfile);
  chosen.Put();
  if (bStayHex) {
    // A secret typed shows as it was typed; the others go to hex again.
    for (const SecretField& field : kSecretFields) {
      if (SendDlgItemMessageW(hDlg, field.wId, EM_GETMODIFY, 0, 0) != 0 || field.wId == kCtlHdrPassword)
        SetLimitText(GetDlgItem(hDlg, field.wId), 2 * field.nChars);
      else
        ShowSecretInHex(hDlg, field);
    }
    SetHexBox(hDlg, TRUE);
    g_bHexView = TRUE;
  }
  SendDlgItemMessageW(hDlg, kCtlProfileList, CB_SETCURSEL, g_stReadProfile.dwIndex, 0);
  EnableBarCommand(g_hProfileMenuBar, kCmdSaveModes, g_bProfileRead && !g_bProfileSaving);
}

// What the modem holds after a save of a profile (sent), as read back: the
// profile and the active profile of the list are compared with what was
// sent, and whatever differs is named: as kept when the module holds it as
// it did before the save (`before`, the profile as read and shown when the
// save was made), as different when it holds neither (it changed what it
// took, or something else wrote it meanwhile). bAccepted: the driver
// took the whole save; bWriteRestarting: the module was restarting under the
// write; bSecrets: new shared secrets were part of it (they cannot be read
// back). The text to show in szText; TRUE when the modem holds everything
// that was sent.
BOOL DescribeProfileSave(const MipProfile& sent, const MipProfile& before, BOOL bAccepted, BOOL bWriteRestarting,
                         BOOL bSecrets, const ProfileReadBack& read, WCHAR (&szText)[kTextChars]) {
  const DWORD dwIndex = sent.dwIndex;
  if (read.list != Got::kRead || read.held != Got::kRead) {
    KWLOG_C(u"Profile %u: what the module holds could not be read: %d", dwIndex, read.failure.code);
    StringCchPrintfW(szText, kTextChars,
                     bAccepted ? u"Profile %u was sent, but what the module holds could not be read: %s"
                               : u"Profile %u was not saved: %s",
                     dwIndex, FailureReason(read.failure, bWriteRestarting));
    return FALSE;
  }
  const DWORD dwActive = read.mipList.rgdwWords[1];
  WCHAR szNames[kTextChars];
  MipFieldsKept(sent, before, read.heldProfile, szNames, kTextChars);
  std::u16string kept = szNames;
  MipFieldsChanged(sent, before, read.heldProfile, szNames, kTextChars);
  const std::u16string changed = szNames;
  // The saved profile is made the active one last: when it is not, the save
  // stopped before.
  if (dwActive != dwIndex) kept += kept.empty() ? u"active profile" : u", active profile";
  // The driver refused a step whose outcome cannot be read back.
  if (!bAccepted && kept.empty() && changed.empty() && bSecrets) kept = u"shared secrets";
  if (kept.empty() && changed.empty()) {
    StringCchPrintfW(szText, kTextChars, u"Profile %u was saved.", dwIndex);
    return TRUE;
  }
  KWLOG_C(u"Profile %u: the module does not hold the saved %s%s%s (save answered %d)", dwIndex, kept.c_str(),
          kept.empty() || changed.empty() ? u"" : u", ", changed.c_str(), bAccepted);
  if (bWriteRestarting) {
    StringCchPrintfW(szText, kTextChars, u"Profile %u was not all saved: %s", dwIndex, kModuleRestarting);
  } else if (changed.empty()) {
    StringCchPrintfW(szText, kTextChars, u"Profile %u was not all saved: the module keeps its own %s.", dwIndex,
                     kept.c_str());
  } else if (kept.empty()) {
    StringCchPrintfW(szText, kTextChars, u"Profile %u was not all saved: the module holds a different %s.", dwIndex,
                     changed.c_str());
  } else {
    StringCchPrintfW(szText, kTextChars,
                     u"Profile %u was not all saved: the module keeps its own %s and holds a different %s.", dwIndex,
                     kept.c_str(), changed.c_str());
  }
  return FALSE;
}

// The user has been told how a save went: Save follows the profile on show.
void EndProfileSave() {
  g_bProfileSaving = FALSE;
  EnableBarCommand(g_hProfileMenuBar, kCmdSaveModes, g_bProfileRead);
}

// Reads the list and a profile once the module is back (the page answering
// its user meanwhile) and shows them; `then` runs after that.
void ReadProfilesWhenBack(HWND hDlg, const std::shared_ptr<ProfileReadBack>& read,
                          const std::function<void()>& then) {
  g_profileWait.Start(
      hDlg, [read] { return ReadProfilesStep(read.get()); },
      [hDlg, read, then](BOOL /*bAll*/) {
        ShowProfilesRead(hDlg, *read);
        then();
      });
}

// The page opened while the module was away (nothing read): it says so, and
// once the module is back shows the list and profile dwIndex (the active one
// when bActive), Save following what was read. A profile that still cannot
// be read is told as at the opening.
void ShowProfilesOnceBack(HWND hDlg, DWORD dwIndex, BOOL bActive) {
  auto read = std::make_shared<ProfileReadBack>();
  read->dwIndex = dwIndex;
  read->bShowActive = bActive;
  ReadProfilesWhenBack(hDlg, read, [hDlg, read] {
    if (read->shown == Got::kRead) return;
    WCHAR szText[kTextChars];
    StringCchPrintfW(szText, kTextChars, u"Profile %u could not be read: %s", read->dwIndex, g_stApiStatus.text);
    MessageBoxW(hDlg, szText, u"", MB_OK | MB_ICONHAND);
  });
  if (g_profileWait.Waiting()) MessageBoxW(hDlg, kModuleAwayOnOpen, u"", MB_OK | MB_ICONHAND);
}

// The fields of a profile whose text the module is sent, in the page's
// order, with the characters of each that a save sends.
struct SentTextField {
  WORD wId;
  size_t cchSent;
  LPCWSTR pszName;
  bool bSecret;  // a shared secret: in hex view its digits spell bytes of the code page
};
constexpr SentTextField kSentTextFields[] = {
    {kCtlProfileNai, kMipNaiChars, u"NAI", false},
    {kCtlHaSecret, kMipSecretChars, u"HA secret", true},
    {kCtlAaaSecret, kMipSecretChars, u"AAA secret", true},
};

// The first field a save would send a character of that the code page cannot
// hold; nullptr when there is none.
const SentTextField* SentTextNotHeldByCodePage(HWND hDlg, BOOL bHex) {
  for (const SentTextField& field : kSentTextFields) {
    if (bHex && field.bSecret) continue;
    WCHAR szText[kFieldChars] = {};
    GetDlgItemTextW(hDlg, field.wId, szText, kFieldChars);
    const bool bHeld = IsHeldByCodePage(szText, field.cchSent);
    ClearSecret(szText, sizeof(szText));
    if (!bHeld) return &field;
  }
  return nullptr;
}

void SaveProfile(HWND hDlg) {
  if (!g_bProfileRead) {
    KWLOG_C(u"SaveProfile: the profile on show was not read from the modem; nothing saved");
    return;
  }
  const BOOL bHex = HexBoxChecked(hDlg);
  if (bHex) {
    // A secret shown in hex is sent as the bytes its digits spell, which
    // only whole hex does: otherwise nothing is sent, and the page stays as
    // the user typed it.
    HexText hexText = HexText::kWhole;
    if (const SecretField* pField = SecretNotWholeHex(hDlg, &hexText)) {
      KWLOG_C(u"SaveProfile: a secret in hex is not whole hexadecimal pairs or holds a zero byte; nothing saved");
      WCHAR szText[kTextChars];
      DescribeNotWholeHex(*pField, hexText, true, szText);
      MessageBoxW(hDlg, szText, u"", MB_OK | MB_ICONHAND);
      return;
    }
  }
  // Text reaches the module through the code page: a character it cannot
  // hold would reach the module as "?", and a secret cannot be read back to
  // show it. Nothing is sent then, and the page stays as the user typed it.
  if (const SentTextField* pField = SentTextNotHeldByCodePage(hDlg, bHex)) {
    KWLOG_C(u"SaveProfile: the %s holds a character outside the code page; nothing saved", pField->pszName);
    WCHAR szText[kTextChars];
    StringCchPrintfW(szText, kTextChars, kNotHeldByCodePage, pField->pszName);
    MessageBoxW(hDlg, szText, u"", MB_OK | MB_ICONHAND);
    return;
  }
  if (bHex) {
    SetHexBox(hDlg, FALSE);
    ShowSecretsAsText(hDlg);
  }
  WCHAR szParamA[kFieldChars] = {}, szParamB[kFieldChars] = {}, szNai[kFieldChars] = {}, szOption[kFieldChars] = {};
  WCHAR szAddressA[kFieldChars] = {}, szAddressB[kFieldChars] = {}, szAddressC[kFieldChars] = {};
  WCHAR szHa[kMipSecretChars + 1] = {}, szAaa[kMipSecretChars + 1] = {};
  GetDlgItemTextW(hDlg, kCtlParamA, szParamA, kFieldChars);
  GetDlgItemTextW(hDlg, kCtlParamB, szParamB, kFieldChars);
  GetDlgItemTextW(hDlg, kCtlAaaSecret, szAaa, static_cast<int>(std::size(szAaa)));
  GetDlgItemTextW(hDlg, kCtlHaSecret, szHa, static_cast<int>(std::size(szHa)));
  GetDlgItemTextW(hDlg, kCtlProfileNai, szNai, static_cast<int>(kMipNaiChars + 1));
  GetDlgItemTextW(hDlg, kCtlAddressA, szAddressA, kFieldChars);
  GetDlgItemTextW(hDlg, kCtlAddressB, szAddressB, kFieldChars);
  GetDlgItemTextW(hDlg, kCtlAddressC, szAddressC, kFieldChars);
  GetDlgItemTextW(hDlg, kCtlProfileOption, szOption, kFieldChars);
  // An SPI is taken as typed only when the user typed in its field: "0" over
  // an SPI that is not set (shown as "0") sets it.
  const BOOL bParamATyped = SendDlgItemMessageW(hDlg, kCtlParamA, EM_GETMODIFY, 0, 0) != 0;
  const BOOL bParamBTyped = SendDlgItemMessageW(hDlg, kCtlParamB, EM_GETMODIFY, 0, 0) != 0;

  HWND hList = GetDlgItem(hDlg, kCtlProfileList);
  const LRESULT nEntry = SendMessageW(hList, CB_GETCURSEL, 0, 0);
  // No entry chosen: the profile on show.
  const DWORD dwIndex = nEntry != CB_ERR ? static_cast<DWORD>(SendMessageW(hList, CB_GETITEMDATA, nEntry, 0))
                                         : g_stReadProfile.dwIndex;
  const MipProfileTexts texts = {dwIndex,    szNai, szParamA, szParamB,     szOption,    szAddressA,
                                 szAddressB, szAddressC, szHa, szAaa, bParamATyped, bParamBTyped};
  auto profile = std::make_shared<MipProfile>();
  const bool bBuilt = BuildMipProfile(texts, g_stReadProfile, profile.get());
  ClearSecret(szHa, sizeof(szHa));
  ClearSecret(szAaa, sizeof(szAaa));
  if (!bBuilt) {
    ClearSecret(profile.get(), sizeof(MipProfile));
    KWLOG_C(u"SaveProfile: an SPI is not one the module can hold; nothing saved");
    MessageBoxW(hDlg,
                u"An SPI must be a number from 0 to 4294967294 (4294967295 marks an SPI that is not set). "
                u"Nothing was saved.",
                u"", MB_OK | MB_ICONHAND);
    return;
  }
  const BOOL bSecrets = profile->bHaSecretLength != 0 || profile->bAaaSecretLength != 0;
  // What was typed is taken by this save: what the page reads after it shows
  // what the module holds.
  ForgetChosen(hDlg, kProfileEdits);

  auto read = std::make_shared<ProfileReadBack>();
  read->dwIndex = dwIndex;
  WCHAR szText[kTextChars] = {};
  // The module forgets the code when it restarts, as it does after every
  // save: it is checked again first.
  if (!RecheckSpc()) {
    ClearSecret(profile.get(), sizeof(MipProfile));
    if (IsModuleRestarting(g_stApiStatus)) {
      // Nothing was sent: the page shows the profile as the module held it,
      // says so, and reads the module again once it is back, answering its
      // user meanwhile.
      StringCchPrintfW(szText, kTextChars, u"Profile %u was not saved: %s", dwIndex, kModuleRestarting);
      ShowProfile(hDlg, g_stReadProfile);
      MessageBoxW(hDlg, szText, u"", MB_OK | MB_ICONHAND);
      ReadProfilesWhenBack(hDlg, read, [] {});
      return;
    }
    StringCchPrintfW(szText, kTextChars, u"Profile %u was not saved: the service programming code was not accepted: %s",
                     dwIndex, g_stApiStatus.text);
    const std::u16string text = szText;
    g_bProfileSaving = TRUE;
    EnableBarCommand(g_hProfileMenuBar, kCmdSaveModes, FALSE);
    ReadProfilesWhenBack(hDlg, read, [hDlg, text] {
      EndProfileSave();
      MessageBoxW(hDlg, text.c_str(), u"", MB_OK | MB_ICONHAND);
    });
    return;
  }
  MIPPROFILE record;
  std::memcpy(&record, profile.get(), sizeof(record));
  const BOOL bAccepted = SetDsMipProfile(&record, &g_stApiStatus);
  ClearSecret(&record, sizeof(record));
  const BOOL bWriteRestarting = !bAccepted && IsModuleRestarting(g_stApiStatus);
  if (!bAccepted) KWLOG_C(u"SetDsMipProfile failed: %d %s", g_stApiStatus.code, g_stApiStatus.text);
  if (dwIndex == 0) KWLOG_T(u"HDR NAI and password left unchanged: the page does not show them");

  // What the modem holds now, read once the module is back, told and shown:
  // the active profile. Then the modem is reset. What it held before is the
  // profile as read and shown now.
  auto before = std::make_shared<const MipProfile>(g_stReadProfile);
  read->bSent = TRUE;
  g_bProfileSaving = TRUE;
  EnableBarCommand(g_hProfileMenuBar, kCmdSaveModes, FALSE);
  g_profileWait.Start(
      hDlg, [read] { return ReadProfilesStep(read.get()); },
      [hDlg, read, profile, before, bAccepted, bWriteRestarting, bSecrets](BOOL /*bAll*/) {
        WCHAR szOutcome[kTextChars] = {};
        const BOOL bHeld =
            DescribeProfileSave(*profile, *before, bAccepted, bWriteRestarting, bSecrets, *read, szOutcome);
        ClearSecret(profile.get(), sizeof(MipProfile));
        EndProfileSave();
        ShowProfilesRead(hDlg, *read);
        SetEquipmentState(kEquipmentReset, &g_stApiStatus);
        MessageBoxW(hDlg, szOutcome, u"", MB_OK | (bHeld ? MB_ICONINFORMATION : MB_ICONHAND));
      });
}

BOOL InitUsernameDlg(HWND hDlg) {
  g_profileWait.Stop(hDlg);
  g_bProfileSaving = FALSE;
  g_bProfileRead = FALSE;
  g_hProfileMenuBar = nullptr;
  if (!InitPageFrame(hDlg, u"InitUsernameDlg", 0, kBarSave, &g_hProfileMenuBar)) return FALSE;
  SendDlgItemMessageW(hDlg, kCtlActiveProfile, EM_SETREADONLY, TRUE, 0);
  DWORD dwActive = 0;
  const BOOL bListRead = LoadProfileList(hDlg, &dwActive);
  if (!bListRead && IsWorthWaitingFor(g_stApiStatus)) {
    // The module is away: the page says so (never that a profile is missing)
    // and shows the active profile once it is back.
    std::memset(&g_stReadProfile, 0, sizeof(g_stReadProfile));
    ShowProfile(hDlg, g_stReadProfile);
    for (WORD wId : {kCtlHdrPassword, kCtlHdrNai, kCtlHdrPasswordLabel, kCtlHdrNaiLabel})
      ShowWindow(GetDlgItem(hDlg, wId), SW_HIDE);
    EnableBarCommand(g_hProfileMenuBar, kCmdSaveModes, FALSE);
    ShowProfilesOnceBack(hDlg, 0, TRUE);
    return TRUE;
  }
  LoadProfile(hDlg, bListRead ? dwActive : 0);
  return TRUE;
}

BOOL CALLBACK UsernameDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (g_profileWait.Handle(hDlg, uMsg, wParam)) return TRUE;
  switch (uMsg) {
    case WM_INITDIALOG:
      return RunPageInit(hDlg, u"InitUsernameDlg", InitUsernameDlg);
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kCmdSaveModes:
          SetWaitCursor();
          SaveProfile(hDlg);
          SetNormalCursor();
          return TRUE;
        case kCtlHexView:
          ToggleSecretView(hDlg);
          return TRUE;
        case kCtlProfileList:
          if (HIWORD(wParam) == CBN_SELCHANGE) {
            // The profile the user picks replaces the one the page waits to show
            // (a save waiting for its answer goes on).
            if (!g_bProfileSaving) g_profileWait.Stop(hDlg);
            const LRESULT nEntry = SendDlgItemMessageW(hDlg, kCtlProfileList, CB_GETCURSEL, 0, 0);
            if (nEntry != CB_ERR)
              LoadProfile(hDlg, static_cast<DWORD>(SendDlgItemMessageW(hDlg, kCtlProfileList, CB_GETITEMDATA, nEntry, 0)));
          }
          return TRUE;
        default:
          break;
      }
      break;
    case WM_DESTROY:
      // Leaving the page ends its wait for the module.
      g_profileWait.Stop(hDlg);
      g_bProfileSaving = FALSE;
      ClearSecret(&g_stReadProfile, sizeof(g_stReadProfile));
      return FALSE;
    default:
      break;
  }
  return PageDefaultProc(hDlg, uMsg, wParam, lParam);
}

// ---- SIP page (empty) ----

BOOL InitSipDlg(HWND hDlg) { return InitPageFrame(hDlg, u"InitSipDlg", 0, kBarDone, nullptr); }

BOOL CALLBACK SipDlgProc(HWND hDlg, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  if (uMsg == WM_INITDIALOG) return RunPageInit(hDlg, u"InitSipDlg", InitSipDlg);
  return PageDefaultProc(hDlg, uMsg, wParam, lParam);
}

const PageDialog kSimpleIpPage = {u"CreateSimpleIPDlg", u"SimpleIPDlgClass", kDlgSimpleIp, SimpleIPDlgProc, FALSE};
const PageDialog kUsernamePage = {u"CreateUsernameDlg", u"UsernameDlgClass", kDlgUsername, UsernameDlgProc, FALSE};
const PageDialog kSipPage = {u"CreateSipDlg", u"SipDlgClass", kDlgSip, SipDlgProc, FALSE};

}  // namespace

BOOL CreateSimpleIPDlg(HWND hParent) { return RunPageDialog(kSimpleIpPage, hParent); }
BOOL CreateUsernameDlg(HWND hParent) { return RunPageDialog(kUsernamePage, hParent); }
BOOL CreateSipDlg(HWND hParent) { return RunPageDialog(kSipPage, hParent); }

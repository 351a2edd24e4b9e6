// The carrier selection dialog: the modem's current carrier, number,
// technology and network status, the carriers of the firmware tree, the root
// field, Force Download and Switch.
#include "select_dlg.h"

#include <string>
#include <vector>

#include <aygshell_ui.h>

#include "carriers.h"
#include "imagepicker.h"
#include "imagepicker_ids.h"
#include "imagepref.h"
#include "program.h"
#include "upgrade.h"

namespace {

// Drives the modal selection dialog and keeps its choices in the registry. On start it reads the
// settings, scans the root for carriers and only then connects to the modem, so the carrier list
// is filled even when the connection fails. Control notifications store the root and the force
// setting at once, while Switch passes the selected table row to SwitchCarrier. The handlers share
// g_select, which RunSelectDialog resets before and after the dialog; WM_DESTROY disconnects and
// unloads the library.
#define IMGP_ROOT_CHARS 260
#define IMGP_NUMBER_CHARS 15

// The dialog's state, on the program's thread only.
struct SelectState {
  ImagePickerApi* pApi = nullptr;
  std::vector<CarrierEntry> carriers;
  // Index into carriers, taken from the row number in the drop-down list.
  int nSelected = 0;
  // Set only after QCWWANConnect returned 0, so that WM_DESTROY disconnects only what was
  // connected.
  BOOL bConnected = FALSE;
};
SelectState g_select;

void ShowBox(HWND hDlg, LPCWSTR pszText, LPCWSTR pszTitle) { MessageBoxW(hDlg, pszText, pszTitle, MB_OK); }

LONG OpenQdlKey(HKEY* phKey) {
  // Creates the key when it is missing, so a first start can store its defaults.
  return RegCreateKeyExW(HKEY_LOCAL_MACHINE, IMGP_QDL_KEY, 0, nullptr, 0, 0, nullptr, phKey, nullptr);
}

BOOL ReadRoot(std::u16string* pRoot) {
  HKEY hKey = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, IMGP_QDL_KEY, 0, KEY_READ, &hKey) != ERROR_SUCCESS) return FALSE;
  WCHAR szRoot[IMGP_ROOT_CHARS + 1] = {};
  // The size given leaves out the last element of the zeroed buffer, so the text is terminated
  // even if the stored value is not.
  DWORD dwType = 0, cb = IMGP_ROOT_CHARS * sizeof(WCHAR);
  const LONG lError = RegQueryValueExW(hKey, IMGP_ROOT_VALUE, nullptr, &dwType, reinterpret_cast<BYTE*>(szRoot), &cb);
  RegCloseKey(hKey);
  if (lError != ERROR_SUCCESS || dwType != REG_SZ) return FALSE;
  *pRoot = szRoot;
  return TRUE;
}

void WriteText(LPCWSTR pszName, const std::u16string& text) {
  HKEY hKey = nullptr;
  if (OpenQdlKey(&hKey) != ERROR_SUCCESS) return;
  // The stored size counts the terminating zero, as REG_SZ expects.
  RegSetValueExW(hKey, pszName, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                 static_cast<DWORD>((text.size() + 1) * sizeof(WCHAR)));
  RegCloseKey(hKey);
}

void WriteDword(LPCWSTR pszName, DWORD dwValue) {
  HKEY hKey = nullptr;
  if (OpenQdlKey(&hKey) != ERROR_SUCCESS) return;
  RegSetValueExW(hKey, pszName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dwValue), sizeof(dwValue));
  RegCloseKey(hKey);
}

// The root and the Force Download setting, with their first-start defaults.
BOOL ReadSettings(std::u16string* pRoot, DWORD* pdwForce) {
  HKEY hKey = nullptr;
  if (OpenQdlKey(&hKey) != ERROR_SUCCESS) return FALSE;
  BOOL bOk = TRUE;
  WCHAR szRoot[IMGP_ROOT_CHARS + 1] = {};
  DWORD dwType = 0, cb = IMGP_ROOT_CHARS * sizeof(WCHAR);
  LONG lError = RegQueryValueExW(hKey, IMGP_ROOT_VALUE, nullptr, &dwType, reinterpret_cast<BYTE*>(szRoot), &cb);
  // A root that is missing, empty, of another type or too long for the buffer is replaced by the
  // default, in the registry too.
  if (lError != ERROR_SUCCESS || dwType != REG_SZ || szRoot[0] == u'\0') {
    const std::u16string root = IMGP_DEFAULT_ROOT;
    bOk = RegSetValueExW(hKey, IMGP_ROOT_VALUE, 0, REG_SZ, reinterpret_cast<const BYTE*>(root.c_str()),
                         static_cast<DWORD>((root.size() + 1) * sizeof(WCHAR))) == ERROR_SUCCESS;
    *pRoot = root;
  } else {
    *pRoot = szRoot;
  }
  // Read as the switch reads it, so that the check box shows what Switch
  // does: a missing value is written 0; one that is not a four-byte DWORD is
  // left as it is and, as the switch takes it, forces the download.
  DWORD dwForce = 0;
  if (!ReadForceDownload(hKey, &dwForce, &lError)) {
    if (lError == ERROR_FILE_NOT_FOUND) {
      dwForce = 0;
      // Skipped when the default root could not be written; bOk is already FALSE then.
      bOk = bOk && RegSetValueExW(hKey, IMGP_FORCE_VALUE, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dwForce),
                                  sizeof(dwForce)) == ERROR_SUCCESS;
    } else {
      dwForce = 1;
    }
  }
  *pdwForce = dwForce;
  RegCloseKey(hKey);
  return bOk;
}

void FillCarrierList(HWND hDlg, const std::u16string& root) {
  HWND hList = GetDlgItem(hDlg, IDC_IMGP_CARRIERS);
  SendMessageW(hList, CB_RESETCONTENT, 0, 0);
  // Emptied before the scan, so after a failed one no old row is left and OnSwitch reports an
  // unknown carrier.
  g_select.carriers.clear();
  g_select.nSelected = 0;
  switch (ScanFirmwareRoot(root, &g_select.carriers)) {
    case SCAN_NO_FOLDERS:
      ShowBox(hDlg, u"Failed open firmware location", u"Error");
      return;
    case SCAN_NO_CARRIER_TEXT:
      ShowBox(hDlg, u"Could not open carrier.txt", u"Error");
      return;
    default:
      break;
  }
  for (const CarrierEntry& entry : g_select.carriers)
    SendMessageW(hList, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.displayName.c_str()));
  // Selecting by message does not close the list, so no CBN_CLOSEUP follows; nSelected is already
  // 0 to match this row.
  if (!g_select.carriers.empty()) SendMessageW(hList, CB_SETCURSEL, 0, 0);
}

void ShowPhoneNumber(HWND hDlg) {
  // Each buffer has one zeroed byte more than the size passed on, which keeps a number of full
  // length terminated.
  CHAR szNumber[IMGP_NUMBER_CHARS + 1] = {}, szMin[IMGP_NUMBER_CHARS + 1] = {};
  std::u16string number;
  if (g_select.pApi->GetVoiceNumber(IMGP_NUMBER_CHARS, szNumber, IMGP_NUMBER_CHARS, szMin) == 0) {
    for (int i = 0; i < IMGP_NUMBER_CHARS && szNumber[i] != '\0'; ++i) number.push_back(static_cast<unsigned char>(szNumber[i]));
  }
  SetDlgItemTextW(hDlg, IDC_IMGP_NUMBER, number.empty() ? u"Phone no. unknown" : number.c_str());
}

void ShowCurrentCarrier(HWND hDlg) {
  std::vector<BYTE> list;
  // When the call fails the field is left as it was; a list that was read but is empty shows
  // "Unknown".
  if (!ReadImagesPreference(*g_select.pApi, &list)) return;
  SetDlgItemTextW(hDlg, IDC_IMGP_CURRENT, CarrierNameOfPreference(list.data(), list.size()).c_str());
}

void ShowNetwork(HWND hDlg) {
  // 0xFF is neither 0 (roaming) nor 1 (home), so an unset value shows as "Unknown".
  ULONG ulRegistration = 0, ulCs = 0, ulPs = 0, ulRan = 0, ulRoaming = 0xFF;
  BYTE abInterfaces[16] = {};
  BYTE bInterfaces = sizeof(abInterfaces);
  WORD wMcc = 0, wMnc = 0;
  CHAR szName[64] = {};
  const ULONG ulStatus = g_select.pApi->GetServingNetwork(&ulRegistration, &ulCs, &ulPs, &ulRan, &bInterfaces,
                                                          abInterfaces, &ulRoaming, &wMcc, &wMnc, sizeof(szName), szName);
  // Drops whatever a failed call may have written, so both fields show "Unknown".
  if (ulStatus != 0) {
    ulRan = 0;
    ulRoaming = 0xFF;
  }
  SetDlgItemTextW(hDlg, IDC_IMGP_TECHNOLOGY, ulRan == 1 ? u"CDMA" : ulRan == 2 ? u"UMTS" : u"Unknown");
  SetDlgItemTextW(hDlg, IDC_IMGP_NETWORK, ulRoaming == 0 ? u"Roaming" : ulRoaming == 1 ? u"Home" : u"Unknown");

  // From here on the index is only traced; the fields are already set and a failure does not
  // change them.
  HKEY hKey = nullptr;
  LONG lError = RegOpenKeyExW(HKEY_LOCAL_MACHINE, IMGP_QDL_KEY, 0, KEY_READ, &hKey);
  if (lError != ERROR_SUCCESS) {
    ToolTrace(u"\r\nGetNetworkTexts:: Failed to open the QDL registry key, error = %d\n", (int)lError);
    return;
  }
  DWORD dwType = 0, dwIndex = 0, cb = sizeof(dwIndex);
  lError = RegQueryValueExW(hKey, IMGP_CARRIER_INDEX_VALUE, nullptr, &dwType, reinterpret_cast<BYTE*>(&dwIndex), &cb);
  RegCloseKey(hKey);
  if (lError != ERROR_SUCCESS) {
    ToolTrace(u"\r\nGetNetworkTexts:: Failed to read CarrierIndex, error = %d\n", (int)lError);
  } else {
    ToolTrace(u"CarrierIndex registry key = %d", (int)dwIndex);
  }
}

void OnInitDialog(HWND hDlg) {
  SHINITDLGINFO init = {SHIDIM_FLAGS, hDlg, TOOL_SHIDIF_FLAGS};
  SHInitDialog(&init);
  std::u16string root;
  DWORD dwForce = 0;
  if (ReadSettings(&root, &dwForce)) {
    CheckDlgButton(hDlg, IDC_IMGP_FORCE, dwForce != 0 ? BST_CHECKED : BST_UNCHECKED);
    SetDlgItemTextW(hDlg, IDC_IMGP_ROOT, root.c_str());
    FillCarrierList(hDlg, root);
  }
  // Shows a stored root even when ReadSettings failed, for instance because a default could not be
  // written. The carrier list stays empty in that case.
  if (ReadRoot(&root)) SetDlgItemTextW(hDlg, IDC_IMGP_ROOT, root.c_str());
  g_select.bConnected = g_select.pApi->QCWWANConnect() == 0;
  if (!g_select.bConnected) {
    ShowBox(hDlg, u"Failed to Connect to Orlo", u"Error");
    return;
  }
  ShowPhoneNumber(hDlg);
  ShowCurrentCarrier(hDlg);
  ShowNetwork(hDlg);
}

void OnSwitch(HWND hDlg) {
  // Stands when no valid row is selected, as with an empty table, so the user sees "Unknown
  // Carrier".
  DWORD dwResult = UPGRADE_UNKNOWN_CARRIER;
  if (g_select.nSelected >= 0 && static_cast<size_t>(g_select.nSelected) < g_select.carriers.size())
    dwResult = SwitchCarrier(*g_select.pApi, g_select.carriers[g_select.nSelected]);
  if (dwResult != UPGRADE_OK) {
    ShowBox(hDlg, UpgradeResultText(dwResult), u"Error");
    return;
  }
  ShowBox(hDlg, u"Firmware will update, Application will exit", u"Note");
  // Reached only on success; after an error the dialog stays open for another try.
  EndDialog(hDlg, IDOK);
}

void OnRootChanged(HWND hDlg) {
  WCHAR szRoot[IMGP_ROOT_CHARS + 1] = {};
  GetDlgItemTextW(hDlg, IDC_IMGP_ROOT, szRoot, IMGP_ROOT_CHARS + 1);
  // Stores the text at each change of the field. The carriers on screen are not scanned again, as
  // FillCarrierList runs only from OnInitDialog.
  WriteText(IMGP_ROOT_VALUE, szRoot);
}

BOOL CALLBACK SelectDlgProc(HWND hDlg, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      // Set before OnInitDialog, whose message boxes dispatch messages, so MainWndProc can already
      // find the dialog.
      SetSelectDialog(hDlg);
      OnInitDialog(hDlg);
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case IDC_IMGP_CARRIERS:
          // The row is read once the list closes. With no selection CB_GETCURSEL answers CB_ERR
          // and the earlier choice is kept.
          if (HIWORD(wParam) == CBN_CLOSEUP) {
            const LRESULT row = SendMessageW(GetDlgItem(hDlg, IDC_IMGP_CARRIERS), CB_GETCURSEL, 0, 0);
            if (row != CB_ERR) g_select.nSelected = static_cast<int>(row);
          }
          return TRUE;
        case IDC_IMGP_ROOT:
          if (HIWORD(wParam) == EN_CHANGE) OnRootChanged(hDlg);
          return TRUE;
        case IDC_IMGP_FORCE:
          WriteDword(IMGP_FORCE_VALUE, IsDlgButtonChecked(hDlg, IDC_IMGP_FORCE) == BST_CHECKED ? 1 : 0);
          return TRUE;
        case IDC_IMGP_SWITCH:
          OnSwitch(hDlg);
          return TRUE;
        case IDOK:
        case IDCANCEL:
        // Posted by MainWndProc when OK is chosen in the menu bar.
        case IDM_IMGP_OK:
          EndDialog(hDlg, LOWORD(wParam));
          return TRUE;
        default:
          return FALSE;
      }
    case WM_CLOSE:
      EndDialog(hDlg, IDCANCEL);
      return TRUE;
    case WM_DESTROY:
      // Must come before UnloadOrloApi, which clears the function pointers and the library they
      // point into.
      if (g_select.bConnected) g_select.pApi->QCWWANDisconnect();
      g_select.bConnected = FALSE;
      UnloadOrloApi(g_select.pApi);
      // From now on OK in the main window destroys that window instead of posting to the dialog.
      SetSelectDialog(nullptr);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

void RunSelectDialog(HINSTANCE hInstance, HWND hMainWnd, ImagePickerApi* pApi) {
  g_select = SelectState{};
  g_select.pApi = pApi;
  DialogBoxW(hInstance, MAKEINTRESOURCEW(IDD_IMGP_SELECT), hMainWnd, SelectDlgProc);
  // Drops the pointer to the caller's API table, which may not outlive this call by much, and
  // frees the carrier rows.
  g_select = SelectState{};
}

// Dialog and screen helpers: relayout after another template, orientation,
// resolution class, edit limits and the wait cursor.
#include "dialoghelpers.h"

#include <string>
#include <utility>
#include <vector>

namespace {

const WORD kStaticId = 0xFFFF;       // the identifier of a control nobody addresses
const WORD kOrdinalMarker = 0xFFFF;  // a template field holding an ordinal
const WORD kButtonClass = 0x0080;
const WORD kStaticClass = 0x0082;
const WORD kListBoxClass = 0x0083;
const WORD kComboBoxClass = 0x0085;
const UINT kLimitTextMessage = 0xC5;  // EM_LIMITTEXT

// A template field: empty, an ordinal, or a text.
struct CTemplateField {
  bool m_bOrdinal = false;
  WORD m_wOrdinal = 0;
  std::u16string m_strText;
};

struct CTemplateItem {
  WORD m_wId = 0;
  short m_x = 0, m_y = 0, m_cx = 0, m_cy = 0;
  CTemplateField m_class;
  CTemplateField m_title;
};

// Reads a dialog template front to back; every read checks the bytes left.
class CTemplateReader {
 public:
  CTemplateReader(const BYTE* pData, DWORD cbData) : m_pData(pData), m_cbData(pData != nullptr ? cbData : 0) {}

  bool Ok() const { return m_bOk; }

  WORD Word() {
    if (!m_bOk || m_cbData - m_dwAt < 2) {
      m_bOk = false;
      return 0;
    }
    const WORD w = static_cast<WORD>(m_pData[m_dwAt] | (m_pData[m_dwAt + 1] << 8));
    m_dwAt += 2;
    return w;
  }

  DWORD Dword() {
    const DWORD lo = Word();
    const DWORD hi = Word();
    return lo | (hi << 16);
  }

  // Items start on the next 4-byte boundary of the template.
  void AlignToDword() {
    while (m_bOk && (m_dwAt & 3) != 0) Word();
  }

  std::u16string Text(WORD wFirst) {
    std::u16string text;
    for (WORD c = wFirst; m_bOk && c != 0; c = Word()) text.push_back(static_cast<char16_t>(c));
    return text;
  }

  // The menu, class and title fields, and the item class and title fields.
  CTemplateField Field() {
    CTemplateField field;
    const WORD wFirst = Word();
    if (wFirst == kOrdinalMarker) {
      field.m_bOrdinal = true;
      field.m_wOrdinal = Word();
    } else if (wFirst != 0) {
      field.m_strText = Text(wFirst);
    }
    return field;
  }

  void Skip(DWORD cb) {
    if (!m_bOk || m_cbData - m_dwAt < cb) {
      m_bOk = false;
      return;
    }
    m_dwAt += cb;
  }

 private:
  const BYTE* m_pData;
  DWORD m_cbData;
  DWORD m_dwAt = 0;
  bool m_bOk = true;
};

// Reads the items of a standard template; false for a short or bad one and
// for the extended form.
bool ReadTemplate(const BYTE* pData, DWORD cbData, std::vector<CTemplateItem>& items) {
  CTemplateReader reader(pData, cbData);
  const DWORD dwStyle = reader.Dword();
  if (dwStyle == 0xFFFF0001) return false;  // the extended form
  reader.Dword();                           // extended style
  const WORD cItems = reader.Word();
  reader.Skip(8);  // x, y, cx, cy
  reader.Field();  // menu
  reader.Field();  // class
  reader.Field();  // title
  if (dwStyle & DS_SETFONT) {
    reader.Word();  // point size
    reader.Text(reader.Word());
  }
  for (WORD i = 0; i < cItems && reader.Ok(); ++i) {
    CTemplateItem item;
    reader.AlignToDword();
    reader.Dword();  // style
    reader.Dword();  // extended style
    item.m_x = static_cast<short>(reader.Word());
    item.m_y = static_cast<short>(reader.Word());
    item.m_cx = static_cast<short>(reader.Word());
    item.m_cy = static_cast<short>(reader.Word());
    item.m_wId = reader.Word();
    item.m_class = reader.Field();
    item.m_title = reader.Field();
    // The creation-data size word counts itself; 0 stands for the word alone.
    const WORD cbExtra = reader.Word();
    if (cbExtra > 2) reader.Skip(cbExtra - 2u);
    items.push_back(item);
  }
  return reader.Ok();
}

// The live control of an item. Controls with the identifier 0xFFFF are taken
// in their order among the dialog's children, the n-th item for the n-th
// control, so that each goes to its own place.
HWND FindControl(HWND hDlg, const CTemplateItem& item, int nStaticIndex) {
  if (item.m_wId != kStaticId) return GetDlgItem(hDlg, item.m_wId);
  int nSeen = 0;
  for (HWND hChild = GetWindow(hDlg, GW_CHILD); hChild != nullptr; hChild = GetWindow(hChild, GW_HWNDNEXT)) {
    if (static_cast<WORD>(GetDlgCtrlID(hChild)) != kStaticId) continue;
    if (nSeen++ == nStaticIndex) return hChild;
  }
  return nullptr;
}

void RefreshImage(HINSTANCE hInst, HWND hCtrl, WORD wResource) {
  const DWORD dwType = static_cast<DWORD>(GetWindowLongW(hCtrl, GWL_STYLE)) & SS_TYPEMASK;
  if (dwType == SS_ICON) {
    HICON hIcon = LoadIconW(hInst, MAKEINTRESOURCEW(wResource));
    if (hIcon == nullptr) return;  // keep the icon it shows
    HICON hOld = reinterpret_cast<HICON>(SendMessageW(hCtrl, STM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(hIcon)));
    if (hOld != nullptr && hOld != hIcon) DestroyIcon(hOld);
  } else if (dwType == SS_BITMAP) {
    HANDLE hBitmap = LoadImageW(hInst, MAKEINTRESOURCEW(wResource), IMAGE_BITMAP, 0, 0, 0);
    if (hBitmap == nullptr) return;
    HANDLE hOld = reinterpret_cast<HANDLE>(SendMessageW(hCtrl, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(hBitmap)));
    if (hOld != nullptr && hOld != hBitmap) DeleteObject(hOld);
  }
}

void Refresh(HINSTANCE hInst, HWND hCtrl, const CTemplateItem& item) {
  if (!item.m_class.m_bOrdinal) return;
  switch (item.m_class.m_wOrdinal) {
    case kButtonClass:
    case kStaticClass:
      if (!item.m_title.m_bOrdinal) {
        SetWindowTextW(hCtrl, item.m_title.m_strText.c_str());
      } else if (item.m_class.m_wOrdinal == kStaticClass) {
        RefreshImage(hInst, hCtrl, item.m_title.m_wOrdinal);
      }
      break;
    case kListBoxClass: {
      // Selecting the selection again scrolls it into view.
      const LRESULT nSel = SendMessageW(hCtrl, LB_GETCURSEL, 0, 0);
      if (nSel != LB_ERR) SendMessageW(hCtrl, LB_SETCURSEL, static_cast<WPARAM>(nSel), 0);
      break;
    }
    case kComboBoxClass: {
      const LRESULT nSel = SendMessageW(hCtrl, CB_GETCURSEL, 0, 0);
      if (nSel != CB_ERR) SendMessageW(hCtrl, CB_SETCURSEL, static_cast<WPARAM>(nSel), 0);
      break;
    }
    default:
      break;
  }
}

}  // namespace

BOOL RelayoutDialog(HINSTANCE hInst, HWND hDlg, LPCWSTR iddTemplate) {
  HRSRC hRsrc = FindResourceW(hInst, iddTemplate, RT_DIALOG);
  if (hRsrc == nullptr) return FALSE;
  HGLOBAL hData = LoadResource(hInst, hRsrc);
  if (hData == nullptr) return FALSE;
  const BYTE* pTemplate = static_cast<const BYTE*>(LockResource(hData));
  std::vector<CTemplateItem> items;
  if (pTemplate == nullptr || !ReadTemplate(pTemplate, SizeofResource(hInst, hRsrc), items)) return FALSE;

  HDWP hdwp = BeginDeferWindowPos(static_cast<int>(items.size()));
  std::vector<std::pair<HWND, const CTemplateItem*>> controls;
  int nStatics = 0;
  for (const CTemplateItem& item : items) {
    HWND hCtrl = FindControl(hDlg, item, nStatics);
    if (item.m_wId == kStaticId) ++nStatics;
    if (hCtrl == nullptr) continue;
    RECT rc = {item.m_x, item.m_y, item.m_x + item.m_cx, item.m_y + item.m_cy};
    MapDialogRect(hDlg, &rc);
    if (hdwp != nullptr)
      hdwp = DeferWindowPos(hdwp, hCtrl, nullptr, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top,
                            SWP_NOZORDER | SWP_NOACTIVATE);
    controls.emplace_back(hCtrl, &item);
  }
  if (hdwp != nullptr) EndDeferWindowPos(hdwp);
  // The refresh follows the new layout: a list selected again once it has its
  // new size scrolls its selection into the part that now shows.
  for (const auto& [hCtrl, pItem] : controls) Refresh(hInst, hCtrl, *pItem);
  return nStatics >= 2 ? FALSE : TRUE;
}

BOOL InWideMode() { return GetSystemMetrics(SM_CXSCREEN) > GetSystemMetrics(SM_CYSCREEN) ? TRUE : FALSE; }

int GetResolution() {
  const int nHeight = GetSystemMetrics(SM_CYSCREEN);
  return (nHeight == 240 || nHeight == 480 || nHeight == 640) ? nHeight : 320;
}

LONG SetLimitText(HWND hEdit, int nLimit) {
  return static_cast<LONG>(SendMessageW(hEdit, kLimitTextMessage, static_cast<WPARAM>(nLimit), 0));
}

void SetWaitCursor() {
  HCURSOR hCursor = LoadCursorW(nullptr, IDC_WAIT);
  if (hCursor != nullptr) SetCursor(hCursor);
}

void SetNormalCursor() { SetCursor(LoadCursorW(nullptr, IDC_ARROW)); }

// The dialer's phone extension: Invoke with the call events, and the small
// roaming-indicator (ERI) text window on the dialer's site window.
#include "phoneext.h"

#include "settings.h"
#include "shellpanel.h"

namespace {

constexpr char16_t kEriClass[] = u"CKW_PhoneExtnERI";
constexpr int kEriWidth = 130;
constexpr int kEriHeight = 20;
constexpr int kEriRightGap = 140;
constexpr int kEriTop = 20;
// The log line of one call: at most this many characters, whatever the
// dialer passes.
constexpr size_t kInvokeLineChars = 512;
constexpr size_t kItemChars = 96;
constexpr size_t kEriTextChars = 64;

struct DispidName {
  DISPID dispid;
  LPCWSTR pszName;
};

constexpr DispidName kDispidNames[] = {
    {PEDISP_CALLER_ID, u"PEDISP_CALLER_ID"},         {PEDISP_INCOMING, u"PEDISP_INCOMING"},
    {PEDISP_TALKING, u"PEDISP_TALKING"},             {PEDISP_HELD, u"PEDISP_HELD"},
    {PEDISP_CONNECTED, u"PEDISP_CONNECTED"},         {PEDISP_NEW_SITE_HWND, u"PEDISP_NEW_SITE_HWND"},
    {PEDISP_CALL_OID, u"PEDISP_CALL_OID"},
};

LPCWSTR DispidName(DISPID dispid) {
  for (const auto& entry : kDispidNames)
    if (entry.dispid == dispid) return entry.pszName;
  return u"";
}

// The ERI window and its text live on the dialer's thread.
HWND g_hERIWnd = nullptr;
WCHAR g_szEriText[kEriTextChars] = {};
size_t g_cchEriText = 0;

// One argument as the log shows it.
void ArgumentItem(const VARIANT& argument, LPWSTR pszItem, size_t cchItem) {
  switch (argument.vt) {
    case VT_BSTR: {
      // A string longer than the item is cut: the line stays bounded.
      WCHAR szText[kItemChars] = {};
      if (argument.bstrVal != nullptr)
        StringCchCopyNW(szText, kItemChars, argument.bstrVal, SysStringLen(argument.bstrVal));
      StringCchPrintfW(pszItem, cchItem, u"[s,%s]", szText);
      break;
    }
    case VT_BOOL:
      StringCchPrintfW(pszItem, cchItem, u"[b,%s]", argument.boolVal != VARIANT_FALSE ? u"T" : u"F");
      break;
    case VT_INT:
      StringCchPrintfW(pszItem, cchItem, u"[i,%d]", argument.intVal);
      break;
    case VT_UINT:
      StringCchPrintfW(pszItem, cchItem, u"[ui,%d]", argument.uintVal);
      break;
    default:
      StringCchCopyW(pszItem, cchItem, u"[?]");
      break;
  }
}

void LogInvoke(DISPID dispid, const DISPPARAMS* pDispParams) {
  WCHAR szLine[kInvokeLineChars];
  StringCchPrintfW(szLine, kInvokeLineChars, u"CKW_PhoneExtn::Invoke(%20s (%4d))", DispidName(dispid), dispid);
  if (pDispParams != nullptr && pDispParams->rgvarg != nullptr) {
    // The arguments come reversed: the first is the last element.
    for (UINT i = pDispParams->cArgs; i > 0; --i) {
      WCHAR szItem[kItemChars + 8];
      ArgumentItem(pDispParams->rgvarg[i - 1], szItem, kItemChars + 8);
      StringCchCatW(szLine, kInvokeLineChars - 2, szItem);
    }
  }
  StringCchCatW(szLine, kInvokeLineChars, u"\r\n");
  KW_LOG_HERE();
  WriteLog(u"%s", szLine);
}

void RaiseEriWindow(HWND hWnd) { SetWindowPos(hWnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE); }

// The ERI window paints the text it holds, right-aligned on one line. A new
// text raises it above its siblings and repaints it once.
LRESULT ERIWindowProc(HWND hWnd, UINT uMsg, WPARAM wParam, LPARAM lParam) {
  switch (uMsg) {
    case WM_SETTEXT: {
      const auto* pszText = reinterpret_cast<LPCWSTR>(lParam);
      WCHAR szText[kEriTextChars] = {};
      if (pszText != nullptr) StringCchCopyW(szText, kEriTextChars, pszText);
      const LRESULT result = DefWindowProcW(hWnd, uMsg, wParam, reinterpret_cast<LPARAM>(szText));
      if (wcscmp(szText, g_szEriText) != 0) {
        StringCchCopyW(g_szEriText, kEriTextChars, szText);
        g_cchEriText = wcslen(g_szEriText);
        RaiseEriWindow(hWnd);
        InvalidateRect(hWnd, nullptr, TRUE);
      }
      return result;
    }
    case WM_PAINT: {
      PAINTSTRUCT paint{};
      HDC hdc = BeginPaint(hWnd, &paint);
      RECT client{};
      GetClientRect(hWnd, &client);
      if (g_cchEriText == 0) {
        ExtTextOutW(hdc, 0, 0, ETO_OPAQUE, &client, u"", 0, nullptr);
      } else {
        DrawTextW(hdc, g_szEriText, static_cast<int>(g_cchEriText), &client, DT_RIGHT | DT_SINGLELINE);
      }
      EndPaint(hWnd, &paint);
      return 0;
    }
    case WM_DESTROY:
      if (hWnd == g_hERIWnd) g_hERIWnd = nullptr;
      return 0;
    case WM_TIMER:
      return 0;
    default:
      return DefWindowProcW(hWnd, uMsg, wParam, lParam);
  }
}

HRESULT CreateERIWindow(HWND hParent, HWND* phWnd) {
  WNDCLASSW windowClass{};
  windowClass.style = CS_HREDRAW | CS_VREDRAW;
  windowClass.lpfnWndProc = ERIWindowProc;
  windowClass.hInstance = g_hInstance;
  windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  windowClass.lpszClassName = kEriClass;
  HRESULT hr = E_FAIL;
  if (RegisterClassW(&windowClass) != 0) {
    RECT client{};
    GetClientRect(hParent, &client);
    HWND hWnd = CreateWindowExW(0, kEriClass, u"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, client.right - kEriRightGap,
                                client.top + kEriTop, kEriWidth, kEriHeight, hParent, nullptr, g_hInstance, nullptr);
    if (hWnd != nullptr) {
      g_szEriText[0] = 0;
      g_cchEriText = 0;
      RaiseEriWindow(hWnd);
      *phWnd = hWnd;
      hr = S_OK;
    }
  }
  KWLOG_D(u"KW_EmExtn - CreateERIWindow() %s", SUCCEEDED(hr) ? u"SUCCEEDED" : u"FAILED");
  return hr;
}

}  // namespace

HRESULT PhoneExtInvoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, const DISPPARAMS* pDispParams) {
  if (!IsEqualIID(riid, IID_NULL) || lcid != 0 || (wFlags & DISPATCH_METHOD) == 0) return E_FAIL;
  LogInvoke(dispIdMember, pDispParams);
  if (dispIdMember == PEDISP_NEW_SITE_HWND && pDispParams != nullptr && pDispParams->rgvarg != nullptr &&
      pDispParams->cArgs > 0) {
    // The site window comes as its 32-bit value.
    const auto hParent = reinterpret_cast<HWND>(static_cast<UINT_PTR>(static_cast<UINT>(pDispParams->rgvarg[0].lVal)));
    CreateERIWindow(hParent, &g_hERIWnd);
  }
  return S_OK;
}

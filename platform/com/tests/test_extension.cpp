// The test module "TestExtension.dll" (test_extension.h): two shell extension
// classes of an in-process server, built as a device's extension is built, so
// that the runtime and the hosts meet the contract from the server's side.
#include "test_extension.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "commctrl.h"
#include "host/module.h"
#include "host/resource.h"
#include "objbase.h"
#include "oemdataicon.h"
#include "phoneext.h"
#include "shlobj.h"

namespace {

// Serves two extension classes to a host and records what the host does with them.
// DllGetClassObject makes a CTestFactory, the factory makes a CTestExtension, and the extension
// hands its property pages to the host, whose messages then arrive in PageProc and PageCallback.
// Live objects, locks, pages and factories each have a module-wide counter, and DllCanUnloadNow
// agrees to unloading only when all four are zero. Log lines gather in one vector under g_logLock,
// which the TestExt_ exports copy or clear. DllMain has to store the module handle before
// registration, pages or icons use it.
HINSTANCE g_hInstance = nullptr;
std::atomic<int> g_objects{0};
std::atomic<int> g_locks{0};
std::atomic<int> g_factories{0};
// The property sheet library raises and lowers this through pcRefParent, without a call into this
// module, so a page handle still alive keeps the module loaded.
UINT g_pageRefs = 0;  // the pages' reference parent (changed on the host's thread)
std::atomic<DWORD> g_lastInvokeThread{0};
std::atomic<UINT> g_dataIcon{testext::kIconDormant};
HICON g_iconHandedOut = nullptr;

std::mutex g_logLock;  // taken alone
std::vector<std::string> g_log;

void Log(const std::string& line) {
  std::lock_guard<std::mutex> guard(g_logLock);
  g_log.push_back(line);
}

std::string Narrow(const OLECHAR* text, UINT length) {
  std::string out;
  // Anything from 0x80 up becomes '?', which keeps the log ASCII with one character for each code
  // unit. The given length decides where the text ends, not a null.
  for (UINT i = 0; i < length; ++i) out += text[i] < 0x80 ? static_cast<char>(text[i]) : '?';
  return out;
}

// Whatever is not class A reads as B, which holds because DllGetClassObject lets only the two
// classes through.
char ClassLetter(REFCLSID clsid) { return clsid == testext::kClassA ? 'A' : 'B'; }

// Builds the module's dialogs and icons in code. The ids must be the ones MakePage and
// LoadOemDataIcon refer to, or the pages and icons would not be found.
void FillResources(host::resource::Collection& r) {
  using namespace host::resource;
  const struct {
    WORD id;
    const char16_t* label;
  } pages[] = {{testext::kTemplateFirst, u"first page"},
               {testext::kTemplateSecond, u"second page"},
               {testext::kTemplateThird, u"third page"},
               {testext::kTemplateExtra, u"extra page"}};
  for (const auto& page : pages) {
    Dialog d;
    // WS_CHILD and DS_CONTROL let the dialog sit inside the property sheet as a child whose
    // controls take part in keyboard navigation.
    d.style = WS_CHILD | DS_SETFONT | DS_CONTROL;
    d.cx = 150;
    d.cy = 150;
    d.items = {LText(page.label, 1000, 4, 4, 140, 10), EditText(testext::kPageEditId, 4, 20, 140, 12)};
    r.AddDialog(page.id, d);
  }
  r.AddIcon(testext::kIconDormant, 16, 16, u"test dormant");
  r.AddIcon(testext::kIconActive, 16, 16, u"test active");
}

// ---- pages ----

WORD TemplateOf(HWND page) {
  // PageProc stores this pointer at WM_INITDIALOG. For a message that comes earlier it is still
  // null, and the page is logged as 0.
  const auto* psp = reinterpret_cast<const PROPSHEETPAGEW*>(GetWindowLongPtrW(page, DWL_USER));
  // The template name is a number carried in the pointer by MAKEINTRESOURCEW, so the cast gives
  // 201 back for the first page; it must not be read as a string.
  return psp != nullptr ? static_cast<WORD>(reinterpret_cast<ULONG_PTR>(psp->pszTemplate)) : 0;
}

BOOL PageProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case WM_INITDIALOG:
      // lParam is the page's PROPSHEETPAGEW. It must be stored before the log line, because
      // TemplateOf reads it back from the window.
      SetWindowLongPtrW(hwnd, DWL_USER, lParam);
      Log("page " + std::to_string(TemplateOf(hwnd)) + " WM_INITDIALOG");
      return TRUE;
    case WM_NOTIFY: {
      const UINT code = reinterpret_cast<const NMHDR*>(lParam)->code;
      const char* name = code == PSN_SETACTIVE ? "PSN_SETACTIVE"
                         : code == PSN_KILLACTIVE ? "PSN_KILLACTIVE"
                         : code == PSN_APPLY      ? "PSN_APPLY"
                         : code == PSN_RESET      ? "PSN_RESET"
                                                  : nullptr;
      // Other notifications get no log line and are left to the default handling.
      if (name == nullptr) return FALSE;
      Log("page " + std::to_string(TemplateOf(hwnd)) + " " + name);
      // A dialog procedure gives its answer through DWL_MSGRESULT, while TRUE only says that the
      // message was handled. Zero lets the page become active, lets it be left on PSN_KILLACTIVE
      // and accepts PSN_APPLY.
      SetWindowLongPtrW(hwnd, DWL_MSGRESULT, 0);
      return TRUE;
    }
    case WM_ACTIVATE:
      Log("page " + std::to_string(TemplateOf(hwnd)) + " WM_ACTIVATE " + std::to_string(LOWORD(wParam)));
      return TRUE;
    case WM_DESTROY:
      Log("page " + std::to_string(TemplateOf(hwnd)) + " WM_DESTROY");
      return FALSE;
    default:
      return FALSE;
  }
}

UINT PageCallback(HWND, UINT uMsg, PROPSHEETPAGEW* ppsp) {
  // No page window is at hand in these calls, so the id comes from the page structure and not
  // through TemplateOf.
  const std::string page = "page " + std::to_string(reinterpret_cast<ULONG_PTR>(ppsp->pszTemplate));
  if (uMsg == PSPCB_CREATE) Log(page + " PSPCB_CREATE");
  if (uMsg == PSPCB_RELEASE) Log(page + " PSPCB_RELEASE");
  // On PSPCB_CREATE a zero would stop the page from being created; on PSPCB_RELEASE the value is
  // ignored.
  return 1;
}

HPROPSHEETPAGE MakePage(WORD templateId, const char16_t* title) {
  PROPSHEETPAGEW psp{};
  psp.dwSize = sizeof(psp);
  // Each flag makes one of the fields below count. Without PSP_USEREFPARENT the page count would
  // stay at zero and the module could be unloaded under a live page; without PSP_USECALLBACK the
  // PSPCB_ lines would be absent from the log.
  psp.dwFlags = PSP_USETITLE | PSP_USEREFPARENT | PSP_USECALLBACK;
  psp.hInstance = g_hInstance;
  psp.pszTemplate = MAKEINTRESOURCEW(templateId);
  psp.pszTitle = title;
  psp.pfnDlgProc = PageProc;
  psp.pfnCallback = PageCallback;
  psp.pcRefParent = &g_pageRefs;
  // The library copies psp, so the local structure may go when this returns. A null result means
  // no page, and AddPages skips it.
  return CreatePropertySheetPageW(&psp);
}

// ---- the extension object ----

class CTestExtension final : public IObjectWithSite, public IShellExtInit, public IDispatch, public IShellPropSheetExt {
 public:
  explicit CTestExtension(REFCLSID clsid) : m_clsid(clsid) { ++g_objects; }
  ~CTestExtension() {
    if (m_pSite != nullptr) m_pSite->Release();
    --g_objects;
  }

  // Every face answers through the first.
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_INVALIDARG;
    *ppv = nullptr;
    // IUnknown is reached through four bases, so one has to be chosen. It must always be the same
    // one, since clients compare IUnknown pointers to tell whether two faces belong to one object.
    if (riid == IID_IUnknown || riid == IID_IObjectWithSite) {
      *ppv = static_cast<IObjectWithSite*>(this);
    } else if (riid == IID_IShellExtInit) {
      *ppv = static_cast<IShellExtInit*>(this);
    } else if (riid == IID_IDispatch) {
      *ppv = static_cast<IDispatch*>(this);
    } else if (riid == IID_IShellPropSheetExt) {
      *ppv = static_cast<IShellPropSheetExt*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_cRef; }
  ULONG STDMETHODCALLTYPE Release() override {
    // The count is kept in a local because m_cRef no longer exists after the delete.
    const ULONG count = --m_cRef;
    if (count == 0) delete this;
    return count;
  }

  // IObjectWithSite
  HRESULT STDMETHODCALLTYPE SetSite(IUnknown* pUnkSite) override {
    Log(pUnkSite != nullptr ? "SetSite set" : "SetSite null");
    if (m_pSite != nullptr) m_pSite->Release();
    m_pSite = pUnkSite;
    // The object holds its own reference to the site until the next SetSite or its destruction.
    // Passing null lets go of the site without taking another.
    if (m_pSite != nullptr) m_pSite->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetSite(REFIID riid, void** ppvSite) override {
    if (ppvSite == nullptr) return E_INVALIDARG;
    *ppvSite = nullptr;
    // The site itself adds the reference that the caller has to release.
    return m_pSite != nullptr ? m_pSite->QueryInterface(riid, ppvSite) : E_FAIL;
  }

  // IShellExtInit
  HRESULT STDMETHODCALLTYPE Initialize(PCIDLIST_ABSOLUTE, IDataObject*, HKEY) override {
    Log("Initialize");
    return S_OK;
  }

  // IDispatch
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) override {
    if (pctinfo != nullptr) *pctinfo = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_FAIL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID dispid, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* params, VARIANT*,
                                   EXCEPINFO*, UINT*) override {
    // Stored before the checks, so a refused call sets the thread as well.
    g_lastInvokeThread = GetCurrentThreadId();
    // wFlags is tested as a bit, so DISPATCH_METHOD together with another flag still passes.
    if (riid != IID_NULL || lcid != 0 || (wFlags & DISPATCH_METHOD) == 0 || params == nullptr) {
      Log("Invoke refused");
      return E_FAIL;
    }
    std::string line = "Invoke " + std::to_string(dispid) + " ";
    // IDispatch passes arguments last to first, so the walk runs backwards to log them in calling
    // order. With two arguments i takes 1 and then 0; with none the body does not run, and the
    // unsigned index is never used after wrapping.
    for (UINT i = params->cArgs; i-- > 0;) {
      const VARIANT& arg = params->rgvarg[i];
      switch (arg.vt) {
        case VT_BSTR:
          // A null BSTR counts as an empty string: SysStringLen gives 0 for it, Narrow reads
          // nothing, and "[s,]" is logged.
          line += "[s," + Narrow(arg.bstrVal, SysStringLen(arg.bstrVal)) + "]";
          break;
        case VT_BOOL:
          line += std::string("[b,") + (arg.boolVal ? "T" : "F") + "]";
          break;
        case VT_INT:
          line += "[i," + std::to_string(arg.intVal) + "]";
          break;
        case VT_UINT:
          line += "[ui," + std::to_string(arg.uintVal) + "]";
          break;
        default:
          line += "[?]";
          break;
      }
    }
    Log(line);
    if (dispid == PEDISP_NEW_SITE_HWND && params->cArgs >= 1) {
      // rgvarg[0] is the last argument, and the window handle travels in it as a 32-bit integer.
      // Going through DWORD extends it with zeros; otherwise 0x80001234 would become
      // 0xFFFFFFFF80001234 on a 64-bit build and no longer match the handle.
      HWND parent = reinterpret_cast<HWND>(static_cast<ULONG_PTR>(static_cast<DWORD>(params->rgvarg[0].intVal)));
      // For a child window the menu parameter is its id, by which the mark can be found. The
      // parent destroys it with itself, so the handle is not kept.
      CreateWindowExW(0, u"STATIC", u"ext", WS_CHILD | WS_VISIBLE, 0, 0, 40, 10, parent,
                      reinterpret_cast<HMENU>(static_cast<INT_PTR>(testext::kSiteMarkId)), g_hInstance, nullptr);
    }
    return S_OK;
  }

  // IShellPropSheetExt
  HRESULT STDMETHODCALLTYPE AddPages(LPFNADDPROPSHEETPAGE pfnAddPage, LPARAM lParam) override {
    Log(std::string("AddPages ") + ClassLetter(m_clsid));
    const struct {
      WORD id;
      const char16_t* title;
    } classA[] = {{testext::kTemplateFirst, u"First"},
                  {testext::kTemplateSecond, u"Second"},
                  {testext::kTemplateThird, u"Third"}},
      classB[] = {{testext::kTemplateExtra, u"Extra"}};
    const bool isA = m_clsid == testext::kClassA;
    // Must agree with the lengths of the two tables above, as nothing else bounds the index.
    const size_t count = isA ? 3 : 1;
    for (size_t i = 0; i < count; ++i) {
      const auto& page = isA ? classA[i] : classB[i];
      HPROPSHEETPAGE handle = MakePage(page.id, page.title);
      if (handle == nullptr) continue;
      // Once accepted, the page belongs to the host. A refused one is still owned here and must be
      // destroyed, or g_pageRefs would stay raised and keep the module loaded.
      if (!pfnAddPage(handle, lParam)) {
        Log("page " + std::to_string(page.id) + " refused");
        DestroyPropertySheetPage(handle);
      }
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ReplacePage(UINT, LPFNADDPROPSHEETPAGE, LPARAM) override { return E_FAIL; }

 private:
  CLSID m_clsid;
  std::atomic<ULONG> m_cRef{1};
  IUnknown* m_pSite = nullptr;
};

class CTestFactory final : public IClassFactory {
 public:
  // Factories are counted too, so a host that holds nothing but a factory still keeps the module's
  // code in memory.
  explicit CTestFactory(REFCLSID clsid) : m_clsid(clsid) { ++g_factories; }
  ~CTestFactory() { --g_factories; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_INVALIDARG;
    *ppv = nullptr;
    if (riid != IID_IUnknown && riid != IID_IClassFactory) return E_NOINTERFACE;
    *ppv = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++m_cRef; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG count = --m_cRef;
    if (count == 0) delete this;
    return count;
  }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_INVALIDARG;
    *ppv = nullptr;
    HRESULT result;
    if (pUnkOuter != nullptr) {
      result = CLASS_E_NOAGGREGATION;
    } else {
      // The new object starts with one reference, held here. On success the count goes 1, 2, 1 and
      // the caller keeps the last; for an unknown riid it goes 1, 0 and the object deletes itself.
      auto* object = new CTestExtension(m_clsid);
      result = object->QueryInterface(riid, ppv);
      object->Release();
    }
    char text[16];
    // Eight hex digits and a null fit the buffer; S_OK is logged as 00000000 and
    // CLASS_E_NOAGGREGATION as 80040110.
    std::snprintf(text, sizeof(text), "%08X", static_cast<unsigned>(result));
    Log(std::string("CreateInstance ") + ClassLetter(m_clsid) + " " + text);
    return result;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) override {
    // The count belongs to the module and not to this factory, so a lock outlives the factory that
    // took it and can be dropped through another.
    g_locks += fLock ? 1 : -1;
    return S_OK;
  }

 private:
  CLSID m_clsid;
  std::atomic<ULONG> m_cRef{1};
};

HRESULT WriteClass(const char16_t* clsidText, const std::u16string& path) {
  const std::u16string key = std::u16string(u"CLSID\\") + clsidText;
  HKEY classKey = nullptr;
  HKEY serverKey = nullptr;
  HRESULT result = E_FAIL;
  // Each step needs the one before it, and the chain stops at the first failure. Both handles
  // start as null, so the cleanup closes only the keys that were opened.
  if (RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &classKey, nullptr) ==
          ERROR_SUCCESS &&
      RegCreateKeyExW(classKey, u"InprocServer32", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &serverKey, nullptr) ==
          ERROR_SUCCESS &&
      RegSetValueExW(serverKey, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                     static_cast<DWORD>((path.size() + 1) * sizeof(WCHAR))) == ERROR_SUCCESS) {
    result = S_OK;
  }
  if (serverKey != nullptr) RegCloseKey(serverKey);
  if (classKey != nullptr) RegCloseKey(classKey);
  return result;
}

}  // namespace

HR_MODULE_RESOURCES(FillResources);

extern "C" {

HR_MODULE_EXPORT BOOL DllMain(HINSTANCE hInstance, DWORD dwReason, LPVOID) {
  if (dwReason == DLL_PROCESS_ATTACH) g_hInstance = hInstance;
  return TRUE;
}

HR_MODULE_EXPORT HRESULT DllGetClassObject(REFCLSID rclsid, REFIID riid, LPVOID* ppv) {
  if (ppv == nullptr) return E_INVALIDARG;
  *ppv = nullptr;
  if (rclsid != testext::kClassA && rclsid != testext::kClassB) return CLASS_E_CLASSNOTAVAILABLE;
  auto* factory = new CTestFactory(rclsid);
  // The reference changes hands as in CreateInstance: an unsupported riid deletes the factory at
  // the Release and leaves the output null.
  const HRESULT result = factory->QueryInterface(riid, ppv);
  factory->Release();
  return result;
}

HR_MODULE_EXPORT HRESULT DllCanUnloadNow() {
  // S_FALSE is also a success code, so a caller must compare with S_OK and not use SUCCEEDED.
  return g_objects == 0 && g_locks == 0 && g_pageRefs == 0 && g_factories == 0 ? S_OK : S_FALSE;
}

HR_MODULE_EXPORT HRESULT DllRegisterServer() {
  WCHAR path[MAX_PATH] = {};
  if (GetModuleFileNameW(g_hInstance, path, MAX_PATH) == 0) return E_FAIL;
  if (FAILED(WriteClass(testext::kClassAText, path)) || FAILED(WriteClass(testext::kClassBText, path))) return E_FAIL;
  return S_OK;
}

HR_MODULE_EXPORT HRESULT DllUnregisterServer() {
  for (const char16_t* text : {testext::kClassAText, testext::kClassBText}) {
    const std::u16string key = std::u16string(u"CLSID\\") + text;
    // Relies on RegDeleteKeyW removing the InprocServer32 subkey along with the class key, as
    // Windows CE does; desktop Windows refuses a key that has subkeys. The loop ends at the first
    // key that cannot be deleted, so unregistering twice fails.
    if (RegDeleteKeyW(HKEY_CLASSES_ROOT, key.c_str()) != ERROR_SUCCESS) return E_FAIL;
  }
  return S_OK;
}

HR_MODULE_EXPORT HICON LoadOemDataIcon(BOOL fIsConnected) {
  Log("LoadOemDataIcon " + std::to_string(fIsConnected));
  // Read once, so the check and the load use the same id even if a test changes it in between.
  const UINT id = g_dataIcon;
  if (!fIsConnected || id == 0) return nullptr;
  g_iconHandedOut = LoadIconW(g_hInstance, MAKEINTRESOURCEW(id));
  return g_iconHandedOut;
}

HR_MODULE_EXPORT BOOL FreeOemDataIcon(HICON hIcon) {
  // Only the handle given out last is known, and only once: a null, foreign or already returned
  // handle is logged as 0 and not destroyed.
  const bool known = hIcon != nullptr && hIcon == g_iconHandedOut;
  Log(std::string("FreeOemDataIcon ") + (known ? "1" : "0"));
  if (!known) return FALSE;
  g_iconHandedOut = nullptr;
  return DestroyIcon(hIcon);
}

HR_MODULE_EXPORT void TestExt_GetLog(std::vector<std::string>* out) {
  // The copy is made under the lock because other threads may be logging. The caller gets a
  // snapshot, and the log itself stays as it is.
  std::lock_guard<std::mutex> guard(g_logLock);
  *out = g_log;
}

HR_MODULE_EXPORT void TestExt_ClearLog() {
  std::lock_guard<std::mutex> guard(g_logLock);
  g_log.clear();
}

// The initialiser goes by position, so its values must stay in the order of the fields of Counts.
HR_MODULE_EXPORT void TestExt_GetCounts(testext::Counts* out) {
  *out = testext::Counts{g_objects.load(), g_locks.load(), g_pageRefs, g_factories.load()};
}

// Takes effect at the next LoadOemDataIcon; an icon already handed out is not touched.
HR_MODULE_EXPORT void TestExt_SetDataIcon(UINT iconId) { g_dataIcon = iconId; }

// Gives 0 until an Invoke has run.
HR_MODULE_EXPORT DWORD TestExt_LastInvokeThread() { return g_lastInvokeThread.load(); }

}  // extern "C"

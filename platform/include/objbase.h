// The component object model of the handset OS, as much as the shell's
// extension hosts and the in-process servers they load use: IUnknown,
// IClassFactory, interface and class identifiers, and the runtime that makes an
// object of a registered class.
//
// Interfaces are plain C++ abstract classes whose virtual functions come in the
// standard order (IUnknown's three first, then the interface's own as declared),
// so that a table of function pointers is what the other side expects. They
// declare no destructor: an object is destroyed by its own Release.
//
// Registration: a class is served in-process when HKEY_CLASSES_ROOT holds
//   CLSID\{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}\InprocServer32  @="<module>"
// The module is loaded by its bare name from the module folder ("shellpanel.dll",
// or "\Windows\shellpanel.dll", which is what a server's DllRegisterServer
// writes: only the last component is used). The runtime calls the module's
// exports DllGetClassObject and DllCanUnloadNow (LPFNGETCLASSOBJECT,
// LPFNCANUNLOADNOW) and keeps one reference on it until CoFreeUnusedLibraries
// finds it unused.
#pragma once

#include "wintypes.h"
#include "winerror.h"

#define STDMETHODIMP HRESULT STDMETHODCALLTYPE
#define STDMETHODIMP_(type) type STDMETHODCALLTYPE

typedef WCHAR OLECHAR;
typedef OLECHAR* LPOLESTR;
typedef const OLECHAR* LPCOLESTR;
typedef GUID* LPGUID;
typedef IID* LPIID;
typedef CLSID* LPCLSID;
typedef DWORD LCID;

// Results of the runtime and of servers.
#define CO_E_NOTINITIALIZED ((HRESULT)0x800401F0u)
#define CO_E_CLASSSTRING ((HRESULT)0x800401F3u)
#define CO_E_DLLNOTFOUND ((HRESULT)0x800401F8u)
#define CO_E_ERRORINDLL ((HRESULT)0x800401F9u)
#define RPC_E_CHANGED_MODE ((HRESULT)0x80010106u)
#define SELFREG_E_TYPELIB ((HRESULT)0x80040200u)
#define DISP_E_MEMBERNOTFOUND ((HRESULT)0x80020003u)
#define DISP_E_UNKNOWNNAME ((HRESULT)0x80020006u)
#define DISP_E_BADPARAMCOUNT ((HRESULT)0x8002000Eu)
#define DISP_E_TYPEMISMATCH ((HRESULT)0x80020005u)

// Where an object may be made. Only in-process servers exist on the handset.
#define CLSCTX_INPROC_SERVER 0x1u
#define CLSCTX_INPROC_HANDLER 0x2u
#define CLSCTX_LOCAL_SERVER 0x4u
#define CLSCTX_REMOTE_SERVER 0x10u
#define CLSCTX_INPROC (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER)
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)
#define CLSCTX_SERVER (CLSCTX_INPROC_SERVER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER)

// CoInitializeEx models. The handset runs every host in the multithreaded
// model; the apartment model is accepted and behaves the same.
#define COINIT_MULTITHREADED 0x0u
#define COINIT_APARTMENTTHREADED 0x2u

// Characters of a GUID in text form with braces and the terminating zero.
#define GUID_STRING_CHARS 39

// ---- identifiers ----
extern "C" {
extern const IID IID_NULL;
extern const IID IID_IUnknown;
extern const IID IID_IClassFactory;
extern const IID GUID_NULL;
}

inline bool IsEqualGUID(REFGUID a, REFGUID b) {
  if (a.Data1 != b.Data1 || a.Data2 != b.Data2 || a.Data3 != b.Data3) return false;
  for (int i = 0; i < 8; ++i)
    if (a.Data4[i] != b.Data4[i]) return false;
  return true;
}
inline bool IsEqualIID(REFIID a, REFIID b) { return IsEqualGUID(a, b); }
inline bool IsEqualCLSID(REFCLSID a, REFCLSID b) { return IsEqualGUID(a, b); }
inline bool operator==(const GUID& a, const GUID& b) { return IsEqualGUID(a, b); }
inline bool operator!=(const GUID& a, const GUID& b) { return !IsEqualGUID(a, b); }

// ---- interfaces ----
class IUnknown {
 public:
  // *ppvObject receives the interface with one reference taken, or NULL with
  // E_NOINTERFACE.
  virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) = 0;
  virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
  virtual ULONG STDMETHODCALLTYPE Release() = 0;
};
typedef IUnknown* LPUNKNOWN;

class IClassFactory : public IUnknown {
 public:
  // pUnkOuter non-NULL asks for aggregation (CLASS_E_NOAGGREGATION when the
  // class does not aggregate).
  virtual HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) = 0;
  virtual HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) = 0;
};
typedef IClassFactory* LPCLASSFACTORY;

// The exports of an in-process server.
typedef HRESULT (*LPFNGETCLASSOBJECT)(REFCLSID rclsid, REFIID riid, LPVOID* ppv);
typedef HRESULT (*LPFNCANUNLOADNOW)(void);
typedef HRESULT (*LPFNREGISTERSERVER)(void);

extern "C" {

// ---- the runtime ----
// Each thread that makes objects initialises the runtime first; a thread that
// did not gets CO_E_NOTINITIALIZED from CoCreateInstance and CoGetClassObject.
// Every successful call (S_OK, or S_FALSE when the thread was initialised
// already) is matched by one CoUninitialize.
HRESULT CoInitializeEx(LPVOID pvReserved, DWORD dwCoInit);
HRESULT CoInitialize(LPVOID pvReserved);
void CoUninitialize(void);

// The class object of a registered class: REGDB_E_CLASSNOTREG when
// HKEY_CLASSES_ROOT does not name its server (or dwClsContext leaves out
// in-process servers), CO_E_DLLNOTFOUND when the module cannot be loaded,
// CO_E_ERRORINDLL when it does not export DllGetClassObject; otherwise what
// DllGetClassObject answers. *ppv is cleared first (E_POINTER when NULL).
HRESULT CoGetClassObject(REFCLSID rclsid, DWORD dwClsContext, LPVOID pvReserved, REFIID riid, LPVOID* ppv);
// CoGetClassObject for IClassFactory, then CreateInstance(pUnkOuter, riid) and
// the factory's release.
HRESULT CoCreateInstance(REFCLSID rclsid, LPUNKNOWN pUnkOuter, DWORD dwClsContext, REFIID riid, LPVOID* ppv);
// Frees every server module whose DllCanUnloadNow answers S_OK (a module
// without that export stays).
void CoFreeUnusedLibraries(void);

// ---- identifiers as text: "{9113EF8F-E0E5-487B-8559-EA34753D8E8D}" ----
// Writes the text with braces (upper-case hex) into lpsz; returns the
// characters written with the terminator (39), 0 when cchMax is too small.
int StringFromGUID2(REFGUID rguid, LPOLESTR lpsz, int cchMax);
// Reads that form (hex digits in either case); CO_E_CLASSSTRING for anything
// else, *pclsid then cleared. E_INVALIDARG for a NULL argument.
HRESULT CLSIDFromString(LPCOLESTR lpsz, LPCLSID pclsid);
HRESULT IIDFromString(LPCOLESTR lpsz, LPIID lpiid);

// ---- task memory (what a server hands out for the caller to free) ----
LPVOID CoTaskMemAlloc(SIZE_T cb);
void CoTaskMemFree(LPVOID pv);

}  // extern "C"

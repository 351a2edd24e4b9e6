// CKW_SysSettings: its faces, its site and data object, and the calls the
// shell hosts make on it.
#include "settings.h"

#include "shellpanel.h"

// Serves four COM interfaces from one reference-counted object. Construction adds to the module's
// lock count and destruction takes that back, which keeps the library loaded while an object
// lives. A host hands in a site through SetSite and a data object through Initialize, in either
// order; the object holds one reference on each until it is replaced, cleared or the object ends.
// Invoke and AddPages pass their arguments on to PhoneExtInvoke and OfferSettingsPages.
CKW_SysSettings::CKW_SysSettings() { CountLock(); }

// The module count drops last, so the library still counts as in use while the site and the data
// object run their Release.
CKW_SysSettings::~CKW_SysSettings() {
  if (m_pSite != nullptr) m_pSite->Release();
  if (m_pDataObject != nullptr) m_pDataObject->Release();
  CountUnlock();
}

HRESULT CKW_SysSettings::QueryInterface(REFIID riid, void** ppvObject) {
  if (ppvObject == nullptr) return E_INVALIDARG;
  *ppvObject = nullptr;
  // Each of the four bases carries its own IUnknown, so the cast has to name one. It must stay the
  // same one, because COM compares IUnknown pointers to tell whether two interfaces belong to one
  // object.
  if (IsEqualIID(riid, IID_IUnknown)) {
    *ppvObject = static_cast<IObjectWithSite*>(this);
  } else if (IsEqualIID(riid, IID_IShellExtInit)) {
    *ppvObject = static_cast<IShellExtInit*>(this);
    KWLOG_D(u"CKW_SysSettings::QueryInterface()==>IID_IShellExtInit\r\n");
  } else if (IsEqualIID(riid, IID_IObjectWithSite)) {
    *ppvObject = static_cast<IObjectWithSite*>(this);
    KWLOG_D(u"CKW_SysSettings::QueryInterface()==>IID_IObjectWithSite\r\n");
  } else if (IsEqualIID(riid, IID_IDispatch)) {
    *ppvObject = static_cast<IDispatch*>(this);
    KWLOG_D(u"CKW_SysSettings::QueryInterface()==>IID_IDispatch\r\n");
  } else if (IsEqualIID(riid, IID_IShellPropSheetExt)) {
    *ppvObject = static_cast<IShellPropSheetExt*>(this);
    KWLOG_D(u"CKW_SysSettings::QueryInterface()==>IID_IShellPropSheetExt\r\n");
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG CKW_SysSettings::AddRef() { return ++m_cRef; }

ULONG CKW_SysSettings::Release() {
  // The new count is kept in a local because m_cRef is gone after the delete.
  const ULONG cRef = --m_cRef;
  if (cRef == 0) delete this;
  return cRef;
}

HRESULT CKW_SysSettings::SetSite(IUnknown* pUnkSite) {
  KWLOG_D(u"CKW_PhoneExtn::SetSite(0x%08x)\r\n", static_cast<DWORD>(reinterpret_cast<UINT_PTR>(pUnkSite)));
  if (m_pSite != nullptr) m_pSite->Release();
  m_pSite = pUnkSite;
  if (m_pSite != nullptr) m_pSite->AddRef();
  return S_OK;
}

HRESULT CKW_SysSettings::GetSite(REFIID riid, void** ppvSite) {
  KWLOG_D(u"CKW_SysSettings::GetSite()\r\n");
  if (m_pSite == nullptr) {
    if (ppvSite != nullptr) *ppvSite = nullptr;
    return E_FAIL;
  }
  // The site picks the interface and adds the reference the caller must release; its error code is
  // passed on unchanged.
  return m_pSite->QueryInterface(riid, ppvSite);
}

HRESULT CKW_SysSettings::Initialize(PCIDLIST_ABSOLUTE, IDataObject* pdtobj, HKEY) {
  KWLOG_D(u"CKW_SysSettings::Initialize()\r\n");
  // The old object goes first, so a call with a null pdtobj leaves none held.
  if (m_pDataObject != nullptr) {
    m_pDataObject->Release();
    m_pDataObject = nullptr;
  }
  if (pdtobj != nullptr) {
    m_pDataObject = pdtobj;
    m_pDataObject->AddRef();
  }
  return S_OK;
}

HRESULT CKW_SysSettings::GetTypeInfoCount(UINT* pctinfo) {
  if (pctinfo == nullptr) return E_INVALIDARG;
  *pctinfo = 0;
  return S_OK;
}

HRESULT CKW_SysSettings::GetTypeInfo(UINT, LCID, ITypeInfo**) { return E_FAIL; }

HRESULT CKW_SysSettings::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) { return E_NOTIMPL; }

HRESULT CKW_SysSettings::Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                                VARIANT*, EXCEPINFO*, UINT*) {
  return PhoneExtInvoke(dispIdMember, riid, lcid, wFlags, pDispParams);
}

HRESULT CKW_SysSettings::AddPages(LPFNADDPROPSHEETPAGE pfnAddPage, LPARAM lParam) {
  KWLOG_D(u"CKW_SysSettings::AddPages()\r\n");
  // The pages hold the library through their reference parent (g_cLocks); the
  // object takes no reference of its own, so the host's release frees it.
  OfferSettingsPages(pfnAddPage, lParam);
  return S_OK;
}

HRESULT CKW_SysSettings::ReplacePage(UINT, LPFNADDPROPSHEETPAGE, LPARAM) {
  KWLOG_D(u"CKW_SysSettings::ReplacePage()\r\n");
  return E_FAIL;
}

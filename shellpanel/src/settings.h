// CKW_SysSettings, the settings object of the library (its log texts also
// call it CKW_PhoneExtn): a property-sheet extension of the settings control
// panel and the dialer's phone extension. Four faces in this order, whose
// IUnknown methods are the object's own.
#pragma once

#include <atomic>

#include "ocidl.h"
#include "oleauto.h"
#include "shlobj.h"

class CKW_SysSettings final : public IObjectWithSite,
                              public IShellExtInit,
                              public IDispatch,
                              public IShellPropSheetExt {
 public:
  CKW_SysSettings();

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  // IObjectWithSite
  HRESULT STDMETHODCALLTYPE SetSite(IUnknown* pUnkSite) override;
  HRESULT STDMETHODCALLTYPE GetSite(REFIID riid, void** ppvSite) override;
  // IShellExtInit
  HRESULT STDMETHODCALLTYPE Initialize(PCIDLIST_ABSOLUTE pidlFolder, IDataObject* pdtobj, HKEY hkeyProgID) override;
  // IDispatch
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) override;
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) override;
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                                          DISPID* rgDispId) override;
  HRESULT STDMETHODCALLTYPE Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, DISPPARAMS* pDispParams,
                                   VARIANT* pVarResult, EXCEPINFO* pExcepInfo, UINT* puArgErr) override;
  // IShellPropSheetExt
  HRESULT STDMETHODCALLTYPE AddPages(LPFNADDPROPSHEETPAGE pfnAddPage, LPARAM lParam) override;
  HRESULT STDMETHODCALLTYPE ReplacePage(UINT uPageID, LPFNADDPROPSHEETPAGE pfnReplaceWith, LPARAM lParam) override;

 private:
  ~CKW_SysSettings();

  std::atomic<ULONG> m_cRef{1};
  IDataObject* m_pDataObject = nullptr;  // held from Initialize
  IUnknown* m_pSite = nullptr;           // held from SetSite
};

// The phone extension's Invoke (phoneext.cpp).
HRESULT PhoneExtInvoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags, const DISPPARAMS* pDispParams);
// The settings pages the object offers (pageset.cpp).
void OfferSettingsPages(LPFNADDPROPSHEETPAGE pfnAddPage, LPARAM lParam);

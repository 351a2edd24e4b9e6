// The class object of CKW_SysSettings.
#include "classfactory.h"

#include <new>

#include "settings.h"
#include "shellpanel.h"

// Hands out the reference-counted class object whose CreateInstance builds the settings object. A
// successful QueryInterface adds a reference for the caller, and the Release that reaches 0
// deletes the object. LockServer feeds the module's lock count.
HRESULT CClassFactory::QueryInterface(REFIID riid, void** ppvObject) {
  if (ppvObject == nullptr) return E_INVALIDARG;
  *ppvObject = nullptr;
  if (!IsEqualIID(riid, IID_IUnknown) && !IsEqualIID(riid, IID_IClassFactory)) return E_NOINTERFACE;
  *ppvObject = static_cast<IClassFactory*>(this);
  AddRef();
  return S_OK;
}

ULONG CClassFactory::AddRef() { return ++m_cRef; }

ULONG CClassFactory::Release() {
  const ULONG cRef = --m_cRef;
  if (cRef == 0) delete this;
  return cRef;
}

HRESULT CClassFactory::CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) {
  if (ppvObject == nullptr) return E_INVALIDARG;
  *ppvObject = nullptr;
  if (pUnkOuter != nullptr) return CLASS_E_NOAGGREGATION;
  CKW_SysSettings* pObject = new (std::nothrow) CKW_SysSettings();
  if (pObject == nullptr) return E_OUTOFMEMORY;
  HRESULT hr = pObject->QueryInterface(riid, ppvObject);
  if (FAILED(hr)) {
    hr = E_NOINTERFACE;
  } else {
    // Carrier and radio status are loaded only after the interface was granted, so a refused
    // request leaves the shared state alone.
    g_nCarrier = static_cast<int>(GetCarrierIndex());
    RefreshRilStatus();
    hr = S_OK;
  }
  // Gives up the creator's reference on both paths; after success the caller's remains.
  pObject->Release();
  return hr;
}

HRESULT CClassFactory::LockServer(BOOL fLock) {
  if (fLock) {
    CountLock();
  } else {
    CountUnlock();
  }
  return S_OK;
}

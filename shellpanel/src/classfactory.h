// The class object of the settings object: made by DllGetClassObject, one
// reference at creation, deleted by its last Release.
#pragma once

#include <atomic>

#include "objbase.h"

class CClassFactory final : public IClassFactory {
 public:
  CClassFactory() = default;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppvObject) override;
  HRESULT STDMETHODCALLTYPE LockServer(BOOL fLock) override;

 private:
  ~CClassFactory() = default;
  std::atomic<ULONG> m_cRef{1};
};

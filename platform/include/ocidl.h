// IObjectWithSite: an object that its container tells where it sits (the
// container's own site object), as the dialer does with its phone extension.
#pragma once

#include "objbase.h"

class IObjectWithSite : public IUnknown {
 public:
  // The new site (NULL: none); the object releases the site it held and
  // holds a reference on the new one.
  virtual HRESULT STDMETHODCALLTYPE SetSite(IUnknown* pUnkSite) = 0;
  // The site's own QueryInterface for riid; E_FAIL without a site.
  virtual HRESULT STDMETHODCALLTYPE GetSite(REFIID riid, void** ppvSite) = 0;
};

extern "C" {
extern const IID IID_IObjectWithSite;
}

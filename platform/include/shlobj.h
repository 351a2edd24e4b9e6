// The shell's extension interfaces: IShellExtInit (the shell hands an
// extension what it works on) and IShellPropSheetExt (a property-sheet
// extension adds pages to a host's sheet).
#pragma once

#include "commctrl.h"
#include "objbase.h"

// An item list of the shell's name space (the handset's hosts pass NULL).
typedef struct _ITEMIDLIST ITEMIDLIST;
typedef const ITEMIDLIST* LPCITEMIDLIST;
typedef const ITEMIDLIST* PCIDLIST_ABSOLUTE;

// The shell's data object. Its own methods are not used on the handset: an
// extension only holds it (AddRef, Release).
class IDataObject : public IUnknown {};
typedef IDataObject* LPDATAOBJECT;

class IShellExtInit : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE Initialize(PCIDLIST_ABSOLUTE pidlFolder, IDataObject* pdtobj,
                                               HKEY hkeyProgID) = 0;
};

class IShellPropSheetExt : public IUnknown {
 public:
  // The extension makes its pages (CreatePropertySheetPageW) and hands each to
  // pfnAddPage with lParam; a page the host refuses (FALSE) stays the
  // extension's, which destroys it.
  virtual HRESULT STDMETHODCALLTYPE AddPages(LPFNADDPROPSHEETPAGE pfnAddPage, LPARAM lParam) = 0;
  virtual HRESULT STDMETHODCALLTYPE ReplacePage(UINT uPageID, LPFNADDPROPSHEETPAGE pfnReplaceWith,
                                                LPARAM lParam) = 0;
};

extern "C" {
extern const IID IID_IShellExtInit;
extern const IID IID_IShellPropSheetExt;
extern const IID IID_IDataObject;
}

// The dialer's phone extension: an in-process object that the dialer makes
// from the class its registry names, gives its site (IObjectWithSite) and
// calls through IDispatch::Invoke with the call events below: riid IID_NULL,
// lcid 0, wFlags DISPATCH_METHOD, no named arguments, no result asked.
//
//   dispid                 arguments (first to last; rgvarg holds them reversed)
//   PEDISP_CALLER_ID       VT_BSTR number, VT_BSTR name (NULL BSTR when unknown)
//   PEDISP_INCOMING        VT_BOOL the call is an incoming one
//   PEDISP_TALKING         VT_BOOL a call is being talked on
//   PEDISP_HELD            VT_BOOL the call is on hold
//   PEDISP_CONNECTED       VT_BOOL the call is connected
//   PEDISP_NEW_SITE_HWND   VT_INT  the dialer's new site window (its 32-bit value)
//   PEDISP_CALL_OID        VT_UINT the call's object id
//
// The dialer frees what it passed once Invoke returns; an extension that keeps
// a string copies it.
#pragma once

#include "oleauto.h"
#include "ocidl.h"

#define PEDISP_CALLER_ID 100
#define PEDISP_INCOMING 101
#define PEDISP_TALKING 102
#define PEDISP_HELD 103
#define PEDISP_CONNECTED 104
#define PEDISP_NEW_SITE_HWND 105
#define PEDISP_CALL_OID 106

// Automation: IDispatch with its argument records (VARIANT, DISPPARAMS,
// EXCEPINFO) and counted strings (BSTR), as the dialer and its phone extension
// use them.
//
// A BSTR points at 16-bit text (WCHAR) that ends with a zero; the 32-bit word
// just before it holds the text's length in bytes (without the zero). It is
// made and freed only by the Sys* functions below; NULL stands for the empty
// string.
//
// Arguments of Invoke come in DISPPARAMS::rgvarg in reverse order: the last
// argument is rgvarg[0], the first rgvarg[cArgs - 1].
#pragma once

#include <cstddef>

#include "objbase.h"

typedef OLECHAR* BSTR;
typedef BSTR* LPBSTR;
typedef WORD VARTYPE;
typedef SHORT VARIANT_BOOL;
typedef LONG DISPID;
typedef DISPID MEMBERID;
typedef LONG SCODE;
typedef DOUBLE DATE;

#define VARIANT_TRUE ((VARIANT_BOOL)-1)
#define VARIANT_FALSE ((VARIANT_BOOL)0)

#define DISPID_UNKNOWN (-1)
#define DISPID_VALUE 0
#define DISPID_PROPERTYPUT (-3)

// Invoke's wFlags.
#define DISPATCH_METHOD 0x1u
#define DISPATCH_PROPERTYGET 0x2u
#define DISPATCH_PROPERTYPUT 0x4u
#define DISPATCH_PROPERTYPUTREF 0x8u

#define LOCALE_NEUTRAL 0x0000u
#define LOCALE_USER_DEFAULT 0x0400u
#define LOCALE_SYSTEM_DEFAULT 0x0800u

#define DISP_E_BADVARTYPE ((HRESULT)0x80020008u)
#define DISP_E_EXCEPTION ((HRESULT)0x80020009u)
#define DISP_E_PARAMNOTFOUND ((HRESULT)0x80020004u)

// Variant types.
enum VARENUM {
  VT_EMPTY = 0,
  VT_NULL = 1,
  VT_I2 = 2,
  VT_I4 = 3,
  VT_R4 = 4,
  VT_R8 = 5,
  VT_CY = 6,
  VT_DATE = 7,
  VT_BSTR = 8,
  VT_DISPATCH = 9,
  VT_ERROR = 10,
  VT_BOOL = 11,
  VT_VARIANT = 12,
  VT_UNKNOWN = 13,
  VT_DECIMAL = 14,
  VT_I1 = 16,
  VT_UI1 = 17,
  VT_UI2 = 18,
  VT_UI4 = 19,
  VT_I8 = 20,
  VT_UI8 = 21,
  VT_INT = 22,
  VT_UINT = 23,
  VT_VOID = 24,
  VT_HRESULT = 25,
  VT_ARRAY = 0x2000,
  VT_BYREF = 0x4000,
  VT_TYPEMASK = 0x0FFF
};

class IDispatch;
class ITypeInfo;  // type information is not served on the handset

typedef struct tagVARIANT VARIANT;
struct tagVARIANT {
  VARTYPE vt;
  WORD wReserved1;
  WORD wReserved2;
  WORD wReserved3;
  union {
    LONGLONG llVal;
    LONG lVal;
    BYTE bVal;
    SHORT iVal;
    FLOAT fltVal;
    DOUBLE dblVal;
    VARIANT_BOOL boolVal;
    SCODE scode;
    DATE date;
    BSTR bstrVal;
    IUnknown* punkVal;
    IDispatch* pdispVal;
    CHAR cVal;
    USHORT uiVal;
    ULONG ulVal;
    ULONGLONG ullVal;
    INT intVal;
    UINT uintVal;
    BYTE* pbVal;
    SHORT* piVal;
    LONG* plVal;
    BSTR* pbstrVal;
    VARIANT* pvarVal;
    INT* pintVal;
    UINT* puintVal;
    VARIANT_BOOL* pboolVal;
    PVOID byref;
    struct {
      PVOID pvRecord;
      PVOID pRecInfo;
    } brecVal;
  };
};
typedef VARIANT VARIANTARG;
typedef VARIANT* LPVARIANT;
typedef VARIANT* LPVARIANTARG;
static_assert(sizeof(VARIANT) == 8 + 2 * sizeof(void*), "VARIANT: type word, three reserved words, the value");
static_assert(offsetof(VARIANT, lVal) == 8 && offsetof(VARIANT, bstrVal) == 8, "the value at 8");

typedef struct tagDISPPARAMS {
  VARIANTARG* rgvarg;
  DISPID* rgdispidNamedArgs;
  UINT cArgs;
  UINT cNamedArgs;
} DISPPARAMS;
static_assert(sizeof(DISPPARAMS) == 2 * sizeof(void*) + 8, "DISPPARAMS: two arrays and two counts");
static_assert(offsetof(DISPPARAMS, cArgs) == 2 * sizeof(void*), "the counts after the arrays");

typedef struct tagEXCEPINFO {
  WORD wCode;
  WORD wReserved;
  BSTR bstrSource;
  BSTR bstrDescription;
  BSTR bstrHelpFile;
  DWORD dwHelpContext;
  PVOID pvReserved;
  HRESULT (*pfnDeferredFillIn)(struct tagEXCEPINFO*);
  SCODE scode;
} EXCEPINFO, *LPEXCEPINFO;

class IDispatch : public IUnknown {
 public:
  virtual HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* pctinfo) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT iTInfo, LCID lcid, ITypeInfo** ppTInfo) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID riid, LPOLESTR* rgszNames, UINT cNames, LCID lcid,
                                                  DISPID* rgDispId) = 0;
  virtual HRESULT STDMETHODCALLTYPE Invoke(DISPID dispIdMember, REFIID riid, LCID lcid, WORD wFlags,
                                           DISPPARAMS* pDispParams, VARIANT* pVarResult, EXCEPINFO* pExcepInfo,
                                           UINT* puArgErr) = 0;
};
typedef IDispatch* LPDISPATCH;

extern "C" {

extern const IID IID_IDispatch;

// ---- counted strings ----
// A copy of the zero-terminated text (NULL for NULL or when out of memory).
BSTR SysAllocString(const OLECHAR* psz);
// A string of cch characters: a copy of pch, or zeros when pch is NULL.
BSTR SysAllocStringLen(const OLECHAR* pch, UINT cch);
// A string of cb bytes (an odd count keeps its last byte; the zero follows).
BSTR SysAllocStringByteLen(LPCSTR psz, UINT cb);
// Replaces *pbstr by a copy of psz (the old string is freed); FALSE when out of memory.
INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz);
INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT cch);
void SysFreeString(BSTR bstrString);
// Length in characters and in bytes (0 for NULL).
UINT SysStringLen(BSTR pbstr);
UINT SysStringByteLen(BSTR bstr);

// ---- variants ----
// VT_EMPTY, nothing freed.
void VariantInit(VARIANTARG* pvarg);
// Frees what the variant owns (a BSTR is freed, an interface released; a
// VT_BYREF value owns nothing) and leaves it VT_EMPTY. DISP_E_BADVARTYPE for a
// type a variant cannot hold (the variant is left as it was).
HRESULT VariantClear(VARIANTARG* pvarg);
// Clears the destination, then copies: a BSTR is duplicated, an interface
// gets a reference of its own.
HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc);

}  // extern "C"

// Counted strings (BSTR) and variants.
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "host/com.h"
#include "oleauto.h"

namespace {

// A string is one block: the 32-bit byte length, the text, a 16-bit zero.
constexpr size_t kPrefixBytes = sizeof(DWORD);
// The longest text a 32-bit byte count (and the block's own size) can hold.
constexpr UINT kMaxBytes = 0x7FFFFFF0u;

// Raised by each successful Allocate and lowered by SysFreeString for a non-null string. Atomic,
// since strings may be made and freed on different threads.
std::atomic<size_t> g_liveStrings{0};

// Returns a pointer to the text, not to the block, so the result must be freed through BlockOf. A
// null source gives zero-filled text. With 3 bytes the block is 4 + 3 + 2 + 1 = 10 bytes, and the
// three trailing zeros make the character at index 2 a whole zero.
BSTR Allocate(const void* source, UINT bytes) {
  if (bytes > kMaxBytes) return nullptr;
  // The zero after the text is a whole character, also after an odd byte count.
  auto* block = static_cast<BYTE*>(std::malloc(kPrefixBytes + bytes + sizeof(OLECHAR) + (bytes & 1u)));
  if (block == nullptr) return nullptr;
  const DWORD length = bytes;
  std::memcpy(block, &length, sizeof(length));
  BYTE* text = block + kPrefixBytes;
  if (source != nullptr) {
    std::memcpy(text, source, bytes);
  } else {
    std::memset(text, 0, bytes);
  }
  std::memset(text + bytes, 0, sizeof(OLECHAR) + (bytes & 1u));
  ++g_liveStrings;
  return reinterpret_cast<BSTR>(text);
}

BYTE* BlockOf(BSTR text) { return reinterpret_cast<BYTE*>(text) - kPrefixBytes; }

size_t TextLength(const OLECHAR* text) {
  size_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// The type must lie in one of two ranges, which leaves out the gap between VT_DECIMAL and VT_I1.
// VT_BYREF is the only flag allowed.
bool IsKnownType(VARTYPE vt) {
  const VARTYPE base = vt & VT_TYPEMASK;
  if ((vt & ~(VT_TYPEMASK | VT_BYREF)) != 0) return false;  // arrays are not held on the handset
  return base <= VT_DECIMAL || (base >= VT_I1 && base <= VT_HRESULT);
}

}  // namespace

BSTR SysAllocString(const OLECHAR* psz) {
  if (psz == nullptr) return nullptr;
  const size_t length = TextLength(psz);
  if (length > kMaxBytes / sizeof(OLECHAR)) return nullptr;
  return Allocate(psz, static_cast<UINT>(length * sizeof(OLECHAR)));
}

BSTR SysAllocStringLen(const OLECHAR* pch, UINT cch) {
  // Tested before the multiplication, which would wrap in 32 bits: 0x80000000 characters would
  // become 0 bytes.
  if (cch > kMaxBytes / sizeof(OLECHAR)) return nullptr;
  return Allocate(pch, cch * static_cast<UINT>(sizeof(OLECHAR)));
}

BSTR SysAllocStringByteLen(LPCSTR psz, UINT cb) { return Allocate(psz, cb); }

INT SysReAllocStringLen(BSTR* pbstr, const OLECHAR* psz, UINT cch) {
  if (pbstr == nullptr) return FALSE;
  // The copy is made before the old string is freed, so psz may point into the old string, and a
  // failed allocation leaves *pbstr as it was.
  BSTR copy = SysAllocStringLen(psz, cch);
  if (copy == nullptr) return FALSE;
  SysFreeString(*pbstr);
  *pbstr = copy;
  return TRUE;
}

INT SysReAllocString(BSTR* pbstr, const OLECHAR* psz) {
  if (pbstr == nullptr) return FALSE;
  // A null source empties the variable and counts as success, whereas SysReAllocStringLen with a
  // null source makes a zero-filled string.
  if (psz == nullptr) {
    SysFreeString(*pbstr);
    *pbstr = nullptr;
    return TRUE;
  }
  const size_t length = TextLength(psz);
  if (length > kMaxBytes / sizeof(OLECHAR)) return FALSE;
  return SysReAllocStringLen(pbstr, psz, static_cast<UINT>(length));
}

void SysFreeString(BSTR bstrString) {
  if (bstrString == nullptr) return;
  --g_liveStrings;
  std::free(BlockOf(bstrString));
}

UINT SysStringByteLen(BSTR bstr) {
  if (bstr == nullptr) return 0;
  DWORD length;
  std::memcpy(&length, BlockOf(bstr), sizeof(length));
  return length;
}

// An odd last byte is not counted: 3 bytes are 1 character.
UINT SysStringLen(BSTR pbstr) { return SysStringByteLen(pbstr) / static_cast<UINT>(sizeof(OLECHAR)); }

// Sets the type without reading or freeing the old content, so it suits fresh memory; a variant
// that owns something needs VariantClear.
void VariantInit(VARIANTARG* pvarg) {
  if (pvarg == nullptr) return;
  pvarg->vt = VT_EMPTY;
  pvarg->wReserved1 = pvarg->wReserved2 = pvarg->wReserved3 = 0;
}

HRESULT VariantClear(VARIANTARG* pvarg) {
  if (pvarg == nullptr) return E_INVALIDARG;
  if (!IsKnownType(pvarg->vt)) return DISP_E_BADVARTYPE;
  // Switches on the whole vt, so a type with VT_BYREF matches no owning case and what it points to
  // is left alone.
  switch (pvarg->vt) {
    case VT_BSTR:
      SysFreeString(pvarg->bstrVal);
      break;
    case VT_UNKNOWN:
    case VT_DISPATCH:
      if (pvarg->punkVal != nullptr) pvarg->punkVal->Release();
      break;
    default:
      break;
  }
  pvarg->vt = VT_EMPTY;
  pvarg->llVal = 0;
  return S_OK;
}

HRESULT VariantCopy(VARIANTARG* pvargDest, const VARIANTARG* pvargSrc) {
  if (pvargDest == nullptr || pvargSrc == nullptr) return E_INVALIDARG;
  if (!IsKnownType(pvargSrc->vt)) return DISP_E_BADVARTYPE;
  if (pvargDest == pvargSrc) return S_OK;
  // The new value is complete, with its own string or reference, before the target is cleared. If
  // both variants hold the same object, its count cannot reach zero in between. The target must
  // already be initialised, since VariantClear reads its type.
  VARIANT copy = *pvargSrc;
  if (copy.vt == VT_BSTR && pvargSrc->bstrVal != nullptr) {
    // Copies by byte length, so zeros inside the text and an odd last byte survive.
    copy.bstrVal = SysAllocStringByteLen(reinterpret_cast<LPCSTR>(pvargSrc->bstrVal),
                                         SysStringByteLen(pvargSrc->bstrVal));
    if (copy.bstrVal == nullptr) return E_OUTOFMEMORY;
  } else if ((copy.vt == VT_UNKNOWN || copy.vt == VT_DISPATCH) && copy.punkVal != nullptr) {
    copy.punkVal->AddRef();
  }
  const HRESULT cleared = VariantClear(pvargDest);
  if (FAILED(cleared)) {
    // The target was refused and is unchanged, so the string or reference just taken is given
    // back.
    VariantClear(&copy);
    return cleared;
  }
  *pvargDest = copy;
  return S_OK;
}

namespace host::com {

size_t LiveStrings() { return g_liveStrings.load(); }

}  // namespace host::com

// Counted strings and variants.
#include <gtest/gtest.h>

#include <cstring>

#include "host/com.h"
#include "oleauto.h"

namespace {

// Checks the string layout, null handling, reallocation, and what variants own. Each test runs
// between two readings of the live string count, so a string left unfreed fails the test even when
// its own checks pass. PrefixOf reads the stored length straight from memory, independently of
// SysStringByteLen. Object references are checked through Counted, whose count the tests read
// directly.
DWORD PrefixOf(BSTR text) {
  DWORD length;
  std::memcpy(&length, reinterpret_cast<const BYTE*>(text) - sizeof(DWORD), sizeof(length));
  return length;
}

// Compares against the count at the start of the test, not against zero, so strings that were
// already alive do not matter.
class BstrTest : public ::testing::Test {
 protected:
  void SetUp() override { m_live = host::com::LiveStrings(); }
  void TearDown() override { EXPECT_EQ(host::com::LiveStrings(), m_live) << "a string was not freed"; }
  size_t m_live = 0;
};

TEST_F(BstrTest, TextCarriesItsByteLengthBeforeItAndAZeroAfterIt) {
  BSTR text = SysAllocString(u"Ann Lee");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(SysStringLen(text), 7u);
  EXPECT_EQ(SysStringByteLen(text), 14u);
  EXPECT_EQ(PrefixOf(text), 14u);
  EXPECT_EQ(std::u16string(text), u"Ann Lee");
  EXPECT_EQ(host::com::LiveStrings(), m_live + 1);
  SysFreeString(text);

  // A string may hold zeros; its length says where it ends.
  const char16_t withZero[] = {u'5', 0, u'7'};
  // The explicit length carries the text past the zero in the middle; SysAllocString would stop
  // after one character.
  text = SysAllocStringLen(withZero, 3);
  EXPECT_EQ(SysStringLen(text), 3u);
  EXPECT_EQ(text[1], 0);
  EXPECT_EQ(text[3], 0);
  SysFreeString(text);

  // A null source still gives four characters, all zero, and the loop also reads the terminator at
  // index 4.
  text = SysAllocStringLen(nullptr, 4);
  EXPECT_EQ(SysStringLen(text), 4u);
  for (int i = 0; i <= 4; ++i) EXPECT_EQ(text[i], 0);
  SysFreeString(text);

  // Three bytes: one whole character and one byte of the next, then the zero.
  text = SysAllocStringByteLen("abc", 3);
  EXPECT_EQ(SysStringByteLen(text), 3u);
  EXPECT_EQ(SysStringLen(text), 1u);
  EXPECT_EQ(text[2], 0);
  SysFreeString(text);
}

TEST_F(BstrTest, NullStandsForTheEmptyString) {
  EXPECT_EQ(SysAllocString(nullptr), nullptr);
  EXPECT_EQ(SysStringLen(nullptr), 0u);
  EXPECT_EQ(SysStringByteLen(nullptr), 0u);
  SysFreeString(nullptr);
  // An empty string is a real block with length 0 and has to be freed, unlike null.
  BSTR empty = SysAllocString(u"");
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(SysStringLen(empty), 0u);
  SysFreeString(empty);
  // 0x40000000 characters would take 0x80000000 bytes, above kMaxBytes, so this is refused before
  // any allocation.
  EXPECT_EQ(SysAllocStringLen(nullptr, 0x40000000u), nullptr);  // more than a 32-bit byte count holds
}

TEST_F(BstrTest, ReallocationReplacesTheOldString) {
  BSTR text = SysAllocString(u"old");
  ASSERT_TRUE(SysReAllocString(&text, u"newer"));
  EXPECT_EQ(std::u16string(text), u"newer");
  // The count decides, not the terminator: two of the six characters are taken.
  ASSERT_TRUE(SysReAllocStringLen(&text, u"abcdef", 2));
  EXPECT_EQ(std::u16string(text), u"ab");
  // The null source frees "ab", so the test needs no SysFreeString at its end.
  ASSERT_TRUE(SysReAllocString(&text, nullptr));
  EXPECT_EQ(text, nullptr);
  EXPECT_FALSE(SysReAllocString(nullptr, u"x"));
}

// An object that counts its references.
class Counted : public IUnknown {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** ppv) override {
    *ppv = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++refs; }
  // Only counts and never deletes, because the tests keep these objects on the stack.
  ULONG STDMETHODCALLTYPE Release() override { return --refs; }
  ULONG refs = 1;
};

TEST_F(BstrTest, VariantsFreeWhatTheyOwn) {
  VARIANT v;
  VariantInit(&v);
  EXPECT_EQ(v.vt, VT_EMPTY);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(u"5551234");
  EXPECT_EQ(VariantClear(&v), S_OK);  // the fixture sees the string freed
  EXPECT_EQ(v.vt, VT_EMPTY);

  Counted object;
  v.vt = VT_UNKNOWN;
  v.punkVal = &object;
  // The variant's own reference, making two. Clearing gives back that one and leaves the object's
  // initial count of 1.
  object.AddRef();
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(object.refs, 1u);

  // A reference owns nothing.
  BSTR kept = SysAllocString(u"kept");
  v.vt = VT_BSTR | VT_BYREF;
  v.pbstrVal = &kept;
  EXPECT_EQ(VariantClear(&v), S_OK);
  EXPECT_EQ(std::u16string(kept), u"kept");
  SysFreeString(kept);

  // No flag outside the type mask is set, but the type is above VT_HRESULT, so VariantClear
  // refuses it and leaves vt as it was.
  v.vt = 0x0FFF;
  EXPECT_EQ(VariantClear(&v), DISP_E_BADVARTYPE);
  EXPECT_EQ(v.vt, 0x0FFF);
}

TEST_F(BstrTest, VariantCopyDuplicatesStringsAndTakesReferences) {
  VARIANT source;
  source.vt = VT_BSTR;
  source.bstrVal = SysAllocString(u"Ann");
  VARIANT copy;
  VariantInit(&copy);
  ASSERT_EQ(VariantCopy(&copy, &source), S_OK);
  // Different pointers show that the text was duplicated; sharing it would free it twice below.
  EXPECT_NE(copy.bstrVal, source.bstrVal);
  EXPECT_EQ(std::u16string(copy.bstrVal), u"Ann");
  // Copying over a variant frees what it held.
  Counted object;
  VARIANT unknown;
  unknown.vt = VT_UNKNOWN;
  unknown.punkVal = &object;
  // Frees the copied "Ann" and adds a reference, so the count goes from 1 to 2.
  ASSERT_EQ(VariantCopy(&copy, &unknown), S_OK);
  EXPECT_EQ(object.refs, 2u);
  // The variant named unknown is not cleared: it took no reference of its own, and clearing it
  // would drop the count to 0.
  VariantClear(&copy);
  VariantClear(&source);
  EXPECT_EQ(object.refs, 1u);
}

}  // namespace

// GUIDs as text and the standard interface identifiers.
#include <gtest/gtest.h>

#include <string>

#include "objbase.h"
#include "oleauto.h"
#include "ocidl.h"
#include "shlobj.h"

namespace {

// Checks the conversion of GUIDs to braced text and back, and the text of the standard interface
// identifiers. Text writes through a buffer of exactly GUID_STRING_CHARS characters and expects
// that same number returned, so the count includes the terminating null. Both directions are
// compared with kSettingsClass, whose fields are spelled out by hand, so a mistake made alike in
// writing and reading would still show. A refused text must leave a null GUID behind, not the
// earlier value.
std::u16string Text(const GUID& guid) {
  WCHAR text[GUID_STRING_CHARS] = {};
  EXPECT_EQ(StringFromGUID2(guid, text, GUID_STRING_CHARS), GUID_STRING_CHARS);
  return text;
}

// The settings extension's class: {9113EF8F-E0E5-487B-8559-EA34753D8E8D}.
constexpr CLSID kSettingsClass = {0x9113EF8F, 0xE0E5, 0x487B, {0x85, 0x59, 0xEA, 0x34, 0x75, 0x3D, 0x8E, 0x8D}};

TEST(GuidText, WritesBracedUpperCaseGroups) {
  EXPECT_EQ(Text(kSettingsClass), u"{9113EF8F-E0E5-487B-8559-EA34753D8E8D}");
  EXPECT_EQ(Text(GUID_NULL), u"{00000000-0000-0000-0000-000000000000}");
  // The text takes 38 characters and a null. With one place too few the call must return 0 instead
  // of writing a cut text.
  WCHAR small[GUID_STRING_CHARS - 1] = {};
  EXPECT_EQ(StringFromGUID2(kSettingsClass, small, GUID_STRING_CHARS - 1), 0);
}

TEST(GuidText, ReadsEitherCase) {
  CLSID clsid{};
  ASSERT_EQ(CLSIDFromString(u"{9113ef8f-e0e5-487b-8559-ea34753d8e8d}", &clsid), S_OK);
  EXPECT_TRUE(IsEqualCLSID(clsid, kSettingsClass));
  // CLSID and IID are both names for the GUID type, so one variable serves both readers.
  ASSERT_EQ(IIDFromString(u"{9113EF8F-E0E5-487B-8559-EA34753D8E8D}", &clsid), S_OK);
  EXPECT_EQ(clsid, kSettingsClass);
  EXPECT_EQ(CLSIDFromString(nullptr, &clsid), E_INVALIDARG);
  EXPECT_EQ(CLSIDFromString(u"{9113EF8F-E0E5-487B-8559-EA34753D8E8D}", nullptr), E_INVALIDARG);
}

TEST(GuidText, RefusesEverythingElseAndClearsTheResult) {
  const char16_t* cases[] = {
      u"",
      u"9113EF8F-E0E5-487B-8559-EA34753D8E8D",      // no braces
      u"{9113EF8F-E0E5-487B-8559-EA34753D8E8D",     // no closing brace
      u"{9113EF8F-E0E5-487B-8559-EA34753D8E8D}x",   // text after it
      u"{9113EF8F-E0E5-487B-8559-EA34753D8E8}",     // a digit short
      u"{9113EF8F-E0E5-487B-8559-EA34753D8E8D0}",   // a digit long
      u"{9113EF8FE-0E5-487B-8559-EA34753D8E8D}",    // dash moved
      u"{9113EF8F-E0E5-487B-8559-EA34753D8E8G}",    // not a hex digit
      u"{9113EF8F E0E5-487B-8559-EA34753D8E8D}",    // blank for a dash
      u"{",
  };
  for (const char16_t* text : cases) {
    // The cases are plain ASCII, so narrowing each char16_t to char keeps the trace readable.
    SCOPED_TRACE(std::string(text, text + std::char_traits<char16_t>::length(text)));
    // Starts from a real class, so a result left untouched would fail the comparison with
    // GUID_NULL.
    CLSID clsid = kSettingsClass;
    EXPECT_EQ(CLSIDFromString(text, &clsid), CO_E_CLASSSTRING);
    EXPECT_EQ(clsid, GUID_NULL);
  }
}

TEST(GuidText, StandardInterfaceIdentifiers) {
  const struct {
    const char* name;
    // Bound to the identifier constant itself; the text beside it is the independent side of the
    // comparison.
    const IID& iid;
    const char16_t* text;
  } cases[] = {
      {"IUnknown", IID_IUnknown, u"{00000000-0000-0000-C000-000000000046}"},
      {"IClassFactory", IID_IClassFactory, u"{00000001-0000-0000-C000-000000000046}"},
      {"IDataObject", IID_IDataObject, u"{0000010E-0000-0000-C000-000000000046}"},
      {"IDispatch", IID_IDispatch, u"{00020400-0000-0000-C000-000000000046}"},
      {"IShellExtInit", IID_IShellExtInit, u"{000214E8-0000-0000-C000-000000000046}"},
      {"IShellPropSheetExt", IID_IShellPropSheetExt, u"{000214E9-0000-0000-C000-000000000046}"},
      {"IObjectWithSite", IID_IObjectWithSite, u"{FC4801A3-2BA9-11CF-A229-00AA003D7352}"},
      {"IID_NULL", IID_NULL, u"{00000000-0000-0000-0000-000000000000}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Text(c.iid), c.text);
  }
}

}  // namespace

// The image preference: the list's bytes from the QDL texts, and the current
// carrier named by the list the module answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "imagepref.h"

namespace {

TEST(ImagePreference, HexTexts) {
  struct {
    const char16_t* text;
    bool ok;
    std::vector<BYTE> bytes;
  } const cases[] = {
      {u"0A0b", true, {0x0A, 0x0B}}, {u"ff00", true, {0xFF, 0x00}}, {u"", true, {}},
      {u"0A0", false, {}},           {u"0G", false, {}},            {u"0x1F", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.text, c.text + std::char_traits<char16_t>::length(c.text)));
    std::vector<BYTE> bytes;
    EXPECT_EQ(HexTextToBytes(c.text, &bytes) != FALSE, c.ok);
    if (c.ok) {
      EXPECT_EQ(bytes, c.bytes);
    }
  }
}

TEST(ImagePreference, ListBytes) {
  // count 2; type 0, id 0A 0B, build "B1" (length 2); type 1, id C0, build "P" (length 1)
  std::vector<BYTE> list;
  ASSERT_TRUE(BuildImagePreference({u"0A0b", u"B1", u"c0", u"P"}, &list));
  EXPECT_EQ(list, (std::vector<BYTE>{2, 0, 0x0A, 0x0B, 2, 'B', '1', 1, 0xC0, 1, 'P'}));
  EXPECT_FALSE(BuildImagePreference({u"0A0", u"B1", u"c0", u"P"}, &list));
  EXPECT_FALSE(BuildImagePreference({u"0A", u"B1", u"zz", u"P"}, &list));
  EXPECT_FALSE(BuildImagePreference({u"0A", std::u16string(256, u'b'), u"c0", u"P"}, &list));
}

TEST(ImagePreference, CurrentCarrierLetter) {
  const std::string head("\x02\x00", 2);  // count and first type: the search starts after them
  struct {
    std::string list;
    const char16_t* name;
  } const cases[] = {
      {head + "xxUQSUD...", u"Brindle"}, {head + "UQSUO", u"Ostrel"},   {head + "UQSUN", u"Varnell"},
      {head + "UQSUM", u"Tamsin"},       {head + "UQSUL", u"Pelorus"},  {head + "UQSUX", u""},
      {head + "UQSU", u""},              {"UQSUD", u"Unknown"},          {"\x02UQSUD", u"Unknown"},
      {head + "uqsud", u"Unknown"},      {"", u"Unknown"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list);
    const std::vector<BYTE> list(c.list.begin(), c.list.end());
    EXPECT_EQ(CarrierNameOfPreference(list.data(), list.size()), c.name);
  }
}

}  // namespace

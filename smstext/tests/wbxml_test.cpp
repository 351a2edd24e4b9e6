// The WAP push decoder: WBXML documents written out from WAP-192 and from the
// WML 1.1 token tables, decoded into the text of their last attribute list;
// truncated and hostile documents refused; the push's header check.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "wappush.h"
#include "wbxml.h"

namespace {

using smstext::CWapPushParser;
using smstext::CWbxmlDecoder;
using Bytes = std::vector<BYTE>;

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}
// A zero-terminated string's bytes.
Bytes Str(const std::string& text) {
  Bytes b(text.begin(), text.end());
  b.push_back(0);
  return b;
}

// WAP-192, first encoding example (a document without attributes):
//   <XYZ><CARD> X &amp; Y<BR/> X&nbsp;=&nbsp;1 </CARD></XYZ>
// version 1.1, public id 1 (unknown), US-ASCII, no string table; tags BR 5,
// CARD 6, XYZ 7 (0x40: with content); the entity nbsp as ENTITY 160.
const Bytes kWap192Example1 = Concat({{0x01, 0x01, 0x03, 0x00, 0x47, 0x46, 0x03}, Str(" X & Y"), {0x05, 0x03},
                                      Str(" X"), {0x02, 0x81, 0x20, 0x03}, Str("="), {0x02, 0x81, 0x20, 0x03},
                                      Str("1 "), {0x01, 0x01}});

// WAP-192, second encoding example:
//   <XYZ><CARD NAME="abc" STYLE="LIST"><DO TYPE="ACCEPT" URL="http://xyz.org/s"/>
//   Enter name: <INPUT TYPE="TEXT" KEY="N"/></CARD></XYZ>
// version 1.2, public id 8, UTF-8 (106), an 18-byte string table "abc" and
// " Enter name: "; attribute lists CARD {NAME, STR_T 0, STYLE=LIST},
// DO {TYPE, ACCEPT, URL=http://, "xyz", .org, "/s"}, INPUT {TYPE=TEXT, KEY, "N"}.
// Its attribute tokens are the example's own; read with the WML tables, the
// last list is 0x07 "align=center", 0x0A "align=right" and "N".
const Bytes kWap192Example2 =
    Concat({{0x02, 0x08, 0x6A, 0x12}, Str("abc"), Str(" Enter name: "),
            {0x47, 0xC5, 0x09, 0x83, 0x00, 0x05, 0x01, 0x88, 0x06, 0x86, 0x08, 0x03}, Str("xyz"), {0x85, 0x03},
            Str("/s"), {0x01, 0x83, 0x04, 0x86, 0x07, 0x0A, 0x03}, Str("N"), {0x01, 0x01, 0x01}});

// WML 1.1 (public id 4, UTF-8, no string table):
//   <wml><card id="c1" title="Hello"><p>Hi</p></card></wml>
// wml 0x3F with content; card 0x27 with attributes and content: id 0x55,
// title 0x36; p 0x20 with content.
const Bytes kWmlCard = Concat({{0x01, 0x04, 0x6A, 0x00, 0x7F, 0xE7, 0x55, 0x03}, Str("c1"), {0x36, 0x03},
                               Str("Hello"), {0x01, 0x60, 0x03}, Str("Hi"), {0x01, 0x01, 0x01}});

// One element with attributes and no content: start 0x21 "name" and an inline string.
const Bytes kOneAttribute = Concat({{0x01, 0x04, 0x6A, 0x00, 0xA7, 0x21, 0x03}, Str("abc"), {0x01}});

struct DocumentCase {
  const char* name;
  Bytes document;
  bool decoded = true;
  bool hasText = true;
  std::string text;
};

TEST(WbxmlTest, DocumentsDecodeIntoTheirLastAttributeList) {
  const DocumentCase cases[] = {
      {.name = "WAP-192 example 1: no attributes", .document = kWap192Example1, .hasText = false},
      {.name = "WAP-192 example 2: the last list replaces the others",
       .document = kWap192Example2,
       .text = "align=center align=right N "},
      {.name = "WML card", .document = kWmlCard, .text = "id c1 title Hello "},
      {.name = "attribute 0x21 with an inline string", .document = kOneAttribute, .text = "name abc "},
      {.name = "go href: value tokens and a string",
       // <go href="http://www.example.com/"/>: go 0x2B with attributes;
       // href=http:// 0x4B, www. 0xA1, "example", .com/ 0x85.
       .document = Concat({{0x01, 0x04, 0x6A, 0x00, 0xAB, 0x4B, 0xA1, 0x03}, Str("example"), {0x85, 0x01}}),
       .text = "href=http:// www. example .com/ "},
      {.name = "first and last rows of the tables",
       .document = {0x01, 0x04, 0x6A, 0x00, 0xA7, 0x05, 0x5D, 0x85, 0xA1, 0x01},
       .text = "accept-charset http-equiv=Expires .com/ www. "},
      {.name = "reserved and unlisted tokens are empty rows",
       .document = {0x01, 0x04, 0x6A, 0x00, 0xA7, 0x0E, 0x7F, 0x92, 0xFF, 0x01},
       .text = "    "},
      {.name = "a string-table attribute name (LITERAL) and value",
       .document = Concat({{0x01, 0x04, 0x6A, 0x04}, Str("k"), Str("v"), {0xA7, 0x04, 0x00, 0x83, 0x02, 0x01}}),
       .text = "k v "},
      {.name = "references into the string table: at a string, inside one, at a terminator",
       // WBXML 1.3 5.7: an index is a byte offset into the table; the string
       // runs to the next terminator. Table "abc" 0, 0, "de" 0 (8 bytes);
       // LITERAL 1 "bc", STR_T 3 "", STR_T 4 "", STR_T 5 "de", STR_T 6 "e",
       // STR_T 0 "abc".
       .document = Concat({{0x01, 0x04, 0x6A, 0x08}, Str("abc"), Str(""), Str("de"),
                           {0xA7, 0x04, 0x01, 0x83, 0x03, 0x83, 0x04, 0x83, 0x05, 0x83, 0x06, 0x83, 0x00, 0x01}}),
       .text = "bc   de e abc "},
      {.name = "another attribute code page has no rows",
       .document = {0x01, 0x04, 0x6A, 0x00, 0xA7, 0x21, 0x00, 0x01, 0x21, 0x00, 0x00, 0x21, 0x01},
       .text = "name  name "},
      {.name = "an empty attribute list", .document = {0x01, 0x04, 0x6A, 0x00, 0xA7, 0x01}, .text = ""},
      {.name = "literal public id, processing instruction, extensions and opaque data",
       // public id 0 with string-table index 0; PI {0x21 "x"}; wml with
       // content: EXT_T_0 5, EXT_I_1 "e", EXT_2, OPAQUE of 3 bytes, a card
       // with the list {0x21, ENTITY 65, OPAQUE 1 byte, EXT_0, "n"}.
       .document = Concat({{0x01, 0x00, 0x00, 0x6A, 0x03, 'i', 'd', 0x00, 0x43, 0x21, 0x03}, Str("x"),
                           {0x01, 0x7F, 0x80, 0x05, 0x41}, Str("e"), {0xC2, 0xC3, 0x03, 0x00, 0x01, 0x02},
                           {0xA7, 0x21, 0x02, 0x41, 0xC3, 0x01, 0xFF, 0xC0, 0x03}, Str("n"), {0x01, 0x01}}),
       .text = "name n "},
      {.name = "a code page switch among the tags",
       .document = {0x01, 0x04, 0x6A, 0x00, 0x00, 0x01, 0x7F, 0x00, 0x00, 0xA7, 0x21, 0x01, 0x01}, .text = "name "},
  };
  for (const DocumentCase& c : cases) {
    SCOPED_TRACE(c.name);
    CWbxmlDecoder decoder;
    ASSERT_EQ(decoder.Decode(c.document.data(), static_cast<DWORD>(c.document.size())), c.decoded);
    EXPECT_EQ(decoder.HasText(), c.hasText);
    EXPECT_EQ(decoder.Text(), c.text);
  }
}

TEST(WbxmlTest, EveryTruncationIsRefused) {
  for (const Bytes* document : {&kWap192Example1, &kWap192Example2, &kWmlCard, &kOneAttribute}) {
    for (size_t size = 0; size < document->size(); ++size) {
      SCOPED_TRACE("first " + std::to_string(size) + " of " + std::to_string(document->size()) + " bytes");
      // A heap block of exactly the bytes, so a read past them is reported.
      Bytes cut(document->begin(), document->begin() + size);
      CWbxmlDecoder decoder;
      EXPECT_FALSE(decoder.Decode(cut.data(), static_cast<DWORD>(cut.size())));
      EXPECT_FALSE(decoder.HasText());
    }
  }
  CWbxmlDecoder decoder;
  EXPECT_FALSE(decoder.Decode(nullptr, 10));
}

TEST(WbxmlTest, HostileDocumentsAreRefused) {
  const std::pair<const char*, Bytes> cases[] = {
      {"string table longer than the document", {0x01, 0x04, 0x6A, 0x05, 'a', 0x00}},
      {"string-table index beyond the table", Concat({{0x01, 0x04, 0x6A, 0x02}, Str("a"), {0xA7, 0x83, 0x02, 0x01}})},
      {"string-table string without terminator", {0x01, 0x04, 0x6A, 0x02, 'a', 'b', 0xA7, 0x83, 0x00, 0x01}},
      {"literal public id beyond the table", {0x01, 0x00, 0x03, 0x6A, 0x02, 'a', 0x00, 0x27}},
      {"a six-byte integer", {0x01, 0x81, 0x81, 0x81, 0x81, 0x81, 0x01, 0x6A, 0x00, 0x27}},
      {"an integer over 32 bits", {0x01, 0x90, 0x80, 0x80, 0x80, 0x00, 0x6A, 0x00, 0x27}},
      {"opaque data beyond the document", {0x01, 0x04, 0x6A, 0x00, 0x7F, 0xC3, 0x05, 0x01, 0x01}},
      {"opaque length 0xFFFFFFFF", {0x01, 0x04, 0x6A, 0x00, 0x7F, 0xC3, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F, 0x01}},
      {"END outside an element", {0x01, 0x04, 0x6A, 0x00, 0x01}},
      {"a tag token inside an attribute list", {0x01, 0x04, 0x6A, 0x00, 0xA7, 0x21, 0x44, 0x01}},
      {"PI inside an attribute list", {0x01, 0x04, 0x6A, 0x00, 0xA7, 0x21, 0x43, 0x01}},
      {"no element", {0x01, 0x04, 0x6A, 0x00}},
  };
  for (const auto& [name, document] : cases) {
    SCOPED_TRACE(name);
    CWbxmlDecoder decoder;
    EXPECT_FALSE(decoder.Decode(document.data(), static_cast<DWORD>(document.size())));
  }
}

TEST(WbxmlTest, AnAttributeListHoldsAt250Bytes) {
  // "name " (5 bytes), then a string of n bytes and its blank: n = 244 fills the 250 bytes.
  for (const auto& [length, decoded] : {std::pair{244, true}, std::pair{245, false}, std::pair{4000, false}}) {
    SCOPED_TRACE(length);
    const Bytes document = Concat({{0x01, 0x04, 0x6A, 0x00, 0xA7, 0x21, 0x03}, Str(std::string(length, 'v')), {0x01}});
    CWbxmlDecoder decoder;
    EXPECT_EQ(decoder.Decode(document.data(), static_cast<DWORD>(document.size())), decoded);
    if (decoded) {
      EXPECT_EQ(decoder.Text(), "name " + std::string(length, 'v') + " ");
    }
  }
}

// A push: nine bytes before the header block, its length as a uintvar, the
// block, then the WBXML body.
Bytes Push(const Bytes& headers, const Bytes& body, const Bytes& length = {}) {
  const Bytes lead = {0x01, 0x06, 0x2F, 0x1F, 0x2D, 0xB6, 0x00, 0x00, 0x00};
  return Concat({lead, length.empty() ? Bytes{static_cast<BYTE>(headers.size())} : length, headers, body});
}
// Content type as text, then X-Wap-Application-Id (0xAF) as text.
const Bytes kIotaHeaders =
    Concat({Str("application/vnd.wap.connectivity-wbxml"), {0xAF}, Str("x-wap-openwave:iota.ua")});

TEST(WapPushTest, AProvisioningPushDecodesItsBody) {
  CWapPushParser parser;
  const Bytes push = Push(kIotaHeaders, kOneAttribute);
  ASSERT_EQ(parser.ParseWspPushHeader(push.data(), static_cast<DWORD>(push.size())), S_OK);
  ASSERT_NE(parser.Text(), nullptr);
  EXPECT_EQ(std::string(parser.Text()), "name abc ");
  EXPECT_EQ(parser.TextLength(), 9u);

  // A header block of 130 bytes: its length takes two bytes (0x81 0x02).
  const Bytes longHeaders = Concat({Bytes(130 - kIotaHeaders.size(), 'h'), kIotaHeaders});
  const Bytes longPush = Push(longHeaders, kWmlCard, {0x81, 0x02});
  ASSERT_EQ(parser.ParseWspPushHeader(longPush.data(), static_cast<DWORD>(longPush.size())), S_OK);
  EXPECT_EQ(std::string(parser.Text()), "id c1 title Hello ");

  const Bytes noAttributes = Push(kIotaHeaders, kWap192Example1);
  ASSERT_EQ(parser.ParseWspPushHeader(noAttributes.data(), static_cast<DWORD>(noAttributes.size())), S_OK);
  EXPECT_EQ(parser.Text(), nullptr) << "no attribute list, no text";
}

TEST(WapPushTest, OtherOrBrokenPushesAreRefused) {
  const std::pair<const char*, Bytes> cases[] = {
      {"another application", Push(Str("application/vnd.wap.sic"), kOneAttribute)},
      {"the id cut by the block's end", Push(Bytes(kIotaHeaders.begin(), kIotaHeaders.end() - 3), kOneAttribute)},
      {"a header block longer than the push", Push(kIotaHeaders, {}, {0x7F})},
      {"a header length cut short", Concat({Bytes(9, 0), {0x81}})},
      {"eight bytes", Bytes(8, 0)},
      {"a refused body", Push(kIotaHeaders, Bytes(kOneAttribute.begin(), kOneAttribute.end() - 1))},
  };
  for (const auto& [name, push] : cases) {
    SCOPED_TRACE(name);
    CWapPushParser parser;
    const Bytes good = Push(kIotaHeaders, kOneAttribute);
    ASSERT_EQ(parser.ParseWspPushHeader(good.data(), static_cast<DWORD>(good.size())), S_OK);
    EXPECT_EQ(parser.ParseWspPushHeader(push.data(), static_cast<DWORD>(push.size())), E_FAIL);
    EXPECT_EQ(parser.Text(), nullptr) << "no text of an earlier push stays";
    EXPECT_EQ(parser.TextLength(), 0u);
  }
}

}  // namespace

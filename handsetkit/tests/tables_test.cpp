// The shell's tables: dial codes by carrier, entry admission, the screen of
// each entry, the menus by entry, carrier and voice support, the page index.
#include <gtest/gtest.h>

#include <string>

#include "dialcode.h"
#include "menutables.h"
#include "pageindex.h"

namespace {

constexpr LONG kNone = kEntryNone;

struct DialCase {
  const char16_t* code;
  LONG carrier1;  // entry on carrier index 1
  LONG carrier2;
  LONG gsm;       // carrier index -2
  LONG generic;   // carrier index 0
  BOOL clearOn1 = FALSE;
};

TEST(DialCodeTest, EveryFormOnEachCarrier) {
  const DialCase cases[] = {
      {u"##MAPLE", 1, 1, 1, 1},
      {u"##62753", 1, 1, 1, 1},
      {u"##maple", 1, 1, 1, 1},
      {u"##MaPlE", 1, 1, 1, 1},
      {u"##LANTERNS", 2, 2, 2, 2},
      {u"##52683767", 2, 2, 2, 2},
      {u"##MUFFINS", 3, 3, 3, 3},
      {u"##6833467", 3, 3, 3, 3},
      {u"##GULP", 5, 5, 5, 5},
      {u"##4857", 5, 5, 5, 5},
      {u"##CIDER", 6, 6, 6, 6},
      {u"##24337", 6, 6, 6, 6},
      {u"##TEAPOTS", 7, 7, 7, 7},
      {u"##8327687", 7, 7, 7, 7},
      {u"##YAK", 4, 4, 4, 4},
      {u"##925", 4, 4, 4, 4},
      // The clear-mode RTN code exists on carrier index 1 only.
      {u"##OTTER", 4, kNone, kNone, kNone, TRUE},
      {u"##otter", 4, kNone, kNone, kNone, TRUE},
      {u"##68837", 4, kNone, kNone, kNone, TRUE},
      // Carrier index 1: any other eight characters open the activation page.
      {u"##12345#", 8, kNone, kNone, kNone},
      {u"ABCDEFGH", 8, kNone, kNone, kNone},
      {u"##abcdef", 8, kNone, kNone, kNone},
      {u"##41596#", kNone, kNone, kNone, kNone},
      // Nothing else matches.
      {u"", kNone, kNone, kNone, kNone},
      {u"MAPLE", kNone, kNone, kNone, kNone},
      {u"##MAPLE ", 8, kNone, kNone, kNone},  // eight characters
      {u"#MAPLE", kNone, kNone, kNone, kNone},
      {u"##6275", kNone, kNone, kNone, kNone},
      {u"##MAPLE##", kNone, kNone, kNone, kNone},
  };
  for (const DialCase& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(std::u16string(c.code)));
    const struct {
      LONG carrier;
      LONG expected;
      BOOL clear;
    } carriers[] = {{kCarrierPelorus, c.carrier1, c.clearOn1},
                    {kCarrierBrindle, c.carrier2, FALSE},
                    {kCarrierGsm, c.gsm, FALSE},
                    {kCarrierGeneric, c.generic, FALSE}};
    for (const auto& carrier : carriers) {
      SCOPED_TRACE(carrier.carrier);
      BOOL clear = 2;
      EXPECT_EQ(ParseDialCode(c.code, carrier.carrier, &clear), carrier.expected);
      EXPECT_EQ(clear, carrier.clear);
    }
  }
}

TEST(DialCodeTest, NoCommandLineAndOverlongLinesSelectNothing) {
  BOOL clear = TRUE;
  EXPECT_EQ(ParseDialCode(nullptr, kCarrierGeneric, &clear), kNone);
  EXPECT_FALSE(clear);
  std::u16string longLine = u"##MAPLE";
  longLine.resize(kCmdLineChars, u' ');
  EXPECT_EQ(ParseDialCode(longLine.c_str(), kCarrierGeneric, &clear), kNone);
  longLine.resize(kCmdLineChars + 5000, u'#');
  EXPECT_EQ(ParseDialCode(longLine.c_str(), kCarrierPelorus, &clear), kNone);
}

TEST(EntryTest, AdmissionByCarrier) {
  struct Case {
    LONG carrier;
    const char* admitted;  // entries 1 to 8, '1' admitted
  };
  const Case cases[] = {
      {kCarrierPelorus, "10111111"}, {kCarrierBrindle, "01110110"}, {kCarrierGsm, "10000000"},
      {kCarrierGeneric, "10111110"}, {kCarrierRuim, "10111110"},    {kCarrierUnknown, "10111110"},
  };
  for (const Case& c : cases) {
    for (LONG entry = 1; entry <= 8; ++entry) {
      SCOPED_TRACE(::testing::Message() << "carrier " << c.carrier << " entry " << entry);
      EXPECT_EQ(IsEntryAdmitted(c.carrier, entry), c.admitted[entry - 1] == '1' ? TRUE : FALSE);
    }
    EXPECT_FALSE(IsEntryAdmitted(c.carrier, kEntryNone));
    EXPECT_FALSE(IsEntryAdmitted(c.carrier, 0));
    EXPECT_FALSE(IsEntryAdmitted(c.carrier, 40));
  }
}

TEST(EntryTest, DirectPagesAndTheList) {
  struct Case {
    LONG entry;
    LONG carrier;
    BOOL direct;
    DWORD page;
    BOOL spc;
  };
  const Case cases[] = {
      {3, kCarrierGeneric, TRUE, 5, TRUE},  {4, kCarrierBrindle, TRUE, 6, TRUE},
      {6, kCarrierPelorus, TRUE, 11, FALSE}, {7, kCarrierGeneric, TRUE, 12, TRUE},
      {8, kCarrierPelorus, TRUE, 7, TRUE},   {8, kCarrierGeneric, FALSE, 0, FALSE},
      {1, kCarrierPelorus, FALSE, 0, FALSE}, {2, kCarrierBrindle, FALSE, 0, FALSE},
      {5, kCarrierPelorus, FALSE, 0, FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "entry " << c.entry << " carrier " << c.carrier);
    EntryPage page = {99, 99};
    EXPECT_EQ(GetEntryPage(c.entry, c.carrier, &page), c.direct);
    if (!c.direct) continue;
    EXPECT_EQ(page.dwPage, c.page);
    EXPECT_EQ(page.bNeedsSpc, c.spc);
  }
}

// A table as "name(page)" words, with S for needsSpc and A for alwaysCheckSpc.
std::string Render(const MenuTable& table) {
  std::string text;
  for (size_t i = 0; i < table.cRows; ++i) {
    const MenuRow& row = table.pRows[i];
    if (!text.empty()) text += "; ";
    for (const char16_t* p = row.name; *p; ++p) text += static_cast<char>(*p);
    text += "(" + std::to_string(row.page) + ")";
    if (row.needsSpc) text += " S";
    if (row.alwaysCheckSpc) text += " A";
  }
  return text;
}

TEST(MenuTableTest, ByEntryCarrierAndVoice) {
  const std::string pelorusMain =
      "Network(1); Finger(2); EVDO(3); Loopback(4); AuthKey(5) S; RTN(6) S; System(16) S; PassThruMode(11); "
      "GPS Settings(19) S A; GPS Data(20) S; Bandwidth Meter(21); Configuration(25)";
  const std::string genericMain =
      "Network(1); Finger(2); EVDO(3); Loopback(4); AuthKey(5) S; Activation(7) S; Simple IP(17) S A; "
      "Packet Data profile(10) S A; Advanced(13) S; PassThruMode(11); System(16) S; GPS Settings(19) S A; "
      "GPS Data(20) S; Bandwidth Meter(21)";
  const std::string brindleEngineering =
      "Network(1); Finger(2); EVDO(3); Loopback(4); AuthKey(5) S; Activation(7) S; Simple IP(17) S A; "
      "Advanced(13) S; Packet Data profile(10) S A; PassThruMode(11); System(16) S; GPS Settings(19) S A; "
      "GPS Data(20) S; Bandwidth Meter(21)";
  const std::string genericData = "Simple IP(17) S A; Packet Data profile(10) S A; Advanced(13) S";
  struct Case {
    LONG entry;
    LONG carrier;
    BOOL voice;
    std::string rows;
  };
  const Case cases[] = {
      {1, kCarrierPelorus, TRUE, pelorusMain},
      {1, kCarrierPelorus, FALSE, "RTN(6) S; System(16) S"},
      {1, kCarrierGsm, TRUE, "2G(22); 3G(23); Band(24); Version Info(9)"},
      {1, kCarrierGsm, FALSE, "Version Info(9)"},
      {1, kCarrierGeneric, TRUE, genericMain},
      {1, kCarrierGeneric, FALSE, genericMain},
      {1, kCarrierRuim, FALSE, genericMain},
      {1, kCarrierUnknown, TRUE, genericMain},
      {2, kCarrierBrindle, TRUE, brindleEngineering},
      {2, kCarrierBrindle, FALSE, "Activation(7) S; Packet Data profile(10) S A; System(16) S"},
      {5, kCarrierPelorus, TRUE, "Packet Data profile(10) S A; Advanced(13) S; MSL(7) S; VOCODER(12) S"},
      {5, kCarrierPelorus, FALSE, "Packet Data profile(10) S A; Advanced(13) S; MSL(7) S"},
      {5, kCarrierGeneric, TRUE, genericData},
      {5, kCarrierGeneric, FALSE, genericData},
      // Combinations that reach the list with no table: an empty list.
      {5, kCarrierRuim, TRUE, ""},
      {5, kCarrierUnknown, TRUE, ""},
      {8, kCarrierGeneric, TRUE, ""},
      {1, kCarrierBrindle, TRUE, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "entry " << c.entry << " carrier " << c.carrier << " voice " << c.voice);
    EXPECT_EQ(Render(SelectMenuTable(c.entry, c.carrier, c.voice)), c.rows);
  }
}

TEST(PageIndexTest, EveryIndexHasItsPageAndFailureText) {
  struct Case {
    DWORD page;
    const char16_t* failure;
  };
  const Case cases[] = {
      {1, u"Falied to Network Dialog"},      {2, u"Falied to Finger Dialog"},
      {3, u"Falied to evdo Dialog"},         {4, u"Falied to LoopBack Dialog"},
      {5, u"Falied to Akey Dialog"},         {6, u"Falied to RTN Dialog"},
      {9, u"Falied to VersionInfo Dialog"},  {10, u"Falied to PDP/USERNAME Dialog"},
      {11, u"Falied to PASSTHRU Dialog"},    {12, u"Falied to Vocoder Dialog"},
      {13, u"Falied to Advanced Dialog"},    {14, u"Falied to Browser Dialog"},
      {15, u"Falied to SIP Dialog"},         {16, u"Falied to System Dialog"},
      {17, u"Falied to SIMPLEIP Dialog"},    {18, u"Falied to Iota Dialog"},
      {19, u"Falied to create GPS settings Dialog"}, {20, u"Falied to create GPS Data Dialog"},
      {21, u"Falied to create bandwidth meter Dialog"}, {22, u"Falied to GSM 2G Dialog"},
      {23, u"Falied to GSM 3G Dialog"},      {24, u"Falied to Band Dialog"},
      {25, u"Falied to Config Dialog"},
  };
  ASSERT_EQ(std::size(g_rgPageIndex), std::size(cases));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.page);
    const PageIndexRow* found = nullptr;
    for (const PageIndexRow& row : g_rgPageIndex)
      if (row.dwPage == c.page) found = &row;
    ASSERT_NE(found, nullptr);
    EXPECT_NE(found->pfnCreate, nullptr);
    EXPECT_EQ(std::u16string(found->pszFailure), c.failure);
  }
  for (DWORD invalid : {0u, 7u, 8u, 26u}) {
    for (const PageIndexRow& row : g_rgPageIndex) EXPECT_NE(row.dwPage, invalid);
  }
  EXPECT_EQ(g_rgActivationPages[0].dwSpMode, 2u);
  EXPECT_EQ(std::u16string(g_rgActivationPages[0].pszFailure), u"Falied to MSL/ACTIVATION Dialog");
  EXPECT_EQ(g_rgActivationPages[1].dwSpMode, 1u);
  EXPECT_EQ(std::u16string(g_rgActivationPages[1].pszFailure), u"Falied to OTKSL/ACTIVATION Dialog");
}

}  // namespace
